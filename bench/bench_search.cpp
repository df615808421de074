// The transitive link search against SQLite and SWI-Prolog on the same
// reachability questions.
//
// Work: a model of N part nodes in a forest of trees up to 20 levels deep
// (N / 1,000 trees), each node linked to its parent by one transitive link
// class partOf, plus 4N further partOf links from nodes to random ancestors
// (closures hold tens of nodes upwards and up to thousands downwards). A
// class tree of 1,000 classes sits beside it: every part node is a sub of a
// random class, and up to 500 leaf classes carry partOf links with an
// inheriting qualifier to random tree roots.
//
// Questions: 1,000 FindHeads and 1,000 FindTails of class partOf from random
// nodes, with transitivity on and inheritance off (a pure transitive class).
//   ours    VKbasic::FindHeads / FindTails on the model (pages in memory).
//   SQLite  an in-memory table link(tail, head) WITHOUT ROWID with primary
//           key (tail, head) and an index on (head, tail); one prepared
//           recursive query each way (UNION, so each node once).
//   Prolog  SWI-Prolog (swipl), the links as facts, tabled left-recursive
//           closures up/2 and down/2; tables are abolished before each
//           round, so every round computes its closures.
// Cold and warm: each side loads its data untimed (ours builds the model,
// SQLite fills its table and builds its index, Prolog consults the facts).
// The first round after that is timed on each side before anything else
// asks a question, as the cold row: our per-node link views and Prolog's
// clause indexes are made on first use, SQLite's index is ready. Before
// each side's cold round the processor caches are swept (a write and a
// read of a buffer larger than the last-level cache), so neither side
// starts with its data in cache because it happened to be loaded last
// (SQLite's load runs after ours). Then the
// untimed check compares all three answer sets for every question, and
// the warm rounds alternate the order of the three (at least 5).
// Printed are the cold round, the median and spread of the paired ratios of
// the warm rounds, the cost per question and per node found, the cost by
// size of the answer, and ours with inheritance on (where the class tree's
// links are inherited by every node below them).
//
// Chains of several classes: a chain of L links alternating two classes
// that transit each other (p then r is p, r then p is r, neither transits
// itself) beside a chain of L links of one transitive class, in one model;
// 50 FindHeads from starts spread over each chain's first half, each
// answering the 1,000 nodes within the depth limit. Ours on the mixed chain
// against ours on the one-class chain and against SQLite (a recursive query
// with a depth column cut at the same limit, UNION ALL: a chain holds each
// node once), for L = 20,000 and 100,000.
//
// Usage: bench_search [nodes...] [-r rounds]   (default 10000 100000 1000000, 5 rounds)
// Without swipl the Prolog column is skipped with a message.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/Harness.h"
#include "foundation/Basics.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Answers = std::vector<std::vector<uint32_t>>;  // per question, sorted node indexes

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_search: %s failed (%d %s)\n", what.c_str(), Basics::ErrorCode(),
               std::string(Basics::ErrorText()).c_str());
  std::exit(1);
}

// Node indexes: parts 0..N-1, then the classes N..N+999.
struct Work {
  uint32_t nodes = 0;
  std::vector<std::pair<uint32_t, uint32_t>> links;  // (tail, head): every partOf link
  std::vector<uint32_t> classParent;                 // per class: its super (a class, or none)
  std::vector<uint32_t> nodeClass;                   // per part: its class
  std::vector<std::pair<uint32_t, uint32_t>> classLinks;  // (class, root): inherited partOf links
  std::vector<uint32_t> headStarts, tailStarts;
};

