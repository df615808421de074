/*
 * Open sorts a document into an address, which is passed on unchanged, or a local file, which must
 * exist and is resolved first, and gives the target to StartOpener. Failures become result codes
 * up to 32, and those lead to one warning before the code is returned.
 */
#include "winframe/ShellOpen.h"

#include <cstdlib>
#include <string>

#include "platform/Path.h"
#include "platform/Process.h"
#include "winframe/Alert.h"
#include "winframe/ResourceLibrary.h"

namespace ShellOpen {
namespace {

// A web address or another scheme ("mailto:"): handed over as it is.
bool IsAddress(std::string_view document) {
  size_t colon = document.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;  // "C:" is a drive
  for (size_t i = 0; i < colon; ++i) {
    char c = document[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool StartOpener(std::string_view target) {
  const char* opener = std::getenv("VARN_OPENER");
  // A variable that is set but empty counts as unset.
  std::string program = opener != nullptr && *opener != '\0' ? opener : "xdg-open";
  int pid = -1, error = 0;
  if (!platform::Spawn(program, {program, std::string(target)}, {}, pid, error)) return false;
  // The child is not waited for here, so something has to collect its exit status, or openers that
  // have ended would stay behind as zombies.
  platform::ReapInBackground(pid);
  return true;
}

std::string_view FailureText(int code) {
  switch (code) {
    case 0: return "The operating system is out of memory or resources.";
    case 3: return "The specified path was not found.";
    case 11: return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    default: return "An undefined error occurred.";
  }
}

int Open(std::string_view document) {
  // Starts above 32, the success range; a failing step lowers it to 2 or 31, and 31 gets the
  // default text of FailureText.
  int result = 33;
  std::string target;
  if (IsAddress(document)) {
    target = std::string(document);
  } else if (!ResourceLibrary::FileExists(document)) {
    result = 2;
  } else {
    target = platform::ResolvePath(document);
  }
  if (result > 32) {
    if (!StartOpener(target)) result = 31;
  }
  if (result <= 32) {
    std::string text = "The document could not be opened due to the following error:||";
    if (result == 2) {
      text += "The specified file (" + std::string(document) + ") was not found.";
    } else {
      text += FailureText(result);
    }
    Alert::Warning(text);
  }
  return result;
}

}  // namespace ShellOpen
