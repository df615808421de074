// The reply reader and the receive procedure on one end of a socket pair,
// with the server's side written by hand: plain acknowledgements, HTTP
// headers, items of every kind, session keys, and encrypted replies
// received in pieces that are no whole blocks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/Crypto.h"
#include "foundation/NList.h"
#include "foundation/RSA.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/XmlStream.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "platform/Socket.h"

namespace {

// A flat copy of one list item. The defaulted == lets a test compare a whole reply in one
// EXPECT_EQ, including the order of its items.
struct Item {
  int32_t type;
  std::string id;
  int32_t flags;
  std::string text;
  friend bool operator==(const Item&, const Item&) = default;
};

// Follows the next pointers from first, so the vector keeps the list's order and an empty list
// gives an empty vector.
std::vector<Item> Items(NListRec* list) {
  std::vector<Item> items;
  for (NListItem* item = list->first; item != nullptr; item = item->next) {
    items.push_back({item->type, Basics::IdToText(item->id), item->flags, Text::ToString(item->text)});
  }
  return items;
}

class ReplyReader : public ::testing::Test {
 protected:
  void SetUp() override {
    delver_test::ResetClient();
    ASSERT_TRUE(platform::SocketPair(client_, server_));
    connection_.session = Session::Create(client_, "localhost", false);
    list_ = NList::Create();
  }
  // Some tests also call this by hand, followed by SetUp, to get a new socket pair and session for
  // each case. SetUp assigns only the session of connection_, so its other fields keep their
  // values.
  void TearDown() override {
    Session::Close(connection_.session);
    platform::CloseSocket(server_);
    NList::Dispose(list_);
  }

  // Most tests send the whole reply before they read, on one thread, so a reply must fit into the
  // socket's buffer. A failed assertion here leaves only Send, not the test.
  void Send(std::string_view bytes) {
    ASSERT_TRUE(platform::SendAll(server_, bytes.data(), bytes.size(), platform::DeadlineAfter(5000)));
  }
  // The bytes encrypted with the session's key, padded to whole blocks as
  // the server pads an answer.
  std::string Encrypted(std::string plain) {
    // The outer remainder keeps text that already fills its blocks unpadded: 16 bytes give (8 - 0)
    // % 8 = 0, while the 2 bytes of "OK" give 6.
    size_t pad = (8 - plain.size() % 8) % 8;
    // Each pad byte holds the number of pad bytes, so "OK" is followed by six bytes of value 6.
    plain.append(pad, static_cast<char>(pad));
    // Encrypts in place with the session's cipher, so Key must have run first.
    Crypto::BlowfishEncryptBuffer(static_cast<uint32_t>(plain.size()), plain.data(), plain.data(),
                                  connection_.session->cipher.get());
    return plain;
  }
  void Key(const std::string& hex) {
    Crypto::NumberHolder number(Crypto::NewNumber(1));
    ASSERT_TRUE(Crypto::NumberFromHex(number.get(), hex));
    Session::InstallKey(connection_.session, number.get());
    // Set by hand because receiving a key does not turn encryption on by itself.
    connection_.session->encrypted = true;
  }
  // The same list serves every read. Tests that read twice expect only the second reply's items,
  // so ReadReply has to empty it first.
  bool Read() { return Task::ReadReply(&connection_, list_); }