Work MakeWork(uint32_t n) {
  Work w;
  w.nodes = n;
  std::mt19937 random(42 + n);
  const uint32_t trees = std::max<uint32_t>(1, n / 1000);
  std::vector<uint32_t> parent(n, UINT32_MAX), depth(n, 0);
  // Per tree, the nodes that may still take children (depth below 20).
  std::vector<std::vector<uint32_t>> open(trees);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t t = i % trees;
    if (i < trees) {
      open[t].push_back(i);
      continue;
    }
    uint32_t p = open[t][random() % open[t].size()];
    parent[i] = p;
    depth[i] = depth[p] + 1;
    w.links.emplace_back(i, p);
    if (depth[i] < 20) open[t].push_back(i);
  }
  for (uint32_t k = 0; k < 4 * n; ++k) {
    uint32_t i = random() % n;
    if (depth[i] < 2) continue;
    uint32_t up = 1 + random() % depth[i], a = i;
    while (up-- > 0) a = parent[a];
    w.links.emplace_back(i, a);
  }
  for (uint32_t c = 0; c < 1000; ++c) w.classParent.push_back(c == 0 ? UINT32_MAX : random() % c);
  for (uint32_t i = 0; i < n; ++i) w.nodeClass.push_back(random() % 1000);
  // The inherited links start at leaf classes (no class is a super of
  // another that has one, so the search keeps each as the peers do).
  std::vector<bool> inner(1000, false);
  for (uint32_t c = 1; c < 1000; ++c) inner[w.classParent[c]] = true;
  for (uint32_t c = 0; c < 1000 && w.classLinks.size() < 500; ++c) {
    if (inner[c]) continue;
    w.classLinks.emplace_back(c, random() % trees);
    w.links.emplace_back(n + c, w.classLinks.back().second);
  }
  for (int q = 0; q < 1000; ++q) {
    w.headStarts.push_back(random() % n);
    w.tailStarts.push_back(random() % n);
  }
  return w;
}

// ------------------------------------------------------------------- ours

struct Ours {
  VKmodel::Handle model = 0;
  NodeId partOf = 0;
  std::vector<NodeId> ids;                    // part index -> node
  std::unordered_map<NodeId, uint32_t> index;  // node -> part index
};

Ours BuildOurs(const Work& w, const std::string& path, double& seconds) {
  auto start = Clock::now();
  Ours o;
  o.model = VKmodel::Create(path, nullptr);
  if (o.model == 0) Die("VKmodel::Create");
  auto S = [&](int i) { return VKmodel::SystemNode(o.model, i); };
  if (!VKbasic::NewLinkClass(o.partOf, "", "partOf", 0, 0, S(VKbasic::kTransitiveLinkClass), o.model, nullptr)) {
    Die("NewLinkClass");
  }
  NodeId normally = VKnode::Declare(o.model, S(VKbasic::kTopQualifier), "normally", VKnode::kInheritedNormal, nullptr);
  if (normally == 0) Die("Declare");
  NodeId isa = S(VKbasic::kIsSubclassOf), definition = S(VKbasic::kSystemDefinition);
  std::vector<NodeId> classes;
  for (uint32_t c = 0; c < w.classParent.size(); ++c) {
    NodeId parent = c == 0 ? S(VKbasic::kTopNodeClass) : classes[w.classParent[c]];
    NodeId k = VKnode::NewNamed(o.model, parent, "class" + std::to_string(c));
    if (k == 0) Die("NewNamed");
    classes.push_back(k);
  }
  o.ids.resize(w.nodes + classes.size());
  for (uint32_t i = 0; i < w.nodes; ++i) {
    NodeId n = VKnode::New(o.model, VKnode::kNode);
    LinkId l;
    if (n == 0 || !VKbasic::AddLink(l, classes[w.nodeClass[i]], n, definition, isa, o.model)) Die("node");
    o.ids[i] = n;
  }
  for (uint32_t c = 0; c < classes.size(); ++c) o.ids[w.nodes + c] = classes[c];
  for (uint32_t i = 0; i < o.ids.size(); ++i) o.index[o.ids[i]] = i;
  // Class links carry the inheriting qualifier; part links none.
  size_t classLinks = w.links.size() - w.classLinks.size();
  for (size_t k = 0; k < w.links.size(); ++k) {
    auto [t, h] = w.links[k];
    LinkId l;
    if (!VKbasic::AddLink(l, o.ids[h], o.ids[t], k >= classLinks ? normally : 0, o.partOf, o.model)) Die("AddLink");
  }
  seconds = Seconds(start);
  return o;
}

