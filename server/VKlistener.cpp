#include "server/VKlistener.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Session.h"
#include "foundation/XmlStream.h"
#include "platform/SettingsStore.h"
#include "platform/ui/core/Window.h"
#include "server/VKclients.h"
#include "server/VKlog.h"
#include "server/VKxml.h"
#include "vm/VMexec.h"

namespace VKlistener {
namespace {

// One connection: its socket, its client, and where its request stands.
struct Connection {
  int socket = -1;
  ClientRecord* client = nullptr;
  VKxml::Incoming incoming;
  bool complete = false;   // incoming holds a whole request
  bool tooLarge = false;   // incoming went over its size limit or the total of all
  bool ended = false;      // the peer closed its side (or the socket failed)
  // An answer waiting for room in the socket: reading is paused, the socket
  // watched for room instead.
  platform::EventLoop::Handle writeWatch = 0;
  uint64_t outputSince = 0;
  bool broken = false;     // the answer could not be sent
  uint64_t activeAt = 0;   // loop time of the last bytes in or out (the idle limit's start)
};

struct State {
  Options options;
  ui::HWND window = 0;
  int listener = -1;
  uint16_t port = 0;
  bool http = false;
  bool idleTimer = false;  // timer 1 runs
  bool serverMode = false;
  std::vector<std::unique_ptr<Connection>> connections;  // in accept order
};

State& Module() {
  // Lives for the process: the listening socket and the sessions on it.
  static State state;
  return state;
}

constexpr const char* kMachineKey = "Software\\Fenmoor\\VARN";

uint64_t LoopNow() { return ui::Loop().Now(); }

void Debug(const std::string& line) {
  if (DebugLog::Logging()) DebugLog::Write(line, 1);
}

Connection* Find(int socket) {
  for (auto& c : Module().connections) {
    if (c->socket == socket) return c.get();
  }
  return nullptr;
}

void Select(Connection& c) {
  ui::AsyncSelect(c.socket, Module().window, kSocketMessage, ui::FD_READ | ui::FD_CLOSE);
}

void StopWriting(Connection& c) {
  if (c.writeWatch != 0) ui::Loop().Unwatch(c.writeWatch);
  c.writeWatch = 0;
}

void Kick() { ui::SetTimer(Module().window, kDeadlineTimer, 0, nullptr); }

void CloseConnection(Connection& c) {
  State& s = Module();
  Debug("Closing listener");
  ui::AsyncSelect(c.socket, 0, 0, 0);
  StopWriting(c);
  ClientRecord* client = c.client;
  auto at = std::find_if(s.connections.begin(), s.connections.end(),
                         [&](const std::unique_ptr<Connection>& e) { return e.get() == &c; });
  std::unique_ptr<Connection> entry;
  if (at != s.connections.end()) {
    entry = std::move(*at);
    s.connections.erase(at);
  }
  VKclients::CloseClient(client);  // closes the session and its socket
  if (!VKclients::AnyClient() && s.window != 0) {
    ui::SetTimer(s.window, kIdleTimer, kIdleTimerMs, nullptr);
    s.idleTimer = true;
  }
}

// The answer left the buffer but not the machine: send it as the socket
// makes room, reading nothing meanwhile.
void WaitForRoom(Connection& c) {
  ui::AsyncSelect(c.socket, 0, 0, 0);
  c.outputSince = LoopNow();
  int socket = c.socket;
  c.writeWatch = ui::Loop().Watch(c.socket, platform::EventLoop::kWritable, [socket](uint32_t) {
    Connection* conn = Find(socket);
    if (conn == nullptr) return;
    SessionRec* session = conn->client->session;
    if (!Session::SendPending(session)) conn->broken = true;
    if (conn->broken || Session::PendingOutput(session) == 0) {
      StopWriting(*conn);
      Kick();  // the rest is done on the window's own turn
    }
  });
  if (c.writeWatch == 0) c.broken = true;
  Kick();  // its send deadline
}

// One request: served, then the activity stamp and the
// encrypted flag brought up to date; a connection that must close is closed.
void Read(Connection& c, int32_t endError) {
  Debug(std::string(20, '-') + "---Query---");
  ClientRecord* client = c.client;
  bool keep = VKxml::Serve(client, client->session, c.incoming, endError);
  c.complete = c.tooLarge = false;
  c.activeAt = LoopNow();
  if (keep) {
    VKclients::Now(client->lastActivity);
    Session::UpdateEncrypted(client->session);
  }
  if (Session::PendingOutput(client->session) > 0) {
    if (!keep) Session::SendPending(client->session);  // a last try, without waiting
    else WaitForRoom(c);
  }
  if (!keep || c.broken || (c.ended && c.writeWatch == 0)) CloseConnection(c);
}

// What comes next for a connection: serve, close, or wait.
void Progress(Connection& c) {
  if (c.writeWatch != 0) return;  // its answer is still leaving
  if (c.incoming.bytes.empty()) {
    if (c.ended) CloseConnection(c);
    return;
  }
  if (c.tooLarge) {
    Read(c, VKxml::kTooLarge);
  } else if (c.complete || c.ended) {
    Read(c, XmlStream::kSocketClosed);
  } else {
    Kick();  // its deadlines
  }
}

// Takes what the socket holds, up to readPerEvent bytes, stopping at the
// end of a request.
void Receive(Connection& c) {
  State& s = Module();
  SessionRec* session = c.client->session;
  char piece[XmlStream::kBlockSize];
  size_t taken = 0;
  while (!c.complete && !c.tooLarge && !c.ended && taken < s.options.readPerEvent) {
    long n = platform::ReceiveSome(c.socket, piece, sizeof piece);
    if (n == platform::kWouldBlock) break;
    if (n <= 0) {
      Debug(n == 0 ? "Connection gracefully closed" : "Connection unexpectedly closed");
      c.ended = true;
      break;
    }
    taken += static_cast<size_t>(n);
    c.activeAt = LoopNow();
    // Over its own limit, or over what the requests of all connections may
    // hold together: answered -5 and closed.
    VKxml::Arrival arrival = VKxml::Append(c.incoming, piece, static_cast<size_t>(n), LoopNow(), session);
    c.complete = arrival == VKxml::Arrival::kComplete;
    c.tooLarge = arrival == VKxml::Arrival::kTooLarge;
  }
}

// When a connection that waits for its next request has been silent too
// long: only one without a project has a limit here; 0 for none.
uint64_t IdleUntil(const Connection& c) {
  const Options& o = Module().options;
  if (o.idleLimit == 0 || c.client->projectNumber != 0 || c.outputSince != 0) return 0;
  return c.activeAt + o.idleLimit;
}

// The earliest moment a connection needs looking at, 0 for none.
uint64_t NextDeadline(const Connection& c) {
  const VKxml::Limits& limits = VKxml::GetLimits();
  if (c.broken) return 1;
  if (c.writeWatch != 0) return c.outputSince + Module().options.sendTimeout;
  if (c.incoming.bytes.empty()) return IdleUntil(c);
  uint64_t next = std::min(c.incoming.firstAt + limits.requestTimeout, c.incoming.lastAt + limits.idleTimeout);
  if (c.incoming.quietAt != 0) next = std::min(next, c.incoming.quietAt);
  return next;
}

void Deadlines() {
  State& s = Module();
  ui::KillTimer(s.window, kDeadlineTimer);
  uint64_t now = LoopNow();
  // Sockets, not entries: a connection closed on the way is found no more.
  std::vector<int> sockets;
  for (auto& c : s.connections) sockets.push_back(c->socket);
  for (int socket : sockets) {
    Connection* c = Find(socket);
    if (c == nullptr) continue;
    if (c->broken) {
      CloseConnection(*c);
    } else if (c->writeWatch != 0) {
      if (now >= c->outputSince + s.options.sendTimeout) CloseConnection(*c);
    } else if (c->outputSince != 0) {
      // Its answer has left: reading goes on, or the connection ends.
      c->outputSince = 0;
      c->activeAt = now;
      if (c->ended) {
        CloseConnection(*c);
      } else {
        Select(*c);
      }
    } else if (!c->incoming.bytes.empty()) {
      const VKxml::Limits& limits = VKxml::GetLimits();
      if (now >= c->incoming.firstAt + limits.requestTimeout || now >= c->incoming.lastAt + limits.idleTimeout) {
        Debug("Request cut at its deadline");
        Read(*c, XmlStream::kSocketClosed);
      } else if (c->incoming.quietAt != 0 && now >= c->incoming.quietAt) {
        c->complete = VKxml::Check(c->incoming, c->client->session);
        if (c->complete) Read(*c, XmlStream::kSocketClosed);
      }
    } else if (uint64_t until = IdleUntil(*c); until != 0 && now >= until) {
      Debug("Client without a project exceeded the idle limit.");
      VKlog::WriteLine("", "Client exceeded limit of inactivity, and is disconnected", c->client->uid);
      CloseConnection(*c);
    }
  }
  uint64_t next = 0;
  for (auto& c : s.connections) {
    uint64_t at = NextDeadline(*c);
    if (at != 0 && (next == 0 || at < next)) next = at;
  }
  if (next != 0) {
    now = LoopNow();
    ui::SetTimer(s.window, kDeadlineTimer, static_cast<uint32_t>(next > now ? next - now : 0), nullptr);
  }
}

// Timer 2: the first client over its inactivity limit is disconnected.
void CheckInactivity() {
  DateTimeRec now;
  VKclients::Now(now);
  for (auto& entry : Module().connections) {
    ClientRecord* client = entry->client;
    DateTime::SecondsSince(client->idleSeconds, client->lastActivity, now);
    if (client->inactivityLimit != 0 && client->inactivityLimit < client->idleSeconds) {
      Debug("Client exceeded limit of inactivity.");
      VKlog::WriteLine("", "Client exceeded limit of inactivity, and is disconnected", client->uid);
      CloseConnection(*entry);
      return;
    }
  }
}

uint32_t SettingNumber(std::string_view name, uint32_t value) {
  platform::Setting setting;
  if (!platform::ReadSetting(platform::kLocalMachine, kMachineKey, name, setting)) return value;
  if (setting.kind == platform::SettingKind::Number) return setting.number;
  uint32_t number = 0;
  for (char c : setting.text) {
    if (c < '0' || c > '9') return value;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return setting.text.empty() ? value : number;
}

// Seconds of a setting as milliseconds, the largest a timer takes at most.
uint32_t Milliseconds(uint32_t seconds) { return seconds > 0x7FFFFFFFu / 1000 ? 0x7FFFFFFFu : seconds * 1000; }

// Connections open from one address.
uint32_t FromAddress(uint32_t address) {
  uint32_t n = 0;
  for (auto& c : Module().connections) n += c->client->address == address ? 1 : 0;
  return n;
}

}  // namespace

void SetOptions(const Options& options) { Module().options = options; }

const Options& GetOptions() { return Module().options; }

uint32_t PlacesPerAddress() {
  const Options& o = Module().options;
  return o.maxPerAddress != 0 ? o.maxPerAddress : std::max<uint32_t>(1, o.maxClients / 2);
}

void ReadSettings() {
  Options& o = Module().options;
  platform::Setting address;
  uint32_t parsed = 0;
  if (platform::ReadSetting(platform::kLocalMachine, kMachineKey, "ListenAddress", address) &&
      address.kind == platform::SettingKind::Text && platform::ResolveHost(address.text, parsed)) {
    o.address = parsed;
  }
  o.maxClients = SettingNumber("MaxClients", o.maxClients);
  o.maxPerAddress = SettingNumber("MaxClientsPerAddress", o.maxPerAddress);
  o.idleLimit = Milliseconds(SettingNumber("IdleLimit", o.idleLimit / 1000));
  VMexec::TaskLimits task = VMexec::GetTaskLimits();
  task.timeLimitMs = Milliseconds(SettingNumber("TaskTimeLimit", task.timeLimitMs / 1000));
  VMexec::SetTaskLimits(task);
  platform::Setting port;
  if (platform::ReadSetting(platform::kLocalMachine, kMachineKey, "Port", port)) {
    uint32_t number = SettingNumber("Port", 0x10000);
    if (number <= 0xFFFF) o.port = static_cast<int32_t>(number);
  }
  VKclients::Options c = VKclients::GetOptions();
  c.remoteAccess = SettingNumber("RemoteAccess", c.remoteAccess) != 0 ? VKclients::kReadWrite : VKclients::kReadOnly;
  c.remoteAdmins = SettingNumber("RemoteAdmins", c.remoteAdmins ? 1 : 0) != 0;
  c.remotePlainKeys = SettingNumber("RemotePlainKeys", c.remotePlainKeys ? 1 : 0) != 0;
  VKclients::SetOptions(c);
}

void SetServerMode(bool on) { Module().serverMode = on; }

bool ServerMode() { return Module().serverMode; }

bool Open(ui::HWND window) {
  State& s = Module();
  s.window = window;
  ui::SetTimer(window, kInactivityTimer, kInactivityTimerMs, nullptr);
  uint16_t port = kDefaultPort;
  if (s.options.port >= 0) {
    port = static_cast<uint16_t>(s.options.port);
  } else if (uint16_t service = 0; platform::ServicePort("varn", service)) {
    port = service;
  }
  s.listener = platform::ListenTcp(s.options.address, port);
  if (s.listener < 0 || !platform::LocalPort(s.listener, s.port) ||
      !ui::AsyncSelect(s.listener, window, kSocketMessage, ui::FD_ACCEPT)) {
    Debug("Socket could not be created, wait a few minutes and try again. Closing VARN.");
    platform::CloseSocket(s.listener);
    s.listener = -1;
    s.port = 0;
    return false;
  }
  s.http = s.port == 80 || s.port == 8080;
  VKlog::WriteLine(std::to_string(s.port), "VARN started listening on", 0);
  Debug("Socket created, listening on port " + std::to_string(s.port));
  return true;
}

void Close() {
  State& s = Module();
  if (s.listener >= 0) {
    ui::AsyncSelect(s.listener, 0, 0, 0);
    platform::CloseSocket(s.listener);
    Debug("Listening sockets closed.");
  }
  s.listener = -1;
  s.port = 0;
  if (s.window != 0) {
    ui::KillTimer(s.window, kInactivityTimer);
    ui::KillTimer(s.window, kIdleTimer);
    ui::KillTimer(s.window, kDeadlineTimer);
  }
  s.idleTimer = false;
}

uint16_t Port() { return Module().port; }

bool HttpMode() { return Module().http; }

void OnSocketMessage(ui::WPARAM wParam, ui::LPARAM lParam) {
  State& s = Module();
  int socket = static_cast<int>(wParam);
  uint16_t event = ui::LOWORD(static_cast<uintptr_t>(lParam));
  if (socket == s.listener) {
    if (event & ui::FD_ACCEPT) Accept();
    return;
  }
  Connection* c = Find(socket);
  if (c == nullptr || c->writeWatch != 0) return;  // a message from before its reading paused
  if (event & ui::FD_READ) Receive(*c);
  if (event & ui::FD_CLOSE) c->ended = true;
  Progress(*c);
}

void OnTimer(uintptr_t id) {
  State& s = Module();
  switch (id) {
    case kIdleTimer:
      ui::KillTimer(s.window, kIdleTimer);
      s.idleTimer = false;
      if (!s.serverMode && !VKclients::AnyClient()) {
        ui::PostMessage(s.window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
      }
      break;
    case kInactivityTimer:
      CheckInactivity();
      break;
    case kDeadlineTimer:
      Deadlines();
      break;
    default:
      break;
  }
}

void Accept() {
  State& s = Module();
  if (s.idleTimer) {
    ui::KillTimer(s.window, kIdleTimer);
    s.idleTimer = false;
  }
  uint32_t address = 0;
  uint16_t peerPort = 0;
  int socket = platform::AcceptTcp(s.listener, address, peerPort);
  if (socket < 0) return;
  std::string source = platform::AddressText(address);
  Debug("incoming connection from " + source + " on port " + std::to_string(peerPort));
  if (s.connections.size() >= s.options.maxClients) {
    VKlog::WriteLine(source, "Connection refused: too many clients", static_cast<uint32_t>(s.connections.size()));
    platform::CloseSocket(socket);
    return;
  }
  if (uint32_t held = FromAddress(address); held >= PlacesPerAddress()) {
    VKlog::WriteLine(source, "Connection refused: too many from this address", held);
    platform::CloseSocket(socket);
    return;
  }
  ClientRecord* client = nullptr;
  if (!VKclients::NewClient(client, source, address)) {
    Debug("Failed to create client memory");
    platform::CloseSocket(socket);
    return;
  }
  client->session = Session::NewContext(socket, s.http);
  auto entry = std::make_unique<Connection>();
  entry->socket = socket;
  entry->client = client;
  entry->activeAt = LoopNow();
  s.connections.push_back(std::move(entry));
  Select(*s.connections.back());
  if (s.options.idleLimit != 0) Kick();  // its idle limit
}

void CloseAll() {
  State& s = Module();
  while (!s.connections.empty()) {
    std::unique_ptr<Connection> c = std::move(s.connections.front());
    s.connections.erase(s.connections.begin());
    ui::AsyncSelect(c->socket, 0, 0, 0);
    StopWriting(*c);
    VKclients::CloseClient(c->client);
  }
}

size_t ConnectionCount() { return Module().connections.size(); }

}  // namespace VKlistener
