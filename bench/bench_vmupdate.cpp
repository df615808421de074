// Changing and querying models through compiled modules.
//
// 1. Load: n instances and 3n checked links. Each row is one query of a
//    compiled task, run as the dispatcher runs it (VMexec::RunTask: the
//    arguments bound, the nodes found by name):
//      ADD NODECLASS $name %x PARENTS Item;
//      ADD LINK %x.refers.systemDefinition.%a;  (and %b, %c)
//    every new node checked for a unique name and every link through the
//    link tests (sanction, value node, reflexivity, redundancy, asymmetry,
//    cardinality); each row links its node to three distinct earlier ones
//    (three seed instances made before the timing start the chain). The
//    model is closed at the end (written back under its journal, synced).
//    The peer is SQLite in its best form for the same rows: prepared
//    statements in one transaction, with the durability of its defaults
//    (rollback journal, synchronous FULL), foreign keys on, a UNIQUE name,
//    and the links keyed (tail, class, qualifier, head) so that a repeated
//    link is refused as ours is; link ends are given by name on both
//    sides.
// 2. Select: 1,000 queries of a compiled task with a named node,
//      FROM @db TO `out SELECT NODES %n.refers.*.?x;
//    answering the names of the nodes found, against SQLite joining the
//    links of the node of that name to the names of their heads (a prepared
//    statement that searches the UNIQUE name index, the links' key by
//    (tail, class) and the heads by row id; the file held in exclusive
//    locking mode, as the model is held by its server). Each row twice,
//    against SQLite reading its pages into its cache and against SQLite
//    with the file mapped ("mapped"): the faster form depends on the size.
//    Two kinds of rows:
//    - cold: each run opens the file, asks the 1,000 questions and closes
//      it (the model reads the pages the questions reach, SQLite its
//      pages; the system's file cache is warm for both);
//    - warm: the file stays open (the model, or the database with its
//      statement) and each run asks 1,000 new questions (other instances:
//      what either side keeps of the nodes asked before does not answer
//      them). Before the runs, each side looks up the name of every
//      instance once, untimed (ours through a task that only binds %n,
//      which reads the name's text record; SQLite through its UNIQUE name
//      index to the instance's row): the name index is then as a server
//      that has answered for a while holds it, on both sides. Without
//      this the model's name index settles during the timed runs (it builds
//      its lookup aids after a number of searches that grows with the
//      model), and one run of the five pays for it (2.3-2.6 times the others
//      at 100k).
//    Before the rows, each side answers every question once on a fresh
//    open and the answers (the names, each question's sorted) must be the
//    same on both sides.
//
// The load includes each side's set-up (a new model with its system nodes,
// or a new database with its tables). Runs alternate (bench/Paired.h: ours
// first in even repetitions, the peer first in odd ones), 5 pairs per size
// after a warm-up of each;
// printed are the medians of the cost per item (a row, or a query) in
// microseconds and the median, minimum and maximum of the paired ratios
// (ours / peer; below 1 ours is faster).
//
// Usage: bench_vmupdate [instances...]   (default 10000 100000 1000000)
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "compiler/WFcompiler.h"
#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "server/VKclients.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"
#include "vm/code/ModuleFile.h"
#include "bench/Paired.h"
#include "bench/Sqlite.h"
#include "bench/VmHost.h"

namespace {

using bench::Exec;
using bench::Prepare;

constexpr int kRepetitions = 5;
constexpr int kQueries = 1000;
constexpr int kSeeds = 3;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "bench_vmupdate: %s (%d %s)\n", what.c_str(), Basics::ErrorCode(),
               std::string(Basics::ErrorText()).c_str());
  std::exit(1);
}

const char kSource[] =
    "MODULE Load;\n"
    "CLIENT TASK Setup @db;\nBEGIN\n"
    "  UPDATE @db\n"
    "    ADD LINKCLASS 'refers' PARENTS topLinkClass;\n"
    "    ADD NODECLASS 'Item' PARENTS topNodeClass;\n"
    "    ADD NODECLASS 'seed0' PARENTS Item;\n"
    "    ADD NODECLASS 'seed1' PARENTS Item;\n"
    "    ADD NODECLASS 'seed2' PARENTS Item;\n"
    "END Setup;\n"
    "CLIENT TASK Row @db $name %a %b %c;\nDEFINE %x;\nBEGIN\n"
    "  UPDATE @db\n"
    "    ADD NODECLASS $name %x PARENTS Item;\n"
    "    ADD LINK %x.refers.systemDefinition.%a;\n"
    "    ADD LINK %x.refers.systemDefinition.%b;\n"
    "    ADD LINK %x.refers.systemDefinition.%c;\n"
    "END Row;\n"
    "CLIENT TASK Pick @db %n :`out;\nBEGIN\n"
    "  FROM @db TO `out SELECT NODES %n.refers.*.?x;\n"
    "END Pick;\n"
    "CLIENT TASK Find @db %n;\nBEGIN\n"
    "END Find;\n"
    "END Load\n";

