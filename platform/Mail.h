// Outgoing mail through a local sendmail-compatible program. The program is
// started directly with an argument vector (no shell) and reads the whole
// message, a MIME message composed here, from its standard input.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MailAttachment {
  std::string path;  // file to attach ('\' is read as '/')
  std::string name;  // name shown to the receiver
};

struct MailMessage {
  std::string recipientAddress;
  std::string recipientName;
  std::string originatorAddress;  // empty: the mail program fills in the sender
  std::string originatorName;
  std::string subject;            // Windows-1252 text
  std::string body;               // Windows-1252 text
  std::vector<MailAttachment> attachments;
};

enum class MailResult {
  Sent,
  NoMailProgram,
  BadAddress,            // empty, or with blanks, controls or list punctuation
  AttachmentMissing,
  AttachmentUnreadable,
  Failed,                // the program could not be started, failed or hung
};

// The mail program: the first executable "sendmail" in an absolute folder of
// PATH, else /usr/sbin/sendmail; empty when there is none.
std::string FindMailProgram();

// The message as the mail program receives it (LF line ends); Sent, or the
// reason it cannot be composed.
MailResult ComposeMail(const MailMessage& message, std::string& text);

// Composes the message and hands it to program as
// `program -i -- <recipient address>`, waiting at most timeoutMilliseconds
// for it to finish (it is killed after that). Sent when it exits with 0.
MailResult SendMail(const std::string& program, const MailMessage& message,
                    int timeoutMilliseconds = 60000);

}  // namespace platform
