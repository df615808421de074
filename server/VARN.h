// The server program: start-up, its hidden frame window, and the two forms
// it runs in.
//
// Foreground (no ?SERVICE): the program runs in the terminal until it is
// closed. It says where it listens on standard output. Signals stand for
// the tray menu and the session's end:
//   SIGUSR1  Info: the status dump to the Debugger window
//   SIGUSR2  Profiler on or off
//   SIGINT   Exit: with clients connected and a terminal on the standard
//            input it asks first (a second SIGINT answers yes); without a
//            terminal the answer is no
//   SIGTERM  close at once
//   SIGHUP   the session ends: models closed, then the program ends
// Without ?SERVER the program closes itself 2 s after its last client left.
//
// Service (?SERVICE, run by systemd with Type=notify): the log is open and
// the server mode on. Readiness ("READY=1") is reported only once the
// listener is open; SIGTERM (the stop) and SIGPWR (system shutdown) end it
// after the request being served, with "STOPPING=1" first; the models are
// closed (written back) before the program exits. A start whose listener
// cannot be opened exits with status 1 and never reports readiness.
//
// Either way the end closes every connection, the models, a Debugger the
// server started, and the log; the exit status is 0 after a start whose
// listener opened, else 1.
//
// Only one server runs per user: a second start logs "already running!"
// and exits with status 1.
#pragma once

#include <string_view>

namespace VARN {

constexpr std::string_view kServiceName = "VARN Knowledge Server";
constexpr std::string_view kWindowClass = "VARNWClass";

// Commands of the window (the tray menu's items).
constexpr unsigned kInfoCommand = 11;
constexpr unsigned kAboutCommand = 12;
constexpr unsigned kProfilerCommand = 13;
constexpr unsigned kExitCommand = 19;

// The network and the virtual machine started with the hooks through which
// they see the server's clients (part of the program's start-up).
void StartMachine();

// The program's entry; answers the exit status.
int ServerEntry(int argc, const char* const* argv);

// The frame window and its loop; false when the listener never opened.
bool ServerMain();
// The service form around ServerMain; answers the exit status.
int ServiceMain();
// Ends the loop after the request being served (the stop and the session's
// end): the window closes without asking.
void Shutdown();

}  // namespace VARN
