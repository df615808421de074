// Delver on a real desktop (an X server with a window manager, input
// through xdotool) against a server of the test's own: what a user meets
// with mouse and keyboard, checked on screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "platform/tests/DesktopServer.h"
#include "platform/tests/ScratchFolder.h"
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
    for (const char* sub : {"Models", "Archives", "System", "client/run", "client/user"}) {
      std::filesystem::create_directories(home + sub);
    }
    std::filesystem::permissions(home + "client/run", std::filesystem::perms::owner_all);
    for (const auto& module : std::filesystem::directory_iterator(kBuild + "/modules/System")) {
      std::filesystem::copy_file(module.path(), home + "System/" + module.path().filename().string());
    }
    std::filesystem::copy_file(kBuild + "/modules/Models/Demo.vdb", home + "Models/Demo.vdb");
    testing_support::WriteFile(home + "projects.xml",
          "<?xml version=\"1.0\"?>\r\n<Projects>\r\n\t<Admin name=\"admin\"></Admin>\r\n\t<Project>\r\n"
          "\t\t<Name>Demo</Name>\r\n\t\t<Home>.\\</Home>\r\n"
          "\t\t<Users><User name=\"admin\" access=\"admin\"></User></Users>\r\n\t</Project>\r\n</Projects>\r\n");
    ASSERT_TRUE(server.Start(desk, {home, home + "settings", home + "settings", home + "run"}))
        << "the server did not start:\n" << server.Log();
    port = std::to_string(server.Port());
  }

  void TearDown() override {
    if (HasFailure() && delver.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("end") << "\ndelver's output:\n" << delver.Log() << std::endl;
    }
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
  testing_support::DesktopServer server;
  desktop::Program delver;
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

// Keys typed into the Script window's editor are the editor's, whatever
// another window's accelerators say: "." and "/" (a browser's Centre and
// From top) arrive as text, and Ctrl+C copies the selected script text, not
// the browser's node. What the editor holds is saved through Save As and
// read back from the file.
TEST_F(DelverDesktop, KeysTypedInTheScriptEditorAreItsOwn) {
  Start(true);
  Window main = desk.WaitWindow("Delver", true);
  ASSERT_TRUE(main.Ok());
  desk.WaitSteady();
  Window browser = OpenDemo(main);
  ASSERT_TRUE(browser.Ok());
  Window script = desk.WaitWindow("Script", true);
  ASSERT_TRUE(script.Ok());
  // The browser has the focus; the user clicks into the script's text.
  desk.Click(script.rect.CenterX(), script.rect.CenterY() + 40);
  desk.Type("System.getNode MODEL FOCUS; a/b");
  desk.Key("shift+Home");
  desk.Key("ctrl+c");
  desk.Key("End");
  desk.Key("Return");
  desk.Key("ctrl+v");
  desk.Key("ctrl+a");  // the Script window's Save As
  Window chooser = desk.WaitWindow("Save As", true);
  ASSERT_TRUE(chooser.Ok());
  desk.WaitSteady();
  const std::string saved = desk.Folder() + "/typed.txt";
  desk.Type(saved);
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitGone("Save As", true));
  std::string text;
  desk.WaitUntil([&] { return !(text = testing_support::ReadFile(saved)).empty(); }, 10);
  std::erase(text, '\r');
  while (!text.empty() && text.back() == '\n') text.pop_back();
  EXPECT_EQ(text, "System.getNode MODEL FOCUS; a/b\nSystem.getNode MODEL FOCUS; a/b");
}

// The Script window's disabled toolbar buttons (Save, Cut, Copy with
// nothing changed or selected) show their pictures greyed on the button
// face, not as black squares.
TEST_F(DelverDesktop, DisabledToolbarButtonsShowGreyedPictures) {
  Start(true);
  Window script = desk.WaitWindow("Script", true);
  ASSERT_TRUE(script.Ok());
  desk.WaitSteady();
  // The toolbar: below the menu bar, the buttons' 26-pixel pictures.
  const Rect toolbar{script.rect.x, script.rect.y + 19, script.rect.width, 40};
  desktop::Image shot = desk.Shot();
  EXPECT_LT(shot.CountNear(toolbar, 0x000000, 40), 200) << "black squares: " << desk.SaveShot("toolbar");
  // The enabled ones (New, Open) still show their pictures in colour.
  EXPECT_GT(shot.CountNear(toolbar, 0xFFFF00, 60), 20) << "the Open picture's yellow folder is missing";
}

