// The Debugger's window, headless: the server's records (sent by the
// server's own side of the link) shown in the output window, the menu's
// commands, the Find dialog, and the window's place kept across runs.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "debugger/DebugObject.h"
#include "debugger/FindOptions.h"
#include "debugger/tests/DebuggerTestSupport.h"
#include "platform/Path.h"
#include "platform/VersionValues.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Gdi.h"
#include "server/VKdebug.h"
#include "winframe/Dialog.h"
#include "winframe/Registry.h"

namespace {

using Strings = std::vector<std::string>;
using testing_support::WriteFile;

// Both sides of the link agree on the shared object.
static_assert(DebugObject::kUserAreaSize == VKdebug::kUserAreaSize && DebugObject::kTextAt == VKdebug::kTextAt &&
              DebugObject::kValueAt == VKdebug::kValueAt && DebugObject::kPathAt == VKdebug::kPathAt &&
              DebugObject::kLineAt == VKdebug::kLineAt && DebugObject::kRingSlots == VKdebug::kRingSlots &&
              DebugObject::kObjectUserSize == VKdebug::kObjectUserSize &&
              DebugObject::kRingReaderAt == VKdebug::kRingReaderAt &&
              DebugObject::kRingWrittenAt == VKdebug::kRingWrittenAt &&
              DebugObject::kRingTakenAt == VKdebug::kRingTakenAt);

// Runs both ends of the link in one process: VKdebug sends, and the Debugger's headless window
// shows. A sent record appears only once the message queue is pumped, so a test calls Output or
// ui::PumpMessages before it looks at the window, the log or a search result.
class DebuggerWindowTest : public debuggertest::DebuggerWindow {
 protected:
  void SetUp() override {
    // The base opens the window first, so it already exists when the sending side gets its
    // options; with autoStart off the tests rely on this window alone.
    DebuggerWindow::SetUp();
    VKdebug::Options options;
    options.autoStart = false;
    VKdebug::SetOptions(options);
    source = dir / "Loop.kdl";
    WriteFile(source,
              "MODULE Loop;\r\nCLIENT TASK Run;\r\nBEGIN\r\n\tFOREACH x DO\r\n    #debug $x;\r\n  ENDFOR;\r\n"
              "END Run;\r\nEND Loop\r\n");
  }
  void TearDown() override {
    // The sending side ends and gets its default options back while the window still exists; only
    // then does the base take the window down.
    VKdebug::Terminate();
    VKdebug::SetOptions({});
    DebuggerWindow::TearDown();
  }
  // Sent, not posted: the command has been carried out when this returns, ahead of records still
  // waiting in the queue.
  static void Command(uint32_t id) { ui::SendMessage(Debugger::Window(), ui::WM_COMMAND, id, 0); }
  static void Click(ui::HWND dialog, int id) { ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_CLICK, 0, 0); }
  std::string source;
};

TEST_F(DebuggerWindowTest, TheServersRecordsShowInTheWindowInTheirOrder) {
  VKdebug::SendSource(source, 3);
  VKdebug::SendLine(3, 2);
  VKdebug::SendLine(3, 4);
  VKdebug::SendVariable("$x", "'one'");
  VKdebug::SendText("trace text");
  // Module 3 is current already, so the reset writes no name; it only forgets the last line. The
  // next report therefore ends in -1 and shows no passed lines.
  VKdebug::PostModuleReset(3);
  VKdebug::SendLine(3, 5);
  VKdebug::PostTime();
  Strings lines = Output();
  ASSERT_EQ(lines.size(), 16u) << testing::PrintToString(lines);
  EXPECT_TRUE(std::regex_match(lines[14], std::regex("Time: \\d\\d:\\d\\d:\\d\\d:\\d{3}"))) << lines[14];
  // The time differs from run to run: once its form is checked, a fixed word replaces it so that
  // the whole output can be compared at once.
  lines[14] = "Time";
  EXPECT_EQ(lines, Strings({"3 " + source, "Line MODULE Loop;", "Find line 2 -1", "BEGIN", "done",
                            "Line Find line 4 3", "-FOREACH x DO", "    #debug $x;", "done", "    $x = 'one'",
                            "    trace text", "Line Find line 5 -1", "  ENDFOR;", "done", "Time", ""}))
      << testing::PrintToString(lines);
  // Each message is answered as handled; 1026 clears everything.
  EXPECT_EQ(ui::SendMessage(Debugger::Window(), Debugger::kClearMessage, 0, 0), 1);
  // An empty window still gives one line, the empty one where the next record would go.
  EXPECT_EQ(Output(), Strings({""}));
  EXPECT_TRUE(DebugObject::Modules().empty());
  // The output takes no typing; it shows TABs.
  ui::SendMessage(Debugger::OutputWindow(), ui::WM_CHAR, 'x', 0);
  EXPECT_EQ(Output(), Strings({""}));
  VKdebug::SendText("a\tb");
  EXPECT_EQ(Output(), Strings({"a\tb", ""}));
}

