#include "foundation/DebugLog.h"

#include <cerrno>

#include "foundation/Text.h"
#include "platform/File.h"
#include "platform/Folders.h"

namespace DebugLog {
namespace {

constexpr unsigned kOwnerOnly = 0600;

struct State {
  bool logging = false;
  std::string path;
};

State& Module() {
  // Lives for the process: the log's path and switch; Terminate turns it off.
  static State state;
  return state;
}

// Opens an existing file for writing, or creates it owner-only.
bool OpenForAppending(const std::string& path, platform::File& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (file.Open(path, platform::OpenMode::ReadWrite)) return true;
    if (errno != ENOENT) return false;
    if (file.Open(path, platform::OpenMode::CreateNew, kOwnerOnly)) return true;
    if (errno != EEXIST) return false;  // created by someone else meanwhile: open it
  }
  return false;
}

}  // namespace

bool Enable() {
  std::string path = platform::ProgramFolder() + "debug.txt";
  platform::File file;
  if (!OpenForAppending(path, file)) return false;
  file.Close();
  Module().path = std::move(path);
  Module().logging = true;
  return true;
}

bool Logging() { return Module().logging; }

const std::string& Path() { return Module().path; }

void Write(std::string_view characters, int32_t n) {
  State& state = Module();
  if (!state.logging) return;
  platform::File file;
  if (!OpenForAppending(state.path, file)) return;
  int64_t end = file.Size();
  if (end < 0) return;
  std::string line(Text::Chars(characters));
  for (int32_t i = 0; i < n; ++i) line += "\r\n";
  file.WriteAt(static_cast<uint64_t>(end), line.data(), line.size());
}

void Terminate() {
  Module().logging = false;
  Module().path.clear();
}

}  // namespace DebugLog
