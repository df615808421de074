// The name index against SQLite on the same work.
//
// Work: 1,000,000 distinct names (letters and blanks, 4 to 24 characters,
// mixed case) are given to as many new nodes, each as the node's plain name
// entered into the name index; then 1,000,000 names are looked up, half of
// them names of nodes (in another mix of capitals), half names that no node
// has. SQLite holds (node, name) in a table with an index on the name that
// ignores case, filled in one transaction with a prepared statement and a
// cache that holds everything in memory, as the model store does; the
// lookups go through a prepared statement in one transaction too.
//
// Usage: bench_names [benchmark options]; VARN_BENCH_NAMES sets the number
// of names and lookups (1000000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include "Ratio.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"
#include "modelstore/VKtext.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_names: %s failed\n", what);
  std::exit(1);
}

struct Work {
  std::string folder;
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

const Work& TheWork() {
  static Work w = [] {
    Work w;
    const char* count = std::getenv("VARN_BENCH_NAMES");
    size_t n = count != nullptr ? std::strtoul(count, nullptr, 10) : 1000000;
    char folder[] = "/tmp/varn-bench-names-XXXXXX";
    if (::mkdtemp(folder) == nullptr) Die("mkdtemp");
    w.folder = folder;
    std::mt19937 random(42);
    std::unordered_set<std::string> seen;
    while (w.names.size() < n) {
      std::string s = RandomName(random);
      if (seen.insert(Upper(s)).second) w.names.push_back(s);
    }
    while (w.lookups.size() < n) {
      if (random() % 2) {
        std::string s = w.names[random() % w.names.size()];
        for (char& c : s) {
          if (random() % 3 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        }
        w.lookups.push_back(s);
        ++w.hits;
      } else {
        std::string s = RandomName(random);
        if (!seen.count(Upper(s))) w.lookups.push_back(s);
      }
    }
    return w;
  }();
  return w;
}

// ------------------------------------------------------------------- ours

struct Ours {
  VKdbase::Handle db = 0;
  std::unique_ptr<NameIndex> names;
  std::unique_ptr<SoundAsIndex> sounds;
  TextModel model;

  void Load(const Work& w, const std::string& path) {
    std::filesystem::remove(path);
    db = VKdbase::Create(path);
    if (db == 0) Die("VKdbase::Create");
    names = VKbtree::New(db);
    sounds = VKsound::New(db);
    model = TextModel();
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
  }
  void Close() {
    if (!VKbtree::Close(names) || !VKsound::Close(sounds) || !VKdbase::Close(db)) Die("closing");
  }
};

void LoadOurs(benchmark::State& state) {
  const Work& w = TheWork();
  for (auto _ : state) {
    Ours ours;
    ours.Load(w, w.folder + "/load.vdb");
    state.PauseTiming();
    ours.Close();
    state.ResumeTiming();
  }
}

void LookupOurs(benchmark::State& state) {
  const Work& w = TheWork();
  Ours ours;
  ours.Load(w, w.folder + "/lookup.vdb");
  for (auto _ : state) {
    size_t found = 0;
    for (const std::string& name : w.lookups) found += VKtext::FindNamed(name, ours.model) != 0;
    if (found != w.hits) Die("finding the names");
  }
  ours.Close();
}

// ----------------------------------------------------------------- SQLite

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error);
    std::exit(1);
  }
}

sqlite3* LoadSqlite(const Work& w, const std::string& path) {
  std::filesystem::remove(path);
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
  return db;
}

void LoadSqlite(benchmark::State& state) {
  const Work& w = TheWork();
  for (auto _ : state) {
    sqlite3* db = LoadSqlite(w, w.folder + "/load.sqlite");
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void LookupSqlite(benchmark::State& state) {
  const Work& w = TheWork();
  sqlite3* db = LoadSqlite(w, w.folder + "/lookup.sqlite");
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT node FROM names WHERE name = ?1", -1, &select, nullptr) != SQLITE_OK) {
    Die("prepare select");
  }
  for (auto _ : state) {
    Exec(db, "BEGIN");
    size_t found = 0;
    for (const std::string& name : w.lookups) {
      sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (sqlite3_step(select) == SQLITE_ROW) ++found;
      sqlite3_reset(select);
    }
    Exec(db, "COMMIT");
    if (found != w.hits) Die("finding the names in SQLite");
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
}

BENCHMARK(LoadOurs)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(LoadSqlite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(LookupOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(LookupSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const Work& w = TheWork();
  std::printf("%zu names, %zu lookups (%zu of them names of nodes)\n", w.names.size(), w.lookups.size(),
              w.hits);
  int rc = bench::RunAndCompare(argc, argv,
                                {{"LoadOurs/iterations:2/real_time", "LoadSqlite/iterations:2/real_time"},
                                 {"LookupOurs/iterations:3/real_time", "LookupSqlite/iterations:3/real_time"}});
  std::filesystem::remove_all(w.folder);
  return rc;
}
