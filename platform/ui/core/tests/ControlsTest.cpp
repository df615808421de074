// Standard controls, dialog keys, resource files and popup menus of the
// window core.
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using coretest::CoreTest;

const char* kResources = R"(; a resource file of every kind of statement
string 7 "Tab\there ""quoted"" \\ done"
menu MainMenu
  popup "&File"
    item 101 "&Open"
    separator
    popup "&Recent"
      item 102 "one" checked
    end
    item 19 "E&xit" grayed
  end
end
accelerators MainMenu
  key "O" 101 ctrl
  char "." 103
  key Add 104
  key F5 105 shift
end
dialog KEYS 0 0 200 100
  caption "Keys"
  label -1 "&Name:" 5 5 40 10
  edit 10 "" 50 5 100 12
  autocheckbox 11 "&Check" 5 20 60 10
  autoradiobutton 12 "One" 5 35 40 10 group tabstop
  autoradiobutton 13 "Two" 5 45 40 10
  autoradiobutton 14 "Three" 5 55 40 10 disabled
  defbutton 20 "&Apply" 50 80 40 14 group
  pushbutton 1 "OK" 100 80 40 14
  pushbutton 2 "Cancel" 150 80 40 14
end
bitmap Tiny "tiny.bmp"
)";

// What the dialog's procedure saw of WM_COMMAND.
std::vector<std::pair<int, int>>& Commands() {
  // The list is static because a dialog procedure is a plain function pointer and cannot capture a
  // test's locals. It outlives each test, so SetUp empties it.
  static std::vector<std::pair<int, int>> commands;
  return commands;
}

intptr_t RecordingProc(ui::HWND, ui::UINT m, ui::WPARAM w, ui::LPARAM) {
  // A nonzero answer leaves the first focus to the dialog, which is why the focus test finds
  // control 10 focused without setting it.
  if (m == ui::WM_INITDIALOG) return 1;
  if (m == ui::WM_COMMAND) {
    // The low word is the control's id and the high word its notice: {20, 0} is a press of button
    // 20, {10, EN_CHANGE} a change in edit field 10.
    Commands().emplace_back(ui::LOWORD(w), ui::HIWORD(w));
    return 1;  // handled: nothing ends the dialog
  }
  return 0;
}

class Controls : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::string error;
    // A fatal failure here keeps the test body from running, so no test works with half-read
    // resources.
    ASSERT_TRUE(ui::ParseResources(kResources, "test.res", ui::kProgramInstance, error)) << error;
    Commands().clear();
  }
  // A key as the display delivers it: WM_KEYDOWN, then WM_CHAR for keys
  // that type a character, through the dialog's keys.
  static void Key(ui::HWND dialog, int vk, char ch = 0, bool shift = false) {
    // MSG has no field for Shift, so the dialog reads it from the core's key state. It is set
    // before the first message and cleared at the end, or the next Tab would still run backwards.
    ui::SetKeyState(ui::VK_SHIFT, shift);
    ui::MSG msg;
    msg.hwnd = ui::GetFocus() != 0 ? ui::GetFocus() : dialog;
    msg.message = ui::WM_KEYDOWN;
    msg.wParam = static_cast<ui::WPARAM>(vk);
    // No dispatch follows: IsDialogMessage delivers what it does not use itself. That is how a
    // typed "c" reaches the edit field below.
    ui::IsDialogMessage(dialog, msg);
    if (ch != 0) {
      // The focus is asked for again because WM_KEYDOWN may have moved it, and the character
      // belongs to the window that has it now.
      msg.hwnd = ui::GetFocus() != 0 ? ui::GetFocus() : dialog;
      msg.message = ui::WM_CHAR;
      msg.wParam = static_cast<unsigned char>(ch);
      ui::IsDialogMessage(dialog, msg);
    }
    ui::SetKeyState(ui::VK_SHIFT, false);
  }
};

