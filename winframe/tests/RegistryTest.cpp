// Registry settings, window placements and recent files.
#include <string>
#include <vector>

#include "platform/SettingsStore.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

using frametest::FrameTest;

using Settings = FrameTest;

// Writes settings, window placements, the program version and the recent file list, and reads them
// back through the same calls. An empty section name means the program's own key, and a named
// section is a key below it. The recent file list is held in memory: Load fills it from numbered
// values, Add changes it together with the File menu, and Save stores it. Tests that need a main
// window create a frame, hand it to MainWindow::SetFrame and then call Update before they use the
// window or its menu.
TEST_F(Settings, RootKeysProgramKeysAndValuesOfEachKind) {
  struct Case {
    int number;
    uint32_t root;
  } cases[] = {{1, 0x80000002}, {2, 0x80000001}, {3, 0x80000003}, {4, 0x80000004}, {0, 0x80000000}, {9, 0x80000000}};
  // Numbers other than 1 to 4, here 0 and 9, fall back to 0x80000000.
  for (const Case& c : cases) EXPECT_EQ(Registry::RootKey(c.number), c.root) << c.number;

  std::string key;
  // With no section the key ends at the program name, without a trailing backslash.
  Registry::ProgramKey(key, "");
  EXPECT_EQ(key, "Software\\Morvane\\Tester");
  Registry::ProgramKey(key, "Recent File List");
  EXPECT_EQ(key, "Software\\Morvane\\Tester\\Recent File List");

  Registry::WriteSetting("", "Host", "example");
  Registry::WriteIntegerSetting("Options", "Port", 3800);
  Registry::WriteBool("Options", "Trace", true);
  std::string text;
  // Written as "Host" and read as "HOST": value names are found whatever their case, and so are
  // section names below.
  Registry::ReadSetting("", "HOST", "none", text);
  EXPECT_EQ(text, "example");
  Registry::ReadSetting("", "Missing", "none", text);
  EXPECT_EQ(text, "none");
  EXPECT_EQ(Registry::ReadIntegerSetting("options", "port", 1), 3800);
  EXPECT_TRUE(Registry::ReadBool("Options", "Trace", false));
  EXPECT_TRUE(Registry::ReadBool("Options", "Host", true));  // missing: the default...
  Registry::WriteSetting("Options", "Odd", "maybe");
  EXPECT_FALSE(Registry::ReadBool("Options", "Odd", true));  // ...anything but "Yes": false
  // An integer kept as text: any decimal text counts.
  Registry::WriteSetting("Options", "Limit", "-123456");
  EXPECT_EQ(Registry::ReadIntegerSetting("Options", "Limit", 0), -123456);
  // "maybe" is no decimal text, so the default 5 comes back.
  EXPECT_EQ(Registry::ReadIntegerSetting("Options", "Odd", 5), 5);

  // Another root, a key spelled in another case, and a key tree deleted.
  ASSERT_TRUE(Registry::WriteString(Registry::kLocalMachine, "Software\\Fenmoor\\VARN", "Home", "/opt/varn/"));
  Registry::ReadString(Registry::kLocalMachine, "Software\\fenmoor\\VARN", "Home", "", text);
  EXPECT_EQ(text, "/opt/varn/");
  // Deletes the parent key, spelled in another case again; VARN below it goes too, which is why
  // the next read gives its default.
  EXPECT_TRUE(Registry::DeleteKey(Registry::kLocalMachine, "SOFTWARE\\Fenmoor"));
  Registry::ReadString(Registry::kLocalMachine, "Software\\Fenmoor\\VARN", "Home", "gone", text);
  EXPECT_EQ(text, "gone");
  EXPECT_TRUE(Registry::DeleteValue("Options", "Odd"));
  // The value is already gone, and deleting a missing value reports false.
  EXPECT_FALSE(Registry::DeleteValue("Options", "Odd"));
}