  int client_ = -1, server_ = -1;
  ServerConnection connection_;
  NListRec* list_ = nullptr;
  delver_test::Alerts alerts_;
};

TEST_F(ReplyReader, APlainAcknowledgementHasNoItemsAndItsPaddingIsDropped) {
  // The length is given because a string built from the literal alone would end at the first zero
  // byte and lose the padding.
  Send(std::string("OK\0\0\0\0\0\0", 8));
  ASSERT_TRUE(Read());
  EXPECT_EQ(connection_.lastResult, 0);
  EXPECT_TRUE(Items(list_).empty());
  // The next reply starts afresh: the pad bytes do not lead it.
  Send("<VARN><Reply module=\"M\" task=\"t\"><Text>next</Text></Reply></VARN>");
  ASSERT_TRUE(Read());
  EXPECT_EQ(Items(list_), (std::vector<Item>{{2, "0:0", 0, "next"}}));
}

TEST_F(ReplyReader, ItemsOfEveryKindWithTheirIdentifiersFlagsAndTypes) {
  Send("<VARN><Reply module=\"System\" task=\"subs\">"
       "<Model id=\"1:0\">Demo</Model>"
       "<Node id=\"1:1A\" flags=\"3\">Animal</Node>"
       "<Node id=\"1:2\" flags=\"20\" sub=\"linkclass\">eats</Node>"
       "<Node id=\"1:3\" sub=\"qualifier\">usually</Node>"
       "<Node sub=\"instance\">\"quoted\"</Node>"
       "<Node sub=\"instance\">'single'</Node>"
       "<Node sub=\"instance\">\"mixed'</Node>"
       "<Node sub=\"eol\"></Node>"
       "<Text>a &amp; b</Text>"
       "</Reply></VARN>");
  ASSERT_TRUE(Read());
  // Flags are read as hexadecimal, so "20" becomes 0x20, which is 32. An instance loses its quotes
  // only when both ends match, and a missing id reads as 0:0. The entity stays as sent because
  // xmlConform is not set here.
  EXPECT_EQ(Items(list_), (std::vector<Item>{{14, "1:0", 0, "Demo"},
                                             {1, "1:1A", 3, "Animal"},
                                             {4, "1:2", 0x20, "eats"},
                                             {5, "1:3", 0, "usually"},
                                             {15, "0:0", 0, "quoted"},
                                             {15, "0:0", 0, "single"},
                                             {15, "0:0", 0, "\"mixed'"},
                                             {16, "0:0", 0, ""},
                                             {2, "0:0", 0, "a &amp; b"}}));
}

TEST_F(ReplyReader, AnErrorReplyGivesItsResultWithItsTexts) {
  Send("<VARN><Reply module=\"System\" task=\"getNode\" result=\"-53\"><Text>Model not opened!</Text>"
       "</Reply></VARN>");
  // An error result is still a complete reply: Read succeeds and the error shows only in
  // lastResult.
  ASSERT_TRUE(Read());
  EXPECT_EQ(connection_.lastResult, -53);
  EXPECT_EQ(Items(list_), (std::vector<Item>{{2, "0:0", 0, "Model not opened!"}}));
}

TEST_F(ReplyReader, MarkupInTextsOfAnXmlConformSessionIsDecodedAndInjectsNothing) {
  connection_.xmlConform = true;
  Send("<VARN><Reply><Node id=\"1:5\">x&lt;/Node&gt;&lt;Node id=\"1:1\"&gt;y</Node></Reply></VARN>");
  ASSERT_TRUE(Read());
  // One item, not two: entities are decoded after the markup has been split, so a decoded tag
  // stays text.
  EXPECT_EQ(Items(list_), (std::vector<Item>{{1, "1:5", 0, "x</Node><Node id=\"1:1\">y"}}));
}

TEST_F(ReplyReader, ReplyFramesTheReaderRefuses) {
  // Each in a fresh reader: neither OK nor a VARN document, a wrong HTTP
  // header, a peer that closed before the end.
  struct Case {
    const char* name;
    bool http;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"another root", false, "<HTML><Reply></Reply></HTML>"},
      {"wrong status", true, "HTTP/1.1 500 Oops\r\nServer: VARN/6.0\r\n\r\n<VARN></VARN>"},
      {"wrong server", true, "HTTP/1.1 200 OK\r\nServer: Other\r\n\r\n<VARN></VARN>"},
      {"cut short", false, "<VARN><Reply><Text>half"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused reply can leave unread bytes and a half-closed socket behind, so each case needs a
    // new pair.
    TearDown();
    SetUp();
    // Must follow SetUp, which has just replaced the session.
    connection_.session->http = c.http;
    Send(c.bytes);
    // Marks the end of the stream. Without it the reader of the cut-off document would wait for
    // more instead of seeing the peer close.
    platform::ShutdownSending(server_);
    EXPECT_FALSE(Read());
  }
}

TEST_F(ReplyReader, WithHttpFramingARepliesHeaderIsReadWhenThere) {
  connection_.session->http = true;
  Send("HTTP/1.1 200 OK\r\nServer: VARN/6.0\r\nContent-Type: text/xml\r\nContent-Length: 48\r\n\r\n"
       "<VARN><Reply><Text>with</Text></Reply></VARN>");
  ASSERT_TRUE(Read());
  EXPECT_EQ(Items(list_), (std::vector<Item>{{2, "0:0", 0, "with"}}));
  // The session is still in HTTP mode, yet a bare document is accepted as the next reply.
  Send("<VARN><Reply><Text>without</Text></Reply></VARN>");
  ASSERT_TRUE(Read());
  EXPECT_EQ(Items(list_), (std::vector<Item>{{2, "0:0", 0, "without"}}));
}

TEST_F(ReplyReader, APlainSessionKeyKeysTheCipherWithTheTextAsSent) {
  Send("<VARN><Project>Vault</Project><SessionKey encrypted=\"no\">00ABCDEF0123456789ABCDEF</SessionKey></VARN>");
  ASSERT_TRUE(Read());
  EXPECT_EQ(connection_.lastResult, 0);
  ASSERT_NE(connection_.session->cipher.get(), nullptr);
  // The cipher is Blowfish keyed with the characters as they came.
  Crypto::CipherHolder expected(Crypto::BlowfishFromText("00ABCDEF0123456789ABCDEF"));
  // Seven letters and the closing zero make exactly one 8-byte Blowfish block. Two copies are
  // needed because each is encrypted in place.
  char a[8] = "abcdefg", b[8] = "abcdefg";
  Crypto::BlowfishEncryptBuffer(8, a, a, connection_.session->cipher.get());
  Crypto::BlowfishEncryptBuffer(8, b, b, expected.get());
  // The explicit length matters, since encrypted bytes may contain a zero.
  EXPECT_EQ(std::string(a, 8), std::string(b, 8));
  // The reply that brought the key was not encrypted; the flag goes on
  // only after the transaction.
  EXPECT_FALSE(connection_.session->encrypted);
}

TEST_F(ReplyReader, AnEncryptedSessionKeyIsReadWithThePrivateKey) {
  delver_test::ServerHome home;
  // The private key must be in place before Read, which needs it to open the sealed session key.
  home.WriteClientKey();
  RSA::KeyHolder publicKey(RSA::CreateKey());
  ASSERT_TRUE(RSA::KeyFromHex(delver_test::kPublicKey, publicKey.get()));
  Crypto::NumberHolder key(Crypto::NewNumber(1)), sealed(Crypto::NewNumber(1));
  ASSERT_TRUE(Crypto::NumberFromHex(key.get(), "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF01234567"));
  ASSERT_TRUE(RSA::Encrypt(sealed.get(), key.get(), publicKey.get()));
  Send("<VARN><Project>Vault</Project><SessionKey encrypted=\"yes\">" + Crypto::NumberToHex(sealed.get()) +
       "</SessionKey></VARN>");
  ASSERT_TRUE(Read());
  EXPECT_EQ(connection_.lastResult, 0);
  ASSERT_NE(connection_.session->key.get(), nullptr);
  // Both sides pass through NumberToHex, so the comparison doesn't depend on how leading zeros are
  // written.
  EXPECT_EQ(Crypto::NumberToHex(connection_.session->key.get()), Crypto::NumberToHex(key.get()));
}

TEST_F(ReplyReader, ASessionKeyThatCannotBeTakenGivesMinus22) {
  // Not a number; encrypted without a private key of ours.
  for (std::string key : {"<SessionKey encrypted=\"no\">12G4</SessionKey>",
                          "<SessionKey encrypted=\"yes\">1234ABCD</SessionKey>"}) {
    SCOPED_TRACE(key);
    TearDown();
    SetUp();
    Send("<VARN><Project>Vault</Project>" + key + "</VARN>");
    EXPECT_TRUE(Read());
    EXPECT_EQ(connection_.lastResult, -22);
    // A refused key must leave no cipher behind, although the reply itself was read to its end.
    EXPECT_EQ(connection_.session->cipher.get(), nullptr);
  }
}

TEST_F(ReplyReader, AnEncryptedReplyArrivingInPiecesOfThirteenBytes) {
  Key("00112233445566778899AABBCCDDEEFF");
  // The text has 68 bytes and gets 4 of padding, which makes 72: five pieces of 13 bytes and a
  // last one of 7.
  std::string wire = Encrypted("<VARN><Reply><Text>in pieces of thirteen bytes</Text></Reply></VARN>");
  // The receive procedure alone: 13 bytes give one block and carry 5.
  XmlStreamRec stream;
  XmlStream::Reset(stream, connection_.session, SocketReceive::Receive);
  XmlStream::StartDecrypting(stream);
  Send(wire.substr(0, 13));
  ASSERT_TRUE(SocketReceive::Receive(stream));
  // Only decrypted bytes count as filled. The 5 left over wait, still encrypted, for the rest of
  // their block.
  EXPECT_EQ(stream.filled, 8u);
  EXPECT_EQ(stream.carryCount, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.buffer), 8), "<VARN><R");
  // The whole reply, sent in such pieces while the reader reads.
  std::thread writer([&] {
    for (size_t at = 0; at < wire.size(); at += 13) {
      // The pause lets the pieces arrive apart, so the reader meets incomplete blocks instead of
      // one large read.
      platform::SleepMilliseconds(2);
      platform::SendAll(server_, wire.data() + at, std::min<size_t>(13, wire.size() - at),
                        platform::DeadlineAfter(5000));
    }
  });
  bool read = Read();
  // Joined before the assertion: a failing ASSERT returns at once, and destroying a thread that is
  // still joinable ends the program.
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_EQ(Items(list_), (std::vector<Item>{{2, "0:0", 0, "in pieces of thirteen bytes"}}));
}

TEST_F(ReplyReader, AnEncryptedAcknowledgement) {
  Key("00112233445566778899AABBCCDDEEFF");
  Send(Encrypted("OK"));
  ASSERT_TRUE(Read());
  EXPECT_TRUE(Items(list_).empty());
}

TEST_F(ReplyReader, ASilentServerIsWaitedForOnlyWhileTheUserWants) {
  SocketReceive::SetPatience(20);
  // Nothing is sent and the server's end stays open, so the reader sees silence, not a closed
  // connection. Yes waits another round and No makes Read fail.
  alerts_.answers = {platform::BoxAnswer::Yes, platform::BoxAnswer::No};
  EXPECT_FALSE(Read());
  EXPECT_EQ(alerts_.shown.size(), 2u);  // asked twice: keep waiting, then not
}

}  // namespace
