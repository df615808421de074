// Paired runs of our code and a peer: each repetition times both, the one
// that goes first swapping every time, and one line gives the medians per
// item and the median, minimum and maximum of the paired ratios ours/peer
// (and a row of the table of bench/run-all.sh, see Harness.h). In one
// process, after one warm-up of each: for work that leaves no state behind.
#pragma once

#include <errno.h>  // program_invocation_short_name

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/Harness.h"

namespace bench {

inline double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// unitsPerSecond: 1e9 prints nanoseconds per item, 1e6 microseconds.
inline void Compare(const char* name, size_t n, int repetitions, const std::function<void()>& ours,
                    const std::function<void()>& peer, double unitsPerSecond = 1e9) {
  std::vector<double> a, b, ratios;
  ours();  // warm both up once
  peer();
  for (int r = 0; r < repetitions; ++r) {
    double x, y;
    if (r % 2 == 0) {
      x = Seconds(ours);
      y = Seconds(peer);
    } else {
      y = Seconds(peer);
      x = Seconds(ours);
    }
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(x / y);
  }
  const double items = static_cast<double>(n);
  const Spread spread{Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                      *std::max_element(ratios.begin(), ratios.end())};
  std::printf("%-10s %9zu %12.1f %12.1f %8.2f %8.2f %8.2f\n", name, n, Median(a) * unitsPerSecond / items,
              Median(b) * unitsPerSecond / items, spread.median, spread.min, spread.max);
  std::fflush(stdout);
  // For the table of bench/run-all.sh, named after the program.
  std::string program = program_invocation_short_name;
  if (program.rfind("bench_", 0) == 0) program.erase(0, 6);
  TableRow(program + " " + name, n, Median(a) / items, Median(b) / items, spread);
}

}  // namespace bench
