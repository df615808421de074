// RSA keys and blobs: reading and refusing blobs, raw RSA on keys made by
// openssl against Python's pow and `openssl pkeyutl` without padding, and
// the modulo-p-and-q form against plain exponentiation.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/Crypto.h"
#include "foundation/RSA.h"
#include "foundation/Text.h"
#include "foundation/tests/CryptoTestSupport.h"

namespace {

using crypto_test::Hex;
using crypto_test::Quote;
using Crypto::NumberHolder;
using RSA::KeyHolder;

// Builds the start of a shell command that callers extend with options and the path of a PEM file.
// The script path is quoted, so a source folder with spaces in its name still works.
std::string Helper() { return crypto_test::Python() + " " + Quote(std::string(VARN_SOURCE_DIR) + "/tools/rsa_key_blob.py"); }

// A small private key (two 64-bit primes, n of 128 bits).
const char* kP = "DBC8FBBCBDE5C099";
// kP is smaller than kQ, and the coefficient tested below is the inverse of p modulo q, not of q
// modulo p. Swapping the two would change which inverse the tests expect.
const char* kQ = "F1E0C07E9E115E4B";
const char* kN = "CFA92A1C6559DD55BB75027437309AD3";
const char* kD = "3B791DE3E30D012BE3DB4761CA3B64E9";

// Appends the low byte first: 0x00010001 becomes 01 00 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A blob of the given numbers with length fields of whole words times 32.
std::vector<uint8_t> Blob(const char* tag, const std::vector<std::string>& numbers) {
  // Copies the four tag characters and not the terminating 0, so a tag must have at least four
  // characters.
  std::vector<uint8_t> b(tag, tag + 4);
  std::vector<NumberHolder> xs;
  for (const std::string& hex : numbers) xs.push_back(Hex(hex));
  for (auto& x : xs) {
    // Rounds the length up to whole words: the exponent 10001 has 17 bits but takes one word, so
    // its field says 32. ExportPublicBlob writes 17 there, and KeyFromHex is expected to take that
    // form too.
    uint32_t bits = 32u * static_cast<uint32_t>(x->used);
    b.push_back(static_cast<uint8_t>(bits));
    b.push_back(static_cast<uint8_t>(bits >> 8));
  }
  // Five length fields end at byte 14, and two zero bytes bring the header to 16 so that the words
  // start on a multiple of four. With two numbers the header is 4 + 2 * 2 = 8 bytes and needs no
  // filling.
  if (numbers.size() == 5) b.insert(b.end(), {0, 0});
  for (auto& x : xs) {
    // Words go out lowest first, each with its low byte first, so a whole number is stored
    // little-endian.
    for (int32_t i = 0; i < x->used; ++i) Put32(b, x->words[i]);
  }
  return b;
}

// 68 bytes in all: a header of 16, then 16 for n, 4 for e, 16 for d and 8 each for p and q.
std::vector<uint8_t> SmallKeyBlob() { return Blob("RSA2", {kN, "10001", kD, kP, kQ}); }

// Writes two upper-case digits per byte, high half first, so the text lists bytes in blob order
// and not as the digits of the numbers.
std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// CompareWord answers 1 for equal, so this holds only when all six numbers are zero and the
// private flag is off. The refusal tests use it to show that nothing of an earlier key remains.
bool Empty(const RsaKey* key) {
  for (const BigNumber* x : {key->n, key->e, key->d, key->p, key->q, key->coefficient}) {
    if (Crypto::CompareWord(x, 0) != 1) return false;
  }
  return !key->isPrivate;
}

TEST(RsaBlob, ReadsAPrivateKeyAndComputesTheCoefficient) {
  KeyHolder key(RSA::CreateKey());
  EXPECT_TRUE(Empty(key.get()));
  std::vector<uint8_t> blob = SmallKeyBlob();
  ASSERT_TRUE(RSA::ImportBlob(key.get(), blob.data(), blob.size()));
  EXPECT_TRUE(key->isPrivate);
  EXPECT_EQ(Crypto::NumberToHex(key->n), std::string(kN));
  EXPECT_EQ(Crypto::NumberToHex(key->e), "00010001");
  EXPECT_EQ(Crypto::NumberToHex(key->q), std::string(kQ));
  // coefficient = p^-1 mod q
  NumberHolder one(Crypto::NewNumber(1));
  // The blob does not carry the coefficient, so the import has to compute it. Multiplying it by p
  // modulo q must give 1, which checks it without a second inversion routine.
  ASSERT_TRUE(Crypto::ModMultiply(one.get(), key->coefficient, key->p, key->q));
  EXPECT_TRUE(Crypto::IsOne(one.get()));
  // Compare answers 1 for equal and 0 when the first number is smaller, so this requires the
  // coefficient to be reduced below q.
  EXPECT_EQ(Crypto::Compare(key->coefficient, key->q), 0);

  // The same as text, in either case; bytes 14-15 of the header are ignored.
  blob[14] = 0xAB;
  blob[15] = 0xCD;
  std::string hex = ToHex(blob);
  KeyHolder again(RSA::CreateKey());
  ASSERT_TRUE(RSA::KeyFromHex(hex, again.get()));
  EXPECT_EQ(Crypto::Compare(again->coefficient, key->coefficient), 1);
  // The cast to unsigned char is required by tolower, whose behaviour is undefined for negative
  // values other than EOF.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Text::Holder text(Text::FromString(hex));
  // Imports into a key that is already filled, this time from a text record instead of a string.
  EXPECT_TRUE(RSA::KeyFromHex(text.get(), again.get()));
  EXPECT_TRUE(again->isPrivate);
}

TEST(RsaBlob, RefusesTruncatedOversizedAndInconsistentBlobs) {
  const std::vector<uint8_t> good = SmallKeyBlob();
  KeyHolder key(RSA::CreateKey());
  // Every truncation, and trailing bytes: sizes must match the lengths
  // exactly. The blob is copied to a buffer of exactly its size, so a read
  // past it is caught by the address sanitizer.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    // The good key is loaded before each attempt, otherwise the check for an empty key would pass
    // merely because the previous refusal had emptied it.
    ASSERT_TRUE(RSA::ImportBlob(key.get(), good.data(), good.size()));
    EXPECT_FALSE(RSA::ImportBlob(key.get(), cut.data(), cut.size())) << n;
    EXPECT_TRUE(Empty(key.get())) << "a refused blob leaves the key empty";
  }
  // 1 and 3 leave a broken word at the end, 4 is exactly one word too many and 64 is a larger
  // surplus.
  for (size_t extra : {1, 3, 4, 64}) {
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + extra, 0);
    EXPECT_FALSE(RSA::ImportBlob(key.get(), longer.data(), longer.size())) << extra;
  }
  // Length fields that promise more than the blob holds, or less.
  for (int field = 0; field < 5; ++field) {
    // 0xFFFF bits round up to 8192 bytes and 0x1000 bits are 512 bytes, both far beyond the
    // 68-byte blob. 0 promises too little, so the bytes of that number are left over.
    for (uint16_t bits : {uint16_t{0xFFFF}, uint16_t{0x1000}, uint16_t{0}}) {
      std::vector<uint8_t> b = good;
      // Length fields follow the tag, two bytes each with the low byte first: field 3, for p, is
      // at bytes 10 and 11.
      b[4 + 2 * field] = static_cast<uint8_t>(bits);
      b[5 + 2 * field] = static_cast<uint8_t>(bits >> 8);
      EXPECT_FALSE(RSA::ImportBlob(key.get(), b.data(), b.size())) << field << " " << bits;
    }
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
  };
  NumberHolder p(Hex(kP)), square(Crypto::NewNumber(1));
  // With n = p * p and both primes set to p, the product check holds, so only the missing inverse
  // of p modulo p is left to refuse that blob.
  Crypto::Multiply(square.get(), p.get(), p.get());
  // Several cases are built to reach one particular check. "p one" has 1 * n = n, so the product
  // is right and p itself must be refused. "n below 2^96" uses 2^96 - 1, the largest value under
  // the limit. The tag cases show that the digit and the letter case of the tag both matter.
  const Case cases[] = {
      {"tag", Blob("RSA3", {kN, "10001", kD, kP, kQ})},
      {"lower-case tag", Blob("rsa2", {kN, "10001", kD, kP, kQ})},
      {"even n", Blob("RSA2", {"CFA92A1C6559DD55BB75027437309AD4", "10001", kD, kP, kQ})},
      {"n below 2^96", Blob("RSA1", {"FFFFFFFFFFFFFFFFFFFFFFFF", "3"})},
      {"n zero", Blob("RSA1", {"0", "3"})},
      {"e zero", Blob("RSA2", {kN, "0", kD, kP, kQ})},
      {"d zero", Blob("RSA2", {kN, "10001", "0", kP, kQ})},
      {"p q not n", Blob("RSA2", {kN, "10001", kD, kQ, kQ})},
      {"p one", Blob("RSA2", {kN, "10001", kD, "1", kN})},
      {"no inverse of p", Blob("RSA2", {Crypto::NumberToHex(square.get()), "10001", kD, kP, kP})},
      {"header only", {'R', 'S', 'A', '2'}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RSA::ImportBlob(key.get(), good.data(), good.size()));
    EXPECT_FALSE(RSA::ImportBlob(key.get(), c.blob.data(), c.blob.size())) << c.what;
    EXPECT_TRUE(Empty(key.get())) << c.what;
  }
  // Text: a missing digit or a character that is no digit.
  std::string hex = ToHex(good);
  // In order: an odd number of digits, a letter past F, a space inside the text, an empty text,
  // and a bare tag, whose R and S are not hex digits.
  for (std::string bad : {hex.substr(0, hex.size() - 1), hex.substr(0, 10) + "G" + hex.substr(11),
                          hex.substr(0, 10) + " " + hex.substr(11), std::string(), std::string("RSA2")}) {
    EXPECT_FALSE(RSA::KeyFromHex(bad, key.get())) << bad.substr(0, 20);
  }
  EXPECT_TRUE(RSA::KeyFromHex(hex + std::string(1, '\0') + "junk", key.get()));  // ends at the 0 byte
}

