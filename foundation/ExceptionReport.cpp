/*
 * Turns an exception caught in a guarded procedure into a warning box or, when a report address is
 * set, into a question that can lead to a prepared mail. Report names the exception in flight and
 * hands that name to ReportFault, which builds the message and chooses between the two. Signals
 * take a separate path: OnFault puts the same wording together in a stack buffer, writes it to
 * standard error and aborts. There the procedure's name comes from currentProcedure, not from an
 * argument.
 */
#include "foundation/ExceptionReport.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "foundation/MapiMail.h"
#include "foundation/MessageBoxes.h"
#include "foundation/Text.h"
#include "foundation/VersionInfo.h"
#include "platform/FaultTrap.h"

namespace ExceptionReport {

// The procedure running, for the fault report: set around each call, lives
// for the process.
std::atomic<const char*> currentProcedure{nullptr};

namespace {

constexpr size_t kAddressSize = 80;  // an address as text with its module
constexpr size_t kFaultSize = 64;  // the name of a fault
constexpr size_t kMessageSize = 120;  // one line of the report

std::string& ReportAddress() {
  static std::string address;
  return address;
}

std::string VersionValue(std::string_view name) {
  char value[256];
  return VersionInfo::GetValue(value, sizeof value, name) ? std::string(value)
                                                          : std::string("Unknown");
}

// ---- The fault trap: only async-signal-safe calls from here on. ----------

struct Appender {
  char* text;
  size_t size;
  size_t n = 0;
  // Stops with one slot of size unused and writes no terminator, so n is the only record of the
  // length.
  void Put(const char* s) {
    while (*s != '\0' && n + 1 < size) text[n++] = *s++;
  }
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

void OnFault(int signal) {
  // Put fills at most 120 of these 122 characters, so the line end stored at index n still fits
  // after a message that was cut.
  char message[kMessageSize + 2];
  Appender out{message, kMessageSize + 1};
  const char* procedure = currentProcedure.load();
  out.Put("The exception \"");
  out.Put(SignalName(signal));
  out.Put("\" is trapped in the procedure \"");
  out.Put(procedure != nullptr ? procedure : "unknown");
  out.Put("\"!");
  message[out.n++] = '\n';
  platform::WriteStandardError(message, out.n);
  // Returning from a hardware fault would run the failing instruction again, so the handler must
  // end the process.
  std::abort();
}

alignas(16) char trapStack[65536];

}  // namespace

void SetAddress(std::string_view address) {
  address = Text::Chars(address);
  ReportAddress() = address.substr(0, kAddressSize);
}

const std::string& Address() { return ReportAddress(); }

void ExpandBreaks(char* characters, size_t size) { MessageBoxes::ExpandBreaks(characters, size); }
void ExpandBreaks(std::string& characters) { MessageBoxes::ExpandBreaks(characters); }

std::string CurrentFaultName() {
  // Gives the type without needing the object, so a thrown value not derived from std::exception
  // is named too: throw 42 gives "int".
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "unknown";
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
}

std::string FaultMessage(std::string_view fault, std::string_view procedure) {
  std::string message = "The exception \"";
  message += Text::Chars(fault).substr(0, kFaultSize);
  message += "\" is trapped in the procedure \"";
  message += Text::Chars(procedure);
  message += "\"!";
  // The fixed wording takes 48 characters, leaving 72 for both names: after a fault name of 64, a
  // procedure name longer than 8 costs the message its closing characters.
  if (message.size() > kMessageSize) message.resize(kMessageSize);
  return message;
}

void Report(std::string_view procedure) {
  std::string fault;
  try {
    fault = CurrentFaultName();
  } catch (...) {
    // Building the name can itself run out of memory; the report then goes on under this name.
    fault = "std::bad_alloc";
  }
  ReportFault(fault, procedure);
}

void ReportFault(std::string_view fault, std::string_view procedure) {
  try {
    std::string message = FaultMessage(fault, procedure);
    const std::string& address = ReportAddress();
    if (address.empty()) {
      MessageBoxes::ShowWarning(message);
      return;
    }
    std::string question = message;
    question += "||Please, report this problem to ";
    question += address;
    question += ". A report describing how to reproduce this error would be much appreciated!";
    question += "||||Do you want to mail a message, now?";
    if (!MessageBoxes::ShowQuestion(question)) return;

    std::string mail = "Application: ";
    mail += VersionValue("FileDescription");
    mail += "||Version:     ";
    mail += VersionValue("FileVersion");
    mail += "||";
    mail += message;
    mail += "||||--Please, describe how and when this error occurred, thanks--||";
    // Works on the finished text, so a "||" inside a version value or the procedure name becomes a
    // line break too.
    ExpandBreaks(mail);
    MapiMail::SendWithDialog("", mail, "Bug report", address, "", "", "");
  } catch (...) {
    // Out of memory while reporting: the plain message is all that is left.
    static constexpr char kLast[] = "A fault was trapped and could not be reported.\n";
    platform::WriteStandardError(kLast, sizeof kLast - 1);
  }
}

void InstallFaultTrap() { platform::InstallFaultHandler(OnFault, trapStack, sizeof trapStack); }

}  // namespace ExceptionReport
