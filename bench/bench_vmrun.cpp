// Running compiled tasks.
//
// 1. A compiled module loops over every node of a model with a node test
//    and a set operation in the body, and returns the set:
//      FOREACH NODE %x IN @db DO IF %x IS ABSTRACT THEN `out := `out + %x;
//    (half the nodes are abstract), run as a query runs it (VMexec::RunTask:
//    the module found in its System folder, the arguments bound, the loop,
//    the output parameter `out written as answer items, the clean-up after
//    the task). The peer is Lua 5.4 (the library, embedded) iterating an
//    array of the same number of items, each a table with its flags, with
//    the same test and a set insert (s[x] = true), returning the set. The
//    peer's items are built once before the runs; its garbage is collected
//    between runs, outside the timing. Both sides' answers are checked once
//    before the timed runs: ours are the abstract nodes in file order, the
//    peer's set holds as many items.
// 2. The same module compiled with debug information against it compiled
//    without: a line record per statement, the trace switched on by the
//    module and the null debug sink (a server without the Debugger).
//
// Memory that either side frees between runs stays with the process (the
// allocator neither trims its heap nor maps large blocks apart), as in a
// long-running server: otherwise whichever side runs after a large free
// pays for the system handing fresh pages back, and the figures follow the
// heap's layout more than the code.
//
// Runs alternate (ours first in even repetitions, the peer first in odd
// ones), 7 pairs per size after a warm-up of each; printed are the medians
// of the cost per item and the median, minimum and maximum of the paired
// ratios (ours / peer; below 1 ours is faster).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "bench/VmHost.h"
#include "compiler/WFcompiler.h"
#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"
#include "server/VKclients.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"
#include "vm/code/ModuleFile.h"

#ifdef VARN_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepetitions = 7;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Source(const std::string& module) {
  return "MODULE " + module + ";\nCLIENT TASK Loop @db :`out;\nDEFINE %x;\n"
         "BEGIN\n"
         "  FOREACH NODE %x IN @db DO\n"
         "    IF %x IS ABSTRACT THEN\n"
         "      `out := `out + %x;\n"
         "    ENDIF;\n"
         "  ENDFOR;\n"
         "END Loop;\nEND " +
         module + "\n";
}

// A model of n nodes (besides its system nodes), every second one abstract;
// the abstract ones, in the order they were made, into `abstract`.
VKmodel::Handle MakeModel(uint64_t n, std::vector<NodeId>& abstract) {
  const std::string path = bench::vmFolder + "/Models/bench" + std::to_string(n) + ".vdb";
  VKmodel::Handle model = VKmodel::Create(path, nullptr);
  if (model == 0) {
    std::fprintf(stderr, "bench_vmrun: cannot create %s\n", path.c_str());
    std::exit(1);
  }
  abstract.clear();
  for (uint64_t i = 0; i < n; ++i) {
    const NodeId node = VKnode::New(model, VKnode::kNode | (i % 2 ? VKnode::kAbstract : 0));
    if (node == 0) {
      std::fprintf(stderr, "bench_vmrun: cannot add nodes: %d\n", Basics::ErrorCode());
      std::exit(1);
    }
    if (i % 2) abstract.push_back(node);
  }
  return model;
}

ClientRecord client;

// Runs the task of the module for the model as a query does; the answer's
// items into `nodes` when it is given. The seconds the query took; the
// answer list is freed afterwards, as the peer's set is collected outside
// its timing.
double Run(const std::string& module, VKmodel::Handle model, std::vector<Ident>* nodes = nullptr) {
  Memory::Holder<NListRec, NList::Dispose> arguments(NList::Create()), answers(NList::Create());
  const Clock::time_point start = Clock::now();
  const Ident id{static_cast<int32_t>(model), 0};
  NList::Add(arguments.get(), nullptr, id, 0, NList::kModel, false);
  VMtrace::Reset();
  Basics::ClearError();
  VMexec::RunTask(client, module, "Loop", arguments.get(), answers.get());
  const double seconds = Seconds(start);
  if (Basics::Failed()) {
    std::fprintf(stderr, "bench_vmrun: the task failed: %d %s\n", Basics::ErrorCode(),
                 std::string(Basics::ErrorText()).c_str());
    std::exit(1);
  }
  if (nodes != nullptr) {
    for (const NListItem* item = answers->first; item != nullptr; item = item->next) {
      nodes->push_back(item->type == NList::kNode ? item->id : Basics::kNilId);
    }
  }
  return seconds;
}

// The answer of a module: one node item for each abstract node, in the
// order of the model; dies otherwise.
void CheckAnswer(const std::string& module, VKmodel::Handle model, const std::vector<NodeId>& abstract) {
  std::vector<Ident> nodes;
  Run(module, model, &nodes);
  bool same = nodes.size() == abstract.size();
  for (size_t i = 0; same && i < nodes.size(); ++i) {
    same = nodes[i] == Ident{static_cast<int32_t>(model), static_cast<int32_t>(abstract[i])};
  }
  if (!same) {
    std::fprintf(stderr, "bench_vmrun: %s answered %zu items, not the %zu abstract nodes in order\n",
                 module.c_str(), nodes.size(), abstract.size());
    std::exit(1);
  }
}

