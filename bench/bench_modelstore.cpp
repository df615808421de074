// The model store against SQLite on the same work, and its write-back of a
// closed model against copying the file with cp and syncing the copy.
//
// Work at size n: n nodes and 3n links between random nodes, each link
// entered in its tail's outgoing and its head's incoming list (build); the
// model is closed, its changes written back (close); then it is opened
// again and every outgoing link of every node is walked, reading the
// node's and the link's fields, and closed (walk). Times per link.
//
// SQLite in its best form for this work, with durability equal to ours
// (the rollback journal, synchronous FULL, as our write-back syncs its
// journal and the file): the schema made inside the load's transaction; the
// links clustered by tail (a WITHOUT ROWID table keyed by tail and link),
// so that a node's outgoing links lie together as in a walk, and sorted by
// that key before they are inserted (the sort is timed with the load), so
// that the table grows at its end; the incoming lists as an index on head
// built after the load; a cache that holds everything in memory, as the
// model store does, and reads through a memory map of the file (as fast as
// without, for this walk). The walk is two scans in key order, the nodes
// and the clustered links, merged by the program: each node with the links
// whose tail it is (faster than one statement joining them, which searches
// the links once per node, and than a prepared statement per node).
//
// Usage: bench_modelstore [size...] [-r repetitions]   (100k 1M 4M, 5)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "bench/Programs.h"
#include "bench/Sqlite.h"
#include "foundation/Basics.h"
#include "modelstore/VKdbase.h"

