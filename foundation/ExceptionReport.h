// Reports of faults trapped in guarded procedures: the fault and the
// procedure are named in a warning, and when a report address is set the
// user is offered to mail a report to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cxxabi.h>
#include <string>
#include <string_view>

namespace ExceptionReport {

// The address fault reports are mailed to (at most 80 characters; empty at
// start: no mail is offered).
void SetAddress(std::string_view address);
const std::string& Address();

// Replaces every "||" by carriage return and line feed, in place.
void ExpandBreaks(char* characters, size_t size);
void ExpandBreaks(std::string& characters);

// The name of the exception being handled (call inside a catch block):
// its type, e.g. "std::bad_alloc"; "unknown" outside a handler.
std::string CurrentFaultName();

// "The exception "<fault>" is trapped in the procedure "<procedure>"!", the
// fault name cut to 64 characters and the whole to 120.
std::string FaultMessage(std::string_view fault, std::string_view procedure);

// Reports the exception being handled (call inside a catch block) as trapped
// in procedure. Never fails.
void Report(std::string_view procedure);
// The same for a fault given by name.
void ReportFault(std::string_view fault, std::string_view procedure);

// The innermost guarded procedure running, or nullptr; read by the fault
// trap below.
extern std::atomic<const char*> currentProcedure;

// Runs body as the guarded procedure `procedure` (a name that outlives the
// call, normally a literal): an exception escaping the body is reported and
// the answer is false.
template <typename Body>
bool Guarded(const char* procedure, Body&& body) {
  const char* outer = currentProcedure.exchange(procedure);
  bool completed = true;
  try {
    body();
  } catch (abi::__forced_unwind&) {  // thread cancellation passes through
    currentProcedure.store(outer);
    throw;
  } catch (...) {
    Report(procedure);
    completed = false;
  }
  currentProcedure.store(outer);
  return completed;
}

// Traps SIGSEGV, SIGBUS, SIGFPE and SIGILL (on a stack of its own, so that
// a stack overflow is caught too). Such a fault cannot be resumed: the trap
// writes the fault message for the innermost guarded procedure to standard
// error and aborts the program. A program calls this once at start on its
// main thread.
void InstallFaultTrap();

}  // namespace ExceptionReport
