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
    g_caption.clear();
    // No local server here: none is found and none is started.
    Connection::Platform platform;
    platform.serverWindowExists = [] { return false; };
    platform.startProgram = [](const std::string&) { return false; };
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

  delver_test::ServerHome home_;
  delver_test::Alerts alerts_;
};

TEST_F(MainFrameTest, ACancelledLoginClosesTheProgramAndTheSettingsAreWritten) {
  int dialogs = 0;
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
  ui::SetTimer(0, 1, 100, CloseMain);
  EXPECT_EQ(MainFrame::Run({"srv:" + server.Host(), "usr:writer", "prj:Open"}), 0);
  EXPECT_EQ(g_caption, "Delver - Open");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front();
}

}  // namespace