TEST(RsaBlob, PublicBlobReadsBack) {
  KeyHolder key(RSA::CreateKey());
  std::vector<uint8_t> blob = SmallKeyBlob();
  ASSERT_TRUE(RSA::ImportBlob(key.get(), blob.data(), blob.size()));
  // Length fields hold the bit lengths (128 and 17) and e takes one word.
  std::vector<uint8_t> exported = RSA::ExportPublicBlob(key.get());
  // Read in pieces: 52534131 is "RSA1", 8000 is 128 and 1100 is 17, each with the low byte first.
  // Then come the 16 bytes of n from its lowest byte D3 up to CF, and 01000100 for e. That makes
  // 28 bytes.
  EXPECT_EQ(ToHex(exported), "5253413180001100D39A3037740275BB55DD59651C2AA9CF01000100");
  Text::Holder text(Text::Create(0));
  RSA::PublicKeyToHex(text.get(), key.get());
  EXPECT_EQ(Text::View(text.get()), ToHex(exported));
  EXPECT_NE(text->flags & Text::kFixed, 0u);
  // The 28 bytes give 56 digits, so the capacity must be at least 57.
  EXPECT_GE(text->capacity, 2 * exported.size() + 1);

  KeyHolder pub(RSA::CreateKey());
  // The exported length of 17 bits is no multiple of 32, so this import also shows that lengths
  // are rounded up to whole words.
  ASSERT_TRUE(RSA::KeyFromHex(text.get(), pub.get()));
  EXPECT_FALSE(pub->isPrivate);
  EXPECT_EQ(Crypto::Compare(pub->n, key->n), 1);
  EXPECT_EQ(Crypto::Compare(pub->e, key->e), 1);
  // The numbers a public blob does not carry must read as zero, not as leftovers.
  EXPECT_TRUE(Crypto::CompareWord(pub->d, 0) == 1 && Crypto::CompareWord(pub->coefficient, 0) == 1);

  // Encrypting with the public key alone gives what the private key gives;
  // decrypting needs the private key.
  NumberHolder x(Hex("123456789ABCDEF0123456789")), a(Crypto::NewNumber(1)), b(Crypto::NewNumber(1));
  ASSERT_TRUE(RSA::Encrypt(a.get(), x.get(), pub.get()));
  ASSERT_TRUE(RSA::Encrypt(b.get(), x.get(), key.get()));
  EXPECT_EQ(Crypto::Compare(a.get(), b.get()), 1);
  EXPECT_FALSE(RSA::Decrypt(b.get(), a.get(), pub.get()));
  ASSERT_TRUE(RSA::Decrypt(b.get(), a.get(), key.get()));
  EXPECT_EQ(Crypto::Compare(b.get(), x.get()), 1);

  KeyHolder none(RSA::CreateKey());
  // A key without numbers and a null key must both be refused with false.
  EXPECT_FALSE(RSA::Encrypt(a.get(), x.get(), none.get()));
  EXPECT_FALSE(RSA::Decrypt(a.get(), x.get(), none.get()));
  EXPECT_FALSE(RSA::Encrypt(a.get(), x.get(), nullptr));
}

