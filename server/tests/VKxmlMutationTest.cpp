// Damaged requests, plain and encrypted, with and without HTTP framing: the
// reader always ends with an answer of the protocol ("OK" or a whole
// <VARN> document), never crashes, hangs or reads past a buffer (the
// sanitizer run checks the last), and the connection stays in step.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/VKxml.h"
#include "server/tests/WireTestServer.h"

namespace {

const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = {
      "<VARN><Client>Delver</Client><User>anna</User><NameSpace>English</NameSpace><Project>fine</Project></VARN>",
      "<VARN><Query module=\"Mod\" task=\"echo\"><Text>a b</Text><Model id=\"1:2\"></Model>"
      "<Node id='1:2A0' flags=\"1F\" sub=\"linkclass\">lc</Node><Node sub=\"eol\"></Node><Node>n</Node></Query></VARN>",
      "<VARN><Query task=\"fail\"></Query><Query task='echo'><Text>x</Text></Query><Project>bad</Project></VARN>",
      "<VARN><Query module=\"\" task=\"version\"></Query><Query task=\"throw\"></Query></VARN>",
      "<VARN><Project>secure</Project><Query task=\"echo\"><Node flags=\"8\" sub=\"instance\">'i'</Node></Query></VARN>",
      "  <VARN>\r\n<Query task=\"echo\">\r\n<Text>" + std::string(300, 't') + "</Text>\r\n</Query>\r\n</VARN>",
  };
  return seeds;
}

std::string Mutate(std::string s, std::mt19937& random) {
  static const char* const fragments[] = {
      "<", ">", "/", "\"", "'", "=", " ", "\r", "\n", "\t", "\0", "</", "/>", "<VARN>", "</VARN>", "<Query task=\"echo\">",
      "</Query>", "<Text>", "</Text>", "<Node", "</Node>", "<Model id=", "</Model>", " sub=\"eol\"", " id=\"1:",
      " flags='", " module=\"", "<Project>", "</Project>", "0123456789ABCDEFGHIJKLMN"};
  int mutations = 1 + static_cast<int>(random() % 4);
  for (int m = 0; m < mutations; ++m) {
    size_t at = s.empty() ? 0 : random() % (s.size() + 1);
    switch (random() % 6) {
      case 0:
        if (!s.empty()) s[random() % s.size()] = static_cast<char>(random() % 256);
        break;
      case 1:
      case 2: {
        std::string fragment = fragments[random() % std::size(fragments)];
        if (fragment.empty()) fragment.assign(1, '\0');
        s.insert(at, fragment);
        break;
      }
      case 3:
        if (at < s.size()) s.erase(at, random() % 8);
        break;
      case 4:
        if (at < s.size()) s.insert(at, s.substr(at, random() % 40));
        break;
      default:
        s.resize(at);
        break;
    }
  }
  return s;
}

// A whole answer of the protocol, after its pad bytes are taken off.
bool WellFormed(std::string answer, bool encrypted) {
  if (encrypted) {
    if (answer.size() % 8 != 0) return false;
    answer = wiretest::Decrypt(answer);
    size_t pad = answer.empty() ? 0 : static_cast<unsigned char>(answer.back());
    if (pad >= 1 && pad <= 7 && answer.size() >= pad &&
        answer.substr(answer.size() - pad) == std::string(pad, static_cast<char>(pad))) {
      answer.resize(answer.size() - pad);
    }
  }
  if (answer == "OK") return true;
  return answer.size() >= 13 && answer.compare(0, 6, "<VARN>") == 0 &&
         answer.compare(answer.size() - 7, 7, "</VARN>") == 0;
}

TEST(VKxmlMutation, DamagedRequestsAlwaysGetAnAnswer) {
  std::mt19937 random(6102);
  int answered = 0;
  for (int n = 0; n < 4000; ++n) {
    bool encrypted = n % 2 == 1;
    bool http = n % 4 >= 2;
    std::string plain = Mutate(Seeds()[random() % Seeds().size()], random);
    std::string header = http ? "POST http://h/VARN HTTP/1.1\r\nContent-Length: 8\r\n\r\n" : "";
    if (http && random() % 8 == 0) header = Mutate(header, random);
    std::string body = plain + std::string((8 - plain.size() % 8) % 8, '\0');
    if (encrypted) {
      body = wiretest::Encrypt(body);
      if (random() % 4 == 0) body = Mutate(body, random);  // damaged on the wire: blocks out of step
    }
    SCOPED_TRACE(testing::Message() << "case " << n << (encrypted ? " encrypted" : "") << (http ? " http" : "")
                                    << ": " << plain);
    wiretest::WireServer server(http);
    if (encrypted) {
      Session::InstallKey(server.session, wiretest::KeyNumber().get());
      Session::UpdateEncrypted(server.session);
    }
    // Most requests end with the client's end of sending; the others are cut
    // at a short deadline when they stay incomplete.
    bool end = n % 10 != 0;
    if (!end) VKxml::SetLimits({VKxml::Limits{}.maxBytes, 5, 5});
    std::string answer = server.Serve(header + body, end);
    ASSERT_TRUE(WellFormed(answer, encrypted)) << answer;
    if (server.served) {
      ++answered;
      // Still in step: a following request is read from its start.
      std::string next = "<VARN><Client>next</Client></VARN>";
      next += std::string((8 - next.size() % 8) % 8, '\0');
      if (encrypted) next = wiretest::Encrypt(next);
      if (!end) {
        std::string again = server.Serve(header + next);
        EXPECT_TRUE(WellFormed(again, encrypted)) << again;
      }
    }
  }
  EXPECT_GT(answered, 800);
}

}  // namespace
