// The node dialogs as the browser's commands open them, without a
// display, against the real server, each dialog answered from a script as
// a user would: New... twice and Cancel, Name... on a new node, Find...
// with a pattern (the list's keys and box on the way, tokens matched in
// their own dialog), a search without result, and Hierarchy...
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/BrowserWindow.h"
#include "inspector/LinksView.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/Login.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "inspector/tests/ViewTestSupport.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"

namespace {

void Click(ui::HWND dialog, int id) { ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_CLICK, 0, 0); }
bool Enabled(ui::HWND dialog, int id) { return ui::IsWindowEnabled(ui::GetDlgItem(dialog, id)); }
std::string Text(ui::HWND dialog, int id) { return ui::GetWindowText(ui::GetDlgItem(dialog, id)); }
void Type(ui::HWND dialog, int id, const std::string& text) { ui::SetWindowText(ui::GetDlgItem(dialog, id), text); }
int Count(ui::HWND dialog) {
  return static_cast<int>(ui::SendMessage(ui::GetDlgItem(dialog, 110), ui::LB_GETCOUNT, 0, 0));
}
int DefaultButton(ui::HWND dialog) {
  return ui::LOWORD(static_cast<uintptr_t>(ui::SendMessage(dialog, ui::DM_GETDEFID, 0, 0)));
}

std::vector<std::string> Names(const BrowserRec& b) {
  std::vector<std::string> names;
  for (const V3list::Item& item : b.list.items) names.push_back(item.node.name);
  return names;
}

class NodeDialogsView : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    ui::Reset();
    ASSERT_NO_FATAL_FAILURE(delver_test::StartWindows());
    BrowserOpen::Reset();
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:writer", "prj:Open"},
                           [](Login::LoginDialog&) { return false; }));
    ASSERT_TRUE(BrowserWindow::Init());
    NodeQuery::ModelRef model;
    ASSERT_TRUE(NodeQuery::OpenModel("Demo.vdb", model));
    browser_ = BrowserOpen::Open(model);
    ASSERT_NE(browser_, nullptr);
    ASSERT_NE(BrowserWindow::Window(*browser_), 0u);
  }
  void TearDown() override {
    ui::ClearScriptedAnswers();
    LinksView::Destroy();
    BrowserOpen::Reset();
    delver_test::StopWindows();
  }

  void Centre(const std::string& name) {
    Delver::NodeItem node;
    node.id = Basics::kNilId;
    node.name = name;
    ASSERT_TRUE(V3browser::ShowNode(*browser_, node, false));
  }
  int32_t IndexOf(const std::string& name) {
    for (int32_t i = 0; i < V3list::Count(browser_->list); ++i) {
      if (browser_->list.items[static_cast<size_t>(i)].node.name == name) return i;
    }
    return -1;
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
  BrowserRec* browser_ = nullptr;
};

// New... asks for names until Cancel, the centre lists them; Name... offers
// the selected node's name and shows the new one.
TEST_F(NodeDialogsView, NewNodesAndRename) {
  Centre("Animal");
  int asked = 0;
  for (const char* name : {"Fish", "Reptile"}) {
    ui::ScriptDialogAnswer([&asked, name](ui::HWND d) {
      ++asked;
      EXPECT_EQ(ui::GetWindowText(d), "New...");
      EXPECT_EQ(Text(d, 200), "");
      Type(d, 200, name);
      Click(d, 1);
    });
  }
  ui::ScriptDialogAnswer([&asked](ui::HWND d) {
    ++asked;
    Click(d, 2);
  });
  ASSERT_TRUE(BrowserWindow::Command(*browser_, 216));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(Names(*browser_), (std::vector<std::string>{"topNodeClass", "Animal", "Mammal", "Bird", "Fish", "Reptile"}));

  browser_->list.selected = IndexOf("Fish");
  ui::ScriptDialogAnswer([](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Change...");
    EXPECT_EQ(Text(d, 200), "Fish");
    EXPECT_EQ(Text(d, 1), "&Ok");
    Type(d, 200, "Shark");
    Click(d, 1);
  });
  ASSERT_TRUE(BrowserWindow::Command(*browser_, 217));
  EXPECT_EQ(browser_->list.items[static_cast<size_t>(browser_->list.selected)].node.name, "Shark");
  EXPECT_EQ(Delver::S().focus.name, "Shark");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// A model just opened is on screen at once: the caption names it and the
// list shows the top node with its children, the top node selected.
TEST_F(NodeDialogsView, AnOpenedModelIsShownAtOnce) {
  ui::HWND window = BrowserWindow::Window(*browser_);
  ASSERT_FALSE(browser_->model.name.empty());
  EXPECT_EQ(ui::GetWindowText(window), "Browser - " + browser_->model.name);
  ASSERT_FALSE(browser_->list.items.empty());
  EXPECT_EQ(browser_->list.items[0].node.name, "topNode");
  ui::HWND list = BrowserWindow::List(*browser_);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), static_cast<ui::LRESULT>(browser_->list.items.size()));
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), browser_->list.selected);
  EXPECT_GE(browser_->list.selected, 0);
}