// The modulo-p-and-q form equals plain exponentiation, also where the
// exponent is a multiple of p - 1 and q - 1 and x a multiple of p or q.
TEST(RsaCrt, EqualsPlainExponentiation) {
  // Three key pairs each meet 31 values, 11 chosen and 20 random from a fixed seed. The chosen
  // ones include multiples of p and q and values outside 0 to n - 1, namely n, n + 5 and -3, which
  // Python's pow reduces into range. The critical case is d = 5 * (q - 1) with x = 7 * q: the
  // power is 0 modulo q, but an exponent reduced modulo q - 1 becomes 0, and raising to the power
  // 0 would give 1.
  std::string script =
      "import sys, random, math\n"
      "sys.path.insert(0, sys.argv[1])\n"
      "import rsa_key_blob\n"
      "p, q = 0x" + std::string(kP) + ", 0x" + std::string(kQ) + "\n"
      "n = p * q\n"
      "rng = random.Random(3)\n"
      "xs = [0, 1, 2, p, q, 5 * p, 7 * q, n - 1, n, n + 5, -3] + [rng.randrange(n) for _ in range(20)]\n"
      "for e, d in [(65537, 0x" + std::string(kD) + "), ((p - 1) * (q - 1), 2 * (p - 1) * (q - 1) + 1),\n"
      "             (3 * (p - 1), (q - 1) * 5)]:\n"
      "    print('key', rsa_key_blob.blob([n, e, d, p, q], True, False))\n"
      "    for x in xs:\n"
      "        print('x', format(x, 'X') if x >= 0 else '-' + format(-x, 'X'),\n"
      "              format(pow(x, e, n), 'X'), format(pow(x, d, n), 'X'))\n";
  crypto_test::TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  std::ofstream(folder.Path("crt.py")) << script;
  int status = 0;
  // The tools folder is passed as the first argument, from which the script extends its import
  // path to find rsa_key_blob.
  std::string output = crypto_test::Run(crypto_test::Python() + " " + Quote(folder.Path("crt.py")) + " " +
                                            Quote(std::string(VARN_SOURCE_DIR) + "/tools"),
                                        status);
  ASSERT_EQ(status, 0);
  KeyHolder key(RSA::CreateKey());
  int keys = 0, cases = 0;
  for (const std::string& line : crypto_test::Split(output, '\n')) {
    auto f = crypto_test::Split(line, ' ');
    // A "key" line replaces the key for the lines that follow. The other lines hold x, then x to
    // the power e, then x to the power d, all modulo n.
    if (f[0] == "key") {
      ASSERT_TRUE(RSA::KeyFromHex(f[1], key.get()));
      ++keys;
      continue;
    }
    NumberHolder x = Hex(f[1]), r(Crypto::NewNumber(1)), expected = Hex(f[2]);
    ASSERT_TRUE(RSA::Encrypt(r.get(), x.get(), key.get()));
    // Comparing the hex forms lets a failure show both numbers.
    EXPECT_EQ(Crypto::NumberToHex(r.get()), Crypto::NumberToHex(expected.get())) << "encrypt " << line;
    expected = Hex(f[3]);
    ASSERT_TRUE(RSA::Decrypt(r.get(), x.get(), key.get()));
    EXPECT_EQ(Crypto::NumberToHex(r.get()), Crypto::NumberToHex(expected.get())) << "decrypt " << line;
    ++cases;
  }
  // The counts make sure the loop really ran: empty or shortened script output would otherwise
  // pass with fewer comparisons.
  EXPECT_EQ(keys, 3);
  EXPECT_EQ(cases, 3 * 31);
}

