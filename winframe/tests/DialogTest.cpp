// Dialogs: handler tables, OK and Cancel by default, ending a dialog from
// its own handlers, modeless dialogs, the pump, placement, the wait dialog.
#include <string>
#include <vector>

#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Resources.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

// Drives dialogs without a user, from templates written as text. A test creates a record, hangs
// handlers on it, queues a script with ScriptDialogAnswer and calls Execute. For a modal dialog,
// Execute runs the script against the open window and returns true if the dialog ended with OK; a
// modeless one stays open after Execute until it is ended. If a script leaves a modal dialog open,
// the headless run ends it with Cancel and logs that, which is how the tests see that a handler
// kept it open. Property sheets and help texts are tested on the same fixture with templates of
// their own.
const char* kResources = R"(
dialog TEST 10 10 200 100
  caption "Test"
  label -1 "&Name:" 5 5 40 10
  edit 10 "" 50 5 100 12
  autocheckbox 11 "&Check" 5 20 60 10
  autoradiobutton 12 "One" 5 35 40 10 group tabstop
  autoradiobutton 13 "Two" 5 45 40 10
  listbox 15 "" 100 20 90 50
  defbutton 1 "OK" 100 80 40 14 group
  pushbutton 2 "Cancel" 150 80 40 14
end
dialog WAIT 0 0 100 40
  caption "Working"
  pushbutton 3 "Stop" 30 20 40 14
end
dialog ODD 0 0 33 21
  caption "Odd"
  defbutton 1 "OK" 1 1 30 14
end
)";

// Loads the templates, sets up the main window that dialogs with owner 0 belong to, and collects
// the headless log.
class Dialogs : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    std::string error;
    ASSERT_TRUE(ui::ParseResources(kResources, "test.res", ui::kProgramInstance, error)) << error;
    ControlHelpers::Init();
    ui::SetHeadlessLog([this](std::string_view line) { log.emplace_back(line); });
    frame = AWindow::Create(0, 0, "Main");
    // The placement test relies on this position and size: the window covers 100,100 to 500,400.
    ASSERT_TRUE(AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 100, 100, 400, 300));
    MainWindow::SetFrame(frame);
    MainWindow::Update();
  }
  void TearDown() override {
    // Dialogs still open after a test are ended while the main window and the log function are
    // still there.
    Dialog::Terminate();
    // The log function points at this fixture and must not outlive it.
    ui::SetHeadlessLog(nullptr);
    FrameTest::TearDown();
  }
  // Clicks a button of the dialog as a user would.
  static void Click(ui::HWND dialog, int id) { ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_CLICK, 0, 0); }

  AWindow::FrameWindow* frame = nullptr;
  std::vector<std::string> log;
};

TEST_F(Dialogs, OkAndCancelEndTheDialogUnlessAHandlerKeepsItOpen) {
  struct Case {
    const char* name;
    int handler;  // 0 none, 1 IDOK handler returning false, 2 returning true
    int press;
    bool result;
    size_t cancelsLogged;
  } cases[] = {
      {"OK without a handler", 0, ui::IDOK, true, 0},
      {"Cancel", 0, ui::IDCANCEL, false, 0},
      {"handler returning false lets OK end it", 1, ui::IDOK, true, 0},
      {"handler returning true keeps it open", 2, ui::IDOK, false, 1},
  };
  for (const Case& c : cases) {
    log.clear();
    Dialog::DialogBox* d = nullptr;
    ASSERT_TRUE(Dialog::Create(d, 0, "test"));  // template names ignore case
    int calls = 0;
    if (c.handler != 0) {
      // A handler's result says whether it has dealt with the command. True stops the default, so
      // OK does not end the dialog; false lets the default go on. The flag keep is worked out when
      // the handler is registered.
      Dialog::OnCommandBool(*d, ui::IDOK, [&, keep = c.handler == 2](Dialog::DialogBox&) {
        ++calls;
        return keep;
      });
    }
    int press = c.press;
    ui::ScriptDialogAnswer([press](ui::HWND dialog) { Click(dialog, press); });
    EXPECT_EQ(Dialog::Execute(d), c.result) << c.name;
    EXPECT_EQ(calls, c.handler != 0 ? 1 : 0) << c.name;
    EXPECT_TRUE(Dialog::OpenDialogs().empty()) << c.name;
    // Only a Cancel given by the headless run is logged this way. When the script itself presses
    // Cancel the count stays 0, so 1 means that the dialog was still open after the script.
    size_t cancels = std::count(log.begin(), log.end(), "dialog \"Test\": answered Cancel");
    EXPECT_EQ(cancels, c.cancelsLogged) << c.name;
    // Every way of ending the dialog must give the main window back.
    EXPECT_TRUE(ui::IsWindowEnabled(AWindow::Handle(*frame))) << c.name;
  }
}

