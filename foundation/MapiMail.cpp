/*
 * Sends a note to one recipient through the system's mail program and tells the user when that
 * fails. Send first has Load find the program, then fills one platform::MailMessage, hands it over
 * with the program's path, and turns the platform's answer into a result number whose text goes
 * into a warning box. The path is kept in a single State for the process, so it is searched for
 * again only after Terminate or a search that found nothing.
 */
#include "foundation/MapiMail.h"

#include <string>

#include "foundation/MessageBoxes.h"
#include "foundation/Text.h"
#include "platform/Mail.h"

namespace MapiMail {
namespace {

// While loaded is true, program is not empty: Load sets the flag from the path, and Terminate
// resets both.
struct State {
  bool loaded = false;
  std::string program;
};

State& Module() {
  // Lives for the process: loaded on first use (Load); Terminate forgets it.
  static State state;
  return state;
}

// A missing mail program and a general failure both leave the switch and become kFailure, as would
// a value without a case.
int32_t ResultNumber(platform::MailResult result) {
  switch (result) {
    case platform::MailResult::Sent: return kSuccess;
    case platform::MailResult::BadAddress: return kUnknownRecipient;
    case platform::MailResult::AttachmentMissing: return kAttachmentNotFound;
    case platform::MailResult::AttachmentUnreadable: return kAttachmentOpenFailure;
    case platform::MailResult::NoMailProgram:
    case platform::MailResult::Failed: break;
  }
  return kFailure;
}

}  // namespace

bool Load() {
  State& state = Module();
  if (!state.loaded) {
    // An empty path leaves loaded false, so a failed search is not remembered and the next call
    // searches anew.
    state.program = platform::FindMailProgram();
    state.loaded = !state.program.empty();
  }
  return state.loaded;
}

void Terminate() {
  Module().loaded = false;
  Module().program.clear();
}

bool Send(std::string_view attachments, std::string_view noteText, std::string_view subject,
          std::string_view address, std::string_view name, std::string_view originatorAddress,
          std::string_view originatorName, bool /*dialog*/) {
  if (!Load()) return false;
  platform::MailMessage message;
  message.recipientAddress = Text::Chars(address);
  message.recipientName = Text::Chars(name);
  message.originatorAddress = Text::Chars(originatorAddress);
  message.originatorName = Text::Chars(originatorName);
  message.subject = Text::Chars(subject);
  message.body = Text::Chars(noteText);
  std::string_view rest = Text::Chars(attachments);
  while (!rest.empty()) {
    size_t semicolon = rest.find(';');
    std::string_view path = rest.substr(0, semicolon);
    // Moves on before the empty check below, since continue would otherwise loop forever on the
    // same ';'. For "docs/a.txt;;b.txt" the rounds take "docs/a.txt", then an empty path that is
    // skipped, then "b.txt", after which rest is empty.
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    if (path.empty()) continue;
    // Either separator counts, so "C:\out/a.txt" is shown as "a.txt"; a path without one is shown
    // whole.
    size_t slash = path.find_last_of("\\/");
    std::string_view shown = slash == std::string_view::npos ? path : path.substr(slash + 1);
    message.attachments.push_back({std::string(path), std::string(shown)});
  }
  int32_t result = ResultNumber(platform::SendMail(Module().program, message));
  if (result == kSuccess || result == kUserAbort) return true;
  MessageBoxes::ShowWarning(ResultText(result));
  return false;
}

bool SendWithDialog(std::string_view attachments, std::string_view noteText,
                    std::string_view subject, std::string_view address, std::string_view name,
                    std::string_view originatorAddress, std::string_view originatorName) {
  return Send(attachments, noteText, subject, address, name, originatorAddress, originatorName,
              true);
}

// The views refer to string literals and stay valid for the whole run. kSuccess and kUserAbort
// have no text here; Send returns before asking for one.
std::string_view ResultText(int32_t result) {
  switch (result) {
    case kFailure: return "One or more unspecified errors occurred; no message was sent.";
    case kLoginFailure:
      return "There was no default logon, and the user failed to log on successfully when the "
             "logon dialog box was displayed. No message was sent.";
    case kInsufficientMemory: return "There was insufficient memory to proceed. No message was sent.";
    case kTooManyFiles: return "There were too many file attachments; no message was sent.";
    case kTooManyRecipients: return "There were too many recipients; no message was sent.";
    case kAttachmentNotFound: return "The specified attachment was not found. No message was sent.";
    case kAttachmentOpenFailure:
      return "The specified attachment could not be open; no message was sent.";
    case kUnknownRecipient:
      return "A recipient did not appear in the address list; no message was sent.";
    case kBadRecipientType:
      return "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent.";
    case kTextTooLarge:
      return "The text in the message was too large to sent; the message was not sent.";
    case kAmbiguousRecipient:
      return "A recipient matched more than one of the recipient descriptor structures and "
             "MAPI_DIALOG was not set. No message was sent.";
    default: return "Unknown error";
  }
}

}  // namespace MapiMail
