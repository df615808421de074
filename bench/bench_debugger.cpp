// bench_debugger: what the Debugger costs a traced task. The server's side of
// the debug link (this process) sends line records to the Debugger program
// (its own process, headless, started by the link from the program folder),
// which shows each report in its window; the peer is the same task writing
// the same lines to a file, in two forms: one write per record (each report
// in the file at once, as a trace sink writes it) and buffered by stdio
// (written when the buffer fills; its best speed, not its durability).
//
// Each report of line n shows "Line Find line n m", the source line and
// "done" (lines are reported in order through a source of 1,000 lines, so
// no line is passed over). The window is cleared between runs, outside the
// time, so every run starts from an empty window as the file starts empty.
//
// Prints per size: ns per record for ours and the peer, the median, minimum
// and maximum of the paired ratios ours/peer (9 repetitions, 5 at the
// largest size, which side goes first alternating).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "server/VKdebug.h"
#include "server/VKdebugInt.h"

namespace {

constexpr int kSourceLines = 1000;

std::vector<std::string> source;

std::string Report(int line, int last) {
  std::string text = "Line Find line " + std::to_string(line) + " " + std::to_string(last) + "\r\n";
  text += source[static_cast<size_t>(line)];
  text += "\r\ndone\r\n";
  return text;
}

// The line reported at step i, and the last line shown before it (as the
// Debugger prints it), so that the file gets the window's lines.
int LineAt(size_t i) { return static_cast<int>(i % kSourceLines); }
int LastBefore(size_t i) { return i == 0 ? -1 : LineAt(i - 1) + 1; }

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const fs::path folder = fs::temp_directory_path() / ("varn-bench-debugger-" + std::to_string(::getpid()));
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(build / "debugger" / "debugger", folder / "debugger", fs::copy_options::overwrite_existing);
  ::setenv("VARN_HOME", (folder.string() + "/").c_str(), 1);
  ::setenv("VARN_RUNTIME_DIR", (folder / "run").c_str(), 1);
  ::setenv("VARN_USER_SETTINGS", (folder / "user").c_str(), 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");

  std::string sourcePath = (folder / "Bench.kdl").string();
  {
    std::FILE* f = std::fopen(sourcePath.c_str(), "w");
    source.push_back("MODULE Bench;");
    for (int i = 1; i < kSourceLines; ++i) source.push_back("    $t := $t + 'statement " + std::to_string(i) + "';");
    for (const std::string& line : source) std::fprintf(f, "%s\r\n", line.c_str());
    std::fclose(f);
  }

  VKdebug::Options options;
  options.startWaitMs = 50;
  options.startWaits = 200;
  VKdebug::SetOptions(options);
  VKdebug::SendSource(sourcePath, 1);
  if (VKdebug::StartedProcessForTesting() <= 0 || !VKdebug::Connect()) {
    std::fprintf(stderr, "bench_debugger: the Debugger program did not start\n");
    return 1;
  }

  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "peer", "records", "ours ns", "peer ns", "median", "min",
              "max");
  const std::string logPath = (folder / "trace.txt").string();
  for (size_t n : {1000, 10000, 100000}) {
    // Ours ends by clearing the window and sending the source again (the
    // Debugger frees what it showed), so each run starts as the first.
    auto ours = [&] {
      for (size_t i = 0; i < n; ++i) VKdebug::SendLine(1, LineAt(i));
      VKdebug::PostClear();
      VKdebug::SendSource(sourcePath, 1);
    };
    auto perRecord = [&] {
      platform::File file;
      file.Open(logPath, platform::OpenMode::Create);
      uint64_t at = 0;
      for (size_t i = 0; i < n; ++i) {
        std::string text = Report(LineAt(i), LastBefore(i));
        file.WriteAt(at, text.data(), text.size());
        at += text.size();
      }
    };
    auto buffered = [&] {
      std::FILE* file = std::fopen(logPath.c_str(), "w");
      for (size_t i = 0; i < n; ++i) {
        std::string text = Report(LineAt(i), LastBefore(i));
        std::fwrite(text.data(), 1, text.size(), file);
      }
      std::fclose(file);
    };
    int repetitions = n >= 100000 ? 5 : 9;
    bench::Compare("per-write", n, repetitions, ours, perRecord);
    bench::Compare("buffered", n, repetitions, ours, buffered);
  }
  VKdebug::Terminate();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