// The rows: the name of instance i and the names of the three it links to.
struct Rows {
  std::vector<std::string> names;           // instances, then the seeds
  std::vector<std::array<uint32_t, 3>> to;  // indexes into names
  // Instances asked for: round 0 by every cold run, round k by the k-th
  // warm run of each side (the warm-up is the first).
  std::vector<std::vector<uint32_t>> rounds;
};

Rows MakeRows(uint32_t n) {
  Rows rows;
  std::mt19937 random(20240611u + n);
  for (uint32_t i = 0; i < n; ++i) rows.names.push_back("item" + std::to_string(i));
  for (int s = 0; s < kSeeds; ++s) rows.names.push_back("seed" + std::to_string(s));
  for (uint32_t i = 0; i < n; ++i) {
    std::array<uint32_t, 3> t{};
    // Three distinct earlier instances; the first rows use the seeds.
    for (int k = 0; k < 3; ++k) {
      for (;;) {
        const uint32_t pool = i + kSeeds;
        const uint32_t r = std::uniform_int_distribution<uint32_t>(0, pool - 1)(random);
        const uint32_t index = r < i ? r : n + (r - i);
        if (std::find(t.begin(), t.begin() + k, index) == t.begin() + k) {
          t[k] = index;
          break;
        }
      }
    }
    rows.to.push_back(t);
  }
  rows.rounds.resize(kRepetitions + 1);
  for (std::vector<uint32_t>& round : rows.rounds) {
    for (int q = 0; q < kQueries; ++q) round.push_back(std::uniform_int_distribution<uint32_t>(0, n - 1)(random));
  }
  return rows;
}

// ---- Ours ----

ClientRecord client;

struct Arguments {
  Memory::Holder<NListRec, NList::Dispose> list{NList::Create()};
  Text::Holder text{Text::Create(32)};
  void Model(VKmodel::Handle model) {
    NList::Add(list.get(), nullptr, Ident{static_cast<int32_t>(model), 0}, 0, NList::kModel, false);
  }
  void Add(std::string_view value, int32_t type) {
    Text::SetString(text.get(), value);
    NList::Add(list.get(), text.get(), Ident{}, 0, type, false);
  }
};

// Each question's answer: the names, sorted.
using Answers = std::vector<std::vector<std::string>>;

// One query; the number of answer items (their texts into `names` when
// given).
int32_t Query(const char* task, NListRec* arguments, std::vector<std::string>* names = nullptr) {
  Memory::Holder<NListRec, NList::Dispose> answers(NList::Create());
  VMtrace::Reset();
  Basics::ClearError();
  VMexec::RunTask(client, "Load", task, arguments, answers.get());
  if (Basics::Failed()) Die(std::string("the task ") + task + " failed");
  if (names != nullptr) {
    for (const NListItem* item = answers->first; item != nullptr; item = item->next) {
      names->push_back(Text::ToString(item->text));
    }
    std::sort(names->begin(), names->end());
  }
  return NList::Count(answers.get());
}

std::string OurPath(uint32_t n) { return bench::vmFolder + "/Models/load" + std::to_string(n) + ".vdb"; }

// The load: a fresh model, the set-up, the rows and the closing
// write-back.
void OurLoad(const Rows& rows) {
  const uint32_t n = static_cast<uint32_t>(rows.to.size());
  std::filesystem::remove(OurPath(n));
  VKmodel::Handle model = VKmodel::Create(OurPath(n), nullptr);
  if (model == 0) Die("cannot create the model");
  {
    Arguments a;
    a.Model(model);
    Query("Setup", a.list.get());
  }
  for (uint32_t i = 0; i < n; ++i) {
    Arguments a;
    a.Model(model);
    a.Add(rows.names[i], NList::kText);
    for (uint32_t t : rows.to[i]) a.Add(rows.names[t], NList::kNode);
    Query("Row", a.list.get());
  }
  VKmodel::Release(model);
}

VKmodel::Handle OurOpen(const Rows& rows) {
  VKmodel::Handle model = VKmodel::Open(OurPath(static_cast<uint32_t>(rows.to.size())));
  if (model == 0) Die("cannot open the model");
  return model;
}

