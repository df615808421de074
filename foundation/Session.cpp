/*
 * Builds messages and answers for one socket and gets them out, encrypted when the session has a
 * key. A request is framed whole and sent in one call. An answer goes through PutChar and PutChars
 * into the fixed buffer, or into the collection between BeginReply and CommitReply, and each full
 * buffer passes to Flush. Flush pads, encrypts, then sends with a deadline or, on a queueing
 * session, leaves the rest for SendPending. A failed flush clears alive, and the writers then do
 * nothing. The usual order is BeginAnswer, the replies, EndAnswer, SendAnswer.
 */
#include "foundation/Session.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/Crypto.h"
#include "foundation/DebugLog.h"
#include "foundation/Memory.h"
#include "foundation/RSA.h"
#include "foundation/Text.h"
#include "platform/Socket.h"

namespace Session {
namespace {

struct Settings {
  uint32_t sendTimeout = kDefaultSendTimeout;
  size_t replyLimit = kDefaultReplyLimit;
  // Counts capacity, not waiting bytes: Queue adds what a vector grew by and Release takes off
  // what it frees. A change of an outgoing vector's capacity anywhere else would make the sum
  // drift.
  size_t held = 0;  // memory of the queues of all sessions
};

Settings& Module() {
  // Lives for the process: the reply limit and what is held, set at start.
  static Settings settings;
  return settings;
}

constexpr std::string_view kLineEnd = "\r\n";

// The queue of a server session: grown by a quarter at a time, so that its
// memory stays near what it holds; accounted in Module().held.
constexpr size_t kFirstQueue = 16 * 1024;

void Queue(SessionRec* session, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t>& queue = session->outgoing;
  if (queue.size() + n > queue.capacity()) {
    const size_t before = queue.capacity();
    // The largest of three sizes wins. An empty queue starts at 16384; with 16000 bytes held and
    // 4096 more, 20096 are needed but a quarter more than 16384 gives 20480, so 20480 is reserved.
    // The line below counts the capacity really obtained, which may be larger.
    queue.reserve(std::max({queue.size() + n, before + before / 4, kFirstQueue}));
    Module().held += queue.capacity() - before;
  }
  queue.insert(queue.end(), bytes, bytes + n);
}

// The queue is empty: its memory goes back.
void Release(SessionRec* session) {
  Module().held -= session->outgoing.capacity();
  std::vector<uint8_t>().swap(session->outgoing);
  session->outgoingSent = 0;
}

// Adding 7 and clearing the low three bits gives the next multiple of 8: 13 becomes 20, then 16,
// while 16 becomes 23 and falls back to 16.
uint32_t RoundUp8(uint32_t n) { return (n + 7) & ~7u; }

// The field must have size + 1 bytes, since the end byte goes to field[size] when the value fills
// it; a longer value is cut.
void CopyName(char* field, size_t size, std::string_view value) {
  value = Text::Chars(value);
  size_t n = std::min(value.size(), size);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

std::string Decimal(int64_t value) {
  // The longest value, the lowest int64_t, takes 20 characters with its sign, so to_chars cannot
  // run out of room here.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

// Where the current answer's sends must end.
platform::Deadline SendDeadline(const SessionRec* session) {
  // While an answer is open its flushes share one end time, so many slow flushes cannot add up to
  // many timeouts. Outside an answer each send gets a fresh timeout.
  return session->answerDeadline != 0 ? session->answerDeadline : platform::DeadlineAfter(Module().sendTimeout);
}

// The buffer as the debug log shows it: hidden ranges replaced.
std::string Visible(const SessionRec* session, uint32_t n) {
  // Copies the gaps between hidden ranges, with at marking how far the buffer has been dealt with.
  // For the range 10 to 20 and n = 30 the result is bytes 0 to 9, "(hidden)", then bytes 20 to 29.
  // Ranges must be in ascending order, as WriteSecret appends them.
  std::string text;
  uint32_t at = 0;
  auto hide = [&](uint32_t from, uint32_t to) {
    from = std::max(from, at);
    to = std::max(to, from);
    text.append(reinterpret_cast<const char*>(session->buffer) + at, from - at);
    text += "(hidden)";
    at = to;
  };
  for (auto [from, to] : session->hidden) hide(std::min(from, n), std::min(to, n));
  // A secret still being written when the buffer filled has no closed range yet, so everything
  // from its start to the end is hidden.
  if (session->hidingFrom >= 0) hide(std::min(static_cast<uint32_t>(session->hidingFrom), n), n);
  text.append(reinterpret_cast<const char*>(session->buffer) + at, n - at);
  return text;
}

// Flush calls this after encrypting in place, so on an encrypted session the buffer already holds
// the wire bytes: sent is their padded number, length the number before padding.
void LogSend(SessionRec* session, uint32_t length, uint32_t sent, bool ok) {
  DebugLog::Write(ok ? "---send---" : "---failed to send---", 1);
  if (!session->encrypted) {
    DebugLog::Write(Visible(session, length), 1);
    return;
  }
  // What an encrypted session sends is shown only as it went over the wire;
  // its plaintext stays out of the log.
  DebugLog::Write(std::string_view(reinterpret_cast<const char*>(session->buffer), sent), 1);
  DebugLog::Write("Decoded: (" + Decimal(length) + " bytes, not logged)", 1);
}

}  // namespace

void SetSendTimeout(uint32_t milliseconds) { Module().sendTimeout = milliseconds; }

void SetReplyLimit(size_t bytes) { Module().replyLimit = bytes; }

size_t ReplyLimit() { return Module().replyLimit; }

// The caller owns the record and ends it with Close, which also closes the socket.
SessionRec* Create(int32_t socket, std::string_view host, bool http) {
  SessionRec* session = Memory::New<SessionRec>().release();
  session->socket = socket;
  CopyName(session->host, SessionRec::kHostSize, host);
  session->http = http;
  session->alive = true;
  return session;
}

void Close(SessionRec*& session) {
  if (session == nullptr) return;
  // Must come before the record is deleted, or its queue would stay counted in the held total.
  // Bytes still queued or unflushed are dropped, not sent.
  Release(session);
  session->encrypted = false;
  platform::ShutdownSocket(session->socket);
  platform::CloseSocket(session->socket);
  session->socket = -1;
  session->key.reset();
  session->cipher.reset();
  Memory::Delete(session);
}

SessionRec* NewContext(int32_t socket, bool http) {
  SessionRec* session = Create(socket, "", http);
  session->queueOutput = true;
  return session;
}

size_t PendingOutput(const SessionRec* session) { return session->outgoing.size() - session->outgoingSent; }

size_t HeldOutput(const SessionRec* session) { return session->outgoing.capacity() + session->count; }

size_t HeldOutputTotal() { return Module().held; }

// Sends from outgoingSent on and only advances that offset, so sent bytes keep their memory until
// the queue is empty and released as a whole.
bool SendPending(SessionRec* session) {
  while (session->alive && PendingOutput(session) > 0) {
    long n = platform::SendSome(session->socket, session->outgoing.data() + session->outgoingSent,
                                PendingOutput(session));
    // A full socket is no failure: the session stays alive and the rest waits for the next call.
    // This test comes before the one for n <= 0 so that the two cases cannot be confused.
    if (n == platform::kWouldBlock) return true;
    if (n <= 0) {
      session->alive = false;
      break;
    }
    session->outgoingSent += static_cast<size_t>(n);
  }
  // The queue of a dead session is released too, since nobody will take its bytes.
  if (!session->alive || PendingOutput(session) == 0) Release(session);
  return session->alive;
}

int32_t GetSocket(const SessionRec* session) { return session->socket; }

bool IsHttp(const SessionRec* session) { return session->http; }

bool HasKey(const SessionRec* session) { return session != nullptr && session->cipher != nullptr; }

void UpdateEncrypted(SessionRec* session) { session->encrypted = session->cipher != nullptr; }

// Leaves the encrypted flag alone, so a new key does not by itself start encryption: Flush and
// FrameRequest want both the flag and the cipher, and UpdateEncrypted sets the flag.
void InstallKey(SessionRec* session, const BigNumber* key) {
  session->key.reset();
  session->cipher.reset();
  session->key.reset(Crypto::Clone(key));
  session->cipher.reset(Crypto::BlowfishFromText(Crypto::NumberToHex(key)));
}

bool NewKey(SessionRec* session) {
  // Drawn into a local number and installed only when complete, which is why a failed draw leaves
  // the old key in place. The size is 224 / 32 = 7 words, giving 7 * 8 = 56 characters of text.
  Crypto::NumberHolder key(Crypto::NewNumber(kKeyBits / 32));
  // A draw whose top word is 0 would make a shorter text (and key): drawn
  // again, so every key text has kKeyBits / 4 characters.
  do {
    if (!Crypto::RandomNumber(key.get(), kKeyBits)) return false;
  } while (Crypto::WordCount(key.get()) < kKeyBits / 32);
  InstallKey(session, key.get());
  return true;
}

bool KeyText(std::string& text, const RsaKey* userKey, const SessionRec* session) {
  text.clear();
  if (session->key == nullptr) return false;
  if (userKey == nullptr) {
    text = Crypto::NumberToHex(session->key.get());
    return true;
  }
  Crypto::NumberHolder encrypted(Crypto::NewNumber(1));
  if (!RSA::Encrypt(encrypted.get(), session->key.get(), userKey)) return false;
  text = Crypto::NumberToHex(encrypted.get());
  return true;
}

// ---- Requests -------------------------------------------------------------------

std::string FrameRequest(std::string_view body, SessionRec* session) {
  // The padded length is needed before the header is built, because Content-Length declares it: a
  // body of 13 bytes is announced as 16 and gets 3 zero bytes.
  uint32_t n = RoundUp8(static_cast<uint32_t>(body.size()));
  std::string message;
  if (session->http) {
    std::string length = Decimal(n);
    if (session->replyForm) {
      message.append("HTTP/1.1 200 OK").append(kLineEnd);
      message.append("Server: VARN/6.0").append(kLineEnd);
    } else {
      message.append("POST http://").append(session->host).append("/VARN HTTP/1.1").append(kLineEnd);
      message.append("Host: ").append(session->host).append(kLineEnd);
    }
    message.append("Content-Type: text/xml").append(kLineEnd);
    message.append("Content-Length: ").append(length).append(kLineEnd);
    message.append(kLineEnd);
  }
  // The body padded with zero bytes to whole blocks; encrypted after the
  // header, which stays readable in front of it.
  size_t start = message.size();
  message.append(body);
  message.append(n - body.size(), '\0');
  if (session->encrypted && session->cipher != nullptr) {
    Crypto::BlowfishEncryptBuffer(n, message.data() + start, message.data() + start, session->cipher.get());
  }
  return message;
}

bool SendText(const TextRec* text, SessionRec* session) {
  // Brings the flag up to date first, so that a key installed since the last request already
  // encrypts this one.
  UpdateEncrypted(session);
  std::string message = FrameRequest(Text::View(text), session);
  return platform::SendAll(session->socket, message.data(), message.size(),
                           platform::DeadlineAfter(Module().sendTimeout));
}

// ---- The character writer ----------------------------------------------------------

void PutChar(char character, SessionRec* session) {
  // On entry count is below kBufferSize, and the flush at the end of this method and of PutChars
  // keeps it so; the store below therefore needs no check of its own.
  if (!session->alive) return;
  if (session->collecting) {
    if (session->collected.size() >= session->collectLimit) {
      session->collectOverflow = true;
      return;
    }
    session->collected.push_back(character);
    return;
  }
  session->buffer[session->count++] = static_cast<uint8_t>(character);
  if (session->count == SessionRec::kBufferSize) Flush(session);
}

void PutChars(std::string_view characters, SessionRec* session) {
  // Runs are copied into the buffer a piece at a time; cost: one copy per byte.
  while (!characters.empty() && session->alive) {
    if (session->collecting) {
      // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a limit
      // of 100 and 95 bytes collected, a run of 10 sets the overflow flag and adds only its first
      // 5 bytes.
      size_t room = session->collectLimit - std::min(session->collectLimit, session->collected.size());
      if (characters.size() > room) session->collectOverflow = true;
      session->collected.append(characters.substr(0, room));
      return;
    }
    // Fills the buffer exactly before flushing: with 4000 bytes in it, a run of 200 puts 96 in,
    // flushes 4096, and leaves 104 for the next round. A flush that fails ends the loop through
    // alive.
    size_t n = std::min<size_t>(characters.size(), SessionRec::kBufferSize - session->count);
    std::memcpy(session->buffer + session->count, characters.data(), n);
    session->count += static_cast<uint32_t>(n);
    characters.remove_prefix(n);
    if (session->count == SessionRec::kBufferSize) Flush(session);
  }
}

void WriteEscaped(char character, SessionRec* session) {
  auto c = static_cast<uint8_t>(character);
  if (session->utf8Output && c >= 0x80) {
    // Takes the byte as the code point of the same number and splits it into its top two and low
    // six bits: E9H becomes C3H A9H.
    PutChar(static_cast<char>(0xC0 | (c >> 6)), session);
    PutChar(static_cast<char>(0x80 | (c & 0x3F)), session);
  } else if (session->escapeMarkup && c == '<') {
    PutChars("&lt;", session);
  } else if (session->escapeMarkup && c == '>') {
    PutChars("&gt;", session);
  } else {
    PutChar(character, session);
  }
}

void WriteName(std::string_view characters, SessionRec* session) {
  characters = Text::Chars(characters);
  if (!session->utf8Output && !session->escapeMarkup) {
    PutChars(characters, session);
    return;
  }
  // Runs without a byte to escape go through in one piece.
  size_t start = 0;
  // start marks the first byte not yet written. For "a<b" with markup escaped, "a" goes out as a
  // run, "<" as an entity, and "b" with the call after the loop.
  for (size_t i = 0; i < characters.size() && session->alive; ++i) {
    auto c = static_cast<uint8_t>(characters[i]);
    bool escape = (session->utf8Output && c >= 0x80) || (session->escapeMarkup && (c == '<' || c == '>'));
    if (!escape) continue;
    PutChars(characters.substr(start, i - start), session);
    WriteEscaped(characters[i], session);
    start = i + 1;
  }
  if (session->alive) PutChars(characters.substr(start), session);
}

void WriteText(const TextRec* text, SessionRec* session) { WriteName(Text::View(text), session); }

// The tag stays open so that WriteAttribute can add to it; WriteTagEnd closes it.
void WriteStartTag(std::string_view name, SessionRec* session) {
  PutChar('<', session);
  WriteName(name, session);
}

void WriteTagEnd(SessionRec* session) { PutChar('>', session); }

void WriteEndTag(std::string_view name, SessionRec* session) {
  PutChars("</", session);
  WriteName(name, session);
  PutChar('>', session);
}

void WriteAttribute(std::string_view value, std::string_view name, SessionRec* session) {
  // Cut at the first 0 byte before the test, so that a value beginning with one counts as empty
  // and leaves no bare attribute.
  value = Text::Chars(value);
  if (value.empty()) return;
  PutChar(' ', session);
  WriteName(name, session);
  PutChars("=\"", session);
  WriteName(value, session);
  PutChar('"', session);
}

void WriteSecret(std::string_view characters, SessionRec* session) {
  if (session->collecting) {
    WriteName(characters, session);  // never used for collected items
    return;
  }
  session->hidingFrom = session->count;
  WriteName(characters, session);
  // If the buffer filled within the secret, Flush has moved hidingFrom to 0. A 56-byte secret
  // starting at 4070 has 26 bytes hidden in the first piece and gets the range 0 to 30 in the
  // second.
  if (session->hidingFrom >= 0) session->hidden.emplace_back(static_cast<uint32_t>(session->hidingFrom), session->count);
  session->hidingFrom = -1;
}

void Flush(SessionRec* session) {
  uint32_t length = session->count;
  // Emptied before anything can fail, so every way out leaves room for the next write.
  session->count = 0;
  if (!session->alive || length == 0) {
    session->hidden.clear();
    if (session->hidingFrom >= 0) session->hidingFrom = 0;
    return;
  }
  uint32_t n = length;
  bool logging = DebugLog::Logging();
  if (session->encrypted && session->cipher != nullptr) {
    if (logging) DebugLog::Write("---encrypting---", 1);
    // A length of 13 gives 3 bytes of value 3 and n = 16; a length of 16 gives no pad, through the
    // outer remainder. The 8 spare bytes of the buffer take the pad.
    uint32_t pad = (8 - length % 8) % 8;
    std::memset(session->buffer + length, static_cast<int>(pad), pad);
    n = length + pad;
    Crypto::BlowfishEncryptBuffer(n, session->buffer, session->buffer, session->cipher.get());
  }
  bool ok = true;
  if (session->queueOutput) {
    // Never waits: straight to the socket while nothing waits before it;
    // what the socket does not take now waits in the queue.
    size_t sent = 0;
    // Older bytes go first. If some still wait afterwards, the loop below is skipped and this
    // whole piece joins the queue behind them, which keeps the stream in order.
    if (PendingOutput(session) > 0) ok = SendPending(session);
    while (ok && PendingOutput(session) == 0 && sent < n) {
      long taken = platform::SendSome(session->socket, session->buffer + sent, n - sent);
      if (taken == platform::kWouldBlock) break;
      if (taken <= 0) {
        ok = false;
        break;
      }
      sent += static_cast<size_t>(taken);
    }
    if (ok && sent < n) Queue(session, session->buffer + sent, n - sent);
  } else {
    ok = platform::SendAll(session->socket, session->buffer, n, SendDeadline(session));
  }
  if (logging) LogSend(session, length, n, ok);
  if (ok) {
    // Counts the pad, and on a queueing session also bytes that are only queued so far.
    session->flushed += n;
  } else {
    session->alive = false;
  }
  // The ranges are offsets into the piece just handled and would hide the wrong bytes of the next
  // one.
  session->hidden.clear();
  if (session->hidingFrom >= 0) session->hidingFrom = 0;  // the secret goes on in the next piece
}

// While collecting it only marks the Reply as begun, because the final code is not known;
// CommitReply clears the mark and calls this again to write the tag.
void WriteReply(int32_t code, SessionRec* session) {
  if (session->replyWritten) return;
  session->replyWritten = true;
  if (session->collecting) return;
  WriteStartTag("Reply", session);
  WriteAttribute(session->module, "module", session);
  WriteAttribute(session->task, "task", session);
  if (code != 0) WriteAttribute(Decimal(code), "result", session);
  WriteTagEnd(session);
}

void Decrypt(void* buffer, uint32_t n, const SessionRec* session) {
  // A length that is not whole blocks leaves the buffer as it was. Only the cipher is asked for,
  // not the encrypted flag, and a pad is not removed.
  if (n == 0 || n % 8 != 0 || !HasKey(session)) return;
  Crypto::BlowfishDecryptBuffer(n, buffer, buffer, session->cipher.get());
}

// ---- Answers of the server -----------------------------------------------------------

void BeginAnswer(SessionRec* session) {
  session->replyWritten = false;
  session->flushed = 0;
  // Set once for the whole answer and used by each waiting flush until SendAnswer sets it back to
  // 0.
  session->answerDeadline = platform::DeadlineAfter(Module().sendTimeout);
  PutChars("<VARN>", session);
}

void EndAnswer(SessionRec* session) { PutChars("</VARN>", session); }

void AnswerOK(SessionRec* session) {
  // Takes back only what is still in the buffer or the collection; bytes already flushed or queued
  // stay in front of the "OK".
  ClearAnswer(session);
  PutChars("OK", session);
}

void SendAnswer(SessionRec* session) {
  if (session->count > 0) Flush(session);
  session->answerDeadline = 0;
}

void ClearAnswer(SessionRec* session) {
  session->count = 0;
  session->hidden.clear();
  session->hidingFrom = -1;
  session->collecting = false;
  session->collectOverflow = false;
  session->collected.clear();
}

void SetQueryNames(std::string_view module, std::string_view task, SessionRec* session) {
  CopyName(session->module, SessionRec::kNameSize, module);
  CopyName(session->task, SessionRec::kNameSize, task);
  session->replyWritten = false;
}

void WriteErrorReply(std::string_view message, int32_t code, SessionRec* session) {
  if (!session->replyWritten) {
    WriteReply(code, session);
    PutChars("<Text>", session);
    WriteName(message, session);
    PutChars("</Text>", session);
  }
  EndReply(session);
}

void EndReply(SessionRec* session) {
  PutChars("</Reply>", session);
  // The Reply is closed: a later one (an error answer of the same request)
  // needs its own start tag.
  session->replyWritten = false;
}

bool IsUtf8(const SessionRec* session) { return session->utf8Output; }

bool IsXmlConform(const SessionRec* session) { return session->escapeMarkup; }

void SetUtf8(bool flag, SessionRec* session) { session->utf8Output = flag; }

void SetXmlConform(bool flag, SessionRec* session) { session->escapeMarkup = flag; }

void BeginReply(SessionRec* session, size_t limit) {
  session->collecting = true;
  // Copied here, so a later SetReplyLimit affects the next collection, not the one under way.
  session->collectLimit = std::min(limit, Module().replyLimit);
  session->collectOverflow = false;
  session->collected.clear();
  session->replyWritten = false;
}

bool CommitReply(int32_t code, std::string_view message, bool items, SessionRec* session) {
  // Collecting must end first: otherwise WriteReply would write no tag and PutChars would put the
  // items back into the collection.
  session->collecting = false;
  std::string collected = std::move(session->collected);
  session->collected.clear();
  // Checked before the test for an empty Reply, so an overflow is reported even when the task
  // itself gave code 0.
  if (session->collectOverflow) {
    session->collectOverflow = false;
    collected.clear();
    code = -5;
    message = "Answer too large";
  }
  session->replyWritten = false;
  if (code == 0 && !items) return false;
  WriteReply(code, session);
  // The items were escaped when they were collected, so they go out as they are. WriteName would
  // escape them twice: with UTF-8 output the C3H of a collected C3H A9H would itself become C3H
  // 83H.
  PutChars(collected, session);
  if (code != 0) {
    PutChars("<Text>", session);
    WriteName(message, session);
    PutChars("</Text>", session);
  }
  EndReply(session);
  return true;
}

}  // namespace Session
