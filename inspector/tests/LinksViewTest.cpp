// The Links window and the link, link-class, qualifier and Connection
// dialogs without a display, against the real server: dialogs answered as
// a user would (buttons clicked, texts typed), the select and answer
// dialogs of the node dialogs replaced by scripted ones.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/LinkViews.h"
#include "inspector/LinksView.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/LinkDialogs.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/V3qualifier.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/FreshModel.h"
#include "inspector/core/tests/ServerFixture.h"
#include "inspector/tests/ViewTestSupport.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"

namespace {

using Delver::NodeItem;
using Lines = std::vector<std::string>;
using LinksWindow::Kind;

void Click(ui::HWND dialog, int item) { ui::SendMessage(ui::GetDlgItem(dialog, item), ui::BM_CLICK, 0, 0); }
// Typed into an edit field (which notifies its change).
void Type(ui::HWND dialog, int item, const char* text) {
  ui::SendMessage(ui::GetDlgItem(dialog, item), ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(text));
}
std::string TextOf(ui::HWND dialog, int item) { return ui::GetWindowText(ui::GetDlgItem(dialog, item)); }
bool Enabled(ui::HWND dialog, int item) { return ui::IsWindowEnabled(ui::GetDlgItem(dialog, item)); }
bool Checked(ui::HWND dialog, int item) {
  return ui::SendMessage(ui::GetDlgItem(dialog, item), ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
}

class LinksView_ : public ::testing::Test, public delver_test::FreshModel {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    ui::Reset();
    ASSERT_NO_FATAL_FAILURE(delver_test::StartWindows());
    LinkDialogs::Current() = LinkDialogs::Link{};
    LinksWindow::CurrentSearch() = LinksWindow::Search{};
    LinkViews::InstallSelect([this](ui::HWND, std::string_view className, std::string_view proposal, NodeItem& chosen) {
      asked_.push_back(std::string(className) + ":" + std::string(proposal));
      if (choices_.empty()) return false;
      chosen = Node(choices_.front());
      choices_.pop_front();
      return true;
    });
    LinkViews::InstallAnswer([this](ui::HWND, const NListRec& answer, std::string_view title) {
      std::string shown(title);
      for (NListItem* item = answer.first; item != nullptr; item = item->next) shown += " " + Text::ToString(item->text);
      answers_.push_back(shown);
    });

    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), true));
    ASSERT_NO_FATAL_FAILURE(CreateFreshModel());
  }
  void TearDown() override {
    LinksView::Destroy();
    LinkViews::InstallSelect(nullptr);
    LinkViews::InstallAnswer(nullptr);
    delver_test::StopWindows();
  }

  Lines Listed() {
    Lines lines;
    ui::HWND list = ui::GetDlgItem(LinksView::Window(Kind::Links), LinksView::kListId);
    auto count = static_cast<int>(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char text[512] = {};
      ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(text));
      lines.push_back(text);
    }
    return lines;
  }

  // A; B, C, D below it; the link class likes sanctioned from A to A by
  // may; the qualifier often, sanctioned by may.
  void Fresh() {
    Made("A", "topNodeClass");
    for (const char* name : {"B", "C", "D"}) Made(name, "A");
    ASSERT_TRUE(NodeQuery::Run("System", "newLinkClass",
                               {NodeQuery::ModelParam(model_), NodeQuery::NodeByName("topLinkClass"),
                                NodeQuery::TextParam("likes"), NodeQuery::TextParam(""),
                                NodeQuery::TextParam("MANY MANY")},
                               nullptr));
    V3qualifier::NewQualifier q;
    q.model = model_.id;
    q.name = "may";
    q.properties = V3qualifier::kSanctioning;
    ASSERT_TRUE(V3qualifier::Add(q));
    q = V3qualifier::NewQualifier{};
    q.model = model_.id;
    q.name = "often";
    q.sanctionedByName = "may";
    ASSERT_TRUE(V3qualifier::Add(q));
    LinkDialogs::Link sanction{model_.id, Node("A"), Node("likes"), Node("may"), Node("A")};
    ASSERT_TRUE(LinkDialogs::Add(sanction));
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
  std::deque<std::string> choices_;  // what the select dialog chooses, in turn
  Lines asked_;                      // class:proposal of each select dialog
  Lines answers_;                    // title and item texts of each answer shown
};

