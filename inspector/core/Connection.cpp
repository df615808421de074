#include "inspector/core/Connection.h"

#include <algorithm>
#include <cstring>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "inspector/core/Task.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/RuntimeFolder.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "winframe/Alert.h"

namespace Connection {
namespace {

constexpr size_t kHostSize = 256;  // a DNS host name (255) and its end
constexpr const char* kLocalHost = "localhost";
constexpr int32_t kKeyError = -22;
// Waiting for a server: its window looked for 20 times 250 ms apart, then
// 51 connection tries 20 ms apart; at most three passes.
constexpr int kWindowLooks = 20;
constexpr uint32_t kWindowPause = 250;
constexpr int kConnectTries = 51;
constexpr uint32_t kConnectPause = 20;
constexpr int kPasses = 3;
// WaitServerGone: 100 looks 25 ms apart, ending once the window was missing
// 10 times. A server without clients closes 2 s after the last one left,
// inside the 2.5 s this waits.
constexpr int kGoneLooks = 100;
constexpr uint32_t kGonePause = 25;
constexpr int kGoneMissing = 10;
// How long one connection attempt may take.
constexpr uint32_t kLocalConnectTimeout = 1000;
constexpr uint32_t kRemoteConnectTimeout = 10000;
// The server program in its Home folder, and where Home is set.
constexpr const char* kServerProgram = "varn";
constexpr const char* kServerKey = "Software\\fenmoor\\VARN";

struct State {
  ServerConnection* current = nullptr;
  int32_t lastResult = 0;  // of the last transaction, kept when the connection goes
  Platform platform = DefaultPlatform();
};

State& S() {
  // Lives for the process: the connection until Disconnect, the last result, and the platform
  // procedures (tests install their own, InstallPlatform).
  static State state;
  return state;
}

void CopyName(char* field, size_t size, std::string_view value) {
  size_t n = std::min(value.size(), size);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
}

int32_t TryLoopback(uint16_t port) {
  return platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(kLocalConnectTimeout));
}

// The program the local server is started from: the path given, or the
// server program in the folder Home names.
std::string ServerProgram(std::string_view programPath) {
  if (!programPath.empty()) return platform::ResolvePath(programPath);
  platform::Setting home;
  if (!platform::ReadSetting(platform::kLocalMachine, kServerKey, "Home", home) ||
      home.kind != platform::SettingKind::Text || home.text.empty()) {
    return "";
  }
  std::string folder = home.text;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  return platform::ResolvePath(folder + kServerProgram);
}

// The port of the server on this machine: the one its machine settings
// tell it to listen on ("Port" beside "Home"; a number, or decimal text),
// else the port of the "varn" service, else 3800. Port 0 (any free port)
// names no port a client could find, and counts as unset.
uint16_t LocalServerPort() {
  platform::Setting setting;
  if (platform::ReadSetting(platform::kLocalMachine, kServerKey, "Port", setting)) {
    uint32_t number = 0;
    bool valid = true;
    if (setting.kind == platform::SettingKind::Number) {
      number = setting.number;
    } else {
      valid = !setting.text.empty() && setting.text.size() <= 5;
      for (char c : setting.text) {
        if (c < '0' || c > '9') valid = false;
        number = number * 10 + static_cast<uint32_t>(c - '0');
      }
    }
    if (valid && number > 0 && number <= 0xFFFF) return static_cast<uint16_t>(number);
  }
  return Task::ServicePort("");
}

// Builds and sends a document of the root element VARN with the elements
// given, each with its start and end tag; its reply is read and its result
// answered in result. False when the transaction failed.
bool SendDocument(int32_t& result, std::initializer_list<std::pair<std::string_view, std::string_view>> elements) {
  ServerConnection* connection = S().current;
  if (connection == nullptr) return false;
  Text::Holder document(Text::Create(128));
  Text::Append(document.get(), "<VARN>");
  for (auto [name, text] : elements) {
    Text::Append(document.get(), "<");
    Text::Append(document.get(), name);
    Text::Append(document.get(), ">");
    Text::Append(document.get(), text);
    Text::Append(document.get(), "</");
    Text::Append(document.get(), name);
    Text::Append(document.get(), ">");
  }
  Text::Append(document.get(), "</VARN>");
  Memory::Holder<NListRec, NList::Dispose> reply(NList::Create());
  return Transact(result, reply.get(), document.get(), connection);
}

// A document text must not end its element early either: the server ends
// an element's content at "<", any number of "/", its name and ">".
bool SafeDocumentText(std::string_view text, std::string_view name) {
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    size_t i = at + 1;
    while (i < text.size() && text[i] == '/') ++i;
    if (text.substr(i, name.size()) == name && text.substr(i + name.size(), 1) == ">") return false;
  }
  return true;
}

}  // namespace