TEST_F(Dialogs, OnlyTheFirstCommandNodeRunsAndNotificationCodesFilter) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  std::vector<std::string> calls;
  // This node matches control 15 only with the double-click code; other notifications from the
  // list pass it by.
  Dialog::OnNotify(*d, 15, ui::LBN_DBLCLK, [&](Dialog::DialogBox&) {
    calls.push_back("double click");
    return true;
  });
  Dialog::OnCommandBool(*d, 11, [&](Dialog::DialogBox&) {
    calls.push_back("first");
    return false;
  });
  // Never called: the first node for 11 ends the search although it returns false, and the command
  // then goes to the default.
  Dialog::OnCommandBool(*d, 11, [&](Dialog::DialogBox&) {
    calls.push_back("second");
    return true;
  });
  // Returning true claims OK as well, so the click on OK in the script does not end the dialog.
  d->defaultCommand = [&](Dialog::DialogBox&, ui::WPARAM w, ui::LPARAM) {
    calls.push_back("default " + std::to_string(ui::LOWORD(w)));
    return true;
  };
  ui::ScriptDialogAnswer([](ui::HWND dialog) {
    Click(dialog, 11);
    ui::HWND list = ui::GetDlgItem(dialog, 15);
    // The low word of a command holds the control id and the high word the notification code. No
    // node takes a changed selection, so it reaches the default as "default 15".
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(15, ui::LBN_SELCHANGE), static_cast<ui::LPARAM>(list));
    ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(15, ui::LBN_DBLCLK), static_cast<ui::LPARAM>(list));
    Click(dialog, ui::IDOK);
  });
  Dialog::Execute(d);
  // The default command takes what no node took, OK and Cancel included
  // (so the headless run ended the dialog itself after its Cancel).
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "default 11", "default 15", "double click", "default 1",
                                             "default 2"}));
}