TEST_F(DebuggerWindowTest, FindSearchesTheOutputBothWaysAndWarnsWhenNothingIsFound) {
  for (const char* text : {"alpha", "Needle one", "beta", "needle two"}) VKdebug::SendText(text);
  ui::PumpMessages();
  Command(Debugger::kFindCommand);
  Dialog::DialogBox* find = FindOptions::FindDialog();
  ASSERT_NE(find, nullptr);
  ui::HWND dialog = Dialog::Window(*find);
  EXPECT_TRUE(Dialog::IsChecked(*find, Debugger::kDownButton));
  EXPECT_FALSE(Dialog::IsChecked(*find, Debugger::kMatchCaseBox));
  Command(Debugger::kFindCommand);  // open already: the same dialog
  EXPECT_EQ(FindOptions::FindDialog(), find);

  ui::HWND out = Debugger::OutputWindow();
  // Output leaves the caret at the end, where a downward search would find nothing, so it starts
  // from the top.
  TextWindow::GotoPosition(out, 0, 0);
  Dialog::SetItemText(*find, Debugger::kFindText, "needle");
  Click(dialog, ui::IDOK);
  int32_t sl, sc, el, ec;
  ASSERT_TRUE(TextWindow::GetSelection(out, sl, sc, el, ec));
  EXPECT_EQ(sl, 1);  // without match case "Needle" is found first
  Click(dialog, ui::IDOK);
  ASSERT_TRUE(TextWindow::GetSelection(out, sl, sc, el, ec));
  EXPECT_EQ(sl, 3);
  Click(dialog, ui::IDOK);  // nothing further down
  EXPECT_EQ(boxes.Texts(), Strings({"Search string 'needle' not found!"}));
  // Upwards with match case: the lower-case one only.
  Dialog::CheckRadio(*find, Debugger::kUpButton, Debugger::kDownButton, Debugger::kUpButton);
  Dialog::SetCheck(*find, Debugger::kMatchCaseBox, true);
  // The start is the empty line below the last text, so that an upward search has all four texts
  // before it.
  TextWindow::GotoPosition(out, 4, 0);
  Click(dialog, ui::IDOK);
  ASSERT_TRUE(TextWindow::GetSelection(out, sl, sc, el, ec));
  EXPECT_EQ(sl, 3);
  Click(dialog, ui::IDOK);
  EXPECT_EQ(boxes.shown.size(), 2u);
  // The search stored the dialog's choices: match case is set (1) and the downwards bit (2) is
  // clear.
  EXPECT_EQ(FindOptions::Flags(), FindOptions::kMatchCase);

  // Cancel keeps the text; the next Find shows it, downwards again.
  Dialog::SetItemText(*find, Debugger::kFindText, std::string(100, 'k'));
  Click(dialog, ui::IDCANCEL);
  EXPECT_EQ(FindOptions::FindDialog(), nullptr);
  EXPECT_FALSE(ui::IsWindow(dialog));
  EXPECT_EQ(FindOptions::Text(), std::string(80, 'k'));
  Command(Debugger::kFindCommand);
  // The first dialog is gone, so its pointer must not be used again; the new one is fetched.
  find = FindOptions::FindDialog();
  ASSERT_NE(find, nullptr);
  std::string shown;
  Dialog::GetItemText(*find, Debugger::kFindText, shown);
  EXPECT_EQ(shown, std::string(80, 'k'));
  // The direction starts afresh although the last search went upwards, while match case is carried
  // over.
  EXPECT_TRUE(Dialog::IsChecked(*find, Debugger::kDownButton));
  EXPECT_TRUE(Dialog::IsChecked(*find, Debugger::kMatchCaseBox));
}

