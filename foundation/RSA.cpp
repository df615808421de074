/*
 * Raw RSA on BigNumbers, from key blob to modular power. A key is filled by ImportBlob, directly
 * or through the hexadecimal reader, and becomes usable only once its numbers pass the checks
 * there. Encrypt and Decrypt both go through Power, which calls ModExp once modulo n for a public
 * key, or once for p and once for q for a private one, and recombines. ModExp brings the base into
 * range and picks the arithmetic, Montgomery limbs or plain division; SlidingWindow drives either
 * through the same small set of operations, so it knows nothing of how numbers are stored.
 */
#include "foundation/RSA.h"

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string>

#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace {

using Crypto::NumberHolder;

Memory::Owner Owner() {
  static const Memory::Owner owner = Memory::RegisterOwner("RSA");
  return owner;
}

// Relies on the stored form of zero: one used word that holds 0.
bool IsZero(const BigNumber* x) { return x->used == 1 && x->words[0] == 0; }

// Window width of the exponentiation for an exponent of the given length.
int WindowWidth(int32_t bits) {
  // A width w costs 2^(w - 1) table entries up front and saves multiplications later. The 17-bit
  // exponent 65537 gets width 1, plain square and multiply with the base as sole entry; a 2048-bit
  // exponent gets width 7 and 64 entries.
  if (bits <= 32) return 1;
  if (bits <= 128) return 3;
  if (bits <= 256) return 4;
  if (bits <= 512) return 5;
  if (bits <= 1024) return 6;
  return 7;
}

// Left-to-right sliding-window exponentiation over the odd powers of the
// base. Ops provides Square(x), Multiply(x, table entry k), Set(x, entry k)
// and Precompute(width) (entry k = base^(2k + 1)).
template <typename Ops>
void SlidingWindow(Ops& ops, const BigNumber* exponent) {
  // The exponent must not be 0: without a 1 bit Set is never called and x receives no power.
  // ModExp answers that case before it comes here.
  int32_t bits = Crypto::BitLength(exponent);
  int width = WindowWidth(bits);
  ops.Precompute(width);
  bool started = false;
  int32_t i = bits - 1;
  // Example with width 3 and exponent 45 = 101101b: the window at bits 5..3 is 101b = 5, so Set(2)
  // loads base^5. The window at bits 2..0 is 5 again: three squarings give base^40 and Multiply(2)
  // makes it base^45.
  while (i >= 0) {
    if (!Crypto::TestBit(exponent, i)) {
      if (started) ops.Square();
      --i;
      continue;
    }
    // The longest window of at most width bits from i down that ends in a 1.
    int32_t low = i - width + 1 < 0 ? 0 : i - width + 1;
    while (!Crypto::TestBit(exponent, low)) ++low;
    // The window ends in a 1, so value is odd and value >> 1 is the table index: 5 maps to entry
    // 2, which is base^5. As value is below 2^width, the index stays below the 2^(width - 1)
    // entries of Precompute.
    uint32_t value = 0;
    for (int32_t k = i; k >= low; --k) value = (value << 1) | (Crypto::TestBit(exponent, k) ? 1u : 0u);
    if (started) {
      for (int32_t k = i; k >= low; --k) ops.Square();
      ops.Multiply(value >> 1);
    } else {
      ops.Set(value >> 1);
      started = true;
    }
    i = low - 1;
  }
}

// ---- multiplication followed by division ----

struct DivisionOps {
  const BigNumber* modulus;
  BigNumber* x;
  // Takes the double-length product before it is reduced, so that x itself stays below the
  // modulus.
  BigNumber* product;
  std::vector<NumberHolder> table;
  const BigNumber* base;

  void Reduce() { Crypto::Mod(x, product, modulus); }
  void Square() {
    Crypto::Multiply(product, x, x);
    Reduce();
  }
  void Multiply(uint32_t k) {
    Crypto::Multiply(product, x, table[k].get());
    Reduce();
  }
  void Set(uint32_t k) { Crypto::Copy(x, table[k].get()); }
  void Precompute(int width) {
    size_t count = size_t{1} << (width - 1);
    // Entry 0 is the base itself. With width 1 it is the only entry, and the square below is not
    // needed.
    table.emplace_back(Crypto::Clone(base));
    if (count == 1) return;
    NumberHolder square(Crypto::NewNumber(modulus->used));
    Crypto::Multiply(product, base, base);
    Crypto::Mod(square.get(), product, modulus);
    // Multiplying the previous entry by base^2 steps through the odd powers: base^3, base^5,
    // base^7 and so on.
    for (size_t k = 1; k < count; ++k) {
      table.emplace_back(Crypto::NewNumber(modulus->used));
      Crypto::Multiply(product, table[k - 1].get(), square.get());
      Crypto::Mod(table[k].get(), product, modulus);
    }
  }
};

