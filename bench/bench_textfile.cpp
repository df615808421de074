// Reading a CR LF text file line by line: TextFile::ReadLine against
// std::getline on an std::ifstream (with the CR dropped), and writing it
// with TextFile::WriteLine against an std::ofstream. Prints our time over
// the peer's. Our writes put the file in place durably (synced, then
// renamed over the old one), which the peer does not: compare CPU times for
// the buffering itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/TextFile.h"

namespace {

std::string& Path() {
  static std::string path;
  return path;
}

constexpr int kLines = 200000;

std::string Line(int i) {
  return "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 70), 'x');
}

void MakeFile() {
  char folder[] = "/tmp/varn-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  Path() = std::string(folder) + "/lines.txt";
  std::ofstream out(Path(), std::ios::binary);
  for (int i = 0; i < kLines; ++i) out << Line(i) << "\r\n";
}

void ReadOurs(benchmark::State& state) {
  char line[256];
  for (auto _ : state) {
    TextFileRec* file = nullptr;
    if (!TextFile::OpenExisting(file, Path(), TextFile::kShareRead)) std::abort();
    size_t total = 0;
    while (!TextFile::EndOfFile(file)) total += TextFile::ReadLine(line, file);
    TextFile::Close(file);
    benchmark::DoNotOptimize(total);
  }
}

void ReadPeer(benchmark::State& state) {
  std::string line;
  for (auto _ : state) {
    std::ifstream in(Path(), std::ios::binary);
    size_t total = 0;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      total += line.size();
    }
    benchmark::DoNotOptimize(total);
  }
}

void WriteOurs(benchmark::State& state) {
  std::string out = Path() + ".ours";
  for (auto _ : state) {
    TextFileRec* file = nullptr;
    if (!TextFile::Create(file, out)) std::abort();
    for (int i = 0; i < kLines; i += 7)
      TextFile::WriteLine("some line of text with a few words", file);
    TextFile::Close(file);
  }
  std::remove(out.c_str());
}

void WritePeer(benchmark::State& state) {
  std::string out = Path() + ".peer";
  for (auto _ : state) {
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < kLines; i += 7)
      file << "some line of text with a few words"
           << "\r\n";
    file.close();
  }
  std::remove(out.c_str());
}

BENCHMARK(ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePeer)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      real_[run.benchmark_name()] = run.GetAdjustedRealTime();
      cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* what : {"Read", "Write"}) {
      std::string ours = std::string(what) + "Ours", peer = std::string(what) + "Peer";
      if (real_[peer] > 0 && cpu_[peer] > 0) {
        std::printf("%s: TextFile / iostream = %.2f (CPU %.2f)\n", what, real_[ours] / real_[peer],
                    cpu_[ours] / cpu_[peer]);
      }
    }
  }

 private:
  std::map<std::string, double> real_;
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  MakeFile();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::string folder = Path().substr(0, Path().find_last_of('/'));
  std::remove(Path().c_str());
  ::rmdir(folder.c_str());
  return 0;
}
