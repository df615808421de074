// Loading compiled modules from a module library against reading the same
// bytes with cat (the limit: a loader cannot take less than reading its
// input).
//
// Work: a library of N modules of 2,000 records each (tasks with
// parameters, locals, literals, class and qualified names, tests with their
// jumps and line records, as the compiler writes them), alone in the
// server's default System folder. Ours loads every module as a query does
// on first use (VKcode::LoadModule for a client): look for "<name>.vvm",
// list the folder's libraries, open the library, find the member by name,
// read it, close the library, then check the module and enter its code and
// symbols. The peer is "cat LIBRARY >/dev/null" run as a process (its start
// included, as is our search and opening of the library for every module).
// "(search+read)" is a separate pass that only finds and reads the members.
//
// Cold: the library's pages are dropped from the page cache before each
// side runs, so both read from the disk. Warm: both find it cached. Each
// repetition runs both sides, the order alternating; printed are the median
// of the paired ratios (ours / cat) with their minimum and maximum, and our
// cost per record, at several library sizes.
//
// Usage: bench_vmload [repetitions [sizes...]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "foundation/Basics.h"
#include "vm/VKcode.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRecords = 2000;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_vmload: %s failed\n", what.c_str());
  std::exit(1);
}

// One module of exactly kRecords records: three tasks whose bodies repeat
// a mix of the records compiled statements produce.
std::vector<uint8_t> MakeModule(const std::string& name, uint32_t seed) {
  using namespace Opcodes;
  ModuleFile::Writer w;
  w.Add(kModule, kModuleName, name);
  const uint32_t bodyRecords = kRecords - 2 - 3 * 6;  // MODULE, END MODULE; per task 6 fixed
  for (int t = 0; t < 3; ++t) {
    const std::string task = "Task" + std::to_string(t);
    w.Add(t == 0 ? kClientTask : kTask, kTaskName, task);
    w.Add(kParamIn, kClassVariable, "%in");
    w.Add(kParamOut, kTextVariable, "$out");
    w.Add(kDefine, kNodeSetVariable, "`set");
    w.Add(kDefine, kDatabaseVariable, "@db");
    uint32_t n = bodyRecords / 3 + (t == 0 ? bodyRecords % 3 : 0);
    for (uint32_t i = 0; n > 0; ++i) {
      const uint32_t line = 10 + i;
      switch ((i + seed) % 9) {
        case 0: w.Add(kDebugLine, static_cast<int32_t>(line)); break;
        case 1: w.Add(kPush, kClassVariable, "%in"); break;
        case 2: w.Add(kAssign, kNodeSetVariable, "`set"); break;
        case 3: w.Add(kPushText, kString, "a literal text " + std::to_string(i)); break;
        case 4: w.Add(kAppendText, kNumber, std::to_string(seed + i)); break;
        case 5: w.Add(kAssignText, kTextVariable, "$out"); break;
        case 6: w.Add(kPush, kClassName, "Animal"); break;
        case 7: w.Add(kPush, kQualifiedName, "Top@db"); break;
        case 8:
          if (n < 2) {
            w.Add(kNone, 0);
            break;
          }
          w.Add(kIfEquals, kClassVariable, "%in");
          w.Add(kJump, 1);
          --n;
          break;
      }
      --n;
    }
    w.Add(kEndTask, kTaskName, task);
  }
  w.Add(kEndModule, kNoOperand);
  if (!w.Ok() || w.Records() != kRecords) Die("making a module");
  std::span<const uint8_t> bytes = w.Bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void DropFromCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) Die("posix_fadvise");
  ::close(fd);
}

