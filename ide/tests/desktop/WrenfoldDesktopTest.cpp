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

// A modal dialog stays above its owner whatever closes above it: after the
// colour chooser the Options sheet opened closes, the sheet is still on
// top of the (disabled) main window and has the focus.
TEST_F(WrenfoldDesktop, TheOptionsSheetStaysAboveAfterTheColourChooser) {
  Window main = Start();
  ASSERT_TRUE(main.Ok());
  Menu(main, "Options", "Change...");
  Window sheet = desk.WaitWindow("Options...");
  ASSERT_TRUE(sheet.Ok());
  desk.WaitSteady();
  ASSERT_TRUE(desk.ClickText(sheet.rect, "Variables"));
  ASSERT_TRUE(desk.WaitWindow("Select Color").Ok());
  desk.WaitSteady();
  desk.Key("Escape");
  ASSERT_TRUE(desk.WaitGone("Select Color"));
  desk.WaitSteady();
  EXPECT_GT(desk.StackingIndex(sheet.id), desk.StackingIndex(main.id)) << "the sheet fell behind the main window";
  EXPECT_EQ(desk.Active().title, "Options...");
  EXPECT_TRUE(desktop::ShowsText(desk.Shot(), sheet.rect, "Variables")) << "the sheet does not show";
  // It still takes the user's keys: Esc cancels it.
  desk.Key("Escape");
  EXPECT_TRUE(desk.WaitGone("Options..."));
}

// The source windows inside the frame have a frame and a caption: each
// shows its file's name, the frame's title names the active one, they tile
// and cascade, and the close box closes one.
TEST_F(WrenfoldDesktop, SourceWindowsHaveCaptionsAndTileCascadeAndClose) {
  Write("first.kdl", "MODULE first;\r\nEND first.\r\n");
  Write("second.kdl", "MODULE second;\r\nEND second.\r\n");
  Window main = Start({home + "first.kdl"});
  ASSERT_TRUE(main.Ok());
  // Maximized by a double click on its title bar, as a user makes room.
  desk.DoubleClick(main.frame.CenterX(), main.frame.y + (main.rect.y - main.frame.y) / 2);
  ASSERT_TRUE(desk.WaitUntil([&] { return (main = desk.Find("Wrenfold", true)).rect.width > 1000; }));
  desk.WaitSteady();
  Menu(main, "File", "Open...");
  ASSERT_TRUE(desk.WaitWindow("Open...").Ok());
  desk.WaitSteady();
  desk.Type(home + "second.kdl");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitGone("Open..."));
  EXPECT_TRUE(desk.WaitUntil([&] { return desk.Find("Wrenfold", true).title.ends_with("second.kdl]"); }))
      << "the frame's title does not name the active file: " << desk.Find("Wrenfold", true).title;
  const desktop::TextStyle caption{11, true};
  auto where = [&](const std::string& name) { return desktop::FindText(desk.Shot(), main.rect, name, caption); };

  ASSERT_TRUE(desk.ClickText(main.rect, "Window"));
  Rect tile = desk.WaitText(Rect{main.rect.x, main.rect.y, desk.ScreenWidth(), desk.ScreenHeight()}, "Tile");
  ASSERT_GT(tile.width, 0);
  desk.Click(tile.CenterX(), tile.CenterY());  // its sub-menu opens
  ASSERT_TRUE(desk.ClickText(Rect{tile.Right(), main.rect.y, desk.ScreenWidth(), desk.ScreenHeight()}, "Vertical"));
  desk.WaitSteady();
  Rect first = where("first.kdl"), second = where("second.kdl");
  ASSERT_GT(first.width, 0) << "no caption names first.kdl: " << desk.SaveShot("tiled");
  ASSERT_GT(second.width, 0) << "no caption names second.kdl: " << desk.SaveShot("tiled");
  EXPECT_EQ(first.y, second.y) << "not side by side";
  EXPECT_GT(std::abs(first.x - second.x), 300) << "not side by side";

  Menu(main, "Window", "Cascade");
  desk.WaitSteady();
  first = where("first.kdl"), second = where("second.kdl");
  ASSERT_GT(first.width, 0);
  ASSERT_GT(second.width, 0);
  EXPECT_EQ(second.y - first.y, 20) << "not cascaded";

  // The close box at the right end of the active (second) caption.
  desktop::Image shot = desk.Shot();
  const uint32_t band = shot.At(second.Right() + 4, second.CenterY());
  int end = second.Right();
  while (end + 1 < shot.width && shot.At(end + 1, second.CenterY()) == band) ++end;
  desk.Click(end + 9, second.CenterY());
  EXPECT_TRUE(desk.WaitUntil([&] { return where("second.kdl").width == 0; })) << "the close box did not close it";
  EXPECT_TRUE(desk.WaitUntil([&] { return desk.Find("Wrenfold", true).title.ends_with("first.kdl]"); }))
      << desk.Find("Wrenfold", true).title;
}

