// Delver's windows as the display shows them, against reference images:
// the login dialog before a connection, and a browser with parents above
// the centre, expanded children, a second occurrence with its arrow and a
// name written as XML.
//
// Reference images live in inspector/tests/screens/;
// VARN_UPDATE_SCREENSHOTS=1 writes them anew from this run.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "inspector/AnswerDialog.h"
#include "inspector/BrowserWindow.h"
#include "inspector/LoginView.h"
#include "inspector/NodeDialogs.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/NameDialog.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/TokensDialog.h"
#include "inspector/tests/display/ScreenFixture.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "winframe/Dialog.h"
#include "winframe/Registry.h"

// Leaks that are not ours: the libraries below Qt keep storage to the end
// of the process (see platform/ui/qt/tests/QtDisplayTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

class Screens : public delver_test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure()) return;
    Registry::SetProgram(Delver::kMaker, Delver::kTitle);
    BrowserOpen::Reset();
  }
  void TearDown() override {
    BrowserOpen::Reset();
    ScreenTest::TearDown();
  }

  // The browser's list answered from a table instead of the server.
  void Fill(BrowserRec& browser) {
    browser.list.source.parents = [this](const Delver::NodeItem& n, V3list::Nodes& nodes) {
      nodes.clear();
      for (const auto& [parent, list] : children_) {
        for (const std::string& child : list) {
          if (child == n.name) nodes.push_back(Node(parent));
        }
      }
      return true;
    };
    browser.list.source.children = [this](const Delver::NodeItem& n, V3list::Nodes& nodes) {
      nodes.clear();
      for (const std::string& child : children_[n.name]) nodes.push_back(Node(child));
      return true;
    };
  }
  Delver::NodeItem Node(const std::string& name) {
    if (ids_.count(name) == 0) ids_[name] = static_cast<int>(ids_.size()) + 1;
    Delver::NodeItem item;
    item.id = Ident{7, ids_[name]};
    item.name = name;
    if (children_.count(name) == 0) item.flags |= Delver::kNoChildren;
    if (name == "topNode") item.flags |= Delver::kNoParents;
    return item;
  }
  BrowserRec* OpenBrowser() {
    if (!BrowserWindow::Init()) return nullptr;
    Delver::S().settings.browser = {40, 40, 320, 260};
    // Without a connection the browser opens empty.
    BrowserRec* browser = BrowserOpen::Open(NodeQuery::ModelRef{Ident{7, 0}, "Demo"});
    if (browser != nullptr) Fill(*browser);
    return browser;
  }

  std::map<std::string, std::vector<std::string>> children_ = {
      {"topNode", {"Animal", "Pet"}},
      {"Animal", {"Dog", "Cat", "<b>Tom &amp; Jerry</b>"}},
      {"Pet", {"Dog"}},
      {"Dog", {"Puppy"}}};
  std::map<std::string, int> ids_;
};

TEST_F(Screens, TheLoginDialogBeforeAConnection) {
  Registry::WriteSetting("Hosts", "0", "far.example:3800");
  Registry::WriteSetting("Hosts", "1", "near.example");
  Delver::S().settings.user = "writer";
  Delver::S().settings.local = false;
  Login::LoginDialog state;
  Dialog::DialogBox* d = LoginView::CreateLogin(state, true);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Dialog::Execute(d));
  Pump();
  EXPECT_FALSE(state.connected);
  EXPECT_FALSE(ui::IsWindowEnabled(Dialog::GetItem(*d, ui::IDOK)));
  EXPECT_FALSE(ui::IsWindowEnabled(Dialog::GetItem(*d, 200)));
  EXPECT_EQ(ui::GetWindowText(Dialog::GetItem(*d, 200)), "writer");
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), image));
  Compare(image, "login");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(Screens, ABrowserWithParentsChildrenAndADuplicate) {
  BrowserRec* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  ASSERT_NE(BrowserWindow::Window(*browser), 0u);
  // Dog's parents above it; then centred on topNode with Animal, Dog and
  // Pet expanded (Dog under Pet is the second occurrence).
  V3list::SetCentre(browser->list, Node("Dog"));
  browser->list.selected = 0;
  ASSERT_TRUE(BrowserWindow::Command(*browser, 222));  // Animal's parent above it
  V3list::SetCentre(browser->list, Node("Pet"));
  browser->list.selected = 0;
  ASSERT_TRUE(BrowserWindow::Command(*browser, 221));  // centre on topNode
  browser->list.selected = 1;
  ASSERT_TRUE(BrowserWindow::Command(*browser, 222));  // Animal's children
  browser->list.selected = 2;
  ASSERT_TRUE(BrowserWindow::Command(*browser, 222));  // Dog's
  browser->list.selected = V3list::Count(browser->list) - 1;
  ASSERT_TRUE(BrowserWindow::Command(*browser, 222));  // Pet's: Dog again, arrow up
  browser->list.selected = 3;
  BrowserWindow::Refresh(*browser);
  Pump();
  EXPECT_EQ(ui::SendMessage(BrowserWindow::List(*browser), ui::LB_GETCOUNT, 0, 0), V3list::Count(browser->list));
  EXPECT_EQ(ui::GetWindowText(BrowserWindow::Window(*browser)), "Browser - Demo");
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(BrowserWindow::Window(*browser), image));
  Compare(image, "browser");

  // The next browser cascades 20 pixels from the first: the first's own
  // showing did not move the placement for the next.
  BrowserRec* next = BrowserOpen::Open(NodeQuery::ModelRef{Ident{8, 0}, "Other"});
  ASSERT_NE(next, nullptr);
  ui::RECT a, b;
  ASSERT_TRUE(ui::GetWindowRect(BrowserWindow::Window(*browser), a));
  ASSERT_TRUE(ui::GetWindowRect(BrowserWindow::Window(*next), b));
  EXPECT_EQ(b.left - a.left, 20);
  EXPECT_EQ(b.top - a.top, 20);
}

}  // namespace