TEST_F(Controls, ResourceFilesGiveStringsMenusAcceleratorsAndDialogs) {
  std::string text;
  ASSERT_TRUE(ui::LoadString(ui::kProgramInstance, 7, text));
  EXPECT_EQ(text, "Tab\there \"quoted\" \\ done");
  ui::HMENU menu = ui::LoadMenu(ui::kProgramInstance, "MAINMENU");
  ASSERT_NE(menu, 0u);
  ui::HMENU file = ui::GetSubMenu(menu, 0);
  // Open, the separator, Recent and Exit make four; "one" lies inside Recent and is not counted.
  EXPECT_EQ(ui::GetMenuItemCount(file), 4);
  EXPECT_EQ(ui::GetMenuState(file, 19, 0) & ui::MF_GRAYED, ui::MF_GRAYED);
  // The search by id starts at the menu bar and must descend two levels, through File and Recent,
  // to reach 102.
  EXPECT_EQ(ui::GetMenuState(menu, 102, 0) & ui::MF_CHECKED, ui::MF_CHECKED);
  ui::DialogTemplate t;
  ASSERT_TRUE(ui::FindDialogResource(ui::kProgramInstance, "keys", t));
  EXPECT_EQ(t.items.size(), 9u);
  // Item 1 is the edit field. Its resource line names neither flag, so both come from the
  // statement's defaults.
  EXPECT_EQ(t.items[1].style & (ui::WS_TABSTOP | ui::WS_BORDER), ui::WS_TABSTOP | ui::WS_BORDER);
  EXPECT_EQ(t.items[5].style & ui::WS_DISABLED, ui::WS_DISABLED);

  // A combo box's kind survives the flags after it ("sort" is no list
  // box bit that turns a drop-down list into a drop-down with an edit part).
  std::string combos_error;
  ASSERT_TRUE(ui::ParseResources("dialog COMBOS 0 0 100 100\n"
                                 "  combobox 1 \"\" 1 1 50 14 dropdownlist sort vscroll\n"
                                 "  combobox 2 \"\" 1 20 50 14 sort dropdown\n"
                                 "  combobox 3 \"\" 1 40 50 14\n"
                                 "end\n",
                                 "combos.res", ui::kProgramInstance, combos_error))
      << combos_error;
  ASSERT_TRUE(ui::FindDialogResource(ui::kProgramInstance, "combos", t));
  ASSERT_EQ(t.items.size(), 3u);
  // What each combo box should become. The third has no flags at all and shows the defaults: a
  // drop-down list, unsorted.
  struct Combo {
    uint32_t kind;
    bool sorted;
  } combos[] = {{ui::CBS_DROPDOWNLIST, true}, {ui::CBS_DROPDOWN, true}, {ui::CBS_DROPDOWNLIST, false}};
  for (size_t i = 0; i < 3; ++i) {
    // The kind is a number in the low two bits, not a set of flags, so both bits are masked out
    // and compared as a whole. Sorting is a bit outside them.
    EXPECT_EQ(t.items[i].style & 0x3u, combos[i].kind) << i;
    EXPECT_EQ((t.items[i].style & ui::CBS_SORT) != 0, combos[i].sorted) << i;
  }

  // Malformed text with the exact message it must give, as file(line): reason. Lines count from 1,
  // and a block without end is reported where it opened: the menu after two empty lines gives 3,
  // not the last line.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"string x \"a\"", "bad.res(1): string needs an id and a quoted text"},
      {"\n\nmenu M\n  item 1 \"a\"\n", "bad.res(3): menu without end"},
      {"menu M\n  item 1 \"a\" bold\nend", "bad.res(2): unknown item flag bold"},
      {"accelerators A\n  key Nope 1\nend", "bad.res(2): unknown key Nope"},
      {"dialog D 0 0 1\nend", "bad.res(1): dialog needs a name and four numbers"},
      {"dialog D 0 0 1 1\n  edit 1 \"\" 1 1 1\nend", "bad.res(2): edit needs an id, a quoted text and four numbers"},
      {"string 1 \"open", "bad.res(1): unterminated text"},
      {"frobnicate", "bad.res(1): unknown statement frobnicate"},
  };
  for (const Bad& b : bad) {
    std::string error;
    EXPECT_FALSE(ui::ParseResources(b.text, "bad.res", 5, error)) << b.text;
    EXPECT_EQ(error, b.error);
  }
  std::string error;
  EXPECT_FALSE(ui::LoadResourceFile("missing.res", 5, error));
}

