// RSA-2048 private-key operations and Blowfish ECB throughput, ours beside
// `openssl speed` on the same machine; prints the ratios.
//
// Run: bench_crypto [Google Benchmark flags]. Needs openssl on the PATH.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/Crypto.h"
#include "foundation/RSA.h"

namespace {

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The hexadecimal bytes that follow "name:" in `openssl rsa -text` output.
std::string Field(const std::string& text, const std::string& name) {
  size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  std::string hex;
  for (size_t i = text.find('\n', at + 1) + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' && (i + 1 >= text.size() || text[i + 1] != ' ')) break;
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  }
  return hex;
}

RsaKey* MakeKey() {
  std::string text = Run("openssl genrsa 2048 2>/dev/null | openssl rsa -noout -text 2>/dev/null");
  std::string n = Field(text, "modulus"), d = Field(text, "privateExponent");
  std::string p = Field(text, "prime1"), q = Field(text, "prime2");
  RsaKey* key = RSA::CreateKey();
  for (auto [number, hex] : {std::pair{key->n, n}, {key->d, d}, {key->p, p}, {key->q, q}}) {
    if (hex.empty() || !Crypto::NumberFromHex(number, hex)) {
      std::fprintf(stderr, "could not read the key openssl made\n");
      std::exit(1);
    }
  }
  Crypto::SetWord(key->e, 0, 65537);
  Crypto::ModInverse(key->coefficient, key->p, key->q);
  key->isPrivate = true;
  return key;
}

void RsaPrivate2048(benchmark::State& state) {
  RSA::KeyHolder key(MakeKey());
  Crypto::NumberHolder x(Crypto::NewNumber(64)), y(Crypto::NewNumber(64));
  Crypto::SeedRandom(1);
  Crypto::RandomNumber(x.get(), 2040);
  for (auto _ : state) {
    RSA::Decrypt(y.get(), x.get(), key.get());
    benchmark::DoNotOptimize(y->words[0]);
  }
  state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(RsaPrivate2048)->Unit(benchmark::kMicrosecond);

void BlowfishEcb16k(benchmark::State& state) {
  Crypto::CipherHolder cipher(Crypto::BlowfishFromText("00000000A1B2C3D4E5F60718"));
  std::vector<unsigned char> buffer(16384, 0x5A);
  for (auto _ : state) {
    Crypto::BlowfishEncryptBuffer(static_cast<uint32_t>(buffer.size()), buffer.data(), buffer.data(), cipher.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BlowfishEcb16k);

// Keeps the rates our benchmarks reached.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> rates;  // the best run of each benchmark
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      auto ops = run.counters.find("ops/s");
      auto bytes = run.counters.find("bytes_per_second");
      double rate = ops != run.counters.end() ? ops->second.value
                    : bytes != run.counters.end() ? bytes->second.value
                                                  : 0;
      if (run.run_type == Run::RT_Iteration && rate > rates[name]) rates[name] = rate;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The numbers of a machine-readable `openssl speed` line that starts with tag.
std::vector<double> SpeedLine(const std::string& output, const std::string& tag) {
  std::vector<double> values;
  size_t at = output.find(tag);
  if (at == std::string::npos) return values;
  std::string line = output.substr(at, output.find('\n', at) - at);
  size_t start = 0;
  while ((start = line.find(':', start)) != std::string::npos) {
    ++start;
    char* end = nullptr;
    double v = std::strtod(line.c_str() + start, &end);
    if (end != line.c_str() + start) values.push_back(v);
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  std::string rsa = Run("openssl speed -seconds 2 -mr rsa2048 2>/dev/null");
  std::string bf = Run("openssl speed -seconds 2 -mr -evp bf-ecb 2>/dev/null");
  if (bf.find("+F:") == std::string::npos) {
    bf = Run("openssl speed -seconds 2 -mr -provider legacy -provider default -evp bf-ecb 2>/dev/null");
  }
  std::vector<double> rsaLine = SpeedLine(rsa, "+F2:");  // count, bits, sign/s, verify/s
  std::vector<double> bfLine = SpeedLine(bf, "+F:");     // number, then bytes/s per block size

  std::printf("\n%-34s %14s %14s %8s\n", "work", "ours", "openssl", "ratio");
  double oursRsa = recorder.rates["RsaPrivate2048"];
  if (rsaLine.size() >= 4 && oursRsa > 0) {
    std::printf("%-34s %14.1f %14.1f %8.3f   (target: above 0.333)\n", "RSA-2048 private ops/s", oursRsa,
                rsaLine[2], oursRsa / rsaLine[2]);
  } else {
    std::printf("RSA-2048: no result from openssl speed\n");
  }
  double oursBf = recorder.rates["BlowfishEcb16k"];
  if (!bfLine.empty() && oursBf > 0) {
    double theirs = bfLine.back();  // 16384-byte blocks
    std::printf("%-34s %14.1f %14.1f %8.3f   (target: above 0.8)\n", "Blowfish ECB 16 KiB MB/s", oursBf / 1e6,
                theirs / 1e6, oursBf / theirs);
  } else {
    std::printf("Blowfish: no result from openssl speed\n");
  }
  benchmark::Shutdown();
  return 0;
}