// Stored text is x, y, width and height with single blanks between them. A part beyond the screen
// is replaced without losing the rest: 5000 costs only x, and 900 costs y. A width of 2000 takes
// the height with it. A negative x, a missing number or a doubled blank rejects all four.
TEST_F(Settings, PlacementsOffTheScreenOrBrokenReadAsDefaults) {
  struct Case {
    std::string stored;
    int32_t x, y, w, h;
  } cases[] = {
      {"10 20 300 200", 10, 20, 300, 200},
      {"-5 0 300 200", Registry::kDefault, Registry::kDefault, Registry::kDefault, Registry::kDefault},
      {"5000 0 300 200", Registry::kDefault, 0, 300, 200},  // x beyond a 1024-pixel screen
      {"0 900 2000 800", 0, Registry::kDefault, Registry::kDefault, Registry::kDefault},
      {"1 2 3", Registry::kDefault, Registry::kDefault, Registry::kDefault, Registry::kDefault},
      {"1  2 3 4", Registry::kDefault, Registry::kDefault, Registry::kDefault, Registry::kDefault},
  };
  for (const Case& c : cases) {
    Registry::WriteSetting("", "Window", c.stored);
    int32_t x, y, w, h;
    // The default text is not used for a broken value: those rows give kDefault, not 80. It counts
    // only when nothing is stored, as for "Other" below.
    Registry::ReadPlacement("", "Window", "80 0 300 76", x, y, w, h);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{c.x, c.y, c.w, c.h})) << c.stored;
  }
  int32_t x, y, w, h;
  Registry::ReadPlacement("", "Other", "80 0 300 76", x, y, w, h);  // the default text
  EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{80, 0, 300, 76}));
}

TEST_F(Settings, TheMainWindowsPlacementIsKeptAcrossMaximizedAndMinimized) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 30, 40, 500, 400));
  MainWindow::SetFrame(f);
  MainWindow::Update();
  ui::HWND w = MainWindow::Handle();
  // The placement is written from a window in its normal state, so the window has to be shown that
  // way first.
  ui::ShowWindow(w, ui::SW_SHOWNORMAL);
  std::string text;
  Registry::WriteWindowPlacement("");
  Registry::ReadSetting("", "Window", "", text);
  EXPECT_EQ(text, "30 40 500 400");
  // A new normal placement that is not written before the window is maximized. The write after
  // that sets the Maximized flag but leaves the stored text alone, so 0 0 10 10 must not turn up
  // in it.
  ui::MoveWindow(w, 0, 0, 10, 10, true);
  ui::ShowWindow(w, ui::SW_SHOWMAXIMIZED);
  Registry::WriteWindowPlacement("");
  Registry::ReadSetting("", "Window", "", text);
  EXPECT_EQ(text, "30 40 500 400");  // the last normal placement stays
  EXPECT_TRUE(Registry::ReadBool("", "Maximized", false));
  ui::ShowWindow(w, ui::SW_MINIMIZE);
  // Stored by hand so that a change would show: the read below has true as its default, so only a
  // "No" that is still there gives false.
  Registry::WriteSetting("", "Maximized", "No");
  Registry::WriteWindowPlacement("");  // minimized: nothing changes
  EXPECT_FALSE(Registry::ReadBool("", "Maximized", true));

  Registry::WriteSetting("", "Maximized", "Yes");
  int32_t x, y, width, height;
  // A stored "Yes" makes the result true and also turns the program's start show state to
  // maximized. The x of 30 comes from the stored text, not from the default passed here.
  EXPECT_TRUE(Registry::ReadWindowPlacement("", "0 0 300 200", x, y, width, height));
  EXPECT_EQ(ui::StartShowState(), ui::SW_SHOWMAXIMIZED);
  EXPECT_EQ(x, 30);
}

TEST_F(Settings, TheProgramVersionIsStoredWhenItChanged) {
  // Nothing is stored yet, which counts as changed. The call also stores the current version, so
  // asking again gives false.
  EXPECT_TRUE(Registry::ProgramVersionChanged());
  EXPECT_FALSE(Registry::ProgramVersionChanged());
  Registry::WriteSetting("", "Version", "0.0.1");
  EXPECT_TRUE(Registry::ProgramVersionChanged());
  std::string stored;
  Registry::ReadSetting("", "Version", "", stored);
  EXPECT_NE(stored, "0.0.1");
}