TEST_F(Dialogs, MessageKindsGiveTheirResults) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "TEST"));
  Dialog::OnCharToItem(*d, [](Dialog::DialogBox&, uint16_t key, ui::LPARAM) { return key == 'x'; });
  Dialog::OnMessageResult(*d, ui::WM_USER + 7, [](Dialog::DialogBox&, ui::WPARAM w, ui::LPARAM, ui::LRESULT& r) {
    r = static_cast<ui::LRESULT>(w) * 2;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  // The window is kept in a local because End clears d, and the test still has to ask whether the
  // window is gone.
  ui::HWND w = Dialog::Window(*d);
  // The dialog procedure is called directly to see its raw results: true from the handler becomes
  // -1 and false becomes 0.
  EXPECT_EQ(Dialog::DialogManager(w, ui::WM_CHARTOITEM, 'x', 0), -1);
  EXPECT_EQ(Dialog::DialogManager(w, ui::WM_CHARTOITEM, 'y', 0), 0);
  // This kind of handler writes its result through the reference, here 21 * 2 = 42.
  EXPECT_EQ(Dialog::DialogManager(w, ui::WM_USER + 7, 21, 0), 42);

  int found = 0;
  Dialog::FindChecked(*d, 12, 13, found);
  EXPECT_EQ(found, 13);  // none checked: the last
  Dialog::SetCheck(*d, 12, true);
  Dialog::FindChecked(*d, 12, 13, found);
  EXPECT_EQ(found, 12);
  int marker = 0;
  // Slot 5 is refused: nothing is stored, and GetData writes null over got, which was set
  // beforehand to prove it. Slot 4 below is accepted.
  Dialog::SetData(*d, 5, &marker);
  void* got = &marker;
  Dialog::GetData(*d, 5, got);
  EXPECT_EQ(got, nullptr);
  for (void* slot : d->data) EXPECT_EQ(slot, nullptr);
  Dialog::SetData(*d, 4, &marker);
  Dialog::GetData(*d, 4, got);
  EXPECT_EQ(got, &marker);

  // A modeless dialog ends for good: its window goes with it.
  Dialog::End(d, true);
  // End takes the pointer by reference and clears it, so the caller is not left with a freed
  // record.
  EXPECT_EQ(d, nullptr);
  EXPECT_FALSE(ui::IsWindow(w));
  EXPECT_TRUE(Dialog::OpenDialogs().empty());
}

TEST_F(Dialogs, AHandlerThatEndsItsDialogWhileAnotherIsOpenEndsItOnce) {
  Dialog::DialogBox* pane = nullptr;  // a permanent modeless dialog, as a project pane
  ASSERT_TRUE(Dialog::CreateModeless(pane, 0, "TEST"));
  ASSERT_TRUE(Dialog::Execute(pane));
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  int defaults = 0;
  Dialog::OnCommandBool(*d, ui::IDOK, [](Dialog::DialogBox& self) {
    // End needs a pointer it can clear, so the handler passes a local one. After that call self
    // must not be used.
    Dialog::DialogBox* me = &self;
    Dialog::End(me, true);
    return false;  // the dispatch must not go on with the ended record
  });
  d->defaultCommand = [&](Dialog::DialogBox&, ui::WPARAM, ui::LPARAM) {
    ++defaults;
    return false;
  };
  ui::ScriptDialogAnswer([](ui::HWND dialog) { Click(dialog, ui::IDOK); });
  // The result is the true passed to End inside the handler, not one from the default handling of
  // OK.
  EXPECT_TRUE(Dialog::Execute(d));
  // Returning false would normally hand the command to the default; here the record is gone and
  // the default must not run.
  EXPECT_EQ(defaults, 0);
  ASSERT_EQ(Dialog::OpenDialogs().size(), 1u);
  // Ending the modal dialog must take only its own record out of the list and leave the pane.
  EXPECT_EQ(Dialog::OpenDialogs()[0], pane);

  // Everything closed from inside a handler: the pane too, nothing twice.
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  // CloseAll ends the very dialog whose handler is running, so the dispatch has to cope with that
  // as well.
  Dialog::OnCommand(*d, 11, [](Dialog::DialogBox&) { Dialog::CloseAll(); });
  ui::ScriptDialogAnswer([](ui::HWND dialog) { Click(dialog, 11); });
  // A dialog closed by CloseAll counts as not confirmed.
  EXPECT_FALSE(Dialog::Execute(d));
  EXPECT_TRUE(Dialog::OpenDialogs().empty());
  Dialog::End(pane, true);  // freed by CloseAll: nothing happens
  EXPECT_EQ(pane, nullptr);
  EXPECT_FALSE(Dialog::Create(d, 0, "TEST"));  // no new dialogs once closing
  EXPECT_EQ(d, nullptr);
}

TEST_F(Dialogs, AMissingTemplateLeavesNothingOpen) {
  Dialog::DialogBox* d = nullptr;
  // Create does not look for the template, so a wrong name shows up only when Execute fails. The
  // failed Execute has to remove the record from the open dialogs itself, in the modal and the
  // modeless case alike.
  ASSERT_TRUE(Dialog::Create(d, 0, "NOSUCH"));
  EXPECT_FALSE(Dialog::Execute(d));
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "NOSUCH"));
  EXPECT_FALSE(Dialog::Execute(d));
  EXPECT_TRUE(Dialog::OpenDialogs().empty());
}

