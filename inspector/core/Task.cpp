#include "inspector/core/Task.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/Crypto.h"
#include "foundation/NList.h"
#include "foundation/RSA.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/XmlStream.h"
#include "inspector/core/ClientKey.h"
#include "inspector/core/Connection.h"
#include "inspector/core/ReplyList.h"
#include "inspector/core/SocketReceive.h"
#include "platform/Socket.h"
#include "winframe/Alert.h"
#include "winframe/MainWindow.h"

namespace Task {
namespace {

constexpr uint16_t kDefaultPort = 3800;
constexpr size_t kKeyText = 1024;   // the longest session key text read
constexpr size_t kTagName = 64;     // element and attribute names (longer ones are cut)
constexpr size_t kAttribute = 256;  // attribute values
constexpr int32_t kStreamBroken = XmlStream::kSocketClosed;
constexpr int32_t kKeyError = -22;
constexpr int32_t kQueryError = -5;

struct State {
  int32_t failures = 0;
  ErrorProc errorProc;  // empty: the default
  std::function<void()> closeProgram;
};

State& S() {
  // Lives for the process: the failure count and procedures installed; Reset puts back the start (tests).
  static State state;
  return state;
}

std::string ProgramTitle() {
  const std::string& title = MainWindow::Title();
  return title.empty() ? "Delver" : title;
}

void CopyName(char* field, size_t size, std::string_view value) {
  size_t n = std::min(value.size(), size);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

// ---- Writing requests ------------------------------------------------------------

// The markup the server's element reader takes as the end of a parameter
// (and of the next one): "<", any number of "/", "Text" or "Node", ">".
bool EndsAnElement(std::string_view text, size_t at) {
  size_t i = at + 1;
  while (i < text.size() && text[i] == '/') ++i;
  for (std::string_view name : {std::string_view("Text"), std::string_view("Node")}) {
    if (text.substr(i, name.size()) == name && i + name.size() < text.size() && text[i + name.size()] == '>') {
      return true;
    }
  }
  return false;
}

std::string_view ElementOf(int32_t type, std::string_view& sub) {
  sub = {};
  switch (type) {
    case kNode: return "Node";
    case kModel: return "Model";
    case kLinkClass: case kQualifier: case kInteger: case kFloat: case kInstance: case kEndOfLine:
      sub = NList::SubWord(type);
      return "Node";
    default: return "Text";
  }
}

// ---- Reading replies -------------------------------------------------------------

struct Reader {
  XmlStreamRec stream;
  ServerConnection* connection = nullptr;
  NListRec* list = nullptr;
  int32_t result = 0;
};

Reader& R() {
  // The reply being read: ReadReply starts it afresh for each reply.
  static Reader reader;
  return reader;
}

bool Next(char& c) { return XmlStream::NextChar(R().stream, c); }

// The first unread byte, receiving when the buffer is used up.
bool Peek(char& c) {
  XmlStreamRec& stream = R().stream;
  if (stream.position >= stream.filled && (!SocketReceive::Receive(stream) || stream.position >= stream.filled)) {
    return false;
  }
  c = static_cast<char>(stream.buffer[stream.position]);
  return true;
}

// An element name after "<" (which is skipped, as is white space before
// the name); it ends at a blank, "=" or ">", which is the stream's last.
bool ReadName(char (&name)[kTagName]) {
  size_t n = 0;
  char c = 0;
  bool started = false;
  while (Next(c)) {
    bool white = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!started) {
      if (c == '<' || white) continue;
      started = true;
    }
    if (white || c == '=' || c == '>') break;
    if (n + 1 < kTagName) name[n++] = c;
  }
  name[n] = '\0';
  return R().stream.ok && n > 0;
}

// The attributes of the element whose name was just read, each handed to
// use, up to and including the ">" that ends the tag.
template <typename Use>
void ReadAttributes(Use use) {
  XmlStreamRec& stream = R().stream;
  while (stream.ok && stream.last != '>') {
    char name[kTagName];
    size_t n = 0;
    char c = 0;
    while (Next(c) && c != '=' && c != '>') {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/') continue;
      if (n + 1 < kTagName) name[n++] = c;
    }
    name[n] = '\0';
    if (!stream.ok || c == '>') break;
    char value[kAttribute];
    bool quoted = false;
    XmlStream::ReadQuoted(stream, value, sizeof value, &quoted);
    if (!quoted) {
      XmlStream::SetStreamError(stream, kStreamBroken);
      break;
    }
    use(std::string_view(name), std::string_view(value));
  }
}

void SkipAttributes() {
  ReadAttributes([](std::string_view, std::string_view) {});
}

int32_t Decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

int32_t Hexadecimal(std::string_view text) {
  uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return static_cast<int32_t>(value);
}

// The texts of an XML-conform session carry "<" and ">" as entities.
void DecodeMarkup(TextRec* text) {
  std::string_view view = Text::View(text);
  if (view.find('&') == std::string_view::npos) return;
  std::string out;
  out.reserve(view.size());
  for (size_t i = 0; i < view.size(); ++i) {
    if (view[i] == '&' && view.substr(i, 4) == "&lt;") {
      out += '<';
      i += 3;
    } else if (view[i] == '&' && view.substr(i, 4) == "&gt;") {
      out += '>';
      i += 3;
    } else {
      out += view[i];
    }
  }
  Text::SetString(text, out);
}

void ReadItem(std::string_view element, TextRec* text) {
  Ident id = Basics::kZeroId;
  int32_t flags = 0;
  int32_t type = element == "Model" ? kModel : element == "Node" ? kNode : kText;
  ReadAttributes([&](std::string_view name, std::string_view value) {
    if (name == "id") {
      id = Basics::TextToId(value);
    } else if (name == "flags") {
      flags = Hexadecimal(value);
    } else if (name == "sub" && type == kNode) {
      type = NList::TypeOfSub(value);
    }
  });
  if (!R().stream.ok) return;
  if (!XmlStream::ReadContentText(R().stream, text, element)) return;
  if (R().connection->xmlConform) DecodeMarkup(text);
  ReplyList::Add(text, id, flags, type, R().list);
}

void ReadReplyElement() {
  Reader& r = R();
  ReadAttributes([&](std::string_view name, std::string_view value) {
    if (name == "result") r.result = Decimal(value);
  });
  NList::Clear(r.list);
  Text::Holder text(Text::Create(0));
  char name[kTagName];
  while (r.stream.ok && ReadName(name)) {
    std::string_view word(name);
    if (word == "/Reply") break;
    if (word == "Text" || word == "Model" || word == "Node") {
      ReadItem(word, text.get());
    } else if (r.stream.last != '>') {
      SkipAttributes();
    }
  }
}

// The session key of a project reply: false when it could not be taken.
bool ReadSessionKey() {
  Reader& r = R();
  bool encrypted = false;
  ReadAttributes([&](std::string_view name, std::string_view value) {
    if (name == "encrypted") encrypted = value == "yes";
  });
  char text[kKeyText + 1];
  if (!r.stream.ok || !XmlStream::ReadContent(r.stream, text, sizeof text, "SessionKey")) return false;
  SessionRec* session = r.connection->session;
  Crypto::NumberHolder number(Crypto::NewNumber(1));
  if (!Crypto::NumberFromHex(number.get(), text)) return false;
  std::string keyText = text;
  if (encrypted) {
    // Without our private key the key cannot be had, yet the server uses
    // it from now on: nothing more on this session could be understood.
    const RsaKey* key = ClientKey::Get();
    Crypto::NumberHolder plain(Crypto::NewNumber(1));
    if (key == nullptr || !RSA::Decrypt(plain.get(), number.get(), key)) return false;
    keyText = Crypto::NumberToHex(plain.get());
    Crypto::Copy(number.get(), plain.get());
  }
  session->key.reset(number.release());
  session->cipher.reset(RSA::BlowfishKey(keyText));
  return true;
}

// An HTTP header in front of the reply is read and checked; a reply
// without one is read as it is (the server never writes one).
bool ReadHttpHeader() {
  XmlStreamRec& stream = R().stream;
  constexpr std::string_view kStart = "HTTP/";
  char c = 0;
  if (!Peek(c)) return false;
  uint32_t available = std::min<uint32_t>(stream.filled - stream.position, kStart.size());
  if (std::string_view(reinterpret_cast<const char*>(stream.buffer) + stream.position, available) !=
      kStart.substr(0, available)) {
    return true;
  }
  char line[256];
  XmlStream::ReadHeaderLine(stream, line, sizeof line);
  if (std::string_view(line) != "HTTP/1.1 200 OK") return false;
  XmlStream::ReadHeaderLine(stream, line, sizeof line);
  if (std::string_view(line) != "Server: VARN/6.0") return false;
  while (XmlStream::ReadHeaderLine(stream, line, sizeof line)) {
  }
  return stream.ok;
}

void ReadDocument() {
  Reader& r = R();
  char name[kTagName];
  if (!ReadName(name) || std::string_view(name) != "VARN") {
    XmlStream::SetStreamError(r.stream, kStreamBroken);
    return;
  }
  if (r.stream.last != '>') SkipAttributes();
  while (r.stream.ok && ReadName(name)) {
    std::string_view word(name);
    if (word == "/VARN") break;
    if (word == "Client" || word == "User" || word == "NameSpace") {
      if (r.stream.last != '>') SkipAttributes();
      char ignored[ServerConnection::kUserSize + 1];
      XmlStream::ReadContent(r.stream, ignored, sizeof ignored, word);
    } else if (word == "Project") {
      ReadAttributes([&](std::string_view attribute, std::string_view value) {
        if (attribute == "result") r.result = Decimal(value);
      });
      char ignored[ServerConnection::kNameSize + 1];
      XmlStream::ReadContent(r.stream, ignored, sizeof ignored, "Project");
    } else if (word == "SessionKey") {
      if (!ReadSessionKey()) {
        r.result = kKeyError;
        return;
      }
    } else if (word == "Reply") {
      ReadReplyElement();
    } else if (r.stream.last != '>') {
      SkipAttributes();
    }
  }
}

// ---- Errors ----------------------------------------------------------------------

void DefaultErrorProc(Query* query) {
  std::string text;
  ErrorText(text, query);
  Basics::SetError(query->result, text);
  Alert::Warning(text);
}

void ReportError(Query* query) {
  ErrorState& state = Basics::State();
  state.code = query->result;
  if (!state.reportErrors) return;
  if (query->result == -150 && !state.reportNotFound) return;
  if (S().errorProc) {
    S().errorProc(query);
  } else {
    DefaultErrorProc(query);
  }
}

void ConnectionDown() {
  State& s = S();
  ++s.failures;
  if (s.failures % 5 != 1) return;
  std::string title = ProgramTitle();
  std::string message = "The connection with the VARN server is down!||You should probably close " + title +
                        " and re-start it.||Choose Yes to close " + title + ".";
  Basics::SetError(-8, message);
  if (Alert::Ask(message) && s.closeProgram) s.closeProgram();
}

// A request whose parameter cannot be sent fails as an error reply would,
// with the reason as its text; nothing goes to the server.
void Refuse(Query* query, NListRec* list) {
  NList::Clear(list);
  Text::Holder text(Text::FromString(
      query->refusedName
          ? "The name \"" + query->refused + "\" holds characters a module or task name cannot have: nothing was sent."
          : "The text \"" + query->refused + "\" holds markup that would end its element early: nothing was sent."));
  NList::Add(list, text.get(), Basics::kZeroId, 0, kText, false);
}

// Steps 1 to 4 of executing into the list (the query's own for Execute,
// a new one for ExecuteList); true when the transaction was made. A
// failing reply's list is kept with the query.
bool Run(Query* query, NListRec* list) {
  Basics::State().code = 0;
  query->result = 0;
  int32_t result = 0;
  if (!query->refused.empty()) {
    Refuse(query, list);
    result = kQueryError;
  } else {
    Text::Append(query->request, "</Query></VARN>");
    bool made = Connection::Current() == query->connection && S().failures == 0 &&
                Connection::Transact(result, list, query->request, query->connection);
    Text::Dispose(query->request);
    if (!made) {
      query->connection = nullptr;
      ConnectionDown();
      return false;
    }
  }
  Text::Dispose(query->request);
  if (result != 0) {
    if (query->reply != list) {
      NList::Dispose(query->reply);
      query->reply = list;
    }
    query->result = result;
    ReportError(query);
    if (!Basics::Failed()) {  // the error procedure cleared it
      Basics::State().code = 0;
      query->result = 0;
    }
  }
  return true;
}

}  // namespace

ErrorProc SetErrorProcedure(ErrorProc proc) {
  ErrorProc old = std::move(S().errorProc);
  S().errorProc = std::move(proc);
  return old;
}

void InstallCloseProgram(std::function<void()> close) { S().closeProgram = std::move(close); }

bool BeginQuery(Query*& query, std::string_view task, std::string_view module) {
  query = nullptr;
  ServerConnection* connection = Connection::Current();
  if (connection == nullptr || S().failures != 0) return false;
  query = new Query;
  query->connection = connection;
  CopyName(query->module, Query::kNameSize, module);
  CopyName(query->task, Query::kNameSize, task);
  // The names go into attributes: one holding a quote or markup would
  // change the request, so such a query is refused before anything is sent.
  for (std::string_view name : {std::string_view(query->module), std::string_view(query->task)}) {
    for (char c : name) {
      if (c == '"' || c == '<' || c == '>' || c == '&' || static_cast<uint8_t>(c) < 0x20) {
        query->refused = std::string(name);
        query->refusedName = true;
        break;
      }
    }
  }
  query->request = Text::Create(256);
  Text::Append(query->request, "<VARN><Query");
  if (query->module[0] != '\0') {
    Text::Append(query->request, " module=\"");
    Text::Append(query->request, query->module);
    Text::Append(query->request, "\"");
  }
  if (query->task[0] != '\0') {
    Text::Append(query->request, " task=\"");
    Text::Append(query->request, query->task);
    Text::Append(query->request, "\"");
  }
  Text::Append(query->request, ">");
  return true;
}

void AddParameter(Query* query, int32_t type, const Ident& id, std::string_view text) {
  if (query == nullptr || query->request == nullptr) return;
  if (!SafeParameterText(text)) {
    if (query->refused.empty()) query->refused = std::string(text.substr(0, 80));
    return;
  }
  std::string_view sub;
  std::string_view element = ElementOf(type, sub);
  TextRec* request = query->request;
  Text::Append(request, "<");
  Text::Append(request, element);
  if (!Basics::IsZeroId(id)) {
    Text::Append(request, " id=\"");
    Text::Append(request, Basics::IdToText(id));
    Text::Append(request, "\"");
  }
  if (!sub.empty()) {
    Text::Append(request, " sub=\"");
    Text::Append(request, sub);
    Text::Append(request, "\"");
  }
  Text::Append(request, ">");
  // The server reads a model by its identifier alone, and refuses a Model
  // element with content.
  if (type != kModel) Text::Append(request, text);
  Text::Append(request, "</");
  Text::Append(request, element);
  Text::Append(request, ">");
}

bool Execute(Query* query) {
  if (query == nullptr) return false;
  if (query->reply == nullptr) query->reply = NList::Create();
  if (!Run(query, query->reply)) {
    NList::Dispose(query->reply);
    return false;
  }
  return query->result == 0;
}

bool ExecuteList(NListRec*& reply, Query* query) {
  reply = nullptr;
  if (query == nullptr) return false;
  NListRec* list = NList::Create();
  if (!Run(query, list)) {
    NList::Dispose(list);
    return false;
  }
  if (query->result != 0) return false;  // the list stays with the query
  if (query->reply == list) query->reply = nullptr;
  reply = list;
  return true;
}

void EndQuery(Query*& query) {
  if (query == nullptr) return;
  Text::Dispose(query->request);
  NList::Dispose(query->reply);
  delete query;
  query = nullptr;
}

std::string QueryName(std::string_view module, std::string_view task) {
  if (module.empty()) return std::string(task);
  return std::string(module) + "." + std::string(task);
}

void ErrorText(std::string& text, const Query* query) {
  text.clear();
  if (query == nullptr) return;
  text.append(QueryName(query->module, query->task)).append("||");
  text.append(Basics::ErrorMessage(query->result));
  if (query->reply == nullptr) return;
  for (NListItem* item = query->reply->first; item != nullptr; item = item->next) {
    if (item->type == kText) text.append("||").append(Text::View(item->text));
  }
}

int32_t FailureCount() { return S().failures; }

bool ReadReply(ServerConnection* connection, NListRec* reply) {
  Reader& r = R();
  SessionRec* session = connection->session;
  XmlStream::Reset(r.stream, session, SocketReceive::Receive);
  r.connection = connection;
  r.list = reply;
  r.result = 0;
  bool ok = true;
  if (Session::IsHttp(session)) ok = ReadHttpHeader();
  // Only a reply to a request sent under the key is encrypted: the reply
  // that brings a key is read in clear to its end.
  if (ok && session->encrypted) XmlStream::StartDecrypting(r.stream);
  char first = 0, second = 0;
  if (ok && Next(first) && first == 'O' && Next(second) && second == 'K') {
    // A plain acknowledgement: what follows in the buffer is padding.
  } else if (ok && r.stream.ok) {
    // The document starts at its first "<" (the first byte read may be it).
    if (first != '<' && second != '<') {
      char c = 0;
      while (Next(c) && c != '<') {
      }
    }
    if (r.stream.ok) ReadDocument();
  }
  // A key that could not be taken ends the reading where it stands.
  bool read = ok && (r.stream.ok || r.result == kKeyError);
  connection->lastResult = r.result;
  r.list = nullptr;
  return read;
}

uint16_t ServicePort(std::string_view host) {
  size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    std::string_view digits = host.substr(colon + 1, 10);
    uint32_t port = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    (void)end;
    if (error == std::errc() && port > 0 && port <= 0xFFFF) return static_cast<uint16_t>(port);
  }
  uint16_t port = 0;
  const Connection::Platform& platform = Connection::CurrentPlatform();
  if (platform.servicePort && platform.servicePort("varn", port)) return port;
  return kDefaultPort;
}

bool SafeParameterText(std::string_view text) {
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (EndsAnElement(text, at)) return false;
  }
  return true;
}

void Reset() { S() = State{}; }

}  // namespace Task