// The About box opens over the main window wherever that stands (not in
// the screen's corner), its texts whole.
TEST_F(WrenfoldDesktop, TheAboutBoxOpensOverTheMainWindowWithItsTextsWhole) {
  Window main = Start();
  ASSERT_TRUE(main.Ok());
  // The user drags the main window to the middle of the screen.
  const int titleY = main.frame.y + (main.rect.y - main.frame.y) / 2;
  desk.Drag(main.frame.CenterX(), titleY, main.frame.CenterX() + 400, titleY + 300);
  ASSERT_TRUE(desk.WaitUntil([&] { return (main = desk.Find("Wrenfold", true)).rect.x > 300; }));
  desk.WaitSteady();
  // Help sits behind the menu bar's extension in so narrow a window.
  desk.Click(main.rect.Right() - 7, main.rect.y + 9);
  const Rect below{main.rect.x, main.rect.y + 19, desk.ScreenWidth(), desk.ScreenHeight()};
  ASSERT_TRUE(desk.ClickText(below, "Help"));
  ASSERT_TRUE(desk.ClickText(below, "About Wrenfold..."));
  Window about = desk.WaitWindow("About Wrenfold");
  ASSERT_TRUE(about.Ok());
  desk.WaitSteady();
  EXPECT_TRUE(about.frame.Intersects(main.frame)) << "the About box opened away from the main window";
  EXPECT_GT(about.rect.x, 300);
  desktop::Image shot = desk.Shot();
  EXPECT_TRUE(desktop::ShowsWhole(shot, about.rect, "Wrenfold, the development environment of VARN"))
      << desk.SaveShot("about");
  EXPECT_TRUE(desktop::ShowsWhole(shot, about.rect, "Edits, compiles and makes KDL modules."));
  desk.Key("Return");
  EXPECT_TRUE(desk.WaitGone("About Wrenfold"));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The main path as a user walks it: opens a source, edits it into an error
// and compiles (the Errors dialog says so), fixes it and compiles (the
// module is written), saves it under a new name, and makes a project of it.
TEST_F(WrenfoldDesktop, Scenario) {
  std::filesystem::create_directories(home + "System");
  Write("shop.kdl", "MODULE Shop;\r\nEND Shop\r\n");
  Window main = Start();
  ASSERT_TRUE(main.Ok());
  desk.DoubleClick(main.frame.CenterX(), main.frame.y + (main.rect.y - main.frame.y) / 2);
  ASSERT_TRUE(desk.WaitUntil([&] { return (main = desk.Find("Wrenfold", true)).rect.width > 1000; }));
  desk.WaitSteady();
  // Open.
  Menu(main, "File", "Open...");
  ASSERT_TRUE(desk.WaitWindow("Open...").Ok());
  desk.WaitSteady();
  desk.Type(home + "shop.kdl");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitUntil([&] { return desk.Find("Wrenfold", true).title.ends_with("shop.kdl]"); }));
  desk.WaitSteady();

  // Edit: a line the compiler refuses, typed after the first.
  Rect caption = desktop::FindText(desk.Shot(), main.rect, "shop.kdl", desktop::TextStyle{11, true});
  ASSERT_GT(caption.width, 0);
  desk.Click(caption.x + 40, caption.Bottom() + 12);  // into the text
  desk.Key("ctrl+Home");
  desk.Key("End");
  desk.Key("Return");
  desk.Type("TASK;");
  Menu(main, "Compile", "Current");
  Window errors = desk.WaitWindow("Error...", true);
  ASSERT_TRUE(errors.Ok()) << "the compile error is not shown";
  desk.WaitSteady();
  ASSERT_TRUE(desk.ClickText(errors.rect, "Cancel"));
  ASSERT_TRUE(desk.WaitGone("Error...", true));

  // Fix: the line removed again; the compile writes the module.
  desk.Click(caption.x + 40, caption.Bottom() + 12);
  desk.Key("ctrl+Home");
  desk.Key("Down");
  desk.Key("Home");
  desk.Key("shift+End");
  desk.Key("Delete");
  desk.Key("Delete");
  Menu(main, "Compile", "Current");
  EXPECT_TRUE(desk.WaitUntil([&] { return Exists(home + "System/Shop.vvm"); })) << "no module written";
  EXPECT_FALSE(desk.Find("Error...", true).Ok());

  // Save As a new name.
  Menu(main, "File", "Save As...");
  ASSERT_TRUE(desk.WaitWindow("Save As...").Ok());
  desk.WaitSteady();
  desk.Type(home + "store.kdl");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitUntil([&] { return Exists(home + "store.kdl"); })) << "not saved under the new name";
  std::string saved = Read(home + "store.kdl");
  EXPECT_NE(saved.find("MODULE Shop;"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("TASK;"), std::string::npos) << saved;
  EXPECT_TRUE(desk.WaitUntil([&] { return desk.Find("Wrenfold", true).title.ends_with("store.kdl]"); }));

  // A project made of it: New project, its module added, Make.
  Menu(main, "File", "New project...");
  ASSERT_TRUE(desk.WaitWindow("Save As...").Ok());
  desk.WaitSteady();
  desk.Type(home + "store.prj");
  desk.Key("Return");
  ASSERT_TRUE(desk.WaitGone("Save As..."));
  desk.WaitSteady();
  // The project pane names the project and takes modules now.
  std::filesystem::remove(home + "shop.kdl");  // its module now lives in store.kdl
  ASSERT_TRUE(desk.ClickText(main.rect, "Add..."));
  Window add = desk.WaitWindow("Add Modules...");
  ASSERT_TRUE(add.Ok());
  desk.WaitSteady();
  ASSERT_TRUE(desk.ClickText(add.rect, "Add"));  // the one module there, chosen already
  ASSERT_TRUE(desk.ClickText(add.rect, "Close"));
  ASSERT_TRUE(desk.WaitGone("Add Modules..."));
  EXPECT_GT(desk.WaitText(main.rect, "store.kdl").width, 0) << "the module is not listed in the project";
  std::filesystem::remove(home + "System/Shop.vvm");
  desk.WaitSteady();
  // The Make button, in the row of Include... (not the check box below).
  Rect include = desk.WaitText(main.rect, "Include...");
  ASSERT_TRUE(desk.ClickText(Rect{main.rect.x, include.y - 4, include.x - main.rect.x, include.height + 8}, "Make"));
  // Made as the pane's boxes say: a library of the project's modules (the
  // modules themselves deleted).
  EXPECT_TRUE(desk.WaitUntil([&] { return !std::filesystem::is_empty(home + "System"); }))
      << "Make wrote nothing: " << desk.SaveShot("made");
}

}  // namespace
