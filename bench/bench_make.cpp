// Make with nothing out of date against a full build of the same project,
// both through the one Make that the development environment and kdlc run.
// The project: generated modules of about 60 lines (three tasks with
// conditions, loops, an update and a selection) in ten folders, each
// importing up to two modules of the folder before it through the include
// path. The full build compiles every module (other flags than the last
// Make) and writes the library; the Make with nothing out of date reads each
// source's head, compares the times of each module file with its source and
// its imports' sources, and writes the library from the module files. Both
// keep the module files ("Delete VVMs" off), so the next run finds them.
// Pairs alternate which goes first, 7 per size; the ratio is
// up-to-date Make / full build, which must stay under 0.1.
//
// Every module file and the library replace their old file durably (synced
// before the rename), so on a disk with slow syncs the full build's time is
// mostly its 1 sync per module against the up-to-date Make's 1 sync in
// all. A second line gives the processor time of each side (user and
// system, medians of the same runs) and its ratio, the figure for a disk
// whose syncs cost nothing.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "compiler/WFcompiler.h"
#include "ide/core/ProjectManager.h"

namespace {

constexpr int kFolders = 10;
constexpr int kRepetitions = 7;

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Name(int m) { return "Mod" + std::to_string(m); }

std::string Task(int m, int t, bool client) {
  std::string name = "T" + std::to_string(m) + "_" + std::to_string(t);
  std::string s = "// " + name + ": walks the set and links its nodes\n";
  s += client ? "CLIENT TASK " + name + " @db;\nDEFINE %a;\nDEFINE %b;\nDEFINE `m;\nDEFINE $t;\n"
              : "TASK " + name + " @db %a %b `m $t;\n";
  s += "DEFINE %x;\n"
       "BEGIN\n"
       "  IF %a EQUALS %b THEN\n"
       "    `m := `m + %a;\n"
       "  ELSIF $t MATCHES 'abc*' THEN\n"
       "    $t := $t + 'x' + NAME(%a);\n"
       "  ELSE\n"
       "    %x := %b;\n"
       "  ENDIF;\n"
       "  FOREACH NODE %x IN `m DO\n"
       "    %b := %x;\n"
       "  ENDFOR;\n"
       "  UPDATE @db\n"
       "    ADD LINK %a.eats.q.%b;\n"
       "  FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Animal;\n";
  return s + "END " + name + ";\n";
}

// n modules in ten folders; the project file lists them and every folder
// is on the include path.
ProjectManager::Project Generate(const std::string& dir, int n) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  ProjectManager::Project project;
  project.path = dir + "/bench.prj";
  for (int f = 0; f < kFolders; ++f) {
    fs::create_directories(dir + "/f" + std::to_string(f) + "/System");
    project.includePath += dir + "/f" + std::to_string(f) + "/;";
  }
  fs::create_directories(dir + "/System");
  const int perFolder = (n + kFolders - 1) / kFolders;
  for (int m = 0; m < n; ++m) {
    const int folder = m / perFolder;
    std::string text = "// " + Name(m) + " (generated)\nMODULE " + Name(m) + ";\n";
    for (int i : {m - perFolder, m - perFolder - 1}) {
      if (i >= 0 && i / perFolder == folder - 1) text += "IMPORT " + Name(i) + ";\n";
    }
    for (int t = 0; t < 3; ++t) text += Task(m, t, t == 0);
    text += "END " + Name(m) + "\n";
    const std::string entry = "f" + std::to_string(folder) + "/" + Name(m) + ".kdl";
    Write(dir + "/" + entry, text);
    project.modules.push_back(entry);
  }
  ProjectManager::WriteProject(project);
  ProjectManager::Project read;
  ProjectManager::ReadProject(project.path, read);  // in list order
  return read;
}

}  // namespace

int main() {
  WFcompiler::Init();
  const std::string dir = (std::filesystem::temp_directory_path() / "varn-bench-make").string();
  std::printf("Make of a project with nothing out of date (ours) against a full build (peer)\n");
  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "modules", "ours us/mod", "full us/mod", "ratio",
              "min", "max");
  const ProjectManager::MakeOptions options{0, true, false};
  for (int n : {50, 200}) {
    const ProjectManager::Project project = Generate(dir, n);
    bool ok = true;
    std::vector<double> cpuOurs, cpuFull;
    auto upToDate = [&] {
      const double start = CpuSeconds();
      uint32_t last = options.flags;
      ProjectManager::MakeReport report;
      ok = ProjectManager::MakeProject(project, options, last, &report) && report.compiled.empty() && ok;
      cpuOurs.push_back(CpuSeconds() - start);
    };
    auto full = [&] {
      const double start = CpuSeconds();
      uint32_t last = ~options.flags;
      ProjectManager::MakeReport report;
      ok = ProjectManager::MakeProject(project, options, last, &report) &&
           report.compiled.size() == project.modules.size() && ok;
      cpuFull.push_back(CpuSeconds() - start);
    };
    full();  // the module files the up-to-date Make finds
    cpuFull.clear();
    bench::Compare("make", static_cast<size_t>(n), kRepetitions, upToDate, full, 1e6);
    const double ours = MedianOf(cpuOurs), peer = MedianOf(cpuFull);
    std::printf("%-10s %9d %12.1f %12.1f %8.2f\n", "make cpu", n, ours * 1e6 / n, peer * 1e6 / n,
                peer > 0 ? ours / peer : 0.0);
    if (!ok) {
      std::fprintf(stderr, "bench_make: a Make did not do what it should\n");
      return 1;
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
