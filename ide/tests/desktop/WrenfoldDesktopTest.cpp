// Wrenfold on a real desktop (an X server with a window manager, input
// through xdotool): what a user meets with mouse and keyboard, checked on
// screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Rect;
using desktop::Window;

class WrenfoldDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    home = desk.Folder() + "/wrenfold/";
    std::filesystem::create_directories(home + "run");
    std::filesystem::permissions(home + "run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home + "settings");
    std::filesystem::create_directories(home + "machine");
  }
  void TearDown() override {
    if (HasFailure() && program.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("end") << "\nwrenfold's output:\n" << program.Log() << std::endl;
    }
  }

  // Starts Wrenfold in its own folders and waits for its main window.
  Window Start(const std::vector<std::string>& arguments = {}) {
    program = desk.Start(std::string(VARN_BINARY_DIR) + "/ide/wrenfold", arguments,
                         {{"VARN_HOME", home},
                          {"VARN_RUNTIME_DIR", home + "run"},
                          {"VARN_USER_SETTINGS", home + "settings"},
                          {"VARN_MACHINE_SETTINGS", home + "machine"}},
                         home);
    Window w = desk.WaitWindow("Wrenfold", true);
    desk.WaitSteady();
    return w;
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream out(home + name, std::ios::binary);
    out << text;
  }

  // Opens a menu of the main window's menu bar and clicks one of its items.
  void Menu(const Window& main, const std::string& title, const std::string& item) {
    ASSERT_TRUE(desk.ClickText(main.rect, title)) << title;
    ASSERT_TRUE(desk.ClickText(Rect{main.rect.x, main.rect.y, desk.ScreenWidth(), desk.ScreenHeight()}, item))
        << title << " > " << item;
  }

  desktop::Desktop desk;
  desktop::Program program;
  std::string home;
};

// The file chooser of File > Open is alive: its controls are drawn live
// (not greyed), it takes typing, Esc closes it, and a typed name opens
// that file.
TEST_F(WrenfoldDesktop, TheOpenChooserTakesTypingAndEsc) {
  Write("first.kdl", "MODULE first;\r\nEND first.\r\n");
  Window main = Start();
  ASSERT_TRUE(main.Ok());
  Menu(main, "File", "Open...");
  Window chooser = desk.WaitWindow("Open...");
  ASSERT_TRUE(chooser.Ok());
  desk.WaitSteady();
  desktop::Image shot = desk.Shot();
  EXPECT_TRUE(desktop::ShowsText(shot, chooser.rect, "Cancel")) << "the chooser's buttons are greyed";
  EXPECT_TRUE(desktop::ShowsText(shot, chooser.rect, "File name:")) << "the chooser's labels are greyed";

  desk.Key("Escape");
  EXPECT_TRUE(desk.WaitGone("Open...")) << "Esc does not close the chooser";

  Menu(main, "File", "Open...");
  ASSERT_TRUE(desk.WaitWindow("Open...").Ok());
  desk.WaitSteady();
  desk.Type(home + "first.kdl");
  desk.Key("Return");
  EXPECT_TRUE(desk.WaitGone("Open...")) << "the typed name did not reach the chooser";
  EXPECT_TRUE(desk.WaitText(main.rect, "Ln: 1 Col: 1", true).width > 0) << "the file did not open";
}

}  // namespace
