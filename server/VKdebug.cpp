#include "server/VKdebug.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/SharedObject.h"
#include "platform/Socket.h"
#include "platform/ui/core/Window.h"
#include "server/VKdebugInt.h"

namespace VKdebug {
namespace {

struct State {
  Options options;
  ui::HWND window = 0;
  bool startedByServer = false;
  int child = -1;
  platform::SharedObject shared;
  uint64_t leftAloneUntil = 0;  // steady clock: no start and no record before then
};

State& Module() {
  // Lives for the process: the debug link; Terminate closes it.
  static State state;
  return state;
}

bool LeftAlone() { return platform::SteadyMilliseconds() < Module().leftAloneUntil; }

void LeaveAlone() { Module().leftAloneUntil = platform::SteadyMilliseconds() + Module().options.backoffMs; }

void Put32(uint8_t* area, size_t at, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) area[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutText(uint8_t* area, size_t at, size_t width, std::string_view text) {
  text = text.substr(0, std::min(width, text.find('\0')));
  std::memcpy(area + at, text.data(), text.size());
  area[at + text.size()] = 0;
}

// Starts the program and waits (bounded) for its window.
ui::HWND Start() {
  State& s = Module();
  std::string program = ProgramPath();
  if (program.empty()) return 0;
  int child = platform::StartProgram(program, {});
  if (child < 0) return 0;
  s.child = child;
  s.startedByServer = true;
  for (int i = 0; i < s.options.startWaits; ++i) {
    platform::SleepMilliseconds(s.options.startWaitMs);
    if (ui::HWND window = ui::FindWindow(kWindowClass, "")) return window;
    if (!platform::ChildRunning(child)) break;  // it ended without a window
  }
  return 0;
}

// Sends a message to the window; a Debugger that did not answer it (its
// window is still there, but the answer never came) is left alone.
void Send(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  State& s = Module();
  ui::HWND window = s.window;
  if (ui::SendMessage(window, message, wParam, lParam) != 0 || !ui::IsRemoteWindow(window)) return;
  // 0 is an answer too; a failed message leaves its handle stale, so the
  // window is then found under another one (or not at all: it was closed).
  s.window = ui::FindWindow(kWindowClass, "");
  if (s.window != 0 && s.window != window) LeaveAlone();
}

// The window, when it exists; never starts the program.
bool Existing() {
  State& s = Module();
  if (LeftAlone()) return false;
  s.window = ui::FindWindow(kWindowClass, "");
  return s.window != 0;
}

std::atomic_ref<uint32_t> HeaderWord(size_t at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(Module().shared.Base() + at));
}

// Under the lock: the ring's slot count when the Debugger reads a ring,
// else 0. A power of two, so that the slot of a count stays the same when
// the counts wrap around.
uint32_t RingSlots() {
  uint32_t slots = HeaderWord(kRingReaderAt).load(std::memory_order_relaxed);
  return slots <= kRingSlots && (slots & (slots - 1)) == 0 ? slots : 0;
}

// Cost with a ring reader: the lock, a copy into the slot and, when the
// ring was empty, one post; the wait for the Debugger only when it is full.
template <typename Fill>
void SendRecord(Fill fill) {
  State& s = Module();
  if (!Connect() || !s.shared.Lock(s.options.lockTimeoutMs)) return;
  uint32_t slots = RingSlots();
  if (slots == 0) {  // one record at a time
    uint8_t* area = s.shared.UserArea();
    std::memset(area, 0, kUserAreaSize);
    fill(area);
    s.shared.Unlock();
    Send(kRecordWaiting, 0, 0);
    return;
  }
  uint32_t written = HeaderWord(kRingWrittenAt).load(std::memory_order_relaxed);
  uint32_t taken = HeaderWord(kRingTakenAt).load(std::memory_order_relaxed);
  if (written - taken >= slots) {  // full: the Debugger takes them first
    s.shared.Unlock();
    Send(kRecordWaiting, 0, 0);
    if (s.window == 0 || !s.shared.Lock(s.options.lockTimeoutMs)) return;
    slots = RingSlots();
    written = HeaderWord(kRingWrittenAt).load(std::memory_order_relaxed);
    taken = HeaderWord(kRingTakenAt).load(std::memory_order_relaxed);
    if (slots == 0 || written - taken >= slots) {  // it took none: dropped
      s.shared.Unlock();
      return;
    }
  }
  uint8_t* slot = s.shared.UserArea() + kUserAreaSize * (1 + written % slots);
  std::memset(slot, 0, kUserAreaSize);
  fill(slot);
  HeaderWord(kRingWrittenAt).store(written + 1, std::memory_order_relaxed);
  s.shared.Unlock();
  if (written == taken) ui::PostMessage(s.window, kRecordWaiting, 0, 0);
}

}  // namespace

int StartedProcessForTesting() { return Module().child; }

void SetOptions(const Options& options) { Module().options = options; }

const Options& GetOptions() { return Module().options; }

std::string ProgramPath() {
  std::string folder = platform::ProgramFolder();
  if (folder.empty() || folder.front() != '/') folder = platform::CurrentFolder() + "/" + folder;
  std::string path = platform::ResolvePath(folder + std::string(kProgram));
  return !path.empty() && path.front() == '/' && platform::FileExists(path) ? path : "";
}

// Cost with the window there: one look at its connection (FindWindow).
bool Connect() {
  State& s = Module();
  if (LeftAlone()) return false;
  s.window = ui::FindWindow(kWindowClass, "");
  if (s.window == 0 && s.options.autoStart) {
    platform::ReapChildren();  // a Debugger that ended is collected before another starts
    s.window = Start();
    if (s.window == 0) LeaveAlone();  // missing, failing or windowless: not again for a while
  }
  if (s.window == 0) return false;
  return s.shared.IsOpen() || s.shared.Open(kObjectName, kObjectUserSize);
}

void SendText(std::string_view text) {
  SendRecord([&](uint8_t* area) {
    Put32(area, kKindAt, kTextRecord);
    PutText(area, kTextAt, kTextWidth, text);
  });
}

void SendVariable(std::string_view name, std::string_view value) {
  SendRecord([&](uint8_t* area) {
    Put32(area, kKindAt, kVariableRecord);
    PutText(area, kNameAt, kNameWidth, name);
    PutText(area, kValueAt, kValueWidth, value);
  });
}

void SendSource(std::string_view path, int32_t module) {
  SendRecord([&](uint8_t* area) {
    Put32(area, kKindAt, kSourceRecord);
    Put32(area, kModuleAt, module);
    PutText(area, kPathAt, kPathWidth, path);
  });
}

void SendLine(int32_t module, int32_t line) {
  SendRecord([&](uint8_t* area) {
    Put32(area, kKindAt, kLineRecord);
    Put32(area, kModuleAt, module);
    Put32(area, kLineAt, line);
  });
}

void PostClear() {
  if (Existing()) Send(kClear, 0, 0);
}

void PostModuleReset(int32_t module) {
  if (Existing()) Send(kModuleReset, static_cast<ui::WPARAM>(static_cast<uint32_t>(module)), 0);
}

void PostTime() {
  if (Existing()) Send(kTime, 0, 0);
}

namespace {

class LinkSink final : public DebugSink {
 public:
  void SendText(std::string_view text) override { VKdebug::SendText(text); }
  void SendVariable(std::string_view name, std::string_view value) override { VKdebug::SendVariable(name, value); }
  void SendSource(std::string_view path, int32_t module) override { VKdebug::SendSource(path, module); }
  void SendLine(int32_t module, int32_t line) override { VKdebug::SendLine(module, line); }
  void PostClear() override { VKdebug::PostClear(); }
  void PostModuleReset(int32_t module) override { VKdebug::PostModuleReset(module); }
  void PostTime() override { VKdebug::PostTime(); }
};

}  // namespace

DebugSink& Sink() {
  static LinkSink sink;
  return sink;
}

void Terminate() {
  State& s = Module();
  if (s.startedByServer) {
    if (ui::HWND window = ui::FindWindow(kWindowClass, "")) ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  }
  s.shared.Close();
  platform::ReapChildren();
  Options options = s.options;
  s.window = 0;
  s.startedByServer = false;
  s.child = -1;
  s.leftAloneUntil = 0;
  s.options = options;
}

}  // namespace VKdebug
