// Blowfish against the published test vectors (blocks in big-endian halves),
// and against openssl on a longer buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/Crypto.h"
#include "foundation/RSA.h"
#include "foundation/tests/CryptoTestSupport.h"

namespace {

using Crypto::CipherHolder;

// Two hexadecimal digits make one byte, so "0AFF" gives 10 and 255. An odd digit at the end is
// dropped, and a pair that starts with no hexadecimal digit makes stoi throw.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Writes capitals, as the tables below do, because the results are compared as texts. The high
// half comes first: 0x4E is "4E".
std::string HexOf(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

// The key is given with its length, so it may contain 0 bytes, unlike the keys made from texts.
// The holder frees the cipher.
CipherHolder Keyed(const std::vector<uint8_t>& key) {
  return CipherHolder(Crypto::BlowfishCreate(static_cast<int32_t>(key.size()), key.data()));
}

// Encrypts one block and decrypts it again; checks both directions.
void CheckVector(const std::vector<uint8_t>& key, const std::string& plain, const std::string& cipher) {
  // A fresh cipher for each vector, so no key schedule is carried over from the one before.
  CipherHolder c = Keyed(key);
  std::vector<uint8_t> block = Bytes(plain), out(8);
  Crypto::BlowfishEncryptBuffer(8, out.data(), block.data(), c.get());
  EXPECT_EQ(HexOf(out.data(), 8), cipher) << "key " << HexOf(key.data(), key.size()) << " plain " << plain;
  Crypto::BlowfishDecryptBuffer(8, block.data(), out.data(), c.get());
  EXPECT_EQ(HexOf(block.data(), 8), plain);
}

// One row of the table, in hexadecimal: key, plain block and expected cipher block, eight bytes
// each.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// The published ECB table (eight-byte keys).
const Vector kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbTable) {
  for (const Vector& v : kEcb) CheckVector(Bytes(v.key), v.plain, v.cipher);
}

// Covers keys that are shorter and longer than a block and those whose length is no multiple of
// four, with the same plain block throughout.
TEST(Blowfish, PublishedVariableKeyLengthTable) {
  // Key F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677 cut to 1..24 bytes.
  const char* ciphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  std::vector<uint8_t> full = Bytes("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  // The cipher text at index n - 1 belongs to the first n bytes of the key: F0 alone for the
  // first, F0E1 for the second, all 24 bytes for the last.
  for (size_t n = 1; n <= full.size(); ++n) {
    CheckVector(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n)), "FEDCBA9876543210",
                ciphers[n - 1]);
  }
}

TEST(Blowfish, TextKeys) {
  CipherHolder c(Crypto::BlowfishFromText("abcdefghijklmnopqrstuvwxyz"));
  uint8_t block[8];
  std::memcpy(block, "BLOWFISH", 8);
  // Source and destination are the same block, so encryption in place is tested as well.
  Crypto::BlowfishEncryptBuffer(8, block, block, c.get());
  EXPECT_EQ(HexOf(block, 8), "324ED0FEF413A203");
  Crypto::BlowfishDecrypt(block, 8, c.get());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 8), "BLOWFISH");

  // The key ends at the first 0 byte; an empty key is the single byte 0,
  // as is a key of length 0.
  std::vector<uint8_t> plain = Bytes("0123456789ABCDEF"), a(8), b(8);
  // The length 7 is given because a view made from the plain literal would end at the 0 byte, and
  // "def" would not reach the function at all.
  CipherHolder cut(Crypto::BlowfishFromText(std::string_view("abc\0def", 7)));
  CipherHolder abc(Crypto::BlowfishFromText("abc"));
  Crypto::BlowfishEncryptBuffer(8, a.data(), plain.data(), cut.get());
  Crypto::BlowfishEncryptBuffer(8, b.data(), plain.data(), abc.get());
  EXPECT_EQ(a, b);
  CipherHolder zero = Keyed({0});
  // From here b holds the block encrypted under the single byte 0, against which the three empty
  // keys are compared.
  Crypto::BlowfishEncryptBuffer(8, b.data(), plain.data(), zero.get());
  for (Cipher* empty : {Crypto::BlowfishFromText(""), Crypto::BlowfishCreate(0, nullptr), RSA::BlowfishKey("")}) {
    // The list holds bare pointers, and each is freed by the holder of its own round. The check
    // below is an EXPECT, since leaving the loop early would leak the remaining ciphers.
    CipherHolder holder(empty);
    Crypto::BlowfishEncryptBuffer(8, a.data(), plain.data(), empty);
    EXPECT_EQ(a, b);
  }
}

