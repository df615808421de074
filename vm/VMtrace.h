// The trace: text lines and variable values that a task, the status dump
// and the profiler send to the Debugger window through the installed
// DebugSink, and the DEBUG instructions that modules compiled with debug
// information carry.
//
// Output is sent only while the trace switch is on: PRAGMA DEBUG switches
// it (a module compiled with debug information switches it on at the start
// of every task body), the query dispatcher switches it off before every
// query (Reset), and calls save it and switch it off for the callee
// (PushTrace), returns restore it (PopTrace). So a client calling a task
// makes no debug traffic unless that task asks for it, and a line record
// costs one test of the switch when the trace is off. The source record of
// a module loaded with debug information goes to the sink whatever the
// switch (loading happens before a task switches anything).
//
// The sink is the null sink until one is installed; the machine does not
// own it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vm/DebugSink.h"
#include "vm/VKcode.h"

struct ClientRecord;

namespace VMtrace {

// Saved switches: one bit each in a 32-bit word.
constexpr int kMaxSaved = 32;

// Installs the model store's trace writer and the loader's source hook.
void Init();
// nullptr reinstalls the null sink.
void InstallSink(DebugSink* sink);
DebugSink& Sink();

// Off, saved switches dropped (before every query).
void Reset();
bool On();
// A sink other than the null sink is installed (records go somewhere).
// With the null sink a DEBUG LINE only moves on.
bool HasSink();
// Tells the Debugger to forget the last line of the current module, then
// switches.
void SetTrace(bool on);
// Around calls: save the switch (up to 32 deep; deeper calls save nothing)
// and switch off; restore the most recently saved switch (off when none).
void PushTrace();
void PopTrace();
int SavedDepth();

// While the trace is on: a text line; "label: value" lines cut to 256
// characters; the pending error as its table text, ": " and its message.
void WriteLine(std::string_view text);
void WriteText(std::string_view label, std::string_view text);
void WriteInteger(std::string_view label, int64_t value);
void WriteReal(std::string_view label, double value);
void WriteError();
// While the trace is on: a variable record with the symbol's name (empty
// for -1) and the value.
void ShowVariable(std::string_view value, int32_t symbol);

// Clears the Debugger window (reloading the modules, closing a client).
void ClearDebugger();

// The instructions. DEBUG SYMBOL has call kind 2, the others 1.
void DebugSymbol(VKcode::CodePointer& pointer, ClientRecord& client);
void DebugLine(VKcode::CodePointer& pointer);
void DebugTime(VKcode::CodePointer& pointer);
void PragmaDebug(VKcode::CodePointer& pointer);

}  // namespace VMtrace