TEST_F(Controls, DialogKeysMoveTheFocusAndPressTheRightButtons) {
  ui::HWND main = Make("main");
  ui::HWND d = ui::CreateDialogParam(ui::kProgramInstance, "KEYS", main, RecordingProc, 0);
  ASSERT_NE(d, 0u);
  auto item = [&](int id) { return ui::GetDlgItem(d, id); };
  EXPECT_EQ(ui::GetFocus(), item(10));  // the first tab stop

  // Tab order over the tab stops, backwards with Shift.
  Key(d, ui::VK_TAB);
  EXPECT_EQ(ui::GetFocus(), item(11));
  Key(d, ui::VK_TAB);
  EXPECT_EQ(ui::GetFocus(), item(12));
  // From 12 the next stop is 20, because 13 and 14 have no tabstop in the resource.
  Key(d, ui::VK_TAB);
  EXPECT_EQ(ui::GetFocus(), item(20));
  Key(d, ui::VK_TAB, 0, true);
  EXPECT_EQ(ui::GetFocus(), item(12));

  // Arrows within the radio group check as they go; a disabled one is
  // passed over.
  Key(d, ui::VK_DOWN);
  EXPECT_EQ(ui::GetFocus(), item(13));
  EXPECT_EQ(ui::IsDlgButtonChecked(d, 13), ui::BST_CHECKED);
  // Below 13 comes 14, which is disabled, and then 20, whose group flag starts a new group. The
  // move therefore wraps to 12, and checking 12 clears 13.
  Key(d, ui::VK_DOWN);
  EXPECT_EQ(ui::GetFocus(), item(12));
  EXPECT_EQ(ui::IsDlgButtonChecked(d, 13), ui::BST_UNCHECKED);

  // Enter presses the default button (a radio button is no push button),
  // or a focused push button; Esc presses Cancel.
  Commands().clear();
  // Key sends both WM_KEYDOWN and WM_CHAR for Enter, yet the list below holds one command per key,
  // so the character must not press the button a second time. The focus is on radio button 12, so
  // the default button 20 answers.
  Key(d, ui::VK_RETURN, '\r');
  ui::SetFocus(item(1));
  Key(d, ui::VK_RETURN, '\r');
  Key(d, ui::VK_ESCAPE, 0x1B);
  EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{20, 0}, {1, 0}, {2, 0}}));

  // Mnemonics: a label's moves to the control after it, a button's presses it.
  Commands().clear();
  ui::SetFocus(item(20));
  Key(d, 'N', 'n');
  EXPECT_EQ(ui::GetFocus(), item(10));
  Key(d, 'C', 'c');  // typed into the edit field, not a mnemonic
  EXPECT_EQ(ui::GetWindowText(item(10)), "c");
  // Built by hand because Key only sends WM_CHAR. WM_SYSCHAR is a character typed with Alt, which
  // works as a mnemonic even while the edit field has the focus.
  ui::MSG alt;
  alt.hwnd = item(10);
  alt.message = ui::WM_SYSCHAR;
  alt.wParam = 'c';
  ui::IsDialogMessage(d, alt);
  EXPECT_EQ(ui::IsDlgButtonChecked(d, 11), ui::BST_CHECKED);
  EXPECT_EQ(ui::GetFocus(), item(11));
  Key(d, 'A', 'a');
  // In order: N moves the focus into field 10, c changes its text, Alt+C takes the focus away and
  // presses check box 11, and A presses 20.
  EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{
                            {10, ui::EN_SETFOCUS}, {10, ui::EN_CHANGE}, {10, ui::EN_KILLFOCUS}, {11, 0}, {20, 0}}));
  EXPECT_EQ(ui::GetFocus(), item(20));
  ui::DestroyWindow(d);
}

