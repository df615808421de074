// Link cursors against the raw record walk of the model store, on the same
// model: the cost the network adds on top of reading the records.
//
// Work: a model with its system nodes, 100 link classes in groups of ten
// below ten group classes (below topLinkClass), N plain nodes and 3N links
// between random nodes, each of a random one of the 100 classes, made
// through the network (entered in class order into both lists).
//
// Walks over every node (in the order of the node chain):
//   raw       the model store alone: the node's record, then each record
//             of its outgoing list (as the model store benchmark walks).
//   cursor    a link cursor over the node's outgoing links (the records
//             with their cloaks resolved, presented as relations).
//   hierarchy a class cursor for one of the group classes (made once per
//             group, restarted at each node), and for each link the test
//             whether its class is that group or below it (the class
//             closures held in the node cache): a search by class as the
//             link search makes it.
// After one untimed warm-up walk, each walk is paired with a raw walk of
// its own in every run, which of the two goes first swapping every run (7
// runs, at least 5); printed are the medians of both in microseconds per
// link and the median and spread (min, max) of the paired ratios.
//
// Usage: bench_network [nodes...] [-r runs]   (default 100000 1000000, 7 runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/Harness.h"
#include "foundation/Basics.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnet.h"
#include "network/VKnode.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_network: %s failed (%d %s)\n", what, Basics::ErrorCode(),
               std::string(Basics::ErrorText()).c_str());
  std::exit(1);
}

struct Network {
  VKmodel::Handle model = 0;
  std::vector<NodeId> groups;
  uint32_t links = 0;
};

Network Build(const std::string& path, uint32_t nodes, uint32_t links, double& seconds) {
  auto start = Clock::now();
  Network net;
  net.model = VKmodel::Create(path, nullptr);
  if (net.model == 0) Die("VKmodel::Create");
  NodeId top = VKmodel::SystemNode(net.model, VKbasic::kTopLinkClass);
  std::vector<NodeId> classes;
  for (int g = 0; g < 10; ++g) {
    NodeId group = 0;
    if (!VKbasic::NewLinkClass(group, "", "group" + std::to_string(g), 0, 0, top, net.model, nullptr)) {
      Die("NewLinkClass");
    }
    net.groups.push_back(group);
    for (int c = 0; c < 10; ++c) {
      NodeId linkClass = 0;
      std::string name = "class" + std::to_string(g * 10 + c);
      if (!VKbasic::NewLinkClass(linkClass, "", name, 0, 0, group, net.model, nullptr)) Die("NewLinkClass");
      classes.push_back(linkClass);
    }
  }
  std::vector<NodeId> ids(nodes);
  for (NodeId& id : ids) {
    id = VKnode::New(net.model, VKnode::kNode);
    if (id == 0) Die("VKnode::New");
  }
  std::mt19937 random(42);
  for (uint32_t i = 0; i < links; ++i) {
    NodeId tail = ids[random() % nodes], head = ids[random() % nodes];
    LinkId link;
    if (!VKbasic::AddLink(link, head, tail, 0, classes[random() % classes.size()], net.model)) Die("AddLink");
  }
  net.links = links;
  seconds = Seconds(start);
  return net;
}

// The model store benchmark's walk: node records and their outgoing lists.
uint64_t RawWalk(VKdbase::Handle db, uint64_t& count) {
  uint64_t sum = 0;
  NodeRecord n;
  for (NodeId node = VKdbase::FirstNode(db); node != 0; node = VKdbase::NextNode(db, node)) {
    if (!VKdbase::GetNode(db, node, n)) Die("GetNode");
    for (LinkId link = n.firstOut; link != 0;) {
      LinkRecord l;
      if (!VKdbase::GetLink(db, link, l)) Die("GetLink");
      sum += l.head;
      ++count;
      link = l.nextOut;
    }
  }
  return sum;
}

uint64_t CursorWalk(const Network& net, uint64_t& count) {
  VKdbase::Handle db = VKmodel::Database(net.model);
  uint64_t sum = 0;
  RelationRecord r;
  for (NodeId node = VKdbase::FirstNode(db); node != 0; node = VKdbase::NextNode(db, node)) {
    LinkCursor cursor = VKnet::NewCursor(r, node, net.model, 0);
    while (VKnet::NextOut(r, cursor)) {
      sum += r.head;
      ++count;
    }
  }
  if (Basics::Failed()) Die("cursor walk");
  return sum;
}

