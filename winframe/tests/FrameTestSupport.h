// Test helpers of the window framework: every test starts from a fresh
// window core on the virtual clock, with the program's string resources 1
// to 3, settings and runtime folder of its own, and the modules started.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dispatcher.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/RecentFiles.h"
#include "winframe/Registry.h"

namespace frametest {

// Message boxes answered from a script and recorded.
struct ScriptedBoxes {
  struct Shown {
    platform::BoxKind kind;
    std::string title;
    std::string text;
    bool ownerEnabled;
  };
  std::vector<Shown> shown;
  std::deque<platform::BoxAnswer> answers;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    AWindow::Terminate();
    AWindow::Init(ui::kProgramInstance);
    ui::AddString(ui::kProgramInstance, 1, "MainMenu");
    ui::AddString(ui::kProgramInstance, 2, "TestWClass");
    ui::AddString(ui::kProgramInstance, 3, "Test Program");
    MainWindow::Init();
    Dispatcher::Init();
    Alert::Init();
    Message::Init();
    RecentFiles::Terminate();
    Registry::SetProgram("Morvane", "Tester");
    previous_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& r) {
      boxes.shown.push_back({r.kind, std::string(r.title), std::string(r.text),
                             ui::IsWindowEnabled(r.owner)});
      if (boxes.answers.empty()) return platform::HeadlessMessageBox(r);
      platform::BoxAnswer a = boxes.answers.front();
      boxes.answers.pop_front();
      return a;
    });
  }
  void TearDown() override {
    platform::SetMessageBoxHandler(previous_);
    RecentFiles::Terminate();
    ui::Reset();
    AWindow::Terminate();
    Dispatcher::Terminate();
  }

  testing_support::ScratchFolder dir;
  testing_support::ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
  testing_support::ScopedEnvironment user{"VARN_USER_SETTINGS", dir / "user"};
  testing_support::ScopedEnvironment machine{"VARN_MACHINE_SETTINGS", dir / "machine"};
  ScriptedBoxes boxes;

 private:
  platform::MessageBoxHandler previous_;
};

}  // namespace frametest
