// ListRec append/find and HashTable insert/find against std::unordered_map
// on one million keys.
#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/Ratio.h"
#include "foundation/HashTable.h"
#include "foundation/List.h"

namespace {

constexpr int kKeys = 1'000'000;

// Addresses as a heap hands them out, then looked up in random order.
std::vector<void*> Pointers() {
  std::vector<void*> items(kKeys);
  for (int i = 0; i < kKeys; ++i) items[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(i) * 16 + 4096);
  return items;
}

template <typename T>
std::vector<T> Shuffled(std::vector<T> v) {
  std::shuffle(v.begin(), v.end(), std::mt19937(42));
  return v;
}

void ListAppendFind(benchmark::State& state) {
  static const std::vector<void*> items = Pointers();
  static const std::vector<void*> probes = Shuffled(items);
  for (auto _ : state) {
    ListRec* list = List::Create();
    for (void* item : items) List::Append(list, item);
    size_t found = 0;
    for (void* item : probes) found += List::Find(list, item);
    benchmark::DoNotOptimize(found);
    List::Dispose(list);
  }
}

void UnorderedSetInsertFind(benchmark::State& state) {
  static const std::vector<void*> items = Pointers();
  static const std::vector<void*> probes = Shuffled(items);
  for (auto _ : state) {
    std::unordered_set<void*> set;
    for (void* item : items) set.insert(item);
    size_t found = 0;
    for (void* item : probes) found += set.count(item);
    benchmark::DoNotOptimize(found);
  }
}

std::vector<int32_t> Keys() {
  std::vector<int32_t> keys(kKeys);
  uint32_t x = 12345;
  for (auto& k : keys) k = static_cast<int32_t>(x = x * 1664525u + 1013904223u);
  return keys;
}

void HashTableInsertFind(benchmark::State& state) {
  static const std::vector<int32_t> keys = Keys();
  for (auto _ : state) {
    HashTableRec* table = HashTable::New();
    for (int32_t k : keys) HashTable::Insert(table, k, static_cast<uint32_t>(k) ^ 0x5555u);
    uint64_t sum = 0;
    uint32_t value;
    for (int32_t k : keys) sum += HashTable::Lookup(table, k, value) ? value : 0;
    benchmark::DoNotOptimize(sum);
    HashTable::Free(table);
  }
}

void UnorderedMapInsertFind(benchmark::State& state) {
  static const std::vector<int32_t> keys = Keys();
  for (auto _ : state) {
    std::unordered_map<int32_t, uint32_t> map;
    for (int32_t k : keys) map.emplace(k, static_cast<uint32_t>(k) ^ 0x5555u);
    uint64_t sum = 0;
    for (int32_t k : keys) {
      auto it = map.find(k);
      sum += it == map.end() ? 0 : it->second;
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(ListAppendFind)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedSetInsertFind)->Unit(benchmark::kMillisecond);
BENCHMARK(HashTableInsertFind)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedMapInsertFind)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunAndCompare(argc, argv, {{"ListAppendFind", "UnorderedSetInsertFind"},
                                           {"HashTableInsertFind", "UnorderedMapInsertFind"}});
}