TEST_F(Dialogs, AQuitIsNeverLostByThePumpOrTheModalLoop) {
  ui::PostQuitMessage(3);
  EXPECT_FALSE(Dialog::PumpMessages(nullptr));
  ui::MSG msg;
  // GetMessage returns false for a quit. That it still finds one here, with its code 3, shows that
  // the pump handed the quit on and did not swallow it.
  EXPECT_FALSE(ui::GetMessage(msg, 0));
  EXPECT_EQ(msg.wParam, 3u);

  // A quit posted while a modal dialog is open ends it with Cancel, and the
  // loop outside still sees the quit.
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  Dialog::DisableClose(d);  // not even Cancel would end it
  // The script presses nothing, so only the quit can end this dialog.
  ui::ScriptDialogAnswer([](ui::HWND) { ui::PostQuitMessage(4); });
  EXPECT_FALSE(Dialog::Execute(d));
  EXPECT_TRUE(Dialog::OpenDialogs().empty());
  EXPECT_FALSE(ui::GetMessage(msg, 0));
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(Dialogs, CancelIsIgnoredWhileCloseIsNotAllowedAndTheHeadlessRunStillEnds) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  Dialog::DisableClose(d);
  bool greyed = false;
  ui::ScriptDialogAnswer([&](ui::HWND dialog) {
    int state = ui::GetMenuState(ui::GetSystemMenu(dialog, false), static_cast<ui::UINT>(ui::SC_CLOSE), 0);
    // A missing menu item gives -1, which has every bit set and would pass for greyed, so the sign
    // is tested first.
    greyed = state >= 0 && (state & ui::MF_GRAYED);
    // Both ways of closing are tried, the system menu and the Cancel button, and neither may end
    // the dialog.
    ui::SendMessage(dialog, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    Click(dialog, ui::IDCANCEL);
  });
  EXPECT_FALSE(Dialog::Execute(d));
  EXPECT_TRUE(greyed);
  // Two lines and no more: the script ran, and then the headless run had to end the dialog itself.
  EXPECT_EQ(log, (std::vector<std::string>{"dialog \"Test\": scripted answer", "dialog \"Test\": answered Cancel"}));
}

TEST_F(Dialogs, PlacementUsesTheOwnerOrTheScreenAndHalvesTowardsMinusInfinity) {
  // The expected values are the top left corner. Mode 1 centres on the owner, giving 274,223;
  // modes 2 to 5 use its corners, moved inwards past frame and captions, for example 444,341 for
  // mode 3; mode 6 centres on the screen, whose middle is 512,384.
  struct Case {
    int mode;
    int32_t x, y;
  } cases[] = {
      // The owner is 100,100 .. 500,400; the dialog 33x21 du is 50x34 client,
      // 52x55 with border and caption (an odd height: its half is 27).
      {1, 100 + 200 - 26, 100 + 150 - 27},
      {2, 500 - 4 - 52, 100 + 19 + 4 + 19},
      {3, 500 - 4 - 52, 400 - 4 - 55},
      {4, 100 + 4, 100 + 19 + 4 + 19},
      {5, 100 + 4, 400 - 4 - 55},
      {6, 512 - 26, 384 - 27},
      {0, 100, 100},  // not moved: the template's 0,0 from the owner
  };
  for (const Case& c : cases) {
    Dialog::DialogBox* d = nullptr;
    ASSERT_TRUE(Dialog::Create(d, 0, "ODD"));
    // Set before Execute, because the window is created and placed there.
    d->placement = c.mode;
    ui::RECT r;
    ui::ScriptDialogAnswer([&](ui::HWND dialog) {
      // Measured inside the script, as the window no longer exists once Execute has returned.
      ui::GetWindowRect(dialog, r);
      Click(dialog, ui::IDOK);
    });
    Dialog::Execute(d);
    EXPECT_EQ(r.right - r.left, 52) << c.mode;
    EXPECT_EQ(r.bottom - r.top, 55) << c.mode;
    EXPECT_EQ(r.left, c.x) << c.mode;
    EXPECT_EQ(r.top, c.y) << c.mode;
  }
}

TEST_F(Dialogs, AWaitDialogOpenedFromAModalDialogLeavesTheMainWindowDisabled) {
  ui::HWND main = AWindow::Handle(*frame);
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::Create(d, 0, "TEST"));
  bool disabledAfterWait = false;
  bool stopWorked = false;
  // The wait dialog is opened and closed entirely within the script, while the modal dialog d is
  // still open and keeps the main window disabled.
  ui::ScriptDialogAnswer([&](ui::HWND dialog) {
    Dialog::DialogBox* previous = nullptr;
    Dialog::DialogBox* wait = ControlHelpers::OpenWaitDialog(previous, 0, "WAIT");
    ASSERT_NE(wait, nullptr);
    ui::HWND stop = ui::GetDlgItem(Dialog::Window(*wait), 3);
    // The Stop button has the focus from the start, so it can be pressed from the keyboard at
    // once.
    EXPECT_EQ(ui::GetFocus(), stop);
    ui::SendMessage(stop, ui::BM_CLICK, 0, 0);
    // Pressing Stop only records the request. The button is disabled and reads "Wait", and the
    // dialog stays until CloseWaitDialog is called.
    stopWorked = ControlHelpers::StopRequested() && !ui::IsWindowEnabled(stop) && ui::GetWindowText(stop) == "Wait";
    ControlHelpers::CloseWaitDialog(wait, 0);
    EXPECT_EQ(wait, nullptr);
    // Closing the wait dialog must put back the state it found and not simply enable the main
    // window, or the user could work in it behind the modal dialog.
    disabledAfterWait = !ui::IsWindowEnabled(main);
    Click(dialog, ui::IDOK);
  });
  EXPECT_TRUE(Dialog::Execute(d));
  EXPECT_TRUE(stopWorked);
  EXPECT_TRUE(disabledAfterWait);
  // Only the end of the outer dialog enables the main window again.
  EXPECT_TRUE(ui::IsWindowEnabled(main));
}

