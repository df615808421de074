// The name index against SQLite on the same work.
//
// Work: 1,000,000 distinct names (letters and blanks, 4 to 24 characters,
// mixed case) are given to as many new nodes, each as the node's plain name
// entered into the name index; then 1,000,000 names are looked up, half of
// them names of nodes (in another mix of capitals), half names that no node
// has. SQLite holds (name, node) in a table with an index on the name that
// ignores case, filled in one transaction with a prepared statement and a
// cache that holds everything in memory, as the model store does; the
// lookups go through a prepared statement in one transaction too.
//
// Each side runs twice, alternating, and the faster run of each counts.
//
// Usage: bench_names [names [lookups [runs]]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"
#include "modelstore/VKtext.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_names: %s failed\n", what);
  std::exit(1);
}

struct Work {
  std::vector<std::string> names;    // distinct, case ignored
  std::vector<std::string> lookups;  // hits in other capitals, and misses
  size_t hits = 0;
};

std::string RandomName(std::mt19937& random) {
  std::string s(4 + random() % 21, ' ');
  for (char& c : s) {
    uint32_t r = random() % 40;
    c = r < 26 ? static_cast<char>('a' + r) : r < 38 ? static_cast<char>('A' + r % 26) : ' ';
  }
  return s;
}

std::string Upper(const std::string& s) {
  std::string u;
  VKbtree::UpperCase(s, u);
  return u;
}

Work MakeWork(uint32_t names, uint32_t lookups) {
  Work w;
  std::mt19937 random(42);
  std::unordered_set<std::string> seen;
  while (w.names.size() < names) {
    std::string s = RandomName(random);
    if (seen.insert(Upper(s)).second) w.names.push_back(s);
  }
  while (w.lookups.size() < lookups) {
    if (random() % 2) {
      std::string s = w.names[random() % w.names.size()];
      for (char& c : s) {
        if (random() % 3 == 0) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
      }
      w.lookups.push_back(s);
      ++w.hits;
    } else {
      std::string s = RandomName(random);
      if (seen.count(Upper(s))) continue;
      w.lookups.push_back(s);
    }
  }
  return w;
}

struct Times {
  double load = 0, lookup = 0;
  size_t found = 0;
};

Times RunOurs(const std::string& path, const Work& w) {
  Times t;
  auto start = Clock::now();
  VKdbase::Handle db = VKdbase::Create(path);
  if (db == 0) Die("VKdbase::Create");
  std::unique_ptr<NameIndex> names = VKbtree::New(db);
  std::unique_ptr<SoundAsIndex> sounds = VKsound::New(db);
  TextModel model;
  model.database = db;
  model.names = names.get();
  model.sounds = sounds.get();
  NodeRecord n;
  n.flags = 1;
  for (const std::string& name : w.names) {
    NodeId node = VKdbase::AddNode(db, n);
    uint32_t first = 0;
    if (node == 0 || !VKtext::AddText(name, first, true, 0, node, model)) Die("VKtext::AddText");
    NodeRecord r = n;
    r.firstText = first;
    if (!VKdbase::SetNode(db, node, r)) Die("VKdbase::SetNode");
  }
  t.load = Seconds(start);
  start = Clock::now();
  for (const std::string& name : w.lookups) t.found += VKtext::FindNamed(name, model) != 0;
  t.lookup = Seconds(start);
  if (!VKbtree::Close(names) || !VKsound::Close(sounds) || !VKdbase::Close(db)) Die("closing");
  return t;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::exit(1);
  }
}

Times RunSqlite(const std::string& path, const Work& w) {
  Times t;
  auto start = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA cache_size = -2000000");
  Exec(db, "PRAGMA journal_mode = OFF");
  Exec(db, "PRAGMA synchronous = OFF");
  Exec(db, "CREATE TABLE names (node INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE)");
  Exec(db, "CREATE INDEX names_by_name ON names (name)");
  Exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO names (name) VALUES (?1)", -1, &insert, nullptr) != SQLITE_OK) {
    Die("prepare insert");
  }
  for (const std::string& name : w.names) {
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) Die("insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "COMMIT");
  t.load = Seconds(start);
  start = Clock::now();
  Exec(db, "BEGIN");
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT node FROM names WHERE name = ?1", -1, &select, nullptr) != SQLITE_OK) {
    Die("prepare select");
  }
  for (const std::string& name : w.lookups) {
    sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(select) == SQLITE_ROW) ++t.found;
    sqlite3_reset(select);
  }
  sqlite3_finalize(select);
  Exec(db, "COMMIT");
  t.lookup = Seconds(start);
  sqlite3_close(db);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t names = argc > 1 ? static_cast<uint32_t>(std::atol(argv[1])) : 1000000;
  uint32_t lookups = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 1000000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 2;
  char folder[] = "/tmp/varn-bench-names-XXXXXX";
  if (::mkdtemp(folder) == nullptr) Die("mkdtemp");
  Work w = MakeWork(names, lookups);
  std::printf("%u names, %u lookups (%zu of them names of nodes)\n", names, lookups, w.hits);
  Times ours{1e9, 1e9, 0}, peer{1e9, 1e9, 0};
  for (int run = 0; run < runs; ++run) {
    std::string a = std::string(folder) + "/names.vdb", b = std::string(folder) + "/names.sqlite";
    std::filesystem::remove(a);
    std::filesystem::remove(b);
    Times o = RunOurs(a, w);
    Times p = RunSqlite(b, w);
    if (o.found != w.hits || p.found != w.hits) {
      std::fprintf(stderr, "found %zu and %zu of %zu names\n", o.found, p.found, w.hits);
      return 1;
    }
    ours.load = std::min(ours.load, o.load);
    ours.lookup = std::min(ours.lookup, o.lookup);
    peer.load = std::min(peer.load, p.load);
    peer.lookup = std::min(peer.lookup, p.lookup);
  }
  std::filesystem::remove_all(folder);
  std::printf("%-24s %10s %10s %8s\n", "", "names", "SQLite", "ratio");
  std::printf("%-24s %9.3fs %9.3fs %7.2fx\n", "load", ours.load, peer.load, peer.load / ours.load);
  std::printf("%-24s %9.3fs %9.3fs %7.2fx\n", "lookups", ours.lookup, peer.lookup,
              peer.lookup / ours.lookup);
  std::printf("(ratio: SQLite's time over ours; above 1 we are faster)\n");
  return 0;
}