// The questions on the open model.
void OurQueries(VKmodel::Handle model, const Rows& rows, const std::vector<uint32_t>& picks, size_t& found,
                Answers* answers = nullptr) {
  found = 0;
  for (uint32_t pick : picks) {
    Arguments a;
    a.Model(model);
    a.Add(rows.names[pick], NList::kNode);
    std::vector<std::string>* names = nullptr;
    if (answers != nullptr) names = &answers->emplace_back();
    found += static_cast<size_t>(Query("Pick", a.list.get(), names));
  }
}

// Every instance's name looked up once (the task binds %n and does
// nothing else).
void OurLookUps(VKmodel::Handle model, const Rows& rows) {
  const uint32_t n = static_cast<uint32_t>(rows.to.size());
  for (uint32_t i = 0; i < n; ++i) {
    Arguments a;
    a.Model(model);
    a.Add(rows.names[i], NList::kNode);
    Query("Find", a.list.get());
  }
}

void OurSelect(const Rows& rows, const std::vector<uint32_t>& picks, size_t& found, Answers* answers = nullptr) {
  VKmodel::Handle model = OurOpen(rows);
  OurQueries(model, rows, picks, found, answers);
  VKmodel::Release(model);
}

// ---- SQLite ----

void Step(sqlite3_stmt* s, const char* what) {
  if (sqlite3_step(s) != SQLITE_DONE) Die(what);
  sqlite3_reset(s);
}

std::string PeerPath(uint32_t n) { return bench::vmFolder + "/Models/load" + std::to_string(n) + ".sqlite"; }