TEST_F(Controls, ListBoxesAnswerAsTheProgramsExpect) {
  ui::HWND main = Make("main");
  ui::HWND list = ui::CreateWindow(ui::kListBoxClass, "", ui::WS_CHILD | ui::LBS_SORT | ui::LBS_NOTIFY, 0, 0, 100, 65,
                                   main, 5, 0, nullptr);
  // The answer is the index at which the string was inserted. After the three calls the list reads
  // Apple, banana, pear.
  auto add = [&](const char* s) { return ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s)); };
  EXPECT_EQ(add("pear"), 0);
  EXPECT_EQ(add("Apple"), 0);  // sorted ignoring case
  EXPECT_EQ(add("banana"), 1);
  // Index 3 is one past the last item; the refused call leaves nothing selected.
  EXPECT_EQ(ui::SendMessage(list, ui::LB_SETCURSEL, 3, 0), ui::LB_ERR);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), ui::LB_ERR);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_SETSEL, 1, 0), ui::LB_ERR);  // not a multiple-selection list
  // A start of -1 searches from the top. FINDSTRING accepts a beginning in any case, so "BAN"
  // finds banana at 1, while FINDSTRINGEXACT needs the whole text and fails on "ban".
  EXPECT_EQ(ui::SendMessage(list, ui::LB_FINDSTRING, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>("BAN")), 1);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1), reinterpret_cast<ui::LPARAM>("ban")),
            ui::LB_ERR);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_SELECTSTRING, 0, reinterpret_cast<ui::LPARAM>("p")), 2);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETTEXTLEN, 7, 0), ui::LB_ERR);
  char buffer[16];
  // The answer is the length without the closing zero; the buffer must have room for that zero as
  // well.
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETTEXT, 1, reinterpret_cast<ui::LPARAM>(buffer)), 6);
  EXPECT_STREQ(buffer, "banana");
  EXPECT_EQ(ui::SendMessage(list, ui::LB_DELETESTRING, 5, 0), ui::LB_ERR);
  ui::RECT r;
  ASSERT_EQ(ui::SendMessage(list, ui::LB_GETITEMRECT, 2, reinterpret_cast<ui::LPARAM>(&r)), 1);
  // Rows are 13 high here, so item 2 spans 2 * 13 = 26 to 39.
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.bottom, 39);

  // A user's click selects and notifies; keys move the selection.
  std::vector<std::pair<int, int>> seen;
  coretest::TestProc() = [&](ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    if (m == ui::WM_COMMAND) seen.emplace_back(ui::LOWORD(wp), ui::HIWORD(wp));
    return ui::DefWindowProc(w, m, wp, lp);
  };
  // This one message accounts for the first two notices, LBN_SELCHANGE and LBN_DBLCLK. The End key
  // adds the third and moves the selection to the last item, 2.
  ui::SendMessage(list, ui::WM_UI_SELECT, 1, 1);
  ui::SendMessage(list, ui::WM_KEYDOWN, ui::VK_END, 0);
  EXPECT_EQ(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, ui::LBN_SELCHANGE}, {5, ui::LBN_DBLCLK}, {5, ui::LBN_SELCHANGE}}));

  ui::HWND multi = ui::CreateWindow(ui::kListBoxClass, "", ui::WS_CHILD | ui::LBS_EXTENDEDSEL, 0, 0, 100, 100, main,
                                    6, 0, nullptr);
  for (const char* s : {"a", "b", "c"}) ui::SendMessage(multi, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(s));
  // wParam switches the selection on or off and lParam is the item, with -1 for all. Selecting all
  // and then clearing item 1 leaves 0 and 2, hence two items with items[1] equal to 2.
  ui::SendMessage(multi, ui::LB_SETSEL, 1, -1);
  ui::SendMessage(multi, ui::LB_SETSEL, 0, 1);
  int items[3] = {};
  EXPECT_EQ(ui::SendMessage(multi, ui::LB_GETSELITEMS, 3, reinterpret_cast<ui::LPARAM>(items)), 2);
  EXPECT_EQ(items[1], 2);
  EXPECT_EQ(ui::SendMessage(multi, ui::LB_SETCURSEL, 0, 0), ui::LB_ERR);
}

