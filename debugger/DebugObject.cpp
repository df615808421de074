// Invariant: the table holds at most kMaxModules entries, each named in at
// most kNameLength characters with source lines of at most kLineLength and
// a last line of -1 or more; the current module is -1 or an entry's index;
// the current-line buffer holds at most kLineLength characters; while the
// log is open everything written goes to it, else to the output.
#include "debugger/DebugObject.h"

#include <algorithm>
#include <cassert>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/DateTime.h"
#include "foundation/TextFile.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/SharedObject.h"

namespace DebugObject {
namespace {

struct State {
  std::vector<ModuleEntry> table;  // at most kMaxModules
  int current = -1;                // the current module's index; -1 none
  std::string currentLine;         // the source line fetched last
  bool toFile = false;
  platform::File log;
  uint64_t logAt = 0;   // where the next bytes of the log go
  std::string logBuffer;  // written out at every record's end and when large
  Output* output = nullptr;
  platform::SharedObject shared;
};

State& S() {
  // Lives for the process: the module table, the log and the shared object; Init and OnClear
  // empty the table, Terminate closes the log and the shared object.
  static State state;
  return state;
}

// The invariant at the top of this file (checked in debug and sanitizer
// builds after every message of the server).
[[maybe_unused]] bool Valid() {
  const State& s = S();
  if (s.table.size() > static_cast<size_t>(kMaxModules)) return false;
  if (s.current < -1 || s.current >= static_cast<int>(s.table.size())) return false;
  if (s.currentLine.size() > kLineLength) return false;
  for (const ModuleEntry& e : s.table) {
    if (e.name.size() > kNameLength || e.lastLine < -1) return false;
    for (const std::string& line : e.lines)
      if (line.size() > kLineLength) return false;
  }
  return true;
}

// The log's bytes are written in pieces of about this size (and at the end
// of every record, so the file is whole whenever the server waits).
constexpr size_t kLogFlushSize = 16384;

void FlushLog() {
  State& s = S();
  if (!s.log.IsOpen() || s.logBuffer.empty()) return;
  if (s.log.WriteAt(s.logAt, s.logBuffer.data(), s.logBuffer.size())) s.logAt += s.logBuffer.size();
  s.logBuffer.clear();
}

void CloseLog() {
  State& s = S();
  FlushLog();
  s.log.Close();
  s.logAt = 0;
  s.logBuffer.clear();
}

int32_t Int32At(const uint8_t* area, size_t at) {
  return static_cast<int32_t>(uint32_t{area[at]} | (uint32_t{area[at + 1]} << 8) | (uint32_t{area[at + 2]} << 16) |
                              (uint32_t{area[at + 3]} << 24));
}

// The text of a field: up to its first 0 within width characters.
std::string TextAt(const uint8_t* area, size_t at, size_t width) {
  const auto* begin = reinterpret_cast<const char*>(area + at);
  const void* end = std::memchr(begin, 0, width);
  return std::string(begin, end == nullptr ? width : static_cast<size_t>(static_cast<const char*>(end) - begin));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The name that follows "MODULE" in the first line holding it: from the
// first non-blank character at the word's position + 7 to the next blank or
// the line's end (a ';' right after it stays). Empty when the line ends
// first.
std::string ModuleName(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    size_t at = line.find("MODULE");
    if (at == std::string::npos) continue;
    size_t start = std::min(at + 7, line.size());
    while (start < line.size() && IsBlank(line[start])) ++start;
    size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    return line.substr(start, std::min(end - start, kNameLength));
  }
  return "";
}

// The file's lines, each cut to kLineLength (the rest of a longer line is
// dropped, so that line numbers stay those of the file); false when the
// file cannot be opened.
bool ReadLines(std::string_view path, std::vector<std::string>& lines) {
  TextFileRec* file = nullptr;
  if (!TextFile::OpenExisting(file, path, TextFile::kShareRead)) return false;
  char line[kLineLength + 1];
  while (!TextFile::EndOfFile(file)) {
    size_t n = TextFile::ReadLine(line, sizeof line - 1, file);
    lines.emplace_back(line, n);
    // A longer line: read on to its end.
    while (n == sizeof line - 1 && !TextFile::EndOfFile(file)) {
      char rest[kLineLength + 1];
      n = TextFile::ReadLine(rest, sizeof rest - 1, file);
    }
  }
  TextFile::Close(file);
  return true;
}

void Fetch(const ModuleEntry& entry, int64_t line) {
  std::string& buffer = S().currentLine;
  if (line >= 0 && line < static_cast<int64_t>(entry.lines.size())) {
    buffer = entry.lines[static_cast<size_t>(line)];
  } else {
    buffer.clear();
  }
}

}  // namespace

void ReadRecord(const uint8_t* area, DebugRecord& record) {
  record = DebugRecord();
  record.kind = Int32At(area, 0);
  switch (record.kind) {
    case kTextRecord:
      record.text = TextAt(area, kTextAt, kTextWidth);
      break;
    case kVariableRecord:
      record.name = TextAt(area, kNameAt, kNameWidth);
      record.value = TextAt(area, kValueAt, kValueWidth);
      break;
    case kSourceRecord:
      record.module = Int32At(area, kModuleAt);
      record.path = TextAt(area, kPathAt, kPathWidth);
      break;
    case kLineRecord:
      record.module = Int32At(area, kModuleAt);
      record.line = Int32At(area, kLineAt);
      break;
    default:
      break;
  }
}

namespace {

std::atomic_ref<uint32_t> HeaderWord(size_t at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(S().shared.Base() + at));
}

// Under the lock: the waiting records of the ring, in order; the ring is
// then empty.
void TakeRing(std::vector<DebugRecord>& records) {
  uint32_t written = HeaderWord(kRingWrittenAt).load(std::memory_order_relaxed);
  uint32_t taken = HeaderWord(kRingTakenAt).load(std::memory_order_relaxed);
  // More than the ring holds: a writer out of step; what the slots hold is
  // taken once.
  uint32_t waiting = std::min<uint32_t>(written - taken, kRingSlots);
  records.resize(waiting);
  for (uint32_t i = 0; i < waiting; ++i) {
    uint32_t at = written - waiting + i;
    ReadRecord(S().shared.UserArea() + kUserAreaSize * (1 + at % kRingSlots), records[i]);
  }
  HeaderWord(kRingTakenAt).store(written, std::memory_order_relaxed);
}

void HandleRun(const std::vector<DebugRecord>& records) {
  if (records.empty()) return;
  Output* output = S().output;
  if (output != nullptr) output->Run(true);
  for (const DebugRecord& record : records) HandleRecord(record);
  if (output != nullptr) output->Run(false);
}

}  // namespace