struct Pairing {
  std::vector<double> ours, peer, ratios;
};

// Alternating pairs after one warm-up of each side.
Pairing Pairs(const std::function<double()>& ours, const std::function<double()>& peer) {
  ours();
  peer();
  Pairing p;
  for (int r = 0; r < kRepetitions; ++r) {
    double a, b;
    if (r % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    p.ours.push_back(a);
    p.peer.push_back(b);
    p.ratios.push_back(a / b);
  }
  return p;
}

void Print(const char* work, uint64_t n, const Pairing& p) {
  const double us = 1e6 / static_cast<double>(n);
  std::printf("%-30s %8llu %12.4f %12.4f %8.2f %8.2f %8.2f\n", work, static_cast<unsigned long long>(n),
              Median(p.ours) * us, Median(p.peer) * us, Median(p.ratios),
              *std::min_element(p.ratios.begin(), p.ratios.end()),
              *std::max_element(p.ratios.begin(), p.ratios.end()));
  bench::TableRow(std::string("vmrun ") + work, n, Median(p.ours) / static_cast<double>(n),
                  Median(p.peer) / static_cast<double>(n),
                  {Median(p.ratios), *std::min_element(p.ratios.begin(), p.ratios.end()),
                   *std::max_element(p.ratios.begin(), p.ratios.end())});
}

#ifdef VARN_HAVE_LUA
const char kLuaCode[] =
    "function build(n)\n"
    "  items = {}\n"
    "  for i = 1, n do items[i] = { flags = (i % 2 == 0) and 0x8001 or 0x1 } end\n"
    "end\n"
    "function run()\n"
    "  local s = {}\n"
    "  for i = 1, #items do\n"
    "    local x = items[i]\n"
    "    if x.flags & 0x8000 ~= 0 then s[x] = true end\n"
    "  end\n"
    "  return s\n"
    "end\n"
    "function count()\n"
    "  local k = 0\n"
    "  for _ in pairs(run()) do k = k + 1 end\n"
    "  return k\n"
    "end\n";

struct Lua {
  lua_State* state = luaL_newstate();
  Lua() {
    luaL_openlibs(state);
    if (luaL_dostring(state, kLuaCode) != LUA_OK) {
      std::fprintf(stderr, "bench_vmrun: %s\n", lua_tostring(state, -1));
      std::exit(1);
    }
  }
  ~Lua() { lua_close(state); }
  void Build(uint64_t n) {
    lua_getglobal(state, "build");
    lua_pushinteger(state, static_cast<lua_Integer>(n));
    lua_call(state, 1, 0);
    lua_gc(state, LUA_GCCOLLECT);
  }
  // The size of the set run() returns.
  lua_Integer Count() {
    lua_getglobal(state, "count");
    lua_call(state, 0, 1);
    const lua_Integer k = lua_tointeger(state, -1);
    lua_pop(state, 1);
    lua_gc(state, LUA_GCCOLLECT);
    return k;
  }
  double Run() {
    lua_getglobal(state, "run");
    const Clock::time_point start = Clock::now();
    lua_call(state, 0, 1);
    const double seconds = Seconds(start);
    lua_pop(state, 1);
    lua_gc(state, LUA_GCCOLLECT);
    return seconds;
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint64_t> sizes{100000, 1000000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest it takes
  bench::StartVm("vmrun");
  bench::InstallModule("Bench", Source("Bench"));
  bench::InstallModule("BenchDebug", Source("BenchDebug"), true);

  std::printf("%-30s %8s %12s %12s %8s %8s %8s\n", "work", "nodes", "ours us/it", "peer us/it", "ratio", "min",
              "max");
#ifdef VARN_HAVE_LUA
  Lua lua;
#else
  std::printf("Lua 5.4 (Debian package liblua5.4-dev) was not found when building: the Lua peer is skipped\n");
#endif
  for (uint64_t n : sizes) {
    std::vector<NodeId> abstract;
    const VKmodel::Handle model = MakeModel(n, abstract);
    CheckAnswer("Bench", model, abstract);
    CheckAnswer("BenchDebug", model, abstract);
    auto ours = [&] { return Run("Bench", model); };
#ifdef VARN_HAVE_LUA
    lua.Build(n);
    if (lua.Count() != static_cast<lua_Integer>(abstract.size())) {
      std::fprintf(stderr, "bench_vmrun: the Lua set does not hold %zu items\n", abstract.size());
      return 1;
    }
    Print("loop: test and set insert / Lua", n, Pairs(ours, [&] { return lua.Run(); }));
#endif
    Print("debug lines / without", n, Pairs([&] { return Run("BenchDebug", model); }, ours));
    VKmodel::Release(model);
  }
  VKmodel::CloseAll();
  std::filesystem::remove_all(bench::vmFolder);
  return 0;
}
