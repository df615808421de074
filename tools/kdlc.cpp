// kdlc: the KDL compiler on the command line, with the development
// environment's commands and their meaning.
//
//   kdlc [-g | -s] [-l] [-I DIR]... SOURCE.kdl
//       compiles SOURCE into "System/<module>.vvm" beside it
//       -g  include debug information     -s  skip #debug statements
//       -l  list the records written on standard output
//       -I  a folder searched for imported modules after the source's folder
//   kdlc -d SOURCE.kdl
//       writes the module's definition to standard output
//   kdlc -m [-g | -s] [--no-library] [--keep-vvms] PROJECT.prj
//       Make (as the development environment's project pane runs it):
//       compiles the project's out-of-date modules (module file older than
//       the source or than a source it imports; every module when -g or -s
//       is given, as they differ from a run's first flags) in list order,
//       stops at the first that fails, and writes the library
//       "System/<project>.vlib"; without --keep-vvms the module files are
//       deleted once they are in the library
//
// Messages go to standard error as "FILE:LINE:COL: Error|Warning N: text".
// Exit status: 0 compiled and written, 1 compile errors, 2 an output that
// could not be written or a wrong command line.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFwriter.h"
#include "ide/core/ProjectManager.h"

namespace {

int Usage() {
  std::fputs(
      "usage: kdlc [-g | -s] [-l] [-I DIR]... SOURCE.kdl\n"
      "       kdlc -d SOURCE.kdl\n"
      "       kdlc -m [-g | -s] [--no-library] [--keep-vvms] PROJECT.prj\n",
      stderr);
  return 2;
}

void PrintLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void PrintAlert(std::string_view message) {
  std::fprintf(stderr, "kdlc: %.*s\n", static_cast<int>(message.size()), message.data());
}

// The messages of the last compile; true when one is an error.
bool PrintMessages(const std::string& source) {
  for (int32_t i = 0; i < WFerrors::Count(); ++i) {
    std::string text = WFerrors::CommandLineText(WFerrors::Entry(i), source);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  return WFerrors::HasErrors();
}

// Make's compile step: the file, with its messages printed.
bool CompileForMake(const std::string& source, std::string& moduleName) {
  WFcompiler::Outcome outcome = WFcompiler::CompileFile(source, moduleName);
  if (outcome == WFcompiler::Outcome::kNotCompiled) {
    std::fprintf(stderr, "kdlc: %s: cannot be read\n", source.c_str());
  }
  PrintMessages(source);
  return outcome == WFcompiler::Outcome::kWritten;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kCompile, kDefinition, kMake } command = kCompile;
  bool includeDebug = false, skipDebug = false, listing = false;
  bool makeLibrary = true, deleteModules = true;
  std::string file;
  std::string includes;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-g") {
      includeDebug = true;
      skipDebug = false;
    } else if (a == "-s") {
      skipDebug = true;
      includeDebug = false;
    } else if (a == "-l") {
      listing = true;
    } else if (a == "-d") {
      command = kDefinition;
    } else if (a == "-m") {
      command = kMake;
    } else if (a == "--no-library") {
      makeLibrary = false;
    } else if (a == "--keep-vvms") {
      deleteModules = false;
    } else if (a == "-I" && i + 1 < argc) {
      includes += argv[++i];
      includes += ';';
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (file.empty()) {
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();
  WFcompiler::Init();
  WFsymbol::InstallAlertSink(PrintAlert);

  if (command == kDefinition) {
    std::unique_ptr<WFlexer::TextLines> lines;
    if (!WFlexer::ReadFileLines(file, lines)) {
      std::fprintf(stderr, "kdlc: %s: cannot be read\n", file.c_str());
      return 2;
    }
    WFwriter::WriteDefinition(*lines, PrintLine);
    return std::fflush(stdout) == 0 ? 0 : 2;
  }

  if (command == kMake) {
    ProjectManager::InstallHooks({CompileForMake, nullptr});
    if (!ProjectManager::Open(file)) {
      std::fprintf(stderr, "kdlc: %s: cannot be read\n", file.c_str());
      return 2;
    }
    ProjectManager::SetIncludeDebugInfo(includeDebug);
    ProjectManager::SetSkipDebugStatements(skipDebug);
    ProjectManager::SetMakeLibrary(makeLibrary);
    ProjectManager::SetDeleteModules(deleteModules);
    ProjectManager::MakeReport report;
    const bool made = ProjectManager::Make(&report);
    ProjectManager::Save();
    if (made) return 0;
    return report.failed.empty() || !WFerrors::HasErrors() ? 2 : 1;
  }

  WFcompiler::SetSkipDebug(skipDebug);
  WFcompiler::SetIncludeDebug(includeDebug);
  WFwriter::SetListing(listing);
  WFwriter::InstallListingSink(PrintLine);
  IncludeDirectories::SetSourceDirectory(file);
  IncludeDirectories::SetIncludePath(includes);
  std::string moduleName;
  WFcompiler::Outcome outcome = WFcompiler::CompileFile(file, moduleName);
  if (outcome == WFcompiler::Outcome::kNotCompiled) {
    std::fprintf(stderr, "kdlc: %s: cannot be read\n", file.c_str());
    return 2;
  }
  PrintMessages(file);
  if (std::fflush(stdout) != 0) return 2;
  switch (outcome) {
    case WFcompiler::Outcome::kWritten: return 0;
    case WFcompiler::Outcome::kErrors: return 1;
    default: return 2;
  }
}