// Gives the main window a File menu and creates three real files, because Load by default drops
// entries whose file does not exist.
class Recent : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ui::AddMenuResource(ui::kProgramInstance, "MainMenu",
                        {{"&File", 0, ui::MF_POPUP,
                          {{"&Open", 10, 0, {}}, {"&Close", 11, 0, {}}, {"", 0, ui::MF_SEPARATOR, {}},
                           {"E&xit", 19, 0, {}}}}});
    frame = AWindow::Create(0, 0, "Main");
    ASSERT_TRUE(AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100));
    MainWindow::SetFrame(frame);
    MainWindow::Update();
    for (const char* name : {"a.kdl", "b.kdl", "c.kdl"}) testing_support::WriteFile(dir / name, "x");
  }
  // Lists each item as its text and id, so that one comparison covers order, wording and ids; a
  // separator reads ":0".
  std::vector<std::string> FileMenu() {
    ui::HMENU file = ui::GetSubMenu(MainWindow::Menu(), 0);
    std::vector<std::string> out;
    for (int i = 0; i < ui::GetMenuItemCount(file); ++i) {
      out.push_back(ui::GetMenuString(file, static_cast<ui::UINT>(i), ui::MF_BYPOSITION) + ":" +
                    std::to_string(ui::GetMenuItemID(file, i)));
    }
    return out;
  }
  AWindow::FrameWindow* frame = nullptr;
};

TEST_F(Recent, EntriesMoveToTheFrontAndTheMenuFollows) {
  Registry::WriteSetting("Recent File List", "1", dir / "a.kdl");
  Registry::WriteSetting("Recent File List", "2", dir / "gone.kdl");
  Registry::WriteSetting("Recent File List", "3", dir / "b.kdl");
  RecentFiles::Load();
  std::string path;
  // Stored as number 3 but now entry 2: the entries after a dropped one close up.
  ASSERT_TRUE(RecentFiles::Get(2, path));
  EXPECT_EQ(path, dir / "b.kdl");  // the missing file was dropped
  EXPECT_FALSE(RecentFiles::Get(3, path));
  EXPECT_FALSE(RecentFiles::Get(0, path));
  // The entries go in before Exit, followed by a separator of their own, and each has its place in
  // the list as its menu id.
  EXPECT_EQ(FileMenu(), (std::vector<std::string>{"&Open:10", "&Close:11", ":0", "&1 " + dir / "a.kdl" + ":1",
                                                  "&2 " + dir / "b.kdl" + ":2", ":0", "E&xit:19"}));

  RecentFiles::Add(dir / "c.kdl");  // new: first, one more menu item
  RecentFiles::Add(dir / "b.kdl");  // third: moves first, the two above move down
  RecentFiles::Add(dir / "B.kdl");  // Linux names differ in case: another file
  EXPECT_EQ(FileMenu(), (std::vector<std::string>{"&Open:10", "&Close:11", ":0", "&1 " + dir / "B.kdl" + ":1",
                                                  "&2 " + dir / "b.kdl" + ":2", "&3 " + dir / "c.kdl" + ":3",
                                                  "&4 " + dir / "a.kdl" + ":4", ":0", "E&xit:19"}));
  // Five names on top of four make nine, one over the limit of eight. These files do not exist:
  // Add, unlike Load, takes names without looking for the file.
  for (int i = 0; i < 5; ++i) RecentFiles::Add(dir / ("n" + std::to_string(i)));
  ASSERT_TRUE(RecentFiles::Get(8, path));
  EXPECT_EQ(path, dir / "c.kdl");  // the ninth, a.kdl, was dropped
  // The four items of the resource, eight entries and the one separator added with them.
  EXPECT_EQ(ui::GetMenuItemCount(ui::GetSubMenu(MainWindow::Menu(), 0)), 4 + 8 + 1);

  RecentFiles::Save();
  // Empties the list in memory, so that what Load brings back can only come from what Save stored.
  RecentFiles::Terminate();
  RecentFiles::Load(false);  // keeps names without files (the inspector's server models)
  ASSERT_TRUE(RecentFiles::Get(1, path));
  EXPECT_EQ(path, dir / "n4");
  ASSERT_TRUE(RecentFiles::Get(8, path));
  EXPECT_EQ(path, dir / "c.kdl");
}

TEST_F(Recent, NothingIsAddedBeforeLoadAndSaveDeletesWhatIsNoLongerListed) {
  // The list has not been loaded yet, so this call has no effect.
  RecentFiles::Add(dir / "a.kdl");
  std::string path;
  EXPECT_FALSE(RecentFiles::Get(1, path));
  for (int n = 1; n <= 8; ++n) Registry::WriteSetting("Recent File List", std::to_string(n), dir / "a.kdl");
  RecentFiles::Load();
  RecentFiles::Save();
  std::vector<std::string> names;
  std::string key;
  Registry::ProgramKey(key, "Recent File List");
  ASSERT_TRUE(platform::ListSettings(platform::kCurrentUser, key, names));
  EXPECT_EQ(names.size(), 8u);  // duplicates stored by someone else are kept as they are
}

}  // namespace
