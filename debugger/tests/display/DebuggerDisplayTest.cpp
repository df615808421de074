// The Debugger's window on Qt's offscreen display, fed by the real server
// running a task of a module compiled by kdlc with debug information: the
// picture shows the module's name, the source lines the task passed, its
// trace text and the variable's values, against a reference image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/Debugger.h"
#include "debugger/tests/DebuggerTestSupport.h"
#include "debugger/tests/EndToEnd.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "winframe/TextWindowInt.h"

// Qt keeps some storage of the libraries below it to the end of the
// process (fontconfig, D-Bus): named here for the leak check of the
// sanitizer build; nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

using Strings = std::vector<std::string>;

class DebuggerDisplay : public debuggertest::ServedWindow {
 protected:
  void AttachDisplay() override { attached = uiqt::Attach(); }
  void DetachDisplay() override { uiqt::Detach(); }
  void SetUp() override {
    DebuggerWindow::SetUp();
    ASSERT_TRUE(attached) << "no Qt platform";
    ui::MoveWindow(Debugger::Window(), 0, 0, 560, 640, true);
    StartServer();
  }
  static void Pump() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }

  bool attached = false;
  // Qt's runtime folder in the test's own folder too.
  testing_support::ScopedEnvironment qtRuntime{"XDG_RUNTIME_DIR", dir / "run"};
};

TEST_F(DebuggerDisplay, TheWindowShowsTheTracedTask) {
  debuggertest::Client client(server.Port());
  std::string answer;
  debuggertest::ServeWhile([&] {
    client.Exchange("<User>writer</User><Project>Open</Project>");
    answer = client.Exchange("<Query module=\"Dbg\" task=\"Count\"><Text>xx</Text></Query>");
  });
  ASSERT_EQ(answer, "<VARN><Reply module=\"Dbg\" task=\"Count\"><Text>xx</Text></Reply></VARN>");
  ui::HWND out = Debugger::OutputWindow();
  Strings lines = debuggertest::WindowLines(out);
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[1], "MODULE Dbg;");
  EXPECT_EQ(lines[27], "    $t = 'xx'") << testing::PrintToString(lines);
  // The view from the top; the first line (the source's path in the scratch
  // folder) is left out of the comparison.
  TextWindow::GotoPosition(out, 1, 0);
  TextWindow::GotoPosition(out, 0, 0);
  Pump();
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(out, image));
  const int32_t skip = TextWindow::StateOf(out)->lineHeight;
  ASSERT_GT(image.height, skip);
  image.pixels.erase(image.pixels.begin(), image.pixels.begin() + static_cast<long>(skip) * image.width);
  image.height -= skip;
  screentest::Compare(image, "debugger/tests/display/screens", "debugger-trace");
}

}  // namespace
