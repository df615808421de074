#include "server/VKxml.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "foundation/Basics.h"
#include "foundation/DebugLog.h"
#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/XMLlint.h"
#include "foundation/XmlStream.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace VKxml {
namespace {

// Field widths of the request's values (characters); longer values are cut.
constexpr size_t kTagName = 20;   // a tag name keeps 19 characters
constexpr size_t kName = 40;      // Client, NameSpace, Project, module, task
constexpr size_t kUser = 120;
constexpr size_t kIdent = 20;     // id and flags values
constexpr size_t kHeaderLine = 400;
constexpr size_t kKeyText = 1024;
constexpr size_t kMessage = 400;  // error-state message in an error answer
constexpr size_t kStreamText = 120;

struct State {
  Handlers handlers;
  Limits limits;
  XmlStreamRec stream;
  ClientRecord* client = nullptr;
  SessionRec* session = nullptr;
  bool content = false;  // an element of the answer was written
  // The bytes read and what ends them.
  const std::string* source = nullptr;
  size_t sourceAt = 0;
  size_t sourceEnd = 0;
  int32_t endError = 0;
  // A dry run acts on nothing and answers nothing: it only finds out
  // whether the bytes hold the whole request (starved: they do not).
  bool dry = false;
  bool starved = false;
  char module[kName + 1] = {};
  char task[kName + 1] = {};
};

State& Module() {
  // Lives for the process: the request being read and the answer's names.
  static State state;
  return state;
}

// The memory the requests being received hold (Incoming::held of all);
// outside State so that an Incoming ended late in the program's end still
// finds it.
uint64_t heldRequests = 0;

struct ListDeleter {
  void operator()(NListRec* list) const { NList::Dispose(list); }
};
using ListHolder = std::unique_ptr<NListRec, ListDeleter>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// ---- Refill -----------------------------------------------------------------------------

// Stream error of a dry run that ran out of bytes; never answered.
constexpr int32_t kStarved = -1;

void LogBytes(std::string_view label, const XmlStreamRec& stream) {
  DebugLog::Write(std::string(label) +
                      std::string(reinterpret_cast<const char*>(stream.buffer), stream.filled),
                  1);
}

void LogEnd(int32_t error) {
  switch (error) {
    case XmlStream::kSocketClosed:
      DebugLog::Write("Connection closed, or the request was cut at its deadline", 1);
      break;
    case kTooLarge:
      DebugLog::Write("Request too large, closing connection", 1);
      break;
    default:
      break;
  }
}

// The next piece of the request from the received bytes, as a receive from
// the socket would have brought it.
bool NextBufferedChar(XmlStreamRec& stream) {
  State& s = Module();
  bool logging = DebugLog::Logging() && !s.dry;
  while (s.sourceAt < s.sourceEnd) {
    uint32_t n = static_cast<uint32_t>(
        std::min<size_t>(s.sourceEnd - s.sourceAt, XmlStream::kBlockSize - stream.carryCount));
    XmlStream::TakeBytes(stream, reinterpret_cast<const uint8_t*>(s.source->data()) + s.sourceAt, n);
    s.sourceAt += n;
    if (logging) LogBytes("", stream);
    if (stream.decrypt) {
      XmlStream::DecryptBlocks(stream);
      // The plaintext of an encrypted session stays out of the log.
      if (logging) DebugLog::Write("Decoded: (" + std::to_string(stream.filled) + " bytes, not logged)", 1);
    }
    if (stream.filled > 0) return true;
    // Less than one block came: the rest of it is in the next piece.
  }
  if (s.dry) {
    s.starved = true;
    XmlStream::SetStreamError(stream, kStarved);
    return false;
  }
  if (logging) LogEnd(s.endError);
  if (s.endError == kTooLarge) s.content = true;  // always answered, so the client learns why
  XmlStream::SetStreamError(stream, s.endError);
  return false;
}

// ---- Token readers --------------------------------------------------------------------

bool NextChar(char& c) { return XmlStream::NextChar(Module().stream, c); }

// Marks the request broken (the first error stays); it is answered -5.
void Fail(int32_t code) {
  if (Module().stream.ok) Module().content = true;
  XmlStream::SetStreamError(Module().stream, code);
}

// Bytes the next element of the answer may take (see Limits).
size_t AnswerRoom() {
  const Limits& l = Module().limits;
  const uint64_t mine = Session::HeldOutput(Module().session);
  const uint64_t all = Session::HeldOutputTotal();
  const uint64_t own = l.maxAnswerBytes > mine ? l.maxAnswerBytes - mine : 0;
  const uint64_t shared = l.maxAnswerTotal > all ? l.maxAnswerTotal - all : 0;
  const uint64_t floor = l.answerFloor > mine ? l.answerFloor - mine : 0;
  return static_cast<size_t>(std::min(own, std::max(shared, floor)));
}

// The answer holds what it may: -5, unless a Reply said so already, and
// the rest of the request is left.
void AnswerFull(bool answered) {
  State& s = Module();
  if (!answered) Session::WriteErrorReply(StreamErrorText(kAnswerFull), -5, s.session);
  s.content = true;
  XmlStream::SetStreamError(s.stream, kAnswerFull);
}

bool SkipToTag() {
  char c = 0;
  while (NextChar(c)) {
    if (c == '<') return true;
  }
  return false;
}

// A word of a tag: "<" and blanks skipped, then up to ">", " " or "=" (which
// is read and dropped), at most 19 characters kept (the 20th is dropped and
// the rest read as a further word).
bool ReadTagName(char (&name)[kTagName]) {
  char c = 0;
  do {
    if (!NextChar(c)) {
      name[0] = '\0';
      return false;
    }
  } while (c == '<' || IsBlank(c));
  size_t n = 0;
  name[n++] = c;
  while (c != '>' && c != ' ' && c != '=' && n < kTagName && NextChar(c)) name[n++] = c;
  name[--n] = '\0';
  return n > 0;
}

bool ExpectTag(std::string_view expected) {
  char name[kTagName];
  return ReadTagName(name) && expected == name;
}

bool ExpectChar(char expected) {
  char c = 0;
  return NextChar(c) && c == expected;
}

bool ExpectEndTag(std::string_view name) {
  if (!ExpectChar('/')) {
    if (Module().stream.last != '<' || !ExpectChar('/')) return false;
  }
  char c = 0;
  for (char expected : name) {
    if (!NextChar(c) || c != expected) break;
  }
  return ExpectChar('>');
}

// ---- Elements -------------------------------------------------------------------------

bool ReadHttpHeader() {
  XmlStreamRec& stream = Module().stream;
  char line[kHeaderLine + 1];
  if (!XmlStream::ReadHeaderLine(stream, line, sizeof line) || std::strncmp(line, "POST", 4) != 0) {
    stream.ok = false;
    return false;
  }
  // The other lines (Content-Length among them) are read and not used: the
  // request's end is its </VARN>.
  while (XmlStream::ReadHeaderLine(stream, line, sizeof line)) {
  }
  return stream.ok;
}

template <size_t N>
bool ReadContent(char (&buffer)[N], std::string_view name) {
  return XmlStream::ReadContent(Module().stream, buffer, N, name);
}

void ReadClient() {
  char name[kName + 1];
  if (ReadContent(name, "Client") && !Module().dry && Module().handlers.setClientName != nullptr) {
    Module().handlers.setClientName(Module().client, name);
  }
}

void ReadUser() {
  char user[kUser + 1];
  if (ReadContent(user, "User") && !Module().dry && Module().handlers.setUser != nullptr) {
    Module().handlers.setUser(Module().client, user);
  }
}

void ReadNameSpace() {
  char nameSpace[kName + 1];
  if (ReadContent(nameSpace, "NameSpace") && !Module().dry && Module().handlers.setLanguage != nullptr) {
    Module().handlers.setLanguage(Module().client, nameSpace);
  }
}

void ReadProject() {
  State& s = Module();
  char name[kName + 1];
  if (!ReadContent(name, "Project") || s.dry) return;
  if (AnswerRoom() == 0) {
    AnswerFull(false);
    return;
  }
  std::string keyText;
  bool keyEncrypted = false;
  ProjectAnswer answer = ProjectAnswer::kAccepted;
  if (s.handlers.setProject != nullptr) answer = s.handlers.setProject(s.client, name, keyText, keyEncrypted);
  if (answer == ProjectAnswer::kAccepted) return;
  s.content = true;
  // The markup is written as it is; only the name and the key are escaped.
  if (answer == ProjectAnswer::kRefused) {
    Session::PutChars("<Project result=\"-20\">", s.session);
    Session::WriteName(name, s.session);
    Session::PutChars("</Project>", s.session);
    return;
  }
  Session::PutChars("<Project>", s.session);
  Session::WriteName(name, s.session);
  Session::PutChars("</Project><SessionKey encrypted=\"", s.session);
  Session::PutChars(keyEncrypted ? "yes" : "no", s.session);
  Session::PutChars("\">", s.session);
  Session::WriteSecret(std::string_view(keyText).substr(0, kKeyText), s.session);
  Session::PutChars("</SessionKey>", s.session);
}

void ReadTextArgument(NListRec* arguments) {
  Text::Holder text(Text::Create(0));
  if (XmlStream::ReadContentText(Module().stream, text.get(), "Text")) {
    NList::Add(arguments, text.get(), Basics::kZeroId, 0, NList::kText, false);
  }
}

void ReadModelArgument(NListRec* arguments) {
  XmlStreamRec& stream = Module().stream;
  if (!ExpectTag("id")) return;
  char value[kIdent + 1];
  if (XmlStream::ReadQuoted(stream, value, sizeof value)) {
    NList::Add(arguments, nullptr, Basics::TextToId(value), 0, NList::kModel, false);
  }
  // Only a start tag followed by its end tag is understood (not "/>").
  if (!ExpectEndTag("Model")) Fail(kMalformed);
}

int32_t HexFlags(std::string_view text) {
  uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return static_cast<int32_t>(value);
}

void ReadNodeArgument(NListRec* arguments) {
  XmlStreamRec& stream = Module().stream;
  Ident id = Basics::kZeroId;
  int32_t flags = 0;
  int32_t type = NList::kNode;
  char name[kTagName] = {};
  char value[kIdent + 1];
  bool pending = false;  // a name read that belongs to a later attribute
  // The attributes id, flags and sub, each optional, in this order.
  bool reading = true;
  if (stream.last != '>') {
    if (ReadTagName(name)) {
      if (std::string_view(name) == "id") {
        if (XmlStream::ReadQuoted(stream, value, sizeof value)) id = Basics::TextToId(value);
      } else {
        pending = true;
      }
    }
  }
  if (stream.last != '>') {
    if (!pending) reading = ReadTagName(name);
    if (reading) {
      if (std::string_view(name) == "flags") {
        if (XmlStream::ReadQuoted(stream, value, sizeof value)) flags = HexFlags(value);
        pending = false;
      } else {
        pending = true;
      }
    }
  }
  if (reading && stream.last != '>') {
    if (!pending) reading = ReadTagName(name);
    if (reading && std::string_view(name) == "sub" && XmlStream::ReadQuoted(stream, value, sizeof value)) {
      type = NList::TypeOfSub(value);
    }
  }
  Text::Holder text(Text::Create(0));
  if (XmlStream::ReadContentText(stream, text.get(), "Node")) NList::Add(arguments, text.get(), id, flags, type, false);
}

// Elements of the request itself have no place inside a Query: a parameter
// text that held "</Text><Query ...>" would otherwise cut its own argument
// short. The rest of the request is read (so the next one starts in step)
// and the request is refused.
bool IsRequestElement(std::string_view name) {
  return name == "Query" || name == "Project" || name == "Client" || name == "User" || name == "NameSpace" ||
         name == "VARN";
}

void Misplaced(std::string_view name) {
  XmlStreamRec& stream = Module().stream;
  char word[kTagName];
  if (name != "/VARN") {
    while (stream.ok) {
      ReadTagName(word);
      if (stream.ok && std::string_view(word) == "/VARN") break;
    }
  }
  Fail(kMisplaced);
}

void RunQuery(NListRec* arguments) {
  State& s = Module();
  if (s.dry) return;
  ListHolder answer(NList::CreateAnswer(s.session));
  Session::SetQueryNames(s.module, s.task, s.session);
  const size_t room = AnswerRoom();
  if (room == 0) {
    AnswerFull(false);
    return;
  }
  Session::BeginReply(s.session, room);
  int32_t code = 0;
  if (s.handlers.dispatch != nullptr) code = s.handlers.dispatch(answer.get(), arguments, s.task, s.module, s.client);
  std::string_view message = Basics::ErrorText();
  // Cut by the room left rather than by the limit of one Reply: the answer
  // is full.
  const bool full = s.session->collectOverflow && room < Session::ReplyLimit();
  if (Session::CommitReply(code, message.substr(0, kMessage), NList::Count(answer.get()) > 0, s.session)) {
    s.content = true;
  }
  if (full) AnswerFull(true);
}

void ReadQuery() {
  State& s = Module();
  XmlStreamRec& stream = s.stream;
  ListHolder arguments(NList::Create());
  char name[kTagName];
  if (!ReadTagName(name)) return;
  s.module[0] = s.task[0] = '\0';
  if (std::string_view(name) == "module") {
    // An empty module value is read too: module="" names a built-in command.
    bool quoted = false;
    XmlStream::ReadQuoted(stream, s.module, sizeof s.module, &quoted);
    if (quoted && !ReadTagName(name)) Fail(kMalformed);
  }
  if (std::string_view(name) == "task") XmlStream::ReadQuoted(stream, s.task, sizeof s.task);
  while (stream.ok) {
    ReadTagName(name);
    std::string_view word(name);
    if (!stream.ok || word == "/Query") break;
    if (word == "Text") {
      ReadTextArgument(arguments.get());
    } else if (word == "Model") {
      ReadModelArgument(arguments.get());
    } else if (word == "Node") {
      ReadNodeArgument(arguments.get());
    } else if (IsRequestElement(word) || word == "/VARN") {
      Misplaced(word);
    }
  }
  if (stream.ok) RunQuery(arguments.get());
}

void ReadRequest() {
  State& s = Module();
  XmlStreamRec& stream = s.stream;
  if (!SkipToTag() || !ExpectTag("VARN")) {
    if (DebugLog::Logging() && !s.dry) {
      DebugLog::Write("Invalid header, closing connection", 1);
      XmlStream::SetStreamError(stream, XmlStream::kSocketClosed);
      s.content = false;
    }
    return;
  }
  // Only the key's holder can make the root of a request read under it.
  if (stream.decrypt && !s.dry && s.handlers.keyProven != nullptr) s.handlers.keyProven(s.client);
  char name[kTagName];
  while (stream.ok) {
    ReadTagName(name);
    std::string_view word(name);
    if (!stream.ok || word == "/VARN") break;
    if (word == "Client") {
      ReadClient();
    } else if (word == "User") {
      ReadUser();
    } else if (word == "NameSpace") {
      ReadNameSpace();
    } else if (word == "Project") {
      ReadProject();
    } else if (word == "Query") {
      ReadQuery();
    }
  }
}

void WriteStreamError() {
  State& s = Module();
  std::string_view text = StreamErrorText(s.stream.error);
  Session::WriteErrorReply(text.substr(0, kStreamText), -5, s.session);
}

}  // namespace