// Gives a fixed-width number with the highest byte first, as openssl reads and writes it. Byte i
// counts from the low end: i = 5 comes from word 1 shifted right by 8 and lands at bytes - 6.
// Positions past the used words stay 0, which supplies the leading zeros.
std::vector<uint8_t> BigEndian(const BigNumber* x, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0);
  for (size_t i = 0; i < bytes; ++i) {
    int32_t word = static_cast<int32_t>(i / 4);
    if (word < x->used) out[bytes - 1 - i] = static_cast<uint8_t>(x->words[word] >> (8 * (i % 4)));
  }
  return out;
}

// The parameter is the size of the modulus in bits.
class RsaOpenssl : public ::testing::TestWithParam<int> {};

// Keys made by `openssl genrsa`, turned into our blob by the helper script.
TEST_P(RsaOpenssl, RawRsaAgreesWithOpensslAndPython) {
  const int bits = GetParam();
  crypto_test::TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  const std::string pem = Quote(folder.Path("key.pem"));
  int status = 0;
  crypto_test::Run("openssl genrsa -out " + pem + " " + std::to_string(bits) + " 2>/dev/null", status);
  ASSERT_EQ(status, 0);
  std::string hex = crypto_test::Run(Helper() + " " + pem, status);
  ASSERT_EQ(status, 0);
  KeyHolder key(RSA::CreateKey());
  ASSERT_TRUE(RSA::KeyFromHex(crypto_test::Split(hex, '\n').at(0), key.get()));
  ASSERT_TRUE(key->isPrivate);
  // The exact length matters later, where bits / 8 is taken as the width of the buffers exchanged
  // with openssl.
  ASSERT_EQ(Crypto::BitLength(key->n), bits);

  // Our public text is the helper's public blob with exact bit lengths.
  Text::Holder text(Text::Create(0));
  RSA::PublicKeyToHex(text.get(), key.get());
  std::string theirs = crypto_test::Run(Helper() + " --public --exact-lengths " + pem, status);
  // Run keeps the newline that the helper prints, so one is added to our side.
  EXPECT_EQ(std::string(Text::View(text.get())) + "\n", theirs);

  // Values of x: edge values and random ones below n.
  std::vector<NumberHolder> xs;
  for (const char* v : {"0", "1", "2"}) xs.push_back(Hex(v));
  // p shares a factor with n, so it is a value that is 0 modulo one of the primes. The next entry,
  // n - 1, is the largest value below n.
  xs.emplace_back(Crypto::Clone(key->p));
  xs.emplace_back(Crypto::NewNumber(1));
  Crypto::SubtractWord(xs.back().get(), key->n, 1);
  // A fixed seed per key size repeats the random draws, though the key itself is new on every run.
  Crypto::SeedRandom(static_cast<uint32_t>(bits));
  for (int i = 0; i < 6; ++i) {
    xs.emplace_back(Crypto::NewNumber(1));
    Crypto::RandomNumber(xs.back().get(), bits);
    // A random number of this many bits can still reach n or more. It is reduced because the round
    // trip and openssl both need x below n.
    Crypto::Mod(xs.back().get(), xs.back().get(), key->n);
  }

  // Python's pow for every x, in one run.
  std::string input = Crypto::NumberToHex(key->n) + " " + Crypto::NumberToHex(key->e) + " " +
                      Crypto::NumberToHex(key->d) + "\n";
  for (auto& x : xs) input += Crypto::NumberToHex(x.get()) + "\n";
  std::ofstream(folder.Path("numbers")) << input;
  std::string python = crypto_test::Run(
      crypto_test::Python() + " -c " +
          Quote("import sys\nlines = open(sys.argv[1]).read().split()\n"
                "n, e, d = (int(v, 16) for v in lines[:3])\n"
                "for v in lines[3:]:\n    x = int(v, 16)\n"
                "    print(format(pow(x, e, n), 'X'), format(pow(x, d, n), 'X'))\n") +
          " " + Quote(folder.Path("numbers")),
      status);
  ASSERT_EQ(status, 0);
  auto lines = crypto_test::Split(python, '\n');
  // One output line per x, so that index i below pairs each value with its own result.
  ASSERT_EQ(lines.size(), xs.size());

  const size_t bytes = static_cast<size_t>(bits) / 8;
  NumberHolder c(Crypto::NewNumber(1)), m(Crypto::NewNumber(1));
  for (size_t i = 0; i < xs.size(); ++i) {
    const BigNumber* x = xs[i].get();
    auto expected = crypto_test::Split(lines[i], ' ');
    ASSERT_TRUE(RSA::Encrypt(c.get(), x, key.get()));
    // Decrypt is applied to x itself and not to a ciphertext: without padding, any number below n
    // can be raised to the power d.
    ASSERT_TRUE(RSA::Decrypt(m.get(), x, key.get()));
    NumberHolder ce = Hex(expected[0]), me = Hex(expected[1]);
    EXPECT_EQ(Crypto::Compare(c.get(), ce.get()), 1) << "encrypt x" << i;
    EXPECT_EQ(Crypto::Compare(m.get(), me.get()), 1) << "decrypt x" << i;
    // Decrypt undoes Encrypt for every x below n.
    ASSERT_TRUE(RSA::Decrypt(m.get(), c.get(), key.get()));
    EXPECT_EQ(Crypto::Compare(m.get(), x), 1) << "round trip x" << i;

    // openssl without padding, on two of the values.
    if (i == 4 || i == 6) {
      // Without padding openssl wants input exactly as long as the modulus, so the leading zeros
      // have to be there.
      std::vector<uint8_t> in = BigEndian(x, bytes);
      std::ofstream(folder.Path("in"), std::ios::binary).write(reinterpret_cast<char*>(in.data()), in.size());
      for (const char* op : {"-encrypt", "-decrypt"}) {
        std::string out = crypto_test::Run("openssl pkeyutl " + std::string(op) + " -inkey " + pem +
                                               " -pkeyopt rsa_padding_mode:none -in " + Quote(folder.Path("in")),
                                           status);
        ASSERT_EQ(status, 0) << op;
        RSA::Encrypt(c.get(), x, key.get());
        // m was overwritten by the round trip and holds x by now, so the power must be computed
        // again before it is compared.
        RSA::Decrypt(m.get(), x, key.get());
        // The character after the dash selects the result: 'e' takes c and 'd' takes m.
        std::vector<uint8_t> ours = BigEndian(op[1] == 'e' ? c.get() : m.get(), bytes);
        EXPECT_EQ(std::string(ours.begin(), ours.end()), out) << op << " x" << i;
      }
    }
  }
}

// Sizes must be multiples of 8, because the test divides them by 8 to get the buffer width.
INSTANTIATE_TEST_SUITE_P(Bits, RsaOpenssl, ::testing::Values(1024, 2048));

}  // namespace
