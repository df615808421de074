/*
 * Follows a fault on its way to the user: Guarded or ReportFault builds the text, MessageBoxes
 * shows it, and a Yes hands a report to MapiMail, which runs a sendmail program. The fixture
 * replaces real boxes with a recorder and puts a fake sendmail on the PATH; tests then compare the
 * recorded boxes and the message file with expected text. Title, owner, address, box handler and
 * mail state belong to the whole process, so TearDown resets them. Tests outside the fixture put
 * back what they change themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/ExceptionReport.h"
#include "foundation/MapiMail.h"
#include "foundation/MessageBoxes.h"
#include "foundation/VersionInfo.h"
#include "platform/File.h"
#include "platform/MessageBox.h"
#include "platform/tests/FakeMail.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using platform::BoxAnswer;
using platform::BoxKind;
using testing_support::kFakeSendmail;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;
using testing_support::ReadFile;
using testing_support::WriteFile;

using Box = testing_support::MessageBoxRecorder::Shown;

// Prints the subject, recipient, body and attachment names of a message as
// Python's e-mail parser reads them.
constexpr const char* kReader = R"(import sys, email
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
print('To:', m['To'])
print('Subject:', m['Subject'])
print('Body:', ascii(m.get_body(('plain',)).get_content()))
for a in m.iter_attachments():
    print('Attachment:', a.get_filename(), a.get_payload(decode=True).decode())
)";

class FaultReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    boxes_.Install();
    MessageBoxes::SetTitle("Varn test");
    WriteFile(folder_ / "sendmail", kFakeSendmail, 0755);
    // The scratch folder comes first, so the fake sendmail is found ahead of one in /usr/bin or
    // /bin.
    path_.emplace("PATH", folder_.Path() + ":/usr/bin:/bin");
    // Has to follow the PATH change: mail state left by an earlier test would otherwise outlive
    // the search path it was set up with.
    MapiMail::Terminate();
  }
  void TearDown() override {
    boxes_.Remove();
    MessageBoxes::SetTitle("");
    MessageBoxes::SetOwner(0);
    ExceptionReport::SetAddress("");
    MapiMail::Terminate();
  }

  std::string MailAsRead() { return testing_support::RunMailReader(folder_, kReader, folder_ / "message"); }
  // The file "message" appears in the folder when the fake sendmail has run, so its existence
  // stands for a mail sent.
  bool MailWasSent() {
    struct stat info {};
    return ::stat((folder_ / "message").c_str(), &info) == 0;
  }

  ScratchFolder folder_;
  std::optional<ScopedEnvironment> path_;
  // Warnings answered Ok, questions from the script, then No.
  testing_support::MessageBoxRecorder boxes_{testing_support::MessageBoxRecorder::Otherwise::No, true};
};

// Pairs of bars are taken from the left and become CR LF, which has the same length, so the text
// never grows. In "a|||b" the first two bars form the pair and the third stays; a single bar is
// left alone. MessageBoxes and ExceptionReport must agree on all these cases.
TEST(MessageBoxesText, ExpandBreaksInPlace) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"first||second", "first\r\nsecond"}, {"||||", "\r\n\r\n"}, {"a|||b", "a\r\n|b"},
      {"a|b|", "a|b|"},                     {"", ""},             {"end||", "end\r\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    MessageBoxes::ExpandBreaks(text);
    EXPECT_EQ(text, c.out) << c.in;
    std::string other = c.in;
    ExceptionReport::ExpandBreaks(other);
    EXPECT_EQ(other, c.out) << c.in;
  }
  // The array form stops at the null even though the size given covers the whole array: the bars
  // behind it are still there in the 7 bytes compared.
  char array[] = "a||b\0||";
  MessageBoxes::ExpandBreaks(array, sizeof array);
  EXPECT_EQ(std::string(array, sizeof array - 1), std::string("a\r\nb\0||", 7));
  // A size of 3 covers "ab|" only, so the second bar lies outside and must be neither read as part
  // of a pair nor overwritten.
  char cut[] = "ab||";
  MessageBoxes::ExpandBreaks(cut, 3);  // the pair straddles the end of the array
  EXPECT_STREQ(cut, "ab||");
}

TEST_F(FaultReport, BoxesCarryTitleOwnerAndAnswers) {
  MessageBoxes::SetOwner(7);
  MessageBoxes::ShowWarning("one||two");
  MessageBoxes::Warning("one||two");
  // The answers are used up in order by the three questions; the two warnings before them take
  // none.
  boxes_.answers = {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Yes};
  EXPECT_TRUE(MessageBoxes::ShowQuestion("sure?||really?"));
  EXPECT_FALSE(MessageBoxes::ShowQuestion("again?"));
  EXPECT_TRUE(MessageBoxes::Ask("a||b"));
  ASSERT_EQ(boxes_.shown.size(), 5u);
  // ShowWarning and ShowQuestion expand the bars, whereas Warning and Ask pass the text on as it
  // is. Boxes 0 and 2 therefore hold CR LF, and boxes 1 and 4 still hold the bars.
  EXPECT_EQ(boxes_.shown[0].text, "one\r\ntwo");
  EXPECT_EQ(boxes_.shown[1].text, "one||two");
  EXPECT_EQ(boxes_.shown[2].text, "sure?\r\nreally?");
  EXPECT_EQ(boxes_.shown[4].text, "a||b");
  for (const Box& box : boxes_.shown) {
    EXPECT_EQ(box.title, "Varn test");
    EXPECT_EQ(box.owner, 7u);
  }
  EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(boxes_.shown[2].kind, BoxKind::Question);
}

TEST(MessageBoxesHeadless, WritesToStandardErrorAndAnswersNo) {
  // With no handler installed the boxes go to standard error. The old handler is kept and put back
  // at the end because it is shared with the other tests.
  auto previous = platform::SetMessageBoxHandler(nullptr);
  MessageBoxes::SetTitle("Server");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MessageBoxes::ShowQuestion("Stop now?||All clients close."));
  MessageBoxes::ShowWarning("Disk full");
  std::string written = testing::internal::GetCapturedStderr();
  // A question is logged with the answer it was given, and the expanded break is written as a bare
  // line feed here, not as CR LF.
  EXPECT_EQ(written,
            "Server: Stop now?\nAll clients close. [answered No]\n"
            "Server: Disk full\n");
  MessageBoxes::SetTitle("");
  platform::SetMessageBoxHandler(previous);
}

TEST_F(FaultReport, WithoutAddressOnlyTheFaultIsShown) {
  bool ran = ExceptionReport::Guarded("Browser.Paint", [] { throw std::runtime_error("bad"); });
  EXPECT_FALSE(ran);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(boxes_.shown[0].text,
            "The exception \"std::runtime_error\" is trapped in the procedure \"Browser.Paint\"!");
  EXPECT_FALSE(MailWasSent());
  // A body that does not throw gives true and adds no box, so the count stays at 1. The current
  // procedure must be null again after both calls, or a later fault would be put down to the wrong
  // one.
  EXPECT_TRUE(ExceptionReport::Guarded("Quiet", [] {}));
  EXPECT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(ExceptionReport::currentProcedure.load(), nullptr);
}

TEST_F(FaultReport, DecliningTheMailSendsNothing) {
  ExceptionReport::SetAddress("bugs@example.org");
  // No answers are scripted, so the recorder falls back to No and the report ends with the
  // question.
  ExceptionReport::ReportFault("SIGFPE", "Model.Load");
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].kind, BoxKind::Question);
  EXPECT_EQ(boxes_.shown[0].text,
            "The exception \"SIGFPE\" is trapped in the procedure \"Model.Load\"!\r\n"
            "Please, report this problem to bugs@example.org. A report describing how to "
            "reproduce this error would be much appreciated!\r\n\r\n"
            "Do you want to mail a message, now?");
  EXPECT_FALSE(MailWasSent());
}

TEST_F(FaultReport, AcceptingTheMailSendsTheReport) {
  ExceptionReport::SetAddress("bugs@example.org");
  boxes_.answers = {BoxAnswer::Yes};
  // A type derived from nothing has no what() to report, so the message has to be built from the
  // type's own name.
  struct Unusual {};
  EXPECT_FALSE(ExceptionReport::Guarded("Query.Serve", [] { throw Unusual{}; }));
  ASSERT_EQ(boxes_.shown.size(), 1u) << boxes_.shown.back().text;
  ASSERT_TRUE(MailWasSent());
  // The recipient follows "--", which ends the options, so an address beginning with a dash could
  // not be taken for one.
  EXPECT_EQ(ReadFile(folder_ / "args"), "-i\n--\nbugs@example.org\n");
  char description[200] = {};
  char version[50] = {};
  ASSERT_TRUE(VersionInfo::GetValue(description, sizeof description, "FileDescription"));
  ASSERT_TRUE(VersionInfo::GetValue(version, sizeof version, "FileVersion"));
  std::string fault = ExceptionReport::FaultMessage(
      "(anonymous namespace)::FaultReport_AcceptingTheMailSendsTheReport_Test::TestBody()::Unusual",
      "Query.Serve");
  // The fixed wording takes 48 characters, the type name is cut to 64 and "Query.Serve" adds 11.
  // That makes 123, so the whole message is cut to 120 and loses its closing characters.
  EXPECT_EQ(fault.size(), 120u);
  // The reader prints the body through ascii(), so line ends show up as the visible characters
  // \r\n; that is why the backslashes are doubled in the expected text.
  EXPECT_EQ(MailAsRead(), "To: bugs@example.org\n"
                          "Subject: Bug report\n"
                          "Body: 'Application: " + std::string(description) +
                          "\\r\\nVersion:     " + version + "\\r\\n" + fault +
                          "\\r\\n\\r\\n--Please, describe how and when this error occurred, "
                          "thanks--\\r\\n'\n");
}

TEST(FaultMessage, NamesAndLimits) {
  EXPECT_EQ(ExceptionReport::FaultMessage("SIGSEGV", "Main"),
            "The exception \"SIGSEGV\" is trapped in the procedure \"Main\"!");
  // 100 characters are cut to 64, which with the 48 fixed ones and "P" gives 113, still below the
  // limit of 120 for the whole message. The next check goes over that limit: 48 + 1 + 200 is cut
  // to 120.
  std::string longFault(100, 'f');
  std::string message = ExceptionReport::FaultMessage(longFault, "P");
  EXPECT_EQ(message, "The exception \"" + std::string(64, 'f') +
                         "\" is trapped in the procedure \"P\"!");
  EXPECT_EQ(ExceptionReport::FaultMessage("x", std::string(200, 'p')).size(), 120u);

  // Outside a catch block there is no exception in flight to name. Inside one, the name comes from
  // the thrown type, so even an int has one.
  EXPECT_EQ(ExceptionReport::CurrentFaultName(), "unknown");
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(ExceptionReport::CurrentFaultName(), "int");
  }
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(ExceptionReport::CurrentFaultName(), "std::bad_alloc");
  }
  // The address is kept up to 80 characters. It is cleared afterwards because this test has no
  // fixture to do it, and a leftover address would turn a later warning into a question.
  ExceptionReport::SetAddress(std::string(100, 'a'));
  EXPECT_EQ(ExceptionReport::Address().size(), 80u);
  ExceptionReport::SetAddress("");
}

TEST_F(FaultReport, MailWithAttachments) {
  WriteFile(folder_ / "one.txt", "first");
  WriteFile(folder_ / "two.txt", "second");
  std::string windowsStyle = folder_ / "two.txt";
  // Only the last separator is turned round, so the folder part stays a normal path while the file
  // name follows a backslash. Send has to find the file all the same.
  windowsStyle[windowsStyle.rfind('/')] = '\\';
  // The list is split at semicolons; the empty entries from ";;" and the final ";" must be
  // skipped, not reported as missing files.
  std::string attachments = (folder_ / "one.txt") + ";;" + windowsStyle + ";";
  ASSERT_TRUE(MapiMail::Load());
  EXPECT_TRUE(MapiMail::Send(attachments, "see the files", "Files", "a@example.org", "Ann", "",
                             "", false));
  EXPECT_TRUE(boxes_.shown.empty());
  EXPECT_EQ(MailAsRead(), "To: Ann <a@example.org>\nSubject: Files\nBody: 'see the files'\n"
                          "Attachment: one.txt first\nAttachment: two.txt second\n");
}

TEST_F(FaultReport, FailedSendsShowTheirReason) {
  EXPECT_FALSE(MapiMail::SendWithDialog(folder_ / "missing.txt", "x", "s", "a@example.org", "A",
                                        "", ""));
  EXPECT_FALSE(MapiMail::Send("", "x", "s", "a b@example.org", "A", "", "", false));
  {
    // Makes the fake sendmail exit with 1, for this block only. A failing mail program has no code
    // of its own and is reported as the unspecified error.
    ScopedEnvironment exitCode("VARN_FAKE_MAIL_EXIT", "1");
    EXPECT_FALSE(MapiMail::Send("", "x", "s", "a@example.org", "A", "", "", false));
  }
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[0].text, "The specified attachment was not found. No message was sent.");
  EXPECT_EQ(boxes_.shown[1].text, "A recipient did not appear in the address list; no message was sent.");
  EXPECT_EQ(boxes_.shown[2].text, "One or more unspecified errors occurred; no message was sent.");
  for (const Box& box : boxes_.shown) EXPECT_EQ(box.kind, BoxKind::Warning);
}

TEST_F(FaultReport, WithoutAMailProgramNothingIsSentSilently) {
  // The expectations below hold only on a machine without a mailer at this fixed path, which
  // emptying the PATH does not hide.
  if (platform::FileExists("/usr/sbin/sendmail")) GTEST_SKIP() << "a mail program is installed";
  ScopedEnvironment path("PATH", "/nonexistent");
  MapiMail::Terminate();
  EXPECT_FALSE(MapiMail::Load());
  // The last argument is true here and false in the failing sends above: true suppresses the box
  // that would give the reason.
  EXPECT_FALSE(MapiMail::Send("", "x", "s", "a@example.org", "A", "", "", true));
  ExceptionReport::SetAddress("bugs@example.org");
  boxes_.answers = {BoxAnswer::Yes};
  ExceptionReport::ReportFault("SIGILL", "P");
  EXPECT_EQ(boxes_.shown.size(), 1u);  // the question only: the failed mail is silent
}

// Codes without a text of their own fall back to "Unknown error", shown by 4, which lies between
// known codes, and by -1, which lies below them.
TEST(MapiMailTexts, ResultTexts) {
  struct Case {
    int32_t result;
    const char* text;
  };
  const Case cases[] = {
      {2, "One or more unspecified errors occurred; no message was sent."},
      {3, "There was no default logon, and the user failed to log on successfully when the logon "
          "dialog box was displayed. No message was sent."},
      {5, "There was insufficient memory to proceed. No message was sent."},
      {9, "There were too many file attachments; no message was sent."},
      {10, "There were too many recipients; no message was sent."},
      {11, "The specified attachment was not found. No message was sent."},
      {12, "The specified attachment could not be open; no message was sent."},
      {14, "A recipient did not appear in the address list; no message was sent."},
      {15, "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent."},
      {18, "The text in the message was too large to sent; the message was not sent."},
      {21, "A recipient matched more than one of the recipient descriptor structures and "
           "MAPI_DIALOG was not set. No message was sent."},
      {4, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapiMail::ResultText(c.result), c.text) << c.result;
}

TEST(FaultTrap, NamesTheSignalAndProcedureThenAborts) {
  // The threadsafe style runs the test program afresh for the child instead of only forking. The
  // trap is installed inside the statement, so the handlers of the parent process stay as they
  // were.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ExceptionReport::InstallFaultTrap();
        ExceptionReport::Guarded("Network.Walk", [] { std::raise(SIGSEGV); });
      },
      "The exception \"SIGSEGV\" is trapped in the procedure \"Network.Walk\"!");
  // Raised outside Guarded, the signal finds no current procedure, and the report says "unknown"
  // in its place.
  EXPECT_DEATH(
      {
        ExceptionReport::InstallFaultTrap();
        std::raise(SIGBUS);
      },
      "The exception \"SIGBUS\" is trapped in the procedure \"unknown\"!");
}

}  // namespace