void Install(const Handlers& handlers) { Module().handlers = handlers; }

void SetLimits(const Limits& limits) { Module().limits = limits; }

const Limits& GetLimits() { return Module().limits; }

std::string_view StreamErrorText(int32_t code) {
  switch (code) {
    case kTooLarge: return "Request too large";
    case kMisplaced: return "Element in the wrong place";
    case kMalformed: return "Malformed element";
    case kAnswerFull: return "Answer too large";
    default: return XMLlint::ErrorMessage(code);
  }
}

namespace {

// Runs the reader over in.bytes[0, end) from the start of the request.
// Dry: true when the reader came to the request's end without wanting more.
// Else: the request is run and answered; the result is Serve's.
bool Run(ClientRecord* client, SessionRec* session, const std::string& bytes, size_t end, int32_t endError,
         bool dry) {
  State& s = Module();
  XmlStreamRec& stream = s.stream;
  XmlStream::Reset(stream, session, NextBufferedChar);
  s.client = client;
  s.session = session;
  s.content = false;
  s.source = &bytes;
  s.sourceAt = 0;
  s.sourceEnd = end;
  s.endError = endError;
  s.dry = dry;
  s.starved = false;
  s.module[0] = s.task[0] = '\0';
  // Received bytes are decrypted only when the key existed before this
  // request began: the request that makes a key is read in clear to its end.
  bool keyed = Session::HasKey(session);
  if (dry) {
    if (Session::IsHttp(session)) ReadHttpHeader();
    if (keyed) XmlStream::StartDecrypting(stream);
    if (stream.ok) ReadRequest();
    s.source = nullptr;
    return !s.starved;
  }
  try {
    Session::BeginAnswer(session);
    if (Session::IsHttp(session)) ReadHttpHeader();
    if (keyed) XmlStream::StartDecrypting(stream);  // from the first byte of the body
    if (stream.ok) {
      ReadRequest();
    } else {
      s.content = true;
    }
    if (s.content) {
      if (stream.error != 0 && stream.error != kAnswerFull) WriteStreamError();
      Session::EndAnswer(session);
    } else {
      Session::AnswerOK(session);
    }
    Session::SendAnswer(session);
  } catch (...) {
    // A fault while serving: the answer so far is dropped and a -3 Reply
    // sent. When part of the answer had already left, the client holds a
    // broken document: the connection is closed after this answer.
    s.source = nullptr;
    bool partlySent = session->flushed > 0;
    Session::ClearAnswer(session);
    Session::BeginAnswer(session);
    Session::SetQueryNames(s.module, s.task, session);
    Session::WriteErrorReply("", -3, session);
    Session::EndAnswer(session);
    Session::SendAnswer(session);
    return !partlySent && session->alive;
  }
  s.source = nullptr;
  return stream.error != XmlStream::kSocketClosed && stream.error != kTooLarge && session->alive;
}

// Bytes a short request may be read in whenever a piece comes: every
// request starts short, so one that ends early (no root, a header that is
// not a POST) is always seen.
constexpr size_t kShortRequest = XmlStream::kBlockSize;
// The budget of looks: a start, and a multiple of every received byte.
constexpr uint64_t kFirstBudget = 64 * 1024;
constexpr uint64_t kBudgetPerByte = 4;
constexpr uint32_t kFirstQuietDelay = 20;  // milliseconds
// The quiet delay doubles up to this (milliseconds): a stalled request is looked at again at least this often.
constexpr uint32_t kLongestQuietDelay = 5000;
// How far from the end "/VARN" is looked for: the end tag, the pad of the
// last block, and a few blocks of room.
constexpr size_t kTail = 64;

// Where an HTTP body begins, as the header reader finds it (lines end at
// CR and one more byte; an empty line ends the header); npos when the
// header is not complete.
size_t BodyStart(const std::string& bytes) {
  size_t line = 0;
  for (;;) {
    size_t cr = bytes.find('\r', line);
    if (cr == std::string::npos || cr + 1 >= bytes.size()) return std::string::npos;
    if (cr == line) return cr + 2;
    line = cr + 2;
  }
}

// The last bytes as the reader will see them: decrypted whole blocks on a
// session with a key.
bool TailMayEnd(const std::string& bytes, SessionRec* session) {
  size_t from = 0;
  if (Session::HasKey(session)) {
    if (Session::IsHttp(session)) {
      from = BodyStart(bytes);
      if (from == std::string::npos) return false;
    }
    size_t whole = (bytes.size() - std::min(from, bytes.size())) & ~size_t{7};
    size_t tail = std::min(whole, kTail & ~size_t{7});
    std::string plain = bytes.substr(from + whole - tail, tail);
    Session::Decrypt(plain.data(), static_cast<uint32_t>(plain.size()), session);
    return plain.find("/VARN") != std::string::npos;
  }
  size_t tail = std::min(bytes.size(), kTail);
  return bytes.find("/VARN", bytes.size() - tail) != std::string::npos;
}

bool Look(Incoming& in, SessionRec* session) {
  in.budget -= std::min<uint64_t>(in.budget, in.bytes.size());
  return Run(nullptr, session, in.bytes, in.bytes.size(), kStarved, true);
}

// The memory a string holds beyond its own record.
size_t MemoryOf(const std::string& bytes) {
  static const size_t inline_ = std::string().capacity();
  return bytes.capacity() > inline_ ? bytes.capacity() : 0;
}

void Account(Incoming& in) {
  const size_t now = MemoryOf(in.bytes);
  heldRequests = heldRequests - in.held + now;
  in.held = now;
}

// The most bytes the request may hold: its own limit, and what it holds
// now and what is left of the total, but never less than the floor.
size_t Allowed(const Incoming& in) {
  const Limits& l = Module().limits;
  const uint64_t left = l.maxRequestTotal > heldRequests ? l.maxRequestTotal - heldRequests : 0;
  return static_cast<size_t>(std::min(l.maxBytes, std::max(l.requestFloor, in.held + left)));
}

// Room for need bytes, growing by a quarter (at least one block) within
// most. The new memory is taken exactly: a string's own growth doubles.
void Grow(Incoming& in, size_t need, size_t most) {
  const size_t capacity = in.bytes.capacity();
  if (need <= capacity) return;
  size_t want = std::max({need, capacity + capacity / 4, size_t{XmlStream::kBlockSize}});
  want = std::max(need, std::min(want, most));
  std::string grown;
  grown.reserve(want);
  grown.append(in.bytes);
  in.bytes.swap(grown);
}

void Reset(Incoming& in) {
  // (Swapped, not assigned: a string assigned an empty one keeps its memory.)
  std::string().swap(in.bytes);
  Account(in);
  in.firstAt = in.lastAt = in.budget = in.quietAt = 0;
  in.quietDelay = 0;
}

}  // namespace