// Each block is encrypted on its own, without chaining, so a buffer must give the same bytes as
// its blocks one by one. The counts lie on both sides of 4 and 8, so that a path for several
// blocks at once and its remainder would both be used.
TEST(Blowfish, BuffersOfManyBlocksMatchSingleBlocks) {
  CipherHolder c(Crypto::BlowfishFromText("0000000012345678ABCDEF01"));
  std::mt19937 random(7);
  for (uint32_t blocks : {1u, 3u, 4u, 5u, 8u, 9u, 31u}) {
    std::vector<uint8_t> plain(8 * blocks), whole(8 * blocks), single(8 * blocks);
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    Crypto::BlowfishEncryptBuffer(8 * blocks, whole.data(), plain.data(), c.get());
    for (uint32_t i = 0; i < blocks; ++i) Crypto::BlowfishEncryptBuffer(8, &single[8 * i], &plain[8 * i], c.get());
    EXPECT_EQ(whole, single) << blocks;
    // Decrypts in place, over the cipher text compared just before.
    Crypto::BlowfishDecrypt(whole.data(), 8 * blocks, c.get());
    EXPECT_EQ(whole, plain) << blocks;
  }
}

// A length that is 0 or no multiple of 8 must change nothing, not even the whole blocks it
// contains: with 17, the first 16 bytes stay as they were too.
TEST(Blowfish, OnlyWholeBlockBuffers) {
  CipherHolder c(Crypto::BlowfishFromText("key"));
  for (uint32_t n : {0u, 1u, 7u, 9u, 15u, 17u}) {
    // Both buffers are longer than the longest length tried, so a write past n would show as well.
    std::vector<uint8_t> source(24, 0x5A), destination(24, 0xEE);
    Crypto::BlowfishEncryptBuffer(n, destination.data(), source.data(), c.get());
    EXPECT_EQ(destination, std::vector<uint8_t>(24, 0xEE)) << n;
    Crypto::BlowfishDecrypt(source.data(), n, c.get());
    EXPECT_EQ(source, std::vector<uint8_t>(24, 0x5A)) << n;
  }
  Cipher* none = nullptr;
  Crypto::FreeCipher(none);  // nothing for nullptr
  Crypto::BlowfishDispose(none);
  EXPECT_EQ(none, nullptr);
}

// Checks a long buffer against another implementation, which the tables of single blocks cannot
// do.
TEST(Blowfish, AgreesWithOpenssl) {
  crypto_test::TempFolder folder;
  ASSERT_TRUE(folder.Valid());
  std::vector<uint8_t> key = Bytes("00112233445566778899AABBCCDDEEFF");  // openssl's key length
  // 4160 bytes are 520 whole blocks. The length must be a multiple of 8, because -nopad makes
  // openssl refuse anything else.
  std::vector<uint8_t> plain(4096 + 64), ours(plain.size());
  std::mt19937 random(11);
  for (auto& b : plain) b = static_cast<uint8_t>(random());
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before openssl reads it.
  std::ofstream(folder.Path("plain"), std::ios::binary).write(reinterpret_cast<char*>(plain.data()), plain.size());
  CipherHolder c = Keyed(key);
  Crypto::BlowfishEncryptBuffer(static_cast<uint32_t>(plain.size()), ours.data(), plain.data(), c.get());
  // Error output is thrown away here, because a failure of this first attempt is expected with
  // some installations; the second attempt shows its own.
  std::string command = "openssl enc -bf-ecb -nopad -K " + HexOf(key.data(), key.size()) + " -in " +
                        crypto_test::Quote(folder.Path("plain")) + " 2>/dev/null";
  int status = 0;
  std::string theirs = crypto_test::Run(command, status);
  if (status != 0) {  // OpenSSL 3 keeps Blowfish in its legacy provider
    theirs = crypto_test::Run("openssl enc -provider legacy -provider default -bf-ecb -nopad -K " +
                                  HexOf(key.data(), key.size()) + " -in " + crypto_test::Quote(folder.Path("plain")),
                              status);
  }
  ASSERT_EQ(status, 0);
  // The lengths must agree first, or memcmp could read past the end of the shorter output.
  ASSERT_EQ(theirs.size(), ours.size());
  EXPECT_EQ(std::memcmp(theirs.data(), ours.data(), ours.size()), 0);
}

}  // namespace
