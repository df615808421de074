// The Debugger on a real desktop: its Find dialog, opened with Ctrl+F,
// shows every label whole (the direction's "Down" fits its place).
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Window;

// Starts the Debugger program by itself on the test desktop, drives it with key presses and judges
// a screenshot of the dialog. SetUp lays out the folders that the test then names in the program's
// environment; TearDown prints a screenshot and the program's log only when a check failed after
// the start.
class DebuggerDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so no folder is made and the test body does not run, though
    // TearDown still does.
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    home = desk.Folder() + "/debugger/";
    for (const char* sub : {"run", "user", "machine"}) std::filesystem::create_directories(home + sub);
    std::filesystem::permissions(home + "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    if (HasFailure() && debugger.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("end") << "\ndebugger's output:\n" << debugger.Log() << std::endl;
    }
  }

  desktop::Desktop desk;
  // Declared after desk, so it is destroyed before the desktop it was started on.
  desktop::Program debugger;
  std::string home;
};

TEST_F(DebuggerDesktop, TheFindDialogShowsItsLabelsWhole) {
  debugger = desk.Start(std::string(VARN_BINARY_DIR) + "/debugger/debugger", {},
                        {{"VARN_HOME", ""},
                         {"VARN_RUNTIME_DIR", home + "run"},
                         {"VARN_USER_SETTINGS", home + "user"},
                         {"VARN_MACHINE_SETTINGS", home + "machine"}},
                        home);
  Window main = desk.WaitWindow("Debugger");
  ASSERT_TRUE(main.Ok());
  desk.WaitSteady();
  desk.Key("ctrl+f");
  Window find = desk.WaitWindow("Find...");
  ASSERT_TRUE(find.Ok());
  desk.WaitSteady();
  desktop::Image shot = desk.Shot();
  for (const char* label : {"Find what:", "Match case", "Use wildcards", "Direction", "Up", "Down"}) {
    EXPECT_TRUE(desktop::ShowsWhole(shot, find.rect, label))
        << label << " is cut (screenshot " << desk.SaveShot("find") << ")";
  }
  desk.Key("Escape");
  EXPECT_TRUE(desk.WaitGone("Find..."));
}

}  // namespace