Incoming::~Incoming() { heldRequests -= held; }

uint64_t HeldRequestTotal() { return heldRequests; }

Arrival Append(Incoming& in, const char* bytes, size_t n, uint64_t now, SessionRec* session) {
  // A piece that takes the request past what it may hold cuts it there.
  const size_t allowed = Allowed(in);
  if (n > allowed - std::min(allowed, in.bytes.size())) {
    const size_t kept = allowed > in.bytes.size() ? allowed - in.bytes.size() : 0;
    Grow(in, in.bytes.size() + kept, allowed);
    in.bytes.append(bytes, kept);
    Account(in);
    return Arrival::kTooLarge;
  }
  Grow(in, in.bytes.size() + n, allowed);
  if (in.bytes.empty()) {
    in.firstAt = now;
    in.budget = kFirstBudget;
    in.quietDelay = kFirstQuietDelay;
    in.quietAt = 0;
  }
  in.lastAt = now;
  in.bytes.append(bytes, n);
  Account(in);
  in.budget += kBudgetPerByte * n;
  if (in.quietAt != 0) in.quietAt = now + in.quietDelay;  // still waiting for quiet
  const Arrival partial = Arrival::kPartial, complete = Arrival::kComplete;
  if (in.bytes.size() <= kShortRequest) return Look(in, session) ? complete : partial;
  if (!TailMayEnd(in.bytes, session)) return partial;
  if (in.budget >= in.bytes.size()) return Look(in, session) ? complete : partial;
  in.quietAt = now + in.quietDelay;
  return partial;
}

