// The server program's switches, its entries in the settings store, and
// the profiler.
//
// Switches: each argument of the command line (the first 200 characters)
// is matched ignoring case against a switch word whose first character may
// be any one character, so "/regserver", "-RegServer" and "xREGSERVER" all
// name ?REGSERVER ("REGSERVER" alone does not):
//   ?REGSERVER    write the registration and end (wins over ?UNREGSERVER)
//   ?UNREGSERVER  delete the registration and end
//   ?SERVICE      run under the service manager
//   ?SERVER       keep running without clients
//   ?LOG          write the server log varn.log
//   ?DEBUG        write the debug log debug.txt
//
// Registration (machine settings; the classes root holds the file types):
//   HKEY_LOCAL_MACHINE\Software\Fenmoor\VARN   Home, Version
//   HKEY_CLASSES_ROOT\.vvm = "vvmfile", vvmfile = "VARN Virtual Machine
//   File", vvmfile\DefaultIcon = program + ",1"; the same for .vlib with
//   vlibfile = "VARN Library".
// "Version" is written only when the current user's value under the same
// key differs from the program's FileVersion. Unregistration deletes the
// machine key, ".vvm" and "vvmfile"; the library types stay.
//
// The profiler: while it is on, every query's time is added to an entry
// named by its module, "." and its task (40 characters), and the table of
// entries is written to the Debugger window through the trace whenever more
// than 999 ms were measured since the last table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VKstartup {

constexpr size_t kArgumentWidth = 200;
constexpr size_t kProfileNameWidth = 40;
constexpr uint32_t kProfilePrintMs = 999;  // a table once more than this was measured

// The program's arguments (after the program name), from main.
void SetArguments(int argc, const char* const* argv);
const std::vector<std::string>& Arguments();
// True when the argument is the switch (word without its leading "?").
bool IsSwitch(std::string_view argument, std::string_view word);
bool HasSwitch(std::string_view word);
// True when every argument is one of the switches above; a word that is no
// switch ("--help", a mistyped one) makes the program say how to use it
// (Usage) and end with status 2, starting nothing.
bool OnlySwitches();
std::string Usage();
constexpr int kUsageStatus = 2;

// First pass: ?SERVICE sets service; ?REGSERVER registers, else
// ?UNREGSERVER unregisters. True when either was given (the program then
// ends); ok is false when the settings could not be written.
bool ParseFirst(bool& service, bool& ok);
// Second pass: ?SERVER sets the server mode, ?LOG opens the log, ?DEBUG
// switches the debug log on.
void ParseSecond();

bool Register();
bool Unregister();

// ---- The profiler ----

struct ProfileEntry {
  std::string name;
  uint32_t calls = 0;
  uint32_t milliseconds = 0;
};

// Switches the profiler on (an empty table) or off (the table dropped
// without printing). The window menu's item 13 shows the state.
void ToggleProfiler();
bool ProfilerOn();
// Around every query (from the dispatcher).
void StartTiming();
void RecordTiming(std::string_view task, std::string_view module);
void PrintProfile();
const std::vector<ProfileEntry>& Profile();
// The profiler's tick (milliseconds, wrapping at 2^32); tests set their own.
using TickProc = uint32_t (*)();
void SetTickForTesting(TickProc tick);
// Drops the table (the termination procedure).
void Terminate();

}  // namespace VKstartup