TEST_F(Dialogs, ItemsTextsAndTheDefaultButtonThroughPostUser) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "TEST"));
  ASSERT_TRUE(Dialog::Execute(d));
  // The number is above the largest signed 32-bit value, 2147483647, so this checks that it is
  // written as unsigned.
  Dialog::SetItemInt(*d, 10, 4000000000u);
  std::string text;
  Dialog::GetItemText(*d, 10, text);
  EXPECT_EQ(text, "4000000000");
  // The size counts a closing zero, as for a C buffer, so 5 leaves room for four characters.
  Dialog::GetItemText(*d, 10, text, 5);
  EXPECT_EQ(text, "4000");
  ui::HWND w = Dialog::Window(*d);
  // The answer packs the button id into the low word and a flag into the high word that says there
  // is a default button.
  EXPECT_EQ(ui::SendMessage(w, ui::DM_GETDEFID, 0, 0), ui::MAKELONG(1, ui::DC_HASDEFID));
  Dialog::PostUser(*d, 2);  // WM_USER + 1 is DM_SETDEFID when no handler takes it
  EXPECT_EQ(ui::SendMessage(w, ui::DM_GETDEFID, 0, 0), ui::MAKELONG(2, ui::DC_HASDEFID));
  // The button type is a number in the low bits of the style, not a single flag, so it is masked
  // out before comparing. Both buttons are checked, as the old default has to lose its look when
  // the new one gets it.
  EXPECT_EQ(ui::GetWindowLong(ui::GetDlgItem(w, 2), ui::GWL_STYLE) & ui::BS_TYPEMASK, ui::BS_DEFPUSHBUTTON);
  EXPECT_EQ(ui::GetWindowLong(ui::GetDlgItem(w, 1), ui::GWL_STYLE) & ui::BS_TYPEMASK, ui::BS_PUSHBUTTON);
  Dialog::SetPosition(*d, 0, 50);  // only both non-zero move it
  int32_t x, y;
  Dialog::GetPosition(*d, x, y);
  EXPECT_NE(y, 50);
  Dialog::SetPosition(*d, 40, 50);
  Dialog::GetPosition(*d, x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 50);
  Dialog::End(d, false);
}

