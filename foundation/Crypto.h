// Multi-word integers (BigNumber), the Blowfish block cipher (Cipher) and the
// random numbers from which session keys are made.
//
// A BigNumber holds a sign and a magnitude of 32-bit words, least significant
// first. Every operation leaves the used count normalised: the top word is
// non-zero unless the value is 0, and 0 is never negative. A result argument
// may be the same number as an operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Memory.h"

struct BigNumber {
  int32_t used = 1;        // words in use, at least 1
  int32_t allocated = 0;   // words allocated, a multiple of 32
  bool negative = false;   // true: the value is below 0
  Memory::Owner heap = 0;  // owner of the blocks
  uint32_t* words = nullptr;
};

struct Cipher {
  uint32_t s[4][256];  // the four S-boxes
  uint32_t p[18];      // the P-array
  Memory::Owner heap;
};

namespace Crypto {

// Creation and housekeeping. NewNumber makes the value 0 with room for the
// given words rounded up to a multiple of 32. A number grows by itself when
// an operation needs more words: to the next multiple of 32 above the need.
// When memory runs out for that (and for numbers of 2^26 words or more)
// the operation's result is 0 and the error state holds -99 ("Crypto: out
// of memory for a number"); nothing else changes.
BigNumber* NewNumber(int32_t words);
// Frees the number; the variable becomes nullptr. nullptr is ignored.
void DisposeNumber(BigNumber*& number);
void SetZero(BigNumber* number);
void Copy(BigNumber* destination, const BigNumber* source);
BigNumber* Clone(const BigNumber* source);
// Sets the word at index (growing the number and clearing the words between).
void SetWord(BigNumber* number, int32_t index, uint32_t word);
bool IsOne(const BigNumber* number);
// Bit n of the magnitude (bit 0 is the lowest); false beyond the used words.
bool TestBit(const BigNumber* number, int32_t n);
int32_t WordCount(const BigNumber* number);
// The number of significant bits of the magnitude (0 for the value 0).
int32_t BitLength(const BigNumber* number);

// Conversion. FromWords makes a new number of count words (least
// significant first); count 0 gives 0. ToWords answers false, and writes
// nothing, when the used words do not fit into capacity words.
BigNumber* FromWords(bool sign, int32_t count, const uint32_t* words);
bool ToWords(const BigNumber* number, int32_t& count, bool& sign, uint32_t* words, int32_t capacity);
// "-" for a negative number, then every used word from the most
// significant down as eight upper-case hexadecimal digits; at most size - 1
// characters and a terminating 0.
void NumberToHex(char* characters, size_t size, const BigNumber* number);
std::string NumberToHex(const BigNumber* number);
// Reads hexadecimal text: leading blanks, an optional "+" or "-", then
// digits in either case, eight digits to a word counted from the last one.
// One blank may stand in front of each pair of digits (counted from the
// end). Anything else, or no digit at all, makes the text invalid: the
// answer is false and the number is 0.
bool NumberFromHex(BigNumber* number, std::string_view characters);

// Comparison: 0 when a < b, 1 when equal, 2 when a > b.
int Compare(const BigNumber* a, const BigNumber* b);
int CompareMagnitude(const BigNumber* a, const BigNumber* b);
int CompareWord(const BigNumber* a, uint32_t word);

// Signed arithmetic.
void Add(BigNumber* result, const BigNumber* a, const BigNumber* b);
void Subtract(BigNumber* result, const BigNumber* a, const BigNumber* b);
void SubtractWord(BigNumber* result, const BigNumber* a, uint32_t word);
// Schoolbook multiplication below 48 words of the longer operand, Karatsuba
// splitting from there; a square (a and b the same number) uses squaring,
// Karatsuba squaring from 256 words.
void Multiply(BigNumber* result, const BigNumber* a, const BigNumber* b);
void MultiplyWord(BigNumber* result, const BigNumber* a, uint32_t word);
// Shifts of the magnitude by n bits; the sign stays (so a right shift
// rounds towards 0). A count of 0 or below copies.
void ShiftLeft(BigNumber* result, const BigNumber* a, int32_t n);
void ShiftRight(BigNumber* result, const BigNumber* a, int32_t n);
// Truncating division: quotient := a / b rounded towards 0, remainder :=
// a - quotient * b (the sign of a, or 0). Either result may be nullptr.
// False, with both results 0, when b is 0.
bool DivMod(BigNumber* quotient, BigNumber* remainder, const BigNumber* a, const BigNumber* b);
bool Mod(BigNumber* remainder, const BigNumber* a, const BigNumber* m);
// result := (a * b) remainder m, truncating as DivMod. False when m is 0.
bool ModMultiply(BigNumber* result, const BigNumber* a, const BigNumber* b, const BigNumber* m);
// result := the x with 0 <= x < m and a * x = 1 modulo m. False (result 0)
// when there is none or m is not above 0.
bool ModInverse(BigNumber* result, const BigNumber* a, const BigNumber* m);

using NumberHolder = Memory::Holder<BigNumber, DisposeNumber>;

// Blowfish. A context keyed with the characters up to the first 0 byte; an
// empty text (and a key of length 0) is taken as the single key byte 0.
Cipher* BlowfishFromText(std::string_view characters);
Cipher* BlowfishCreate(int32_t keyLength, const uint8_t* key);
void BlowfishDispose(Cipher*& cipher);
void FreeCipher(Cipher*& cipher);
// Whole 8-byte blocks in ECB mode, each read and written as two big-endian
// 32-bit halves; nothing is done when n is 0 or not a multiple of 8.
// Destination and source may be the same buffer.
void BlowfishEncryptBuffer(uint32_t n, void* destination, const void* source, const Cipher* cipher);
void BlowfishDecryptBuffer(uint32_t n, void* destination, const void* source, const Cipher* cipher);
void BlowfishDecrypt(void* buffer, uint32_t n, const Cipher* cipher);

using CipherHolder = Memory::Holder<Cipher, FreeCipher>;

// Random numbers. RandomNumber sets number to ceil(bits / 32) words of
// successive 32-bit draws, least significant first, with the bits of the top
// word above bit (bits - 1) MOD 32 cleared. The draws come from the operating
// system's random source, unless SeedRandom has switched the program to its
// seeded pseudo-random generator, which gives reproducible numbers for tests
// and must not be used for keys. False (number 0) when the operating system
// gives no random bytes.
void SeedRandom(uint32_t seed);
bool RandomNumber(BigNumber* number, int32_t bits);

}  // namespace Crypto
