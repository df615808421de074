// The Debugger with the real server: the server program, started in a
// program folder that holds the Debugger program, runs a task of a module
// compiled by kdlc with debug information, and this process's Debugger
// window (headless) shows what the task did. Closed while records arrive,
// the Debugger costs the client nothing: the server starts the program from
// its folder and answers every request.
#include <string>
#include <vector>

#include "debugger/DebugObject.h"
#include "debugger/tests/DebuggerTestSupport.h"
#include "debugger/tests/EndToEnd.h"
#include "foundation/Paragraph.h"
#include "winframe/TextWindowInt.h"

namespace {

using Strings = std::vector<std::string>;

class DebuggerEndToEnd : public debuggertest::ServedWindow {
 protected:
  void SetUp() override {
    DebuggerWindow::SetUp();
    StartServer();
  }
};

TEST_F(DebuggerEndToEnd, ATracedTaskShowsItsModuleLinesVariablesAndTextsInOrder) {
  // The connection stays open to the end: the server clears the Debugger
  // when its client goes.
  debuggertest::Client client(server.Port());
  std::string login, answer;
  debuggertest::ServeWhile([&] {
    login = client.Exchange("<User>writer</User><Project>Open</Project>");
    answer = client.Exchange("<Query module=\"Dbg\" task=\"Count\"><Text>xxxx</Text></Query>");
  });
  EXPECT_EQ(login, "OK");
  EXPECT_EQ(answer, "<VARN><Reply module=\"Dbg\" task=\"Count\"><Text>xxxx</Text></Reply></VARN>");

  Strings output = Output();
  ASSERT_GE(output.size(), 3u) << testing::PrintToString(output);
  EXPECT_TRUE(std::regex_match(output[0], std::regex("[0-9]+ " + dir.Path() + "/Dbg\\.kdl")))
      << output[0];
  // The trace goes on at the task's start: the module is named.
  EXPECT_EQ(output[1], "MODULE Dbg;") << testing::PrintToString(output);
  // Every report shows the source's own lines, and the reports follow the
  // task through its loop: each statement of the body in turn.
  std::vector<int> reached = debuggertest::CheckLineReports(output, debuggertest::SourceLines());
  EXPECT_GE(reached.size(), 10u) << testing::PrintToString(output);
  // The trace texts and the variable's values, in order, indented like the
  // line reached.
  Strings traces;
  for (const std::string& line : output) {
    if (line == "  counting" || line.rfind("    $t = ", 0) == 0) traces.push_back(line);
  }
  EXPECT_EQ(traces, Strings({"  counting", "    $t = 'xx'", "    $t = 'xxx'", "    $t = 'xxxx'"}))
      << testing::PrintToString(output);
}

// A window procedure in front of the Debugger's: closes the window while it
// handles the server's records, once it shows 300 lines.
ui::WNDPROC debuggerProc = nullptr;
bool closed = false;
ui::LRESULT ClosingProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  ui::LRESULT result = ui::CallWindowProc(debuggerProc, window, message, wParam, lParam);
  if (message == 1025 && !closed &&
      Paragraph::LineCount(TextWindow::StateOf(Debugger::OutputWindow())->lines) >= 300) {
    closed = true;
    ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  }
  return result;
}

TEST_F(DebuggerEndToEnd, ClosingTheDebuggerWhileRecordsArriveLosesNoRequest) {
  ui::HWND window = Debugger::Window();
  debuggerProc = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLong(window, ui::GWL_WNDPROC));
  ui::SetWindowLong(window, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(ClosingProc));
  closed = false;
  // Far more records than the ring holds: the server waits for the
  // Debugger while the window closes.
  const std::string limit(400, 'x');
  Strings answers;
  debuggertest::ServeWhile([&] {
    debuggertest::Client client(server.Port());
    answers.push_back(client.Exchange("<User>writer</User><Project>Open</Project>"));
    answers.push_back(client.Exchange("<Query module=\"Dbg\" task=\"Count\"><Text>" + limit + "</Text></Query>"));
    answers.push_back(client.Exchange("<Query module=\"Dbg\" task=\"Count\"><Text>xxx</Text></Query>"));
  });
  EXPECT_TRUE(closed);
  EXPECT_FALSE(ui::IsWindow(window));
  EXPECT_EQ(answers, Strings({"OK",
                              "<VARN><Reply module=\"Dbg\" task=\"Count\"><Text>" + limit + "</Text></Reply></VARN>",
                              "<VARN><Reply module=\"Dbg\" task=\"Count\"><Text>xxx</Text></Reply></VARN>"}));
  // The server started the program from its folder for the records after
  // the close, and closes it when it ends.
  EXPECT_NE(ui::FindWindow("DebuggerWClass", ""), 0u);
  EXPECT_EQ(server.Stop(), 0);
  ui::HWND started = 1;
  for (platform::Deadline end = platform::DeadlineAfter(10000); started != 0 && platform::MillisecondsLeft(end) > 0;) {
    started = ui::FindWindow("DebuggerWClass", "");
    if (started != 0) platform::SleepMilliseconds(20);
  }
  EXPECT_EQ(started, 0u);
}

}  // namespace
