// The Find/Replace dialog on a source window and the File search dialog,
// headless: searches down and up with the view following, the not-found
// message, Replace and Replace All (which ends also when the replacement
// holds the find text), and a file search whose hit opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "ide/FileSearchDialog.h"
#include "ide/FindDialog.h"
#include "ide/core/FileSearch.h"
#include "ide/core/TextFind.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"

namespace {

using Pos = std::pair<int32_t, int32_t>;

class Find : public wftest::Program {
 protected:
  // Opens a source holding text; its text window.
  ui::HWND OpenSource(const std::string& text, const std::string& name = "Find.kdl") {
    std::string path = dir / name;
    WriteFile(path, text);
    Wrenfold::OpenPath(path);
    Pump();
    return ActiveText();
  }
  static void Click(ui::HWND dialog, int id) {
    ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_CLICK, 0, 0);
    Pump();
  }
  static void SetField(ui::HWND dialog, int id, const std::string& text) {
    ui::SetWindowText(ui::GetDlgItem(dialog, id), text);
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<uint16_t>(id), ui::EN_CHANGE), 0);
    Pump();
  }
  static bool Enabled(ui::HWND dialog, int id) { return ui::IsWindowEnabled(ui::GetDlgItem(dialog, id)); }
  static bool Shown(ui::HWND dialog, int id) { return ui::IsWindowVisible(ui::GetDlgItem(dialog, id)); }
  static std::string Selected(ui::HWND text) {
    int32_t sl, sc, el, ec;
    if (!TextWindow::GetSelection(text, sl, sc, el, ec) || sl != el) return "";
    std::string line;
    TextWindow::GetLine(text, line);  // the caret's, on the selection
    return std::to_string(sl) + ":" + line.substr(static_cast<size_t>(sc), static_cast<size_t>(ec - sc));
  }
  static std::string AllText(ui::HWND text) {
    std::string all, line;
    TextWindow::GotoPosition(text, 0, 0);
    do {
      TextWindow::GetLine(text, line);
      all += line + "\n";
    } while (TextWindow::NextLine(text, false));
    return all;
  }
};

TEST_F(Find, FindNextDownAndUpWithTheViewFollowing) {
  std::string text = "abab\r\n";
  for (int i = 1; i < 100; ++i) text += (i == 10 ? "x target\r\n" : "line\r\n");
  ui::HWND window = OpenSource(text);
  Command(Wrenfold::kFind);
  ui::HWND dialog = FindDialog::Window();
  ASSERT_NE(dialog, 0u);
  // Find-only mode: no replace fields; 206 offers the switch.
  EXPECT_FALSE(Shown(dialog, FindDialog::kReplaceText));
  EXPECT_FALSE(Shown(dialog, FindDialog::kReplace));
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FindDialog::kReplaceAll)), "&Replace...");
  EXPECT_TRUE(ui::SendMessage(ui::GetDlgItem(dialog, FindDialog::kDown), ui::BM_GETCHECK, 0, 0) != 0);
  // Nothing to search for: the search buttons wait.
  EXPECT_FALSE(Enabled(dialog, FindDialog::kFindNext));

  SetField(dialog, FindDialog::kFindText, "AB");
  ASSERT_TRUE(Enabled(dialog, FindDialog::kFindNext));
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Caret(window), (Pos{0, 2}));
  int32_t sl, sc, el, ec;
  ASSERT_TRUE(TextWindow::GetSelection(window, sl, sc, el, ec));
  EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 0, 0, 2}));
  Click(dialog, FindDialog::kFindNext);  // not matching case: the second one
  EXPECT_EQ(Caret(window), (Pos{0, 4}));
  ASSERT_TRUE(TextWindow::GetSelection(window, sl, sc, el, ec));
  EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 2, 0, 4}));

  // Match case: "AB" is nowhere; the caret stays, the message names it.
  TextWindow::GotoPosition(window, 0, 0);
  Click(dialog, FindDialog::kMatchCase);
  Click(dialog, FindDialog::kFindNext);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "Search string 'AB' not found!");
  EXPECT_EQ(Caret(window), (Pos{0, 0}));
  Click(dialog, FindDialog::kMatchCase);

  // A match on line 10 shows line 8 at the top.
  SetField(dialog, FindDialog::kFindText, "target");
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Caret(window), (Pos{10, 8}));
  EXPECT_EQ(TextWindow::FirstVisibleLine(window), 8);

  // Up from the start of line 2 goes on with the end of line 1... and on
  // up to line 0; the caret stands at the match's start.
  SetField(dialog, FindDialog::kFindText, "b");
  Click(dialog, FindDialog::kUp);
  TextWindow::GotoPosition(window, 2, 0);
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Caret(window), (Pos{0, 3}));
  EXPECT_EQ(TextWindow::FirstVisibleLine(window), 0);
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Caret(window), (Pos{0, 1}));

  // The find text and the options last; Down is checked at every opening.
  Click(dialog, FindDialog::kCancel);
  EXPECT_EQ(FindDialog::Window(), 0u);
  EXPECT_EQ(TextFind::State().findText, "b");
  Command(Wrenfold::kFind);
  dialog = FindDialog::Window();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FindDialog::kFindText)), "b");
  EXPECT_TRUE(ui::SendMessage(ui::GetDlgItem(dialog, FindDialog::kDown), ui::BM_GETCHECK, 0, 0) != 0);
  // The last source window closes: so does the dialog.
  Command(Wrenfold::kCloseAll);
  EXPECT_EQ(FindDialog::Window(), 0u);
}

