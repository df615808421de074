// The fixture of Delver's screenshot tests: the window framework started
// on Qt's display as the tests without a display start it (see
// ViewTestSupport.h), a settings store of the test's own, message boxes
// recorded (and answered No), and pictures compared with their reference
// images in inspector/tests/screens/ (VARN_UPDATE_SCREENSHOTS=1 writes them
// anew).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/tests/ViewTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"

namespace delver_test {

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() : settings_("VARN_USER_SETTINGS", folder_ / "user") {}

  void SetUp() override {
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
    ASSERT_NO_FATAL_FAILURE(StartWindows());
    old_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      boxes_.push_back(std::string(request.text));
      return platform::BoxAnswer::No;
    });
  }
  // In the reverse order of SetUp: the display's own box handler goes
  // with the display.
  void TearDown() override {
    platform::SetMessageBoxHandler(old_);
    StopWindows();
    uiqt::Detach();
  }

  // Qt's events and the window core's messages handled until both rest.
  static void Pump() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }

  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "inspector/tests/screens", name);
  }

  testing_support::ScratchFolder folder_;
  testing_support::ScopedEnvironment settings_;
  std::vector<std::string> boxes_;  // the texts of the message boxes shown

 private:
  platform::MessageBoxHandler old_;
};

}  // namespace delver_test
