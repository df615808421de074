// Text files line by line: TextFile::ReadLine against std::getline on an
// std::ifstream (the carriage return dropped), and TextFile::WriteLine
// against an std::ofstream, on n lines of CR LF text.
//
// Equal durability when writing: ours writes a temporary file and puts it
// in place of the old one when closed (synced, renamed, the folder synced);
// the peer does the same with its stream (written, closed, fsync, rename,
// the folder synced). Reading goes from the page cache for both (one
// untimed reading first). Each measurement in a process of its own.
//
// Usage: bench_textfile [lines...] [-r repetitions]   (200k 1M, 5)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/Harness.h"
#include "foundation/TextFile.h"

namespace {

using bench::Clock;
using bench::Seconds;

std::string Line(uint64_t i) { return "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 70), 'x'); }

void MakeFile(const std::string& path, uint64_t lines) {
  std::ofstream out(path, std::ios::binary);
  for (uint64_t i = 0; i < lines; ++i) out << Line(i) << "\r\n";
}

std::vector<double> ReadOurs(const std::string& path) {
  auto start = Clock::now();
  char line[256];
  TextFileRec* file = nullptr;
  if (!TextFile::OpenExisting(file, path, TextFile::kShareRead)) bench::Die("bench_textfile", "open");
  size_t total = 0;
  while (!TextFile::EndOfFile(file)) total += TextFile::ReadLine(line, file);
  TextFile::Close(file);
  return {Seconds(start), static_cast<double>(total)};
}

std::vector<double> ReadPeer(const std::string& path) {
  auto start = Clock::now();
  std::string line;
  std::ifstream in(path, std::ios::binary);
  size_t total = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    total += line.size();
  }
  return {Seconds(start), static_cast<double>(total)};
}

const char kText[] = "some line of text with a few words";

std::vector<double> WriteOurs(const std::string& path, uint64_t lines) {
  auto start = Clock::now();
  TextFileRec* file = nullptr;
  if (!TextFile::Create(file, path)) bench::Die("bench_textfile", "create");
  for (uint64_t i = 0; i < lines; ++i) TextFile::WriteLine(kText, file);
  if (!TextFile::Close(file)) bench::Die("bench_textfile", "close");
  return {Seconds(start)};
}

bool Sync(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::vector<double> WritePeer(const std::string& path, uint64_t lines) {
  auto start = Clock::now();
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    for (uint64_t i = 0; i < lines; ++i) file << kText << "\r\n";
  }
  if (!Sync(temporary, O_RDONLY) || std::rename(temporary.c_str(), path.c_str()) != 0 ||
      !Sync(std::filesystem::path(path).parent_path().string(), O_RDONLY | O_DIRECTORY)) {
    bench::Die("bench_textfile", "the peer's write");
  }
  return {Seconds(start)};
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {200000, 1000000});
  std::string folder = (std::filesystem::temp_directory_path() / "varn-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) bench::Die("bench_textfile", "mkdtemp");
  std::printf("text files line by line against iostreams; times per line\n");
  bench::Heading();
  for (uint64_t n : options.sizes) {
    const std::string path = folder + "/lines.txt";
    MakeFile(path, n);
    bench::InChild([&] { return ReadPeer(path); });  // into the page cache
    const double lines = static_cast<double>(n);
    bench::Report(bench::Alternate(options.repetitions, [&] { return ReadOurs(path); }, [&] { return ReadPeer(path); },
                                   [](const std::vector<double>& a, const std::vector<double>& b) {
                                     if (a[1] != b[1]) bench::Die("bench_textfile", "the readers read other lines");
                                   }),
                  {{"TextFile read / getline", lines}}, n);
    const std::string ours = folder + "/ours.txt", peer = folder + "/peer.txt";
    bench::Report(bench::Alternate(options.repetitions, [&] { return WriteOurs(ours, n); },
                                   [&] { return WritePeer(peer, n); }),
                  {{"TextFile write / ofstream+fsync", lines}}, n);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
