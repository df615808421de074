// The shared frame of the benchmarks: ours and a peer on the same work,
// measured so that a sceptic can accept the figures.
//
// - Each measurement runs in a child process of its own (InChild): it
//   starts from the state the benchmark's parent had (the work generated
//   once, the heap untouched by earlier runs), so what one run leaves in
//   the allocator or the caches of the process never helps or hinders the
//   next. Measurements too short for a process of their own repeat a fixed
//   number of iterations after a warm-up inside it.
// - At least 5 repetitions, ours and the peer alternating (ours first in
//   even repetitions, the peer first in odd ones), each repetition giving
//   one paired ratio ours / peer of the times; below 1 ours is faster.
// - Printed per work and size: the medians of both sides in microseconds
//   per item, and the median, minimum and maximum of the paired ratios.
//
// Every row also goes, tab-separated, to the file named by the environment
// variable VARN_BENCH_TABLE when it is set: bench/run-all.sh collects them
// there into one table.
//
// Command line of the benchmarks built on it: [size...] [-r repetitions];
// sizes may end in k or M (100k, 1M, 4M).
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

[[noreturn]] inline void Die(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(1);
}

// ------------------------------------------------------------ the command

struct Options {
  std::vector<uint64_t> sizes;
  int repetitions = 5;
};

// "100k" 100000, "4M" 4000000, "1500" 1500; 0 for anything else.
inline uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || v <= 0) return 0;
  if (*end == 'k' || *end == 'K') v *= 1e3, ++end;
  else if (*end == 'M' || *end == 'm') v *= 1e6, ++end;
  return *end == 0 ? static_cast<uint64_t>(v + 0.5) : 0;
}

// [size...] [-r repetitions]; the sizes given, else the defaults. Fewer
// than 5 repetitions are allowed for trial runs only and say so.
inline Options ParseOptions(int argc, char** argv, std::vector<uint64_t> defaults) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      o.repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (uint64_t size = ParseSize(argv[i])) {
      o.sizes.push_back(size);
    } else {
      std::fprintf(stderr, "usage: %s [size...] [-r repetitions]\n", argv[0]);
      std::exit(2);
    }
  }
  if (o.sizes.empty()) o.sizes = std::move(defaults);
  if (o.repetitions < 5) std::printf("(%d repetitions: a trial run, not a result)\n", o.repetitions);
  return o;
}

inline std::string SizeText(uint64_t n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
  if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}

// ------------------------------------------------------------- measuring

