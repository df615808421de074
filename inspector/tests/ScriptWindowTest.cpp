// The Script window without a display: its title, New, Open, Save and
// Save As with the question about a changed text, the "&Query" menu built
// from an opened script, the close box that only hides it; the answer
// dialog (tree, Copy, position kept, Stop, selection mode); scripts run
// through the window against the real server, with the answer dialog
// answered as a user would; and the main window that stays open when the
// question about the script is cancelled, and runs a query of its menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/AnswerDialog.h"
#include "inspector/BrowserWindow.h"
#include "inspector/MainFrame.h"
#include "inspector/ScriptEditor.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "inspector/tests/ViewTestSupport.h"
#include "platform/Folders.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/MainWindow.h"
#include "winframe/TextWindow.h"

namespace {

// What an answer dialog showed: its caption, its items as Copy gives them,
// the selected index and its place.
struct Seen {
  std::string caption;
  std::string items;
  int selected = -1;
  ui::RECT place;
};

std::string Clipboard() {
  std::string text;
  if (ui::OpenClipboard(0)) {
    ui::GetClipboardText(text);
    ui::CloseClipboard();
  }
  return text;
}

// The next answer dialog is recorded (after "&Copy"), then sent command.
void AnswerDialogWith(std::vector<Seen>& seen, ui::WPARAM command) {
  ui::ScriptDialogAnswer([&seen, command](ui::HWND dialog) {
    Seen s;
    s.caption = ui::GetWindowText(dialog);
    ui::HWND list = ui::GetDlgItem(dialog, AnswerDialog::kList);
    s.selected = static_cast<int>(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0));
    ui::GetWindowRect(dialog, s.place);
    ui::SendMessage(dialog, ui::WM_COMMAND, AnswerDialog::kCopy, 0);
    s.items = Clipboard();
    EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0), static_cast<ui::LRESULT>(std::count(s.items.begin(), s.items.end(), '\n')));
    seen.push_back(s);
    ui::SendMessage(dialog, ui::WM_COMMAND, command, 0);
  });
}

// The next file chooser answers the path; its request is kept.
void ChooseFile(const std::string& path, ui::ChooserRequest* asked = nullptr) {
  ui::ScriptChooserAnswer([path, asked](ui::ChooserRequest& request) {
    if (asked != nullptr) *asked = request;
    request.path = path;
    return true;
  });
}

class Views : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    TextWindow::Terminate();  // its class is registered anew after the reset
    ui::Loop().UseVirtualTime(1000);
    ASSERT_NO_FATAL_FAILURE(delver_test::StartWindows());
    BrowserOpen::Reset();
    AnswerDialog::Reset();
  }
  void TearDown() override {
    ui::ClearScriptedAnswers();
    ScriptEditor::Destroy();
    BrowserOpen::Reset();
    delver_test::StopWindows();
    TextWindow::Terminate();
  }

  // A main window with the menu "MainMenu" and the Script window.
  void MakeWindows() {
    AWindow::FrameWindow* frame = AWindow::Create(0, 0, "Delver");
    ASSERT_NE(frame, nullptr);
    MainWindow::SetFrame(frame);
    ASSERT_TRUE(AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 100));
    MainWindow::Update();
    ASSERT_TRUE(BrowserWindow::Init());  // and the node dialogs, as the main window does
    ASSERT_TRUE(ScriptEditor::Create());
  }

  void Type(std::string_view text) { TextWindow::WriteString(ScriptEditor::Text(), text); }
  std::string Title() { return ui::GetWindowText(ScriptEditor::Window()); }
  // The script window's text, lines joined by "|".
  std::string Lines() {
    ui::HWND text = ScriptEditor::Text();
    TextWindow::GotoPosition(text, 0, 0);
    std::string all, line;
    do {
      TextWindow::GetLine(text, line);
      all += (all.empty() ? "" : "|") + line;
    } while (TextWindow::NextLine(text, true));
    return all;
  }
  bool Enabled(uint32_t command) {
    return (ui::GetMenuState(ui::GetMenu(ScriptEditor::Window()), command, ui::MF_BYCOMMAND) & ui::MF_GRAYED) == 0;
  }
  std::vector<std::string> QueryItems() {
    ui::HMENU query = ui::GetSubMenu(MainWindow::Menu(), QueryMenu::kPosition);
    std::vector<std::string> items;
    for (int i = 0; i < ui::GetMenuItemCount(query); ++i) {
      items.push_back(std::to_string(ui::GetMenuItemID(query, i)) + " " +
                      ui::GetMenuString(query, static_cast<ui::UINT>(i), ui::MF_BYPOSITION));
    }
    return items;
  }
  bool QueryMenuEnabled() {
    return (ui::GetMenuState(MainWindow::Menu(), QueryMenu::kPosition, ui::MF_BYPOSITION) & ui::MF_GRAYED) == 0;
  }

  delver_test::ServerHome home_;
  delver_test::Alerts alerts_;
};

