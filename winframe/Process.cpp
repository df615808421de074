/*
 * Builds a process record from a program name and arguments, starts it and sees that the child is
 * waited for. New resolves the file and splits the arguments, Run starts the child and, by flags,
 * waits or hands it to the background, and Dispose takes care of a started child that is still
 * unwaited. The waited field carries this from Run to Dispose, so Dispose does not wait a second
 * time.
 */
#include "winframe/Process.h"

#include <unistd.h>

#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/Process.h"

namespace Process {
namespace {

bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return tail == ".exe" || tail == ".EXE" || tail == ".Exe";
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// "tools/EDIT.EXE" becomes "tools/edit" before it is resolved: the extension goes and the file
// name is lowered, while the folder keeps its case. A name without the extension keeps its case
// throughout.
std::string ProgramFile(std::string_view program) {
  std::string name(program);
  bool folder = name.find('/') != std::string::npos || name.find('\\') != std::string::npos;
  if (EndsWithExe(name)) {
    size_t slash = name.find_last_of("/\\");
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    name = name.substr(0, start) + Lower(name.substr(start, name.size() - 4 - start));
  }
  if (folder) return platform::ResolvePath(name);
  std::string own = platform::ProgramFolder() + name;
  if (::access(own.c_str(), X_OK) == 0) return own;
  return name;
}

}  // namespace

// commandLine keeps the name as given and is not what Run starts from; Run uses program and
// arguments.
ProcessRec* New(std::string_view program, std::string_view arguments, uint16_t flags) {
  auto* p = new ProcessRec;
  p->flags = flags;
  p->program = ProgramFile(program);
  p->commandLine.reserve(program.size() + arguments.size() + 3);
  p->commandLine += '"';
  p->commandLine += program;
  p->commandLine += "\" ";
  p->commandLine += arguments;
  p->arguments = platform::SplitCommandLine(arguments);
  return p;
}

bool Run(ProcessRec& process) {
  std::vector<std::string> argv;
  argv.push_back(process.program);
  argv.insert(argv.end(), process.arguments.begin(), process.arguments.end());
  platform::SpawnOptions options;
  options.folder = process.folder.empty() ? std::string() : platform::ResolvePath(process.folder);
  options.environment = process.environment;
  options.newSession = (process.flags & kDetached) != 0;
  int pid = -1;
  process.exitCode = 0;
  process.waited = false;
  if (!platform::Spawn(process.program, argv, options, pid, process.lastError)) return false;
  process.pid = pid;
  // Tested before kNoWait, so it wins when both flags are set.
  if (process.flags & kNoWaitClose) {
    platform::ReapInBackground(pid);
    process.waited = true;  // nothing more to do with it here
  } else if ((process.flags & kNoWait) == 0) {
    int code = 0;
    platform::WaitChild(pid, code);
    process.exitCode = static_cast<uint32_t>(code);
    process.waited = true;
  }
  return true;
}

void Dispose(ProcessRec*& process) {
  if (process == nullptr) return;
  if (process->pid > 0 && !process->waited) platform::ReapInBackground(process->pid);
  delete process;
  process = nullptr;
}

}  // namespace Process