// A list of folder entries: "[name]" is a folder, anything else a file.
TEST_F(Dialogs, TheSelectedFolderEntryOfAListBecomesAPath) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "TEST"));
  ASSERT_TRUE(Dialog::Execute(d));
  ui::HWND list = Dialog::GetItem(*d, 15);
  // The entries are listed in the order of the indexes used below. "[" and "[]" are the edge
  // cases: a lone bracket is taken as a file name, while an empty pair is a folder without a name
  // and gives "/".
  for (const char* entry : {"[..]", "[Models]", "main.kdl", "[", "[]"}) {
    ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry));
  }
  // Filled beforehand to show that the string is emptied when nothing is selected.
  std::string path = "left over";
  EXPECT_FALSE(Dialog::SelectDirectoryItem(*d, path, 15));  // nothing selected
  EXPECT_EQ(path, "");
  struct Case {
    int index;
    bool folder;
    const char* path;
  } cases[] = {{0, true, "../"}, {1, true, "Models/"}, {2, false, "main.kdl"}, {3, false, "["}, {4, true, "/"}};
  for (const Case& c : cases) {
    ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(c.index), 0);
    EXPECT_EQ(Dialog::SelectDirectoryItem(*d, path, 15), c.folder) << c.index;
    EXPECT_EQ(path, c.path) << c.index;
  }
  ui::SendMessage(list, ui::LB_SETCURSEL, 1, 0);
  // The size again includes the closing zero, so "Models/" is cut to three characters and loses
  // its slash, yet the result still says that it is a folder.
  EXPECT_TRUE(Dialog::SelectDirectoryItem(*d, path, 15, 4));  // cut to the size given
  EXPECT_EQ(path, "Mod");
  Dialog::End(d, false);
}

}  // namespace

#include "winframe/PropertySheet.h"

