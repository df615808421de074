#include "winframe/WinHelp.h"

#include "platform/Folders.h"
#include "platform/Process.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/ShellOpen.h"

namespace WinHelp {
namespace {

std::string& File() {
  // Lives for the process: the help file Init found, empty when there is none.
  static std::string file;
  return file;
}

}  // namespace

void Init() {
  std::string file = platform::ProgramFolder() + "help/" + platform::ProgramName() + ".htm";
  File() = ResourceLibrary::FileExists(file) ? file : std::string();
}

const std::string& HelpFile() { return File(); }

bool Show(uint32_t contextId) {
  if (File().empty()) return false;
  return ShellOpen::Open("file://" + File() + "#" + std::to_string(contextId)) > 32;
}

}  // namespace WinHelp