// ---- Montgomery multiplication on 64-bit limbs ----

using Limb = uint64_t;
using Double = unsigned __int128;

// A three-limb column accumulator (c0 lowest) of product scanning.
struct Column {
  // A column sums many 128-bit products, so two limbs would overflow; c2 collects the carries out
  // of c1.
  Limb c0 = 0, c1 = 0, c2 = 0;

  void AddProduct(Limb a, Limb b) {
#if defined(__x86_64__)
    // One multiplication and a three-limb add; in assembly so that the
    // accumulator stays in registers.
    Limb high;
    // mulq multiplies rax by b and leaves the product in rdx:rax. Hence a is an in-out operand,
    // and high exists only to tell the compiler that rdx is overwritten. The three additions must
    // stay adjacent, since each hands its carry to the next in the flags.
    __asm__("mulq %[b]\n\t"
            "addq %%rax, %[c0]\n\t"
            "adcq %%rdx, %[c1]\n\t"
            "adcq $0, %[c2]"
            : [c0] "+r"(c0), [c1] "+r"(c1), [c2] "+r"(c2), "+a"(a), "=d"(high)
            : [b] "rm"(b)
            : "cc");
    (void)high;
#else
    Double p = static_cast<Double>(a) * b;
    Double s = static_cast<Double>(c0) + static_cast<Limb>(p);
    c0 = static_cast<Limb>(s);
    s = static_cast<Double>(c1) + static_cast<Limb>(p >> 64) + static_cast<Limb>(s >> 64);
    c1 = static_cast<Limb>(s);
    c2 += static_cast<Limb>(s >> 64);
#endif
  }
  // this += 2 * other
  void AddTwice(const Column& other) {
    // The doubling moves the top bit of each lower limb into the limb above. Nothing is lost at
    // the top, because c2 holds only a small count of carries.
    Limb d0 = other.c0 << 1;
    Limb d1 = (other.c1 << 1) | (other.c0 >> 63);
    Limb d2 = (other.c2 << 1) | (other.c1 >> 63);
    Double s = static_cast<Double>(c0) + d0;
    c0 = static_cast<Limb>(s);
    s = static_cast<Double>(c1) + d1 + static_cast<Limb>(s >> 64);
    c1 = static_cast<Limb>(s);
    c2 += d2 + static_cast<Limb>(s >> 64);
  }
  // Hands out the finished low limb and moves the accumulator one column up, which divides it by
  // 2^64.
  Limb Shift() {
    Limb low = c0;
    c0 = c1;
    c1 = c2;
    c2 = 0;
    return low;
  }
};

// Multiplication with reduction modulo an odd modulus of n limbs:
// r := a * b / 2^(64 n) mod m, by product scanning with the reduction
// folded into the columns. Operands and results lie below m; r may be an
// operand. The kernels are instantiated for the common lengths so that the
// compiler unrolls them; kN = 0 takes the length at run time.
template <int kN>
struct Montgomery {
  int n;
  const Limb* m;
  Limb inverse;  // -m^-1 mod 2^64
  Limb* t;       // 2n + 2 limbs of work space

  // For a nonzero kN the loop bounds are compile-time constants. The field n must then equal kN;
  // the switch in ModExp sees to it by choosing the instance from the same limb count that
  // MontgomeryPower computes.
  int Length() const { return kN != 0 ? kN : n; }