TEST_F(Controls, PopupMenusPostTheChosenCommandAndGreyedItemsIssueNothing) {
  std::vector<std::string> log;
  ui::SetHeadlessLog([&](std::string_view line) { log.emplace_back(line); });
  ui::HWND owner = Make("owner");
  std::vector<ui::UINT> seen;
  coretest::TestProc() = [&](ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    if (m == ui::WM_INITMENUPOPUP) seen.push_back(m);
    if (m == ui::WM_COMMAND) seen.push_back(ui::LOWORD(wp));
    return ui::DefWindowProc(w, m, wp, lp);
  };
  ui::HMENU menu = ui::LoadMenu(ui::kProgramInstance, "MainMenu");
  ui::HMENU file = ui::GetSubMenu(menu, 0);
  // The answers queue up and each popup takes one: 101 for the first, 19 for the second, and none
  // is left for the third.
  ui::ScriptMenuAnswer(101);
  ui::ScriptMenuAnswer(19);
  // Without TPM_RETURNCMD the answer only says whether a command was chosen; the id itself arrives
  // in WM_COMMAND once the messages are pumped.
  EXPECT_EQ(ui::TrackPopupMenu(file, 0, 10, 10, owner), 1);
  EXPECT_EQ(seen, (std::vector<ui::UINT>{ui::WM_INITMENUPOPUP}));  // the command is posted, not sent
  EXPECT_TRUE(ui::PumpMessages());
  EXPECT_EQ(seen.back(), 101u);
  EXPECT_EQ(ui::TrackPopupMenu(file, 0, 10, 10, owner), 0);  // greyed
  EXPECT_EQ(ui::TrackPopupMenu(file, ui::TPM_RETURNCMD, 10, 10, owner), 0);  // nothing scripted
  EXPECT_EQ(log, (std::vector<std::string>{"popup menu: scripted answer 101", "popup menu: scripted answer 19",
                                           "popup menu: answered none"}));
  ui::DestroyMenu(menu);
  // The log function refers to a local of this test, so it has to be removed before the test
  // returns.
  ui::SetHeadlessLog(nullptr);
}

