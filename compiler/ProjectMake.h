// Projects and Make without windows: reading a ".prj" project file, the
// module file of a source, and Make, which recompiles the modules whose
// module file is out of date and packs them into the project's library.
// The development environment's project pane and the command-line
// compiler both run Make through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ProjectMake {

struct Project {
  std::string path;                  // the .prj file
  std::vector<std::string> modules;  // sources relative to the project's folder, sorted
  std::string includePath;           // directories each followed by ";"
};

// Reads a project file: an empty line is skipped, a line starting with
// "INCLUDE: " sets the include path (a later one replaces an earlier one),
// every other line names a module. Modules are sorted ignoring case. False
// (an empty project) when the file cannot be read.
bool ReadProject(const std::string& path, Project& project);

// The name after MODULE at the start of a source; false when the source
// cannot be read or does not begin so.
bool ModuleNameOfSource(const std::string& sourcePath, std::string& name);
// The module file of a source: "System/" beside it, named after its module
// (after the source's name up to its first "." when the module's name
// cannot be read).
std::string ModuleFileOf(const std::string& sourcePath);

// Compile flags: bit 0 include debug information, bit 1 skip debug
// statements.
constexpr uint32_t kIncludeDebug = 1;
constexpr uint32_t kSkipDebug = 2;

struct MakeOptions {
  uint32_t flags = 0;
  bool makeLibrary = true;    // "Make VARN Library"
  bool deleteModules = true;  // "Delete VVMs"
};

// Compiles one out-of-date source; true when its module file was written.
// The default compiles the file; the development environment compiles the
// source's window instead.
using CompileHook = bool (*)(const std::string& sourcePath, std::string& moduleName);
void InstallCompileHook(CompileHook hook);

// Make: every module whose module file is older than its source, or all of
// them when the flags differ from lastFlags, is compiled in list order; the
// first failure stops Make. Then, unless stopped, the library is written.
// lastFlags becomes flags. True when every module compiled and the library
// (when asked for) was written completely.
bool Make(const Project& project, const MakeOptions& options, uint32_t& lastFlags);

}  // namespace ProjectMake
