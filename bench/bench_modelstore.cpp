// Model store against SQLite on the same work, and the write-back of a
// closed model against copying its file with cp.
//
// Work: 1,000,000 nodes and 3,000,000 links between random nodes, each link
// entered in its tail's outgoing and its head's incoming list; the model
// is closed, opened again, and every outgoing link of every node is walked.
// SQLite holds the same records in two tables with indexes on tail and head
// (the relational form of the two lists), filled in one transaction, with
// a cache large enough to hold everything in memory as the model store does.
//
// Each side runs twice, alternating, and the faster run of each counts:
// memory and page cache touched for the first time cost extra in some
// machines, and that should not decide the comparison.
//
// Usage: bench_modelstore [nodes [links [runs]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <sqlite3.h>

#include "modelstore/VKdbase.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_modelstore: %s failed\n", what);
  std::exit(1);
}

bool Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Times {
  double build = 0, close = 0, walk = 0;
  uint64_t checksum = 0;
  double Total() const { return build + close + walk; }
};

// The links as pairs (tail index, head index), the same for both.
std::vector<std::pair<uint32_t, uint32_t>> MakeLinks(uint32_t nodes, uint32_t links) {
  std::mt19937 random(42);
  std::vector<std::pair<uint32_t, uint32_t>> pairs(links);
  for (auto& p : pairs) p = {static_cast<uint32_t>(random() % nodes), static_cast<uint32_t>(random() % nodes)};
  return pairs;
}

Times RunModelStore(const std::string& path, uint32_t nodes,
                    const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  Times t;
  auto start = Clock::now();
  VKdbase::Handle db = VKdbase::Create(path);
  if (db == 0) Die("VKdbase::Create");
  std::vector<NodeId> ids(nodes);
  NodeRecord n;
  n.flags = 1;
  for (uint32_t i = 0; i < nodes; ++i) {
    n.classWord = i == 0 ? 0 : ids[i / 2];
    ids[i] = VKdbase::AddNode(db, n);
    if (ids[i] == 0) Die("AddNode");
  }
  for (const auto& [tailIndex, headIndex] : pairs) {
    NodeId tail = ids[tailIndex], head = ids[headIndex];
    NodeRecord tr, hr;
    if (!VKdbase::GetNode(db, tail, tr)) Die("GetNode");
    LinkRecord l;
    l.flags = 0x10000;
    l.linkClass = ids[1];
    l.tail = tail;
    l.head = head;
    l.nextOut = tr.firstOut;
    if (tail == head) {
      l.nextIn = tr.firstIn;
      LinkId link = VKdbase::AddLink(db, l);
      tr.firstOut = tr.firstIn = link;
      if (link == 0 || !VKdbase::SetNode(db, tail, tr)) Die("AddLink");
      continue;
    }
    if (!VKdbase::GetNode(db, head, hr)) Die("GetNode");
    l.nextIn = hr.firstIn;
    LinkId link = VKdbase::AddLink(db, l);
    if (link == 0) Die("AddLink");
    tr.firstOut = link;
    hr.firstIn = link;
    if (!VKdbase::SetNode(db, tail, tr) || !VKdbase::SetNode(db, head, hr)) Die("SetNode");
  }
  t.build = Seconds(start);
  start = Clock::now();
  if (!VKdbase::Close(db)) Die("VKdbase::Close");
  t.close = Seconds(start);

  start = Clock::now();
  db = VKdbase::Open(path);
  if (db == 0) Die("VKdbase::Open");
  for (NodeId node = VKdbase::FirstNode(db); node != 0; node = VKdbase::NextNode(db, node)) {
    if (!VKdbase::GetNode(db, node, n)) Die("GetNode");
    for (LinkId link = n.firstOut; link != 0;) {
      LinkRecord l;
      if (!VKdbase::GetLink(db, link, l)) Die("GetLink");
      t.checksum += l.head;
      link = l.nextOut;
    }
  }
  VKdbase::Close(db);
  t.walk = Seconds(start);
  return t;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql);
  return s;
}