const std::string kQuestion = "||||Do you want to save the changes?";

TEST_F(Views, FilesTitleQuestionAndTheQueryMenu) {
  MakeWindows();
  const std::string folder = home_.Path() + "/Scripts/";
  delver_test::WriteFile(folder + "two.txt", "#query \"First\"; VOID version; #end\r\n#query 'Second';\r\n#end\r\n");
  delver_test::WriteFile(folder + "none.txt", "VOID version;\r\n");
  EXPECT_EQ(Title(), "Script");
  EXPECT_EQ(ScriptEditor::File(), platform::ProgramFolder());
  EXPECT_TRUE(ui::IsWindowVisible(ScriptEditor::Window()));
  EXPECT_NE(ui::GetMenuState(MainWindow::Menu(), 83, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
  EXPECT_FALSE(Enabled(ScriptEditor::kSave));
  const int menus = ui::GetMenuItemCount(MainWindow::Menu());

  // Open: the chooser for scripts in the program folder; the Query menu
  // inserted at position 2 with one item per query, from 600.
  ui::ChooserRequest asked;
  ChooseFile(folder + "two.txt", &asked);
  ASSERT_TRUE(ScriptEditor::Command(ScriptEditor::kOpen));
  EXPECT_EQ(asked.kind, ui::ChooserKind::Open);
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0], (std::pair<std::string, std::string>{"Delver script (*.txt)", "*.txt"}));
  EXPECT_EQ(Title(), "Script - " + folder + "two.txt");
  EXPECT_EQ(Lines(), "#query \"First\"; VOID version; #end|#query 'Second';|#end");
  EXPECT_EQ(ui::GetMenuItemCount(MainWindow::Menu()), menus + 1);
  EXPECT_EQ(ui::GetMenuString(MainWindow::Menu(), QueryMenu::kPosition, ui::MF_BYPOSITION), "&Query");
  EXPECT_EQ(QueryItems(), (std::vector<std::string>{"600 First", "601 Second"}));
  EXPECT_TRUE(QueryMenuEnabled());
  EXPECT_EQ(ScriptEditor::HighestQueryId(), 601u);
  // A script without queries: the same menu, empty and disabled.
  ChooseFile(folder + "none.txt");
  ASSERT_TRUE(ScriptEditor::Command(ScriptEditor::kOpen));
  EXPECT_EQ(ui::GetMenuItemCount(MainWindow::Menu()), menus + 1);
  EXPECT_TRUE(QueryItems().empty());
  EXPECT_FALSE(QueryMenuEnabled());
  EXPECT_EQ(ScriptEditor::HighestQueryId(), ScriptEditor::kNoQueries);
  EXPECT_TRUE(alerts_.shown.empty());

  // A change enables Save; New asks first, and Cancel keeps everything.
  Type("x");
  EXPECT_TRUE(Enabled(ScriptEditor::kSave));
  alerts_.answers = {platform::BoxAnswer::Cancel};
  ScriptEditor::Command(ScriptEditor::kNew);
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"The script " + folder + "none.txt has changed!" + kQuestion});
  EXPECT_EQ(Lines(), "xVOID version;");
  // Open asks after the chooser; Cancel again keeps the text.
  alerts_.answers = {platform::BoxAnswer::Cancel};
  ChooseFile(folder + "two.txt");
  ScriptEditor::Command(ScriptEditor::kOpen);
  EXPECT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(Title(), "Script - " + folder + "none.txt");
  // No: the change is dropped, the text belongs to no file.
  alerts_.answers = {platform::BoxAnswer::No};
  ScriptEditor::Command(ScriptEditor::kNew);
  EXPECT_EQ(Lines(), "");
  EXPECT_EQ(Title(), "Script");
  EXPECT_FALSE(ScriptEditor::Named());
  EXPECT_EQ(delver_test::ReadFile(folder + "none.txt"), "VOID version;\r\n");
  EXPECT_FALSE(Enabled(ScriptEditor::kSave));

  // Save of an unnamed text is Save As; the file then names the window.
  Type("VOID version;");
  ChooseFile(folder + "new.txt", &asked);
  ScriptEditor::Command(ScriptEditor::kSave);
  EXPECT_EQ(asked.kind, ui::ChooserKind::Save);
  EXPECT_EQ(delver_test::ReadFile(folder + "new.txt"), "VOID version;\r\n");
  EXPECT_EQ(Title(), "Script - " + folder + "new.txt");
  EXPECT_FALSE(Enabled(ScriptEditor::kSave));
  // Yes at the question saves to that file.
  Type("\r//more");
  alerts_.shown.clear();
  alerts_.answers = {platform::BoxAnswer::Yes};
  ScriptEditor::Command(ScriptEditor::kNew);
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"The script " + folder + "new.txt has changed!" + kQuestion});
  EXPECT_EQ(delver_test::ReadFile(folder + "new.txt"), "VOID version;\r\n//more\r\n");
  EXPECT_EQ(Lines(), "");
  // Yes for an unnamed text: Save As, and cancelling its chooser cancels.
  // The question names no file: the text has none (the folder its chooser
  // starts in is no script).
  Type("y");
  alerts_.shown.clear();
  alerts_.answers = {platform::BoxAnswer::Yes};
  ScriptEditor::Command(ScriptEditor::kNew);
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"The script has changed!" + kQuestion});
  EXPECT_EQ(Lines(), "y");
  // Save As onto another file asks before replacing it.
  alerts_.shown.clear();
  alerts_.answers = {platform::BoxAnswer::No};
  ChooseFile(folder + "two.txt");
  ScriptEditor::Command(ScriptEditor::kSaveAs);
  EXPECT_EQ(alerts_.Texts(), std::vector<std::string>{"Overwrite existing file \"" + folder + "two.txt\"?"});
  EXPECT_EQ(delver_test::ReadFile(folder + "two.txt").substr(0, 6), "#query");
  EXPECT_EQ(Title(), "Script");

  // The close box hides the window; the text stays; 83 shows it again.
  ui::SendMessage(ScriptEditor::Window(), ui::WM_CLOSE, 0, 0);
  ASSERT_TRUE(ui::IsWindow(ScriptEditor::Window()));
  EXPECT_FALSE(ui::IsWindowVisible(ScriptEditor::Window()));
  EXPECT_FALSE(Delver::S().settings.script.visible);
  EXPECT_EQ(ui::GetMenuState(MainWindow::Menu(), 83, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
  EXPECT_EQ(Lines(), "y");
  ScriptEditor::Toggle();
  EXPECT_TRUE(ui::IsWindowVisible(ScriptEditor::Window()));
  EXPECT_NE(ui::GetMenuState(MainWindow::Menu(), 83, ui::MF_BYCOMMAND) & ui::MF_CHECKED, 0);
}

// Cut and Copy follow the selection; the window's keys go through its own
// accelerators while it is active.
TEST_F(Views, EditCommandsAndKeys) {
  MakeWindows();
  ui::HWND toolbar = ui::GetDlgItem(ScriptEditor::Window(), 101);
  ASSERT_NE(toolbar, 0u);
  auto buttonEnabled = [toolbar](uint32_t id) {
    return ui::SendMessage(toolbar, ui::TB_ISBUTTONENABLED, id, 0) != 0;
  };
  Type("abc");
  EXPECT_FALSE(buttonEnabled(ScriptEditor::kCopy));
  ui::SendMessage(ScriptEditor::Text(), ui::WM_KEYDOWN, ui::VK_HOME, 0);
  ui::SetKeyState(ui::VK_SHIFT, true);
  ui::SendMessage(ScriptEditor::Text(), ui::WM_KEYDOWN, ui::VK_END, 0);
  ui::SetKeyState(ui::VK_SHIFT, false);
  EXPECT_TRUE(buttonEnabled(ScriptEditor::kCopy));
  EXPECT_TRUE(buttonEnabled(ScriptEditor::kCut));
  // Ctrl+C while the window is active: copied by the window's command.
  ui::SendMessage(ScriptEditor::Window(), ui::WM_ACTIVATE, 1, 0);
  ui::MSG key{};
  key.hwnd = ScriptEditor::Text();
  key.message = ui::WM_KEYDOWN;
  key.wParam = 'C';
  ui::SetKeyState(ui::VK_CONTROL, true);
  EXPECT_TRUE(ScriptEditor::Filter(key));
  ui::PumpMessages();
  ui::SetKeyState(ui::VK_CONTROL, false);
  EXPECT_EQ(Clipboard(), "abc");
  // Inactive: the keys are the main window's.
  ui::SendMessage(ScriptEditor::Window(), ui::WM_ACTIVATE, ui::WA_INACTIVE, 0);
  ui::SetKeyState(ui::VK_CONTROL, true);
  EXPECT_FALSE(ScriptEditor::Filter(key));
  ui::SetKeyState(ui::VK_CONTROL, false);
}

NListRec* LinkAnswer() {
  NListRec* list = NList::Create();
  auto add = [list](std::string_view name, int32_t id, int32_t flags, int32_t type) {
    TextRec* text = Text::FromString(name);
    NList::Add(list, text, Ident{1, id}, flags, type, false);
    Text::Dispose(text);
  };
  add("Dog", 1, 0, 1);
  add("chases", 2, 0x20, 4);
  add("usually", 3, 0, 5);
  add("Cat", 4, 0, 1);
  add("Sparrow", 5, 0, 1);
  return list;
}

TEST_F(Views, TheAnswerDialog) {
  MakeWindows();
  NListRec* answer = LinkAnswer();
  std::vector<Seen> seen;
  // Shown with the title as caption, the first item selected; Copy gives
  // the tree; Stop ends it with false.
  AnswerDialogWith(seen, ui::IDCANCEL);
  EXPECT_FALSE(AnswerDialog::Show(*answer, "Delver.inLinks"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "Delver.inLinks");
  EXPECT_EQ(seen[0].items, "Dog\r\n\tchases usually Cat\r\nSparrow\r\n");
  EXPECT_EQ(seen[0].selected, 0);
  // Moved, then ended with Ok: the next one opens there. Titles are cut
  // to 80 characters.
  std::string caption;
  ui::ScriptDialogAnswer([&caption](ui::HWND dialog) {
    caption = ui::GetWindowText(dialog);
    ui::RECT r;
    ui::GetWindowRect(dialog, r);
    ui::MoveWindow(dialog, 123, 77, r.right - r.left, r.bottom - r.top, true);
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDOK, 0);
  });
  EXPECT_TRUE(AnswerDialog::Show(*answer, std::string(100, 't')));
  EXPECT_EQ(caption, std::string(80, 't'));
  AnswerDialogWith(seen, ui::IDOK);
  EXPECT_TRUE(AnswerDialog::Show(*answer, "again"));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].place.left, 123);
  EXPECT_EQ(seen[1].place.top, 77);

  // Selection mode: the preselected name; a double click chooses the head.
  Ident chosen = Basics::kNilId;
  ui::ScriptDialogAnswer([&seen](ui::HWND dialog) {
    ui::HWND list = ui::GetDlgItem(dialog, AnswerDialog::kList);
    seen.push_back(Seen{ui::GetWindowText(dialog), "", static_cast<int>(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0)), {}});
    ui::SendMessage(list, ui::LB_SETCURSEL, 1, 0);
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(AnswerDialog::kList, ui::LBN_DBLCLK), 0);
  });
  EXPECT_TRUE(AnswerDialog::Choose(chosen, *answer, "Sparrow", "Select"));
  EXPECT_EQ(seen.back().selected, 2);
  EXPECT_EQ(chosen, (Ident{1, 4}));
  // Stop chooses nothing; Ok on an empty answer neither.
  AnswerDialogWith(seen, ui::IDCANCEL);
  EXPECT_FALSE(AnswerDialog::Choose(chosen, *answer, "", "Select"));
  NListRec* empty = NList::Create();
  AnswerDialogWith(seen, ui::IDOK);
  EXPECT_FALSE(AnswerDialog::Choose(chosen, *empty, "", "Select"));
  EXPECT_EQ(seen.back().selected, -1);
  EXPECT_EQ(chosen, (Ident{1, 4}));
  NList::Dispose(empty);
  NList::Dispose(answer);
}

