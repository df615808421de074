// The model commands' dialogs without a display, against the real server:
// the model chooser as a user types, picks and double-clicks in it (and
// whether it offers "Browse..."), the statistics dialog with its counts
// and a Stop pressed during the walk, and the Test task dialog's lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "inspector/MainFrame.h"
#include "inspector/ModelView.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "inspector/tests/ViewTestSupport.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Registry.h"

namespace {

std::string ItemText(ui::HWND dialog, int id) { return ui::GetWindowText(ui::GetDlgItem(dialog, id)); }

void Command(ui::HWND dialog, int id, uint16_t code = 0) {
  ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<uint16_t>(id), code),
                  static_cast<ui::LPARAM>(ui::GetDlgItem(dialog, id)));
}

// A user's pick of a list entry: selected, and the list says so.
void Pick(ui::HWND dialog, int list, int index, uint16_t code) {
  ui::SendMessage(ui::GetDlgItem(dialog, list), ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
  Command(dialog, list, code);
}

// The main window driven by a timer: the command, then Statistics, then
// the window closed.
uint32_t g_command = 0;
int g_step = 0;
size_t g_browsers = 0;

void NextStep(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  ui::HWND main = MainWindow::Handle();
  switch (g_step++) {
    case 0:
      ui::PostMessage(main, ui::WM_COMMAND, g_command, 0);
      break;
    case 1:
      g_browsers = BrowserOpen::All().size();
      ui::PostMessage(main, ui::WM_COMMAND, 16, 0);
      break;
    default:
      ui::KillTimer(0, id);
      ui::PostMessage(main, ui::WM_CLOSE, 0, 0);
  }
}

class ModelViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    ui::Reset();
    ASSERT_NO_FATAL_FAILURE(delver_test::StartWindows());
    BrowserOpen::Reset();
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), true));
    Delver::S().settings.user = "writer";
    Delver::S().settings.project = "Open";
  }
  void TearDown() override {
    ui::ClearScriptedAnswers();
    ui::SetHeadlessLog({});
    BrowserOpen::Reset();
    delver_test::StopWindows();
  }

  std::string LastShown() const { return alerts_.shown.empty() ? std::string() : alerts_.shown.back().text; }

  // Demo.vdb opened, and the statistics dialog opened before its walk.
  void OpenStatistics(NodeQuery::ModelRef& model, Dialog::DialogBox*& dialog, ui::HWND& window) {
    ASSERT_TRUE(NodeQuery::OpenModel("Demo.vdb", model));
    dialog = ModelView::OpenStatistics();
    ASSERT_NE(dialog, nullptr);
    window = Dialog::Window(*dialog);
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
};

// New: the name typed into the chooser is created and opened; without the
// local server there is no "Browse...", and the name edit can be typed in.
TEST_F(ModelViewTest, TheChooserInNewModeCreatesTheTypedModel) {
  Delver::S().settings.local = false;
  int dialogs = 0;
  ui::ScriptDialogAnswer([&dialogs](ui::HWND dialog) {
    ++dialogs;
    EXPECT_EQ(ui::GetWindowText(dialog), "Remote...");
    EXPECT_FALSE(ui::IsWindowVisible(ui::GetDlgItem(dialog, 4)));
    EXPECT_EQ(ui::GetWindowLong(ui::GetDlgItem(dialog, 200), ui::GWL_STYLE) & ui::ES_READONLY, 0);
    EXPECT_EQ(ItemText(dialog, 200), "Demo.vdb");  // the first (and only) model
    EXPECT_EQ(ui::SendMessage(ui::GetDlgItem(dialog, 110), ui::LB_GETCOUNT, 0, 0), 1);
    // Emptied: "Ok" is disabled and does not end the dialog.
    ui::SetDlgItemText(dialog, 200, "");
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    Command(dialog, ui::IDOK);
    ui::SetDlgItemText(dialog, 200, "typed");
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    Command(dialog, ui::IDOK);
  });
  EXPECT_TRUE(ModelCommands::New(ModelView::RunChooser));
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/typed"));
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  EXPECT_EQ(Delver::S().modelName, "typed");
}

