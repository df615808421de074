#include "server/VKlog.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/File.h"
#include "platform/Folders.h"
#include "server/VKlogInt.h"

namespace VKlog {
namespace {

struct State {
  platform::File file;
  bool open = false;
  uint64_t size = 0;  // bytes in the file; kept by the writer, no stat per line
  ClockProc clock = nullptr;
};

State& Module() {
  // Lives for the process: the log file (Open, Close, Rotate) and the clock
  // tests set (SetClockForTesting).
  static State state;
  return state;
}

std::string LogPath() { return platform::ProgramFolder() + "varn.log"; }

void Now(DateTimeRec& now) {
  if (Module().clock != nullptr) {
    Module().clock(now);
  } else {
    DateTime::Now(now);
  }
}

void Complain(const char* what, const std::string& path) { std::fprintf(stderr, "%s%s\n", what, path.c_str()); }

// Opens the file for appending; the size is read once here.
bool OpenForAppending(const std::string& path) {
  State& s = Module();
  if (!s.file.Open(path, platform::OpenMode::Append, 0640)) return false;
  int64_t size = s.file.Size();
  s.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  s.open = true;
  return true;
}

void AppendClean(std::string& line, std::string_view text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    line += (b < 0x20 || b == 0x7F) ? '?' : c;
  }
}

void AppendHex(std::string& line, uint32_t value) {
  char digits[9];
  int n = std::snprintf(digits, sizeof digits, "%X", value);
  line.append(digits, static_cast<size_t>(n));
}

// "varn" yyyymmdd hhmmss [_n] ".log" beside varn.log.
std::string RotatedPath(const DateTimeRec& now, int attempt) {
  char name[64];
  std::snprintf(name, sizeof name, "varn%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  std::string path = platform::ProgramFolder() + name;
  if (attempt > 0) path += "_" + std::to_string(attempt);
  return path + ".log";
}

}  // namespace

void SetClockForTesting(ClockProc clock) { Module().clock = clock; }

void Open() {
  State& s = Module();
  if (s.open) return;
  std::string path = LogPath();
  if (!platform::FileExists(path)) {
    platform::File created;
    if (!created.Open(path, platform::OpenMode::CreateNew, 0640) && !platform::FileExists(path)) {
      Complain("Could not create ", path);
      return;
    }
  }
  if (!OpenForAppending(path)) Complain("Could not append to ", path);
}

bool IsOpen() { return Module().open; }

void WriteLine(std::string_view text, std::string_view message, uint32_t value) {
  State& s = Module();
  if (!s.open) return;
  if (s.size > kSizeLimit) Rotate();
  if (!s.open) return;
  DateTimeRec now;
  Now(now);
  char stamp[32];
  DateTime::StampTextOf(stamp, sizeof stamp, ':', '-', DateTime::kYearFirst, now);
  std::string line = stamp;
  line += '\t';
  AppendHex(line, value);
  line += '\t';
  AppendClean(line, message);
  line += '\t';
  AppendClean(line, text);
  line += "\r\n";
  if (s.file.Append(line.data(), line.size())) s.size += line.size();
}

void Rotate() {
  State& s = Module();
  if (!s.open) return;
  std::string path = LogPath();
  DateTimeRec now;
  Now(now);
  s.file.Close();
  s.open = false;
  bool moved = false;
  // An earlier file of the same second keeps its name: the next free suffix.
  for (int attempt = 0; attempt < 1000 && !moved; ++attempt) {
    moved = platform::MoveFile(path, RotatedPath(now, attempt));
    if (!moved && errno != EEXIST) break;
  }
  if (!moved) {
    // Nothing was moved: the lines go on into the old file.
    if (!OpenForAppending(path)) Complain("Could not append to ", path);
    return;
  }
  if (!OpenForAppending(path)) Complain("Could not append to new log file ", path);
}

void Close() {
  State& s = Module();
  s.file.Close();
  s.open = false;
  s.size = 0;
}

}  // namespace VKlog