class ServerViews : public Views {
 protected:
  void SetUp() override {
    Views::SetUp();
    ASSERT_TRUE(server_.Start());
  }
  void Login() {
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), false));
  }
  delver_test::Server server_;
};

// Scripts typed into the window and executed: a model answer opens a
// browser, link answers show their heads under their tails, Stop ends the
// run, a selection runs alone, USER and TEXT ask with the node dialogs.
TEST_F(ServerViews, ExecuteShowsTheAnswers) {
  MakeWindows();
  Login();
  Type("System.openModel \"Demo.vdb\";\r"
       "Delver.outLinks MODEL Cat;\r"
       "Delver.inLinks MODEL [Cat];\r"
       "getProjects 'writer';\r");
  std::vector<Seen> seen;
  AnswerDialogWith(seen, ui::IDOK);
  AnswerDialogWith(seen, ui::IDCANCEL);
  AnswerDialogWith(seen, ui::IDOK);
  ScriptEditor::Command(ScriptEditor::kExecute);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  EXPECT_FALSE(Basics::IsNilId(Delver::S().currentModel));
  ASSERT_EQ(seen.size(), 2u);  // Stop in the second ended the run
  EXPECT_EQ(seen[0].caption, "Delver.outLinks");
  EXPECT_EQ(seen[0].items, "Cat\r\n\teats usually Sparrow\r\n");
  EXPECT_EQ(seen[1].caption, "Delver.inLinks");
  EXPECT_EQ(seen[1].items, "Dog\r\n\tchases usually Cat\r\n");
  ui::ClearScriptedAnswers();

  // A selection: only its statement runs.
  ui::HWND text = ScriptEditor::Text();
  TextWindow::GotoPosition(text, 3, 0);
  ui::SetKeyState(ui::VK_SHIFT, true);
  ui::SendMessage(text, ui::WM_KEYDOWN, ui::VK_END, 0);
  ui::SetKeyState(ui::VK_SHIFT, false);
  seen.clear();
  AnswerDialogWith(seen, ui::IDOK);
  AnswerDialogWith(seen, ui::IDOK);
  ScriptEditor::Command(ScriptEditor::kExecute);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, "getProjects");
  EXPECT_EQ(seen[0].items, "Open\r\n");
  EXPECT_EQ(BrowserOpen::All().size(), 1u);

  // USER(name) offers the nodes of that name in the select dialog, TEXT
  // asks with the name dialog.
  ui::ClearScriptedAnswers();
  TextWindow::Clear(text);
  Type("System.getNode MODEL USER(Rex);\rgetProjects TEXT('Whose projects?');");
  std::vector<std::string> asked;
  ui::ScriptDialogAnswer([&asked](ui::HWND dialog) {
    asked.push_back(ui::GetWindowText(dialog) + " " + ui::GetWindowText(ui::GetDlgItem(dialog, 200)));
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDOK, 0);
  });
  seen.clear();
  AnswerDialogWith(seen, ui::IDOK);
  ui::ScriptDialogAnswer([&asked](ui::HWND dialog) {
    asked.push_back(ui::GetWindowText(dialog));
    ui::SetWindowText(ui::GetDlgItem(dialog, 200), "writer");
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDOK, 0);
  });
  AnswerDialogWith(seen, ui::IDOK);
  ScriptEditor::Command(ScriptEditor::kExecute);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "Select node... Rex");
  EXPECT_EQ(asked[1], "Whose projects?");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "System.getNode");
  EXPECT_EQ(seen[0].items, "Rex\r\n");
  EXPECT_EQ(seen[1].items, "Open\r\n");
}

