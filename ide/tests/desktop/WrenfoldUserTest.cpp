// Wrenfold driven as a user drives it on a real desktop: the menus that
// need a source are greyed without one, a compile that cannot write its
// module says so, Make says where it stopped (the Errors dialog counting
// what Find next reaches) and what it did, keeping the source window the
// user works in, and Online Help opens the page beside the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/tests/ScratchFolder.h"
#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Rect;
using desktop::Window;

const std::string kBuild = VARN_BINARY_DIR;

class WrenfoldUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    folder = desk.Folder() + "/wrenfold/";
    project = folder + "shop/";
    for (const std::string& sub : {project, folder + "user", folder + "machine", folder + "run"}) {
      std::filesystem::create_directories(sub);
    }
    std::filesystem::permissions(folder + "run", std::filesystem::perms::owner_all);
    // The frame large enough to show its menus, its pane and a source.
    testing_support::WriteFile(folder + "user/user.reg", "[Software\\Morvane\\Wrenfold]\n\"Window\"=\"0 0 900 600\"\n");
    testing_support::WriteFile(project + "Clean.kdl", "MODULE Clean;\r\nCLIENT TASK Hello;\r\nBEGIN\r\nEND Hello;\r\nEND Clean\r\n");
    // A warning (an unused parameter) before an error.
    testing_support::WriteFile(project + "Mixed.kdl",
          "MODULE Mixed;\r\nTASK Quiet %unused;\r\nBEGIN\r\nEND Quiet;\r\n"
          "CLIENT TASK Hello;\r\nBEGIN\r\n  foo;\r\nEND Hello;\r\nEND Mixed\r\n");
    testing_support::WriteFile(project + "Shop.prj", "Clean.kdl\r\nMixed.kdl\r\nINCLUDE: \r\n");
    testing_support::WriteFile(folder + "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder + "opened.txt'\n");
    std::filesystem::permissions(folder + "opener.sh", std::filesystem::perms::owner_all);
  }

  void TearDown() override {
    if (HasFailure() && wrenfold.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("wrenfold-user") << "\nwrenfold's output:\n"
                << wrenfold.Log() << std::endl;
    }
  }

  // Clicks the pane's Make button: the one beside "Include..." (the check
  // box "Make VARN Library" below it shows the word too).
  bool ClickMake(const Window& frame) {
    Rect include = desk.WaitText(frame.rect, "Include...");
    if (include.width == 0) return false;
    return desk.ClickText(Rect{frame.rect.x, include.y - 6, include.x - frame.rect.x, include.height + 12}, "Make");
  }

  // The menu bar of the frame: the strip under its caption.
  static Rect MenuBar(const Window& frame) { return Rect{frame.rect.x, frame.rect.y, frame.rect.width, 24}; }

  // Waits for a message box (titled after the program, smaller than the
  // frame) whose text begins with text (its first line: a long text wraps
  // where its paths make it), and closes it with its OK button.
  bool BoxSays(const std::string& text) {
    Window box;
    bool shown = desk.WaitUntil([&] {
      for (const Window& w : desk.Windows()) {
        if (w.title == "Wrenfold" && w.rect.height < 300 && desktop::ShowsText(desk.Shot(), w.rect, text)) {
          box = w;
          return true;
        }
      }
      return false;
    }, 20);
    if (shown) {
      desk.ClickText(box.rect, "OK");
      desk.WaitUntil([&] { return !desk.Find("Wrenfold").Ok() || desk.Find("Wrenfold").id != box.id; }, 10);
    }
    return shown;
  }

  desktop::Desktop desk;
  desktop::Program wrenfold;
  std::string folder, project;
};

