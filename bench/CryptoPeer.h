// The OpenSSL side of bench_crypto, apart because OpenSSL's headers and
// ours both name an RSA at the top level.
#pragma once

#include <string>
#include <vector>

namespace peer {

struct KeyNumbers {
  std::string n, d, p, q;  // hexadecimal
};

// A new RSA key of that many bits (an EVP_PKEY) and its numbers; nullptr
// on failure.
void* MakeKey(int bits, KeyNumbers& numbers);
void FreeKey(void* key);
// Seconds of `operations` private-key operations without padding on the
// input (after a few untimed ones), then the last 32-bit word of the result.
std::vector<double> Rsa(void* key, const std::vector<unsigned char>& input, int operations);
// Seconds of encrypting a 16 KiB buffer `buffers` times in ECB with the
// key's characters as its bytes (after a few untimed), then the first byte.
std::vector<double> Blowfish(const char* keyText, int buffers);

}  // namespace peer