bool Check(Incoming& in, SessionRec* session) {
  in.quietAt = 0;
  if (Look(in, session)) return true;
  in.quietDelay = std::min(in.quietDelay * 2, kLongestQuietDelay);
  return false;
}

bool Serve(ClientRecord* client, SessionRec* session, Incoming& in, int32_t endError) {
  size_t end = in.bytes.size();
  if (endError == kTooLarge) end = std::min<size_t>(end, Module().limits.maxBytes);
  bool keep = Run(client, session, in.bytes, end, endError, false);
  Reset(in);
  return keep;
}

bool ServeRequest(ClientRecord* client, SessionRec* session) {
  State& s = Module();
  Incoming in;
  int socket = Session::GetSocket(session);
  platform::Deadline deadline = platform::DeadlineAfter(s.limits.requestTimeout);
  char piece[XmlStream::kBlockSize];
  for (;;) {
    platform::Deadline wait = std::min(deadline, platform::DeadlineAfter(s.limits.idleTimeout));
    if (platform::WaitReadable(socket, wait) != platform::WaitResult::kReady) break;
    long n = platform::ReceiveSome(socket, piece, sizeof piece);
    if (n == platform::kWouldBlock) continue;
    if (n <= 0) break;
    Arrival arrival = Append(in, piece, static_cast<size_t>(n), platform::SteadyMilliseconds(), session);
    if (arrival == Arrival::kTooLarge) return Serve(client, session, in, kTooLarge);
    if (arrival == Arrival::kComplete || (in.quietAt != 0 && Check(in, session))) {
      return Serve(client, session, in, XmlStream::kSocketClosed);
    }
  }
  return Serve(client, session, in, XmlStream::kSocketClosed);
}

}  // namespace VKxml
