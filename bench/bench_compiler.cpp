// The KDL compiler against the Lua compiler's parser (luac5.4 -p) on
// generated sources of the same size and shape: tasks with IF/ELSIF/ELSE,
// WHILE, FOREACH, assignments, an update, a selection and remarks, against
// Lua functions with the same statements. Both read their sources from
// files: ours from modules of about 835 lines (a KDL module holds at most 2000
// instructions), compiling a main module that imports all the others in
// one compile; the peer parses one file holding the same modules as
// blocks. The peer's process start (the median of 7 runs of luac on an
// empty file) is taken off its time, so the peer is timed on its parsing
// alone. 7 pairs per size, which side goes first alternating.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "bench/Programs.h"
#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLinesPerModule = 900;
constexpr int kRepetitions = 7;
const char kLuac[] = "luac5.4";

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

int CountLines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// One task of 25 lines, in KDL and in Lua.
std::string KdlTask(int module, int task, bool client) {
  std::string name = "Task" + std::to_string(module) + "_" + std::to_string(task);
  std::string s = "// " + name + ": walks the set and links its nodes\n// (generated)\n//\n";
  s += client ? "CLIENT TASK " + name + " @db;\n" : "HIDDEN TASK " + name + " @db %a %b `m $t;\n";
  s += "DEFINE %x;\n";
  if (client) s += "DEFINE %a;\nDEFINE %b;\nDEFINE `m;\nDEFINE $t;\n";
  s += "BEGIN\n"
       "  IF %a EQUALS %b THEN\n"
       "    `m := `m + %a;\n"
       "  ELSIF $t MATCHES 'abc*' THEN\n"
       "    $t := $t + 'x' + NAME(%a);\n"
       "  ELSE\n"
       "    %x := %b;\n"
       "  ENDIF;\n"
       "  WHILE NOT EMPTY `m DO\n    `m := `m - %a;\n"
       "    FOREACH NODE %x IN `m DO\n"
       "      %b := %x;\n"
       "    ENDFOR;\n"
       "  ENDWHILE;\n"
       "  UPDATE @db\n"
       "    ADD LINK %a.eats.q.%b;\n"
       "  FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Animal;\n";
  s += "END " + name + ";\n";
  return s;
}

std::string LuaTask(int module, int task) {
  std::string name = "task" + std::to_string(module) + "_" + std::to_string(task);
  return "-- " + name + ": walks the set and links its nodes\n-- (generated)\n--\n"
         "local function " + name + "(db, a, b, m, t)\n"
         "  local x\n"
         "  do\n"
         "  if a == b then\n"
         "    m = m + a\n"
         "  elseif string.match(t, 'abc') then\n"
         "    t = t .. 'x' .. name(a)\n"
         "  else\n"
         "    x = b\n"
         "  end\n"
         "  while not empty(m) do\n    m = m - a\n"
         "    for _, x in ipairs(m) do\n"
         "      b = x\n"
         "    end\n"
         "  end\n"
         "  db:update()\n"
         "    :add_link(a, 'eats', 'q', b)\n"
         "  m = db:select_nodes('isSubclassOf', '*', 'Animal')\n"
         "  end\n"
         "end\n";
}

struct Sources {
  std::string mainPath, mainText;
  std::vector<std::string> luaFiles;
  int kdlLines = 0, luaLines = 0;
  int modules = 0;
};

Sources Generate(const std::string& dir, int lines) {
  Sources s;
  // Modules of about 835 lines (36 tasks of 23 to 27 lines), enough of
  // them to reach the size asked for.
  int modules = lines / 830 + 1;
  int tasksPerModule = kLinesPerModule / 25;
  std::string main = "MODULE Main;\n";
  std::string luaText;
  for (int m = 1; m < modules; ++m) main += "IMPORT Mod" + std::to_string(m) + ";\n";
  for (int m = 0; m < modules; ++m) {
    std::string kdl = m == 0 ? main : "MODULE Mod" + std::to_string(m) + ";\n";
    std::string lua = "do\n";
    for (int t = 0; t < tasksPerModule; ++t) {
      kdl += KdlTask(m, t, t == 0);
      lua += LuaTask(m, t);
    }
    kdl += "END " + (m == 0 ? std::string("Main") : "Mod" + std::to_string(m)) + "\n";
    lua += "end\n";
    s.kdlLines += CountLines(kdl);
    s.luaLines += CountLines(lua);
    luaText += lua;
    if (m == 0) {
      s.mainPath = dir + "/Main.kdl";
      s.mainText = kdl;
      Write(s.mainPath, kdl);
    } else {
      Write(dir + "/Mod" + std::to_string(m) + ".kdl", kdl);
    }
  }
  // One Lua file: each module a block of its own (luac5.4 -p is not safe
  // with several files, and one file is its fastest form anyway).
  s.luaFiles.push_back(dir + "/all.lua");
  Write(s.luaFiles.back(), luaText);
  s.modules = modules;
  return s;
}