  // value (len limbs) with its carry limb lies below 2m: subtract m when
  // it is at least m, and store into r.
  void Finish(Limb* r, const Limb* value, Limb carry) const {
    const int len = Length();
    // A set carry limb means the value is at least 2^(64 len), hence above m, and needs no
    // comparison.
    bool subtract = carry != 0;
    if (!subtract) {
      // Stays true when no limb differs: a value equal to m must become 0, since results lie below
      // m.
      subtract = true;
      for (int i = len - 1; i >= 0; --i) {
        if (value[i] != m[i]) {
          subtract = value[i] > m[i];
          break;
        }
      }
    }
    if (subtract) {
      // A borrow left after the top limb cancels against the carry limb, so it is dropped. One
      // subtraction is enough because the value is below 2m.
      unsigned char borrow = 0;
      for (int i = 0; i < len; ++i) {
#if defined(__x86_64__)
        borrow = _subborrow_u64(borrow, value[i], m[i], reinterpret_cast<unsigned long long*>(&r[i]));
#else
        Double d = static_cast<Double>(value[i]) - m[i] - borrow;
        r[i] = static_cast<Limb>(d);
        borrow = static_cast<unsigned char>((d >> 64) & 1);
#endif
      }
    } else if (r != value) {
      std::memcpy(r, value, static_cast<size_t>(len) * sizeof(Limb));
    }
  }

  // Columns of the reduction: after the products of column i are in acc,
  // the quotient limb u[i] clears the low limb (i < len); for the upper
  // columns the low limb is a limb of the result.
  void Multiply(Limb* r, const Limb* a, const Limb* b) const {
    const int len = Length();
    // The work space is split in two: quotient limbs below, result limbs above. r is written only
    // by Finish, when a and b are no longer needed, and this is what lets r be an operand.
    Limb* u = t;  // quotient limbs
    Limb* out = t + len;
    Column acc;
#pragma GCC unroll 64
    for (int i = 0; i < len; ++i) {
#pragma GCC unroll 64
      for (int j = 0; j < i; ++j) {
        acc.AddProduct(a[j], b[i - j]);
        acc.AddProduct(u[j], m[i - j]);
      }
      acc.AddProduct(a[i], b[0]);
      // Chosen so that adding u[i] * m[0] makes the low limb 0. With 4-bit limbs, m[0] = 7 and c0
      // = 5: inverse is 9, u = 45 mod 16 = 13, and 5 + 13 * 7 = 96 is a multiple of 16. Later
      // columns use u[i], so the columns must run in ascending order.
      u[i] = acc.c0 * inverse;
      acc.AddProduct(u[i], m[0]);
      // The limb dropped here is 0, so the division by 2^64 is exact.
      acc.Shift();
    }
#pragma GCC unroll 64
    // The last column, i = 2 * len - 1, has no products left and only passes on the carries. What
    // then remains in acc.c0 is the carry limb for Finish.
    for (int i = len; i < 2 * len; ++i) {
#pragma GCC unroll 64
      for (int j = i - len + 1; j < len; ++j) {
        acc.AddProduct(a[j], b[i - j]);
        acc.AddProduct(u[j], m[i - j]);
      }
      out[i - len] = acc.Shift();
    }
    Finish(r, out, acc.c0);
  }

  // As Multiply with b = a: each cross product once, doubled per column.
  void Square(Limb* r, const Limb* a) const {
    const int len = Length();
    Limb* u = t;
    Limb* out = t + len;
    Column acc;
#pragma GCC unroll 64
    for (int i = 0; i < len; ++i) {
      Column cross;
#pragma GCC unroll 64
      // Takes the pairs with j below i - j. Column 4 of a number with more than four limbs has a0
      // * a4 and a1 * a3, which are doubled, and a2 * a2, which is added once; odd columns have no
      // such middle term.
      for (int j = 0; j < i - j; ++j) cross.AddProduct(a[j], a[i - j]);
      acc.AddTwice(cross);
      if (i % 2 == 0) acc.AddProduct(a[i / 2], a[i / 2]);
#pragma GCC unroll 64
      // The reduction products are not symmetric, so they are added singly, and only after the
      // cross products have been doubled.
      for (int j = 0; j < i; ++j) acc.AddProduct(u[j], m[i - j]);
      u[i] = acc.c0 * inverse;
      acc.AddProduct(u[i], m[0]);
      acc.Shift();
    }
#pragma GCC unroll 64
    for (int i = len; i < 2 * len; ++i) {
      Column cross;
#pragma GCC unroll 64
      for (int j = i - len + 1; j < i - j; ++j) cross.AddProduct(a[j], a[i - j]);
      acc.AddTwice(cross);
      if (i % 2 == 0) acc.AddProduct(a[i / 2], a[i / 2]);
#pragma GCC unroll 64
      for (int j = i - len + 1; j < len; ++j) acc.AddProduct(u[j], m[i - j]);
      out[i - len] = acc.Shift();
    }
    Finish(r, out, acc.c0);
  }
};

