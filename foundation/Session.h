// One conversation over a TCP socket between a client and the server: the
// optional HTTP framing of a message, the optional Blowfish encryption of its
// body with the session key, and the buffered, escaping character writer in
// which answers are built.
//
// Framing on the wire:
// - A request is sent whole: an HTTP POST header when the session uses HTTP
//   framing, then the body zero-padded to a multiple of 8 bytes and, once the
//   session holds a key, encrypted. The header stays in clear and declares
//   the padded body length.
// - An answer leaves in flushes of at most 4096 bytes. On an encrypted
//   session each flush whose length L is not a multiple of 8 gets
//   P = 8 - L mod 8 bytes of the value P and is then encrypted; a flush whose
//   length is a multiple of 8 gets no pad, so the stream decrypts as one run
//   of 8-byte blocks. Answers never carry an HTTP header.
// - Blowfish in ECB mode, each block as two big-endian 32-bit halves; the key
//   is the characters of the key number's hexadecimal text.
//
// A client's session sends with a deadline: a peer that stops reading makes
// the send fail. The server's session (NewContext) never waits: what the
// socket does not take at once is queued, and the server's loop sends it
// when the socket has room (SendPending). Either way a session whose send
// failed writes nothing more (its buffered bytes are dropped, never sent to
// anyone).
//
// Session keys: NewKey draws a key number of kKeyBits bits from the
// operating system's random source; its text (NumberToHex, 8 digits per
// 32-bit word) is the Blowfish key, 56 characters: the longest key Blowfish
// takes. The client learns the text from KeyText (RSA-encrypted with its
// public key when it has one) and keys its cipher the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Crypto.h"

struct BigNumber;
struct Cipher;
struct RsaKey;
struct TextRec;

struct SessionRec {
  static constexpr uint32_t kBufferSize = 4096;  // one flush; a multiple of 8, so no pad inside an answer
  static constexpr size_t kHostSize = 256;  // a DNS host name (255) and its end
  static constexpr size_t kNameSize = 40;  // module and task names as the symbol table keeps them

  int32_t socket = -1;        // the connected socket, -1 when none
  Crypto::NumberHolder key;   // the session key number
  Crypto::CipherHolder cipher;  // Blowfish keyed with the key's text
  char host[kHostSize + 1] = {};  // host name for the HTTP request header
  char module[kNameSize + 1] = {};  // names of the query being answered
  char task[kNameSize + 1] = {};
  bool utf8Output = false;    // bytes from 80H on are written as two-byte UTF-8
  bool escapeMarkup = false;  // "<" and ">" are written as entities
  bool replyWritten = false;  // the current Reply has its start tag (or collects items)
  bool replyForm = false;     // HTTP framing uses the reply header
  bool http = false;          // messages carry an HTTP header
  bool encrypted = false;     // bodies are encrypted
  bool alive = true;          // false after a failed send: nothing more is written

  // The send buffer. Each session has its own, so bytes left by a client
  // whose send failed can never begin another client's answer.
  uint32_t count = 0;
  uint8_t buffer[kBufferSize + 8] = {};  // room for the pad of the last block
  uint64_t flushed = 0;                  // bytes sent since the answer began
  uint64_t answerDeadline = 0;           // steady-clock end of the current answer's sends (0: none)

  // A Reply whose items are collected until its result is known.
  bool collecting = false;
  bool collectOverflow = false;  // the items outgrew the collection limit
  size_t collectLimit = 0;       // bytes the collection may hold (BeginReply)
  std::string collected;

  // The server's form: flushed bytes the socket did not take yet. The queue
  // grows by a quarter at a time (not doubling), and its memory is given
  // back once it is empty, so that what it holds is about what waits.
  bool queueOutput = false;
  std::vector<uint8_t> outgoing;
  size_t outgoingSent = 0;  // bytes of outgoing already sent

  // Ranges of the send buffer that the debug log must not show (a session key).
  std::vector<std::pair<uint32_t, uint32_t>> hidden;
  int64_t hidingFrom = -1;  // start of an open hidden range
};

