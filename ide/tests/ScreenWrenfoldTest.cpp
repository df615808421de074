// Screenshots on Qt's offscreen platform: a source window in its colours
// with a line the compiler found an error on, the Errors dialog, the
// frame with its toolbar, status bar and project pane, and the pane with a
// project beside the Replace dialog, each
// against its reference image in tests/screens/ (VARN_UPDATE_SCREENSHOTS=1
// writes them anew).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "compiler/WFerrors.h"
#include "ide/ErrorsDialog.h"
#include "ide/FindDialog.h"
#include "ide/ProjectPane.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "winframe/Registry.h"

// Leaks that are not ours: the libraries below Qt keep storage to the end
// of the process. Read by the leak checker of the sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

class WrenfoldScreen : public wftest::Program {
 protected:
  // A fixed-pitch font from the settings, as a user would choose one.
  void BeforeStart() override {
    ::mkdir((dir / "qt").c_str(), 0700);  // Qt takes a runtime folder only its owner may enter
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
    Registry::SetProgram("Morvane", "Wrenfold");
    Registry::WriteSetting("Font", "Name", "DejaVu Sans Mono");
  }
  void TearDown() override {
    wftest::Program::TearDown();
    uiqt::Detach();
  }
  // Qt's runtime folder inside the test's folder too.
  testing_support::ScopedEnvironment qtRuntime{"XDG_RUNTIME_DIR", dir / "qt"};

  static void Settle() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }
  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "ide/tests/screens", name);
  }
};

TEST_F(WrenfoldScreen, AColouredSourceWindowAndTheErrorsDialog) {
  std::string source = dir / "Demo.kdl";
  WriteFile(source,
            "// Demo: greets its caller\r\n"
            "MODULE Demo;\r\n"
            "#checking on\r\n"
            "CLIENT TASK Hello @db $name;\r\n"
            "BEGIN\r\n"
            "  \\IFDEBUG\r\n"
            "  x := 'a//b'; // kept\r\n"
            "  \\ENDIF\r\n"
            "  SELECT NODE %n FROM topNode;\r\n"
            "END Hello;\r\n"
            "END Demo\r\n");
  ui::MoveWindow(Wrenfold::FrameHandle(), 0, 0, 560, 380, true);
  Wrenfold::OpenPath(source);
  Settle();
  ui::HWND child = SourceWindow::ActiveChild();
  ui::RECT r;
  ui::GetClientRect(ui::GetParent(child), r);
  ui::MoveWindow(child, 0, 0, r.right, r.bottom, true);
  Command(Wrenfold::kCompile);
  Settle();
  ASSERT_GE(WFerrors::Count(), 1);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kCancel, 0);
  Command(Wrenfold::kCompile);  // again: the dialog as it opens
  Settle();
  dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(SourceWindow::TextOf(child), image));
  Compare(image, "source-window");
  ASSERT_TRUE(uiqt::Grab(dialog, image));
  Compare(image, "errors-dialog");
  // The frame with its menu, toolbar (Include debug pressed) and status bar.
  Command(Wrenfold::kIncludeDebug);
  Settle();
  ASSERT_TRUE(uiqt::Grab(Wrenfold::FrameHandle(), image));
  Compare(image, "frame");
}

TEST_F(WrenfoldScreen, TheProjectPaneAndTheReplaceDialog) {
  WriteFile(dir / "Animals.kdl", "MODULE Animals;\r\nEND Animals\r\n");
  WriteFile(dir / "Shop.kdl", "MODULE Shop;\r\nEND Shop\r\n");
  WriteFile(dir / "Shop.prj", "Shop.kdl\r\nAnimals.kdl\r\nINCLUDE: \r\n");
  ui::MoveWindow(Wrenfold::FrameHandle(), 0, 0, 560, 380, true);
  Wrenfold::OpenPath(dir / "Shop.prj");
  Wrenfold::OpenPath(dir / "Shop.kdl");
  Settle();
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(ProjectPane::Window(), image));
  Compare(image, "project-pane");
  Command(Wrenfold::kReplace);
  Settle();
  ui::HWND dialog = FindDialog::Window();
  ASSERT_NE(dialog, 0u);
  ui::SetWindowText(ui::GetDlgItem(dialog, FindDialog::kFindText), "Shop");
  ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(FindDialog::kFindText, ui::EN_CHANGE), 0);
  ui::SendMessage(dialog, ui::WM_COMMAND, FindDialog::kFindNext, 0);
  Settle();
  ASSERT_TRUE(uiqt::Grab(dialog, image));
  Compare(image, "replace-dialog");
}

}  // namespace
