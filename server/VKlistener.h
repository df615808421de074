// The listening socket and the connections of the server's clients, all on
// the one window thread: socket readiness arrives as the window's socket
// message (kSocketMessage, from ui::AsyncSelect) and the timers as WM_TIMER;
// the program's window routes both here.
//
// Nothing here waits for a client. A connection's bytes are collected as
// they come and its request is served once it is complete (VKxml.h); an
// answer the socket does not take at once is sent as the socket makes room,
// and the connection reads nothing meanwhile. Every partial request and
// every unsent answer has a deadline (VKxml::Limits, Options::sendTimeout),
// after which the request is read as far as it came, or the connection is
// closed: a slow or silent client holds only its own connection.
//
// Timers of the window:
//   1  2000 ms after the last client left: without the server-mode flag the
//      program is asked to close (WM_SYSCOMMAND SC_CLOSE posted).
//   2  every 300,000 ms: idle times of the clients; the first client over
//      its inactivity limit is disconnected (at most one per tick).
//   3  the next deadline of a connection (one-shot, set again as needed):
//      its request, its answer, or its idle limit.
#pragma once

#include <cstdint>

#include "platform/Socket.h"
#include "platform/ui/core/Types.h"

struct ClientRecord;

namespace VKlistener {

constexpr ui::UINT kSocketMessage = 1025;
constexpr uintptr_t kIdleTimer = 1;
constexpr uintptr_t kInactivityTimer = 2;
constexpr uintptr_t kDeadlineTimer = 3;
constexpr uint32_t kIdleTimerMs = 2000;
constexpr uint32_t kInactivityTimerMs = 300000;
constexpr uint16_t kDefaultPort = 3800;

// Places for clients. No peer may take them all: connections from one
// address beyond maxPerAddress are closed at once (and logged), so at least
// half of the places stay for everybody else by default. Local programs,
// tests and a proxy on the same machine all come from the loopback address
// 127.0.0.1 and share its half. A connection without a project that sends
// nothing for idleLimit is closed (a project's own inactivity limit is
// timer 2's); a connection with a request under way or an answer leaving
// has the deadlines of those instead.
struct Options {
  uint32_t address = platform::kAnyAddress;  // where to listen (all addresses unless set)
  int32_t port = -1;          // -1: the "varn" service's port, else 3800; 0: any free port (tests)
  uint32_t maxClients = 256;  // connections beyond are closed at once (and logged)
  uint32_t maxPerAddress = 0;  // connections from one address; 0: half of maxClients (at least 1)
  uint32_t idleLimit = 300000;  // milliseconds a connection without a project may be silent; 0: none
  uint32_t sendTimeout = 10000;  // milliseconds an answer may take to leave
  uint32_t readPerEvent = 65536;  // bytes read from one connection per socket message
};
void SetOptions(const Options& options);
const Options& GetOptions();
// The connections one address may hold (maxPerAddress, or its default).
uint32_t PlacesPerAddress();
// Reads the settings of the machine's key "Software\Fenmoor\VARN" into the
// options here, in VKclients and of the virtual machine: "ListenAddress"
// (dotted text), "Port" (the port to listen on in place of the "varn"
// service's; 0 any free port), "MaxClients", "MaxClientsPerAddress",
// "IdleLimit" (seconds; 0 none), "TaskTimeLimit" (seconds a task may run;
// 0 none), "RemoteAccess" (the level of a client from another machine
// without a project: 0 read-only, 1 read-write), "RemoteAdmins" and
// "RemotePlainKeys" (1: allowed). Missing values keep the defaults.
void ReadSettings();

// The server-mode flag: the program keeps running without clients.
void SetServerMode(bool on);
bool ServerMode();

// Starts timer 2 and listens (logged "VARN started listening on" with the
// port). False when the socket cannot be made.
bool Open(ui::HWND window);
// Stops listening (the connections stay; see CloseAll).
void Close();
// The port listened on (0 when not listening) and whether requests carry
// an HTTP header (the port is 80 or 8080).
uint16_t Port();
bool HttpMode();

// The window's socket message (wParam the socket, lParam its event).
void OnSocketMessage(ui::WPARAM wParam, ui::LPARAM lParam);
// The window's WM_TIMER for timers 1, 2 and 3.
void OnTimer(uintptr_t id);

// Accepts one waiting connection.
void Accept();
// Closes every connection and its client (termination).
void CloseAll();
// The number of open connections.
size_t ConnectionCount();

}  // namespace VKlistener
