// Runs the registered Google benchmarks, keeps each one's time per
// iteration, and prints the ratio of ours to the peer's for named pairs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  std::map<std::string, double> times;
};

// pairs: {ours, peer}; prints "ours / peer = ratio" (below 1: we are faster).
inline int RunAndCompare(int argc, char** argv, const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-40s %-40s %s\n", "ours", "peer", "time ratio (ours/peer)");
  for (const auto& [ours, peer] : pairs) {
    auto a = reporter.times.find(ours), b = reporter.times.find(peer);
    if (a == reporter.times.end() || b == reporter.times.end() || b->second == 0) continue;
    std::printf("%-40s %-40s %.2f\n", ours.c_str(), peer.c_str(), a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
