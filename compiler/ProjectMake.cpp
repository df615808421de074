/*
 * Turns a project file into a sorted list of sources and brings their module files up to date.
 * Make works out each source's module file, calls the compile hook when that file is out of date,
 * and adds every module to one library, written at the end. The hook is shared by the process, and
 * so are the compiler switches and include directories that Make sets before its loop.
 */
#include "compiler/ProjectMake.h"

#include <algorithm>
#include <memory>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFlexer.h"
#include "compiler/WFlibrary.h"
#include "compiler/WFwriter.h"
#include "foundation/Cp1252.h"
#include "foundation/FileDateTime.h"
#include "foundation/TextFile.h"

namespace ProjectMake {

namespace {

bool CompileFileHook(const std::string& sourcePath, std::string& moduleName) {
  return WFcompiler::CompileFile(sourcePath, moduleName) == WFcompiler::Outcome::kWritten;
}

CompileHook compileHook = CompileFileHook;

// Where one name is the start of the other, the shorter comes first: "ab" before "ABC". Names that
// differ only in case compare equal, so the stable sort in ReadProject leaves them in file order.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = Cp1252::Upper(static_cast<uint8_t>(a[i]));
    uint8_t y = Cp1252::Upper(static_cast<uint8_t>(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::string FolderOf(std::string_view path) {
  size_t end = path.find_last_of("/\\");
  return end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool ReadProject(const std::string& path, Project& project) {
  project = Project{};
  project.path = path;
  std::unique_ptr<WFlexer::TextLines> lines;
  if (!WFlexer::ReadFileLines(path, lines)) return false;
  std::string_view line;
  while (lines->NextLine(line)) {
    if (line.empty()) continue;
    if (line.substr(0, 9) == "INCLUDE: ") {
      project.includePath.assign(line.substr(9));
    } else {
      project.modules.emplace_back(line);
    }
  }
  std::stable_sort(project.modules.begin(), project.modules.end(), LessIgnoringCase);
  return true;
}

// Reads only as far as the second word, past blanks and remarks. MODULE must be in capitals, the
// name is cut to 40 characters, and name is left untouched when the result is false.
bool ModuleNameOfSource(const std::string& sourcePath, std::string& name) {
  std::unique_ptr<WFlexer::TextLines> lines;
  if (!WFlexer::ReadFileLines(sourcePath, lines)) return false;
  std::string_view line;
  bool inRemark = false;
  bool afterModule = false;
  while (lines->NextLine(line)) {
    size_t i = 0;
    if (inRemark) {
      size_t end = line.find("*/");
      if (end == std::string_view::npos) continue;
      inRemark = false;
      i = end + 2;
    }
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
        break;
      } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        inRemark = true;  // the rest of the line is dropped
        break;
      } else if (IsNameChar(c)) {
        size_t start = i;
        while (i < line.size() && IsNameChar(line[i])) ++i;
        std::string_view word = line.substr(start, i - start);
        if (afterModule) {
          name.assign(word.substr(0, 40));
          return true;
        }
        if (word != "MODULE") return false;
        afterModule = true;
      } else {
        return false;
      }
    }
  }
  return false;
}

std::string ModuleFileOf(const std::string& sourcePath) {
  std::string name;
  if (!ModuleNameOfSource(sourcePath, name)) {
    size_t start = sourcePath.find_last_of("/\\");
    name = sourcePath.substr(start == std::string::npos ? 0 : start + 1);
    name = name.substr(0, name.find('.'));
  }
  return WFwriter::ModuleFilePath(sourcePath, name);
}

void InstallCompileHook(CompileHook hook) { compileHook = hook != nullptr ? hook : CompileFileHook; }

bool Make(const Project& project, const MakeOptions& options, uint32_t& lastFlags) {
  bool ok = true;
  WFwriter::SetListing(false);
  // The order decides when both flags are set, because each compiler switch turns the other off
  // when it goes on: flags 3 ends with debug information included and debug statements not
  // skipped.
  WFcompiler::SetSkipDebug((options.flags & kSkipDebug) != 0);
  WFcompiler::SetIncludeDebug((options.flags & kIncludeDebug) != 0);
  IncludeDirectories::SetSourceDirectory(project.path);
  IncludeDirectories::SetIncludePath(project.includePath);
  WFlibrary::Library library = WFlibrary::NewLibrary(project.path);
  std::string folder = FolderOf(project.path);
  for (const std::string& entry : project.modules) {
    std::string source = folder + entry;
    std::string moduleFile = ModuleFileOf(source);
    DateRec sourceTime, moduleTime;
    // The tests stop at the first that holds, so changed flags compile without reading any file
    // time. A missing source time also leads to a compile, where the default hook fails on an
    // unreadable source and so stops Make.
    bool outOfDate = options.flags != lastFlags || !TextFile::GetFileTime(moduleTime, moduleFile) ||
                     !TextFile::GetFileTime(sourceTime, source) ||
                     FileDateTime::Compare(moduleTime, sourceTime) > 0;
    std::string moduleName;
    if (outOfDate) {
      if (!compileHook(source, moduleName)) {
        ok = false;
        break;
      }
      // The path from before the compile may rest on the source's file name; the compiled name
      // settles it.
      moduleFile = WFwriter::ModuleFilePath(source, moduleName);
    } else {
      size_t start = moduleFile.find_last_of('/');
      // Drops the folder and the last four characters: in a path of 15 characters with "/" at 6,
      // it takes 4 characters from 7. Without a "/", start + 1 wraps to 0.
      moduleName = moduleFile.substr(start + 1, moduleFile.size() - start - 1 - 4);
    }
    WFlibrary::AddModule(library, moduleFile, moduleName);
  }
  if (ok && options.makeLibrary) {
    WFlibrary::SetDeleteModules(options.deleteModules, library);
    ok = WFlibrary::WriteLibrary(library);
  }
  lastFlags = options.flags;
  return ok;
}

}  // namespace ProjectMake
