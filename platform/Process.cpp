#include "platform/Process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace platform {
namespace {

// Children started and not yet collected.
std::vector<int>& Children() {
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
  return r == pid || (r < 0 && errno == ECHILD);
}

}  // namespace

int StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
  ReapChildren();
  if (path.empty() || path.front() != '/') return -1;
  std::vector<std::string> words;
  words.reserve(arguments.size() + 1);
  words.push_back(path);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // Everything above the standard three is closed in the child, whether or
  // not its creator marked it close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with the default signal mask and dispositions, not
  // with the signals this program turned into events.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  Children().push_back(pid);
  return pid;
}

void ReapChildren() {
  std::vector<int>& children = Children();
  children.erase(std::remove_if(children.begin(), children.end(), Collect), children.end());
}

bool ChildRunning(int pid) {
  ReapChildren();
  return std::find(Children().begin(), Children().end(), pid) != Children().end();
}

}  // namespace platform