Times RunSqlite(const std::string& path, uint32_t nodes,
                const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
                const std::vector<NodeId>& positions) {
  Times t;
  auto start = Clock::now();
  sqlite3* db;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA cache_size = -2000000");
  Exec(db, "CREATE TABLE nodes (id INTEGER PRIMARY KEY, firsttext INTEGER, flags INTEGER, "
           "class INTEGER)");
  Exec(db, "CREATE TABLE links (id INTEGER PRIMARY KEY, flags INTEGER, class INTEGER, "
           "qualifier INTEGER, tail INTEGER, head INTEGER)");
  Exec(db, "CREATE INDEX links_tail ON links (tail)");
  Exec(db, "CREATE INDEX links_head ON links (head)");
  Exec(db, "BEGIN");
  sqlite3_stmt* node = Prepare(db, "INSERT INTO nodes VALUES (?, 0, 1, ?)");
  for (uint32_t i = 0; i < nodes; ++i) {
    sqlite3_bind_int64(node, 1, positions[i]);
    sqlite3_bind_int64(node, 2, i == 0 ? 0 : positions[i / 2]);
    if (sqlite3_step(node) != SQLITE_DONE) Die("insert node");
    sqlite3_reset(node);
  }
  sqlite3_finalize(node);
  sqlite3_stmt* link = Prepare(db, "INSERT INTO links (flags, class, qualifier, tail, head) "
                                   "VALUES (65536, ?, 0, ?, ?)");
  for (const auto& [tailIndex, headIndex] : pairs) {
    sqlite3_bind_int64(link, 1, positions[1]);
    sqlite3_bind_int64(link, 2, positions[tailIndex]);
    sqlite3_bind_int64(link, 3, positions[headIndex]);
    if (sqlite3_step(link) != SQLITE_DONE) Die("insert link");
    sqlite3_reset(link);
  }
  sqlite3_finalize(link);
  t.build = Seconds(start);
  start = Clock::now();
  Exec(db, "COMMIT");
  sqlite3_close(db);
  t.close = Seconds(start);

  start = Clock::now();
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA cache_size = -2000000");
  sqlite3_stmt* all = Prepare(db, "SELECT id, flags, class FROM nodes ORDER BY id");
  sqlite3_stmt* out = Prepare(db, "SELECT id, flags, class, qualifier, head FROM links WHERE tail = ?");
  while (sqlite3_step(all) == SQLITE_ROW) {
    sqlite3_bind_int64(out, 1, sqlite3_column_int64(all, 0));
    while (sqlite3_step(out) == SQLITE_ROW) t.checksum += static_cast<uint64_t>(sqlite3_column_int64(out, 4));
    sqlite3_reset(out);
  }
  sqlite3_finalize(all);
  sqlite3_finalize(out);
  sqlite3_close(db);
  t.walk = Seconds(start);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t nodes = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  uint32_t links = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 3000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 2;
  std::string base = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) Die("mkdtemp");
  std::string model = base + "/bench.vdb", lite = base + "/bench.sqlite", copy = base + "/copy.vdb";

  auto pairs = MakeLinks(nodes, links);
  // Node positions are known in advance: 75 + 30 k.
  std::vector<NodeId> positions(nodes);
  for (uint32_t i = 0; i < nodes; ++i) positions[i] = 75 + 30 * i;

  std::printf("%u nodes, %u links\n", nodes, links);
  Times ours, peer;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(model);
    std::filesystem::remove(lite);
    Times a = RunModelStore(model, nodes, pairs);
    Times b = RunSqlite(lite, nodes, pairs, positions);
    if (a.checksum != b.checksum) {
      std::fprintf(stderr, "checksums differ: %llu against %llu\n",
                   static_cast<unsigned long long>(a.checksum),
                   static_cast<unsigned long long>(b.checksum));
      return 1;
    }
    if (run == 0 || a.Total() < ours.Total()) ours = a;
    if (run == 0 || b.Total() < peer.Total()) peer = b;
    if (run > 0) ours.close = std::min(ours.close, a.close);
  }
  std::printf("%-28s %10s %10s %8s\n", "", "model", "SQLite", "ratio");
  auto row = [](const char* name, double a, double b) {
    std::printf("%-28s %9.3fs %9.3fs %7.2fx\n", name, a, b, b / a);
  };
  row("build", ours.build, peer.build);
  row("close (write back / commit)", ours.close, peer.close);
  row("open and walk every link", ours.walk, peer.walk);
  row("total", ours.Total(), peer.Total());

  // Write-back against cp of the same file (page cache warm), and cp with
  // the copy synced, which is what the write-back guarantees.
  auto size = std::filesystem::file_size(model);
  double cp = 1e9, cpSync = 1e9;
  for (int run = 0; run < runs; ++run) {
    std::filesystem::remove(copy);
    auto start = Clock::now();
    if (!Spawn({"cp", model, copy})) Die("cp");
    double c = Seconds(start);
    start = Clock::now();
    if (!Spawn({"sync", copy})) Die("sync");
    cp = std::min(cp, c);
    cpSync = std::min(cpSync, c + Seconds(start));
  }
  std::printf("model file %.1f MB: write-back %.3fs, cp %.3fs (%.2fx), cp + sync %.3fs (%.2fx)\n",
              static_cast<double>(size) / 1e6, ours.close, cp, ours.close / cp, cpSync,
              ours.close / cpSync);
  std::filesystem::remove_all(base);
  return 0;
}
