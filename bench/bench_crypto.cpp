// RSA-2048 private-key operations and Blowfish ECB against OpenSSL's
// libcrypto in the same program, on the same key and bytes.
//
// The key is made by OpenSSL and given to both. Ours: RSA::Decrypt with
// the Chinese remainder form; the peer: EVP_PKEY_decrypt without padding
// (its private-key operation as applications call it, with its blinding).
// Blowfish: 16 KiB buffers in ECB, ours BlowfishEncryptBuffer, the peer
// EVP bf-ecb (legacy provider). Each measurement in a process of its own,
// a fixed number of operations after a few untimed ones; times per
// operation (RSA) and per 16 KiB (Blowfish). Earlier targets: RSA within 3
// times OpenSSL's time, Blowfish within 1.25 times.
//
// Usage: bench_crypto [-r repetitions]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/CryptoPeer.h"
#include "bench/Harness.h"
#include "foundation/Crypto.h"
#include "foundation/RSA.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kRsaOperations = 400;
constexpr int kBlowfishBuffers = 4000;

[[noreturn]] void Die(const std::string& what) { bench::Die("bench_crypto", what); }

RsaKey* OurKey(const peer::KeyNumbers& numbers) {
  RsaKey* key = RSA::CreateKey();
  const std::pair<BigNumber*, const std::string*> parts[] = {
      {key->n, &numbers.n}, {key->d, &numbers.d}, {key->p, &numbers.p}, {key->q, &numbers.q}};
  for (const auto& [number, hex] : parts) {
    if (!Crypto::NumberFromHex(number, *hex)) Die("reading the key");
  }
  Crypto::SetWord(key->e, 0, 65537);
  Crypto::ModInverse(key->coefficient, key->p, key->q);
  key->isPrivate = true;
  return key;
}

// The input: 2040 random bits (below the modulus), as a number and as 256
// big-endian bytes.
struct Input {
  Crypto::NumberHolder number{Crypto::NewNumber(64)};
  std::vector<unsigned char> bytes = std::vector<unsigned char>(256, 0);
};

Input MakeInput() {
  Input in;
  Crypto::SeedRandom(1);
  Crypto::RandomNumber(in.number.get(), 2040);
  std::string hex = Crypto::NumberToHex(in.number.get());
  hex.insert(0, 512 - hex.size(), '0');
  for (size_t i = 0; i < 256; ++i) in.bytes[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return in;
}

std::vector<double> OurRsa(const RsaKey* key, const Input& in) {
  Crypto::NumberHolder y(Crypto::NewNumber(64));
  for (int i = 0; i < 5; ++i) RSA::Decrypt(y.get(), in.number.get(), key);
  auto start = Clock::now();
  for (int i = 0; i < kRsaOperations; ++i) RSA::Decrypt(y.get(), in.number.get(), key);
  double seconds = Seconds(start);
  uint32_t words[64];
  int32_t count = 0;
  bool sign = false;
  if (!Crypto::ToWords(y.get(), count, sign, words, 64) || count == 0) Die("our result");
  return {seconds, static_cast<double>(words[0])};
}

const char kBlowfishKey[] = "00000000A1B2C3D4E5F60718";  // its 24 characters are the key

std::vector<double> OurBlowfish() {
  Crypto::CipherHolder cipher(Crypto::BlowfishFromText(kBlowfishKey));
  std::vector<unsigned char> buffer(16384, 0x5A);
  for (int i = 0; i < 50; ++i) Crypto::BlowfishEncryptBuffer(16384, buffer.data(), buffer.data(), cipher.get());
  auto start = Clock::now();
  for (int i = 0; i < kBlowfishBuffers; ++i) {
    Crypto::BlowfishEncryptBuffer(16384, buffer.data(), buffer.data(), cipher.get());
  }
  return {Seconds(start), static_cast<double>(buffer[0])};
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::ParseOptions(argc, argv, {1});
  peer::KeyNumbers numbers;
  void* pkey = peer::MakeKey(2048, numbers);
  if (pkey == nullptr) Die("making a key with OpenSSL");
  RSA::KeyHolder key(OurKey(numbers));
  Input in = MakeInput();
  std::printf("RSA-2048 private operations and Blowfish ECB against libcrypto; times per operation "
              "and per 16 KiB\n");
  bench::Heading();
  auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
    if (a[1] != b[1]) bench::Die("bench_crypto", "ours and OpenSSL computed different results");
  };
  bench::Report(bench::Alternate(options.repetitions, [&] { return OurRsa(key.get(), in); },
                                 [&] { return peer::Rsa(pkey, in.bytes, kRsaOperations); }, same),
                {{"RSA-2048 private / OpenSSL", kRsaOperations}}, kRsaOperations);
  bench::Report(bench::Alternate(options.repetitions, OurBlowfish,
                                 [] { return peer::Blowfish(kBlowfishKey, kBlowfishBuffers); }, same),
                {{"Blowfish ECB 16K / OpenSSL", kBlowfishBuffers}}, kBlowfishBuffers);
  peer::FreeKey(pkey);
  return 0;
}