double Ours(const Sources& s) {
  std::string bytes;
  auto start = Clock::now();
  bool ok = WFcompiler::CompileToBytes(s.mainText, s.mainPath, bytes);
  double t = Seconds(start);
  if (!ok || WFerrors::Count() != 0) {
    std::fprintf(stderr, "bench_compiler: the generated source does not compile: %s\n",
                 WFerrors::Count() > 0 ? WFerrors::Entry(0).message.c_str() : "");
    std::exit(1);
  }
  return t;
}

double Peer(const std::vector<std::string>& files) {
  std::vector<std::string> args = {kLuac, "-p"};
  args.insert(args.end(), files.begin(), files.end());
  auto start = Clock::now();
  if (!bench::RunProgram(args)) {
    std::fprintf(stderr, "bench_compiler: %s failed on the generated Lua\n", kLuac);
    std::exit(1);
  }
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  WFcompiler::Init();
  std::string dir = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  bool peer = bench::RunProgram({kLuac, "-v"});
  if (!peer) {
    std::printf("%s not found: the peer is skipped (Debian package lua5.4); timing ours only\n", kLuac);
  }
  std::string empty = dir + "/empty.lua";
  Write(empty, "");
  std::printf("%-8s %-8s %12s %12s %12s %12s   %s\n", "lines", "modules", "ours ms", "luac ms",
              "ours ns/ln", "luac ns/ln", "ratio ours/luac median (min, max)");
  for (int lines : {5000, 20000, 50000}) {
    std::string sub = dir + "/" + std::to_string(lines);
    std::filesystem::create_directory(sub);
    Sources s = Generate(sub, lines);
    IncludeDirectories::SetSourceDirectory(s.mainPath);
    IncludeDirectories::SetIncludePath("");
    Ours(s);  // warm the file cache for both
    if (peer) Peer(s.luaFiles);
    // The peer's process start: the median of a run on an empty file per
    // repetition, taken once for the size (one such run beside each
    // repetition's made the difference a coin toss on a busy machine).
    double startUp = 0;
    if (peer) {
      std::vector<double> starts;
      for (int r = 0; r < kRepetitions; ++r) starts.push_back(Peer({empty}));
      startUp = Median(starts);
    }
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kRepetitions; ++r) {
      // Ours and the peer alternate which goes first.
      double a = 0, b = 0;
      auto peerTime = [&] {
        const double whole = Peer(s.luaFiles);
        // Never less than a tenth of the whole run: a start that happened
        // to be slow must not make the peer's parsing look free.
        b = std::max(whole - startUp, whole / 10);
      };
      if (peer && r % 2 == 1) peerTime();
      a = Ours(s);
      if (peer && r % 2 == 0) peerTime();
      if (peer) ratios.push_back(a / b);
      ours.push_back(a);
      theirs.push_back(b);
    }
    double o = Median(ours), p = Median(theirs);
    std::printf("%-8d %-8d %12.2f %12.2f %12.1f %12.1f", s.kdlLines, s.modules, o * 1e3,
                p * 1e3, o * 1e9 / s.kdlLines, peer ? p * 1e9 / s.luaLines : 0.0);
    if (peer) {
      std::printf("   %.2f (%.2f, %.2f)", Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()));
    }
    bench::TableRow("compiler KDL / luac", static_cast<uint64_t>(s.kdlLines), o / s.kdlLines,
                    peer ? p / s.luaLines : 0,
                    {peer ? Median(ratios) : 0, peer ? *std::min_element(ratios.begin(), ratios.end()) : 0,
                     peer ? *std::max_element(ratios.begin(), ratios.end()) : 0});
    std::printf("\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