// Runs the questions; answers when given, else only counts.
uint64_t AskOurs(Ours& o, const Work& w, bool heads, Answers* answers) {
  uint64_t found = 0;
  std::vector<NodeId> result;
  const std::vector<uint32_t>& starts = heads ? w.headStarts : w.tailStarts;
  for (uint32_t s : starts) {
    result.clear();
    NodeSet start = NodeSet::One(o.ids[s]);
    if (heads) {
      VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, o.partOf, start, o.model);
    } else {
      VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, o.partOf, start, o.model);
    }
    found += result.size();
    if (answers != nullptr) {
      std::vector<uint32_t> a;
      for (NodeId n : result) {
        auto it = o.index.find(n);
        a.push_back(it != o.index.end() ? it->second : UINT32_MAX);
      }
      std::sort(a.begin(), a.end());
      answers->push_back(std::move(a));
    }
  }
  return found;
}

// ----------------------------------------------------------------- SQLite

struct Lite {
  sqlite3* db = nullptr;
  sqlite3_stmt* up = nullptr;
  sqlite3_stmt* down = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) Die(std::string("sqlite: ") + message);
}

Lite BuildLite(const Work& w) {
  Lite l;
  if (sqlite3_open(":memory:", &l.db) != SQLITE_OK) Die("sqlite3_open");
  Exec(l.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY; PRAGMA cache_size=-1000000;");
  Exec(l.db, "CREATE TABLE link(tail INTEGER NOT NULL, head INTEGER NOT NULL, PRIMARY KEY(tail, head)) WITHOUT ROWID;");
  Exec(l.db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(l.db, "INSERT OR IGNORE INTO link VALUES(?1, ?2)", -1, &insert, nullptr);
  for (auto [t, h] : w.links) {
    sqlite3_bind_int64(insert, 1, t);
    sqlite3_bind_int64(insert, 2, h);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(l.db, "COMMIT; CREATE INDEX link_head ON link(head, tail); ANALYZE;");
  const char* up =
      "WITH RECURSIVE up(n) AS (SELECT head FROM link WHERE tail = ?1 "
      "UNION SELECT link.head FROM link JOIN up ON link.tail = up.n) SELECT n FROM up";
  const char* down =
      "WITH RECURSIVE down(n) AS (SELECT tail FROM link WHERE head = ?1 "
      "UNION SELECT link.tail FROM link JOIN down ON link.head = down.n) SELECT n FROM down";
  if (sqlite3_prepare_v2(l.db, up, -1, &l.up, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(l.db, down, -1, &l.down, nullptr) != SQLITE_OK) {
    Die(std::string("prepare: ") + sqlite3_errmsg(l.db));
  }
  return l;
}

uint64_t AskLite(Lite& l, const Work& w, bool heads, Answers* answers) {
  uint64_t found = 0;
  sqlite3_stmt* st = heads ? l.up : l.down;
  for (uint32_t s : heads ? w.headStarts : w.tailStarts) {
    sqlite3_bind_int64(st, 1, s);
    std::vector<uint32_t> a;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++found;
      if (answers != nullptr) a.push_back(static_cast<uint32_t>(sqlite3_column_int64(st, 0)));
    }
    sqlite3_reset(st);
    if (answers != nullptr) {
      std::sort(a.begin(), a.end());
      answers->push_back(std::move(a));
    }
  }
  return found;
}

// ----------------------------------------------------------------- Prolog

// swipl runs a small server on its standard input: "run." answers the
// seconds of one round (heads then tails, tables abolished first) and the
// number of answers; "check('file')." writes every answer set to the file.
constexpr const char* kProlog = R"(:- initialization(main, main).
:- dynamic link/2.
:- table up/2, down/2.
up(X, Y) :- link(X, Y).
up(X, Y) :- up(X, Z), link(Z, Y).
down(X, Y) :- link(Y, X).
down(X, Y) :- down(X, Z), link(Y, Z).
ask(Starts, Goal, Count) :-
    foldl([S, C0, C]>>(findall(Y, call(Goal, S, Y), L), length(L, N), C is C0 + N), Starts, 0, Count).
round(Seconds, Count) :-
    abolish_all_tables, starts(H, T),
    get_time(T0), ask(H, up, C1), ask(T, down, C2), get_time(T1),
    Seconds is T1 - T0, Count is C1 + C2.
write_sets(Out, Starts, Goal) :-
    forall(member(S, Starts), (findall(Y, call(Goal, S, Y), L0), sort(L0, L),
           atomic_list_concat(L, ' ', A), format(Out, "~w~n", [A]))).
serve :-
    read_term(user_input, Command, []),
    (   Command == end_of_file -> true
    ;   Command == run -> round(S, C), format("~6f ~d~n", [S, C]), flush_output, serve
    ;   Command = check(File) -> abolish_all_tables, starts(H, T), open(File, write, Out),
        write_sets(Out, H, up), write_sets(Out, T, down), close(Out), format("done~n"), flush_output, serve
    ).
main :- consult('facts.pl'), format("ready~n"), flush_output, serve.
)";

struct Prolog {
  pid_t pid = 0;
  FILE* in = nullptr;   // its standard input
  FILE* out = nullptr;  // its standard output
  bool Running() const { return pid > 0; }
};

std::string ReadLine(FILE* f) {
  char buffer[256];
  if (std::fgets(buffer, sizeof buffer, f) == nullptr) return "";
  std::string s(buffer);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Prolog StartProlog(const Work& w, const std::string& folder) {
  Prolog p;
  {
    std::ofstream facts(folder + "/facts.pl");
    for (auto [t, h] : w.links) facts << "link(" << t << "," << h << ").\n";
    facts << "starts([";
    for (size_t i = 0; i < w.headStarts.size(); ++i) facts << (i ? "," : "") << w.headStarts[i];
    facts << "],[";
    for (size_t i = 0; i < w.tailStarts.size(); ++i) facts << (i ? "," : "") << w.tailStarts[i];
    facts << "]).\n";
    std::ofstream(folder + "/bench.pl") << kProlog;
  }
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) Die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string script = folder + "/bench.pl";
  char* argv[] = {const_cast<char*>("swipl"), const_cast<char*>("-q"), script.data(), nullptr};
  int rc = ::posix_spawnp(&p.pid, "swipl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (rc != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    p.pid = 0;
    return p;
  }
  p.in = ::fdopen(toChild[1], "w");
  p.out = ::fdopen(fromChild[0], "r");
  if (ReadLine(p.out) != "ready") Die("swipl start");
  return p;
}

std::string Tell(Prolog& p, const std::string& command) {
  std::fprintf(p.in, "%s\n", command.c_str());
  std::fflush(p.in);
  return ReadLine(p.out);
}

void StopProlog(Prolog& p) {
  if (!p.Running()) return;
  std::fclose(p.in);
  std::fclose(p.out);
  int status;
  ::waitpid(p.pid, &status, 0);
  p.pid = 0;
}

Answers ReadSets(const std::string& file) {
  Answers sets;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<uint32_t> a;
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      if (end > at) a.push_back(static_cast<uint32_t>(std::stoul(line.substr(at, end - at))));
      at = end + 1;
    }
    std::sort(a.begin(), a.end());
    sets.push_back(std::move(a));
  }
  return sets;
}