namespace {

TEST_F(Dialogs, APropertySheetAppliesOrResetsEveryPage) {
  std::string error;
  ASSERT_TRUE(ui::ParseResources(R"(
dialog PAGEONE 0 0 120 60
  autocheckbox 30 "Bold" 5 5 60 10
end
dialog PAGETWO 0 0 140 70
  edit 31 "" 5 5 100 12
end
)",
                                 "pages.res", ui::kProgramInstance, error))
      << error;
  for (bool ok : {true, false}) {
    PropertySheet::SheetRec* sheet = nullptr;
    // The 2 is the number of pages the sheet has room for, which is why the third AddPage fails
    // and leaves its pointer null.
    ASSERT_TRUE(PropertySheet::Create(sheet, 2));
    Dialog::DialogBox* one = nullptr;
    Dialog::DialogBox* two = nullptr;
    Dialog::DialogBox* three = nullptr;
    ASSERT_TRUE(PropertySheet::AddPage(*sheet, one, "PAGEONE", "Font", ""));
    ASSERT_TRUE(PropertySheet::AddPage(*sheet, two, "PAGETWO", "Paths", ""));
    EXPECT_FALSE(PropertySheet::AddPage(*sheet, three, "PAGEONE", "More", ""));  // full
    EXPECT_EQ(three, nullptr);
    std::vector<std::string> heard;
    for (auto [page, name] : {std::pair{one, "one"}, std::pair{two, "two"}}) {
      // The handlers run long after this loop, so each needs its own copy of the name. A plain
      // string is used because lambdas cannot capture a structured binding before C++20.
      std::string n = name;
      Dialog::OnPageNotify(*page, ui::PSN_SETACTIVE, [&heard, n](Dialog::DialogBox&) { heard.push_back(n + " active"); });
      Dialog::OnPageNotify(*page, ui::PSN_APPLY, [&heard, n](Dialog::DialogBox&) { heard.push_back(n + " apply"); });
      Dialog::OnPageNotify(*page, ui::PSN_RESET, [&heard, n](Dialog::DialogBox&) { heard.push_back(n + " reset"); });
    }
    bool pageWasChild = false;
    ui::ScriptDialogAnswer([&](ui::HWND sheetWindow) {
      pageWasChild = ui::GetParent(Dialog::Window(*one)) == sheetWindow;
      // Going to the second tab creates the "two active" entry; without this click only the first
      // page would have been activated.
      Click(sheetWindow, 0x3001);  // the second tab
      Click(sheetWindow, ok ? ui::IDOK : ui::IDCANCEL);
    });
    EXPECT_EQ(PropertySheet::Show(*sheet, "Options", 0, 0), ok);
    EXPECT_TRUE(pageWasChild);
    if (ok) {
      // Apply and reset reach every page in the order added, after both activations, and never
      // both kinds in one run.
      EXPECT_EQ(heard, (std::vector<std::string>{"one active", "two active", "one apply", "two apply"}));
    } else {
      EXPECT_EQ(heard, (std::vector<std::string>{"one active", "two active", "one reset", "two reset"}));
    }
    // Disposing of the sheet must also remove its pages, or they would stay in the list of open
    // dialogs.
    PropertySheet::Dispose(sheet);
    EXPECT_TRUE(Dialog::OpenDialogs().empty());
  }
}

}  // namespace

#include "winframe/AlertInt.h"
#include "winframe/HtmlHelp.h"

namespace {

TEST_F(Dialogs, TranslatedTextsAndHelpOnTheFocusedControl) {
  std::string error;
  ASSERT_TRUE(ui::ParseResources(R"(
string 900 "Type the host's name."
dialog HELPED 0 0 100 40
  caption "Helped"
  edit 10 "" 5 5 60 12 help 900
  defbutton 1 "OK" 5 20 40 14
end
)",
                                 "help.res", ui::kProgramInstance, error))
      << error;
  // Texts for a dialog start at a base number: the base itself is the caption, and base + control
  // id is the control's text. For language 3 the caption is under 3005000 and button 1 under
  // 3005001.
  Alert::PutText(3 * 1000000 + 5000, "Verbinden");
  Alert::PutText(3 * 1000000 + 5000 + 1, "Gut");
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "HELPED"));
  ASSERT_TRUE(Dialog::Execute(d));
  // Control 10 has no entry at 5010, which is allowed: only texts that are in the table are
  // needed.
  Dialog::TranslateDialog(5000, *d);
  ui::HWND w = Dialog::Window(*d);
  EXPECT_EQ(ui::GetWindowText(w), "Verbinden");
  EXPECT_EQ(ui::GetDlgItemText(w, 1), "Gut");

  Dialog::Focus(*d, 10);
  // The key press is built by hand and addressed to the edit control, whose "help 900" in the
  // template names the string to show.
  ui::MSG f1;
  f1.hwnd = ui::GetDlgItem(w, 10);
  f1.message = ui::WM_KEYDOWN;
  f1.wParam = ui::VK_F1;
  // True means that the dialog has used up the key, so the caller must not dispatch it again.
  EXPECT_TRUE(ui::IsDialogMessage(w, f1));
  EXPECT_EQ(log, (std::vector<std::string>{"help popup: Type the host's name."}));
  d->help = false;  // no popup when the dialog does not want one
  ui::IsDialogMessage(w, f1);
  // The count stays at the one popup from before.
  EXPECT_EQ(log.size(), 1u);
  Dialog::End(d, false);
}

}  // namespace
