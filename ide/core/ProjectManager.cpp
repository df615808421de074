#include "ide/core/ProjectManager.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFlexer.h"
#include "compiler/WFlibrary.h"
#include "compiler/WFwriter.h"
#include "foundation/Cp1252.h"
#include "foundation/FileDateTime.h"
#include "foundation/MessageBoxes.h"
#include "foundation/TextFile.h"
#include "platform/Folders.h"

namespace ProjectManager {

namespace {

constexpr std::string_view kIncludePrefix = "INCLUDE: ";

bool CompileFile(const std::string& sourcePath, std::string& moduleName) {
  return WFcompiler::CompileFile(sourcePath, moduleName) == WFcompiler::Outcome::kWritten;
}

// The pane's state and what the include directories keep for the state
// without project. Lasts for the program run.
struct State {
  Hooks hooks;
  Project project;  // path empty: no project open
  std::string title;
  bool changed = false;
  uint32_t flags = 0;
  uint32_t lastMakeFlags = 0;
  bool makeLibrary = true;
  bool deleteModules = true;
  // The include path of the state without project, kept aside while a
  // project is open and put back when none is.
  std::string savedIncludePath;
};

State& S() {
  // Lives for the process: the open project and its hooks; Init resets it (the hooks stay).
  static State state;
  return state;
}

std::string FolderOf(std::string_view path) {
  size_t end = path.find_last_of("/\\");
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

// The source folder and include path of the compiler for a project path
// (empty: no project). Leaving the state without project keeps its include
// path aside; coming back to it restores that path.
void SetSourceDirectory(const std::string& projectPath) {
  if (S().project.path.empty()) S().savedIncludePath = IncludeDirectories::IncludePath();
  IncludeDirectories::SetSourceDirectory(projectPath);
  IncludeDirectories::SetIncludePath(projectPath.empty() ? S().savedIncludePath : std::string());
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The words of a source in order, remarks and blanks passed over; a
// character that belongs to no word comes as a word of its own. Remarks are
// read as the compiler's scanner reads them: "//" drops the rest of the
// line, "/*" too, and then everything up to a "*/" on a following line.
class Words {
 public:
  explicit Words(WFlexer::TextLines& lines) : lines_(lines) {}
  bool Next(std::string_view& word) {
    for (;;) {
      while (at_ < line_.size()) {
        const char c = line_[at_];
        if (inRemark_) {
          size_t end = line_.find("*/", at_);
          if (end == std::string_view::npos) break;
          inRemark_ = false;
          at_ = end + 2;
        } else if (c == ' ' || c == '\t' || c == '\r') {
          ++at_;
        } else if (line_.substr(at_, 2) == "//") {
          break;
        } else if (line_.substr(at_, 2) == "/*") {
          // As the compiler's scanner reads it: the rest of the line is
          // dropped and the remark ends on a later line.
          inRemark_ = true;
          break;
        } else {
          size_t start = at_++;
          if (IsNameChar(c)) {
            while (at_ < line_.size() && IsNameChar(line_[at_])) ++at_;
          }
          word = line_.substr(start, at_ - start);
          return true;
        }
      }
      if (!lines_.NextLine(line_)) return false;
      at_ = 0;
    }
  }

 private:
  WFlexer::TextLines& lines_;
  std::string_view line_;
  size_t at_ = 0;
  bool inRemark_ = false;
};

// A file's time of last change; false when it has none (missing).
bool TimeOf(const std::string& path, DateRec& time) { return TextFile::GetFileTime(time, path); }

// Source times asked for during one Make, so that a module imported by many
// is looked at once.
class SourceTimes {
 public:
  // False when the file is missing.
  bool Get(const std::string& path, DateRec& time) {
    auto found = times_.find(path);
    if (found == times_.end()) {
      Entry e;
      e.exists = TimeOf(path, e.time);
      found = times_.emplace(path, e).first;
    }
    time = found->second.time;
    return found->second.exists;
  }

 private:
  struct Entry {
    bool exists = false;
    DateRec time;
  };
  std::map<std::string, Entry, std::less<>> times_;
};

// The sources of imported modules found during one Make: a module that
// many import is looked for once (a lookup that misses a folder lists it).
class ImportedSources {
 public:
  // The source of the module, nullptr when it cannot be found.
  const std::string* Find(const std::string& module) {
    auto found = paths_.find(module);
    if (found == paths_.end()) {
      std::string path;
      if (!IncludeDirectories::FindModule(module, path)) path.clear();
      found = paths_.emplace(module, std::move(path)).first;
    }
    return found->second.empty() ? nullptr : &found->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> paths_;
};

// True when the module file (of time moduleTime) is older than the file at
// path, or when that file is missing.
bool OlderThan(const DateRec& moduleTime, const std::string& path, SourceTimes& times) {
  DateRec time;
  return !times.Get(path, time) || FileDateTime::Compare(moduleTime, time) > 0;
}

}  // namespace

// ---- The project file and its sources ----

bool ListsBefore(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = Cp1252::Upper(static_cast<uint8_t>(a[i]));
    uint8_t y = Cp1252::Upper(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

bool ReadProject(const std::string& path, Project& project) {
  project = Project{};
  project.path = path;
  std::unique_ptr<WFlexer::TextLines> lines;
  if (!WFlexer::ReadFileLines(path, lines)) return false;
  std::string_view line;
  while (lines->NextLine(line)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.substr(0, kIncludePrefix.size()) == kIncludePrefix) {
      project.includePath.assign(line.substr(kIncludePrefix.size()));
    } else {
      project.modules.emplace_back(line);
    }
  }
  std::stable_sort(project.modules.begin(), project.modules.end(),
                   [](const std::string& a, const std::string& b) { return ListsBefore(a, b); });
  return true;
}

bool WriteProject(const Project& project) {
  TextFileRec* file = nullptr;
  if (!TextFile::Create(file, project.path)) return false;
  bool ok = true;
  for (const std::string& module : project.modules) ok = TextFile::WriteLine(module, file) && ok;
  ok = TextFile::WriteLine(std::string(kIncludePrefix) + project.includePath, file) && ok;
  // A file that lost a write does not replace the old one.
  return TextFile::Close(file) && ok;
}

std::string TitleOf(std::string_view projectPath) {
  size_t start = projectPath.find_last_of("/\\");
  std::string_view name = start == std::string_view::npos ? projectPath : projectPath.substr(start + 1);
  name = name.substr(0, name.find('.'));
  return std::string(name.substr(0, kMaxTitle));
}

bool ReadSourceHeader(const std::string& sourcePath, SourceHeader& header) {
  header = SourceHeader{};
  std::unique_ptr<WFlexer::TextLines> lines;
  if (!WFlexer::ReadFileLines(sourcePath, lines)) return false;
  Words words(*lines);
  std::string_view word;
  if (!words.Next(word) || word != "MODULE" || !words.Next(word) || !IsNameChar(word[0])) return false;
  header.module.assign(word.substr(0, 40));
  while (words.Next(word)) {
    if (word == ";") continue;
    if (word != "IMPORT" || !words.Next(word) || !IsNameChar(word[0])) break;
    header.imports.emplace_back(word);
  }
  return true;
}

namespace {

// ReadSourceHeader; a source that cannot be read so is named after its file
// up to the first ".".
bool HeaderOrFileName(const std::string& sourcePath, SourceHeader& header) {
  if (ReadSourceHeader(sourcePath, header)) return true;
  size_t start = sourcePath.find_last_of("/\\");
  header.module = sourcePath.substr(start == std::string::npos ? 0 : start + 1);
  header.module = header.module.substr(0, header.module.find('.'));
  return false;
}

}  // namespace

std::string VvmPath(const std::string& sourcePath) {
  SourceHeader header;
  HeaderOrFileName(sourcePath, header);
  return WFwriter::ModuleFilePath(sourcePath, header.module);
}

// ---- Make ----

void InstallHooks(Hooks hooks) { S().hooks = std::move(hooks); }

bool MakeProject(const Project& project, const MakeOptions& options, uint32_t& lastFlags,
                 MakeReport* report) {
  MakeReport own;
  MakeReport& r = report != nullptr ? *report : own;
  r = MakeReport{};
  bool go = true;
  WFwriter::SetListing(false);
  WFcompiler::SetSkipDebug((options.flags & kSkipDebug) != 0);
  WFcompiler::SetIncludeDebug((options.flags & kIncludeDebug) != 0);
  IncludeDirectories::SetSourceDirectory(project.path);
  IncludeDirectories::SetIncludePath(project.includePath);
  WFlibrary::Library library = WFlibrary::NewLibrary(project.path);
  r.library = library.path;
  const std::string folder = FolderOf(project.path);
  const bool all = options.flags != lastFlags;
  SourceTimes times;
  ImportedSources sources;
  for (const std::string& entry : project.modules) {
    const std::string source = folder + entry;
    // Costs per module: one read of the source, one time of the module
    // file, one lookup per import, and one time of each source not looked
    // at before.
    SourceHeader header;
    const bool readable = HeaderOrFileName(source, header);
    std::string moduleFile = WFwriter::ModuleFilePath(source, header.module);
    DateRec moduleTime;
    bool outOfDate = all || !readable || !TimeOf(moduleFile, moduleTime) ||
                     OlderThan(moduleTime, source, times);
    for (size_t i = 0; !outOfDate && i < header.imports.size(); ++i) {
      // An import that cannot be found is compiled, so that its error shows.
      const std::string* imported = sources.Find(header.imports[i]);
      outOfDate = imported == nullptr || OlderThan(moduleTime, *imported, times);
    }
    std::string moduleName = header.module;
    if (outOfDate) {
      const bool ok = S().hooks.compile ? S().hooks.compile(source, moduleName)
                                        : CompileFile(source, moduleName);
      if (!ok) {
        r.failed = source;
        go = false;
        break;
      }
      r.compiled.push_back(source);
      moduleFile = WFwriter::ModuleFilePath(source, moduleName);
    }
    WFlibrary::AddModule(library, moduleFile, moduleName);
  }
  if (go && options.makeLibrary) {
    WFlibrary::SetDeleteModules(options.deleteModules, library);
    r.libraryWritten = WFlibrary::WriteLibrary(library);
    go = r.libraryWritten;
  }
  lastFlags = options.flags;
  return go;
}

// ---- The open project ----

void Init() {
  Hooks hooks = std::move(S().hooks);
  S() = State{};
  S().hooks = std::move(hooks);
  IncludeDirectories::SetSourceDirectory("");
  IncludeDirectories::SetIncludePath("");
}

bool Open(const std::string& path) {
  Save();
  SetSourceDirectory(path);
  const bool read = ReadProject(path, S().project);
  S().title = TitleOf(path);
  S().changed = false;
  IncludeDirectories::SetIncludePath(S().project.includePath);
  return read;
}

void New(const std::string& path) {
  Save();
  SetSourceDirectory(path);
  S().project = Project{};
  S().project.path = path;
  S().title = TitleOf(path);
  S().changed = false;
}

bool Save() {
  State& s = S();
  bool ok = true;
  if (s.changed && !s.project.path.empty()) {
    if (WriteProject(s.project)) {
      if (s.hooks.saved) s.hooks.saved(s.project.path);
    } else {
      MessageBoxes::ShowWarning("The project file||" + s.project.path + "||could not be saved!");
      ok = false;
    }
  }
  // Closed: the emptied list is never written over the file.
  s.changed = false;
  s.project.modules.clear();
  return ok;
}

bool IsOpen() { return !S().project.path.empty(); }
const std::string& Path() { return S().project.path; }
const std::string& Title() { return S().title; }
bool Changed() { return S().changed; }
const std::vector<std::string>& Modules() { return S().project.modules; }
std::string SourcePath(std::string_view entry) { return FolderOf(S().project.path) + std::string(entry); }

std::vector<std::string> ModulesToAdd() {
  std::vector<std::string> names;
  if (!IsOpen()) return names;
  std::vector<platform::FolderEntry> entries;
  std::string folder = FolderOf(S().project.path);
  if (!platform::ListFolder(folder.empty() ? std::string(".") : folder, "*.kdl", entries)) return names;
  const std::vector<std::string>& listed = S().project.modules;
  for (const platform::FolderEntry& e : entries) {
    if (e.folder || std::find(listed.begin(), listed.end(), e.name) != listed.end()) continue;
    names.push_back(e.name);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return ListsBefore(a, b); });
  return names;
}

size_t AddModule(std::string_view entry) {
  std::vector<std::string>& list = S().project.modules;
  auto at = std::upper_bound(list.begin(), list.end(), entry,
                             [](std::string_view a, const std::string& b) { return ListsBefore(a, b); });
  size_t index = static_cast<size_t>(at - list.begin());
  list.emplace(at, entry);
  S().changed = true;
  return index;
}

bool DeleteModule(size_t index) {
  std::vector<std::string>& list = S().project.modules;
  if (index >= list.size()) return false;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  S().changed = true;
  return true;
}

std::vector<std::string> IncludeDirectoryList() {
  std::vector<std::string> lines;
  std::string_view rest = IncludeDirectories::IncludePath();
  while (!rest.empty()) {
    size_t end = rest.find(';');
    lines.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return lines;
}

void SetIncludePath(std::string_view includePath) {
  IncludeDirectories::SetIncludePath(includePath);
  S().project.includePath.assign(includePath);
  S().changed = true;
  if (!IsOpen()) S().savedIncludePath.assign(includePath);
}

void SetIncludeDebugInfo(bool checked) {
  S().flags = checked ? kIncludeDebug : S().flags & ~kIncludeDebug;
}

void SetSkipDebugStatements(bool checked) {
  S().flags = checked ? kSkipDebug : S().flags & ~kSkipDebug;
}

uint32_t CompileFlags() { return S().flags; }
uint32_t LastMakeFlags() { return S().lastMakeFlags; }
void SetMakeLibrary(bool checked) { S().makeLibrary = checked; }
void SetDeleteModules(bool checked) { S().deleteModules = checked; }

MakeOptions Options() {
  MakeOptions options;
  options.flags = S().flags;
  options.makeLibrary = S().makeLibrary;
  options.deleteModules = S().deleteModules;
  return options;
}

bool Make(MakeReport* report) {
  if (!IsOpen()) return false;
  return MakeProject(S().project, Options(), S().lastMakeFlags, report);
}

}  // namespace ProjectManager