bool Init() {
  State& s = S();
  TextFile::Init();
  CloseLog();
  s.toFile = false;
  s.table.clear();
  s.current = -1;
  s.currentLine.clear();
  if (!s.shared.IsOpen() && !s.shared.Open(kObjectName, kObjectUserSize)) return false;
  // Records left by a Debugger before this one are not this one's.
  if (s.shared.Lock(kLockTimeoutMs)) {
    HeaderWord(kRingTakenAt).store(HeaderWord(kRingWrittenAt).load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    HeaderWord(kRingReaderAt).store(kRingSlots, std::memory_order_relaxed);
    s.shared.Unlock();
  }
  return true;
}

void Terminate() {
  State& s = S();
  OnClear();
  CloseLog();
  if (s.shared.IsOpen() && s.shared.Lock(kLockTimeoutMs)) {
    HeaderWord(kRingReaderAt).store(0, std::memory_order_relaxed);
    s.shared.Unlock();
  }
  s.shared.Close();
}

void SetOutput(Output* output) { S().output = output; }

// The records are copied under the lock and handled after it: a source
// file that is slow to read never keeps the server waiting for the lock.
void OnRecord() {
  State& s = S();
  if (!s.shared.Lock(kLockTimeoutMs)) return;
  std::vector<DebugRecord> records;
  TakeRing(records);
  if (records.empty()) {
    // One record in the user area; taken, so that it is never read twice.
    records.resize(1);
    ReadRecord(s.shared.UserArea(), records[0]);
    std::memset(s.shared.UserArea(), 0, 4);
  }
  s.shared.Unlock();
  HandleRun(records);
}

void TakeWaiting() {
  State& s = S();
  if (!s.shared.IsOpen() || !s.shared.Lock(kLockTimeoutMs)) return;
  std::vector<DebugRecord> records;
  TakeRing(records);
  s.shared.Unlock();
  HandleRun(records);
}

void HandleRecord(const DebugRecord& record) {
  State& s = S();
  if (s.output != nullptr) s.output->CaretToEnd();
  switch (record.kind) {
    case kTextRecord:
      if (!record.text.empty() && record.text.front() == '-') {
        if (s.current >= 0 && s.current < static_cast<int>(s.table.size())) s.table[s.current].lastLine = -1;
      } else {
        WriteIndent();
      }
      WriteText(record.text);
      WriteLn();
      break;
    case kVariableRecord:
      WriteIndent();
      WriteText(record.name);
      WriteText(" = ");
      WriteText(record.value);
      WriteLn();
      break;
    case kSourceRecord:
      LoadModuleSource(record.module, record.path);
      break;
    case kLineRecord:
      ShowLine(record.module, record.line);
      break;
    default:
      break;
  }
  FlushLog();
  assert(Valid());
}

void OnClear() {
  State& s = S();
  s.table.clear();
  if (s.output != nullptr) s.output->Clear();
  s.currentLine.clear();
  s.current = -1;
  assert(Valid());
}

void OnModuleReset(int32_t module) {
  int index = FindModule(module);
  if (index >= 0) S().table[index].lastLine = -1;
  FlushLog();
  assert(Valid());
}

void OnTime() {
  DateTimeRec now;
  DateTime::Now(now);
  char time[16];
  DateTime::TimeText(time, sizeof time, ':', now);
  char milliseconds[8];
  std::snprintf(milliseconds, sizeof milliseconds, ":%03d", std::clamp(now.milliseconds, 0, 999));
  WriteText("Time: ");
  WriteText(time);
  WriteText(milliseconds);
  WriteLn();
  FlushLog();
}

void WriteText(std::string_view text) {
  State& s = S();
  if (s.log.IsOpen()) {
    s.logBuffer.append(text);
    if (s.logBuffer.size() >= kLogFlushSize) FlushLog();
  } else if (s.output != nullptr) {
    s.output->Write(text);
  }
}

void WriteLn() {
  State& s = S();
  if (s.log.IsOpen()) {
    s.logBuffer.append("\r\n");
    if (s.logBuffer.size() >= kLogFlushSize) FlushLog();
  } else if (s.output != nullptr) {
    s.output->WriteLn();
  }
}

void WriteNumber(int64_t n) {
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, n).ptr;
  WriteText(std::string_view(text, static_cast<size_t>(end - text)));
}