// Open: "Browse..." with the local server; a selection fills the name, a
// double click ends the dialog with that entry; Delete asks first.
TEST_F(ModelViewTest, TheChooserInOpenModeTakesTheDoubleClickedEntry) {
  Delver::S().settings.local = true;
  delver_test::WriteFile(home_ / "Models/Zeta.vdb", delver_test::ReadFile(home_ / "Models/Demo.vdb"));
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(dialog, 4)));
    EXPECT_NE(ui::GetWindowLong(ui::GetDlgItem(dialog, 200), ui::GWL_STYLE) & ui::ES_READONLY, 0);
    ASSERT_EQ(ui::SendMessage(ui::GetDlgItem(dialog, 110), ui::LB_GETCOUNT, 0, 0), 2);
    Pick(dialog, 110, 1, ui::LBN_SELCHANGE);
    EXPECT_EQ(ItemText(dialog, 200), "Zeta.vdb");
    Command(dialog, 3);  // Delete, answered No
    EXPECT_EQ(ui::SendMessage(ui::GetDlgItem(dialog, 110), ui::LB_GETCOUNT, 0, 0), 2);
    Pick(dialog, 110, 0, ui::LBN_DBLCLK);
  });
  EXPECT_TRUE(ModelCommands::Open(ModelView::RunChooser));
  EXPECT_EQ(alerts_.Texts(), (std::vector<std::string>{"Are you sure you want to delete||Zeta.vdb"}));
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  EXPECT_EQ(Delver::S().modelName, "Demo.vdb");
  EXPECT_EQ(Delver::S().modelProposal, "Demo.vdb");
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/Zeta.vdb"));
}

// "Browse...": the local save dialog in new mode; the file chosen ends
// the chooser with its path.
TEST_F(ModelViewTest, BrowseEndsTheChooserWithTheLocalFile) {
  std::string picked = home_ / "Models/picked";
  ui::ScriptChooserAnswer([&picked](ui::ChooserRequest& request) {
    EXPECT_EQ(request.kind, ui::ChooserKind::Save);
    EXPECT_EQ(request.filters, (std::vector<std::pair<std::string, std::string>>{{"Model", "*.*"}}));
    request.path = picked;
    return true;
  });
  ui::ScriptDialogAnswer([](ui::HWND dialog) { Command(dialog, 4); });
  ModelCommands::Chooser chooser;
  chooser.mode = ModelCommands::Mode::New;
  chooser.browse = true;
  EXPECT_TRUE(ModelView::RunChooser(chooser));
  EXPECT_EQ(chooser.name, picked);
  EXPECT_EQ(Delver::S().modelProposal, picked);
}

// The counts and the two tables as the dialog shows them.
TEST_F(ModelViewTest, TheStatisticsDialogShowsTheCountsAndTables) {
  NodeQuery::ModelRef model;
  Dialog::DialogBox* dialog = nullptr;
  ui::HWND window = 0;
  ASSERT_NO_FATAL_FAILURE(OpenStatistics(model, dialog, window));
  EXPECT_EQ(ui::GetWindowText(window), "Statistics...");
  ModelCommands::Statistics shown;
  ASSERT_TRUE(ModelView::RunStatistics(dialog, model, shown));
  ASSERT_NE(dialog, nullptr);
  ModelCommands::Statistics direct;
  ASSERT_TRUE(ModelCommands::Count(model, direct));
  ASSERT_TRUE(ModelCommands::Walk(model, direct, nullptr));
  EXPECT_EQ(ItemText(window, 101), std::to_string(direct.nodes));
  EXPECT_EQ(ItemText(window, 102), std::to_string(direct.links));
  for (int row = 0; row < ModelCommands::kRows; ++row) {
    EXPECT_EQ(ItemText(window, 400 + row), std::to_string(direct.parents[static_cast<size_t>(row)])) << row;
    EXPECT_EQ(ItemText(window, 410 + row), std::to_string(direct.children[static_cast<size_t>(row)])) << row;
  }
  EXPECT_GT(direct.parents[1], 10u);
  ControlHelpers::CloseWaitDialog(dialog, 0);
  EXPECT_TRUE(Dialog::OpenDialogs().empty());
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
}