namespace {

using bench::Clock;
using bench::Exec;
using bench::Prepare;
using bench::Seconds;

[[noreturn]] void Die(const std::string& what) {
  bench::Die("bench_modelstore", what + " failed (" + std::to_string(Basics::ErrorCode()) + ")");
}

struct Work {
  uint32_t nodes = 0;
  std::vector<std::pair<uint32_t, uint32_t>> links;  // (tail index, head index)
  std::vector<NodeId> positions;                     // where our nodes land: 75 + 30 k
};

Work MakeWork(uint32_t nodes) {
  Work w;
  w.nodes = nodes;
  std::mt19937 random(42);
  w.links.resize(3 * static_cast<size_t>(nodes));
  for (auto& p : w.links) p = {static_cast<uint32_t>(random() % nodes), static_cast<uint32_t>(random() % nodes)};
  w.positions.resize(nodes);
  for (uint32_t i = 0; i < nodes; ++i) w.positions[i] = 75 + 30 * i;
  return w;
}

// ------------------------------------------------------------------- ours

// Seconds of build, close and walk, then the checksum of the walk, and the
// seconds of cp + sync of the closed model.
std::vector<double> Ours(const Work& w, const std::string& folder) {
  const std::string path = folder + "/ours.vdb", copy = folder + "/copy.vdb";
  std::filesystem::remove(path);
  auto start = Clock::now();
  VKdbase::Handle db = VKdbase::Create(path);
  if (db == 0) Die("VKdbase::Create");
  std::vector<NodeId> ids(w.nodes);
  NodeRecord n;
  n.flags = 1;
  for (uint32_t i = 0; i < w.nodes; ++i) {
    n.classWord = i == 0 ? 0 : ids[i / 2];
    ids[i] = VKdbase::AddNode(db, n);
    if (ids[i] != w.positions[i]) Die("AddNode");
  }
  for (const auto& [tailIndex, headIndex] : w.links) {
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
  double build = Seconds(start);
  start = Clock::now();
  if (!VKdbase::Close(db)) Die("VKdbase::Close");
  double close = Seconds(start);

  start = Clock::now();
  db = VKdbase::Open(path);
  if (db == 0) Die("VKdbase::Open");
  uint64_t checksum = 0;
  for (NodeId node = VKdbase::FirstNode(db); node != 0; node = VKdbase::NextNode(db, node)) {
    if (!VKdbase::GetNode(db, node, n)) Die("GetNode");
    checksum += n.flags + n.classWord;
    for (LinkId link = n.firstOut; link != 0;) {
      LinkRecord l;
      if (!VKdbase::GetLink(db, link, l)) Die("GetLink");
      checksum += l.head + l.flags + l.linkClass + l.qualifier;
      link = l.nextOut;
    }
  }
  if (Basics::Failed()) Die("the walk");
  if (!VKdbase::Close(db)) Die("VKdbase::Close");
  double walk = Seconds(start);

  // The same bytes through cp, and the copy synced, which is what the
  // write-back guarantees (the file is in the page cache for cp).
  start = Clock::now();
  if (!bench::RunProgram({"cp", path, copy}) || !bench::RunProgram({"sync", copy})) Die("cp and sync");
  double cp = Seconds(start);
  std::filesystem::remove(copy);
  std::filesystem::remove(path);
  return {build, close, walk, build + close + walk, static_cast<double>(checksum), cp};
}

// ----------------------------------------------------------------- SQLite

std::vector<double> Peer(const Work& w, const std::string& folder) {
  const std::string path = folder + "/peer.sqlite";
  std::filesystem::remove(path);
  auto start = Clock::now();
  sqlite3* db = bench::OpenDurable(path);
  Exec(db, "BEGIN");
  Exec(db, "CREATE TABLE nodes (id INTEGER PRIMARY KEY, firsttext INTEGER, flags INTEGER, class INTEGER)");
  Exec(db, "CREATE TABLE links (tail INTEGER, id INTEGER, flags INTEGER, class INTEGER, qualifier INTEGER, "
           "head INTEGER, PRIMARY KEY (tail, id)) WITHOUT ROWID");
  sqlite3_stmt* node = Prepare(db, "INSERT INTO nodes VALUES (?1, 0, 1, ?2)");
  for (uint32_t i = 0; i < w.nodes; ++i) {
    sqlite3_bind_int64(node, 1, w.positions[i]);
    sqlite3_bind_int64(node, 2, i == 0 ? 0 : w.positions[i / 2]);
    if (sqlite3_step(node) != SQLITE_DONE) bench::Die("bench_modelstore", "insert node");
    sqlite3_reset(node);
  }
  sqlite3_finalize(node);
  // The links in the clustered table's order: by tail, then by link.
  std::vector<std::pair<uint32_t, uint32_t>> sorted(w.links.size());  // (tail index, link index)
  for (uint32_t k = 0; k < w.links.size(); ++k) sorted[k] = {w.links[k].first, k};
  std::sort(sorted.begin(), sorted.end());
  sqlite3_stmt* link = Prepare(db, "INSERT INTO links VALUES (?1, ?2, 65536, ?3, 0, ?4)");
  for (const auto& [tailIndex, k] : sorted) {
    sqlite3_bind_int64(link, 1, w.positions[tailIndex]);
    sqlite3_bind_int64(link, 2, int64_t{k} + 1);
    sqlite3_bind_int64(link, 3, w.positions[1]);
    sqlite3_bind_int64(link, 4, w.positions[w.links[k].second]);
    if (sqlite3_step(link) != SQLITE_DONE) bench::Die("bench_modelstore", "insert link");
    sqlite3_reset(link);
  }
  sqlite3_finalize(link);
  Exec(db, "CREATE INDEX links_head ON links (head)");
  double build = Seconds(start);
  start = Clock::now();
  Exec(db, "COMMIT");
  sqlite3_close(db);
  double close = Seconds(start);

  start = Clock::now();
  db = bench::OpenDurable(path);
  uint64_t checksum = 0;
  // Two scans in key order, merged: each node, then the links whose tail
  // it is (every link has a node as its tail).
  sqlite3_stmt* nodes = Prepare(db, "SELECT id, flags, class FROM nodes ORDER BY id");
  sqlite3_stmt* links = Prepare(db, "SELECT tail, head, flags, class, qualifier FROM links ORDER BY tail, id");
  bool more = sqlite3_step(links) == SQLITE_ROW;
  while (sqlite3_step(nodes) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(nodes, 0);
    checksum += static_cast<uint64_t>(sqlite3_column_int64(nodes, 1) + sqlite3_column_int64(nodes, 2));
    for (; more && sqlite3_column_int64(links, 0) == id; more = sqlite3_step(links) == SQLITE_ROW) {
      checksum += static_cast<uint64_t>(sqlite3_column_int64(links, 1) + sqlite3_column_int64(links, 2) +
                                        sqlite3_column_int64(links, 3) + sqlite3_column_int64(links, 4));
    }
  }
  if (more) bench::Die("bench_modelstore", "a link whose tail is no node");
  sqlite3_finalize(nodes);
  sqlite3_finalize(links);
  sqlite3_close(db);
  double walk = Seconds(start);
  std::filesystem::remove(path);
  return {build, close, walk, build + close + walk, static_cast<double>(checksum)};
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {100000, 1000000, 4000000});
  std::string folder = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) Die("mkdtemp");
  std::printf("model store against SQLite (clustered by tail, synchronous FULL); n nodes, 3n links; "
              "times per link\n");
  bench::Heading();
  for (uint64_t n : options.sizes) {
    Work w = MakeWork(static_cast<uint32_t>(n));
    const double links = static_cast<double>(w.links.size());
    bench::Pairs pairs = bench::Alternate(
        options.repetitions, [&] { return Ours(w, folder); }, [&] { return Peer(w, folder); },
        [](const std::vector<double>& a, const std::vector<double>& b) {
          if (a[4] != b[4]) bench::Die("bench_modelstore", "the walks read different links");
        });
    bench::Report(pairs, {{"modelstore build / SQLite", links}, {"modelstore close / SQLite commit", links},
                          {"modelstore open+walk / SQLite", links}, {"modelstore total / SQLite", links}},
                  n);
    // The write-back against cp + sync of the same file, paired in each run.
    std::vector<double> close, cp, ratios;
    for (const auto& run : pairs.ours) {
      close.push_back(run[1]);
      cp.push_back(run[5]);
      ratios.push_back(run[1] / run[5]);
    }
    bench::Row("modelstore close / cp+sync", n, bench::Summarise(close).median / links,
               bench::Summarise(cp).median / links, bench::Summarise(ratios));
  }
  std::filesystem::remove_all(folder);
  return 0;
}