// Pushes every side's data out of the processor caches: a write and a read
// of each line of a buffer well above the last-level cache of one core
// complex (tens of megabytes), kept for the whole run.
void EvictCaches() {
  static std::vector<uint8_t> buffer(256u << 20);
  static uint8_t round = 0;
  ++round;
  uint64_t sum = 0;
  for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = static_cast<uint8_t>(round + i);
  for (size_t i = 0; i < buffer.size(); i += 64) sum += buffer[i];
  asm volatile("" : : "r"(sum));  // the reads are kept
}

// ------------------------------------------------------------------ report

struct Spread {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double Median() {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  double Min() { return *std::min_element(values.begin(), values.end()); }
  double Max() { return *std::max_element(values.begin(), values.end()); }
};

void Compare(const char* peer, const Answers& ours, const Answers& theirs) {
  if (ours.size() != theirs.size()) Die(std::string("answer count against ") + peer);
  for (size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != theirs[i]) {
      std::fprintf(stderr, "question %zu: %zu nodes ours, %zu %s\n", i, ours[i].size(), theirs[i].size(), peer);
      Die(std::string("answers against ") + peer);
    }
  }
}

void Run(const std::string& folder, uint32_t n, int rounds, bool prologWanted) {
  Work w = MakeWork(n);
  std::string path = folder + "/search-" + std::to_string(n) + ".vdb";
  std::filesystem::remove(path);
  double build = 0;
  Ours o = BuildOurs(w, path, build);
  auto liteStart = Clock::now();
  Lite l = BuildLite(w);
  double liteBuild = Seconds(liteStart);
  std::printf("\n%u part nodes, %zu partOf links, %zu classes: model built in %.1fs, SQLite in %.1fs\n", n,
              w.links.size(), w.classParent.size(), build, liteBuild);

  // The first round after loading, each side before any other question:
  // counted only, and checked against the answers below.
  VKbasic::CurrentOptions().inheritance = false;
  Prolog p;
  if (prologWanted) {
    p = StartProlog(w, folder);
    if (!p.Running()) {
      std::printf("  swipl not found: the Prolog comparison is skipped (apt-get install swi-prolog-nox)\n");
    }
  }
  double cold[3] = {0, 0, 0};
  uint64_t coldFound[3] = {0, 0, 0};
  {
    EvictCaches();
    auto s = Clock::now();
    coldFound[0] = AskOurs(o, w, true, nullptr) + AskOurs(o, w, false, nullptr);
    cold[0] = Seconds(s);
    EvictCaches();
    s = Clock::now();
    coldFound[1] = AskLite(l, w, true, nullptr) + AskLite(l, w, false, nullptr);
    cold[1] = Seconds(s);
    if (p.Running()) {
      std::string answer = Tell(p, "run.");
      unsigned long long count = 0;
      if (std::sscanf(answer.c_str(), "%lf %llu", &cold[2], &count) != 2) Die("swipl round");
      coldFound[2] = count;
    }
  }

  // Same answers from all three.
  Answers ours, lite;
  AskOurs(o, w, true, &ours);
  AskOurs(o, w, false, &ours);
  AskLite(l, w, true, &lite);
  AskLite(l, w, false, &lite);
  Compare("SQLite", ours, lite);
  uint64_t headsFound = 0, tailsFound = 0;
  for (size_t i = 0; i < ours.size(); ++i) (i < 1000 ? headsFound : tailsFound) += ours[i].size();
  if (p.Running()) {
    std::string file = folder + "/prolog-sets.txt";
    if (Tell(p, "check('" + file + "').") != "done") Die("swipl check");
    Compare("SWI-Prolog", ours, ReadSets(file));
  }
  std::printf("  answer sets equal (%s); %llu heads, %llu tails found by 2000 questions\n",
              p.Running() ? "ours, SQLite, SWI-Prolog" : "ours, SQLite", static_cast<unsigned long long>(headsFound),
              static_cast<unsigned long long>(tailsFound));
  const uint64_t total = headsFound + tailsFound;
  if (coldFound[0] != total) Die("ours counted otherwise in the cold round");
  if (coldFound[1] != total) Die("SQLite counted otherwise in the cold round");
  if (p.Running() && coldFound[2] != total) Die("swipl counted otherwise in the cold round");

  auto perQuestion = [](double seconds) { return seconds * 1e6 / 2000; };
  auto perNode = [total](double seconds) { return seconds * 1e9 / static_cast<double>(total); };
  std::printf("  cold, the first round after loading (one round each):\n");
  std::printf("  ours     %8.1f us/question %8.1f ns/node found\n", perQuestion(cold[0]), perNode(cold[0]));
  std::printf("  SQLite   %8.1f us/question %8.1f ns/node found   SQLite/ours %.2fx\n", perQuestion(cold[1]),
              perNode(cold[1]), cold[1] / cold[0]);
  bench::TableRow("search cold / SQLite", n, cold[0] / 2000, cold[1] / 2000,
                  {cold[0] / cold[1], cold[0] / cold[1], cold[0] / cold[1]});
  if (p.Running()) {
    std::printf("  Prolog   %8.1f us/question %8.1f ns/node found   Prolog/ours %.2fx\n", perQuestion(cold[2]),
                perNode(cold[2]), cold[2] / cold[0]);
    bench::TableRow("search cold / SWI-Prolog", n, cold[0] / 2000, cold[2] / 2000,
                    {cold[0] / cold[2], cold[0] / cold[2], cold[0] / cold[2]});
  }

  // Warm rounds, the order rotating.
  Spread oursTime, liteTime, prologTime, liteRatio, prologRatio;
  for (int r = 0; r < rounds; ++r) {
    double t[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      int who = (r + k) % 3;
      if (who == 0) {
        auto s = Clock::now();
        uint64_t f = AskOurs(o, w, true, nullptr) + AskOurs(o, w, false, nullptr);
        t[0] = Seconds(s);
        if (f != total) Die("ours counted otherwise");
      } else if (who == 1) {
        auto s = Clock::now();
        uint64_t f = AskLite(l, w, true, nullptr) + AskLite(l, w, false, nullptr);
        t[1] = Seconds(s);
        if (f != total) Die("SQLite counted otherwise");
      } else if (p.Running()) {
        std::string answer = Tell(p, "run.");
        unsigned long long count = 0;
        if (std::sscanf(answer.c_str(), "%lf %llu", &t[2], &count) != 2 || count != total) Die("swipl round");
      }
    }
    oursTime.Add(t[0]);
    liteTime.Add(t[1]);
    liteRatio.Add(t[1] / t[0]);
    if (p.Running()) {
      prologTime.Add(t[2]);
      prologRatio.Add(t[2] / t[0]);
    }
  }
  std::printf("  warm, %d rounds:\n", rounds);
  std::printf("  ours     %8.1f us/question %8.1f ns/node found\n", perQuestion(oursTime.Median()),
              perNode(oursTime.Median()));
  std::printf("  SQLite   %8.1f us/question %8.1f ns/node found   SQLite/ours median %.1fx (min %.1f, max %.1f)\n",
              perQuestion(liteTime.Median()), perNode(liteTime.Median()), liteRatio.Median(), liteRatio.Min(),
              liteRatio.Max());
  bench::TableRow("search warm / SQLite", n, oursTime.Median() / 2000, liteTime.Median() / 2000,
                  bench::Inverse({liteRatio.Median(), liteRatio.Min(), liteRatio.Max()}));
  if (p.Running()) {
    std::printf("  Prolog   %8.1f us/question %8.1f ns/node found   Prolog/ours median %.1fx (min %.1f, max %.1f)\n",
                perQuestion(prologTime.Median()), perNode(prologTime.Median()), prologRatio.Median(),
                prologRatio.Min(), prologRatio.Max());
    bench::TableRow("search warm / SWI-Prolog", n, oursTime.Median() / 2000, prologTime.Median() / 2000,
                    bench::Inverse({prologRatio.Median(), prologRatio.Min(), prologRatio.Max()}));
  }

  // Cost by size of the answer (tails questions): the search grows with
  // what it finds, not with the model.
  struct Band {
    uint32_t below;
    double seconds = 0;
    uint64_t questions = 0, nodes = 0;
  };
  Band bands[] = {{11}, {101}, {1001}, {UINT32_MAX}};
  std::vector<NodeId> result;
  for (int round = 0; round < 3; ++round) {
    for (uint32_t s : w.tailStarts) {
      result.clear();
      auto start = Clock::now();
      VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, o.partOf, NodeSet::One(o.ids[s]), o.model);
      double t = Seconds(start);
      for (Band& b : bands) {
        if (result.size() < b.below) {
          b.seconds += t;
          b.questions += 1;
          b.nodes += result.size();
          break;
        }
      }
    }
  }
  std::printf("  ours by answer size:");
  const char* names[] = {"0-10", "11-100", "101-1000", ">1000"};
  for (int i = 0; i < 4; ++i) {
    if (bands[i].questions == 0) continue;
    std::printf("  %s: %.1f us/question, %.0f ns/node", names[i], bands[i].seconds * 1e6 / bands[i].questions,
                bands[i].nodes ? bands[i].seconds * 1e9 / bands[i].nodes : 0.0);
  }
  std::printf("\n");

  // Ours with inheritance on: every node inherits its classes' links.
  VKbasic::CurrentOptions().inheritance = true;
  uint64_t inherited = AskOurs(o, w, true, nullptr) + AskOurs(o, w, false, nullptr);
  Spread inheritTime;
  for (int r = 0; r < rounds; ++r) {
    auto s = Clock::now();
    AskOurs(o, w, true, nullptr);
    AskOurs(o, w, false, nullptr);
    inheritTime.Add(Seconds(s));
  }
  std::printf("  ours with inheritance: %llu nodes found, %.1f us/question, %.1f ns/node\n",
              static_cast<unsigned long long>(inherited), perQuestion(inheritTime.Median()),
              inheritTime.Median() * 1e9 / static_cast<double>(inherited));

  StopProlog(p);
  sqlite3_finalize(l.up);
  sqlite3_finalize(l.down);
  sqlite3_close(l.db);
  VKmodel::Release(o.model);
}

