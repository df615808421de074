// Reading a generated 50 MB XML document: our reader (events only, and
// building the element tree) beside `xmllint --stream --noout` on the same
// file, timed as a whole process. Prints the ratios (xmllint time / ours:
// above 1 means ours is faster).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLlint.h"

extern char** environ;

namespace {

std::string documentPath;

// A projects-like document: indented elements with attributes, hexadecimal
// key texts, prose with entities and runs of blanks, comments.
void Generate(const std::string& path, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::exit(1);
  std::fputs("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n\r\n<Projects>\r\n", out);
  size_t written = 0;
  unsigned seed = 12345;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int p = 0; written < size; ++p) {
    char buffer[512];
    int n = std::snprintf(buffer, sizeof buffer,
                          "\t<Project secure=\"yes\" inactivityLimit=\"%d\">\r\n"
                          "\t\t<Name>Project %d</Name>\r\n\t\t<Home>C:\\Data\\p%d</Home>\r\n"
                          "\t\t<!-- users of project %d -->\r\n\t\t<Users>\r\n",
                          p % 60, p, p, p);
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    written += static_cast<size_t>(n);
    for (int u = 0; u < 20; ++u) {
      std::string key;
      for (int k = 0; k < 64; ++k) key += "0123456789abcdef"[next() >> 28];
      n = std::snprintf(buffer, sizeof buffer,
                        "\t\t\t<User name=\"user %d &amp; co\" access='%s'>%s</User>\r\n", u,
                        u % 3 == 0 ? "admin" : "read", key.c_str());
      std::fwrite(buffer, 1, static_cast<size_t>(n), out);
      written += static_cast<size_t>(n);
    }
    n = std::snprintf(buffer, sizeof buffer,
                      "\t\t</Users>\r\n\t\t<Note>Some   notes on &lt;project&gt; %d, with   "
                      "blanks\tand a <b>bold</b> word &#233;t&#xE9;.</Note>\r\n\t</Project>\r\n",
                      p);
    std::fwrite(buffer, 1, static_cast<size_t>(n), out);
    written += static_cast<size_t>(n);
  }
  std::fputs("</Projects>\r\n", out);
  std::fclose(out);
}

struct Counts {
  int64_t events = 0;
  int64_t bytes = 0;
};

bool Count(void* data, int32_t, const TextRec* text, const TextRec*) {
  auto* c = static_cast<Counts*>(data);
  ++c->events;
  c->bytes += Text::Length(text);
  return true;
}

void OurReader(benchmark::State& state) {
  Counts counts;
  XmlReader* reader = XMLlint::Create(Count, &counts);
  for (auto _ : state) {
    TextFileRec* file = nullptr;
    if (!TextFile::OpenShared(file, documentPath, TextFile::kSequentialScan, TextFile::kShareRead)) {
      state.SkipWithError("cannot open");
      break;
    }
    if (!XMLlint::ParseFile(file, *reader)) state.SkipWithError("not well-formed");
    TextFile::Close(file);
  }
  benchmark::DoNotOptimize(counts);
  state.counters["events"] = static_cast<double>(counts.events) / static_cast<double>(state.iterations());
  XMLlint::Dispose(reader);
}

void OurTree(benchmark::State& state) {
  for (auto _ : state) {
    XmlDoc* doc = XMLDocument::Create();
    if (XMLDocument::ParseFile(documentPath, doc) != 0) state.SkipWithError("not well-formed");
    XMLDocument::Dispose(doc);
  }
}

void Xmllint(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = 0;
    const char* argv[] = {"xmllint", "--stream", "--noout", documentPath.c_str(), nullptr};
    if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("xmllint not found");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("xmllint failed");
  }
}

BENCHMARK(OurReader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(OurTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;  // real time per iteration
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("varn-bench-xml-" + std::to_string(getpid()));
  fs::create_directories(folder);
  documentPath = (folder / "document.xml").string();
  Generate(documentPath, 50u << 20);
  std::printf("document: %s, %.1f MB\n", documentPath.c_str(),
              static_cast<double>(fs::file_size(documentPath)) / (1 << 20));

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  auto time = [&](const char* name) {
    auto it = recorder.seconds.find(name);
    return it == recorder.seconds.end() ? 0.0 : it->second;
  };
  double peer = time("Xmllint/iterations:5/real_time");
  double reader = time("OurReader/iterations:5/real_time");
  double tree = time("OurTree/iterations:3/real_time");
  std::printf("\n%-36s %10s %10s %8s\n", "work", "ours ms", "xmllint ms", "ratio");
  if (peer > 0 && reader > 0) {
    std::printf("%-36s %10.1f %10.1f %8.2f\n", "read 50 MB (events only)", reader * 1e3, peer * 1e3, peer / reader);
  }
  if (peer > 0 && tree > 0) {
    std::printf("%-36s %10.1f %10.1f %8.2f\n", "read 50 MB into an element tree", tree * 1e3, peer * 1e3, peer / tree);
  }
  fs::remove_all(folder);
  return 0;
}
