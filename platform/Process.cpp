/*
 * Starts child programs through posix_spawn, collects their exit states and splits command lines
 * into arguments. Spawn leaves the process id with its caller, who passes it to WaitChild or
 * ReapInBackground, while StartProgram keeps it in a list that ReapChildren and ChildRunning work
 * through. An id should go only one of these ways, since a child can be collected just once and
 * its exit code is gone after that.
 */
#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace platform {
namespace {

// Children started by StartProgram and not yet collected.
std::vector<int>& Children() {
  // Lives for the process; ReapChildren drops those collected.
  static std::vector<int> children;
  return children;
}

// True when the child has ended and was collected now.
bool Collect(int pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG a running child gives 0, which keeps it in the list. ECHILD counts as collected,
  // because an id that can no longer be waited for would otherwise stay listed for good.
  return r == pid || (r < 0 && errno == ECHILD);
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= n) break;
    std::string word;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t run = 0;
        while (i < n && line[i] == '\\') {
          ++run;
          ++i;
        }
        // The length of the run matters only when a quote follows. In a\\"b c" one backslash is
        // kept and the quote stays at i for the next turn, which opens the quotes: a\b c. In a\"b
        // the quote itself is taken: a"b.
        if (i < n && line[i] == '"') {
          word.append(run / 2, '\\');
          if (run % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(run, '\\');
        }
        continue;
      }
      if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {  // "" inside quotes: one quote
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word += line[i++];
    }
    // A pair of quotes with nothing between them gets here with an empty word, so "" on its own
    // gives an empty argument.
    out.push_back(std::move(word));
  }
  return out;
}

bool Spawn(const std::string& program, const std::vector<std::string>& argv, const SpawnOptions& options,
           int& pid, int& error) {
  pid = -1;
  error = 0;
  if (program.empty()) {
    error = ENOENT;
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The array borrows the strings of argv, so they must stay unchanged until the spawn call
  // returns.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  char** envp = environ;
  if (!options.environment.empty()) {
    for (const std::string& e : options.environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    envp = env.data();
  }

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    error = ENOMEM;
    return false;
  }
  // Everything above the standard three is closed in the child, whether or
  // not its creator marked it close-on-exec: sockets and the log stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with the default signal mask and dispositions, not
  // with the signals this program turned into events.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and the default dispositions set above take effect only when these flags name them.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  pid_t child = -1;
  int rc = program.find('/') == std::string::npos
               ? ::posix_spawnp(&child, program.c_str(), &actions, &attributes, args.data(), envp)
               : ::posix_spawn(&child, program.c_str(), &actions, &attributes, args.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error = rc;
    return false;
  }
  pid = child;
  return true;
}

bool WaitChild(int pid, int& exitCode) {
  exitCode = 0;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return false;
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL, signal 9, gives 137.
    exitCode = 128 + WTERMSIG(status);
  }
  return true;
}

void ReapInBackground(int pid) {
  std::thread([pid] {
    int code;
    WaitChild(pid, code);
  }).detach();
}

int StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  // Collecting here keeps ended children from piling up when the caller starts programs and never
  // asks after them.
  ReapChildren();
  if (path.empty() || path.front() != '/') return -1;
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  argv.push_back(path);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  int pid = -1, error = 0;
  if (!Spawn(path, argv, {}, pid, error)) return -1;
  Children().push_back(pid);
  return pid;
}

void ReapChildren() {
  std::vector<int>& children = Children();
  children.erase(std::remove_if(children.begin(), children.end(), Collect), children.end());
}

bool ChildRunning(int pid) {
  ReapChildren();
  // After the reaping, a listed id is one still running; an id that StartProgram never returned
  // gives false.
  return std::find(Children().begin(), Children().end(), pid) != Children().end();
}

std::string ProgramName() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length comes from n.
  std::string name(path, static_cast<size_t>(n));
  return name.substr(name.find_last_of('/') + 1);
}

}  // namespace platform