// The Links and Sanctions windows follow a rename of the focus node: their
// titles name it by its new name at the next idle pass.
TEST_F(NodeDialogsView, ARenamedFocusNodeRetitlesTheLinksAndSanctionsWindows) {
  Delver::S().settings.links.visible = true;
  Delver::S().settings.sanctions.visible = true;
  ASSERT_TRUE(LinksView::Create());
  Centre("Animal");
  browser_->list.selected = IndexOf("Bird");
  V3browser::SelectionChanged(*browser_);
  LinksView::Idle();
  EXPECT_EQ(ui::GetWindowText(LinksView::Window(LinksWindow::Kind::Links)), "Links - Bird");
  ui::ScriptDialogAnswer([](ui::HWND d) {
    Type(d, 200, "Fowl");
    Click(d, 1);
  });
  ASSERT_TRUE(BrowserWindow::Command(*browser_, 217));
  LinksView::Idle();
  EXPECT_EQ(ui::GetWindowText(LinksView::Window(LinksWindow::Kind::Links)), "Links - Fowl");
  EXPECT_EQ(ui::GetWindowText(LinksView::Window(LinksWindow::Kind::Sanctions)), "Sanctions - Fowl");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Find...: "Ok" waits for a search; the list's keys and box; tokens
// matched into the edit; a pattern found, and the browser centred on the
// node chosen by a double click.
TEST_F(NodeDialogsView, FindANodeByPattern) {
  ui::ScriptDialogAnswer([](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Select node...");
    EXPECT_EQ(Text(d, 200), "*");
    EXPECT_EQ(Count(d), 0);
    EXPECT_FALSE(Enabled(d, 1));
    EXPECT_TRUE(ui::IsWindowVisible(ui::GetDlgItem(d, 235)));

    Type(d, 200, "Zebra*");
    Click(d, 111);
    EXPECT_EQ(Count(d), 0);
    EXPECT_FALSE(Enabled(d, 1));
    EXPECT_EQ(DefaultButton(d), 111);

    Type(d, 200, "Mammal");
    Click(d, 111);
    ASSERT_EQ(Count(d), 1);
    EXPECT_TRUE(Enabled(d, 1));
    ui::HWND list = ui::GetDlgItem(d, 110);
    ui::SendMessage(list, ui::WM_CHAR, '+', 0);
    EXPECT_EQ(Count(d), 3);  // Dog and Cat below it
    // A press in Mammal's box takes them away again.
    ui::RECT row;
    ui::SendMessage(list, ui::LB_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&row));
    ui::SendMessage(list, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(5, static_cast<uint16_t>(row.top + 1)));
    ui::SendMessage(list, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(5, static_cast<uint16_t>(row.top + 1)));
    EXPECT_EQ(Count(d), 1);
    // A letter typed in the list starts a new search text.
    ui::SendMessage(list, ui::WM_CHAR, 'c', 0);
    EXPECT_EQ(Text(d, 200), "c");
    EXPECT_EQ(DefaultButton(d), 111);

    // Match: the tokens dialog (next answer) puts both names in the edit.
    Type(d, 200, "ca spar");
    Click(d, 112);
    EXPECT_EQ(Text(d, 200), "Cat Sparrow");

    Type(d, 200, "*mal");
    Click(d, 111);
    ASSERT_EQ(Count(d), 2);  // Animal, Mammal
    EXPECT_EQ(Text(d, 200), "*mal");
    ui::SendMessage(list, ui::LB_SETCURSEL, 1, 0);
    ui::SendMessage(d, ui::WM_COMMAND, ui::MAKEWPARAM(110, ui::LBN_SELCHANGE), static_cast<ui::LPARAM>(list));
    EXPECT_EQ(Text(d, 200), "Mammal");
    ui::SendMessage(d, ui::WM_COMMAND, ui::MAKEWPARAM(110, ui::LBN_DBLCLK), static_cast<ui::LPARAM>(list));
  });
  ui::ScriptDialogAnswer([](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Tokens");
    ui::HWND list = ui::GetDlgItem(d, 110);
    ASSERT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETSELCOUNT, 0, 0), 1);  // the first
    ui::SendMessage(list, ui::LB_SETSEL, 1, 1);
    Click(d, 1);
  });
  ASSERT_TRUE(BrowserWindow::Command(*browser_, 215));
  EXPECT_EQ(browser_->list.items[static_cast<size_t>(browser_->list.centre)].node.name, "Mammal");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
  EXPECT_TRUE(Basics::State().reportNotFound);

  // Cancelled: the browser stays where it was.
  ui::ScriptDialogAnswer([](ui::HWND d) { Click(d, 2); });
  EXPECT_FALSE(BrowserWindow::Command(*browser_, 215));
  EXPECT_EQ(browser_->list.items[static_cast<size_t>(browser_->list.centre)].node.name, "Mammal");
  // Tokens with nothing selected end as cancelled: the edit keeps its text.
  ui::ScriptDialogAnswer([](ui::HWND d) {
    Type(d, 200, "ca");
    Click(d, 112);
    EXPECT_EQ(Text(d, 200), "ca");
    Click(d, 2);
  });
  ui::ScriptDialogAnswer([](ui::HWND d) {
    ui::SendMessage(ui::GetDlgItem(d, 110), ui::LB_SETSEL, 0, 0);
    Click(d, 1);
  });
  EXPECT_FALSE(BrowserWindow::Command(*browser_, 215));
}

// Hierarchy...: a link class chosen in the select dialog for link classes.
TEST_F(NodeDialogsView, ChooseTheHierarchy) {
  ui::ScriptDialogAnswer([](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Select linkclass...");
    Type(d, 200, "eats");
    Click(d, 111);
    ASSERT_EQ(Count(d), 1);
    Click(d, 1);
  });
  ASSERT_TRUE(BrowserWindow::Command(*browser_, 225));
  EXPECT_EQ(browser_->hierarchy.name, "eats");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

}  // namespace