// The main path as a user walks it: logs in through the Login dialog,
// opens the demonstration model, browses it from the top, adds a node and
// renames it, types and runs a script, and uses a menu of each window.
TEST_F(DelverDesktop, Scenario) {
  Start(false);
  Window login = desk.WaitWindow("Login...");
  ASSERT_TRUE(login.Ok());
  desk.WaitSteady();
  // The server: typed into the drop-down's edit part, then Connect.
  desk.Click(login.rect.x + 60, login.rect.y + 44);
  desk.Type("localhost:" + port);
  ASSERT_TRUE(desk.ClickText(login.rect, "Connect..."));
  desk.WaitSteady();
  // The fields beside their labels.
  Rect user = desk.WaitText(login.rect, "User:"), project = desk.WaitText(login.rect, "Project:");
  desk.Click(user.Right() + 100, user.CenterY());
  desk.Type("admin");
  (void)project;  // without a project: the server's own machine may work on its models
  ASSERT_TRUE(desk.ClickText(login.rect, "Ok"));
  ASSERT_TRUE(desk.WaitGone("Login...")) << "not logged in";
  Window main = desk.WaitWindow("Delver", true);
  ASSERT_TRUE(main.Ok());
  desk.WaitSteady();

  Window browser = OpenDemo(main);
  ASSERT_TRUE(browser.Ok());
  // Browse: View > From top shows the model's top and its children.
  ASSERT_TRUE(desk.ClickText(browser.rect, "View"));
  ASSERT_TRUE(desk.ClickText(Screen(), "From top"));
  Rect classes = desk.WaitText(browser.rect, "topNodeClass");
  ASSERT_GT(classes.width, 0) << "the browser shows no nodes";
  // Expanded one level (View > Expand One level).
  desk.Click(classes.CenterX(), classes.CenterY());
  ASSERT_TRUE(desk.ClickText(browser.rect, "View"));
  ASSERT_TRUE(desk.ClickText(Screen(), "Expand One level"));
  Rect animal = desk.WaitText(browser.rect, "Animal");
  ASSERT_GT(animal.width, 0) << "the node classes do not show";

  // A new node under Animal, then renamed.
  desk.Click(animal.CenterX(), animal.CenterY());
  ASSERT_TRUE(desk.ClickText(browser.rect, "Edit"));
  ASSERT_TRUE(desk.ClickText(Screen(), "New..."));
  Window name = desk.WaitWindow("New...");
  ASSERT_TRUE(name.Ok());
  desk.WaitSteady();
  desk.Type("Kestrel");
  desk.Key("Return");
  // Asked for the next new name: none.
  ASSERT_TRUE(desk.WaitWindow("New...").Ok());
  desk.WaitSteady();
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitGone("New..."));
  // Animal opened a level: its new child shows.
  ASSERT_TRUE(desk.ClickText(browser.rect, "View"));
  ASSERT_TRUE(desk.ClickText(Screen(), "Expand One level"));
  Rect bird = desk.WaitText(browser.rect, "Kestrel");
  ASSERT_GT(bird.width, 0) << "the new node does not show";
  desk.Click(bird.CenterX(), bird.CenterY());
  ASSERT_TRUE(desk.ClickText(browser.rect, "Edit"));
  ASSERT_TRUE(desk.ClickText(Screen(), "Name..."));
  ASSERT_TRUE(desk.WaitWindow("Change...").Ok());
  desk.WaitSteady();
  for (int i = 0; i < 8; ++i) desk.Key("BackSpace");
  desk.Type("Merlin");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitGone("Change..."));
  // Another node selected, the renamed one shows in plain ink.
  ASSERT_TRUE(desk.ClickText(browser.rect, "Mammal"));
  EXPECT_GT(desk.WaitText(browser.rect, "Merlin").width, 0) << "the renamed node does not show";

  // A script typed and run: the built-in command answers.
  Window script = desk.WaitWindow("Script", true);
  ASSERT_TRUE(script.Ok());
  desk.Click(script.rect.CenterX(), script.rect.CenterY() + 40);
  desk.Type("version;");
  ASSERT_TRUE(desk.ClickText(script.rect, "Execute!"));
  EXPECT_TRUE(desk.WaitUntil([&] {
    for (const Window& w : desk.Windows())
      if (w.title.find("version") != std::string::npos) return true;
    return false;
  })) << "the script's answer does not show: " << desk.SaveShot("script");

  // The main window's Help menu: the About box.
  desk.Key("Escape");
  ASSERT_TRUE(desk.ClickText(main.rect, "Help"));
  ASSERT_TRUE(desk.ClickText(Screen(), "About Delver..."));
  Window about = desk.WaitWindow("About Delver...");
  ASSERT_TRUE(about.Ok());
  desk.WaitSteady();
  EXPECT_TRUE(about.frame.Intersects(main.frame) || about.frame.Intersects(browser.frame));
  desk.Key("Return");
  EXPECT_TRUE(desk.WaitGone("About Delver..."));
}

}  // namespace