TEST_F(Controls, AcceleratorsOnCharactersAndKeypadKeysAskThePopupFirst) {
  ui::HWND frame = ui::CreateWindow("TestWindow", "frame", ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0,
                                    ui::LoadMenu(ui::kProgramInstance, "MainMenu"), 0, nullptr);
  ui::HACCEL table = ui::LoadAccelerators(ui::kProgramInstance, "mainmenu");
  std::vector<int> commands;
  bool greyOpen = false;
  coretest::TestProc() = [&](ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) -> ui::LRESULT {
    // wParam is the popup about to open. Greying the item only at this moment shows that the
    // accelerator sends WM_INITMENUPOPUP before it looks at the item's state.
    if (m == ui::WM_INITMENUPOPUP && greyOpen) {
      ui::EnableMenuItem(static_cast<ui::HMENU>(wp), 101, ui::MF_GRAYED);
    }
    if (m == ui::WM_COMMAND) commands.push_back(ui::LOWORD(wp));
    return ui::DefWindowProc(w, m, wp, lp);
  };
  auto send = [&](ui::UINT message, int key, bool ctrl = false) {
    ui::SetKeyState(ui::VK_CONTROL, ctrl);
    ui::MSG msg;
    msg.hwnd = frame;
    msg.message = message;
    msg.wParam = static_cast<ui::WPARAM>(key);
    bool used = ui::TranslateAccelerator(frame, table, msg);
    ui::SetKeyState(ui::VK_CONTROL, false);
    return used;
  };
  // 103 and 104 appear in no menu, yet their keys still issue commands; only an item that is found
  // greyed holds one back.
  EXPECT_TRUE(send(ui::WM_CHAR, '.'));
  EXPECT_TRUE(send(ui::WM_KEYDOWN, ui::VK_ADD));
  EXPECT_FALSE(send(ui::WM_KEYDOWN, ui::VK_F1 + 4));  // F5 wants Shift
  EXPECT_TRUE(send(ui::WM_KEYDOWN, 'O', true));
  greyOpen = true;  // the program greys Open when its popup opens
  // The key still counts as used although Open is greyed, but no command follows: 101 appears once
  // in the list, from the press before.
  EXPECT_TRUE(send(ui::WM_KEYDOWN, 'O', true));
  EXPECT_EQ(commands, (std::vector<int>{103, 104, 101}));
}

TEST_F(Controls, HeadlessModalDialogsAreAnsweredAndLogged) {
  std::vector<std::string> log;
  ui::SetHeadlessLog([&](std::string_view line) { log.emplace_back(line); });
  ui::HWND main = Make("main");
  ui::ScriptDialogAnswer([](ui::HWND d) { ui::EndDialog(d, 42); });
  EXPECT_EQ(ui::DialogBoxParam(ui::kProgramInstance, "KEYS", main, RecordingProc, 0), 42);
  // The procedure takes Cancel without ending: the dialog is ended for it.
  EXPECT_EQ(ui::DialogBoxParam(ui::kProgramInstance, "KEYS", main, RecordingProc, 0), ui::IDCANCEL);
  // A dialog without a template answers -1 and writes no log line, so three calls after the
  // scripted one's set-up leave just two lines.
  EXPECT_EQ(ui::DialogBoxParam(ui::kProgramInstance, "NONE", main, RecordingProc, 0), -1);
  // A modal dialog disables its owner while it runs, so the owner must be enabled again
  // afterwards.
  EXPECT_TRUE(ui::IsWindowEnabled(main));
  EXPECT_EQ(log, (std::vector<std::string>{"dialog \"Keys\": scripted answer", "dialog \"Keys\": answered Cancel"}));
  ui::SetHeadlessLog(nullptr);
}

}  // namespace

namespace {

TEST_F(Controls, TheResourceFileIsBuiltInUnlessOneStandsBesideTheProgram) {
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
  // The program's folder becomes the test's own directory until the end of the scope. It holds no
  // embedded.res yet, so the first load has to fall back on the built-in file.
  testing_support::ScopedEnvironment home{"VARN_HOME", dir.Path()};
  std::string error, text;
  ASSERT_TRUE(ui::LoadResourceFile("EMBEDDED.RES", 3, error)) << error;  // names ignore case
  ui::LoadString(3, 1, text);
  EXPECT_EQ(text, "built in");
  { std::ofstream(dir / "embedded.res") << "string 1 \"beside\"\n"; }
  // The braces above close the stream, so the text is on disk before this load. Loading again for
  // instance 3 replaces its string 1.
  ASSERT_TRUE(ui::LoadResourceFile("embedded.res", 3, error)) << error;
  ui::LoadString(3, 1, text);
  EXPECT_EQ(text, "beside");
  EXPECT_FALSE(ui::ReadProgramFile("../embedded.res", text));  // the program's own files only
  // The table of built-in files outlasts the test unless it is taken back here.
  ui::UseEmbeddedFiles(nullptr, 0);
}

}  // namespace
