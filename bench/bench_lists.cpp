// The lists against the standard containers on the same keys.
//
// - ListRec: n pointers appended, then each found once in random order,
//   against std::unordered_set<void*> given reserve(n) first.
// - HashTableRec: n integer keys (a linear congruential sequence) inserted
//   with values, then each looked up, against std::unordered_map<int32_t,
//   uint32_t> given reserve(n) first.
// Both phases are timed apart (insert, find); the container is made and
// freed inside the first.
//
// Each measurement runs in a process of its own; below 1M keys it repeats
// the work a fixed number of times (1M / n) after one untimed round.
//
// Usage: bench_lists [size...] [-r repetitions]   (100k 1M 4M, 5)
#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/Harness.h"
#include "foundation/HashTable.h"
#include "foundation/List.h"

namespace {

using bench::Clock;
using bench::Seconds;

// Addresses as a heap hands them out, and the order they are looked up in.
struct PointerWork {
  std::vector<void*> items, probes;
};

PointerWork Pointers(uint64_t n) {
  PointerWork w;
  w.items.resize(n);
  for (uint64_t i = 0; i < n; ++i) w.items[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 4096);
  w.probes = w.items;
  std::shuffle(w.probes.begin(), w.probes.end(), std::mt19937(42));
  return w;
}

std::vector<int32_t> Keys(uint64_t n) {
  std::vector<int32_t> keys(n);
  uint32_t x = 12345;
  for (auto& k : keys) k = static_cast<int32_t>(x = x * 1664525u + 1013904223u);
  return keys;
}

// Runs round(insert, find) `rounds` times after `warm` untimed rounds; the
// seconds of each phase per round, then a checksum.
template <typename Round>
std::vector<double> Rounds(int rounds, int warm, Round round) {
  double insert = 0, find = 0, sum = 0;
  for (int r = 0; r < warm + rounds; ++r) {
    double i = 0, f = 0;
    sum = round(i, f);
    if (r >= warm) insert += i, find += f;
  }
  return {insert / rounds, find / rounds, sum};
}

void Check(const std::vector<double>& a, const std::vector<double>& b) {
  if (a[2] != b[2]) bench::Die("bench_lists", "ours and the peer found different keys");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {100000, 1000000, 4000000});
  bench::Heading();
  for (uint64_t n : options.sizes) {
    const int rounds = static_cast<int>(std::max<uint64_t>(1, 1000000 / n));
    const int warm = rounds > 1 ? 1 : 0;
    const double items = static_cast<double>(n);

    PointerWork pointers = Pointers(n);
    auto list = [&] {
      return Rounds(rounds, warm, [&](double& insert, double& find) {
        auto start = Clock::now();
        ListRec* l = List::Create();
        for (void* item : pointers.items) List::Append(l, item);
        insert = Seconds(start);
        start = Clock::now();
        size_t found = 0;
        for (void* item : pointers.probes) found += List::Find(l, item);
        find = Seconds(start);
        List::Dispose(l);
        return static_cast<double>(found);
      });
    };
    auto set = [&] {
      return Rounds(rounds, warm, [&](double& insert, double& find) {
        auto start = Clock::now();
        {
          std::unordered_set<void*> s;
          s.reserve(n);
          for (void* item : pointers.items) s.insert(item);
          insert = Seconds(start);
          start = Clock::now();
          size_t found = 0;
          for (void* item : pointers.probes) found += s.count(item);
          find = Seconds(start);
          return static_cast<double>(found);
        }
      });
    };
    bench::Report(bench::Alternate(options.repetitions, list, set, Check),
                  {{"ListRec append / unordered_set", items}, {"ListRec find / unordered_set", items}}, n);
    pointers = PointerWork();

    std::vector<int32_t> keys = Keys(n);
    auto table = [&] {
      return Rounds(rounds, warm, [&](double& insert, double& find) {
        auto start = Clock::now();
        HashTableRec* t = HashTable::New();
        for (int32_t k : keys) HashTable::Insert(t, k, static_cast<uint32_t>(k) ^ 0x5555u);
        insert = Seconds(start);
        start = Clock::now();
        uint64_t sum = 0;
        uint32_t value;
        for (int32_t k : keys) sum += HashTable::Lookup(t, k, value) ? value : 0;
        find = Seconds(start);
        HashTable::Free(t);
        return static_cast<double>(sum);
      });
    };
    auto map = [&] {
      return Rounds(rounds, warm, [&](double& insert, double& find) {
        auto start = Clock::now();
        std::unordered_map<int32_t, uint32_t> m;
        m.reserve(n);
        for (int32_t k : keys) m.emplace(k, static_cast<uint32_t>(k) ^ 0x5555u);
        insert = Seconds(start);
        start = Clock::now();
        uint64_t sum = 0;
        for (int32_t k : keys) {
          auto it = m.find(k);
          sum += it == m.end() ? 0 : it->second;
        }
        find = Seconds(start);
        return static_cast<double>(sum);
      });
    };
    bench::Report(bench::Alternate(options.repetitions, table, map, Check),
                  {{"HashTable insert / unordered_map", items}, {"HashTable find / unordered_map", items}}, n);
  }
  return 0;
}