bool Open(std::string_view host, bool quiet) { return Connect(S().current, host, quiet); }

bool Connect(ServerConnection*& connection, std::string_view host, bool quiet) {
  connection = new ServerConnection;
  std::string text(host.substr(0, kHostSize));
  // A program path first: a text beginning with '/', or whose second
  // character is ':' (a drive path); only other texts carry a port.
  bool programPath = (!text.empty() && text.front() == '/') || (text.size() >= 2 && text[1] == ':');
  uint16_t port = Task::ServicePort(programPath ? std::string_view() : std::string_view(text));
  // The server of this machine without a port given: where the machine's
  // settings make it listen.
  if (programPath || text.empty()) port = LocalServerPort();
  if (!programPath) text = text.substr(0, text.find(':'));
  int32_t socket = platform::kNoSocket;
  std::string hostName = text;
  if (programPath || text.empty()) {
    hostName = kLocalHost;
    connection->local = true;
    socket = StartLocalServer(programPath ? std::string_view(text) : std::string_view(), port, false);
  } else {
    uint32_t address = 0;
    if (platform::ResolveHost(text, address)) {
      socket = platform::ConnectTcp(address, port, platform::DeadlineAfter(kRemoteConnectTimeout));
    }
  }
  if (socket == platform::kNoSocket) {
    delete connection;
    connection = nullptr;
    if (!quiet) Alert::Warning(kNoConnection);
    return false;
  }
  connection->session = Session::Create(socket, hostName, port == 80 || port == 8080);
  return true;
}

int32_t StartLocalServer(std::string_view programPath, uint16_t port, bool skipFirstTry) {
  if (!skipFirstTry) {
    int32_t socket = TryLoopback(port);
    if (socket != platform::kNoSocket) return socket;
  }
  const Platform& p = S().platform;
  for (int pass = 1; pass <= kPasses; ++pass) {
    if (p.serverWindowExists && p.serverWindowExists()) {
      int32_t socket = TryLoopback(port);
      if (socket != platform::kNoSocket) return socket;
      continue;
    }
    std::string program = ServerProgram(programPath);
    if (program.empty() || !p.startProgram || !p.startProgram(program)) return platform::kNoSocket;
    int look = 0;
    while (!(p.serverWindowExists && p.serverWindowExists())) {
      if (++look > kWindowLooks) return platform::kNoSocket;
      platform::SleepMilliseconds(kWindowPause);
    }
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
      if (attempt > 0) platform::SleepMilliseconds(kConnectPause);
      int32_t socket = TryLoopback(port);
      if (socket != platform::kNoSocket) return socket;
    }
    return platform::kNoSocket;
  }
  return platform::kNoSocket;
}

bool Login(std::string_view nameSpace, std::string_view user, std::string_view client) {
  ServerConnection* connection = S().current;
  if (connection == nullptr) return false;
  if (!SafeDocumentText(nameSpace, "NameSpace") || !SafeDocumentText(user, "User") ||
      !SafeDocumentText(client, "Client")) {
    S().lastResult = -5;
    return false;
  }
  int32_t result = 0;
  if (!SendDocument(result, {{"Client", client}, {"User", user}, {"NameSpace", nameSpace}})) return false;
  CopyName(connection->client, ServerConnection::kNameSize, client);
  CopyName(connection->user, ServerConnection::kUserSize, user);
  CopyName(connection->nameSpace, ServerConnection::kNameSize, nameSpace);
  // Texts of the answers from now on with '<' and '>' as entities.
  Memory::Holder<NListRec, NList::Dispose> reply(NList::Create());
  Text::Holder request(Text::FromString(
      "<VARN><Query task=\"special\"><Text>communication</Text><Text>XMLconform</Text></Query></VARN>"));
  if (!Transact(result, reply.get(), request.get(), connection)) return false;
  connection->xmlConform = result == 0;
  return true;
}

