/*
 * Drives the request reader and answer writer of VKxml through real sockets and compares the
 * answers with the expected bytes. A test builds a WireServer, hands it request text with Serve or
 * ServeEncrypted and gets the answer back; afterwards server.served tells whether the connection
 * stays open, and Recorded().calls shows what the handlers were given. The recorded calls add up
 * over the requests of one server. Limits are set through static calls rather than on a server,
 * and each test that changes them does so after building its server. The later tests leave answers
 * unread or requests unfinished to measure the memory held for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/XmlStream.h"
#include "platform/tests/ScratchFolder.h"
#include "server/VKxml.h"
#include "server/tests/WireTestServer.h"

namespace {

using Calls = std::vector<std::string>;
using wiretest::Recorded;
using wiretest::WireServer;

TEST(VKxml, RequestsAndTheirAnswers) {
  struct Case {
    const char* what;
    std::string request, answer;
    // A query is recorded as module/task, then type:id:id:flags=text for each argument, with the
    // flags in decimal: the Node with id 1:2a0 and flags="1F" comes out as 4:1:2A0:31=lc.
    Calls calls;
  };
  // Where an element is malformed or misplaced, the calls stay empty: the query around it is not
  // run. The accepted project "fine" adds nothing to the answer, the refused one does. Attribute
  // values that are not understood are dropped, not refused: flags="x" and sub="unknown" give a
  // plain Node, and a Model with an empty id disappears.
  const Case cases[] = {
      {"login elements only", "<VARN><Client>Delver</Client><User>anna</User><NameSpace>English</NameSpace></VARN>",
       "OK", {"client:Delver", "user:anna", "namespace:English"}},
      {"a query without items", "<VARN><Query task=\"none\"></Query></VARN>", "OK", {"query:/none"}},
      {"empty module names a built-in command", "<VARN><Query module=\"\" task=\"version\"></Query></VARN>", "OK",
       {"query:/version"}},
      {"task before module: the module is not read", "<VARN><Query task='none' module='M'></Query></VARN>", "OK",
       {"query:/none"}},
      {"every argument type",
       "junk before <VARN>\r\n <Query module=\"Mod\" task=\"echo\"><Text>a b</Text>\n<Model id=\"1:2\"></Model>"
       "<Node id='1:2a0' flags=\"1F\" sub=\"linkclass\">lc</Node><Node sub=\"eol\"></Node><Node flags=\"x\">n &amp; "
       "x</Node><Node id=\"7:7\">i</Node></Query></VARN>",
       "<VARN><Reply module=\"Mod\" task=\"echo\"><Text>a b</Text><Model id=\"1:2\"></Model>"
       "<Node id=\"1:2A0\" flags=\"1F\" sub=\"linkclass\">lc</Node><Node sub=\"eol\"></Node><Node>n &amp; x</Node>"
       "<Node id=\"7:7\">i</Node></Reply></VARN>",
       {"query:Mod/echo 2:0:0:0=a b 14:1:2:0= 4:1:2A0:31=lc 16:0:0:0= 1:0:0:0=n &amp; x 1:7:7:0=i"}},
      {"node attributes of every kind",
       "<VARN><Query task=\"echo\"><Node sub=\"qualifier\">q</Node><Node flags='2' sub='integer'>6</Node>"
       "<Node sub=\"float\">1.5</Node><Node sub=\"instance\">'x'</Node><Node sub=\"unknown\">u</Node>"
       "<Model id=\"\"></Model></Query></VARN>",
       "<VARN><Reply task=\"echo\"><Node sub=\"qualifier\">q</Node><Node flags=\"2\" sub=\"integer\">6</Node>"
       "<Node sub=\"float\">1.5</Node><Node sub=\"instance\">'x'</Node><Node>u</Node></Reply></VARN>",
       {"query:/echo 5:0:0:0=q 6:0:0:2=6 7:0:0:0=1.5 15:0:0:0='x' 1:0:0:0=u"}},
      {"a tag name keeps 19 characters, the rest is a further word",
       "<VARN><0123456789ABCDEFGHIJClient>x</Client></VARN>", "OK", {"client:x"}},
      {"fixed-width values are cut", "<VARN><Client>" + std::string(50, 'c') + "</Client></VARN>", "OK",
       {"client:" + std::string(40, 'c')}},
      {"an empty-element Model is not understood", "<VARN><Query task=\"echo\"><Model id=\"1:2\"/></Query></VARN>",
       "<VARN><Reply result=\"-5\"><Text>Malformed element</Text></Reply></VARN>", {}},
      {"items and then an error",
       "<VARN><Query module=\"M\" task=\"fail\"></Query></VARN>",
       "<VARN><Reply module=\"M\" task=\"fail\" result=\"-7\"><Text>one</Text><Text>it failed</Text></Reply></VARN>",
       {"query:M/fail"}},
      {"projects", "<VARN><Project>bad</Project><Project>fine</Project></VARN>",
       "<VARN><Project result=\"-20\">bad</Project></VARN>", {"project:bad", "project:fine"}},
      {"a parameter text cannot add a query",
       "<VARN><Query task=\"echo\"><Text>x</Text><Query module=\"m\" task=\"evil\"><Text>y</Text></Query></Text>"
       "</Query><Client>skipped</Client></VARN>",
       "<VARN><Reply result=\"-5\"><Text>Element in the wrong place</Text></Reply></VARN>", {}},
      {"a Query left open ends at the root's end tag", "<VARN><Query task=\"echo\"><Text>x</Text></VARN>",
       "<VARN><Reply result=\"-5\"><Text>Element in the wrong place</Text></Reply></VARN>", {}},
      {"a query with unknown elements and answers in request order",
       "<VARN><Foo a=\"1\">bar</Foo><Query task=\"echo\"><Text>1</Text><Bar/></Query><Query task=\"none\"></Query>"
       "<Query task=\"echo\"><Text>2</Text></Query></VARN>",
       "<VARN><Reply task=\"echo\"><Text>1</Text></Reply><Reply task=\"echo\"><Text>2</Text></Reply></VARN>",
       {"query:/echo 2:0:0:0=1", "query:/none", "query:/echo 2:0:0:0=2"}},
      {"no root element", "<?xml version=\"1.0\"?><VARN><Client>c</Client></VARN>", "OK", {}},
      {"a fault in a task", "<VARN><Query task=\"throw\"></Query></VARN>",
       "<VARN><Reply task=\"throw\" result=\"-3\"><Text></Text></Reply></VARN>", {"query:/throw"}},
  };
  for (const Case& c : cases) {
    // A new server for each case, because the recorded calls add up over a server's requests and
    // the list compared below must hold this case's calls alone.
    WireServer server;
    EXPECT_EQ(server.Serve(c.request), c.answer) << c.what;
    EXPECT_TRUE(server.served) << c.what;
    EXPECT_EQ(Recorded().calls, c.calls) << c.what;
    // The connection is in step for the next request.
    EXPECT_EQ(server.Serve("<VARN><Client>next</Client></VARN>"), "OK") << c.what;
  }
}

TEST(VKxml, EscapingFlagsApplyToAnswers) {
  WireServer server;
  // The same request is served three times, so only the session flags change the answer. By
  // default <b> and the byte E9 go back as they came; XML conformity turns the brackets into
  // entities; UTF-8 turns E9 into C3 A9 and leaves 7F, which is ASCII. The &amp; is never escaped
  // a second time.
  const std::string request = "<VARN><Query task=\"echo\"><Text>a<b>\xE9\x7F&amp;</Text></Query></VARN>";
  EXPECT_EQ(server.Serve(request), "<VARN><Reply task=\"echo\"><Text>a<b>\xE9\x7F&amp;</Text></Reply></VARN>");
  Session::SetXmlConform(true, server.session);
  EXPECT_EQ(server.Serve(request), "<VARN><Reply task=\"echo\"><Text>a&lt;b&gt;\xE9\x7F&amp;</Text></Reply></VARN>");
  Session::SetUtf8(true, server.session);
  EXPECT_EQ(server.Serve(request),
            "<VARN><Reply task=\"echo\"><Text>a&lt;b&gt;\xC3\xA9\x7F&amp;</Text></Reply></VARN>");
}

TEST(VKxml, HttpRequestsAreAnsweredWithoutHeader) {
  WireServer server(true);
  const std::string body = "<VARN><Query task=\"echo\"><Text>t</Text></Query></VARN>";
  EXPECT_EQ(server.Serve("POST http://h/VARN HTTP/1.1\r\nHost: h\r\nContent-Length: 56\r\n\r\n" + body),
            "<VARN><Reply task=\"echo\"><Text>t</Text></Reply></VARN>");
  EXPECT_EQ(server.Serve("GET / HTTP/1.1\r\n\r\n" + body), "<VARN></VARN>");
  EXPECT_TRUE(server.served);
  EXPECT_EQ(Recorded().calls.size(), 1u);
}

// The request that makes the key is read and answered in clear; from the
// next request on both directions are encrypted.
TEST(VKxml, EncryptionStartsWithTheNextRequest) {
  for (bool http : {false, true}) {
    WireServer server(http);
    // Content-Length says 0 though a body follows, and the request is still answered: the number
    // does not bound what the reader takes.
    std::string header = http ? "POST http://h/VARN HTTP/1.1\r\nContent-Length: 0\r\n\r\n" : "";
    EXPECT_EQ(server.Serve(header + "<VARN><Project>secure</Project><Query task=\"echo\"><Text>still clear</Text>"
                                    "</Query></VARN>"),
              std::string("<VARN><Project>secure</Project><SessionKey encrypted=\"no\">") + wiretest::kKeyText +
                  "</SessionKey><Reply task=\"echo\"><Text>still clear</Text></Reply></VARN>");
    Session::UpdateEncrypted(server.session);  // what the listener does after the request

    // Longer than one receive buffer, so blocks are carried between refills.
    std::string text(10000, 's');
    std::string answer = server.ServeEncrypted(
        "<VARN><Project>secure</Project><Query task=\"echo\"><Text>" + text + "</Text></Query></VARN>", header);
    std::string expected = "<VARN><Reply task=\"echo\"><Text>" + text + "</Text></Reply></VARN>";
    // What follows the document is padding to a full 8-byte block, so only the front part is
    // compared. The next check covers the pad bytes: "OK" is two bytes long and gets six bytes of
    // value 6.
    ASSERT_GE(answer.size(), expected.size());
    EXPECT_EQ(answer.substr(0, expected.size()), expected);
    EXPECT_EQ(server.ServeEncrypted("<VARN><Client>x</Client></VARN>", header), std::string("OK") + std::string(6, '\6'));
    EXPECT_TRUE(server.served);
  }
}

// A client's session sends what the server's reader reads, and reads back
// what its writer answers, with HTTP framing and a key on both sides.
TEST(VKxml, ClientSessionsAndTheServerUnderstandEachOther) {
  for (bool http : {false, true}) {
    WireServer server(http);
    Session::InstallKey(server.session, wiretest::KeyNumber().get());
    Session::UpdateEncrypted(server.session);
    // The client session works on a duplicate of the far descriptor, so closing it at the end
    // leaves the server object's own descriptor valid.
    SessionRec* client = Session::Create(::dup(server.Far()), "varn.example.org", http);
    Session::InstallKey(client, wiretest::KeyNumber().get());
    Text::Holder request(Text::FromString(
        "<VARN><Query module=\"M\" task=\"echo\"><Text>t</Text><Node id=\"1:2\" sub=\"float\">2.5</Node>"
        "<Model id=\"3:0\"></Model></Query></VARN>"));
    // One thread plays both sides in strict turns: the request waits in the socket until
    // ServeRequest reads it, and the answer waits there until ReceiveBlock. This works because
    // both are small enough for the socket buffers.
    ASSERT_TRUE(Session::SendText(request.get(), client));
    ASSERT_TRUE(VKxml::ServeRequest(nullptr, server.session));
    XmlStreamRec stream;
    XmlStream::Reset(stream, client, nullptr);
    XmlStream::StartDecrypting(stream);
    ASSERT_EQ(XmlStream::ReceiveBlock(stream, platform::DeadlineAfter(5000)), XmlStream::Receive::kData);
    XmlStream::DecryptBlocks(stream);
    std::string expected = "<VARN><Reply module=\"M\" task=\"echo\"><Text>t</Text><Node id=\"1:2\" sub=\"float\">2.5</Node>"
                           "<Model id=\"3:0\"></Model></Reply></VARN>";
    // The pad fills the last 8-byte block, and each pad byte holds the pad's length. The document
    // here has 126 bytes and 126 % 8 is 6, so two bytes of value 2 follow.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.buffer), stream.filled),
              expected + std::string(8 - expected.size() % 8, static_cast<char>(8 - expected.size() % 8)));
    EXPECT_EQ(Recorded().calls, Calls{"query:M/echo 2:0:0:0=t 7:1:2:0=2.5 14:3:0:0="});
    Session::Close(client);
  }
}

TEST(VKxml, ClosedStalledAndOversizedRequests) {
  {
    // The peer closes after an answer element: -5 with the reader's text.
    WireServer server;
    EXPECT_EQ(server.Serve("<VARN><Project>bad</Project><Query task=\"x\"><Text>cut", true),
              "<VARN><Project result=\"-20\">bad</Project><Reply result=\"-5\"><Text>Socket closed</Text></Reply>"
              "</VARN>");
    EXPECT_FALSE(server.served);
  }
  {
    // Before any answer element: "OK", and the connection is closed.
    WireServer server;
    EXPECT_EQ(server.Serve("<VARN><Query task=\"x\">", true), "OK");
    EXPECT_FALSE(server.served);
  }
  {
    // A client that stops sending is cut at the request's deadline.
    WireServer server;
    VKxml::SetLimits({VKxml::Limits{}.maxBytes, 50, 10010});
    EXPECT_EQ(server.Serve("<VARN><Query task=\"x\"><Text>waiting"), "OK");
    EXPECT_FALSE(server.served);
  }
  {
    // A request over the size limit: refused with -5, the connection closed.
    WireServer server;
    VKxml::SetLimits({1000, 30000, 10010});
    EXPECT_EQ(server.Serve("<VARN><Query task=\"echo\"><Text>" + std::string(5000, 'x') + "</Text></Query></VARN>"),
              "<VARN><Reply result=\"-5\"><Text>Request too large</Text></Reply></VARN>");
    EXPECT_FALSE(server.served);
    EXPECT_TRUE(Recorded().calls.empty());
  }
  {
    // An answer over the collection limit.
    WireServer server;
    Session::SetReplyLimit(1000);
    // The texts collected so far are dropped and the error stands alone in the Reply. Unlike a
    // request that is too large, this leaves the connection open, since the request itself was
    // read to its end.
    EXPECT_EQ(server.Serve("<VARN><Query task=\"big\"><Text>50</Text></Query></VARN>"),
              "<VARN><Reply task=\"big\" result=\"-5\"><Text>Answer too large</Text></Reply></VARN>");
    // The reply limit is not tied to a session, so it must go back to its default or later tests
    // would run under 1000.
    Session::SetReplyLimit(Session::kDefaultReplyLimit);
    EXPECT_TRUE(server.served);
  }
}

std::string Times(int n, const std::string& piece) {
  std::string text;
  for (int i = 0; i < n; ++i) text += piece;
  return text;
}

// A server session whose socket takes little, so that a client that does
// not read leaves its answer in the server.
void Narrow(WireServer& server) {
  int small = 4096;
  ASSERT_EQ(::setsockopt(server.session->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
}

const std::string kTooLarge = "<Reply task=\"big\" result=\"-5\"><Text>Answer too large</Text></Reply>";
// The size is 18 + 100 * 113 + 8 = 11326 bytes. The caps in the next two tests are to be read
// against it: four such Replies, 45304 bytes, fit under 50000, while a single one is over a floor
// of 5000.
const std::string kBigReply = "<Reply task=\"big\">" + Times(100, "<Text>" + std::string(100, 'b') + "</Text>") +
                              "</Reply>";
const std::string kBig = "<Query task=\"big\"><Text>100</Text></Query>";
const std::string kEcho = "<Query task=\"echo\"><Text>small</Text></Query>";

// What a connection's answer may make the server hold is capped: the
// Replies that fit, then -5 in place of the next, and the rest of the
// request is not run. The connection stays and serves its next request.
TEST(VKxml, AnAnswerTheClientDoesNotTakeIsCappedPerConnection) {
  WireServer server(false, true);
  Narrow(server);
  VKxml::Limits limits;
  limits.maxAnswerBytes = 50000;
  limits.answerFloor = 0;
  VKxml::SetLimits(limits);
  std::string answer = server.Serve("<VARN>" + Times(20, kBig) + kEcho + "</VARN>");
  EXPECT_TRUE(server.served);
  // Within the cap, and one step of the queue's growth (a quarter).
  const size_t most = 50000 * 5 / 4 + 4096;
  // Measured before Rest, which reads the remainder and so empties the queue. The bound 50000 * 5
  // / 4 + 4096 is 66596.
  EXPECT_LE(Session::HeldOutput(server.session), most);
  answer += server.Rest();
  // Guards the subtraction below, which would wrap in size_t on a shorter answer. 6 and 7 are the
  // lengths of the root's start and end tags.
  ASSERT_GT(answer.size(), 6 + kTooLarge.size() + 7);
  // How many Replies fit depends on how much the sockets took meanwhile, so the number is worked
  // out from the answer's length and only bounded. The division drops a remainder, but the
  // comparison with the rebuilt answer would show it.
  size_t fitted = (answer.size() - 6 - kTooLarge.size() - 7) / kBigReply.size();
  EXPECT_GE(fitted, 1u);
  EXPECT_LT(fitted, 10u);
  EXPECT_EQ(answer, "<VARN>" + Times(static_cast<int>(fitted), kBigReply) + kTooLarge + "</VARN>");
  EXPECT_EQ(Recorded().calls.size(), fitted + 1);  // the one cut short ran, none after it
  EXPECT_EQ(Session::HeldOutputTotal(), 0u);
  EXPECT_EQ(server.Serve("<VARN>" + kEcho + "</VARN>"), "<VARN><Reply task=\"echo\"><Text>small</Text></Reply></VARN>");

  // Elements that are no Replies count the same.
  std::string refusals = server.Serve("<VARN>" + Times(2000, "<Project>bad</Project>") + "</VARN>");
  EXPECT_LE(Session::HeldOutput(server.session), most);
  refusals += server.Rest();
  const std::string refused = "<Project result=\"-20\">bad</Project>";
  ASSERT_NE(refusals.find("<Reply"), std::string::npos);
  const size_t answered = (refusals.find("<Reply") - 6) / refused.size();
  EXPECT_LT(answered, 2000u);
  // Compared with == inside EXPECT_TRUE, so that a failure prints the size and the last 200
  // characters rather than two very long texts.
  EXPECT_TRUE(refusals == "<VARN>" + Times(static_cast<int>(answered), refused) +
                              "<Reply task=\"echo\" result=\"-5\"><Text>Answer too large</Text></Reply></VARN>")
      << refusals.size() << " " << refusals.substr(refusals.size() - std::min<size_t>(refusals.size(), 200));
}

// Over all connections the total is capped too; each connection may still
// hold a small answer whatever the others hold.
TEST(VKxml, AnswersTheClientsDoNotTakeAreCappedInAll) {
  WireServer stuck(false, true);
  Narrow(stuck);
  std::string first = stuck.Serve("<VARN>" + Times(4, kBig) + "</VARN>");
  // The premise of the test: what stuck holds must already exceed the total of 20000 set below,
  // which leaves other nothing but its floor.
  ASSERT_GT(Session::HeldOutputTotal(), 30000u);
  WireServer other(false, true);
  VKxml::Limits limits;
  limits.maxAnswerTotal = 20000;
  limits.answerFloor = 5000;
  VKxml::SetLimits(limits);
  // The big Reply of 11326 bytes is over the floor of 5000 and is refused, and the echo after it
  // is not run. Sent alone in the next request, the echo fits under the floor.
  EXPECT_EQ(other.Serve("<VARN>" + kBig + kEcho + "</VARN>") + other.Rest(), "<VARN>" + kTooLarge + "</VARN>");
  EXPECT_EQ(other.Serve("<VARN>" + kEcho + "</VARN>"), "<VARN><Reply task=\"echo\"><Text>small</Text></Reply></VARN>");
  EXPECT_EQ(first + stuck.Rest(), "<VARN>" + Times(4, kBigReply) + "</VARN>");
  EXPECT_EQ(Session::HeldOutputTotal(), 0u);
  // With the total back at 0, the query refused above is answered: 11326 is within 20000.
  EXPECT_EQ(other.Serve("<VARN>" + kBig + "</VARN>") + other.Rest(), "<VARN>" + kBigReply + "</VARN>");
}

const std::string kEchoAnswer = "<VARN><Reply task=\"echo\"><Text>small</Text></Reply></VARN>";

// Leaves Text, Query and the root open, so the reader has to wait for more. The opening tags take
// 31 bytes, so the result is n + 31 bytes long.
std::string HalfRequest(size_t n) { return "<VARN><Query task=\"echo\"><Text>" + std::string(n, 'x'); }

// The requests held while they arrive are capped in all: beyond the floor,
// a request that would grow past what is left is answered -5 and its
// connection closed; small ones are read whatever the others hold, and the
// memory goes back when a request is served or dropped.
TEST(VKxml, RequestsBeingReceivedAreCappedInAll) {
  WireServer other;
  VKxml::Limits limits;
  limits.maxRequestTotal = 100000;
  limits.requestFloor = 5000;
  VKxml::SetLimits(limits);
  {
    // Plays a second connection whose request is stuck half-way. Its memory counts until the end
    // of the block destroys it.
    VKxml::Incoming held;
    std::string half = HalfRequest(90000);
    EXPECT_EQ(VKxml::Append(held, half.data(), half.size(), 0, other.session), VKxml::Arrival::kPartial);
    EXPECT_GE(VKxml::HeldRequestTotal(), half.size());
    EXPECT_LE(VKxml::HeldRequestTotal(), limits.maxRequestTotal);
    EXPECT_EQ(other.Serve("<VARN>" + kEcho + "</VARN>"), kEchoAnswer);
    EXPECT_TRUE(other.served);
    // With 90031 bytes held, at most 9969 of the 100000 are left. This request has 20053 bytes,
    // more than that and more than the floor of 5000, so it is refused while the small one above
    // was read.
    EXPECT_EQ(other.Serve(HalfRequest(20000) + "</Text></Query></VARN>"),
              "<VARN><Reply task=\"echo\" result=\"-5\"><Text>Request too large</Text></Reply></VARN>");
    EXPECT_FALSE(other.served);
  }
  EXPECT_EQ(VKxml::HeldRequestTotal(), 0u);
  // The refusal closed the first connection, so the same request needs a new server. It is read
  // this time because held has given its memory back.
  WireServer again;
  VKxml::SetLimits(limits);
  EXPECT_EQ(again.Serve(HalfRequest(20000) + "</Text></Query></VARN>"),
            "<VARN><Reply task=\"echo\"><Text>" + std::string(20000, 'x') + "</Text></Reply></VARN>");
  EXPECT_TRUE(again.served);
  EXPECT_EQ(VKxml::HeldRequestTotal(), 0u);
}

// The memory of a request grows by a quarter at a time and never past its
// limit (a string's own growth would double it).
TEST(VKxml, ARequestHoldsNoMoreMemoryThanItsLimit) {
  WireServer server;
  VKxml::Limits limits;
  limits.maxBytes = 1000000;
  VKxml::SetLimits(limits);
  SessionRec* session = server.session;
  {
    VKxml::Incoming in;
    std::string piece = HalfRequest(4096 - 32);
    VKxml::Arrival arrival = VKxml::Arrival::kPartial;
    size_t most = 0;
    while (arrival == VKxml::Arrival::kPartial) {
      arrival = VKxml::Append(in, piece.data(), piece.size(), 0, session);
      most = std::max<size_t>(most, VKxml::HeldRequestTotal());
      EXPECT_LE(VKxml::HeldRequestTotal(), std::max<size_t>(in.bytes.size() * 5 / 4, 4096)) << in.bytes.size();
      // From the second piece on only more characters of the open Text arrive, so no end tag can
      // finish the request and the loop ends at the size limit.
      piece.assign(4096, 'y');
    }
    EXPECT_EQ(arrival, VKxml::Arrival::kTooLarge);
    EXPECT_EQ(in.bytes.size(), limits.maxBytes);  // kept up to the limit, where it is cut
    // A growth step of a quarter from more than 800000 bytes would pass 1000000; a peak equal to
    // the limit shows that this step is clipped.
    EXPECT_EQ(most, limits.maxBytes);
  }
  EXPECT_EQ(VKxml::HeldRequestTotal(), 0u);
}

TEST(VKxml, DebugLogShowsTrafficButNoKeyOrDecryptedRequest) {
  testing_support::ScratchFolder folder;
  // Points the log at the scratch folder, so it has to stand before Enable.
  testing_support::ScopedEnvironment home("VARN_HOME", folder.Path());
  ASSERT_TRUE(DebugLog::Enable());
  {
    WireServer server;
    server.Serve("<VARN><Project>secure</Project></VARN>");
    Session::UpdateEncrypted(server.session);
    server.ServeEncrypted("<VARN><Query task=\"echo\"><Text>private words</Text></Query></VARN>");
    // Without a root element and with the debug log on, the connection closes.
    EXPECT_EQ(server.ServeEncrypted("<NotVARN/>"), std::string("OK") + std::string(6, '\6'));
    EXPECT_FALSE(server.served);
  }
  // Ends the log before its file is read, and after the block above has destroyed the server, so
  // that the server's own lines come before the end.
  DebugLog::Terminate();
  std::string log = testing_support::ReadFile(folder / "debug.txt");
  EXPECT_NE(log.find("<VARN><Project>secure</Project>"), std::string::npos) << log;
  EXPECT_NE(log.find("<SessionKey encrypted=\"no\">(hidden)</SessionKey>"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid header, closing connection"), std::string::npos);
  // The two absences checked here mean something only together with the finds above, which prove
  // that the traffic was logged and that the key's place was taken by "(hidden)".
  EXPECT_EQ(log.find(wiretest::kKeyText), std::string::npos);
  EXPECT_EQ(log.find("private"), std::string::npos);
}

}  // namespace