// -m^-1 mod 2^64 for odd m0 by Newton's iteration.
Limb NegativeInverse(Limb m0) {
  // The square of an odd number is 1 modulo 8, so m0 is its own inverse to 3 bits. Each step
  // doubles the correct bits: 6, 12, 24, 48, 96. Five steps therefore cover 64 bits, while four
  // would not.
  Limb x = m0;  // correct to 3 bits
  for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
  return ~x + 1;
}

// Pairs 32-bit words into limbs: word 2 is the low half of limb 1, word 3 its high half. x may
// have at most 2n words; limbs above its length stay 0. The sign is ignored, so x must not be
// negative.
void ToLimbs(Limb* limbs, int n, const BigNumber* x) {
  std::memset(limbs, 0, static_cast<size_t>(n) * sizeof(Limb));
  for (int32_t i = 0; i < x->used; ++i) limbs[i / 2] |= static_cast<Limb>(x->words[i]) << (32 * (i % 2));
}

// Goes from the top word down, so leading zero words are skipped, while zeros within the number's
// used length are still written.
void FromLimbs(BigNumber* x, const Limb* limbs, int n) {
  Crypto::SetZero(x);
  for (int i = 2 * n - 1; i >= 0; --i) {
    uint32_t w = static_cast<uint32_t>(limbs[i / 2] >> (32 * (i % 2)));
    if (w != 0 || i < x->used) Crypto::SetWord(x, i, w);
  }
}

// The operations for SlidingWindow on bare limb arrays. A value v is held as v * R mod m with R =
// 2^(64 n); the kernel divides a product by R, so the product of two such values is again in this
// form. The pointers lead into the buffer of MontgomeryPower, which must outlive this object.
template <int kN>
struct MontgomeryOps {
  Montgomery<kN> mont;
  int n;
  Limb* x;
  Limb* base;   // in Montgomery form
  Limb* table;  // odd powers, n limbs each

  void Square() { mont.Square(x, x); }
  void Multiply(uint32_t k) { mont.Multiply(x, x, table + static_cast<size_t>(k) * n); }
  void Set(uint32_t k) { std::memcpy(x, table + static_cast<size_t>(k) * n, static_cast<size_t>(n) * sizeof(Limb)); }
  void Precompute(int width) {
    size_t count = size_t{1} << (width - 1);
    std::memcpy(table, base, static_cast<size_t>(n) * sizeof(Limb));
    if (count == 1) return;
    std::vector<Limb> square(static_cast<size_t>(n));
    mont.Square(square.data(), base);
    for (size_t k = 1; k < count; ++k) mont.Multiply(table + k * n, table + (k - 1) * n, square.data());
  }
};

// Needs an odd modulus, an exponent above 0 and a base in 0..modulus - 1; ModExp establishes all
// three.
template <int kN>
void MontgomeryPower(BigNumber* result, const BigNumber* modulus, const BigNumber* exponent,
                     const BigNumber* base) {
  // Rounds up, so an odd number of 32-bit words leaves the upper half of the top limb 0.
  const int n = (modulus->used + 1) / 2;
  // Must be the width SlidingWindow picks for the same exponent, as Precompute fills 2^(width - 1)
  // entries into the table laid out below.
  const int width = WindowWidth(Crypto::BitLength(exponent));
  const size_t count = size_t{1} << (width - 1);
  // modulus, work space, x, base, constant, table
  std::vector<Limb> limbs(static_cast<size_t>(n) * (5 + count) + 2);
  // The pointers from here on cut one vector into its parts, so it must not be resized. For n = 32
  // and 64 table entries it has 32 * 69 + 2 = 2210 limbs.
  Limb* m = limbs.data();
  Limb* t = m + n;            // 2n + 2
  Limb* x = t + 2 * n + 2;    // n
  Limb* b = x + n;            // n
  Limb* table = b + n;        // count * n
  ToLimbs(m, n, modulus);
  MontgomeryOps<kN> ops{{n, m, NegativeInverse(m[0]), t}, n, x, b, table};
  // R^2 mod m with R = 2^(64 n) brings the base into Montgomery form.
  NumberHolder r2(Crypto::NewNumber(4 * n + 1));
  // Bit 128 n lies in 32-bit word 4n, which is why r2 is created with 4n + 1 words.
  Crypto::SetWord(r2.get(), 0, 1);
  Crypto::ShiftLeft(r2.get(), r2.get(), 128 * n);
  Crypto::Mod(r2.get(), r2.get(), modulus);
  std::vector<Limb> constant(static_cast<size_t>(n));
  ToLimbs(constant.data(), n, r2.get());
  ToLimbs(x, n, base);
  // base * R^2 / R = base * R. x holds the plain base only up to here; the first Set in
  // SlidingWindow overwrites it.
  ops.mont.Multiply(b, x, constant.data());
  SlidingWindow(ops, exponent);
  // Out of Montgomery form: multiply by 1.
  std::memset(constant.data(), 0, static_cast<size_t>(n) * sizeof(Limb));
  constant[0] = 1;
  ops.mont.Multiply(x, x, constant.data());
  FromLimbs(result, x, n);
}