// Add link from the browser, then the Links window: a double click opens
// the change dialog on the listed nodes; a refused change keeps the link
// and shows why; Delete deletes it.
TEST_F(LinksView_, AddChangeAndDeleteThroughTheDialogs) {
  Fresh();
  Focus("C");
  choices_ = {"likes", "often", "D"};
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(ui::GetWindowText(dialog), "Link...");
    EXPECT_EQ(TextOf(dialog, 200), "C .  .  . ");
    EXPECT_FALSE(Enabled(dialog, ui::IDOK));
    for (int item : {227, 228, 226}) Click(dialog, item);
    EXPECT_EQ(TextOf(dialog, 200), "C . likes . often . D");
    EXPECT_TRUE(Enabled(dialog, ui::IDOK));
    Click(dialog, ui::IDOK);
  });
  ASSERT_TRUE(LinkViews::Command(219));
  EXPECT_EQ(asked_, (Lines{"LINKCLASS:", "QUALIFIER:", "NODECLASS:"}));
  // The next Add link proposes the same; cancelled, nothing is sent.
  Focus("B");
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(TextOf(dialog, 200), "B . likes . often . D");
    Click(dialog, ui::IDCANCEL);
  });
  EXPECT_TRUE(LinkViews::Command(219));

  Delver::S().settings.links.visible = true;
  ASSERT_TRUE(LinksView::Create());
  Focus("C");
  LinksView::Idle();
  ui::HWND window = LinksView::Window(Kind::Links);
  EXPECT_EQ(ui::GetWindowText(window), "Links - C");
  ASSERT_EQ(Listed(), (Lines{"---incoming---", "---outgoing---", "C.likes.often.D"}));
  EXPECT_EQ(ui::GetWindowText(LinksView::Window(Kind::Sanctions)), "Sanctions - C");

  auto doubleClick = [window](int index) {
    ui::HWND list = ui::GetDlgItem(window, LinksView::kListId);
    ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    ui::SendMessage(window, ui::WM_COMMAND, ui::MAKEWPARAM(LinksView::kListId, ui::LBN_DBLCLK),
                    static_cast<ui::LPARAM>(list));
  };
  // A heading opens nothing.
  int dialogs = 0;
  ui::ScriptDialogAnswer([&dialogs](ui::HWND dialog) {
    ++dialogs;
    Click(dialog, ui::IDCANCEL);
  });
  doubleClick(1);
  EXPECT_EQ(dialogs, 0);
  ui::ClearScriptedAnswers();

  // A head the sanction does not allow: refused, shown, the link kept.
  asked_.clear();
  choices_ = {"topNodeClass"};
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(TextOf(dialog, 200), "C . likes . often . D");
    EXPECT_TRUE(Enabled(dialog, 106));
    Click(dialog, 226);
    Click(dialog, ui::IDOK);
  });
  doubleClick(2);
  EXPECT_EQ(asked_, Lines{"NODECLASS:D"});
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text.rfind("System.changeLink||", 0), 0u) << alerts_.shown[0].text;
  LinksView::Invalidate();
  LinksView::Idle();
  EXPECT_EQ(Listed(), (Lines{"---incoming---", "---outgoing---", "C.likes.often.D"}));

  // Changed to B, then deleted; the window follows at the next idle pass.
  choices_ = {"B"};
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    Click(dialog, 226);
    Click(dialog, ui::IDOK);
  });
  doubleClick(2);
  LinksView::Idle();
  EXPECT_EQ(Listed(), (Lines{"---incoming---", "---outgoing---", "C.likes.often.B"}));
  ui::ScriptDialogAnswer([](ui::HWND dialog) { Click(dialog, 106); });
  doubleClick(2);
  LinksView::Idle();
  EXPECT_EQ(Listed(), (Lines{"---incoming---", "---outgoing---"}));
  EXPECT_EQ(alerts_.shown.size(), 1u);

  // Closing hides the window; 81 shows it again.
  ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
  EXPECT_FALSE(ui::IsWindowVisible(window));
  EXPECT_FALSE(Delver::S().settings.links.visible);
  LinksView::Toggle(Kind::Links);
  EXPECT_TRUE(ui::IsWindowVisible(window));
  EXPECT_TRUE(Delver::S().settings.links.visible);
}

