// The main window without a display: the login as its first command (a
// cancelled login dialog closes the program, a command-line login gives
// the caption its project), and the settings written when it closes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/MainFrame.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "inspector/tests/ViewTestSupport.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/Registry.h"

namespace {

// What the timer saw before it closed the main window.
std::string g_caption;

// Timer callback that ends a MainFrame::Run. It kills its own timer so that it acts once, and
// reads the caption while the main window still exists, because Run returns only after the window
// is gone. The close is posted, not sent, so the message loop handles it after this callback has
// returned.
void CloseMain(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::KillTimer(0, id);
  g_caption = ui::GetWindowText(MainWindow::Handle());
  ui::PostMessage(MainWindow::Handle(), ui::WM_CLOSE, 0, 0);
}

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    ASSERT_NO_FATAL_FAILURE(delver_test::StartWindows());
    BrowserOpen::Reset();
    // A global outlives each test, so a caption left by an earlier one must not satisfy a later
    // check.
    g_caption.clear();
    // No local server here: none is found and none is started.
    Connection::Platform platform;
    platform.serverWindowExists = [] { return false; };
    platform.startProgram = [](const std::string&) { return false; };
    // Succeeds for every service name, with port 1.
    platform.servicePort = [](std::string_view, uint16_t& port) {
      port = 1;
      return true;
    };
    Connection::InstallPlatform(platform);
  }
  void TearDown() override {
    BrowserOpen::Reset();
    delver_test::StopWindows();
  }

  // Destroyed in reverse order, so home_ outlives alerts_. A Server local to a test body is gone
  // before TearDown runs.
  delver_test::ServerHome home_;
  delver_test::Alerts alerts_;
};

TEST_F(MainFrameTest, ACancelledLoginClosesTheProgramAndTheSettingsAreWritten) {
  int dialogs = 0;
  // The count proves that cancelling ends the program at once: a second login dialog would make it
  // 2.
  ui::ScriptDialogAnswer([&dialogs](ui::HWND dialog) {
    ++dialogs;
    EXPECT_EQ(ui::GetWindowText(dialog), "Login...");
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDCANCEL, 0);
  });
  EXPECT_EQ(MainFrame::Run({}), 0);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(alerts_.shown.empty());  // the quiet first attempt
  std::string text;
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  Registry::ReadSetting("", "Window", "", text);
  EXPECT_EQ(text, "80 0 300 76");
  Registry::ReadSetting("Links", "Visible", "", text);
  EXPECT_EQ(text, "Yes");
}

TEST_F(MainFrameTest, ACommandLineLoginPutsTheProjectIntoTheCaption) {
  delver_test::Server server;
  ASSERT_TRUE(server.Start());
  // Set before Run, which blocks until the main window closes; this timer is what closes it.
  ui::SetTimer(0, 1, 100, CloseMain);
  EXPECT_EQ(MainFrame::Run({"srv:" + server.Host(), "usr:writer", "prj:Open"}), 0);
  EXPECT_EQ(g_caption, "Delver - Open");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

}  // namespace

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

int g_helpStep = 0;

// The first tick sees step 0, posts the help command and leaves the timer running; the second sees
// 1, stops the timer and closes the window. The command is thus queued a full tick before the
// close.
void HelpThenClose(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  if (g_helpStep++ == 0) {
    ui::PostMessage(MainWindow::Handle(), ui::WM_COMMAND, 91, 0);
    return;
  }
  ui::KillTimer(0, id);
  ui::PostMessage(MainWindow::Handle(), ui::WM_CLOSE, 0, 0);
}

// Collects the texts depth first, a submenu's title before its entries. Each is cut at the tab
// before the shortcut and loses its "&": "&Find\tCtrl+F" gives "Find". Entries without text, such
// as separators, are skipped, but a submenu is still entered.
void MenuTexts(ui::HMENU menu, std::vector<std::string>& texts) {
  for (int i = 0; i < ui::GetMenuItemCount(menu); ++i) {
    std::string text = ui::GetMenuString(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION);
    text = text.substr(0, text.find('\t'));
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (!text.empty()) texts.push_back(text);
    if (ui::HMENU sub = ui::GetSubMenu(menu, i); sub != 0) MenuTexts(sub, texts);
  }
}

// Online Help opens the help page the build puts beside the program; the
// page is plain HTML and tells of every command of the main window's, the
// browsers' and the Script window's menus.
TEST_F(MainFrameTest, OnlineHelpOpensTheHelpPageThatComesWithTheProgram) {
  const std::string shipped = std::string(VARN_BINARY_DIR) + "/inspector/help/delver.htm";
  ASSERT_TRUE(std::filesystem::exists(shipped));
  const std::string page = delver_test::ReadFile(shipped);
  std::vector<std::string> texts;
  for (const char* name : {"MainMenu", "BrowserMenu", "ScriptMenu"}) {
    ui::HMENU menu = ui::LoadMenu(ui::kProgramInstance, name);
    ASSERT_NE(menu, 0u) << name;
    MenuTexts(menu, texts);
    ui::DestroyMenu(menu);
  }
  // Keeps the loop below from passing on an empty or nearly empty list.
  EXPECT_GT(texts.size(), 40u);
  // Searched in the HTML source, so a menu text must stand there unbroken by tags or line ends.
  for (const std::string& text : texts) EXPECT_NE(page.find(text), std::string::npos) << text;
  // Zero only if xmllint is installed and exits without an error.
  EXPECT_EQ(std::system(("xmllint --html --noout '" + shipped + "' 2>/dev/null").c_str()), 0);

  std::filesystem::create_directories(home_ / "help");
  std::filesystem::copy_file(shipped, home_ / "help/delver.htm");
  const std::string seen = home_ / "seen.txt";
  // Stands in for the real opener and records its first argument, the page it was asked to open.
  delver_test::WriteFile(home_ / "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + seen + "'\n");
  ::chmod((home_ / "opener.sh").c_str(), 0755);
  testing_support::ScopedEnvironment opener{"VARN_OPENER", home_ / "opener.sh"};
  delver_test::Server server;
  ASSERT_TRUE(server.Start());
  g_helpStep = 0;
  ui::SetTimer(0, 1, 100, HelpThenClose);
  EXPECT_EQ(MainFrame::Run({"srv:" + server.Host(), "usr:writer", "prj:Open"}), 0);
  // The opener may still be running when Run returns, so this polls for about 5 seconds (5000
  // times 1 ms). It waits for content, not for the file, since the shell creates the file empty
  // before printf writes.
  for (int i = 0; i < 5000 && delver_test::ReadFile(seen).empty(); ++i) ::usleep(1000);
  EXPECT_EQ(delver_test::ReadFile(seen), home_ / "help/delver.htm" + "\n");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

}  // namespace
