/*
 * Checks what a session puts on the wire by giving it one end of a socket pair and reading the
 * other end. The fixture hands the near socket to the session, and the tests write answers,
 * replies or requests and then compare the drained bytes, decrypting them first where a key is in
 * use. Written output gathers in the session's buffer until it fills or SendAnswer flushes it, so
 * the order of writing, flushing and draining matters. The send timeout and the reply limit are
 * shared by all sessions, which is why the fixture restores their defaults after each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/Crypto.h"
#include "foundation/DebugLog.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/tests/WireTestSupport.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using wiretest::Drain;

// A session on one end of a socket pair; the test reads the other end.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.ok);
    session_ = Session::Create(pair_.near, "example.org", false);
    pair_.near = -1;  // the session owns it now
  }
  // Close must accept a null session here, since one test closes the session itself and leaves the
  // pointer null.
  void TearDown() override {
    Session::Close(session_);
    Session::SetSendTimeout(Session::kDefaultSendTimeout);
    Session::SetReplyLimit(Session::kDefaultReplyLimit);
  }
  // UpdateEncrypted follows InstallKey so that the answers written next are encrypted. The
  // SendText test installs the key alone and expects SendText to make the switch.
  void UseKey() {
    Session::InstallKey(session_, wiretest::KeyNumber().get());
    Session::UpdateEncrypted(session_);
  }
  // Takes away what has arrived, so a second call shows only what was sent after the first.
  std::string Sent() { return Drain(pair_.far); }

  wiretest::SocketPair pair_;
  SessionRec* session_ = nullptr;
};

TEST_F(SessionTest, EncryptedFlushesArePaddedOnlyToTheNextBlock) {
  UseKey();
  ASSERT_TRUE(Session::HasKey(session_));
  struct Case {
    size_t length;
    size_t sent;  // bytes on the wire
  };
  // Blocks are 8 bytes. 13 grows by 3 to 16, while 16 is already whole and gets no extra block.
  // 4100 leaves as a piece of 4096, which is 512 whole blocks, and a rest of 4 that is padded to
  // 8, giving 4104.
  for (Case c : {Case{13, 16}, {16, 16}, {1, 8}, {4100, 4104}, {8192, 8192}, {2, 8}}) {
    std::string answer;
    for (size_t i = 0; i < c.length; ++i) answer += static_cast<char>('a' + i % 26);
    Session::PutChars(answer, session_);
    Session::SendAnswer(session_);
    std::string wire = Sent();
    ASSERT_EQ(wire.size(), c.sent) << c.length;
    std::string plain = wiretest::Decrypt(wire);
    EXPECT_EQ(plain.substr(0, c.length), answer);
    // Pad bytes hold their count; a long answer's 4096-byte pieces carry none.
    char pad = static_cast<char>(c.sent - c.length);
    EXPECT_EQ(plain.substr(c.length), std::string(c.sent - c.length, pad)) << c.length;
  }
  // "OK" on an encrypted session: two bytes and six pad bytes of 6.
  Session::AnswerOK(session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(wiretest::Decrypt(Sent()), std::string("OK") + std::string(6, '\6'));
}

TEST_F(SessionTest, PlainAnswersAreExactlyTheirBytes) {
  Session::BeginAnswer(session_);
  Session::EndAnswer(session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "<VARN></VARN>");
  Session::AnswerOK(session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "OK");
  // The buffer leaves in pieces of 4096 bytes as it fills.
  std::string big(5000, 'x');
  // 4000 bytes stay below the 4096 of the buffer, so nothing may be sent yet. The next 1000 fill
  // it: one piece of 4096 leaves and 5000 - 4096 = 904 bytes wait for SendAnswer.
  Session::PutChars(big.substr(0, 4000), session_);
  EXPECT_EQ(Sent(), "");
  Session::PutChars(big.substr(4000), session_);
  EXPECT_EQ(Sent().size(), 4096u);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent().size(), 904u);
}

TEST_F(SessionTest, EscapingFollowsTheTwoFlags) {
  struct Case {
    bool utf8, markup;
    std::string in, out;
  };
  // The UTF-8 flag turns each byte from 0x80 up into two: E9 becomes C3 A9 and FF becomes C3 BF,
  // while 7F stays as it is. The markup flag replaces only the angle brackets and leaves
  // ampersands and quotes alone. The last case shows that a text ends at its first 0 byte.
  const Case cases[] = {
      {false, false, "a<b>&\"'\x7F\xE9", "a<b>&\"'\x7F\xE9"},
      {false, true, "a<b>&\"'\xE9", "a&lt;b&gt;&\"'\xE9"},
      {true, false, "x\xE9\x80\xFF<\x7F", "x\xC3\xA9\xC2\x80\xC3\xBF<\x7F"},
      {true, true, "<\xE9>", "&lt;\xC3\xA9&gt;"},
      {false, false, std::string("cut\0here", 8), "cut"},
  };
  for (const Case& c : cases) {
    Session::SetUtf8(c.utf8, session_);
    Session::SetXmlConform(c.markup, session_);
    Text::Holder text(Text::Create(0));
    // The length is passed explicitly so that the 0 byte and what follows it get into the text
    // record.
    Text::PutChars(text.get(), c.in.data(), static_cast<uint32_t>(c.in.size()));
    Session::WriteText(text.get(), session_);
    Session::PutChar('|', session_);
    // Writes the same input one character at a time, with the bar between the two results. The
    // loop stops at the first 0 byte because WriteText does. Without such a byte find gives npos
    // and the whole input is used.
    for (char ch : c.in.substr(0, c.in.find('\0'))) Session::WriteEscaped(ch, session_);
    Session::SendAnswer(session_);
    EXPECT_EQ(Sent(), c.out + "|" + c.out) << c.in;
  }
  // Attributes: left out when empty, their values escaped like texts.
  Session::SetUtf8(false, session_);
  Session::SetXmlConform(true, session_);
  Session::WriteStartTag("Node", session_);
  // The value comes first and the name second. The empty value makes "id" vanish from the tag.
  Session::WriteAttribute("", "id", session_);
  Session::WriteAttribute("a<b", "sub", session_);
  Session::WriteTagEnd(session_);
  Session::WriteEndTag("Node", session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "<Node sub=\"a&lt;b\"></Node>");
}

TEST_F(SessionTest, RequestsAreFramedPaddedAndEncryptedAfterTheHeader) {
  std::string body = "<VARN><Query task=\"version\"></Query></VARN>";  // 43 bytes
  // Requests are filled with zero bytes up to a multiple of 8, here 43 + 5 = 48, unlike answers,
  // whose pad bytes hold their count.
  std::string padded = body + std::string(5, '\0');
  EXPECT_EQ(Session::FrameRequest(body, session_), padded);

  session_->http = true;
  std::string header =
      "POST http://example.org/VARN HTTP/1.1\r\nHost: example.org\r\nContent-Type: text/xml\r\n"
      "Content-Length: 48\r\n\r\n";
  // Content-Length counts the padded body, 48 and not 43.
  EXPECT_EQ(Session::FrameRequest(body, session_), header + padded);
  session_->replyForm = true;
  // With replyForm set, the same body goes out behind a status line instead of a POST line.
  EXPECT_EQ(Session::FrameRequest(body, session_),
            "HTTP/1.1 200 OK\r\nServer: VARN/6.0\r\nContent-Type: text/xml\r\nContent-Length: 48\r\n\r\n" + padded);
  session_->replyForm = false;

  // SendText: encrypted as soon as the session holds a key; the header stays
  // in clear and the caller's text is not changed.
  Session::InstallKey(session_, wiretest::KeyNumber().get());
  Text::Holder text(Text::FromString(body));
  ASSERT_TRUE(Session::SendText(text.get(), session_));
  EXPECT_TRUE(session_->encrypted);
  std::string wire = Sent();
  // The body is already 6 whole blocks, so encrypting it adds nothing to its length.
  ASSERT_EQ(wire.size(), header.size() + 48);
  EXPECT_EQ(wire.substr(0, header.size()), header);
  EXPECT_EQ(wiretest::Decrypt(wire.substr(header.size())), padded);
  EXPECT_EQ(Text::View(text.get()), body);
}

TEST_F(SessionTest, AFailedSendStopsTheSessionAndDropsItsBytes) {
  Session::SetSendTimeout(20);
  // The peer does not read: the answer's sends give up at the deadline.
  Session::BeginAnswer(session_);
  // 8 MiB, meant to exceed what the socket buffers take while nobody reads, so that a send has to
  // wait until its deadline.
  std::string big(8 << 20, 'x');
  Session::PutChars(big, session_);
  EXPECT_FALSE(session_->alive);
  Session::PutChars("more", session_);
  Session::SendAnswer(session_);
  // Output written after the failure must not pile up in the buffer.
  EXPECT_EQ(session_->count, 0u);
  Text::Holder text(Text::FromString("x"));
  platform::CloseSocket(pair_.far);
  pair_.far = -1;
  EXPECT_FALSE(Session::SendText(text.get(), session_));
}

TEST_F(SessionTest, CollectedRepliesCarryTheirRealResult) {
  Session::SetQueryNames("Mod", "task", session_);
  struct Case {
    int32_t code;
    bool items;
    std::string out;
  };
  // The result is known only at commit, after the items were written with code 0, yet it must
  // appear in the opening tag. On failure the message follows the items. Success without items
  // sends nothing, and CommitReply then answers false.
  const Case cases[] = {
      {0, true, "<Reply module=\"Mod\" task=\"task\"><Text>i</Text></Reply>"},
      {-7, true, "<Reply module=\"Mod\" task=\"task\" result=\"-7\"><Text>i</Text><Text>failed</Text></Reply>"},
      {-7, false, "<Reply module=\"Mod\" task=\"task\" result=\"-7\"><Text>failed</Text></Reply>"},
      {0, false, ""},
  };
  for (const Case& c : cases) {
    Session::BeginReply(session_);
    if (c.items) {
      Session::WriteReply(0, session_);
      Session::PutChars("<Text>i</Text>", session_);
    }
    EXPECT_EQ(Session::CommitReply(c.code, "failed", c.items, session_), !c.out.empty());
    Session::SendAnswer(session_);
    EXPECT_EQ(Sent(), c.out);
  }
  // A later error answer of the same request is a whole Reply of its own.
  Session::WriteErrorReply("Socket closed", -5, session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "<Reply module=\"Mod\" task=\"task\" result=\"-5\"><Text>Socket closed</Text></Reply>");
  // A collection over its limit is answered -5 without its items.
  Session::SetReplyLimit(10);
  Session::BeginReply(session_);
  Session::WriteReply(0, session_);
  Session::PutChars("<Text>0123456789</Text>", session_);
  EXPECT_TRUE(Session::CommitReply(0, "", true, session_));
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "<Reply module=\"Mod\" task=\"task\" result=\"-5\"><Text>Answer too large</Text></Reply>");
}

TEST_F(SessionTest, CloseEndsTheConnection) {
  Session::Close(session_);
  // Close also clears the caller's pointer.
  EXPECT_EQ(session_, nullptr);
  char c;
  // A result of 0 is the end of the stream, which the peer sees once the other end is closed.
  EXPECT_EQ(platform::ReceiveSome(pair_.far, &c, 1), 0);
}

TEST_F(SessionTest, TheDebugLogNeverShowsKeysOrDecryptedAnswers) {
  testing_support::ScratchFolder folder;
  // The variable is set before Enable so that the log lands in the scratch folder, where the test
  // reads it.
  testing_support::ScopedEnvironment home("VARN_HOME", folder.Path());
  ASSERT_TRUE(DebugLog::Enable());
  Session::BeginAnswer(session_);
  Session::PutChars("<SessionKey encrypted=\"no\">", session_);
  // The secret must reach the peer in full, while the log shows "(hidden)" in its place.
  Session::WriteSecret("00C0FFEE00C0FFEE00C0FFEE", session_);
  Session::PutChars("</SessionKey>", session_);
  Session::EndAnswer(session_);
  Session::SendAnswer(session_);
  EXPECT_EQ(Sent(), "<VARN><SessionKey encrypted=\"no\">00C0FFEE00C0FFEE00C0FFEE</SessionKey></VARN>");
  UseKey();
  Session::PutChars("<VARN><Text>confidential answer</Text></VARN>", session_);
  Session::SendAnswer(session_);
  Sent();
  DebugLog::Terminate();
  std::string log = testing_support::ReadFile(folder / "debug.txt");
  EXPECT_NE(log.find("<SessionKey encrypted=\"no\">(hidden)</SessionKey>"), std::string::npos) << log;
  // Searching for a fragment of the key also catches a key that was logged only in part.
  EXPECT_EQ(log.find("C0FFEE"), std::string::npos);
  EXPECT_EQ(log.find("confidential"), std::string::npos);
  // The log may give the length of an answer but not its text: 45 is the size of the whole string,
  // tags included.
  EXPECT_NE(log.find("Decoded: (45 bytes, not logged)"), std::string::npos) << log;
}

}  // namespace
