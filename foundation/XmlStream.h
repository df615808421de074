// The XML stream reader that the server (requests) and its clients
// (answers) share: a character-level reader over a receive buffer that its
// owner refills from a socket, with the small lexical helpers both sides
// build their element readers from. It decodes no entities and knows no
// tree: every byte is delivered as it came (after decryption).
//
// Receiving: bytes are received into a 4096-byte buffer behind the 0 to 7
// bytes carried over from the previous receive. While decryption is on, the
// whole 8-byte blocks present are decrypted in place and the remaining 0 to
// 7 bytes are carried to the next receive, so blocks are always counted from
// the first byte that decryption covers. Decryption can be switched on in the
// middle of a buffer (after a clear HTTP header): the bytes after the read
// position are then decrypted from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/XMLlint.h"

struct SessionRec;
struct TextRec;
struct XmlStreamRec;

namespace XmlStream {

constexpr uint32_t kBlockSize = 4096;  // one receive: the answer flush size, a multiple of 8 for whole cipher blocks
// Stream errors with their texts from the XML reader's table.
constexpr int32_t kUnexpectedEnd = XMLlint::kUnexpectedEnd;  // 13 "Unexpected end of file"
constexpr int32_t kSocketClosed = XMLlint::kSocketClosed;    // 14 "Socket closed"

// Refills the buffer (position 0, filled > 0) or answers false.
using RefillProc = bool (*)(XmlStreamRec& stream);

}  // namespace XmlStream

struct XmlStreamRec {
  uint8_t last = 0;     // the last character delivered
  bool ok = true;       // false after the first error (or when a reader gives up)
  int32_t error = 0;    // the first error's code, 0 none
  uint8_t buffer[XmlStream::kBlockSize + 8 + 1] = {};  // received bytes, carry, terminating 0
  uint32_t position = 0;
  uint32_t filled = 0;
  uint8_t carry[8] = {};  // received bytes beyond the last whole block
  uint32_t carryCount = 0;
  bool decrypt = false;   // received blocks are decrypted with the session's key
  SessionRec* session = nullptr;  // the socket read and the key used
  uint64_t received = 0;  // bytes received since Reset
  uint64_t limit = 0;     // most bytes one message may bring; 0: no limit
  XmlStream::RefillProc refill = nullptr;
  void* owner = nullptr;  // for the refill procedure's own state
};

namespace XmlStream {

// Empties the stream for the next message: no bytes, no carry, stream OK,
// decryption off, received count 0.
void Reset(XmlStreamRec& stream, SessionRec* session, RefillProc refill);

// Delivers the next byte into ch (and last), refilling when the buffer is
// used up; a failed refill is error 13 unless an error is already recorded.
// Answers the stream OK flag.
bool NextChar(XmlStreamRec& stream, char& ch);
// Records the first error: clears the OK flag and keeps the code; later
// calls change nothing.
void SetStreamError(XmlStreamRec& stream, int32_t code);

// One header line up to CR (the character after the CR is skipped), cut to
// size - 1 characters. True when the line is not empty.
bool ReadHeaderLine(XmlStreamRec& stream, char* buffer, size_t size);
// The content of the current element up to its end tag: "<", any number of
// "/", the name, ">" (so an opening tag of the same name also ends it). The
// content is cut to size - 1 characters. True when the end tag was found.
bool ReadContent(XmlStreamRec& stream, char* buffer, size_t size, std::string_view name);
// The same into a text (emptied first), of any length up to the stream's limit.
bool ReadContentText(XmlStreamRec& stream, TextRec* text, std::string_view name);
// A value in double or single quotes (closed by the same quote), cut to
// size - 1 characters; the byte after the closing quote is read too. True
// when the value is not empty; quoted (when given) tells whether a whole
// quoted value, empty or not, was read.
bool ReadQuoted(XmlStreamRec& stream, char* buffer, size_t size, bool* quoted = nullptr);
// After "<": "/", the name and ">".
bool ReadEndTag(XmlStreamRec& stream, std::string_view name);

// Receiving from the session's socket.
enum class Receive {
  kData,      // bytes were received behind the carried ones
  kClosed,    // the peer closed the connection
  kFailed,    // the socket reported an error
  kTimedOut,  // nothing came before the deadline
  kTooLarge,  // the message went over the stream's limit
};
// Waits until the socket has bytes or the deadline (a steady-clock reading)
// passes, then moves the carried bytes to the front and receives behind them:
// filled = carried + received, position 0, carry empty.
Receive ReceiveBlock(XmlStreamRec& stream, uint64_t deadline);
// The same for bytes received earlier: n bytes (at most kBlockSize minus
// the carried count) behind the carried ones.
void TakeBytes(XmlStreamRec& stream, const uint8_t* bytes, uint32_t n);
// With decryption on: cuts the filled bytes to whole blocks, carries the rest
// and decrypts the blocks in place.
void DecryptBlocks(XmlStreamRec& stream);
// Switches decryption on at the read position: the bytes already buffered
// after it are decrypted as whole blocks, the rest carried.
void StartDecrypting(XmlStreamRec& stream);

}  // namespace XmlStream
