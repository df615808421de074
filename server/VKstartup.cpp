/*
 * Keeps the command line, acts on its switches and times queries. SetArguments must come first,
 * since the switch tests read the words it stores; ParseFirst carries out registration and
 * ParseSecond sets up a running server. With the profiler on, StartTiming and RecordTiming bracket
 * a query and add its milliseconds to a table by module and task, which is printed to the trace
 * once enough time has gathered.
 */
#include "server/VKstartup.h"

#include <algorithm>
#include <cstdio>

#include "foundation/DebugLog.h"
#include "foundation/VersionInfo.h"
#include "platform/Clock.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/SettingsStore.h"
#include "platform/ui/core/Menu.h"
#include "server/VKlistener.h"
#include "server/VKlog.h"
#include "vm/VMtrace.h"
#include "winframe/MainWindow.h"

namespace VKstartup {
namespace {

constexpr std::string_view kMachineKey = "Software\\Fenmoor\\VARN";
constexpr uint32_t kProfilerCommand = 13;

struct State {
  std::vector<std::string> arguments;
  bool profiling = false;  // the table exists
  std::vector<ProfileEntry> profile;
  bool timing = false;     // a query is being timed
  uint32_t startTick = 0;
  uint32_t total = 0;      // milliseconds measured since the last table
  TickProc tick = nullptr;
};

State& Module() {
  // Lives for the process: the command line and profiling; Terminate ends it.
  static State state;
  return state;
}

// Cut to 32 bits, the value wraps after about 49.7 days, so only the difference of two ticks is of
// use. A tick set by a test replaces the clock.
uint32_t Tick() {
  if (Module().tick != nullptr) return Module().tick();
  return static_cast<uint32_t>(platform::SteadyMilliseconds());
}

std::string FileVersion() {
  char version[64] = {};
  if (!VersionInfo::GetValue(version, sizeof version, "FileVersion")) return std::string();
  return version;
}

bool WriteText(uint32_t root, std::string_view key, std::string_view name, std::string_view text) {
  return platform::WriteTextSetting(root, key, name, text);
}

// Never cuts: a text as wide as the column or wider comes back unchanged and moves what follows it
// to the right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

void SetArguments(int argc, const char* const* argv) {
  platform::SetArguments(argc, argv);
  State& s = Module();
  s.arguments.clear();
  for (int i = 1; i < argc; ++i) s.arguments.emplace_back(platform::InternalName(argv[i]));
}

const std::vector<std::string>& Arguments() { return Module().arguments; }

// Only the first kArgumentWidth characters count, the leading one may be anything, and case is
// ignored: "-log" and "/LOG" have 3 + 1 characters and match "LOG", while "log" has 3 and does
// not. The length test comes first, so substr(1) is not reached with an empty argument.
bool IsSwitch(std::string_view argument, std::string_view word) {
  argument = argument.substr(0, kArgumentWidth);
  return argument.size() == word.size() + 1 && platform::SameNameIgnoringCase(argument.substr(1), word);
}

bool HasSwitch(std::string_view word) {
  const std::vector<std::string>& arguments = Module().arguments;
  return std::any_of(arguments.begin(), arguments.end(),
                     [&](const std::string& argument) { return IsSwitch(argument, word); });
}

// Also true for an empty command line, since all_of holds when there are no elements.
bool OnlySwitches() {
  static constexpr std::string_view kSwitches[] = {"REGSERVER", "UNREGSERVER", "SERVICE", "SERVER", "LOG", "DEBUG"};
  return std::all_of(Module().arguments.begin(), Module().arguments.end(), [](const std::string& argument) {
    return std::any_of(std::begin(kSwitches), std::end(kSwitches),
                       [&](std::string_view word) { return IsSwitch(argument, word); });
  });
}

std::string Usage() {
  return "usage: varn [-server] [-log] [-debug] [-service] [-regserver] [-unregserver]\n"
         "  -server       keep running without clients (else it ends 2 seconds after the last one)\n"
         "  -log          write the server log varn.log in the program folder\n"
         "  -debug        write the debug log debug.txt in the program folder\n"
         "  -service      run under the service manager\n"
         "  -regserver    write the server's entries in the settings, and end\n"
         "  -unregserver  delete them, and end\n"
         "Any one character may stand before a switch (/log, -LOG); the program folder is the\n"
         "program's own, or VARN_HOME.\n";
}

// True means that registering or unregistering was carried out, with its outcome in ok; otherwise
// ok stays true. service is set in either case. When both switches are given, REGSERVER wins.
bool ParseFirst(bool& service, bool& ok) {
  service = HasSwitch("SERVICE");
  ok = true;
  if (HasSwitch("REGSERVER")) {
    ok = Register();
    return true;
  }
  if (HasSwitch("UNREGSERVER")) {
    ok = Unregister();
    return true;
  }
  return false;
}

void ParseSecond() {
  if (HasSwitch("SERVER")) VKlistener::SetServerMode(true);
  if (HasSwitch("LOG")) VKlog::Open();
  if (HasSwitch("DEBUG")) DebugLog::Enable();
}

bool Register() {
  std::string folder = platform::ProgramFolder();
  std::string version = FileVersion();
  // The &= below does not short-circuit: after a failed write the remaining ones are still tried,
  // and ok ends false.
  bool ok = true;
  platform::Setting mine;
  bool known = platform::ReadSetting(platform::kCurrentUser, kMachineKey, "Version", mine) &&
               mine.kind == platform::SettingKind::Text;
  // Skipped only when the setting read above is a text equal to this version; a missing one or one
  // of another kind leads to the write.
  if (!known || mine.text != version) ok &= WriteText(platform::kLocalMachine, kMachineKey, "Version", version);
  ok &= WriteText(platform::kLocalMachine, kMachineKey, "Home", folder);
  const std::string icon = folder + "varn,1";
  ok &= WriteText(platform::kClassesRoot, ".vvm", "", "vvmfile");
  ok &= WriteText(platform::kClassesRoot, "vvmfile", "", "VARN Virtual Machine File");
  ok &= WriteText(platform::kClassesRoot, "vvmfile\\DefaultIcon", "", icon);
  ok &= WriteText(platform::kClassesRoot, ".vlib", "", "vlibfile");
  ok &= WriteText(platform::kClassesRoot, "vlibfile", "", "VARN Library");
  ok &= WriteText(platform::kClassesRoot, "vlibfile\\DefaultIcon", "", icon);
  return ok;
}

bool Unregister() {
  // A key that is not there is no failure: unregistering twice is fine.
  bool ok = true;
  for (auto [root, key] : {std::pair{platform::kLocalMachine, kMachineKey},
                           std::pair{platform::kClassesRoot, std::string_view(".vvm")},
                           std::pair{platform::kClassesRoot, std::string_view("vvmfile")}}) {
    if (platform::SettingsKeyExists(root, key)) ok &= platform::DeleteSettingsKey(root, key);
  }
  return ok;
}

// ---- The profiler ----

void ToggleProfiler() {
  State& s = Module();
  ui::HMENU menu = MainWindow::Menu();
  if (s.profiling) {
    if (menu != 0) ui::CheckMenuItem(menu, kProfilerCommand, ui::MF_BYCOMMAND | ui::MF_UNCHECKED);
    s.timing = false;
    s.total = 0;
    s.profile.clear();
    s.profiling = false;
  } else {
    s.profile.clear();
    s.profiling = true;
    if (menu != 0) ui::CheckMenuItem(menu, kProfilerCommand, ui::MF_BYCOMMAND | ui::MF_CHECKED);
  }
  if (DebugLog::Logging()) DebugLog::Write(s.profiling ? "Profiler on" : "Profiler off", 1);
}

bool ProfilerOn() { return Module().profiling; }

void StartTiming() {
  State& s = Module();
  if (!s.profiling) return;
  s.startTick = Tick();
  s.timing = true;
}

void RecordTiming(std::string_view task, std::string_view module) {
  State& s = Module();
  // Switching the profiler on or off in the middle of a query leaves timing false, so that query
  // gets no entry.
  if (!s.profiling || !s.timing) return;
  s.timing = false;
  // A start of 4294967290 and a tick of 10 after the wrap give 16 ms.
  uint32_t elapsed = Tick() - s.startTick;  // unsigned: the tick wraps at 2^32
  std::string name = std::string(module) + "." + std::string(task);
  // Cut before the search so that it compares equal to stored names; tasks alike in their first
  // kProfileNameWidth characters share one entry.
  name.resize(std::min(name.size(), kProfileNameWidth));
  auto entry = std::find_if(s.profile.begin(), s.profile.end(),
                            [&](const ProfileEntry& e) { return e.name == name; });
  if (entry == s.profile.end()) {
    s.profile.push_back(ProfileEntry{name, 1, elapsed});
  } else {
    entry->calls += 1;
    entry->milliseconds += elapsed;
  }
  s.total += elapsed;
  if (s.total > kProfilePrintMs) PrintProfile();
}

// The trace is forced on for the table, then put back as it was. Counts restart at 0 but names
// stay, so a task not run since the last table shows 0 calls and "-", which also avoids a division
// by zero. The mean drops its fraction: 10 ms in 3 calls gives 3.
void PrintProfile() {
  State& s = Module();
  s.total = 0;
  bool was = VMtrace::On();
  VMtrace::SetTrace(true);
  VMtrace::WriteLine(Padded("Task", kProfileNameWidth) + "Calls   Time    Mean");
  for (ProfileEntry& entry : s.profile) {
    std::string mean = entry.calls == 0 ? "-" : std::to_string(entry.milliseconds / entry.calls);
    VMtrace::WriteLine(Padded(entry.name, kProfileNameWidth) + Padded(std::to_string(entry.calls), 8) +
                       Padded(std::to_string(entry.milliseconds), 8) + mean);
    entry.calls = 0;
    entry.milliseconds = 0;
  }
  VMtrace::WriteLine("");
  VMtrace::SetTrace(was);
}

const std::vector<ProfileEntry>& Profile() { return Module().profile; }

void SetTickForTesting(TickProc tick) { Module().tick = tick; }

// Ends the profiling only; the stored arguments and a test's tick stay.
void Terminate() {
  State& s = Module();
  s.profile.clear();
  s.profiling = false;
  s.timing = false;
  s.total = 0;
}

}  // namespace VKstartup