uint64_t HierarchyWalk(const Network& net, uint64_t& count) {
  VKdbase::Handle db = VKmodel::Database(net.model);
  uint64_t sum = 0;
  RelationRecord r;
  // One class cursor per group, restarted at each node.
  std::vector<LinkCursor> cursors;
  for (NodeId group : net.groups) cursors.push_back(VKnet::NewClassCursor(r, 0, group, 0, net.model));
  uint32_t i = 0;
  for (NodeId node = VKdbase::FirstNode(db); node != 0; node = VKdbase::NextNode(db, node)) {
    uint32_t g = i++ % net.groups.size();
    NodeId group = net.groups[g];
    LinkCursor& cursor = cursors[g];
    VKnet::ResetCursor(node, net.model, cursor);
    while (VKnet::NextOut(r, cursor)) {
      ++count;
      if (r.linkClass == group || VKnet::IsSubclassOf(group, r.linkClass, net.model)) sum += r.head;
    }
  }
  if (Basics::Failed()) Die("hierarchy walk");
  return sum;
}

// The paired times of one walk against the raw walk.
struct Ratios {
  std::vector<double> ours, peer, ratios;
  void Add(double a, double b) {
    ours.push_back(a);
    peer.push_back(b);
    ratios.push_back(a / b);
  }
  void Print(const char* name, uint64_t links) {
    const double perLink = 1.0 / static_cast<double>(links);
    bench::Row(std::string("network ") + name + " / raw walk", links, bench::Summarise(ours).median * perLink,
               bench::Summarise(peer).median * perLink, bench::Summarise(ratios));
  }
};

void Run(const std::string& folder, uint32_t nodes, int runs) {
  std::string path = folder + "/bench-" + std::to_string(nodes) + ".vdb";
  std::filesystem::remove(path);
  double build = 0;
  Network net = Build(path, nodes, nodes * 3, build);
  VKdbase::Handle db = VKmodel::Database(net.model);
  std::printf("%u nodes, %u links in 100 classes: built in %.2fs (%.2f us per link)\n", nodes, net.links, build,
              build * 1e6 / net.links);
  uint64_t count = 0;
  RawWalk(db, count);  // pages in memory, for both
  Ratios cursor, hierarchy;
  uint64_t rawSum = 0;
  auto timeRaw = [&] {
    uint64_t rawCount = 0;
    auto start = Clock::now();
    uint64_t sum = RawWalk(db, rawCount);
    double t = Seconds(start);
    if (rawSum != 0 && sum != rawSum) Die("raw walk");
    rawSum = sum;
    return t;
  };
  timeRaw();
  for (int run = 0; run < runs; ++run) {
    // Each walk paired with a raw walk of its own; which of the two goes
    // first swaps every run.
    auto timeCursor = [&] {
      uint64_t cursorCount = 0;
      auto start = Clock::now();
      uint64_t sum = CursorWalk(net, cursorCount);
      double t = Seconds(start);
      if (sum != rawSum || cursorCount != count) Die("cursor walk sees other links");
      return t;
    };
    auto timeHierarchy = [&] {
      uint64_t hierarchyCount = 0;
      auto start = Clock::now();
      HierarchyWalk(net, hierarchyCount);
      return Seconds(start);
    };
    const bool oursFirst = run % 2 == 0;
    double a = oursFirst ? timeCursor() : 0, b = timeRaw();
    if (!oursFirst) a = timeCursor();
    cursor.Add(a, b);
    a = oursFirst ? timeHierarchy() : 0;
    b = timeRaw();
    if (!oursFirst) a = timeHierarchy();
    hierarchy.Add(a, b);
  }
  cursor.Print("cursor", net.links + 0ull);
  hierarchy.Print("hierarchy", net.links + 0ull);
  VKmodel::Release(net.model);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint32_t> sizes;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      sizes.push_back(static_cast<uint32_t>(std::atol(argv[i])));
    }
  }
  if (sizes.empty()) sizes = {100000, 1000000};
  VKbasic::Init();
  std::string base = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) Die("mkdtemp");
  std::printf("link cursors against the raw record walk (time ratio, below 1: the cursor is faster)\n");
  for (uint32_t nodes : sizes) Run(base, nodes, runs);
  std::filesystem::remove_all(base);
  return 0;
}