TEST_F(DebuggerWindowTest, ToFileNewAndCopy) {
  std::string folder = platform::CurrentFolder();
  // The log is made in the current folder, so the test moves to its scratch folder and returns
  // once the log is closed.
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  VKdebug::SendText("before");
  // Shows the text before the command runs; its absence from the output below proves that
  // switching to the file clears the window.
  ui::PumpMessages();
  Command(Debugger::kToFileCommand);
  VKdebug::SendText("to the file");
  VKdebug::SendSource(source, 1);
  EXPECT_EQ(Output(), Strings({"Writing debug information to Debugger.log file", ""}));
  Command(Debugger::kNewCommand);  // ToFile stays on: a new log
  VKdebug::SendText("second log");
  ui::PumpMessages();
  // Read while the log is still open, so the record must have reached the file already. The
  // earlier text and source record are gone: New starts the file again from empty.
  EXPECT_EQ(testing_support::ReadFile(dir / "Debugger.log"), "second log\r\n");
  // The same command switches the file off, closes the log and clears the window, so the next text
  // stands there alone.
  Command(Debugger::kToFileCommand);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  EXPECT_FALSE(DebugObject::LogOpen());
  VKdebug::SendText("in the window");
  EXPECT_EQ(Output(), Strings({"in the window", ""}));

  // Copy: the selection to the clipboard.
  TextWindow::GotoPosition(Debugger::OutputWindow(), 0, 0);
  // A successful search selects its match, and that selection is what Copy takes.
  ASSERT_TRUE(TextWindow::FindText(0, Debugger::OutputWindow(), "the window"));
  ui::SendMessage(Debugger::Window(), ui::WM_COMMAND, Debugger::kCopyCommand, 0);
  std::string copied;
  ASSERT_TRUE(ui::OpenClipboard(Debugger::Window()));
  ASSERT_TRUE(ui::GetClipboardText(copied));
  ui::CloseClipboard();
  EXPECT_EQ(copied, "the window");

  // The About box names the program and its version.
  std::string about;
  // The answer is set up before the command because the command returns only when the dialog has
  // closed. The texts are read before the click on OK, while the controls still exist.
  ui::ScriptDialogAnswer([&](ui::HWND dialog) {
    about = ui::GetWindowText(dialog) + "|" + ui::GetWindowText(ui::GetDlgItem(dialog, 102)) + "|" +
            ui::GetWindowText(ui::GetDlgItem(dialog, 103));
    Click(dialog, ui::IDOK);
  });
  Command(Debugger::kAboutCommand);
  EXPECT_EQ(about, "About Debugger...|Debugger|Version " VARN_VERSION_FILE_VERSION);
}

TEST_F(DebuggerWindowTest, ThePlaceOfTheWindowIsKeptWhenItClosesAndExitClosesIt) {
  ui::HWND window = Debugger::Window();
  // Left, top, width and height, the same four numbers and order in which the place is saved.
  ui::MoveWindow(window, 40, 50, 400, 300, true);
  Command(Debugger::kExitCommand);
  EXPECT_FALSE(ui::IsWindow(window));
  std::string saved;
  Registry::ReadString(Registry::kCurrentUser, "Software\\Morvane\\VARN", "Debugger", "", saved);
  EXPECT_EQ(saved, "40 50 400 300");
  // The next run opens there; a maximised window keeps the place it had.
  Debugger::Finish();
  // A second run within one test: the window core starts empty and is given its resources again,
  // as in the fixture's SetUp. The settings belong to the fixture and survive, so the saved place
  // is found.
  ui::Reset();
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
  ASSERT_TRUE(Debugger::Start());
  ASSERT_TRUE(Debugger::Open());
  ui::RECT r;
  ASSERT_TRUE(ui::GetWindowRect(Debugger::Window(), r));
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 50);
  // The rectangle holds edges, not sizes: the right edge is at 440 and the bottom at 350.
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 300);
  ui::ShowWindow(Debugger::Window(), ui::SW_SHOWMAXIMIZED);
  // Closes through the system command this time, not the menu's Exit; this way must save the place
  // too, and save the one from before maximising.
  ui::SendMessage(Debugger::Window(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Registry::ReadString(Registry::kCurrentUser, "Software\\Morvane\\VARN", "Debugger", "", saved);
  EXPECT_EQ(saved, "40 50 400 300");
}

}  // namespace