namespace {

// The list's mouse: a press inside an item's box toggles it; a press held
// until the drag timer, moved and released, drags the item to the one
// under the pointer (which only selects here: without a server the move
// is not made) and gives the list back.
TEST_F(Screens, TheBoxClickAndADrag) {
  BrowserRec* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  ui::HWND window = BrowserWindow::Window(*browser);
  ui::HWND list = BrowserWindow::List(*browser);
  V3list::SetCentre(browser->list, Node("topNode"));
  BrowserWindow::Refresh(*browser);
  Pump();
  ui::RECT row;
  ui::SendMessage(list, ui::LB_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&row));
  const uint16_t y = static_cast<uint16_t>((row.top + row.bottom) / 2);
  const uint16_t step = static_cast<uint16_t>(row.bottom - row.top);
  // Beside the box: selected only.
  ui::SendMessage(list, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(40, y));
  ui::SendMessage(list, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(40, y));
  EXPECT_EQ(browser->list.selected, 1);
  EXPECT_EQ(V3list::Count(browser->list), 3);
  // Inside Pet's box: expanded.
  ui::SendMessage(list, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(5, static_cast<uint16_t>(y + step)));
  ui::SendMessage(list, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(5, static_cast<uint16_t>(y + step)));
  EXPECT_EQ(browser->list.selected, 2);
  EXPECT_EQ(V3list::Count(browser->list), 4);  // Dog under Pet
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), 4);

  // Animal dragged down to Dog; the pointer is reported relative to the
  // browser window, whose toolbar stands above the list.
  ui::POINT origin;
  ui::ClientToScreen(list, origin);
  ui::ScreenToClient(window, origin);
  EXPECT_GT(origin.y, 20);
  const uint16_t top = static_cast<uint16_t>(origin.y);
  ui::SendMessage(list, ui::WM_LBUTTONDOWN, 0, ui::MAKELPARAM(40, y));
  ui::SendMessage(window, ui::WM_TIMER, 1, 0);
  EXPECT_FALSE(ui::IsWindowEnabled(list));
  EXPECT_EQ(ui::GetCapture(), window);
  const uint16_t edge = static_cast<uint16_t>(top + row.bottom - 2);  // still in Animal's row
  ui::SendMessage(window, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(40, edge));
  EXPECT_EQ(browser->list.selected, 1);
  ui::SendMessage(window, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(40, static_cast<uint16_t>(edge + 7)));
  EXPECT_EQ(browser->list.selected, 1);  // in Pet's row, but not more than 7 pixels on: not handled
  ui::SendMessage(window, ui::WM_MOUSEMOVE, 0, ui::MAKELPARAM(40, static_cast<uint16_t>(top + y + 2 * step)));
  EXPECT_EQ(browser->list.selected, 3);
  ui::SendMessage(window, ui::WM_LBUTTONUP, 0, ui::MAKELPARAM(40, static_cast<uint16_t>(top + y + 2 * step)));
  EXPECT_TRUE(ui::IsWindowEnabled(list));
  EXPECT_EQ(ui::GetCapture(), 0u);
}

}  // namespace

