// Test helpers of the window framework: every test starts from a fresh
// window core on the virtual clock, with the program's string resources 1
// to 3, settings and runtime folder of its own, and the framework started
// as the programs start it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dispatcher.h"
#include "winframe/Framework.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/RecentFiles.h"
#include "winframe/Registry.h"

namespace frametest {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    ui::AddString(ui::kProgramInstance, 1, "MainMenu");
    ui::AddString(ui::kProgramInstance, 2, "TestWClass");
    ui::AddString(ui::kProgramInstance, 3, "Test Program");
    Framework::Start();
    Dispatcher::Init();
    RecentFiles::Terminate();
    Registry::SetProgram("Morvane", "Tester");
    boxes.ownerEnabled = [](uint32_t owner) { return ui::IsWindowEnabled(owner); };
    boxes.Install();
  }
  void TearDown() override {
    boxes.Remove();
    RecentFiles::Terminate();
    Framework::Stop();
    Dispatcher::Terminate();
  }

  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings{dir};
  testing_support::MessageBoxRecorder boxes;
};

}  // namespace frametest