// ---- key blobs ----

void Put16(std::vector<uint8_t>& blob, uint32_t v) {
  // Low byte first. Bits above the sixteenth are dropped, so the caller must check the range, as
  // ExportPublicBlob does.
  blob.push_back(static_cast<uint8_t>(v));
  blob.push_back(static_cast<uint8_t>(v >> 8));
}

// Only the values are cleared; the six numbers stay allocated, so the key can be loaded again.
void EmptyKey(RsaKey* key) {
  for (BigNumber* x : {key->n, key->e, key->d, key->p, key->q, key->coefficient}) Crypto::SetZero(x);
  key->isPrivate = false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// x^k mod prime with k reduced modulo prime - 1 (Fermat). When the reduced
// exponent is 0 but k is not, prime - 1 is used instead, so that a
// multiple of the prime still gives 0.
void PowerModPrime(BigNumber* result, const BigNumber* x, const BigNumber* k, const BigNumber* prime) {
  NumberHolder order(Crypto::NewNumber(prime->used));
  NumberHolder reduced(Crypto::NewNumber(prime->used));
  NumberHolder residue(Crypto::NewNumber(prime->used));
  Crypto::SubtractWord(order.get(), prime, 1);
  Crypto::Mod(reduced.get(), k, order.get());
  // With prime 11, k = 23 reduces to 3, but k = 20 reduces to 0. Then 10 is used: x = 22 gives
  // 0^10 = 0, where exponent 0 would give 1. For x not divisible by the prime, x^10 is 1 anyway.
  if (IsZero(reduced.get()) && !IsZero(k)) Crypto::Copy(reduced.get(), order.get());
  Crypto::Mod(residue.get(), x, prime);
  RSA::ModExp(result, prime, reduced.get(), residue.get());
}

bool Power(BigNumber* result, const BigNumber* x, const BigNumber* k, const RsaKey* key) {
  // The null test must come first, since Encrypt passes a null k along with a null key.
  if (key == nullptr || IsZero(key->n) || IsZero(k)) {
    Crypto::SetZero(result);
    return false;
  }
  NumberHolder reduced(Crypto::NewNumber(key->n->used));
  Crypto::Mod(reduced.get(), x, key->n);
  // The remainder can be negative for a negative x; one addition of n brings it into 0..n - 1.
  if (reduced->negative) Crypto::Add(reduced.get(), reduced.get(), key->n);
  if (!key->isPrivate) return RSA::ModExp(result, key->n, k, reduced.get());
  // m1 = x^k mod p, m2 = x^k mod q; result = m1 + p * (coefficient (m2 - m1) mod q).
  NumberHolder m1(Crypto::NewNumber(key->p->used)), m2(Crypto::NewNumber(key->q->used));
  PowerModPrime(m1.get(), reduced.get(), k, key->p);
  PowerModPrime(m2.get(), reduced.get(), k, key->q);
  NumberHolder h(Crypto::NewNumber(key->n->used));
  // Example with p = 3, q = 11, coefficient 4, x = 2 and k = 3: m1 = 2 and m2 = 8, so h = (8 - 2)
  // * 4 mod 11 = 2, and the result is 2 * 3 + 2 = 8 = 2^3.
  Crypto::Subtract(h.get(), m2.get(), m1.get());
  Crypto::ModMultiply(h.get(), h.get(), key->coefficient, key->q);
  if (h->negative) Crypto::Add(h.get(), h.get(), key->q);
  Crypto::Multiply(h.get(), h.get(), key->p);
  // No reduction is needed: h was at most q - 1 before the multiplication and m1 is at most p - 1,
  // so the sum is at most n - 1.
  Crypto::Add(result, h.get(), m1.get());
  return true;
}

}  // namespace

