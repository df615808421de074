/*
 * Installs one handler for four fault signals on an alternate stack, and writes to standard error
 * with plain write calls.
 */
#include "platform/FaultTrap.h"

#include <csignal>
#include <initializer_list>
#include <unistd.h>

namespace platform {

void InstallFaultHandler(void (*handler)(int), void* stack, size_t stackSize) {
  stack_t alternate {};
  alternate.ss_sp = stack;
  alternate.ss_size = stackSize;
  ::sigaltstack(&alternate, nullptr);
  struct sigaction action {};
  action.sa_handler = handler;
  // SA_ONSTACK lets the handler run even when the fault is an overflow of the thread's own stack.
  action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(signal, &action, nullptr);
}

void WriteStandardError(const char* text, size_t n) {
  while (n > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, n);
    if (written <= 0) return;
    text += written;
    n -= static_cast<size_t>(written);
  }
}

}  // namespace platform
