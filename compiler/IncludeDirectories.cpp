/*
 * Keeps one source directory and one include path for the whole process and tries them in that
 * order to find a module's source. The setters replace or extend this shared state and FindModule
 * reads it, so both must be set before a lookup. Directories are stored as given and meet the disk
 * only at lookup.
 */
#include "compiler/IncludeDirectories.h"

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"

namespace IncludeDirectories {

namespace {

struct State {
  std::string sourceDirectory;
  std::string includePath;
};

State& S() {
  // Lives for the process: the include path as last set.
  static State state;
  return state;
}

bool EndsInSeparator(std::string_view s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

}  // namespace

void SetSourceDirectory(std::string_view path) {
  if (path.empty()) {
    S().sourceDirectory = platform::ProgramFolder();
    return;
  }
  size_t end = path.find_last_of("/\\");
  S().sourceDirectory = end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

const std::string& SourceDirectory() { return S().sourceDirectory; }

void SetIncludePath(std::string_view includePath) { S().includePath.assign(includePath); }
const std::string& IncludePath() { return S().includePath; }

void AddDirectory(std::string_view directory) {
  S().includePath.append(directory);
  S().includePath += ';';
}

bool FindModule(std::string_view name, std::string& path) {
  std::string file = std::string(name) + ".kdl";
  path = S().sourceDirectory + file;
  if (platform::FileExists(path)) {
    path = platform::ResolvePath(path);
    return true;
  }
  std::string_view rest = S().includePath;
  // Takes one entry a turn: "a;b/;" tries "a/" and then "b/", and the ";" at the end leaves rest
  // empty, which ends the loop without another candidate.
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string directory(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!EndsInSeparator(directory)) directory += '/';
    path = directory + file;
    if (platform::FileExists(path)) {
      path = platform::ResolvePath(path);
      return true;
    }
  }
  return false;
}

}  // namespace IncludeDirectories