void PeerLoad(const Rows& rows) {
  const uint32_t n = static_cast<uint32_t>(rows.to.size());
  std::filesystem::remove(PeerPath(n));
  sqlite3* db;
  if (sqlite3_open(PeerPath(n).c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
  Exec(db, "PRAGMA foreign_keys = ON");
  Exec(db, "PRAGMA cache_size = -1000000");
  Exec(db, "CREATE TABLE classes (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)");
  Exec(db, "CREATE TABLE instances (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, "
           "class INTEGER NOT NULL REFERENCES classes (id))");
  Exec(db, "CREATE TABLE links (tail INTEGER NOT NULL REFERENCES instances (id), "
           "class INTEGER NOT NULL REFERENCES classes (id), qualifier INTEGER NOT NULL, "
           "head INTEGER NOT NULL REFERENCES instances (id), PRIMARY KEY (tail, class, qualifier, head)) WITHOUT ROWID");
  Exec(db, "CREATE INDEX links_head ON links (head)");
  Exec(db, "INSERT INTO classes (name) VALUES ('Item'), ('refers')");
  Exec(db, "INSERT INTO instances (name, class) VALUES ('seed0', 1), ('seed1', 1), ('seed2', 1)");
  Exec(db, "BEGIN");
  sqlite3_stmt* node = Prepare(db, "INSERT INTO instances (name, class) VALUES (?, 1)");
  sqlite3_stmt* link = Prepare(db, "INSERT INTO links (tail, class, qualifier, head) "
                                   "SELECT ?, 2, 0, id FROM instances WHERE name = ?");
  for (uint32_t i = 0; i < n; ++i) {
    sqlite3_bind_text(node, 1, rows.names[i].data(), static_cast<int>(rows.names[i].size()), SQLITE_STATIC);
    Step(node, "insert instance");
    const sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    for (uint32_t t : rows.to[i]) {
      sqlite3_bind_int64(link, 1, id);
      sqlite3_bind_text(link, 2, rows.names[t].data(), static_cast<int>(rows.names[t].size()), SQLITE_STATIC);
      Step(link, "insert link");
      if (sqlite3_changes(db) != 1) Die("a link end was not found");
    }
  }
  sqlite3_finalize(node);
  sqlite3_finalize(link);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// The database open for the questions, with its statement.
struct PeerDb {
  sqlite3* db = nullptr;
  sqlite3_stmt* heads = nullptr;

  PeerDb(const Rows& rows, bool mapped) {
    if (sqlite3_open(PeerPath(static_cast<uint32_t>(rows.to.size())).c_str(), &db) != SQLITE_OK) Die("sqlite3_open");
    Exec(db, "PRAGMA cache_size = -1000000");
    // The file is this process's alone, as a model is the server's: without
    // this, every question takes and drops the file lock and reads the
    // header again to learn whether its cache still holds (two thirds of its
    // time warm).
    Exec(db, "PRAGMA locking_mode = EXCLUSIVE");
    if (mapped) Exec(db, "PRAGMA mmap_size = 4000000000");
    heads = Prepare(db,
                    "SELECT h.name FROM instances t JOIN links l ON l.tail = t.id AND l.class = 2 "
                    "JOIN instances h ON h.id = l.head WHERE t.name = ?");
  }
  ~PeerDb() {
    sqlite3_finalize(heads);
    sqlite3_close(db);
  }
};

void PeerQueries(PeerDb& p, const Rows& rows, const std::vector<uint32_t>& picks, size_t& found,
                 Answers* answers = nullptr) {
  found = 0;
  std::string name;
  for (uint32_t pick : picks) {
    sqlite3_bind_text(p.heads, 1, rows.names[pick].data(), static_cast<int>(rows.names[pick].size()), SQLITE_STATIC);
    std::vector<std::string>* names = nullptr;
    if (answers != nullptr) names = &answers->emplace_back();
    while (sqlite3_step(p.heads) == SQLITE_ROW) {
      name.assign(reinterpret_cast<const char*>(sqlite3_column_text(p.heads, 0)));
      if (names != nullptr) names->push_back(name);
      ++found;
    }
    if (names != nullptr) std::sort(names->begin(), names->end());
    sqlite3_reset(p.heads);
  }
}

void PeerLookUps(PeerDb& p, const Rows& rows) {
  sqlite3_stmt* find = Prepare(p.db, "SELECT class FROM instances WHERE name = ?");
  const uint32_t n = static_cast<uint32_t>(rows.to.size());
  for (uint32_t i = 0; i < n; ++i) {
    sqlite3_bind_text(find, 1, rows.names[i].data(), static_cast<int>(rows.names[i].size()), SQLITE_STATIC);
    if (sqlite3_step(find) != SQLITE_ROW) Die("an instance was not found by its name");
    sqlite3_reset(find);
  }
  sqlite3_finalize(find);
}

void PeerSelect(const Rows& rows, bool mapped, const std::vector<uint32_t>& picks, size_t& found,
                Answers* answers = nullptr) {
  PeerDb p(rows, mapped);
  PeerQueries(p, rows, picks, found, answers);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes{10000, 100000, 1000000};
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<uint32_t>(std::strtoul(argv[i], nullptr, 10)));
  }
  bench::StartVm("vmupdate");
  bench::InstallModule("Load", kSource);

  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "n", "ours us/it", "peer us/it", "ratio", "min", "max");
  for (uint32_t n : sizes) {
    const Rows rows = MakeRows(n);
    std::printf("-- %u instances, %u checked links\n", n, 3 * n);
    // load: one row is a node and its three links; select: one query.
    bench::Compare("load", n, kRepetitions, [&] { OurLoad(rows); }, [&] { PeerLoad(rows); }, 1e6);
    // Both sides give the same answers to every question of every round,
    // each the node's three heads.
    size_t ours = 0, peer = 0;
    for (const std::vector<uint32_t>& round : rows.rounds) {
      Answers ourAnswers, peerAnswers;
      OurSelect(rows, round, ours, &ourAnswers);
      PeerSelect(rows, false, round, peer, &peerAnswers);
      if (peer != static_cast<size_t>(kQueries) * 3 || ours != peer || ourAnswers != peerAnswers) {
        std::fprintf(stderr, "bench_vmupdate: the selections differ: ours %zu items, the peer %zu rows\n", ours,
                     peer);
        return 1;
      }
    }
    // The rows count queries: their names give the instances. Each row is
    // run against both forms of the peer (its pages read into its cache, or
    // mapped): which is faster depends on the size.
    for (bool mapped : {false, true}) {
      const std::string form = mapped ? " mapped " : " ";
      bench::Compare(("select cold" + form + bench::SizeText(n)).c_str(), kQueries, kRepetitions,
                     [&] { OurSelect(rows, rows.rounds[0], ours); },
                     [&] { PeerSelect(rows, mapped, rows.rounds[0], peer); }, 1e6);
    }
    for (bool mapped : {false, true}) {
      const std::string form = mapped ? " mapped " : " ";
      VKmodel::Handle model = OurOpen(rows);
      PeerDb db(rows, mapped);
      OurLookUps(model, rows);
      PeerLookUps(db, rows);
      size_t ourRound = 0, peerRound = 0;
      bench::Compare(
          ("select warm" + form + bench::SizeText(n)).c_str(), kQueries, kRepetitions,
          [&] { OurQueries(model, rows, rows.rounds[ourRound++], ours); },
          [&] { PeerQueries(db, rows, rows.rounds[peerRound++], peer); }, 1e6);
      VKmodel::Release(model);
    }
  }
  VKmodel::CloseAll();
  std::filesystem::remove_all(bench::vmFolder);
  return 0;
}