// New link class: "&Add" only with a name, the inverse proposed when its
// field is first entered, the properties as parents.
TEST_F(LinksView_, TheNewLinkClassDialog) {
  choices_ = {"topLinkClass"};
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(ui::GetWindowText(dialog), "New link class...");
    EXPECT_EQ(TextOf(dialog, 207), "topLinkClass");
    EXPECT_TRUE(Checked(dialog, 209));
    EXPECT_TRUE(Checked(dialog, 211));
    EXPECT_FALSE(Enabled(dialog, ui::IDOK));
    Type(dialog, 200, "hasPart");
    EXPECT_TRUE(Enabled(dialog, ui::IDOK));
    ui::SetFocus(ui::GetDlgItem(dialog, 201));
    EXPECT_EQ(TextOf(dialog, 201), "isPartOf");
    Click(dialog, 206);
    for (int item : {216, 217, 230}) Click(dialog, item);
    Click(dialog, ui::IDOK);
  });
  ASSERT_TRUE(LinkViews::Command(231));
  EXPECT_EQ(asked_, Lines{"LINKCLASS:topLinkClass"});
  EXPECT_EQ(Node("hasPart").type, 4);
  EXPECT_EQ(Node("isPartOf").type, 4);
  EXPECT_EQ(Supers("hasPart"), (Lines{"strictTransitiveLinkClass", "symmetricalLinkClass"}));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// New qualifier: properties sent as the dialog writes them (with a leading
// blank); "Sanctioning" fixes inheritance and properties.
TEST_F(LinksView_, TheNewQualifierDialog) {
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    EXPECT_EQ(TextOf(dialog, 207), "systemSanction");
    EXPECT_TRUE(Checked(dialog, 220));
    Type(dialog, 200, "may");
    Click(dialog, 221);
    Click(dialog, 231);
    Click(dialog, 224);
    EXPECT_TRUE(Checked(dialog, 220));
    EXPECT_FALSE(Checked(dialog, 221));
    EXPECT_TRUE(Checked(dialog, 205));
    EXPECT_FALSE(Checked(dialog, 231));
    for (int item : {220, 221, 222, 205, 231, 225, 216, 230, 232, 223}) EXPECT_FALSE(Enabled(dialog, item)) << item;
    Click(dialog, 224);
    EXPECT_TRUE(Enabled(dialog, 231));
    Click(dialog, 224);
    Click(dialog, ui::IDOK);
  });
  ASSERT_TRUE(LinkViews::Command(232));
  EXPECT_EQ(Node("may").type, 5);
  choices_ = {"may"};
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    Type(dialog, 200, "often");
    Click(dialog, 218);
    EXPECT_EQ(TextOf(dialog, 207), "may");
    for (int item : {231, 216, 205}) Click(dialog, item);
    Click(dialog, ui::IDOK);
  });
  ASSERT_TRUE(LinkViews::Command(232));
  EXPECT_EQ(asked_, Lines{"QUALIFIER:systemSanction"});
  EXPECT_EQ(Node("often").type, 5);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// The Connection dialog: its parts, the find with its answer, the question
