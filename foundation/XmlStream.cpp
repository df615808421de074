/*
 * Delivers the bytes of a message one at a time and fills the buffer they come from. The lexical
 * readers take their bytes through NextChar, which calls the stream's refill procedure once
 * position reaches filled. ReceiveBlock and TakeBytes put new bytes behind the carried ones but
 * leave them encrypted, so DecryptBlocks has to follow before anything is read. The carry links
 * one block to the next: decryption puts the incomplete cipher block there and the next receive
 * moves it to the front. The first error stays in the stream until Reset, so a caller may run
 * several readers and look at ok afterwards.
 */
#include "foundation/XmlStream.h"

#include <algorithm>
#include <cstring>

#include "foundation/Basics.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "platform/Socket.h"

namespace XmlStream {
namespace {

// The end-tag matcher of ReadContent: fed one byte at a time, it follows
// the last "<" and says when "<" "/"* name ">" is complete.
class EndTagMatcher {
 public:
  explicit EndTagMatcher(std::string_view name) : name_(name) {}

  // offset: where the byte is stored in the content.
  bool Feed(char c, size_t offset) {
    // Outside a tag a "<" is the one byte that matters. With the name "b", "x<i></b>" starts at
    // offset 1, gives up at "i", starts again at offset 4 and completes at the last ">".
    if (!inTag_) {
      if (c == '<') Start(offset);
      return false;
    }
    if (c == '>') {
      // A ">" after part of the name does not count: "</ab>" does not end an element "abc".
      if (match_ == name_.size()) return true;
      inTag_ = false;
    } else if (match_ < name_.size() && c == name_[match_]) {
      ++match_;
    } else if (c == '<') {
      // A "<" inside a tag starts a new attempt, so "<</b>" still matches and the content keeps
      // the first "<".
      Start(offset);
    } else if (!(c == '/' && match_ == 0)) {
      // Slashes are skipped before the first byte of the name; anything else that does not fit, a
      // blank included, ends the attempt.
      inTag_ = false;
    }
    return false;
  }
  // Offset of the last "<": where the content ends.
  size_t LastTag() const { return lastTag_; }

