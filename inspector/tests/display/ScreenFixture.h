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
#include "platform/tests/MessageBoxRecorder.h"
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
    boxes_.Install();
  }
  // In the reverse order of SetUp: the display's own box handler goes
  // with the display.
  void TearDown() override {
    boxes_.Remove();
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
  // The message boxes shown, each answered No.
  testing_support::MessageBoxRecorder boxes_{testing_support::MessageBoxRecorder::Otherwise::No, false};
};

}  // namespace delver_test
