// What a fault handler may use: a handler for the hardware faults (bad
// memory access, bus error, arithmetic fault, illegal instruction) run on
// a stack of its own, and a write to standard error. Both are safe to call
// from a signal handler's context.
#pragma once

#include <cstddef>

namespace platform {

// Runs handler(signal number) on the given stack when one of the faults
// occurs; the fault's default action is restored as the handler starts, so
// a second fault ends the process.
void InstallFaultHandler(void (*handler)(int), void* stack, size_t stackSize);

// Writes all n bytes to standard error, as far as it takes them.
void WriteStandardError(const char* text, size_t n);

}  // namespace platform