TEST_F(Find, ReplaceAndReplaceAllEndAndKeepTheRestOfTheLine) {
  ui::HWND window = OpenSource("one a\r\nA b a\r\nnone\r\n");
  Command(Wrenfold::kFind);
  ui::HWND dialog = FindDialog::Window();
  ASSERT_NE(dialog, 0u);
  // "&Replace..." switches to replace mode.
  Click(dialog, FindDialog::kReplaceAll);
  EXPECT_TRUE(Shown(dialog, FindDialog::kReplaceText));
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FindDialog::kReplaceAll)), "Replace &All");
  EXPECT_FALSE(Enabled(dialog, FindDialog::kReplace));  // nothing found yet

  // Replace: the found "a" becomes "[a]", then the next one is found.
  SetField(dialog, FindDialog::kFindText, "a");
  SetField(dialog, FindDialog::kReplaceText, "[a]");
  TextWindow::GotoPosition(window, 0, 0);
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Selected(window), "0:a");
  ASSERT_TRUE(Enabled(dialog, FindDialog::kReplace));
  TextWindow::GotoPosition(window, 0, 5);  // the caret left where the match ends
  Click(dialog, FindDialog::kFindNext);
  EXPECT_EQ(Selected(window), "1:A");
  Click(dialog, FindDialog::kReplace);
  EXPECT_EQ(Selected(window), "1:a");  // the next one, past the replacement
  EXPECT_EQ(Caret(window), (Pos{1, 7}));
  EXPECT_EQ(AllText(window), "one a\n[a] b a\nnone\n");

  // Replace All upwards with a replacement that holds the find text in
  // other case: every "a" of the text as it was is replaced once, and
  // the loop ends.
  SetField(dialog, FindDialog::kReplaceText, "AaA");
  Click(dialog, FindDialog::kUp);
  TextWindow::GotoPosition(window, 2, 4);
  Click(dialog, FindDialog::kReplaceAll);
  EXPECT_EQ(AllText(window), "one AaA\n[AaA] b AaA\nnone\n");
  EXPECT_FALSE(Enabled(dialog, FindDialog::kReplace));

  // In overwrite mode a replacement takes only the match.
  ui::SendMessage(window, ui::WM_KEYDOWN, ui::VK_INSERT, 0);
  ASSERT_TRUE(TextWindow::IsOverwrite(window));
  SetField(dialog, FindDialog::kFindText, "none");
  SetField(dialog, FindDialog::kReplaceText, "xy");
  Click(dialog, FindDialog::kDown);
  TextWindow::GotoPosition(window, 0, 0);
  Click(dialog, FindDialog::kReplaceAll);
  EXPECT_EQ(AllText(window), "one AaA\n[AaA] b AaA\nxy\n");
  EXPECT_TRUE(TextWindow::IsOverwrite(window));

  // An empty replacement removes the matches; nothing left to find gives
  // the message.
  SetField(dialog, FindDialog::kFindText, "AaA");
  SetField(dialog, FindDialog::kReplaceText, "");
  TextWindow::GotoPosition(window, 0, 0);
  Click(dialog, FindDialog::kReplaceAll);
  EXPECT_EQ(AllText(window), "one \n[] b \nxy\n");
  boxes.shown.clear();
  Click(dialog, FindDialog::kReplaceAll);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Search string 'AaA' not found!");

  // An empty find text: nothing searches.
  SetField(dialog, FindDialog::kFindText, "");
  EXPECT_FALSE(Enabled(dialog, FindDialog::kFindNext));
  EXPECT_FALSE(Enabled(dialog, FindDialog::kReplaceAll));
  EXPECT_FALSE(Enabled(dialog, FindDialog::kReplace));
}