 private:
  void Start(size_t offset) {
    lastTag_ = offset;
    inTag_ = true;
    match_ = 0;
  }
  std::string_view name_;
  size_t lastTag_ = 0;
  bool inTag_ = false;
  // Bytes of the name matched since the last "<".
  size_t match_ = 0;
};

}  // namespace

// limit and owner keep their values, so they are set once for the stream and not for each message.
// The buffer needs no clearing, because filled = 0 makes the next NextChar refill.
void Reset(XmlStreamRec& stream, SessionRec* session, RefillProc refill) {
  stream.last = 0;
  stream.ok = true;
  stream.error = 0;
  stream.position = 0;
  stream.filled = 0;
  stream.carryCount = 0;
  stream.decrypt = false;
  stream.session = session;
  stream.received = 0;
  stream.refill = refill;
  stream.buffer[0] = 0;
}

bool NextChar(XmlStreamRec& stream, char& ch) {
  // The position is tested again after the refill, since a refill that answers true without bytes
  // would otherwise let old buffer contents through. On failure ch and last stay as they were.
  if (stream.position >= stream.filled && (stream.refill == nullptr || !stream.refill(stream) ||
                                           stream.position >= stream.filled)) {
    SetStreamError(stream, kUnexpectedEnd);
    return stream.ok;
  }
  ch = static_cast<char>(stream.buffer[stream.position++]);
  stream.last = static_cast<uint8_t>(ch);
  // After an earlier error a buffered byte is still delivered and consumed, but the answer is
  // false, which ends the callers' loops.
  return stream.ok;
}

void SetStreamError(XmlStreamRec& stream, int32_t code) {
  if (!stream.ok) return;
  stream.ok = false;
  stream.error = code;
}

bool ReadHeaderLine(XmlStreamRec& stream, char* buffer, size_t size) {
  size_t n = 0;
  char c = 0;
  bool cr = false;
  while (NextChar(stream, c)) {
    if (c == '\r') {
      cr = true;
      break;
    }
    if (n + 1 < size) buffer[n] = c;
    // n also counts the characters that are cut off, so the answer does not depend on the size.
    // With size 4, "Host" is stored as "Hos".
    ++n;
  }
  if (size > 0) buffer[n < size ? n : size - 1] = '\0';
  if (cr) NextChar(stream, c);
  return n > 0;
}

bool ReadContent(XmlStreamRec& stream, char* buffer, size_t size, std::string_view name) {
  EndTagMatcher matcher(name);
  size_t n = 0;
  bool found = false;
  char c = 0;
  while (!found && NextChar(stream, c)) {
    if (n + 1 < size) buffer[n] = c;
    // The offset is the place in the full content, not in the cut one. With size 4 and the name
    // "x", "ab</x>" stores "ab<", and LastTag 2 then puts the 0 over the "<".
    found = matcher.Feed(c, n);
    ++n;
  }
  // Without an end tag the content stops at the last "<" seen, or is empty when there was none.
  size_t end = matcher.LastTag();
  if (size > 0) buffer[end < size ? end : size - 1] = '\0';
  return found;
}

bool ReadContentText(XmlStreamRec& stream, TextRec* text, std::string_view name) {
  Text::Clear(text);
  EndTagMatcher matcher(name);
  // Bytes go into the text in runs; cost: one copy per byte.
  char run[512];
  size_t inRun = 0;
  size_t n = 0;
  bool found = false;
  char c = 0;
  while (!found && NextChar(stream, c)) {
    run[inRun++] = c;
    if (inRun == sizeof run) {
      Text::PutChars(text, run, static_cast<uint32_t>(inRun));
      inRun = 0;
    }
    found = matcher.Feed(c, n);
    ++n;
  }
  Text::PutChars(text, run, static_cast<uint32_t>(inRun));
  // The end tag may be spread over two runs, so it goes into the text with the rest and is cut off
  // here, when its start is known.
  Text::SetLength(text, static_cast<uint32_t>(matcher.LastTag()));
  return found;
}

bool ReadQuoted(XmlStreamRec& stream, char* buffer, size_t size, bool* quoted) {
  if (quoted != nullptr) *quoted = false;
  char quote = 0;
  if (!NextChar(stream, quote) || (quote != '"' && quote != '\'')) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  size_t n = 0;
  char c = 0;
  bool closed = false;
  while (NextChar(stream, c)) {
    if (c == quote) {
      closed = true;
      break;
    }
    if (n + 1 < size) buffer[n] = c;
    ++n;
  }
  if (size > 0) buffer[n < size ? n : size - 1] = '\0';
  if (closed) {
    // The byte after the quote stays in stream.last, where the caller can see what follows the
    // value. If the stream ends here, the value still counts as read, but ok becomes false.
    stream.ok = NextChar(stream, c);
    if (quoted != nullptr) *quoted = true;
  }
  return n > 0;
}

// Bytes read before a mismatch are not given back, so another name cannot be tried at the same
// place.
bool ReadEndTag(XmlStreamRec& stream, std::string_view name) {
  char c = 0;
  if (!NextChar(stream, c) || c != '/') return false;
  for (char expected : name) {
    if (!NextChar(stream, c) || c != expected) return false;
  }
  return NextChar(stream, c) && c == '>';
}

namespace {

// n new bytes stand behind the carried ones.
void Filled(XmlStreamRec& stream, uint32_t n) {
  // The sum must be taken before carryCount is cleared. The buffer is longer than kBlockSize, so
  // the closing 0 fits behind a full block.
  stream.filled = n + stream.carryCount;
  VARN_CHECK(stream.filled <= kBlockSize);
  stream.carryCount = 0;
  stream.position = 0;
  stream.buffer[stream.filled] = 0;
}

}  // namespace

Receive ReceiveBlock(XmlStreamRec& stream, uint64_t deadline) {
  int socket = stream.session != nullptr ? stream.session->socket : -1;
  VARN_CHECK(stream.carryCount < 8);  // the carried tail is less than one block
  // carryCount stays set until Filled, so a call that timed out can be repeated without losing the
  // carried bytes.
  std::memcpy(stream.buffer, stream.carry, stream.carryCount);
  for (;;) {
    // Bytes that are there already are taken at once; the wait (one more
    // system call) comes only when none are.
    long n = platform::ReceiveSome(socket, stream.buffer + stream.carryCount, kBlockSize - stream.carryCount);
    if (n == platform::kWouldBlock) {
      platform::WaitResult wait = platform::WaitReadable(socket, deadline);
      if (wait == platform::WaitResult::kTimedOut) return Receive::kTimedOut;
      if (wait == platform::WaitResult::kFailed) return Receive::kFailed;
      continue;
    }
    if (n == 0) return Receive::kClosed;
    if (n < 0) return Receive::kFailed;
    stream.received += static_cast<uint64_t>(n);
    // The limit is tested before Filled, so the bytes that go over it are not made readable.
    if (stream.limit != 0 && stream.received > stream.limit) return Receive::kTooLarge;
    Filled(stream, static_cast<uint32_t>(n));
    return Receive::kData;
  }
}

void TakeBytes(XmlStreamRec& stream, const uint8_t* bytes, uint32_t n) {
  VARN_CHECK(stream.carryCount < 8);
  n = std::min(n, kBlockSize - stream.carryCount);
  std::memcpy(stream.buffer, stream.carry, stream.carryCount);
  std::memcpy(stream.buffer + stream.carryCount, bytes, n);
  // These bytes count towards the limit too, which the next ReceiveBlock tests against the sum.
  stream.received += n;
  Filled(stream, n);
}

namespace {

// Decrypts the whole blocks of buffer[from, filled) and carries the rest.
void DecryptFrom(XmlStreamRec& stream, uint32_t from) {
  // Only what arrived is decrypted: whole blocks between the read position
  // and the end of the received bytes, inside the buffer.
  VARN_CHECK(from <= stream.filled && stream.filled <= kBlockSize + 8);
  // With from = 10 and filled = 31 there are 21 bytes: 16 are decrypted, 5 are carried and filled
  // becomes 26. With fewer than 8 bytes nothing becomes readable, and a refill has to receive
  // again before it answers true.
  uint32_t n = (stream.filled - from) & ~7u;
  stream.carryCount = stream.filled - from - n;
  VARN_CHECK(stream.carryCount < 8 && n % 8 == 0);
  // The tail is saved first, because the closing 0 below overwrites its first byte.
  std::memcpy(stream.carry, stream.buffer + from + n, stream.carryCount);
  stream.filled = from + n;
  stream.buffer[stream.filled] = 0;
  Session::Decrypt(stream.buffer + from, n, stream.session);
}

}  // namespace

void DecryptBlocks(XmlStreamRec& stream) {
  if (stream.decrypt && Session::HasKey(stream.session)) DecryptFrom(stream, 0);
}

// Meant for one call per message: a second call would decrypt the bytes still unread in the buffer
// again. Without a key the stream stays in clear text.
void StartDecrypting(XmlStreamRec& stream) {
  if (!Session::HasKey(stream.session)) return;
  stream.decrypt = true;
  DecryptFrom(stream, stream.position);
}

}  // namespace XmlStream
