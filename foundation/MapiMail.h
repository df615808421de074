// Sending mail. On this system mail goes through a local sendmail-compatible
// program; without one nothing can be sent and Load answers false.
#pragma once

#include <cstdint>
#include <string_view>

namespace MapiMail {

// Result numbers of a send.
constexpr int32_t kSuccess = 0;
constexpr int32_t kUserAbort = 1;
constexpr int32_t kFailure = 2;
constexpr int32_t kLoginFailure = 3;
constexpr int32_t kInsufficientMemory = 5;
constexpr int32_t kTooManyFiles = 9;
constexpr int32_t kTooManyRecipients = 10;
constexpr int32_t kAttachmentNotFound = 11;
constexpr int32_t kAttachmentOpenFailure = 12;
constexpr int32_t kUnknownRecipient = 14;
constexpr int32_t kBadRecipientType = 15;
constexpr int32_t kTextTooLarge = 18;
constexpr int32_t kAmbiguousRecipient = 21;

// True when the mail program is available (looked up on first use).
bool Load();
// Forgets the mail program; the next Load looks it up again.
void Terminate();

// Sends the note to one recipient. attachments is a ";"-separated list of
// file paths (empty entries are skipped), each shown under its file name.
// True when the mail was handed over (or the user cancelled); false when
// there is no mail program (silently) or the send failed (a warning shows
// the reason). There is no mail dialog on this system: dialog only records
// that the caller wanted the user to see the mail first.
bool Send(std::string_view attachments, std::string_view noteText, std::string_view subject,
          std::string_view address, std::string_view name, std::string_view originatorAddress,
          std::string_view originatorName, bool dialog);
bool SendWithDialog(std::string_view attachments, std::string_view noteText,
                    std::string_view subject, std::string_view address, std::string_view name,
                    std::string_view originatorAddress, std::string_view originatorName);

// The warning text of a result number ("Unknown error" for numbers without one).
std::string_view ResultText(int32_t result);

}  // namespace MapiMail