bool SelectProject(std::string_view project) {
  ServerConnection* connection = S().current;
  if (connection == nullptr) return false;
  if (!SafeDocumentText(project, "Project")) {
    S().lastResult = -20;
    return false;
  }
  int32_t result = 0;
  if (!SendDocument(result, {{"Project", project}})) return false;
  if (result == kKeyError) {
    // The server keyed the session and we could not: nothing more can be
    // understood on it.
    Disconnect();
    return false;
  }
  if (result != 0) {
    connection->project[0] = '\0';
    return false;
  }
  CopyName(connection->project, ServerConnection::kNameSize, project);
  return true;
}

bool SetNameSpace(std::string_view nameSpace) {
  ServerConnection* connection = S().current;
  if (connection == nullptr || !SafeDocumentText(nameSpace, "NameSpace")) return false;
  int32_t result = 0;
  if (!SendDocument(result, {{"NameSpace", nameSpace}})) return false;
  if (result != 0) return false;
  CopyName(connection->nameSpace, ServerConnection::kNameSize, nameSpace);
  return true;
}

ServerConnection* Current() { return S().current; }

int32_t LastResult() { return S().lastResult; }

void ShowLastError() { Alert::Warning(Basics::ErrorMessage(LastResult())); }

void Disconnect() {
  ServerConnection*& connection = S().current;
  if (connection == nullptr) return;
  Session::Close(connection->session);
  delete connection;
  connection = nullptr;
}

bool WaitServerGone(const std::function<void()>& step) {
  Disconnect();
  const Platform& p = S().platform;
  bool found = false;
  int missing = 0;
  for (int look = 0; look < kGoneLooks && missing < kGoneMissing; ++look) {
    if (step) step();
    platform::SleepMilliseconds(kGonePause);
    found = p.serverWindowExists && p.serverWindowExists();
    if (!found) ++missing;
  }
  return found;
}

bool Transact(int32_t& result, NListRec* reply, const TextRec* request, ServerConnection* connection) {
  result = 0;
  if (connection == nullptr || connection->session == nullptr) return false;
  connection->replyList = reply;
  bool ok = Session::SendText(request, connection->session) && Task::ReadReply(connection, reply);
  connection->replyList = nullptr;
  if (!ok) {
    S().lastResult = -8;
    if (connection == S().current) {
      Disconnect();
    } else {
      Session::Close(connection->session);
    }
    return false;
  }
  // The document after the one that brought the key is the first encrypted.
  Session::UpdateEncrypted(connection->session);
  result = connection->lastResult;
  S().lastResult = result;
  return true;
}

void InstallPlatform(const Platform& platform) { S().platform = platform; }

Platform DefaultPlatform() {
  Platform p;
  p.serverWindowExists = [] {
    int fd = platform::ConnectEndpoint(kServerWindowClass);
    if (fd < 0) return false;
    platform::CloseSocket(fd);
    return true;
  };
  p.startProgram = [](const std::string& program) {
    // In a session of its own, so that it outlives this program; reaped
    // when it ends while this one runs.
    platform::SpawnOptions options;
    options.newSession = true;
    int pid = -1, error = 0;
    if (!platform::Spawn(program, {program}, options, pid, error)) return false;
    platform::ReapInBackground(pid);
    return true;
  };
  p.servicePort = [](std::string_view service, uint16_t& port) { return platform::ServicePort(service, port); };
  return p;
}

const Platform& CurrentPlatform() { return S().platform; }

void Terminate() { Disconnect(); }

}  // namespace Connection
