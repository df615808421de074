// Delver on a real desktop (an X server with a window manager, input
// through xdotool) against a server of the test's own: what a user meets
// with mouse and keyboard, checked on screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>

#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Rect;
using desktop::Window;

const std::string kBuild = VARN_BINARY_DIR;

class DelverDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    home = desk.Folder() + "/server/";
    for (const char* sub : {"Models", "Archives", "System", "settings", "run", "client/run", "client/user"}) {
      std::filesystem::create_directories(home + sub);
    }
    std::filesystem::permissions(home + "run", std::filesystem::perms::owner_all);
    std::filesystem::permissions(home + "client/run", std::filesystem::perms::owner_all);
    for (const auto& module : std::filesystem::directory_iterator(kBuild + "/modules/System")) {
      std::filesystem::copy_file(module.path(), home + "System/" + module.path().filename().string());
    }
    std::filesystem::copy_file(kBuild + "/modules/Models/Demo.vdb", home + "Models/Demo.vdb");
    Write(home + "projects.xml",
          "<?xml version=\"1.0\"?>\r\n<Projects>\r\n\t<Admin name=\"admin\"></Admin>\r\n\t<Project>\r\n"
          "\t\t<Name>Demo</Name>\r\n\t\t<Home>.\\</Home>\r\n\t</Project>\r\n</Projects>\r\n");
    // Port 0: the server takes a free port and says which.
    Write(home + "settings/machine.reg", "[Software\\Fenmoor\\VARN]\n\"Port\"=dword:00000000\n");
    server = desk.Start(kBuild + "/server/varn", {"-server"},
                        {{"VARN_HOME", home}, {"VARN_MACHINE_SETTINGS", home + "settings"},
                         {"VARN_RUNTIME_DIR", home + "run"}, {"VARN_USER_SETTINGS", home + "settings"}},
                        home);
    std::smatch found;
    std::string log;
    const std::regex listens("listens on [0-9.]+:([0-9]+)");
    desk.WaitUntil([&] { return std::regex_search(log = server.Log(), found, listens); }, 30);
    ASSERT_FALSE(found.empty()) << "the server did not start:\n" << log;
    port = found[1];
  }

  void TearDown() override {
    if (HasFailure() && delver.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("end") << "\ndelver's output:\n" << delver.Log() << std::endl;
    }
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }

  // Starts Delver in folders of its own; with login, logged in to the
  // test's server as the administrator of the project Demo.
  void Start(bool login) {
    std::vector<std::string> arguments;
    if (login) arguments = {"srv:localhost:" + port, "usr:admin", "prj:Demo"};
    delver = desk.Start(kBuild + "/inspector/delver", arguments,
                        {{"VARN_HOME", home + "client/"},
                         {"VARN_RUNTIME_DIR", home + "client/run"},
                         {"VARN_USER_SETTINGS", home + "client/user"},
                         {"VARN_MACHINE_SETTINGS", home + "client/user"}},
                        home + "client");
  }

  // The whole screen, for looking for what opened.
  Rect Screen() const { return Rect{0, 0, desk.ScreenWidth(), desk.ScreenHeight()}; }

  // Opens the demonstration model from File > Open: its browser.
  Window OpenDemo(const Window& main) {
    EXPECT_TRUE(desk.ClickText(main.rect, "File"));
    EXPECT_TRUE(desk.ClickText(Screen(), "Open..."));
    Window models = desk.WaitWindow("Remote...");
    if (!models.Ok()) return models;
    desk.WaitText(models.rect, "Demo.vdb");
    desk.ClickText(models.rect, "Ok");
    Window browser = desk.WaitWindow("Browser", true);
    desk.WaitSteady();
    return browser;
  }

  // Opens the menu title of window and waits for a popup that shows item.
  bool MenuShows(const Window& window, const std::string& title, const std::string& item) {
    if (!desk.ClickText(window.rect, title)) return false;
    bool shown = desk.WaitUntil([&] {
      for (const Window& popup : desk.Popups()) {
        if (desktop::ShowsText(desk.Shot(), popup.rect, item)) return true;
      }
      return false;
    }, 10);
    desk.Key("Escape");
    desk.WaitUntil([&] { return desk.Popups().empty(); }, 5);
    return shown;
  }

  desktop::Desktop desk;
  desktop::Program server, delver;
  std::string home, port;
};

// The menus of the main window, of a browser and of the Script window
// open when clicked, and from the keyboard, showing their items.
TEST_F(DelverDesktop, TheMenusOfEveryWindowOpen) {
  Start(true);
  Window main = desk.WaitWindow("Delver", true);
  ASSERT_TRUE(main.Ok());
  desk.WaitSteady();
  EXPECT_TRUE(MenuShows(main, "File", "Restore...")) << "the main window's menu does not open";
  EXPECT_TRUE(MenuShows(main, "Help", "About Delver...")) << "the main window's menu does not open";

  Window browser = OpenDemo(main);
  ASSERT_TRUE(browser.Ok());
  EXPECT_TRUE(MenuShows(browser, "Edit", "Copy List")) << "the browser's menu does not open";
  EXPECT_TRUE(MenuShows(browser, "View", "Hierarchy...")) << "the browser's menu does not open";

  Window script = desk.WaitWindow("Script", true);
  ASSERT_TRUE(script.Ok());
  EXPECT_TRUE(MenuShows(script, "File", "Save As...")) << "the Script window's menu does not open";

  // From the keyboard: Alt and the title's letter, in the active window.
  desk.Click(main.rect.CenterX(), main.rect.Bottom() - 4);
  desk.Key("alt+f");
  EXPECT_TRUE(desk.WaitUntil([&] {
    for (const Window& popup : desk.Popups())
      if (desktop::ShowsText(desk.Shot(), popup.rect, "Restore...")) return true;
    return false;
  }, 10)) << "Alt+F does not open the File menu";
  desk.Key("Escape");
}

}  // namespace