// ------------------------------------------------------- mixed chains

void MixedChains(const std::string& folder, uint32_t length, int rounds) {
  const std::string path = folder + "/chains-" + std::to_string(length) + ".vdb";
  std::filesystem::remove(path);
  VKmodel::Handle model = VKmodel::Create(path, nullptr);
  if (model == 0) Die("VKmodel::Create");
  auto S = [&](int i) { return VKmodel::SystemNode(model, i); };
  NodeId p = 0, r = 0, one = 0;
  if (!VKbasic::NewLinkClass(p, "", "p", 0, 0, S(VKbasic::kTopLinkClass), model, nullptr) ||
      !VKbasic::NewLinkClass(r, "", "r", 0, 0, S(VKbasic::kTopLinkClass), model, nullptr) ||
      !VKbasic::NewLinkClass(one, "", "one", 0, 0, S(VKbasic::kTransitiveLinkClass), model, nullptr) ||
      !VKbasic::AddTransit(r, p, model, nullptr) || !VKbasic::AddTransit(p, r, model, nullptr)) {
    Die("link classes");
  }
  std::vector<NodeId> mixed, single;
  for (uint32_t i = 0; i <= length; ++i) {
    mixed.push_back(VKnode::New(model, VKnode::kNode));
    single.push_back(VKnode::New(model, VKnode::kNode));
  }
  Lite l;
  if (sqlite3_open(":memory:", &l.db) != SQLITE_OK) Die("sqlite3_open");
  Exec(l.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA temp_store=MEMORY;");
  Exec(l.db, "CREATE TABLE link(tail INTEGER NOT NULL, head INTEGER NOT NULL, PRIMARY KEY(tail, head)) WITHOUT ROWID;");
  Exec(l.db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(l.db, "INSERT INTO link VALUES(?1, ?2)", -1, &insert, nullptr);
  for (uint32_t i = 0; i < length; ++i) {
    LinkId link;
    if (!VKbasic::AddLink(link, mixed[i + 1], mixed[i], 0, i % 2 == 0 ? p : r, model) ||
        !VKbasic::AddLink(link, single[i + 1], single[i], 0, one, model)) {
      Die("AddLink");
    }
    sqlite3_bind_int64(insert, 1, i);
    sqlite3_bind_int64(insert, 2, i + 1);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(l.db, "COMMIT");
  if (sqlite3_prepare_v2(l.db,
                         "WITH RECURSIVE down(n, d) AS (SELECT head, 0 FROM link WHERE tail = ?1 UNION ALL "
                         "SELECT link.head, d + 1 FROM link JOIN down ON link.tail = down.n WHERE d < 999) "
                         "SELECT n FROM down",
                         -1, &l.down, nullptr) != SQLITE_OK) {
    Die(std::string("prepare: ") + sqlite3_errmsg(l.db));
  }
  // Starts on even positions: the mixed chain's first link there is p.
  std::vector<uint32_t> starts;
  for (uint32_t k = 0; k < 50; ++k) starts.push_back(2 * (k * (length / 4) / 50));
  std::unordered_map<NodeId, uint32_t> position;  // node of either chain -> its place in it
  for (uint32_t i = 0; i <= length; ++i) {
    position[mixed[i]] = i;
    position[single[i]] = i;
  }
  std::vector<NodeId> result;
  auto ours = [&](const std::vector<NodeId>& chain, NodeId cls, Answers* sets) {
    uint64_t found = 0;
    for (uint32_t s : starts) {
      result.clear();
      VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, cls, NodeSet::One(chain[s]), model);
      found += result.size();
      if (sets != nullptr) {
        std::vector<uint32_t> a;
        for (NodeId n : result) a.push_back(position.at(n));
        std::sort(a.begin(), a.end());
        sets->push_back(std::move(a));
      }
    }
    return found;
  };
  auto lite = [&](Answers* sets) {
    uint64_t found = 0;
    for (uint32_t s : starts) {
      sqlite3_bind_int64(l.down, 1, s);
      std::vector<uint32_t> a;
      while (sqlite3_step(l.down) == SQLITE_ROW) {
        ++found;
        if (sets != nullptr) a.push_back(static_cast<uint32_t>(sqlite3_column_int64(l.down, 0)));
      }
      sqlite3_reset(l.down);
      if (sets != nullptr) {
        std::sort(a.begin(), a.end());
        sets->push_back(std::move(a));
      }
    }
    return found;
  };
  VKbasic::CurrentOptions().inheritance = false;
  Answers mixedSets, singleSets, liteSets;
  ours(mixed, p, &mixedSets);
  ours(single, one, &singleSets);
  lite(&liteSets);
  Compare("SQLite (mixed chain)", mixedSets, liteSets);
  Compare("SQLite (one-class chain)", singleSets, liteSets);
  const uint64_t total = lite(nullptr);
  Spread mixedTime, singleTime, liteTime, singleRatio, liteRatio;
  for (int round = 0; round < rounds; ++round) {
    double t[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int who = (round + k) % 3;
      auto start = Clock::now();
      const uint64_t found = who == 0 ? ours(mixed, p, nullptr) : who == 1 ? ours(single, one, nullptr) : lite(nullptr);
      t[who] = Seconds(start);
      if (found != total) Die("chains counted otherwise");
    }
    mixedTime.Add(t[0]);
    singleTime.Add(t[1]);
    liteTime.Add(t[2]);
    singleRatio.Add(t[0] / t[1]);
    liteRatio.Add(t[2] / t[0]);
  }
  const double questions = static_cast<double>(starts.size());
  std::printf("\nchains of %u links (%llu nodes found by %zu questions each)\n", length,
              static_cast<unsigned long long>(total), starts.size());
  std::printf("  ours, two classes  %8.1f us/question %8.1f ns/node found\n", mixedTime.Median() * 1e6 / questions,
              mixedTime.Median() * 1e9 / static_cast<double>(total));
  std::printf("  ours, one class    %8.1f us/question   two classes/one class median %.2fx (min %.2f, max %.2f)\n",
              singleTime.Median() * 1e6 / questions, singleRatio.Median(), singleRatio.Min(), singleRatio.Max());
  std::printf("  SQLite             %8.1f us/question   SQLite/ours median %.1fx (min %.1f, max %.1f)\n",
              liteTime.Median() * 1e6 / questions, liteRatio.Median(), liteRatio.Min(), liteRatio.Max());
  bench::TableRow("search mixed chain / SQLite", length, mixedTime.Median() / questions, liteTime.Median() / questions,
                  bench::Inverse({liteRatio.Median(), liteRatio.Min(), liteRatio.Max()}));
  sqlite3_finalize(l.down);
  sqlite3_close(l.db);
  VKmodel::Release(model);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  int rounds = 5;
  bool prolog = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      rounds = std::max(5, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-prolog") == 0) {
      prolog = false;
    } else {
      const uint64_t size = bench::ParseSize(argv[i]);  // 10000, 100k, 1M
      if (size == 0 || size > UINT32_MAX) {
        std::fprintf(stderr, "usage: bench_search [nodes...] [-r rounds] [--no-prolog]\n");
        return 2;
      }
      sizes.push_back(static_cast<uint32_t>(size));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  VKbasic::Init();
  std::string base = (std::filesystem::temp_directory_path() / "varn-bench-search-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) Die("mkdtemp");
  std::printf("transitive link search against SQLite (recursive query) and SWI-Prolog (tabling);\n"
              "ratios are the peer's time over ours (above 1: we are faster)\n");
  for (uint32_t n : sizes) Run(base, n, rounds, prolog);
  for (uint32_t length : {20000u, 100000u}) MixedChains(base, length, rounds);
  std::filesystem::remove_all(base);
  return 0;
}
