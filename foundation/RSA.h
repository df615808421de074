// RSA keys, their key blobs and modular exponentiation.
//
// A key blob is binary and travels as hexadecimal text, two upper-case
// digits per byte. Layout (little-endian):
//   0   4  tag "RSA1" (public key) or "RSA2" (private key)
//   4   2  bit length of n
//   6   2  bit length of e
//   8   2  "RSA2" only: bit length of d
//  10   2  "RSA2" only: bit length of p
//  12   2  "RSA2" only: bit length of q
//  14   2  "RSA2" only: 0 when written, ignored when read
//  8 ("RSA1") or 16 ("RSA2"): the numbers n, e (d, p, q), each as
//  ceil(bit length / 32) 32-bit words, least significant first.
// RSA here is raw (unpadded) exponentiation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Crypto.h"

struct TextRec;

struct RsaKey {
  bool isPrivate = false;  // true when d, p, q and the coefficient are set
  BigNumber* n = nullptr;  // modulus
  BigNumber* e = nullptr;  // public exponent
  BigNumber* d = nullptr;  // private exponent
  BigNumber* p = nullptr;  // the primes
  BigNumber* q = nullptr;
  BigNumber* coefficient = nullptr;  // p^-1 mod q
};

namespace RSA {

// A key with all six numbers 0.
RsaKey* CreateKey();
void DisposeKey(RsaKey*& key);

// Decodes two hexadecimal digits per byte (characters up to the first 0
// byte) and loads the blob. False, with the key emptied, when a digit pair
// is missing or not hexadecimal, or when ImportBlob refuses the blob.
bool KeyFromHex(std::string_view characters, RsaKey* key);
bool KeyFromHex(const TextRec* text, RsaKey* key);
// Empties the key, then loads the blob. A blob is refused (false, the key
// stays empty) unless its tag is "RSA1" or "RSA2", its size is exactly the
// header and the words its length fields give, n is odd and above 2^96, e
// is not 0, and for "RSA2" d is not 0, p and q are above 1, p * q = n and p
// has an inverse modulo q.
bool ImportBlob(RsaKey* key, const uint8_t* blob, size_t size);
// The "RSA1" blob of the key: each length field holds the number's bit
// length. Empty when a number is longer than a length field can say.
std::vector<uint8_t> ExportPublicBlob(const RsaKey* key);
// The public blob as hexadecimal text; the text is marked fixed with room
// for two digits per byte.
void PublicKeyToHex(TextRec* text, const RsaKey* key);

// result := x^e mod n (Encrypt) or x^d mod n (Decrypt). For a private key
// both work modulo p and q and recombine (Chinese remainder theorem); the
// result is the same. False (result 0) when the key lacks the numbers.
bool Encrypt(BigNumber* result, const BigNumber* x, const RsaKey* key);
bool Decrypt(BigNumber* result, const BigNumber* x, const RsaKey* key);

// result := base^exponent mod modulus, 0 <= result < modulus. Montgomery
// multiplication for an odd modulus and an exponent of more than 64 bits,
// multiplication and division otherwise; a sliding window whose width
// grows with the exponent's length. False (result 0) when the modulus is
// not above 0 or the exponent is negative.
bool ModExp(BigNumber* result, const BigNumber* modulus, const BigNumber* exponent, const BigNumber* base);

// A Blowfish context keyed with the characters (as Crypto::BlowfishFromText).
Cipher* BlowfishKey(std::string_view characters);

using KeyHolder = Memory::Holder<RsaKey, DisposeKey>;

}  // namespace RSA
