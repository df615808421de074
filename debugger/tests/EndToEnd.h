// End-to-end helpers: the test's scratch folder made a program folder of
// the server (projects.xml, a port of its own, the Debugger program, a
// knowledge module compiled with debug information by kdlc), the server
// program started there, a client of the query protocol on a thread of its
// own while the window thread serves the server's messages, and a check of
// the Debugger's line reports against the module's source.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debugger/tests/DebuggerTestSupport.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/ServerProgram.h"
#include "platform/ui/core/Window.h"

namespace debuggertest {

// The module the tests run: a trace text, then a loop that shows its
// variable at each turn until the text has as many letters as the limit.
inline constexpr const char* kModuleSource =
    "// A module for the Debugger's tests.\r\n"
    "MODULE Dbg;\r\n"
    "\r\n"
    "CLIENT TASK Count $limit :$result;\r\n"
    "DEFINE $t;\r\n"
    "BEGIN\r\n"
    "  #debug 'counting';\r\n"
    "  $t := 'x';\r\n"
    "  WHILE NOT $t EQUALS $limit DO\r\n"
    "    $t := $t + 'x';\r\n"
    "    #debug $t;\r\n"
    "  ENDWHILE;\r\n"
    "  $result := $t;\r\n"
    "END Count;\r\n"
    "\r\n"
    "END Dbg\r\n";

inline constexpr const char* kProjects =
    "<?xml version=\"1.0\"?>\r\n<Projects>\r\n\t<Admin name=\"boss\"></Admin>\r\n\t<Project>\r\n"
    "\t\t<Name>Open</Name>\r\n\t\t<Home>.\\</Home>\r\n\t\t<Users><User name=\"writer\"></User></Users>\r\n"
    "\t</Project>\r\n</Projects>\r\n";

// Runs a program to its end; its exit code, -1 when it could not start.
inline int RunToEnd(const std::string& program, const std::vector<std::string>& argv) {
  int pid = -1, error = 0, code = -1;
  if (!platform::Spawn(program, argv, {}, pid, error)) return -1;
  return platform::WaitChild(pid, code) ? code : -1;
}

// The folder as the server's program folder (VARN_HOME, with the runtime
// folder and the settings stores the fixture points at "run", "user" and
// "machine"): false with what failed.
inline bool MakeProgramFolder(const testing_support::ScratchFolder& dir, std::string& error) {
  ::mkdir((dir / "System").c_str(), 0755);
  ::mkdir((dir / "Models").c_str(), 0755);
  ::mkdir((dir / "machine").c_str(), 0755);
  testing_support::WriteFile(dir / "projects.xml", kProjects);
  testing_support::WriteFile(dir / "machine/machine.reg", "[Software\\Fenmoor\\VARN]\n\"Port\"=dword:00000000\n");
  if (!platform::CopyFile(std::string(VARN_BINARY_DIR) + "/debugger/debugger", dir / "debugger") ||
      ::chmod((dir / "debugger").c_str(), 0755) != 0) {
    error = "the Debugger program cannot be copied";
    return false;
  }
  testing_support::WriteFile(dir / "Dbg.kdl", kModuleSource);
  if (RunToEnd(std::string(VARN_BINARY_DIR) + "/tools/kdlc", {"kdlc", "-g", dir / "Dbg.kdl"}) != 0) {
    error = "kdlc -g failed";
    return false;
  }
  return true;
}

using Client = testing_support::QueryConnection;

// Runs work on a thread of its own while this (the window) thread serves
// messages, the server's among them, until it is done or the window
// thread's program is asked to end.
inline void ServeWhile(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
    ui::PostMessage(0, ui::WM_NULL, 0, 0);  // wakes the loop
  });
  ui::RunModalLoop([&] { return done.load(); });
  worker.join();
}

inline std::string Trimmed(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  return start == std::string::npos ? "" : line.substr(start);
}

// Every line report of the output ("Find line <n> <x>" ... "done") shows
// the source's lines: the ones passed marked with '-', the reached one as
// it stands. Returns the reports' reached lines in order; a failure is
// reported through gtest.
inline std::vector<int> CheckLineReports(const std::vector<std::string>& output, const std::vector<std::string>& source) {
  std::vector<int> reached;
  std::regex report("(?:Line )?Find line (-?[0-9]+) (-?[0-9]+)");
  for (size_t i = 0; i < output.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(output[i], m, report)) continue;
    int line = std::stoi(m[1]);
    int last = std::stoi(m[2]);
    int from = last < 0 || line < last ? line : last;
    size_t at = i + 1;
    for (int n = from; n <= line; ++n, ++at) {
      std::string expected = n < static_cast<int>(source.size()) ? source[static_cast<size_t>(n)] : "";
      if (n < line) expected = expected.empty() ? "-" : "-" + expected.substr(1);
      EXPECT_LT(at, output.size());
      if (at >= output.size()) return reached;
      EXPECT_EQ(output[at], expected) << "report of line " << line << " at output line " << i;
    }
    EXPECT_LT(at, output.size());
    if (at < output.size()) {
      EXPECT_EQ(output[at], "done");
    }
    reached.push_back(line);
  }
  return reached;
}

inline std::vector<std::string> SourceLines() {
  std::vector<std::string> lines;
  std::string text = kModuleSource;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The Debugger's window with the server program running in the test's
// folder, made a program folder: StartServer from the fixture's SetUp,
// after the window's own; the server ended in TearDown.
class ServedWindow : public DebuggerWindow {
 protected:
  void StartServer() {
    std::string error;
    ASSERT_TRUE(MakeProgramFolder(dir, error)) << error;
    ASSERT_TRUE(server.Start(dir.Path())) << server.Output();
  }
  void TearDown() override {
    // The server clears the window of its clients' Debugger as it ends:
    // served meanwhile.
    ServeWhile([&] { server.Stop(); });
    DebuggerWindow::TearDown();
  }

  testing_support::ScopedEnvironment home{"VARN_HOME", dir.Path() + "/"};
  testing_support::ServerProgram server;
};

}  // namespace debuggertest