// Stop pressed while the walk runs: it ends after the node in hand, and
// the counters shown so far stay.
TEST_F(ModelViewTest, StopEndsTheWalk) {
  NodeQuery::ModelRef model;
  Dialog::DialogBox* dialog = nullptr;
  ui::HWND window = 0;
  ASSERT_NO_FATAL_FAILURE(OpenStatistics(model, dialog, window));
  ui::PostMessage(window, ui::WM_COMMAND, 3, 0);  // waits for the first pump
  ModelCommands::Statistics shown;
  EXPECT_FALSE(ModelView::RunStatistics(dialog, model, shown));
  ASSERT_NE(dialog, nullptr);
  uint32_t parents = 0;
  for (int row = 0; row < ModelCommands::kRows; ++row) parents += std::stoul(ItemText(window, 400 + row));
  EXPECT_EQ(parents, 1u);
  EXPECT_EQ(ItemText(window, 400), "1");  // topNode, the first node
  EXPECT_TRUE(shown.counted);
  ControlHelpers::CloseWaitDialog(dialog, 0);
}

// The Test task dialog: projects, module files and the selected file's
// tasks; "Ok" only with a task.
TEST_F(ModelViewTest, TheTestTaskDialogNeedsATask) {
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(ui::GetWindowText(dialog), "Test task...");
    EXPECT_EQ(ItemText(dialog, 201), "Open");
    ui::HWND modules = ui::GetDlgItem(dialog, 305);
    ASSERT_GT(ui::SendMessage(modules, ui::CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(ui::SendMessage(modules, ui::CB_GETCURSEL, 0, 0), 0);
    EXPECT_GT(ui::SendMessage(ui::GetDlgItem(dialog, 104), ui::LB_GETCOUNT, 0, 0), 0);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    Command(dialog, ui::IDOK);  // stays
    Pick(dialog, 104, 0, ui::LBN_SELCHANGE);
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ui::IDOK)));
    Command(dialog, ui::IDOK);
  });
  EXPECT_TRUE(ModelView::TestTask());
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
}

// The menu: Open picks a model, Statistics runs on it, and the model's
// name is in the recent list the settings keep.
TEST_F(ModelViewTest, OpenAndStatisticsFromTheMenuAndTheRecentListKept) {
  Connection::Disconnect();
  ui::Loop().UseVirtualTime(1000);
  std::vector<std::string> lines;
  ui::SetHeadlessLog([&lines](std::string_view line) { lines.emplace_back(line); });
  ui::ScriptDialogAnswer([](ui::HWND dialog) { Pick(dialog, 110, 0, ui::LBN_DBLCLK); });
  g_command = 12;
  g_step = 0;
  g_browsers = 0;
  ui::SetTimer(0, 1, 100, NextStep);
  EXPECT_EQ(MainFrame::Run({"srv:" + server_.Host(), "usr:writer", "prj:Open"}), 0);
  EXPECT_EQ(g_browsers, 1u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "wait dialog \"Statistics...\": closed"), lines.end());
  std::string recent;
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  Registry::ReadSetting("Recent File List", "1", "", recent);
  EXPECT_EQ(recent, "Demo.vdb");
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
}

// A recent model is a name on the server: the list keeps it although no
// file of that name is here, and its command opens it.
TEST_F(ModelViewTest, ARecentModelOpensFromItsCommand) {
  Connection::Disconnect();
  ui::Loop().UseVirtualTime(1000);
  ASSERT_FALSE(std::filesystem::exists("Demo.vdb"));
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  Registry::WriteSetting("Recent File List", "1", "Demo.vdb");
  g_command = 1;
  g_step = 0;
  g_browsers = 0;
  ui::SetTimer(0, 1, 100, NextStep);
  EXPECT_EQ(MainFrame::Run({"srv:" + server_.Host(), "usr:writer", "prj:Open"}), 0);
  EXPECT_EQ(g_browsers, 1u);
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
}

}  // namespace
