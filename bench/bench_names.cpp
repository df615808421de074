// The name index against SQLite on the same work.
//
// Work at size n: n distinct names (letters and blanks, 4 to 24
// characters, mixed case) are given to as many new nodes, each as the
// node's plain name entered into the name index (load), and the model is
// closed, its changes written back (close); then it is opened again and n
// names are looked up, half of them names of nodes in another mix of
// capitals, half names no node has, and closed (lookup). Times per name.
// The SoundAs index, which SQLite has nothing like, is left out.
//
// SQLite in its best form for this work, with durability equal to ours
// (the rollback journal, synchronous FULL): a table of (node, name) made
// inside the load's transaction, filled with a prepared statement, and an
// index on the name that ignores case built after the load (it holds the
// node too, so a lookup reads the index alone); a cache that holds
// everything in memory, and reads through a memory map of the file (its
// lookups are some 15 per cent faster so); the lookups through one
// prepared statement in one read transaction.
//
// Usage: bench_names [size...] [-r repetitions]   (100k 1M 4M, 5)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/Harness.h"
#include "bench/Sqlite.h"
#include "foundation/Basics.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKtext.h"

namespace {

using bench::Clock;
using bench::Exec;
using bench::Prepare;
using bench::Seconds;

[[noreturn]] void Die(const std::string& what) {
  bench::Die("bench_names", what + " failed (" + std::to_string(Basics::ErrorCode()) + ")");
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

Work MakeWork(size_t n) {
  Work w;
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
}

// ------------------------------------------------------------------- ours

struct Model {
  VKdbase::Handle db = 0;
  std::unique_ptr<NameIndex> names;
  TextModel texts;

  explicit Model(VKdbase::Handle handle) : db(handle) {
    if (db == 0) Die("opening the model");
    names = VKbtree::New(db);
    texts.database = db;
    texts.names = names.get();
  }
  void Close() {
    if (!VKbtree::Close(names) || !VKdbase::Close(db)) Die("closing the model");
  }
};

// Seconds of load, close and lookup, then the names found.
std::vector<double> Ours(const Work& w, const std::string& folder) {
  const std::string path = folder + "/names.vdb";
  std::filesystem::remove(path);
  auto start = Clock::now();
  Model m(VKdbase::Create(path));
  NodeRecord n;
  n.flags = 1;
  for (const std::string& name : w.names) {
    NodeId node = VKdbase::AddNode(m.db, n);
    uint32_t first = 0;
    if (node == 0 || !VKtext::AddText(name, first, true, 0, node, m.texts)) Die("VKtext::AddText");
    NodeRecord r = n;
    r.firstText = first;
    if (!VKdbase::SetNode(m.db, node, r)) Die("VKdbase::SetNode");
  }
  double load = Seconds(start);
  start = Clock::now();
  m.Close();
  double close = Seconds(start);

  start = Clock::now();
  Model again(VKdbase::Open(path));
  size_t found = 0;
  for (const std::string& name : w.lookups) found += VKtext::FindNamed(name, again.texts) != 0;
  again.Close();
  double lookup = Seconds(start);
  std::filesystem::remove(path);
  return {load, close, lookup, static_cast<double>(found)};
}

// ----------------------------------------------------------------- SQLite

std::vector<double> Peer(const Work& w, const std::string& folder) {
  const std::string path = folder + "/names.sqlite";
  std::filesystem::remove(path);
  auto start = Clock::now();
  sqlite3* db = bench::OpenDurable(path);
  Exec(db, "BEGIN");
  Exec(db, "CREATE TABLE names (node INTEGER PRIMARY KEY, name TEXT)");
  sqlite3_stmt* insert = Prepare(db, "INSERT INTO names (name) VALUES (?1)");
  for (const std::string& name : w.names) {
    sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) bench::Die("bench_names", "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Exec(db, "CREATE INDEX names_by_name ON names (name COLLATE NOCASE)");
  double load = Seconds(start);
  start = Clock::now();
  Exec(db, "COMMIT");
  sqlite3_close(db);
  double close = Seconds(start);

  start = Clock::now();
  db = bench::OpenDurable(path);
  sqlite3_stmt* select = Prepare(db, "SELECT node FROM names WHERE name = ?1 COLLATE NOCASE");
  Exec(db, "BEGIN");
  size_t found = 0;
  for (const std::string& name : w.lookups) {
    sqlite3_bind_text(select, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    if (sqlite3_step(select) == SQLITE_ROW) ++found;
    sqlite3_reset(select);
  }
  Exec(db, "COMMIT");
  sqlite3_finalize(select);
  sqlite3_close(db);
  double lookup = Seconds(start);
  std::filesystem::remove(path);
  return {load, close, lookup, static_cast<double>(found)};
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {100000, 1000000, 4000000});
  std::string folder = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) Die("mkdtemp");
  std::printf("name index against SQLite (index on the name built after the load, synchronous FULL); "
              "n names, n lookups (half hits); times per name\n");
  bench::Heading();
  for (uint64_t n : options.sizes) {
    Work w = MakeWork(n);
    const double items = static_cast<double>(n);
    bench::Pairs pairs = bench::Alternate(
        options.repetitions, [&] { return Ours(w, folder); }, [&] { return Peer(w, folder); },
        [&](const std::vector<double>& a, const std::vector<double>& b) {
          if (a[3] != static_cast<double>(w.hits) || b[3] != a[3]) {
            bench::Die("bench_names", "the names found differ");
          }
        });
    bench::Report(pairs, {{"names load / SQLite", items}, {"names close / SQLite commit", items},
                          {"names open+lookup / SQLite", items}},
                  n);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
