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
//       Make: compiles the project's out-of-date modules and writes its
//       library "System/<project>.vlib"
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
#include "compiler/ProjectMake.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFwriter.h"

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
  ProjectMake::MakeOptions make;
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
      make.makeLibrary = false;
    } else if (a == "--keep-vvms") {
      make.deleteModules = false;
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
    ProjectMake::Project project;
    if (!ProjectMake::ReadProject(file, project)) {
      std::fprintf(stderr, "kdlc: %s: cannot be read\n", file.c_str());
      return 2;
    }
    make.flags = (includeDebug ? ProjectMake::kIncludeDebug : 0) |
                 (skipDebug ? ProjectMake::kSkipDebug : 0);
    ProjectMake::InstallCompileHook(CompileForMake);
    uint32_t lastFlags = 0;
    if (ProjectMake::Make(project, make, lastFlags)) return 0;
    return WFerrors::HasErrors() ? 1 : 2;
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