namespace RSA {

RsaKey* CreateKey() {
  RsaKey* key = nullptr;
  Memory::Allocate(Owner(), key);
  key->isPrivate = false;
  key->n = Crypto::NewNumber(1);
  key->e = Crypto::NewNumber(1);
  key->d = Crypto::NewNumber(1);
  key->p = Crypto::NewNumber(1);
  key->q = Crypto::NewNumber(1);
  key->coefficient = Crypto::NewNumber(1);
  return key;
}

void DisposeKey(RsaKey*& key) {
  if (key == nullptr) return;
  // The numbers go first, while the record that holds their pointers still exists.
  for (BigNumber** x : {&key->n, &key->e, &key->d, &key->p, &key->q, &key->coefficient}) {
    Crypto::DisposeNumber(*x);
  }
  Memory::Deallocate(Owner(), key);
}

bool KeyFromHex(std::string_view characters, RsaKey* key) {
  // Without a 0 byte find answers npos, and substr then keeps the whole view.
  characters = characters.substr(0, characters.find('\0'));
  if (characters.size() % 2 != 0) {
    EmptyKey(key);
    return false;
  }
  std::vector<uint8_t> blob(characters.size() / 2);
  for (size_t i = 0; i < blob.size(); ++i) {
    int high = HexDigit(characters[2 * i]);
    int low = HexDigit(characters[2 * i + 1]);
    if (high < 0 || low < 0) {
      EmptyKey(key);
      return false;
    }
    blob[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return ImportBlob(key, blob.data(), blob.size());
}

bool KeyFromHex(const TextRec* text, RsaKey* key) { return KeyFromHex(Text::View(text), key); }

bool ImportBlob(RsaKey* key, const uint8_t* blob, size_t size) {
  // Comes before the checks, so that an early refusal cannot leave the numbers of a previous key
  // behind.
  EmptyKey(key);
  if (blob == nullptr || size < 8) return false;
  bool isPrivate;
  if (std::memcmp(blob, "RSA1", 4) == 0) {
    isPrivate = false;
  } else if (std::memcmp(blob, "RSA2", 4) == 0) {
    isPrivate = true;
  } else {
    return false;
  }
  const int count = isPrivate ? 5 : 2;
  const size_t header = isPrivate ? 16 : 8;
  // The 8 bytes checked above cover the "RSA1" header only; the length fields of d, p and q may be
  // read only after this test.
  if (size < header) return false;
  int32_t words[5];
  size_t expected = header;
  for (int i = 0; i < count; ++i) {
    // Rounds up to whole words: 1024 bits take 32 words, 17 bits take 1.
    words[i] = (LittleEndian::Get16(blob + 4 + 2 * i) + 31) / 32;
    expected += static_cast<size_t>(words[i]) * 4;
  }
  // The exact match also keeps the word reads below inside the blob.
  if (size != expected) return false;
  BigNumber* numbers[5] = {key->n, key->e, key->d, key->p, key->q};
  const uint8_t* at = blob + header;
  for (int i = 0; i < count; ++i) {
    BigNumber* x = numbers[i];
    for (int32_t k = words[i] - 1; k >= 0; --k) {
      const uint8_t* w = at + 4 * k;
      uint32_t v = LittleEndian::Get32(w);
      if (v != 0 || k < x->used) Crypto::SetWord(x, k, v);
    }
    at += 4 * static_cast<size_t>(words[i]);
  }
  // An odd n is also what the Montgomery path needs, as an even number has no inverse modulo 2^64.
  bool sound = Crypto::TestBit(key->n, 0) && Crypto::BitLength(key->n) > 96 && !IsZero(key->e);
  if (sound && isPrivate) {
    NumberHolder product(Crypto::NewNumber(key->n->used));
    Crypto::Multiply(product.get(), key->p, key->q);
    // The order matters: ModInverse runs last, on p and q already known to be above 1 and to
    // multiply to n, and fills in the coefficient, which the blob does not carry.
    sound = !IsZero(key->d) && Crypto::CompareWord(key->p, 1) == 2 && Crypto::CompareWord(key->q, 1) == 2 &&
            Crypto::Compare(product.get(), key->n) == 1 && Crypto::ModInverse(key->coefficient, key->p, key->q);
  }
  if (!sound) {
    EmptyKey(key);
    return false;
  }
  // Set only after the checks, because it is what sends Power down the path that uses p, q and the
  // coefficient.
  key->isPrivate = isPrivate;
  return true;
}

std::vector<uint8_t> ExportPublicBlob(const RsaKey* key) {
  std::vector<uint8_t> blob;
  int32_t bitsN = Crypto::BitLength(key->n), bitsE = Crypto::BitLength(key->e);
  if (bitsN > 0xFFFF || bitsE > 0xFFFF) return blob;
  blob = {'R', 'S', 'A', '1'};
  Put16(blob, static_cast<uint32_t>(bitsN));
  Put16(blob, static_cast<uint32_t>(bitsE));
  for (const BigNumber* x : {key->n, key->e}) {
    // Counted from the bit length, as ImportBlob does, so the size matches its check. A 1024-bit n
    // with a 17-bit e gives 8 + 128 + 4 = 140 bytes.
    int32_t words = (Crypto::BitLength(x) + 31) / 32;
    for (int32_t i = 0; i < words; ++i) {
      uint32_t w = x->words[i];
      for (int b = 0; b < 4; ++b) blob.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
  }
  return blob;
}

void PublicKeyToHex(TextRec* text, const RsaKey* key) {
  if (text == nullptr) return;
  std::vector<uint8_t> blob = ExportPublicBlob(key);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * blob.size());
  for (uint8_t b : blob) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  Text::SetGrowth(text, static_cast<uint32_t>(hex.size() + 1), text->growth);
  Text::SetString(text, hex);
}

bool Encrypt(BigNumber* result, const BigNumber* x, const RsaKey* key) {
  return Power(result, x, key == nullptr ? nullptr : key->e, key);
}

bool Decrypt(BigNumber* result, const BigNumber* x, const RsaKey* key) {
  // A public key has d = 0 and is refused here, before Power is reached.
  if (key == nullptr || !key->isPrivate) {
    Crypto::SetZero(result);
    return false;
  }
  return Power(result, x, key->d, key);
}

bool ModExp(BigNumber* result, const BigNumber* modulus, const BigNumber* exponent, const BigNumber* base) {
  if (modulus->negative || IsZero(modulus) || exponent->negative) {
    Crypto::SetZero(result);
    return false;
  }
  NumberHolder b(Crypto::NewNumber(modulus->used));
  Crypto::Mod(b.get(), base, modulus);
  if (b->negative) Crypto::Add(b.get(), b.get(), modulus);
  // Must precede the test for exponent 0: modulo 1 the answer is 0 even for base^0.
  if (Crypto::IsOne(modulus)) {
    Crypto::SetZero(result);
    return true;
  }
  if (IsZero(exponent)) {
    Crypto::SetZero(result);
    Crypto::SetWord(result, 0, 1);
    return true;
  }
  // The conversion into and out of Montgomery form has a fixed cost that a short exponent does not
  // earn back. Encrypting with e = 65537 and a public key thus takes the division path.
  if (Crypto::TestBit(modulus, 0) && Crypto::BitLength(exponent) > 64) {
    NumberHolder e(Crypto::Clone(exponent));  // result may be the exponent
    // The fixed kernels serve moduli of about 512, 1024 and 2048 bits. A 2048-bit private key with
    // two 1024-bit primes runs on the 16-limb one.
    switch ((modulus->used + 1) / 2) {
      case 8: MontgomeryPower<8>(result, modulus, e.get(), b.get()); break;
      case 16: MontgomeryPower<16>(result, modulus, e.get(), b.get()); break;
      case 32: MontgomeryPower<32>(result, modulus, e.get(), b.get()); break;
      default: MontgomeryPower<0>(result, modulus, e.get(), b.get()); break;
    }
    return true;
  }
  // Working on copies and writing result only at the end lets result be the same number as an
  // argument.
  NumberHolder m(Crypto::Clone(modulus)), e(Crypto::Clone(exponent));
  NumberHolder x(Crypto::NewNumber(modulus->used)), product(Crypto::NewNumber(2 * modulus->used));
  DivisionOps ops{m.get(), x.get(), product.get(), {}, b.get()};
  SlidingWindow(ops, e.get());
  Crypto::Copy(result, x.get());
  return true;
}

Cipher* BlowfishKey(std::string_view characters) { return Crypto::BlowfishFromText(characters); }

}  // namespace RSA