// before finding everything, one dialog at a time, and closed when another
// window is activated, but not by its own dialogs.
TEST_F(LinksView_, TheConnectionDialog) {
  Fresh();
  LinkDialogs::Link link{model_.id, Node("C"), Node("likes"), Node("often"), Node("D")};
  ASSERT_TRUE(LinkDialogs::Add(link));
  Focus("C");
  ASSERT_TRUE(LinkViews::Command(41));
  Dialog::DialogBox* d = LinksView::ConnectionDialog();
  ASSERT_NE(d, nullptr);
  ui::HWND dialog = Dialog::Window(*d);
  EXPECT_EQ(ui::GetWindowText(dialog), "Connection...");
  EXPECT_EQ(TextOf(dialog, 200), "C . * . * . C");
  EXPECT_TRUE(Checked(dialog, 310));
  EXPECT_FALSE(Enabled(dialog, 227));
  EXPECT_TRUE(Enabled(dialog, 306));
  Click(dialog, 312);  // any head
  EXPECT_EQ(TextOf(dialog, 200), "C . * . * . *");
  EXPECT_FALSE(Enabled(dialog, 226));
  Click(dialog, 310);
  EXPECT_TRUE(Enabled(dialog, 227));
  choices_ = {"likes"};
  Click(dialog, 227);
  EXPECT_EQ(TextOf(dialog, 200), "C . likes . * . *");
  Click(dialog, ui::IDOK);
  EXPECT_EQ(answers_, Lines{"Connection C likes often D"});
  Click(dialog, 4);
  EXPECT_EQ(TextOf(dialog, 200), "* . likes . * . C");
  EXPECT_TRUE(Checked(dialog, 309));
  Click(dialog, 6);
  EXPECT_EQ(answers_.size(), 2u);
  EXPECT_EQ(answers_[1], "Connection");  // nothing comes to C
  // All four any: asked first; No finds nothing.
  for (int item : {310, 312}) Click(dialog, item);
  EXPECT_EQ(TextOf(dialog, 200), "* . * . * . *");
  Click(dialog, ui::IDOK);
  EXPECT_EQ(alerts_.Texts(), Lines{std::string(LinksWindow::kAllLinksQuestion)});
  EXPECT_EQ(answers_.size(), 2u);

  // Open again: the same dialog.
  ASSERT_TRUE(LinkViews::Command(41));
  EXPECT_EQ(LinksView::ConnectionDialog(), d);
  EXPECT_EQ(Dialog::OpenDialogs().size(), 1u);

  // Its select dialog takes the activation: the dialog stays.
  ui::HWND other = ui::CreateWindow("STATIC", "other", ui::WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0,
                                    ui::kProgramInstance, nullptr);
  LinkViews::InstallSelect([other](ui::HWND, std::string_view, std::string_view, NodeItem&) {
    ui::SetForegroundWindow(other);
    return false;
  });
  ui::SetForegroundWindow(dialog);
  Click(dialog, 309);
  Click(dialog, 306);
  ASSERT_EQ(LinksView::ConnectionDialog(), d);
  ui::SetForegroundWindow(other);
  EXPECT_EQ(LinksView::ConnectionDialog(), nullptr);
  // Opened again on the same model: the parts are kept.
  ASSERT_TRUE(LinkViews::Command(41));
  ASSERT_NE(LinksView::ConnectionDialog(), nullptr);
  EXPECT_EQ(TextOf(Dialog::Window(*LinksView::ConnectionDialog()), 200), "* . * . * . *");
  ui::DestroyWindow(other);
}

// Without a select procedure of their own the link dialogs use the node
// dialogs' select dialog, for the class and with the part's name.
TEST_F(LinksView_, TheSelectDialogOfTheNodeDialogsByDefault) {
  Fresh();
  Focus("C");
  LinkViews::InstallSelect(nullptr);
  Lines asked;
  NodeSearch::Runner old = NodeSearch::InstallRunner([&](NodeSearch::Select& select) {
    asked.push_back(select.className + ":" + select.proposal + ":" + select.model.name);
    select.chosen = Node(select.className == "LINKCLASS" ? "likes" : select.className == "QUALIFIER" ? "often" : "D");
    select.hasChosen = true;
    return true;
  });
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    for (int item : {227, 228, 226, 226}) Click(dialog, item);
    EXPECT_EQ(TextOf(dialog, 200), "C . likes . often . D");
    Click(dialog, ui::IDOK);
  });
  ASSERT_TRUE(LinkViews::Command(219));
  NodeSearch::InstallRunner(old);
  EXPECT_EQ(asked, (Lines{"LINKCLASS::Fresh.vdb", "QUALIFIER::Fresh.vdb", "NODECLASS::Fresh.vdb",
                          "NODECLASS:D:Fresh.vdb"}));
}

}  // namespace
