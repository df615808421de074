/*
 * Tests XmlStream's readers over two kinds of input. For the parsing calls, a Reader feeds a
 * string through a refill callback in small pieces, so that tags, quoted values and header lines
 * are cut at awkward places; the tests compare results, values and, in many cases, the bytes left
 * unread. The last test uses a socket pair and a session with a key instead. It follows the byte
 * counts through receiving, decrypting and carrying, then checks the timeout, size limit and close
 * results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/XmlStream.h"
#include "foundation/tests/WireTestSupport.h"

namespace {

// Input from a string in pieces of a given size.
struct Source {
  std::string bytes;
  size_t at = 0;
  size_t piece = 3;
};

bool FromSource(XmlStreamRec& stream) {
  auto* s = static_cast<Source*>(stream.owner);
  size_t n = std::min(s->piece, s->bytes.size() - s->at);
  // False means the end of the input, and the stream's fields stay as they were. at cannot pass
  // the end, because n is capped by the bytes remaining.
  if (n == 0) return false;
  std::memcpy(stream.buffer, s->bytes.data() + s->at, n);
  s->at += n;
  // Each refill replaces the buffer's contents, so reading restarts at 0 and filled counts the new
  // piece alone.
  stream.position = 0;
  stream.filled = static_cast<uint32_t>(n);
  return true;
}

struct Reader {
  explicit Reader(std::string bytes, size_t piece = 3) : source{std::move(bytes), 0, piece} {
    XmlStream::Reset(stream, nullptr, FromSource);
    // The callback finds its Source through owner, which points into this same Reader. A copied
    // Reader would still read from the original's source.
    stream.owner = &source;
  }
  std::string Rest() {
    std::string rest;
    char c;
    while (XmlStream::NextChar(stream, c)) rest += c;
    return rest;
  }
  Source source;
  XmlStreamRec stream;
};

TEST(XmlStream, ContentEndsOnlyAtItsOwnTag) {
  struct Case {
    std::string in;
    bool found;
    std::string content, rest;
  };
  const Case cases[] = {
      {"abc</Text>tail", true, "abc", "tail"},
      {"a<Text>b", true, "a", "b"},  // an opening tag of the name ends it too
      {"x<//Text>y", true, "x", "y"},
      {"a</Text >b</Text>", true, "a</Text >b", ""},
      {"a</Textx>b</Text>", true, "a</Textx>b", ""},
      {"a</Tex>b<</Text>", true, "a</Tex>b<", ""},
      {"a</Node>b</Text>", true, "a</Node>b", ""},
      {"1 < 2 > 0</Text>", true, "1 < 2 > 0", ""},
      {"no end", false, "", ""},
      {"no <end", false, "no ", ""},
  };
  for (const Case& c : cases) {
    // Piece 1 refills for every byte and so splits each tag; 4096 delivers a whole case at once.
    // The outcome must not depend on the size.
    for (size_t piece : {1, 4, 4096}) {
      Reader r(c.in, piece);
      Text::Holder text(Text::Create(0));
      EXPECT_EQ(XmlStream::ReadContentText(r.stream, text.get(), "Text"), c.found) << c.in;
      EXPECT_EQ(Text::View(text.get()), c.content) << c.in;
      EXPECT_EQ(r.Rest(), c.rest) << c.in;

      Reader fixed(c.in, piece);
      // Room for four characters and the terminator: "a</Text >b" is cut to "a</T", yet the result
      // must still tell whether the tag was found.
      char buffer[5];
      EXPECT_EQ(XmlStream::ReadContent(fixed.stream, buffer, sizeof buffer, "Text"), c.found);
      EXPECT_EQ(std::string(buffer), c.content.substr(0, 4)) << c.in;
    }
  }
  // The end of the input is error 13, recorded once.
  Reader r("x");
  char c;
  EXPECT_TRUE(XmlStream::NextChar(r.stream, c));
  EXPECT_FALSE(XmlStream::NextChar(r.stream, c));
  EXPECT_EQ(r.stream.error, XmlStream::kUnexpectedEnd);
  // A later error must not replace the first one.
  XmlStream::SetStreamError(r.stream, XmlStream::kSocketClosed);
  EXPECT_EQ(r.stream.error, XmlStream::kUnexpectedEnd);
}

TEST(XmlStream, QuotedValuesHeaderLinesAndEndTags) {
  struct Case {
    std::string in;
    bool result, quoted;
    std::string value, rest;
  };
  const Case cases[] = {
      {"\"1:2A\">x", true, true, "1:2A", "x"},
      {"'a\"b' y", true, true, "a\"b", "y"},  // the byte after the quote is read too
      {"\"\">", false, true, "", ""},
      {"x\"", false, false, "", "\""},
      {"\"open", true, false, "open", ""},
      {"\"0123456789\">", true, true, "0123", ""},  // cut to the field
  };
  for (const Case& c : cases) {
    Reader r(c.in);
    char value[5];
    // Starts as true, so a case that expects false shows that the call wrote it.
    bool quoted = true;
    // The result and quoted can differ: an unclosed value gives true with quoted false, an empty
    // pair of quotes gives false with quoted true.
    EXPECT_EQ(XmlStream::ReadQuoted(r.stream, value, sizeof value, &quoted), c.result) << c.in;
    EXPECT_EQ(quoted, c.quoted) << c.in;
    EXPECT_EQ(std::string(value), c.value) << c.in;
    EXPECT_EQ(r.Rest(), c.rest) << c.in;
  }

  Reader header("POST http://h/VARN HTTP/1.1\r\nA: b\r\n\r\n<V");
  // Seven characters and the terminator. The surplus of the long first line must be consumed too,
  // or the second call would not start at "A: b".
  char line[8];
  EXPECT_TRUE(XmlStream::ReadHeaderLine(header.stream, line, sizeof line));
  EXPECT_STREQ(line, "POST ht");
  EXPECT_TRUE(XmlStream::ReadHeaderLine(header.stream, line, sizeof line));
  EXPECT_STREQ(line, "A: b");
  // The empty line gives false but is consumed, which leaves the stream at the first body byte.
  EXPECT_FALSE(XmlStream::ReadHeaderLine(header.stream, line, sizeof line));
  EXPECT_EQ(header.Rest(), "<V");

  for (auto [in, ok] : {std::pair{"/Text>", true}, {"/Texx>", false}, {"Text>", false}, {"/Text", false}}) {
    // Reading starts behind the '<'. The slash, the exact name and the '>' are all required, so
    // input that stops after the name fails.
    Reader r(in);
    EXPECT_EQ(XmlStream::ReadEndTag(r.stream, "Text"), ok) << in;
  }
}

// Received bytes over a socket with a key: whole blocks decrypted, the rest
// carried to the next receive; decryption may start after a clear header.
TEST(XmlStream, ReceivedBlocksAreDecryptedWithTheirCarry) {
  wiretest::SocketPair pair;
  ASSERT_TRUE(pair.ok);
  SessionRec* session = Session::Create(pair.near, "", false);
  pair.near = -1;
  Session::InstallKey(session, wiretest::KeyNumber().get());
  std::string header = "POST x\r\n\r\n";
  // The XML takes 42 bytes; six zero bytes fill it up to six blocks of eight.
  std::string plain = "<VARN><Text>0123456789abcdef</Text></VARN>" + std::string(6, '\0');  // 48 bytes
  std::string wire = header + wiretest::Encrypt(plain);

  XmlStreamRec stream;
  XmlStream::Reset(stream, session, nullptr);
  auto deadline = platform::DeadlineAfter(5000);
  // The first piece: the header and 13 body bytes.
  ASSERT_TRUE(wiretest::Send(pair.far, wire.substr(0, header.size() + 13)));
  ASSERT_EQ(XmlStream::ReceiveBlock(stream, deadline), XmlStream::Receive::kData);
  XmlStream::DecryptBlocks(stream);  // decryption is off: nothing changes
  ASSERT_EQ(stream.filled, header.size() + 13);
  char line[32];
  // Both header lines must be read before decryption starts, since it begins at position and the
  // header is clear text.
  XmlStream::ReadHeaderLine(stream, line, sizeof line);
  XmlStream::ReadHeaderLine(stream, line, sizeof line);
  XmlStream::StartDecrypting(stream);
  // Of the 13 body bytes, one block of 8 is decrypted and 5 wait in the carry.
  EXPECT_EQ(stream.filled - stream.position, 8u);
  EXPECT_EQ(stream.carryCount, 5u);
  // Copied now, as the next receive reuses the buffer from its start.
  std::string got(reinterpret_cast<char*>(stream.buffer) + stream.position, 8);
  // Then the rest in two pieces.
  for (auto [from, n] : {std::pair<size_t, size_t>{13, 20}, {33, 15}}) {
    // The carry joins each new piece: 5 + 20 gives 24 bytes with 1 carried, then 1 + 15 gives 16
    // with none. With the first 8 that makes 48.
    ASSERT_TRUE(wiretest::Send(pair.far, wire.substr(header.size() + from, n)));
    ASSERT_EQ(XmlStream::ReceiveBlock(stream, deadline), XmlStream::Receive::kData);
    XmlStream::DecryptBlocks(stream);
    got.append(reinterpret_cast<char*>(stream.buffer), stream.filled);
  }
  EXPECT_EQ(got, plain);
  EXPECT_EQ(stream.carryCount, 0u);
  EXPECT_EQ(stream.received, wire.size());

  // Nothing more: the wait ends at its deadline; then the peer closes.
  EXPECT_EQ(XmlStream::ReceiveBlock(stream, platform::DeadlineAfter(1)), XmlStream::Receive::kTimedOut);
  // Cleared so that only the next five bytes count against the limit of 4.
  stream.received = 0;
  stream.limit = 4;
  ASSERT_TRUE(wiretest::Send(pair.far, "12345"));
  EXPECT_EQ(XmlStream::ReceiveBlock(stream, deadline), XmlStream::Receive::kTooLarge);
  platform::ShutdownSending(pair.far);
  EXPECT_EQ(XmlStream::ReceiveBlock(stream, deadline), XmlStream::Receive::kClosed);
  Session::Close(session);
}

}  // namespace
