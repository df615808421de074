// The program started headless for a test: its own program folder,
// settings and runtime folder, message boxes answered from a script, and
// helpers that read the frame's status bar, menus and toolbar.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ide/FrameToolbar.h"
#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "platform/MessageBox.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/TextWindow.h"

namespace wftest {

// Brings the program up in the test's own process and takes it down again around each test. SetUp
// resets the ui layer and hooks up the log and the box recorder before the start, so output and
// boxes of the start itself are caught too. Tests then send messages to the frame or the active
// text, pump, and read the resulting state back through the static helpers.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
    ui::SetHeadlessLog([this](std::string_view line) { headless.emplace_back(line); });
    boxes.Install();
    BeforeStart();
    // A failed start ends SetUp here and skips the test body, but TearDown still runs.
    ASSERT_TRUE(Wrenfold::Start(arguments));
    Pump();
  }
  void TearDown() override {
    Wrenfold::Finish();
    ui::Reset();
    ui::ClearScriptedAnswers();
    // The log callback holds this fixture's address, so it must be dropped before the fixture
    // dies.
    ui::SetHeadlessLog(nullptr);
    boxes.Remove();
  }
  // Runs when dir exists but the program has not started: the place to write files and set
  // arguments.
  virtual void BeforeStart() {}

  static void Pump() {
    for (int i = 0; i < 4; ++i) ui::PumpMessages();
  }
  static void Command(ui::UINT id) {
    ui::SendMessage(Wrenfold::FrameHandle(), ui::WM_COMMAND, id, 0);
    Pump();
  }
  static ui::HWND ActiveText() { return SourceWindow::TextOf(SourceWindow::ActiveChild()); }
  static void Type(std::string_view text) {
    ui::HWND w = ActiveText();
    // The cast keeps a byte above 127 positive: 0xE4 goes out as 228, not as -28 where char is
    // signed.
    for (char c : text) ui::SendMessage(w, ui::WM_CHAR, static_cast<unsigned char>(c), 0);
    Pump();
  }
  // Line and column count from 0, so {4, 2} is "Ln: 5 Col: 3" in the status bar.
  static std::pair<int32_t, int32_t> Caret(ui::HWND text) {
    int32_t line = -1, column = -1;
    TextWindow::GetCaret(text, line, column);
    return {line, column};
  }

  // The commands of the toolbar buttons that show.
  static std::vector<int32_t> ShownButtons() {
    std::vector<ui::ToolButton> buttons;
    ui::HIMAGELIST a, b, c;
    std::vector<int32_t> shown;
    if (!ui::GetToolButtons(ToolbarOf(), buttons, a, b, c)) return shown;
    for (const auto& t : buttons) {
      // Disabled buttons stay in the list; only separators and hidden ones drop out.
      if (t.button.fsStyle == ui::TBSTYLE_SEP || (t.button.fsState & ui::TBSTATE_HIDDEN)) continue;
      shown.push_back(t.button.idCommand);
    }
    return shown;
  }
  static uint8_t ButtonState(int32_t command) {
    std::vector<ui::ToolButton> buttons;
    ui::HIMAGELIST a, b, c;
    ui::GetToolButtons(ToolbarOf(), buttons, a, b, c);
    for (const auto& t : buttons)
      if (t.button.idCommand == command && t.button.fsStyle != ui::TBSTYLE_SEP) return t.button.fsState;
    // 0 also means that no button has this command.
    return 0;
  }
  static ui::HWND ToolbarOf() { return FrameToolbar::Handle(); }
  static int MenuState(ui::UINT id) { return ui::GetMenuState(MainWindow::Menu(), id, ui::MF_BYCOMMAND); }
  static int PopupState(int position) {
    return ui::GetMenuState(MainWindow::Menu(), static_cast<ui::UINT>(position), ui::MF_BYPOSITION);
  }

  void WriteFile(const std::string& path, const std::string& text) {
    // Binary mode keeps each "\r\n" as given.
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Must stay declared before settings, which is built from it and destroyed first.
  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings{dir, dir.Path()};
  std::string arguments;
  testing_support::MessageBoxRecorder boxes;
  std::vector<std::string> headless;
};

}  // namespace wftest
