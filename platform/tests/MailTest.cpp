/*
 * Sends mail through a fake sendmail and checks what reaches it, so the results do not depend on a
 * mail system. The fixture writes that program into a scratch folder; a test fills a MailMessage,
 * sends it, then reads the files "args" and "message" that turn up there. Messages are judged
 * through Python's mail parser, so the tests pin what a receiver sees and not one way of encoding
 * it. The remaining tests cover refused addresses, failing attachments and programs, and the
 * search through PATH.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "platform/Mail.h"
#include "platform/tests/FakeMail.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using testing_support::kFakeSendmail;
using testing_support::ScopedEnvironment;
using testing_support::ReadFile;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Reads a message with Python's e-mail parser and prints what a receiver sees.
constexpr const char* kReader = R"(import sys, email
from email import policy
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)
for h in ('From', 'To', 'Subject', 'Bcc'):
    print(h + ':', ascii(str(m[h])) if m[h] is not None else None)
print('Body:', ascii(m.get_body(('plain',)).get_content()))
for a in m.iter_attachments():
    print('Attachment:', ascii(a.get_filename()), a.get_payload(decode=True).hex())
)";

// The reader prints through ascii(), so a character such as e acute arrives as the escape \xe9 and
// the expected texts can stay plain ASCII.
std::string RunReader(const ScratchFolder& folder, const std::string& message) {
  return testing_support::RunMailReader(folder, kReader, message);
}

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    program_ = folder_ / "sendmail";
    // Mode 0755 matters: without the execute bit the program could not be started.
    WriteFile(program_, kFakeSendmail, 0755);
  }
  ScratchFolder folder_;
  std::string program_;
};

TEST_F(MailTest, ReceiverSeesHeadersBodyAndAttachments) {
  // The length 6 is given because a plain C string would end at the leading zero byte.
  WriteFile(folder_ / "a.bin", std::string("\x00\x01\xFFxyz", 6));
  WriteFile(folder_ / "notes \xE9.txt", "hello");
  platform::MailMessage message;
  message.recipientAddress = "support@example.org";
  message.recipientName = "Support \"Desk\"";
  message.originatorAddress = "me@example.org";
  message.originatorName = "Ren\xE9";
  // The line break tries to start a Bcc header. It has to come out as two spaces within the
  // subject, with no Bcc seen by the reader.
  message.subject = "Caf\xE9 report\r\nBcc: victim@example.org";
  message.body = "line one\r\nline two \xE9\r\n";
  // The file was written under a path with slashes; naming it with a backslash here checks that
  // attachments are found in that form too.
  std::string backslashed = folder_ / "a.bin";
  backslashed[backslashed.rfind('/')] = '\\';
  message.attachments = {{backslashed, "a.bin"}, {folder_ / "notes \xE9.txt", "notes \xE9.txt"}};

  ASSERT_EQ(platform::SendMail(program_, message), platform::MailResult::Sent);
  // To sendmail, -i means that a line with a single dot does not end the message, and -- ends the
  // options, so the address cannot be read as one.
  EXPECT_EQ(ReadFile(folder_ / "args"), "-i\n--\nsupport@example.org\n");
  EXPECT_EQ(RunReader(folder_, folder_ / "message"),
            "From: 'Ren\\xe9 <me@example.org>'\n"
            "To: '\"Support \\\\\"Desk\\\\\"\" <support@example.org>'\n"
            "Subject: 'Caf\\xe9 report  Bcc: victim@example.org'\n"
            "Bcc: None\n"
            "Body: 'line one\\r\\nline two \\xe9\\r\\n'\n"
            "Attachment: 'a.bin' 0001ff78797a\n"
            "Attachment: 'notes \\xe9.txt' 68656c6c6f\n");
}

TEST_F(MailTest, PlainMessageWithoutOriginator) {
  platform::MailMessage message;
  message.recipientAddress = "root";
  message.subject = "Bug report";
  message.body = std::string(200, 'x');
  ASSERT_EQ(platform::SendMail(program_, message), platform::MailResult::Sent);
  std::string text = ReadFile(folder_ / "message");
  EXPECT_EQ(text.find("From:"), std::string::npos);
  // Measures each line without its line feed. The body is one run of 200 characters, so it has to
  // be broken up for transport and joined again by the reader.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 78u) << "line too long at " << start;
  }
  EXPECT_EQ(RunReader(folder_, folder_ / "message"),
            "From: None\nTo: 'root'\nSubject: 'Bug report'\nBcc: None\nBody: '" +
                std::string(200, 'x') + "'\n");
}

TEST_F(MailTest, RefusesAddressesThatCouldChangeTheCommand) {
  for (std::string address : {"", "a b@example.org", "-oQ/tmp@example.org", "a@x.org,b@y.org",
                              "a@x.org\nBcc: b@y.org", "\xE9@x.org", "<a@x.org>", "a@x;b"}) {
    platform::MailMessage message;
    message.recipientAddress = address;
    std::string text;
    EXPECT_EQ(platform::ComposeMail(message, text), platform::MailResult::BadAddress) << address;
    EXPECT_EQ(platform::SendMail(program_, message), platform::MailResult::BadAddress) << address;
    message.recipientAddress = "ok@example.org";
    // An empty originator is allowed and just leaves out From, so the empty case is swapped for "x
    // y", which must be refused.
    message.originatorAddress = address.empty() ? "x y" : address;
    EXPECT_EQ(platform::ComposeMail(message, text), platform::MailResult::BadAddress) << address;
  }
  struct stat unused {};
  // Each test gets a fresh folder, so a message file here could only come from the loop above.
  EXPECT_NE(::stat((folder_ / "message").c_str(), &unused), 0) << "nothing was handed over";
}

TEST_F(MailTest, FailuresOfAttachmentsAndOfTheProgram) {
  platform::MailMessage message;
  message.recipientAddress = "a@example.org";
  message.attachments = {{folder_ / "missing.txt", "missing.txt"}};
  EXPECT_EQ(platform::SendMail(program_, message), platform::MailResult::AttachmentMissing);
  // A folder exists but has no bytes to attach, hence a different result from the missing file.
  message.attachments = {{folder_.Path(), "folder"}};
  EXPECT_EQ(platform::SendMail(program_, message), platform::MailResult::AttachmentUnreadable);
  message.attachments.clear();

  EXPECT_EQ(platform::SendMail("", message), platform::MailResult::NoMailProgram);
  EXPECT_EQ(platform::SendMail(folder_ / "absent", message), platform::MailResult::Failed);
  {
    ScopedEnvironment exitCode("VARN_FAKE_MAIL_EXIT", "75");
    EXPECT_EQ(platform::SendMail(program_, message), platform::MailResult::Failed);
  }
  {
    ScopedEnvironment hang("VARN_FAKE_MAIL_HANG", "1");
    // The last argument shortens the wait, so a program that never ends is given up as Failed.
    EXPECT_EQ(platform::SendMail(program_, message, 100), platform::MailResult::Failed);
  }
}

TEST_F(MailTest, FindsTheProgramOnlyInAbsoluteFolders) {
  ScratchFolder other;
  WriteFile(other / "sendmail", "not a program", 0644);  // not executable: passed over
  {
    ScopedEnvironment path("PATH", other.Path() + ":" + folder_.Path() + ":/usr/bin:/bin");
    EXPECT_EQ(platform::FindMailProgram(), program_);
  }
  // The working folder belongs to the whole process and the scratch folder is removed after the
  // test, so it must be put back.
  std::string working = std::filesystem::current_path();
  std::filesystem::current_path(folder_.Path());
  {
    // An empty PATH entry means the working folder, which now holds an executable sendmail.
    // Accepting any of these three relative entries could pick it up; only a fixed system place
    // may still be found.
    ScopedEnvironment path("PATH", ".::sendmail-folder");
    std::string found = platform::FindMailProgram();
    EXPECT_TRUE(found.empty() || found == "/usr/sbin/sendmail") << found;
  }
  std::filesystem::current_path(working);
}

}  // namespace
