// Projects and Make without windows. A project is a ".prj" text file that
// lists the KDL module sources of one knowledge application (relative to
// the project file's folder) and the include path where imported modules
// are looked for. This module keeps the open project (what the project
// pane shows), reads and writes its file, adds and removes modules, and
// runs Make: it recompiles the modules whose module file is out of date
// and packs every module file into the project's library
// "System/<project>.vlib". The development environment's project pane and
// the command-line compiler both run Make through here.
//
// ".prj" format (lines end in CR LF; LF is read too): one line per module
// in the list's order, then "INCLUDE: " followed by the include path
// (directories each followed by ";"). Reading accepts the lines in any
// order: an empty line is skipped, a line beginning with exactly
// "INCLUDE: " sets the include path (a later one replaces an earlier one),
// any other line is a module.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ProjectManager {

// Compile flags: bit 0 "Include debug info", bit 1 "Skip debug
// statements"; never both.
constexpr uint32_t kIncludeDebug = 1;
constexpr uint32_t kSkipDebug = 2;
// The title shown in the pane is cut to this many characters.
constexpr size_t kMaxTitle = 40;

// ---- The project file and its sources, without any state ----

struct Project {
  std::string path;                  // the .prj file
  std::vector<std::string> modules;  // sources relative to the project's folder, in list order
  std::string includePath;           // directories each followed by ";"
};

// The list order: Windows-1252 upper case, then shorter first.
bool ListsBefore(std::string_view a, std::string_view b);
// Reads a project file into project (modules sorted in list order). False,
// with an empty project of that path, when the file cannot be read.
bool ReadProject(const std::string& path, Project& project);
// Writes the file as a whole (it replaces the old one only when complete).
bool WriteProject(const Project& project);
// The title of a project file: its name without folder and without
// anything from its first "." on, cut to kMaxTitle characters.
std::string TitleOf(std::string_view projectPath);

// What a source says before its declarations: the name after MODULE and
// the modules named by the IMPORT statements that follow it. Remarks (as
// the compiler reads them) and ";" are passed over; reading
// stops at the first word that is no IMPORT. False when the source cannot
// be read or does not begin with MODULE and a name.
struct SourceHeader {
  std::string module;
  std::vector<std::string> imports;
};
bool ReadSourceHeader(const std::string& sourcePath, SourceHeader& header);

// The module file of a source: "System/" beside it, named after the
// module (after the source's name up to its first "." when the module's
// name cannot be read).
std::string VvmPath(const std::string& sourcePath);

// ---- Make ----

struct MakeOptions {
  uint32_t flags = 0;
  bool makeLibrary = true;    // "Make VARN Library"
  bool deleteModules = true;  // "Delete VVMs"
};

struct MakeReport {
  std::vector<std::string> compiled;  // the sources compiled, in order
  std::string failed;                 // the source whose compile failed, if any
  std::string library;                // the library file of the project
  bool libraryWritten = false;
};

// The hooks of the program around Make; each empty one does the default.
struct Hooks {
  // Compiles one out-of-date source into its module file; true when the
  // file was written, with the module's name. Default: the source file as
  // it is on disk. The development environment compiles the source's
  // window instead (and closes it afterwards).
  std::function<bool(const std::string& sourcePath, std::string& moduleName)> compile;
  // A project file was written (the program adds it to its recent files).
  std::function<void(const std::string& projectPath)> saved;
};
void InstallHooks(Hooks hooks);

// Make of a project: a module is out of date when flags differ from
// lastFlags, when its module file is missing or older than its source, or
// when it is older than the source of a module it imports (the compiler
// reads imported modules from their sources, so a changed import must
// reach its importers). Times are compared as FileDateTime::Compare does:
// a source saved within the minute its module file was written counts as
// older. Out-of-date modules are compiled in list order and the first
// failure stops Make, writing no library (an earlier one stays as it was);
// otherwise the library is written when asked for. lastFlags becomes flags
// in every case. True when every module compiled and the library (when
// asked for) was written.
bool MakeProject(const Project& project, const MakeOptions& options, uint32_t& lastFlags,
                 MakeReport* report = nullptr);

// ---- The open project (the project pane's state) ----

// Back to the state at program start: no project, flags 0, both library
// boxes checked, the include path and source folder of no project.
void Init();

// Closes the current project (Save), then opens the file: the list and the
// include path are read from it. False when it cannot be read; the project
// is then open with that title and an empty list.
bool Open(const std::string& path);
// Closes the current project (Save), then starts an empty one of that
// path; its file is written only once the project changes.
void New(const std::string& path);
// Closes the project: when it changed, its file is written; a file that
// cannot be written is reported in a warning naming it, and its changes are
// given up. The list is emptied in every case. False only when the file
// could not be written.
bool Save();

bool IsOpen();                 // a project path is set
const std::string& Path();     // empty without a project
const std::string& Title();
bool Changed();
const std::vector<std::string>& Modules();  // in list order
// The source file of an entry: the project's folder followed by the entry
// (what a double click on the entry opens).
std::string SourcePath(std::string_view entry);

// The "*.kdl" files of the project folder that are not yet in the list
// (exact comparison), in list order.
std::vector<std::string> ModulesToAdd();
// Puts an entry into the list at its sorted place; answers that index.
size_t AddModule(std::string_view entry);
// Removes the entry at index; false when there is none.
bool DeleteModule(size_t index);

// The include path as the "Includes" dialog shows it (one directory a
// line) and takes it back (every line followed by ";").
std::vector<std::string> IncludeDirectoryList();
// After "Ok" in the "Includes" dialog: the include path of the compiler;
// the project is marked changed; without a project it is also the path
// kept for the state without project.
void SetIncludePath(std::string_view includePath);

// The check boxes "Include debug info" and "Skip debug statements": setting
// one clears the other.
void SetIncludeDebugInfo(bool checked);
void SetSkipDebugStatements(bool checked);
uint32_t CompileFlags();
uint32_t LastMakeFlags();
// "Make VARN Library" and "Delete VVMs" (both checked at start).
void SetMakeLibrary(bool checked);
void SetDeleteModules(bool checked);
MakeOptions Options();

// Make of the open project with the pane's flags and boxes (see
// MakeProject); the flags of the last Make are kept for the next one.
bool Make(MakeReport* report = nullptr);

}  // namespace ProjectManager