namespace Session {

// Time a whole answer (or one request) may take to be sent, and the most
// bytes a collected Reply may hold. Both protect the server's one thread and
// its memory from a peer that does not read or a task that answers without end.
constexpr uint32_t kDefaultSendTimeout = 10000;       // milliseconds
constexpr size_t kDefaultReplyLimit = 64u << 20;       // bytes
void SetSendTimeout(uint32_t milliseconds);
void SetReplyLimit(size_t bytes);
size_t ReplyLimit();

// Creation and end. Close shuts the socket down in both directions, closes
// it, frees key and cipher and the record; the variable becomes nullptr.
SessionRec* Create(int32_t socket, std::string_view host, bool http);
void Close(SessionRec*& session);
// The server's session of an accepted connection: no host, output queued.
SessionRec* NewContext(int32_t socket, bool http);

// Bytes flushed on a server session that still wait for the socket.
size_t PendingOutput(const SessionRec* session);
// What answers make the server hold for the peers: the memory of a
// session's queue (its sent bytes included until it is empty) and its
// unflushed buffer; and the memory of the queues of all sessions. The
// server caps both.
size_t HeldOutput(const SessionRec* session);
size_t HeldOutputTotal();
// Sends what waits, as far as the socket takes it now. False when the peer
// is gone (the session is then no longer alive).
bool SendPending(SessionRec* session);

int32_t GetSocket(const SessionRec* session);
bool IsHttp(const SessionRec* session);
// True when the session holds a key (its cipher exists).
bool HasKey(const SessionRec* session);
// encrypted := the session holds a key.
void UpdateEncrypted(SessionRec* session);
// Makes the key number (copied) the session's key: the cipher is keyed with
// its hexadecimal text. A key the session held before is replaced.
void InstallKey(SessionRec* session, const BigNumber* key);
// A new random key for the session (replacing one it held). False, with
// the session unchanged, when the system gives no random bytes.
constexpr int32_t kKeyBits = 224;
bool NewKey(SessionRec* session);
// The key as the Project answer carries it: without a user key the key
// number's text; with one, the text of the key number encrypted with it.
// False (text empty) when the session holds no key or the encryption fails.
bool KeyText(std::string& text, const RsaKey* userKey, const SessionRec* session);

// Sends a whole message (a client's request): framed and encrypted as above.
// The text itself is not changed. True when every byte was sent.
bool SendText(const TextRec* text, SessionRec* session);
// The bytes SendText puts on the wire for a body (for tests and tools).
std::string FrameRequest(std::string_view body, SessionRec* session);

// The buffered character writer. Writing stops while the session is not
// alive; texts and names end at their first 0 byte.
void PutChar(char character, SessionRec* session);
// Bytes written as they are (markup), no escaping.
void PutChars(std::string_view characters, SessionRec* session);
void WriteEscaped(char character, SessionRec* session);
void WriteName(std::string_view characters, SessionRec* session);
void WriteText(const TextRec* text, SessionRec* session);
void WriteStartTag(std::string_view name, SessionRec* session);
void WriteTagEnd(SessionRec* session);
void WriteEndTag(std::string_view name, SessionRec* session);
// Nothing for an empty value; else a blank, name="value".
void WriteAttribute(std::string_view value, std::string_view name, SessionRec* session);
// Escaped characters that the debug log shows only as "(hidden)".
void WriteSecret(std::string_view characters, SessionRec* session);
// Sends what the buffer holds (padded and encrypted on an encrypted session)
// and empties it. On a session that is not alive the bytes are dropped.
void Flush(SessionRec* session);

// Once per Reply: the start tag "Reply" with module and task and, for a code
// other than 0, result. While a Reply is collected nothing is written here;
// the start tag follows when the Reply is committed.
void WriteReply(int32_t code, SessionRec* session);

// Decrypts the first n bytes of a received buffer in place (n a multiple of
// 8; nothing for 0 or without a key).
void Decrypt(void* buffer, uint32_t n, const SessionRec* session);

// The server's answer: <VARN> ... </VARN>, or the two bytes "OK".
void BeginAnswer(SessionRec* session);
void EndAnswer(SessionRec* session);
void AnswerOK(SessionRec* session);
void SendAnswer(SessionRec* session);
void ClearAnswer(SessionRec* session);
void SetQueryNames(std::string_view module, std::string_view task, SessionRec* session);
// A Reply with the code and the message as a Text; when the Reply already has
// its start tag only the end tag is added.
void WriteErrorReply(std::string_view message, int32_t code, SessionRec* session);
void EndReply(SessionRec* session);
bool IsUtf8(const SessionRec* session);
bool IsXmlConform(const SessionRec* session);
void SetUtf8(bool flag, SessionRec* session);
void SetXmlConform(bool flag, SessionRec* session);

// A Reply whose result is known only after its items: BeginReply collects
// the items written from now on (escaped as usual) instead of sending them,
// at most the reply limit, or limit when that is smaller.
// CommitReply writes the Reply when the code is not 0 or items were added:
// the start tag with the code as result, the items, for a code the message
// as a Text, and the end tag; else it drops the collection. A collection
// that outgrew its limit is committed as code -5 without its items. True
// when a Reply was written.
void BeginReply(SessionRec* session, size_t limit = SIZE_MAX);
bool CommitReply(int32_t code, std::string_view message, bool items, SessionRec* session);

}  // namespace Session
