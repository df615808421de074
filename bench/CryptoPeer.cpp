/*
 * Times OpenSSL's raw RSA private-key operation and its Blowfish in ECB mode, as the peer side of
 * a benchmark. A key passes through the interface as a void pointer, so callers need no OpenSSL
 * types; it comes from MakeKey, may serve many Rsa calls and ends in FreeKey. Both timed functions
 * do their setup and a few warm-up rounds before the clock starts, and return the seconds followed
 * by a number taken from the output.
 */
#include "bench/CryptoPeer.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include "bench/Harness.h"

namespace peer {
namespace {

[[noreturn]] void Die(const std::string& what) { bench::Die("bench_crypto", what); }

// OpenSSL allocates both the number, because the pointer starts null, and its hex text, so both
// are freed here once the text is copied.
std::string Hex(EVP_PKEY* pkey, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(pkey, name, &number) != 1) Die(std::string("the key's ") + name);
  char* hex = BN_bn2hex(number);
  std::string s(hex);
  OPENSSL_free(hex);
  BN_free(number);
  return s;
}

}  // namespace

// On nullptr the numbers are left untouched; otherwise the caller owns the key.
void* MakeKey(int bits, KeyNumbers& numbers) {
  EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned int>(bits));
  if (pkey == nullptr) return nullptr;
  numbers.n = Hex(pkey, OSSL_PKEY_PARAM_RSA_N);
  numbers.d = Hex(pkey, OSSL_PKEY_PARAM_RSA_D);
  numbers.p = Hex(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
  numbers.q = Hex(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
  return pkey;
}

void FreeKey(void* key) { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

std::vector<double> Rsa(void* key, const std::vector<unsigned char>& input, int operations) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key), nullptr);
  if (context == nullptr || EVP_PKEY_decrypt_init(context) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context, RSA_NO_PADDING) != 1) {
    Die("EVP_PKEY_decrypt_init");
  }
  unsigned char out[512];
  size_t n = 0;
  auto once = [&] {
    // The call reads n as the room in out and overwrites it with the length written, so it is set
    // again each time. 512 bytes hold the result of a key of up to 4096 bits.
    n = sizeof out;
    if (EVP_PKEY_decrypt(context, out, &n, input.data(), input.size()) != 1) Die("EVP_PKEY_decrypt");
  };
  for (int i = 0; i < 5; ++i) once();
  auto start = bench::Clock::now();
  for (int i = 0; i < operations; ++i) once();
  double seconds = bench::Seconds(start);
  EVP_PKEY_CTX_free(context);
  if (n < 4) Die("EVP_PKEY_decrypt: short result");
  // Big-endian: final bytes 01 02 03 04 give 0x01020304, and a double holds any 32-bit value
  // exactly.
  uint32_t word = (uint32_t{out[n - 4]} << 24) | (uint32_t{out[n - 3]} << 16) | (uint32_t{out[n - 2]} << 8) | out[n - 1];
  return {seconds, static_cast<double>(word)};
}

std::vector<double> Blowfish(const char* keyText, int buffers) {
  OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading a provider explicitly stops OpenSSL from loading the default one by itself.
  OSSL_PROVIDER_load(nullptr, "default");
  EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
  if (bf == nullptr) Die("OpenSSL's Blowfish (legacy provider)");
  const std::string key(keyText);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  unsigned int keyLength = static_cast<unsigned int>(key.size());
  OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_KEYLEN, &keyLength), OSSL_PARAM_END};
  // The key length has to be set before the key is given, hence two calls: "abc" sets 3 bytes in
  // place of the cipher's default 16.
  if (EVP_EncryptInit_ex2(context, bf, nullptr, nullptr, params) != 1 ||
      EVP_EncryptInit_ex2(context, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          nullptr) != 1) {
    Die("EVP_EncryptInit_ex2");
  }
  EVP_CIPHER_CTX_set_padding(context, 0);
  std::vector<unsigned char> buffer(16384, 0x5A);
  int out = 0;
  for (int i = 0; i < 50; ++i) EVP_EncryptUpdate(context, buffer.data(), &out, buffer.data(), 16384);
  auto start = bench::Clock::now();
  for (int i = 0; i < buffers; ++i) {
    // Encrypts in place, so each round works on the previous round's output and the returned byte
    // depends on the number of rounds.
    if (EVP_EncryptUpdate(context, buffer.data(), &out, buffer.data(), 16384) != 1) Die("EVP_EncryptUpdate");
  }
  double seconds = bench::Seconds(start);
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(bf);
  return {seconds, static_cast<double>(buffer[0])};
}

}  // namespace peer