int FindModule(int32_t module) {
  State& s = S();
  for (size_t i = 0; i < s.table.size(); ++i) {
    if (s.table[i].module != module) continue;
    if (static_cast<int>(i) != s.current) {
      WriteText("MODULE ");
      WriteText(s.table[i].name);
      WriteLn();
      s.current = static_cast<int>(i);
    }
    return static_cast<int>(i);
  }
  return -1;
}

void LoadModuleSource(int32_t module, std::string_view path) {
  State& s = S();
  if (s.table.size() >= static_cast<size_t>(kMaxModules)) {
    WriteText("Out of debug space!");
    WriteLn();
    return;
  }
  ModuleEntry entry;
  entry.module = module;
  entry.lastLine = -1;
  if (s.output != nullptr) s.output->Busy(true);
  if (!ReadLines(path, entry.lines)) entry.lines.clear();
  if (s.output != nullptr) s.output->Busy(false);
  WriteNumber(module);
  WriteText(" ");
  WriteText(path);
  WriteLn();
  entry.name = ModuleName(entry.lines);
  s.table.push_back(std::move(entry));
}

// Cost: the lines written, which are at most the lines the source holds
// between the previous report and this one, plus the reached line.
void ShowLine(int32_t module, int32_t line) {
  if (line < 0) return;  // no source line is negative: a stray record
  State& s = S();
  WriteText("Line ");
  int index = FindModule(module);
  if (index < 0) {
    WriteText("Source not found, module ");
    WriteNumber(module);
    WriteLn();
    return;
  }
  ModuleEntry& entry = s.table[static_cast<size_t>(index)];
  WriteText("Find line ");
  WriteNumber(line);
  WriteText(" ");
  WriteNumber(entry.lastLine);
  WriteLn();
  // After "none shown" (-1) or a loop going back only the reached line.
  int64_t last = entry.lastLine;
  if (last < 0 || line < last) last = line;
  const auto held = static_cast<int64_t>(entry.lines.size());
  for (; last < line && last < held; ++last) {
    Fetch(entry, last);
    if (s.currentLine.empty()) {
      s.currentLine = "-";
    } else {
      s.currentLine[0] = '-';
    }
    WriteText(s.currentLine);
    WriteLn();
  }
  Fetch(entry, line);
  WriteText(s.currentLine);
  WriteLn();
  entry.lastLine = line == std::numeric_limits<int32_t>::max() ? line : line + 1;
  WriteText("done");
  WriteLn();
}

void WriteIndent() {
  const std::string& line = S().currentLine;
  size_t blanks = 0;
  while (blanks < line.size() && line[blanks] == ' ') ++blanks;
  if (blanks > 0) WriteText(std::string_view(line.data(), blanks));
}

void NewOutput() {
  State& s = S();
  if (s.output != nullptr) s.output->Clear();
  s.currentLine.clear();
  CloseLog();
  if (!s.toFile) return;
  std::string path = platform::CurrentFolder() + "/" + std::string(kLogFileName);
  if (!s.log.Open(path, platform::OpenMode::Create, 0600)) return;
  s.logAt = 0;
  if (s.output != nullptr) {
    s.output->Write("Writing debug information to Debugger.log file");
    s.output->WriteLn();
  }
}

bool ToFile() { return S().toFile; }

void SetToFile(bool on) { S().toFile = on; }

bool LogOpen() { return S().log.IsOpen(); }

const std::vector<ModuleEntry>& Modules() { return S().table; }

int CurrentModule() { return S().current; }

const std::string& CurrentLine() { return S().currentLine; }

}  // namespace DebugObject
