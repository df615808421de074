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
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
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
    boxes.Install();
    ASSERT_TRUE(Debugger::Start());
    ASSERT_TRUE(Debugger::Open());
    ASSERT_NE(Debugger::OutputWindow(), 0u);
  }
  void TearDown() override {
    Debugger::Finish();
    boxes.Remove();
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
  testing_support::SettingsEnvironment settings{dir};
  testing_support::MessageBoxRecorder boxes;
};

}  // namespace debuggertest
