// The debug link: records for the Debugger program (trace texts, variables,
// the source file of each module, the line reached), through the shared-
// memory object "DebugObject" and messages to the Debugger's window.
//
// A record is written into the object's user area under its lock, then
// message kRecordWaiting is sent to the window of class "DebuggerWClass",
// which reads it under the same lock before it answers. The user area
// (1028 bytes; 32-bit numbers little-endian; a text of n characters takes
// n + 1 bytes, cut to n and ended by a 0):
//   0  kind: 1 text, 2 variable, 3 module source, 4 line
//   text      4  the text, 512 characters
//   variable  4  the name, 40 characters; 45 the value, 256 characters
//   source    4  the module number; 8 the source file's path, 255 characters
//   line      4  the module number; 8 the line number
//
// A Debugger that reads a queue of records says so in the object's header:
// the records then go into a ring of kRingSlots record slots after the user
// area (each laid out as the user area), and the server waits only when the
// ring is full. It writes a record under the lock, counts it in, and posts
// kRecordWaiting (without waiting) when the ring was empty; the Debugger
// takes every waiting record under the lock when that message comes, and
// before any other message of the server, so the order holds. Header words
// of the ring (32 bits, changed under the lock):
//   56  the slots the reader takes, a power of two up to kRingSlots (0:
//       no ring; one record at a time)
//   60  records written, 64  records taken (both counting on, wrapping)
// A Debugger without the ring is served as before, one record at a time.
//
// When no Debugger window is found, the first record starts the program
// "debugger" from the program folder (by its absolute path, never through a
// search path) and looks for its window again a few times. Nothing waits
// without an end: the lock, each message (the window core's time-out for
// other programs) and the start. A Debugger that cannot be started, or that
// did not answer a message, is left alone for Options::backoffMs, and the
// records of that time are dropped; one that was closed is started again by
// the next record. The three messages without a record go only to a window
// that exists; they never start the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"
#include "vm/DebugSink.h"

namespace VKdebug {

constexpr std::string_view kWindowClass = "DebuggerWClass";
constexpr std::string_view kObjectName = "DebugObject";
constexpr std::string_view kProgram = "debugger";

// The user area and the record layout.
constexpr size_t kUserAreaSize = 1028;
constexpr int32_t kTextRecord = 1;
constexpr int32_t kVariableRecord = 2;
constexpr int32_t kSourceRecord = 3;
constexpr int32_t kLineRecord = 4;
constexpr size_t kKindAt = 0;
constexpr size_t kTextAt = 4;
constexpr size_t kTextWidth = 512;
constexpr size_t kNameAt = 4;
constexpr size_t kNameWidth = 40;
constexpr size_t kValueAt = 45;
constexpr size_t kValueWidth = 256;
constexpr size_t kModuleAt = 4;
constexpr size_t kPathAt = 8;
constexpr size_t kPathWidth = 255;
constexpr size_t kLineAt = 8;

// The ring of records (see the top of this file): a record costs the traced
// task a copy under the lock instead of a round trip to the Debugger, which
// shows a run of records at once. 256 slots keep the object at 264 KB.
constexpr size_t kRingSlots = 256;
constexpr size_t kObjectUserSize = kUserAreaSize * (1 + kRingSlots);  // the user area, then the ring
constexpr size_t kRingReaderAt = 56;
constexpr size_t kRingWrittenAt = 60;
constexpr size_t kRingTakenAt = 64;

// Messages to the Debugger's window, all sent (the sender waits for them
// to be handled, up to the window core's time-out).
constexpr ui::UINT kRecordWaiting = 1025;
constexpr ui::UINT kClear = 1026;
constexpr ui::UINT kModuleReset = 1027;  // wParam: the module number
constexpr ui::UINT kTime = 1028;

struct Options {
  bool autoStart = true;          // start the program when no window is found
  uint32_t startWaitMs = 500;     // after a start, look for the window after each wait ...
  int startWaits = 10;            // ... this many times
  uint32_t lockTimeoutMs = 1000;  // the longest wait for the object's lock
  uint32_t backoffMs = 30000;     // how long a Debugger that failed is left alone
};
void SetOptions(const Options& options);
const Options& GetOptions();

// True when the Debugger's window exists (after starting the program when
// needed); opens the shared memory on first use.
bool Connect();
void SendText(std::string_view text);
void SendVariable(std::string_view name, std::string_view value);
void SendSource(std::string_view path, int32_t module);
void SendLine(int32_t module, int32_t line);
void PostClear();
void PostModuleReset(int32_t module);
void PostTime();
// Closes a Debugger the server started (WM_SYSCOMMAND SC_CLOSE) and the
// shared memory: the termination procedure.
void Terminate();

// The program's absolute path in the program folder, "" when it is not there.
std::string ProgramPath();

// The virtual machine's sink of trace and debug records (VMtrace::
// InstallSink) that sends them over this link.
DebugSink& Sink();

}  // namespace VKdebug