double RunCat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"cat", path.c_str(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    Die("cat");
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("cat");
  const double seconds = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// The default System folder of the run.
std::string systemFolder;

// The time of the whole load of every module.
double RunOurs(const std::vector<std::string>& names) {
  VKcode::UnloadAll();
  VKsymbol::ClearAll();
  const auto start = Clock::now();
  for (const std::string& name : names) {
    int32_t module;
    if (!VKcode::LoadModule(nullptr, name, module)) {
      Die("loading " + name + ": " + std::string(Basics::ErrorText()));
    }
  }
  const double seconds = Seconds(start);
  if (VKcode::LoadedCount() != static_cast<int32_t>(names.size())) Die("counting modules");
  return seconds;
}

// Finding and reading every member, without loading.
double RunSearch(const std::vector<std::string>& names) {
  std::vector<uint8_t> bytes;
  const auto start = Clock::now();
  for (const std::string& name : names) {
    VKfiles::ModuleStream stream;
    int32_t scope;
    if (!VKfiles::OpenModule(nullptr, name, scope, stream) || !stream.Read(bytes)) {
      Die("reading " + name);
    }
  }
  return Seconds(start);
}

struct Summary {
  double ours, peer, median, low, high, reading;
};

Summary Compare(const std::string& path, const std::vector<std::string>& names, int repetitions,
                bool cold) {
  std::vector<double> ours, peer, ratios, reading;
  for (int r = 0; r < repetitions; ++r) {
    double a, b;
    auto runOurs = [&] {
      if (cold) DropFromCache(path);
      a = RunOurs(names);
      if (cold) DropFromCache(path);
      reading.push_back(RunSearch(names));
    };
    auto runPeer = [&] {
      if (cold) DropFromCache(path);
      b = RunCat(path);
    };
    if (r % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
    ours.push_back(a);
    peer.push_back(b);
    ratios.push_back(a / b);
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(ours), median(peer), median(ratios),
          *std::min_element(ratios.begin(), ratios.end()),
          *std::max_element(ratios.begin(), ratios.end()), median(reading)};
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {50, 100, 200};

  // The page cache is dropped per file, so the library lies on a disk-backed
  // folder (the build folder), not in a memory file system.
  std::string base = (std::filesystem::current_path() / "varn-bench-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) Die("mkdtemp");
  VKsymbol::Init();
  VKcode::Init();
  VMclient::Hooks hooks;
  hooks.defaultSystemFolder = [] { return systemFolder; };
  VMclient::InstallHooks(hooks);

  std::printf("library of N modules of %u records; %d repetitions, ours and cat alternating\n",
              kRecords, repetitions);
  std::printf("%-8s %-5s %10s %15s %10s %26s %10s\n", "modules", "cache", "ours", "(search+read)",
              "cat", "ours/cat median [min, max]", "ns/record");
  for (int size : sizes) {
    std::vector<ModuleFile::Member> members;
    std::vector<std::string> names;
    for (int k = 0; k < size; ++k) {
      names.push_back("Module" + std::to_string(k));
      members.push_back({names.back(), MakeModule(names.back(), static_cast<uint32_t>(k))});
    }
    systemFolder = base + "/System" + std::to_string(size);
    std::filesystem::create_directories(systemFolder);
    const std::string path = systemFolder + "/Bench.vlib";
    if (!ModuleFile::WriteLibrary(path, members)) Die("writing the library");
    for (bool cold : {true, false}) {
      if (!cold) RunOurs(names);  // warm the cache once
      Summary s = Compare(path, names, repetitions, cold);
      std::printf("%-8d %-5s %8.2fms %13.2fms %8.2fms %14.2f [%.2f, %.2f] %10.1f\n", size,
                  cold ? "cold" : "warm", s.ours * 1e3, s.reading * 1e3, s.peer * 1e3, s.median,
                  s.low, s.high, s.ours * 1e9 / (static_cast<double>(size) * kRecords));
      const double records = static_cast<double>(size) * kRecords;
      bench::TableRow(cold ? "vmload library cold / cat" : "vmload library warm / cat",
                      static_cast<uint64_t>(records), s.ours / records, s.peer / records, {s.median, s.low, s.high});
    }
    std::printf("%-8d library %.1f MB\n", size,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6);
  }
  VKcode::Terminate();
  VKsymbol::Terminate();
  std::filesystem::remove_all(base);
  return 0;
}