namespace {

// The language menu: appended once to "&View", the browser's name space
// checked; a choice checks it alone. Menu items of system nodes greyed.
TEST_F(Screens, TheLanguageMenuAndSystemNodes) {
  BrowserRec* browser = OpenBrowser();
  ASSERT_NE(browser, nullptr);
  ui::HWND window = BrowserWindow::Window(*browser);
  browser->languages = {"INTERNAL", "Dutch", "French"};
  browser->checkedLanguage = 502;
  BrowserWindow::Refresh(*browser);
  BrowserWindow::Refresh(*browser);
  ui::HMENU view = ui::GetSubMenu(ui::GetMenu(window), 1);
  int count = ui::GetMenuItemCount(view);
  ASSERT_EQ(count, 11);
  EXPECT_EQ(ui::GetMenuString(view, static_cast<ui::UINT>(count - 1), ui::MF_BYPOSITION), "&Language");
  ui::HMENU languages = ui::GetSubMenu(view, count - 1);
  ASSERT_EQ(ui::GetMenuItemCount(languages), 3);
  EXPECT_NE(ui::GetMenuState(languages, 502, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
  EXPECT_EQ(ui::GetMenuState(languages, 501, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
  // Choosing INTERNAL: without a server the centre is not fetched again,
  // but the choice is made.
  BrowserWindow::Command(*browser, 501);
  EXPECT_EQ(browser->nameSpace, "INTERNAL");
  EXPECT_NE(ui::GetMenuState(languages, 501, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
  EXPECT_EQ(ui::GetMenuState(languages, 502, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);

  V3list::SetCentre(browser->list, Node("topNode"));
  Delver::S().focus.flags = Delver::kSystemNode;
  Delver::S().hasFocus = true;
  ui::SendMessage(window, ui::WM_INITMENUPOPUP, static_cast<ui::WPARAM>(ui::GetSubMenu(ui::GetMenu(window), 0)), 0);
  EXPECT_NE(ui::GetMenuState(ui::GetMenu(window), 218, ui::MF_BYCOMMAND) & ui::MF_GRAYED, 0);
  EXPECT_EQ(ui::GetMenuState(ui::GetMenu(window), 216, ui::MF_BYCOMMAND) & ui::MF_GRAYED, 0);
}

}  // namespace

namespace {

// The answer dialog with a link under its tail and a continuation from its
// head, grabbed while it runs and then stopped.
TEST_F(Screens, TheAnswerDialogWithLinks) {
  NListRec* answer = NList::Create();
  auto add = [answer](std::string_view name, int32_t flags, int32_t type) {
    TextRec* text = Text::FromString(name);
    NList::Add(answer, text, Ident{7, NList::Count(answer) + 1}, flags, type, false);
    Text::Dispose(text);
  };
  for (const char* name : {"Dog", "chases", "usually", "Cat", "eats", "usually", "Sparrow", "Rex", "Felix"}) {
    bool linkClass = std::string_view(name) == "chases" || std::string_view(name) == "eats";
    add(name, linkClass ? 0x20 : 0, linkClass ? 4 : std::string_view(name) == "usually" ? 5 : 1);
  }
  static uiqt::Image grabbed;
  static int dialogs = 0;
  grabbed = uiqt::Image{};
  dialogs = 0;
  ui::SetTimer(0, 1, 50, [](ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
    ui::HWND dialog = ui::GetActiveWindow();
    if (dialog == 0 || ui::GetWindowText(dialog) != "Delver.outLinks") return;
    ui::KillTimer(0, id);
    ++dialogs;
    Pump();
    uiqt::Grab(dialog, grabbed);
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDCANCEL, 0);
  });
  EXPECT_FALSE(AnswerDialog::Show(*answer, "Delver.outLinks"));
  NList::Dispose(answer);
  EXPECT_EQ(dialogs, 1);
  Compare(grabbed, "answer");
  EXPECT_TRUE(boxes_.shown.empty());
}

// The node dialogs: the select dialog over a list of nodes, the name
// dialog and the tokens dialog. The modal ones are looked at from inside
// their own loop once the display shows them, then answered.

// Runs then on the shown dialog with the title, a few turns of its loop
// after it opened (the display catches up in every turn).
void WhenShown(const std::string& title, std::function<void(ui::HWND)> then, int turns = 8, int wait = 2000) {
  ui::Loop().Post([title, then = std::move(then), turns, wait]() mutable {
    ui::HWND d = ui::FindWindow(ui::kDialogClass, title);
    bool shown = d != 0 && ui::IsWindowVisible(d);
    if (!shown && wait == 0) {
      ADD_FAILURE() << "no dialog \"" << title << "\"";
      return;
    }
    if (!shown || turns > 0) {
      WhenShown(title, std::move(then), shown ? turns - 1 : turns, shown ? wait : wait - 1);
      return;
    }
    then(d);
  });
}

// A click on the button as the display queues it: a message that also
// lets the dialog's loop see that it has ended.
void Click(ui::HWND dialog, int id) { ui::PostMessage(ui::GetDlgItem(dialog, id), ui::WM_UI_CLICK, 0, 0); }

Delver::NodeItem Listed(int position, const std::string& name, int32_t flags) {
  Delver::NodeItem node;
  node.id = Ident{7, position};
  node.name = name;
  node.flags = flags;
  return node;
}

// Nodes listed as the browsers draw them (a box with "+" before those with
// children, a crossed one before the others, a name written as XML), the
// first chosen and "Ok" enabled, the proposal in the edit, "Su&pers"
// hidden over a given list.
TEST_F(Screens, TheSelectDialogWithNodesListed) {
  NodeSearch::Select select;
  select.model.id = Ident{7, 0};
  select.caption = NodeSearch::Caption("NODE", "");
  select.proposal = "Ma*";
  select.overList = true;
  select.given = {Listed(2, "Mammal", 0), Listed(3, "Marsupial", 0), Listed(5, "Mallard", Delver::kNoChildren),
                  Listed(6, "<i>Manx &amp; Co</i>", Delver::kNoChildren)};
  Dialog::DialogBox* d = NodeDialogs::CreateSelect(select, true);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Dialog::Execute(d));
  Pump();
  ui::HWND window = Dialog::Window(*d);
  EXPECT_EQ(ui::GetWindowText(window), "Select node...");
  EXPECT_EQ(ui::GetWindowText(Dialog::GetItem(*d, NodeSearch::kEdit)), "Ma*");
  EXPECT_FALSE(ui::IsWindowVisible(Dialog::GetItem(*d, NodeSearch::kSupers)));
  EXPECT_TRUE(ui::IsWindowEnabled(Dialog::GetItem(*d, NodeSearch::kOk)));
  ui::HWND list = Dialog::GetItem(*d, NodeSearch::kList);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), 0);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(window, image));
  Compare(image, "select");
  EXPECT_TRUE(boxes_.shown.empty());
}

// The name dialog with the name to change, its text selected; "&Ok" takes
// the edit's text.
TEST_F(Screens, TheNameDialog) {
  NodeDialogs::Init();
  WhenShown("Change...", [](ui::HWND d) {
    ui::HWND edit = ui::GetDlgItem(d, 200);
    EXPECT_EQ(ui::GetWindowText(edit), "Tom & Jerry");
    EXPECT_EQ(ui::SendMessage(edit, ui::EM_GETSEL, 0, 0), static_cast<ui::LRESULT>(ui::MAKELONG(0, 11)));
    EXPECT_EQ(ui::GetFocus(), edit);
    uiqt::Image image;
    EXPECT_TRUE(uiqt::Grab(d, image));
    Compare(image, "name");
    ui::SetWindowText(ui::GetDlgItem(d, 200), "Tom and Jerry");
    Click(d, ui::IDOK);
  });
  std::string name = "Tom & Jerry";
  EXPECT_TRUE(NameDialog::Ask(name, "Change..."));
  EXPECT_EQ(name, "Tom and Jerry");
  EXPECT_TRUE(boxes_.shown.empty());
}

// The tokens dialog with the names matched, the first and one more
// selected; "Ok" answers both.
TEST_F(Screens, TheTokensDialog) {
  NodeDialogs::Init();
  TokensDialog::Chooser choose = TokensDialog::Install({});
  TokensDialog::Install(choose);
  ASSERT_TRUE(choose);
  WhenShown("Tokens", [](ui::HWND d) {
    ui::HWND list = ui::GetDlgItem(d, 110);
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETSELCOUNT, 0, 0), 1);
    ui::SendMessage(list, ui::LB_SETSEL, 1, 3);
    for (int i = 0; i < 4; ++i) uiqt::ProcessEvents();
    uiqt::Image image;
    EXPECT_TRUE(uiqt::Grab(d, image));
    Compare(image, "tokens");
    Click(d, ui::IDOK);
  });
  std::vector<size_t> selected;
  EXPECT_TRUE(choose({"Cat", "Catfish", "Caterpillar", "Sparrow", "Sparrowhawk"}, selected));
  EXPECT_EQ(selected, (std::vector<size_t>{0, 3}));
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