// Runs `run` in a child process and gives back the numbers it returned
// (seconds of its phases, and anything else it reports). A child that
// fails (exits other than normally, or returns nothing) ends the benchmark.
inline std::vector<double> InChild(const std::function<std::vector<double>()>& run) {
  std::fflush(nullptr);
  // The parent's free memory gathered up first: a child inheriting a heap
  // of many small freed blocks (the work's generation leaves them) would
  // spend its first allocations sorting them out, on either side.
  ::malloc_trim(0);
  int pipe[2];
  if (::pipe(pipe) != 0) Die("bench", "pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) Die("bench", "fork failed");
  if (pid == 0) {
    ::close(pipe[0]);
    std::vector<double> result = run();
    std::fflush(nullptr);
    const char* bytes = reinterpret_cast<const char*>(result.data());
    size_t left = result.size() * sizeof(double);
    while (left > 0) {
      ssize_t n = ::write(pipe[1], bytes, left);
      if (n <= 0) ::_exit(1);
      bytes += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::vector<double> result;
  double value;
  size_t have = 0;
  char* into = reinterpret_cast<char*>(&value);
  for (;;) {
    ssize_t n = ::read(pipe[0], into + have, sizeof value - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof value) {
      result.push_back(value);
      have = 0;
    }
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || result.empty()) {
    Die("bench", "a measurement failed (see above)");
  }
  return result;
}

// Seconds per iteration of f over `iterations` calls, after `warmUp`
// untimed calls.
inline double PerIteration(const std::function<void()>& f, int iterations, int warmUp = 1) {
  for (int i = 0; i < warmUp; ++i) f();
  auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) f();
  return Seconds(start) / iterations;
}

// ----------------------------------------------------------- the figures

struct Spread {
  double median = 0, min = 0, max = 0;
};

// The median (of an even count, the mean of the middle two), the least and
// the greatest.
inline Spread Summarise(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.min = values.front();
  s.max = values.back();
  return s;
}

// Prints the heading of the rows below.
inline void Heading() {
  std::printf("%-34s %6s %12s %12s %8s %8s %8s\n", "work", "size", "ours us/it", "peer us/it", "ratio",
              "min", "max");
}

// A row for the table of bench/run-all.sh only (nothing printed), for
// benchmarks that print their figures in a form of their own: seconds per
// item of both sides (peer 0: none) and the spread of the ratios ours/peer.
inline void TableRow(const std::string& work, uint64_t size, double oursPerItem, double peerPerItem,
                     const Spread& ratio) {
  const char* table = std::getenv("VARN_BENCH_TABLE");
  if (table == nullptr) return;
  std::FILE* out = std::fopen(table, "a");
  if (out == nullptr) return;
  if (peerPerItem > 0) {
    std::fprintf(out, "%s\t%s\t%.4f\t%.4f\t%.3f\t%.3f\t%.3f\n", work.c_str(), SizeText(size).c_str(),
                 oursPerItem * 1e6, peerPerItem * 1e6, ratio.median, ratio.min, ratio.max);
  } else {
    std::fprintf(out, "%s\t%s\t%.4f\t-\t-\t-\t-\n", work.c_str(), SizeText(size).c_str(), oursPerItem * 1e6);
  }
  std::fclose(out);
}

// The spread of ratios given the other way round (peer/ours).
inline Spread Inverse(const Spread& s) {
  return {s.median > 0 ? 1 / s.median : 0, s.max > 0 ? 1 / s.max : 0, s.min > 0 ? 1 / s.min : 0};
}

// One row: the sides' medians in microseconds per item and the spread of
// the paired ratios. A peer that could not run gives peer 0 and no ratio.
inline void Row(const std::string& work, uint64_t size, double oursPerItem, double peerPerItem,
                const Spread& ratio) {
  const bool peer = peerPerItem > 0;
  char line[256];
  if (peer) {
    std::snprintf(line, sizeof line, "%-34s %6s %12.4f %12.4f %8.3f %8.3f %8.3f", work.c_str(),
                  SizeText(size).c_str(), oursPerItem * 1e6, peerPerItem * 1e6, ratio.median, ratio.min,
                  ratio.max);
  } else {
    std::snprintf(line, sizeof line, "%-34s %6s %12.4f %12s %8s %8s %8s", work.c_str(),
                  SizeText(size).c_str(), oursPerItem * 1e6, "-", "-", "-", "-");
  }
  std::printf("%s\n", line);
  std::fflush(stdout);
  TableRow(work, size, oursPerItem, peerPerItem, ratio);
}

// The times of one work measured in repetitions, phase by phase: each
// side's run gives the seconds of every phase (and may give more numbers
// after them, which are kept for the caller, such as a checksum).
struct Phase {
  std::string work;  // the row's name
  double items = 0;  // items the phase handles, for the cost per item
};

struct Pairs {
  std::vector<std::vector<double>> ours, peer;  // per repetition: the numbers a run gave

  // The row of phase i.
  void Report(const Phase& phase, size_t i, uint64_t size) const {
    std::vector<double> a, b, ratios;
    for (size_t r = 0; r < ours.size(); ++r) {
      a.push_back(ours[r][i]);
      if (r < peer.size()) {
        b.push_back(peer[r][i]);
        ratios.push_back(peer[r][i] > 0 ? ours[r][i] / peer[r][i] : 0);
      }
    }
    double items = phase.items > 0 ? phase.items : 1;
    Row(phase.work, size, Summarise(a).median / items, b.empty() ? 0 : Summarise(b).median / items,
        Summarise(ratios));
  }
};

// Runs both sides `repetitions` times, alternating which goes first, each
// run in a child process; without a peer (nullptr) only ours runs. `check`
// sees the numbers of both runs of a repetition (to compare checksums).
inline Pairs Alternate(int repetitions, const std::function<std::vector<double>()>& ours,
                       const std::function<std::vector<double>()>& peer,
                       const std::function<void(const std::vector<double>&, const std::vector<double>&)>&
                           check = nullptr) {
  Pairs p;
  for (int r = 0; r < repetitions; ++r) {
    std::vector<double> a, b;
    if (r % 2 == 0 || !peer) {
      a = InChild(ours);
      if (peer) b = InChild(peer);
    } else {
      b = InChild(peer);
      a = InChild(ours);
    }
    if (check && peer) check(a, b);
    p.ours.push_back(std::move(a));
    if (peer) p.peer.push_back(std::move(b));
  }
  return p;
}

// Prints the rows of all phases.
inline void Report(const Pairs& pairs, const std::vector<Phase>& phases, uint64_t size) {
  for (size_t i = 0; i < phases.size(); ++i) pairs.Report(phases[i], i, size);
}

}  // namespace bench
