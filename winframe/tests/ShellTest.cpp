// Processes, the shell opener, captions, help popups and the about box.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Resources.h"
#include "winframe/AboutBox.h"
#include "winframe/Dialog.h"
#include "winframe/HtmlHelp.h"
#include "winframe/Process.h"
#include "winframe/ShellOpen.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/WindowCaption.h"
#include "winframe/button.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

using Shell = frametest::FrameTest;

// Runs real child processes and openers, and checks command line splitting, captions, help popups
// and the about box without a display. The children write into the test's scratch folder and
// ReadAll fetches the text. A file that is not there yet reads as empty, which the opener test
// uses to wait for its script. Message boxes go to the fixture's recorder, help popups to a log
// and the dialog to a scripted answer, so no test waits for a user.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Backslashes count as escapes only before a quote: a\\b keeps both, while x\\\"y gives one
// backslash and a quote. A doubled quote inside quotes is one quote, "c d"e is a single word, ""
// is an empty word, and blanks alone give no words.
TEST_F(Shell, CommandLinesSplitByTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {R"(/s "C:\Program Files\x.dll")", {"/s", R"(C:\Program Files\x.dll)"}},
      {R"(a\\b "c d"e  "" f)", {R"(a\\b)", "c de", "", "f"}},
      {R"("say ""hi""" \"q\" x\\\"y)", {R"(say "hi")", R"("q")", R"(x\"y)"}},
      {"  \t ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.words) << c.line;
}

TEST_F(Shell, ChildrenGetTheWholeArgumentsOnlyTheStandardStreamsAndAreReaped) {
  std::string out = dir / "out.txt";
  // A descriptor without close-on-exec, as a socket or log of the server's
  // could be: the child must not get it.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string longArgument(5000, 'x');
  std::string script = "ls /proc/self/fd > '" + out + "'; echo \"${#1}\" >> '" + out + "'; exit 7";
  // The word "sh" after the script becomes its $0, so the long argument is $1 and ${#1} prints its
  // length, 5000.
  Process::ProcessRec* p = Process::New("/bin/sh", "-c \"" + script + "\" sh " + longArgument, 0);
  // With flags 0, Run waits for the child, so the exit code and the output file are complete when
  // it returns.
  ASSERT_TRUE(Process::Run(*p));
  EXPECT_EQ(p->exitCode, 7u);
  EXPECT_GT(p->commandLine.size(), 5000u);  // nothing cut
  Process::Dispose(p);
  EXPECT_EQ(p, nullptr);
  // ls itself opens one more descriptor (its folder listing).
  std::string listing = ReadAll(out);
  EXPECT_EQ(listing, "0\n1\n2\n3\n5000\n") << listing;
  ::close(fds[0]);
  ::close(fds[1]);

  // Not waited for: still reaped, no zombie stays behind.
  p = Process::New("/bin/true", "", Process::kNoWaitClose);
  ASSERT_TRUE(Process::Run(*p));
  // Kept aside because Dispose ends the record while the process is still being watched.
  int pid = p->pid;
  Process::Dispose(p);
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
  // existing, so the call fails only once the child has been reaped. The loop allows about two
  // seconds.
  for (int i = 0; i < 2000 && ::kill(pid, 0) == 0; ++i) ::usleep(1000);
  EXPECT_NE(::kill(pid, 0), 0);

  p = Process::New("no-such-program-anywhere", "", 0);
  EXPECT_FALSE(Process::Run(*p));
  EXPECT_NE(p->lastError, 0);
  Process::Dispose(p);
}

TEST_F(Shell, TheOpenerGetsTheDocumentAsOneArgumentAndFailuresAreWarned) {
  std::string seen = dir / "seen.txt";
  std::string opener = dir / "opener.sh";
  {
    // The script is written in a block of its own so that the file is flushed and closed before it
    // is run.
    std::ofstream o(opener);
    // Writes the number of arguments and then the first one; the "1" expected below shows that the
    // name with blanks was not split.
    o << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << seen << "'\n";
  }
  ::chmod(opener.c_str(), 0755);
  testing_support::ScopedEnvironment use{"VARN_OPENER", opener};
  // A name a shell would run something with stays one plain argument.
  std::string doc = dir / "a $(touch pwned); b.txt";
  { std::ofstream(doc) << "x"; }
  // Results above 32 mean success, as with ShellExecute; the failures below give 2 and 31.
  EXPECT_GT(ShellOpen::Open(doc), 32);
  // Open does not wait for the opener, so the test polls until the script has written something.
  for (int i = 0; i < 2000 && ReadAll(seen).empty(); ++i) ::usleep(1000);
  EXPECT_EQ(ReadAll(seen), "1\n" + doc + "\n");
  EXPECT_FALSE(ResourceLibrary::FileExists(dir / "pwned"));

  EXPECT_EQ(ShellOpen::Open(dir / "missing.txt"), 2);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "The document could not be opened due to the following error:\r\nThe specified file (" +
                                     std::string(dir / "missing.txt") + ") was not found.");
  testing_support::ScopedEnvironment none{"VARN_OPENER", dir / "no-opener"};
  // An address is not looked up as a file: the failure is that of the missing opener, not "not
  // found".
  EXPECT_EQ(ShellOpen::Open("https://example.invalid/"), 31);
  EXPECT_EQ(boxes.shown.back().text,
            "The document could not be opened due to the following error:\r\nAn undefined error occurred.");
}

TEST_F(Shell, CaptionsCarryOneDocumentName) {
  ui::HWND w = ui::CreateWindow("MDICLIENT", "Wrenfold", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  WindowCaption::SetDocument(w, "a.kdl");
  EXPECT_EQ(ui::GetWindowText(w), "Wrenfold - a.kdl");
  // The second name replaces the first instead of following it, and an empty name takes the
  // separator away too.
  WindowCaption::SetDocument(w, "b.kdl");
  EXPECT_EQ(ui::GetWindowText(w), "Wrenfold - b.kdl");
  WindowCaption::SetDocument(w, "");
  EXPECT_EQ(ui::GetWindowText(w), "Wrenfold");
  // "Wrenfold - " and 300 letters would be 311 characters; the caption is cut to 256.
  WindowCaption::SetDocument(w, std::string(300, 'd'));
  EXPECT_EQ(ui::GetWindowText(w).size(), 256u);
}

TEST_F(Shell, HelpPopupsShowTheControlsStringAndNothingWhenThereIsNone) {
  std::vector<std::string> log;
  ui::SetHeadlessLog([&](std::string_view line) { log.emplace_back(line); });
  ui::AddString(ui::kProgramInstance, 700, "Type the model's name.");
  ui::HELPINFO info;
  info.dwContextId = 700;
  HtmlHelp::ShowPopup(info);
  // There is no string 701, and id 0 has none either, so neither call adds a line to the log.
  info.dwContextId = 701;
  HtmlHelp::ShowPopup(info);
  info.dwContextId = 0;
  HtmlHelp::ShowPopup(info);
  EXPECT_EQ(log, (std::vector<std::string>{"help popup: Type the model's name."}));
  // The log function refers to a local vector, so it has to be taken out before the test returns.
  ui::SetHeadlessLog(nullptr);
}

TEST_F(Shell, TheAboutBoxDrawsItsPictureAndLinksItsAddress) {
  std::string error;
  ASSERT_TRUE(ui::ParseResources(R"(
dialog About 0 0 150 80
  caption "About"
  ownerdraw 100 "" 5 5 40 40
  label 101 "https://example.invalid/" 50 5 90 10
  defbutton 1 "OK" 50 60 40 14
end
)",
                                 "about.res", ui::kProgramInstance, error))
      << error;
  Dialog::Init();
  bool initialised = false;
  ui::WNDPROC linkProc = nullptr;
  // Has to be set before Show, because it runs while the dialog is open; the OK it sends at the
  // end closes the dialog.
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    // Read here because the control exists only as long as the dialog does; the comparison can
    // wait until Show has returned.
    linkProc = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLong(ui::GetDlgItem(d, 101), ui::GWL_WNDPROC));
    std::vector<ui::DrawOp> ops = ui::DrawOwnerItem(ui::GetDlgItem(d, 100), 0, ui::RECT{0, 0, 60, 60}, 0);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].kind, ui::DrawOp::Fill);
    EXPECT_EQ(ops[0].color, ui::GetSysColor(ui::COLOR_MENU));
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
  });
  EXPECT_TRUE(AboutBox::Show([&](Dialog::DialogBox&) {
    initialised = true;
    return true;
  }));
  EXPECT_TRUE(initialised);
  EXPECT_EQ(linkProc, &button::LinkProc);
  Dialog::Terminate();
}

}  // namespace