TEST_F(WrenfoldUser, GreyedMenusCompileMakeAndHelp) {
  wrenfold = desk.Start(kBuild + "/ide/wrenfold", {project + "Shop.prj"},
                        {{"VARN_HOME", ""},
                         {"VARN_USER_SETTINGS", folder + "user"},
                         {"VARN_MACHINE_SETTINGS", folder + "machine"},
                         {"VARN_RUNTIME_DIR", folder + "run"},
                         {"VARN_OPENER", folder + "opener.sh"}},
                        folder);
  Window frame = desk.WaitWindow("Wrenfold");
  ASSERT_TRUE(frame.Ok());
  ASSERT_GT(desk.WaitText(frame.rect, "Mixed.kdl").width, 0) << "the project did not open";
  desk.WaitSteady();

  // No source open: Edit, Macro, Compile and Window are greyed (no live
  // text), File, Options and Help are not.
  desktop::Image shot = desk.Shot();
  for (const char* title : {"File", "Options", "Help"}) {
    EXPECT_TRUE(desktop::ShowsText(shot, MenuBar(frame), title)) << title;
  }
  for (const char* title : {"Edit", "Macro", "Compile", "Window"}) {
    EXPECT_FALSE(desktop::ShowsText(shot, MenuBar(frame), title)) << title << " is not greyed";
  }

  // Online Help: the page beside the program.
  ASSERT_TRUE(desk.ClickText(MenuBar(frame), "Help"));
  ASSERT_TRUE(desk.ClickText(Rect{0, 0, desk.ScreenWidth(), desk.ScreenHeight()}, "Online Help"));
  EXPECT_TRUE(desk.WaitUntil([&] { return !testing_support::ReadFile(folder + "opened.txt").empty(); }, 10));
  EXPECT_EQ(testing_support::ReadFile(folder + "opened.txt"), "file://" + kBuild + "/ide/help/wrenfold.htm\n");

  // The user opens Clean.kdl from the pane; with a source the menus live.
  ASSERT_TRUE(desk.ClickText(frame.rect, "Mixed.kdl"));  // the first entry no longer highlighted
  Rect entry = desk.WaitText(frame.rect, "Clean.kdl");
  desk.DoubleClick(entry.CenterX(), entry.CenterY());
  // (A source window shows its caret's place and the insert mode in the
  // status bar; without one the bar is empty.)
  ASSERT_GT(desk.WaitText(frame.rect, "INS").width, 0) << "the source did not open";
  EXPECT_GT(desk.WaitText(MenuBar(frame), "Compile").width, 0);

  // Compile with no "System" folder beside the source: said on screen.
  ASSERT_TRUE(desk.ClickText(MenuBar(frame), "Compile"));
  ASSERT_TRUE(desk.ClickText(Rect{0, 0, desk.ScreenWidth(), desk.ScreenHeight()}, "Current"));
  EXPECT_TRUE(BoxSays("The destination file")) << "the failed compile is not shown";
  desk.WaitSteady();

  // Make stops at Mixed.kdl: the Errors dialog counts its one error, and
  // the user is told where Make stopped.
  std::filesystem::create_directories(project + "System");
  ASSERT_TRUE(ClickMake(frame));
  EXPECT_TRUE(BoxSays("Make of Shop stopped:")) << "Make does not say where it stopped";
  EXPECT_TRUE(desk.WaitWindow("Error... (1/1)").Ok()) << "the caption counts what Find next never reaches";
  desk.ClickText(desk.WaitWindow("Error... (1/1)").rect, "Cancel");
  desk.WaitSteady();

  // Without Mixed.kdl Make goes through, says so, and the source window
  // the user opened stays.
  ASSERT_TRUE(desk.ClickText(frame.rect, "Mixed.kdl"));
  // "Delete" is the third of the buttons "Add...", "New...", "Delete",
  // equally spaced.
  Rect add = desk.WaitText(frame.rect, "Add...");
  Rect fresh = desk.WaitText(frame.rect, "New...");
  ASSERT_GT(add.width * fresh.width, 0);
  desk.Click(2 * fresh.CenterX() - add.CenterX(), fresh.CenterY());
  desk.WaitSteady();
  ASSERT_TRUE(ClickMake(frame));
  EXPECT_TRUE(BoxSays("Make of Shop is done.")) << "Make ends without a word";
  desk.WaitSteady();
  EXPECT_GT(desk.WaitText(frame.rect, "INS").width, 0) << "Make closed the user's source window";
  EXPECT_TRUE(std::filesystem::exists(project + "System/Shop.vlib"));
}

}  // namespace