// The close of the main window asks about a changed script: Cancel keeps
// the program running, No lets it end. A query of the "&Query" menu runs
// from the main window's command.
TEST_F(ServerViews, TheMainWindowAsksAndRunsQueries) {
  Connection::Platform platform;
  platform.serverWindowExists = [] { return false; };
  platform.startProgram = [](const std::string&) { return false; };
  Connection::InstallPlatform(platform);
  const std::string path = home_.Path() + "/Scripts/q.txt";
  delver_test::WriteFile(path, "getProjects 'nobody';\r\n#query \"Mine\";\r\ngetProjects 'writer';\r\n#end\r\n");
  static std::vector<Seen>* seen = nullptr;
  static std::vector<std::string>* log = nullptr;
  static const std::string* script = nullptr;
  std::vector<Seen> dialogs;
  std::vector<std::string> steps;
  seen = &dialogs;
  log = &steps;
  ui::SetTimer(0, 1, 100, [](ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
    ui::KillTimer(0, id);
    ChooseFile(*script);
    ScriptEditor::Command(ScriptEditor::kOpen);
    log->push_back("query " + std::to_string(ScriptEditor::HighestQueryId()));
    AnswerDialogWith(*seen, ui::IDOK);
    ui::SendMessage(MainWindow::Handle(), ui::WM_COMMAND, QueryMenu::kFirst, 0);
    TextWindow::WriteString(ScriptEditor::Text(), "x");
    ui::SendMessage(MainWindow::Handle(), ui::WM_CLOSE, 0, 0);
    log->push_back(ui::IsWindow(MainWindow::Handle()) ? "still open" : "closed");
    ui::PostMessage(MainWindow::Handle(), ui::WM_CLOSE, 0, 0);
  });
  script = &path;
  alerts_.answers = {platform::BoxAnswer::Cancel, platform::BoxAnswer::No};
  EXPECT_EQ(MainFrame::Run({"srv:" + server_.Host(), "usr:writer", "prj:Open"}), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"query 600", "still open"}));
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].caption, "getProjects");
  EXPECT_EQ(dialogs[0].items, "Open\r\n");
  const std::string question = "The script " + path + " has changed!" + kQuestion;
  EXPECT_EQ(alerts_.Texts(), (std::vector<std::string>{question, question}));
  seen = nullptr;
  log = nullptr;
  script = nullptr;
}

}  // namespace
