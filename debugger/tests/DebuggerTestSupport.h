// Test helpers of the Debugger: a fresh window core with the program's
// resources, a settings store, runtime folder and message boxes of the
// test's own; the program started and its window opened; the output
// window's lines read through the text window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/Debugger.h"
#include "platform/MessageBox.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/TextWindow.h"

namespace debuggertest {

// Every line of a text window, the last one included.
inline std::vector<std::string> WindowLines(ui::HWND window) {
  std::vector<std::string> lines;
  TextWindow::GotoPosition(window, 0, 0);
  std::string line;
  do {
    TextWindow::GetLine(window, line);
    lines.push_back(line);
  } while (TextWindow::NextLine(window, false));
  return lines;
}

class DebuggerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    AttachDisplay();
    ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(std::string(r.text));
      return platform::HeadlessMessageBox(r);
    });
    ASSERT_TRUE(Debugger::Start());
    ASSERT_TRUE(Debugger::Open());
    ASSERT_NE(Debugger::OutputWindow(), 0u);
  }
  void TearDown() override {
    Debugger::Finish();
    platform::SetMessageBoxHandler(previous_);
    ui::Reset();
    DetachDisplay();
  }
  // A display for the window (none: headless).
  virtual void AttachDisplay() {}
  virtual void DetachDisplay() {}
  // The output once the records waiting in the queue are shown.
  std::vector<std::string> Output() {
    ui::PumpMessages();
    return WindowLines(Debugger::OutputWindow());
  }

  testing_support::ScratchFolder dir;
  testing_support::ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
  testing_support::ScopedEnvironment user{"VARN_USER_SETTINGS", dir / "user"};
  testing_support::ScopedEnvironment machine{"VARN_MACHINE_SETTINGS", dir / "machine"};
  std::vector<std::string> boxes;

 private:
  platform::MessageBoxHandler previous_;
};

}  // namespace debuggertest