TEST_F(Find, FileSearchListsTheHitsAndOpensOne) {
  namespace fs = std::filesystem;
  std::string root = dir / "src";
  fs::create_directories(root + "/sub");
  fs::create_directories(root + "/.hidden");
  WriteFile(root + "/a.kdl", "MODULE a;\r\n// the needle\r\nEND a\r\n");
  WriteFile(root + "/b.kdl", "MODULE b;\r\nEND b\r\n");
  WriteFile(root + "/a.txt", "needle\r\n");
  WriteFile(root + "/sub/c.kdl", "MODULE c;\r\n// a Needle\r\nEND c\r\n");
  WriteFile(root + "/.hidden/d.kdl", "needle\r\n");

  Command(Wrenfold::kFileSearch);
  ui::HWND dialog = FileSearchDialog::Window();
  ASSERT_NE(dialog, 0u);
  // The first opening offers the program's folder.
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kPattern)), dir / "*.kdl");
  EXPECT_TRUE(ui::SendMessage(ui::GetDlgItem(dialog, FileSearchDialog::kCaseSensitive), ui::BM_GETCHECK, 0, 0) != 0);

  auto results = [&] {
    std::vector<std::string> names;
    ui::HWND list = ui::GetDlgItem(dialog, FileSearchDialog::kResults);
    for (ui::LRESULT i = 0, n = ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0); i < n; ++i) {
      std::string name(256, '\0');
      ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(name.data()));
      names.push_back(name.c_str());
    }
    return names;
  };
  ui::SetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kSearchString), "needle");
  ui::SetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kPattern), root + "/*.kdl");
  Click(dialog, FileSearchDialog::kSearch);
  EXPECT_EQ(results(), (std::vector<std::string>{"a.kdl"}));
  EXPECT_EQ(TextFind::State().findText, "needle");  // the Find text now
  // Without case: the subfolder's file too (the hidden folder never).
  Click(dialog, FileSearchDialog::kCaseSensitive);
  EXPECT_FALSE(FileSearch::State().caseSensitive);
  EXPECT_EQ(results(), (std::vector<std::string>{"a.kdl", "sub/c.kdl"}));

  // A double click on the second hit opens its file.
  ui::HWND list = ui::GetDlgItem(dialog, FileSearchDialog::kResults);
  ui::SendMessage(list, ui::LB_SETCURSEL, 1, 0);
  ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(FileSearchDialog::kResults, ui::LBN_DBLCLK),
                  static_cast<ui::LPARAM>(list));
  Pump();
  ASSERT_EQ(SourceWindow::Count(), 1);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), root + "/sub/c.kdl");
  // "&Open" on the first.
  ui::SendMessage(list, ui::LB_SETCURSEL, 0, 0);
  Click(dialog, FileSearchDialog::kOpen);
  EXPECT_EQ(SourceWindow::Count(), 2);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), root + "/a.kdl");

  // "..." puts the chosen folder before the file pattern.
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    EXPECT_EQ(r.kind, ui::ChooserKind::Folder);
    r.path = root + "/sub";
    return true;
  });
  Click(dialog, FileSearchDialog::kBrowse);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kPattern)), root + "/sub/*.kdl");
  // An empty string lists every matching file.
  ui::SetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kSearchString), "");
  Click(dialog, FileSearchDialog::kSearch);
  EXPECT_EQ(results(), (std::vector<std::string>{"c.kdl"}));

  // "&Exit" keeps the pattern for the next opening.
  Click(dialog, FileSearchDialog::kExit);
  EXPECT_EQ(FileSearchDialog::Window(), 0u);
  Command(Wrenfold::kFileSearch);
  dialog = FileSearchDialog::Window();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, FileSearchDialog::kPattern)), root + "/sub/*.kdl");
}

}  // namespace
