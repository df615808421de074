// Big numbers: room and growth, words, hexadecimal text both ways,
// comparison, zero's sign, and random numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/Basics.h"
#include "foundation/Crypto.h"
#include "foundation/tests/CryptoTestSupport.h"

namespace {

using crypto_test::Hex;
using Crypto::NumberHolder;

TEST(BigNumber, RoomIsAMultipleOf32WordsAndGrowsAboveTheNeed) {
  // Asking for 0 words still gives 32, because even zero keeps one word in use. 32 words fit
  // exactly, 33 go up to 64 and 100 up to 128.
  for (auto [asked, room] : {std::pair{0, 32}, {1, 32}, {32, 32}, {33, 64}, {100, 128}}) {
    NumberHolder x(Crypto::NewNumber(asked));
    EXPECT_EQ(x->allocated, room) << asked;
    EXPECT_EQ(x->used, 1);
    EXPECT_EQ(x->words[0], 0u);
    EXPECT_FALSE(x->negative);
  }
  NumberHolder x(Crypto::NewNumber(1));
  Crypto::SetWord(x.get(), 31, 7);  // fits
  EXPECT_EQ(x->allocated, 32);
  // The count follows the highest word that is not 0, so one write to word 31 takes it from 1 to
  // 32.
  EXPECT_EQ(Crypto::WordCount(x.get()), 32);
  Crypto::SetWord(x.get(), 32, 9);  // needs 33: the next multiple of 32 above is 64
  EXPECT_EQ(x->allocated, 64);
  Crypto::SetWord(x.get(), 63, 1);
  EXPECT_EQ(x->allocated, 64);
  Crypto::SetWord(x.get(), 64, 1);  // needs 65
  // 65 words round up to 96. Growth goes to the next multiple of 32 and does not double, which
  // would give 128.
  EXPECT_EQ(x->allocated, 96);
  // The room has grown twice since word 31 was written. Word 40 was never written but lies below
  // the count of used words, so added room has to read as 0.
  EXPECT_EQ(x->words[31], 7u);  // the contents stay
  EXPECT_EQ(x->words[32], 9u);
  EXPECT_EQ(x->words[40], 0u);

  BigNumber* gone = Crypto::NewNumber(1);
  Crypto::DisposeNumber(gone);
  // DisposeNumber takes the pointer by reference and clears it, so a second call meets nullptr and
  // not a stale address.
  EXPECT_EQ(gone, nullptr);
  Crypto::DisposeNumber(gone);  // nothing for nullptr
}

// A number that would need more memory than there is (here: more words
// than the limit of 2^26) is an error the program reports and survives:
// the result is 0, the error state holds -99.
TEST(BigNumber, GrowthWithoutMemoryIsAnError) {
  NumberHolder one(Crypto::NewNumber(1));
  Crypto::SetWord(one.get(), 0, 1);
  NumberHolder r(Crypto::NewNumber(1));
  // The shift and the random draw take 0x7FFFFFF0 as a number of bits, which comes to 67108864
  // words. SetWord and NewNumber take it as a word index or a count of words, about 32 times as
  // much.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"shift", [&] { Crypto::ShiftLeft(r.get(), one.get(), 0x7FFFFFF0); }},
      {"set word", [&] { Crypto::SetWord(r.get(), 0x7FFFFFF0, 1); }},
      {"random", [&] { EXPECT_FALSE(Crypto::RandomNumber(r.get(), 0x7FFFFFF0)); }},
      {"new number", [&] { NumberHolder n(Crypto::NewNumber(0x7FFFFFF0)); EXPECT_TRUE(Crypto::IsOne(one.get())); }},
  };
  for (const auto& [name, operation] : cases) {
    // r holds 5 before each case, so 00000000 afterwards shows that the failed operation cleared
    // it. Without ClearError the -99 of one case would let the next one pass.
    Crypto::SetWord(r.get(), 0, 5);
    Basics::ClearError();
    operation();
    EXPECT_EQ(Basics::ErrorCode(), -99) << name;
    EXPECT_EQ(Basics::ErrorText(), "Crypto: out of memory for a number") << name;
    // The "new number" case never touches r, which still holds 5, so only the error state is
    // checked there.
    if (std::string(name) != "new number") {
      EXPECT_EQ(Crypto::NumberToHex(r.get()), "00000000") << name;
    }
  }
  Basics::ClearError();
  // Bit 40 is bit 8 of word 1, so the text is 00000100 for word 1 followed by eight zeros for word
  // 0.
  Crypto::ShiftLeft(r.get(), one.get(), 40);  // the numbers work on
  EXPECT_EQ(Crypto::NumberToHex(r.get()), "0000010000000000");
  EXPECT_FALSE(Basics::Failed());
}

TEST(BigNumber, WordsBitsAndNormalising) {
  NumberHolder x(Crypto::NewNumber(1));
  // The top bit of word 3 is bit 3 * 32 + 31 = 127, which makes the length 128 bits.
  Crypto::SetWord(x.get(), 3, 0x80000000u);
  EXPECT_EQ(Crypto::WordCount(x.get()), 4);
  EXPECT_EQ(Crypto::BitLength(x.get()), 128);
  EXPECT_TRUE(Crypto::TestBit(x.get(), 127));
  EXPECT_FALSE(Crypto::TestBit(x.get(), 126));
  // Bits outside the number read as 0, whether just above the top, far beyond the room or at a
  // negative index, so callers need no range check.
  EXPECT_FALSE(Crypto::TestBit(x.get(), 128));
  EXPECT_FALSE(Crypto::TestBit(x.get(), 5000));
  EXPECT_FALSE(Crypto::TestBit(x.get(), -1));
  Crypto::SetWord(x.get(), 3, 0);  // the top word becomes 0: normalised to one word
  EXPECT_EQ(Crypto::WordCount(x.get()), 1);
  EXPECT_EQ(Crypto::BitLength(x.get()), 0);
  // 0 and 1 both use a single word, so IsOne has to look at the value and the sign as well as the
  // count.
  EXPECT_FALSE(Crypto::IsOne(x.get()));
  Crypto::SetWord(x.get(), 0, 1);
  EXPECT_TRUE(Crypto::IsOne(x.get()));
  x->negative = true;
  EXPECT_FALSE(Crypto::IsOne(x.get()));  // -1

  // Words run from the lowest to the highest. The two zeros at the end are leading zeros and are
  // dropped, so 5 words become 3, while the zero in the middle counts and stays.
  const uint32_t words[] = {5, 0, 0xFFFFFFFF, 0, 0};
  NumberHolder y(Crypto::FromWords(true, 5, words));
  EXPECT_EQ(Crypto::WordCount(y.get()), 3);
  EXPECT_EQ(Crypto::NumberToHex(y.get()), "-FFFFFFFF0000000000000005");
  // A count of 0 goes with a null pointer and gives zero, again with one word in use.
  NumberHolder none(Crypto::FromWords(true, 0, nullptr));
  EXPECT_EQ(Crypto::NumberToHex(none.get()), "00000000");
  EXPECT_FALSE(none->negative);
  NumberHolder zeros(Crypto::FromWords(true, 2, words + 3));
  EXPECT_FALSE(zeros->negative);  // zero is never negative

  uint32_t out[3] = {};
  int32_t count = 0;
  bool sign = false;
  // Three words do not fit into two: the call is refused and count is 0, so a caller cannot take
  // part of a number for the whole.
  EXPECT_FALSE(Crypto::ToWords(y.get(), count, sign, out, 2));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(Crypto::ToWords(y.get(), count, sign, out, 3));
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(sign);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[2], 0xFFFFFFFFu);

  NumberHolder c(Crypto::Clone(y.get()));
  EXPECT_EQ(Crypto::Compare(c.get(), y.get()), 1);
  // Clearing the clone must leave y alone: if the two shared their words, the copy back from y
  // below would read zero.
  Crypto::SetZero(c.get());
  EXPECT_EQ(Crypto::NumberToHex(c.get()), "00000000");
  Crypto::Copy(c.get(), y.get());
  EXPECT_EQ(Crypto::NumberToHex(c.get()), "-FFFFFFFF0000000000000005");
}

TEST(BigNumber, HexTextOut) {
  NumberHolder x(Crypto::NewNumber(1));
  Crypto::SetWord(x.get(), 0, 1);
  // Each word in use gives eight upper-case digits, so the length of the text is a multiple of
  // eight, not counting the sign.
  EXPECT_EQ(Crypto::NumberToHex(x.get()), "00000001");
  x->negative = true;
  EXPECT_EQ(Crypto::NumberToHex(x.get()), "-00000001");
  // SetZero also takes the sign away, otherwise the next text would begin with a minus.
  Crypto::SetZero(x.get());
  Crypto::SetWord(x.get(), 2, 1);  // 2^64
  EXPECT_EQ(Crypto::NumberToHex(x.get()), "000000010000000000000000");
  Crypto::SetWord(x.get(), 2, 0xABCDE);  // an 84-bit number keeps the zeros of its top word
  Crypto::SetWord(x.get(), 0, 0x1F);
  EXPECT_EQ(Crypto::NumberToHex(x.get()), "000ABCDE000000000000001F");
  // Truncated to the array and terminated.
  char small[6];
  // The array is filled with x so that a missing terminator would show up and not be hidden by an
  // old 0 byte.
  std::memset(small, 'x', sizeof small);
  // Six characters hold five digits and the terminator. The text is cut at its low end, so what
  // remains is only the beginning of the number.
  Crypto::NumberToHex(small, sizeof small, x.get());
  EXPECT_STREQ(small, "000AB");
  // The sign takes a place like any digit: with room for 2 only the minus fits, with room for 1
  // only the terminator.
  x->negative = true;
  Crypto::NumberToHex(small, 2, x.get());
  EXPECT_STREQ(small, "-");
  Crypto::NumberToHex(small, 1, x.get());
  EXPECT_STREQ(small, "");
}

TEST(BigNumber, HexTextIn) {
  struct Case {
    std::string text;
    bool valid;
    std::string value;  // NumberToHex of the result
  };
  // A blank inside the digits is valid only with an even number of digits after it: "123 45" has
  // two behind its blank and passes, "12 345" has three and fails. Leading zeros take no words:
  // sixteen digits ending in 1 give one word, while nine significant digits need two.
  const Case cases[] = {
      {"1", true, "00000001"},
      {"00000001", true, "00000001"},
      {"0000000000000001", true, "00000001"},
      {"abcDEF0123456789", true, "ABCDEF0123456789"},
      {"123456789", true, "0000000123456789"},
      {"-1F", true, "-0000001F"},
      {"+1F", true, "0000001F"},
      {"-0", true, "00000000"},  // zero is never negative
      {"   -00", true, "00000000"},
      {"  12", true, "00000012"},
      {"12 34 56", true, "00123456"},  // one blank before each pair
      {"1 23 45", true, "00012345"},   // pairs counted from the last digit
      {"- 12 34", true, "-00001234"},
      {"12 3456", true, "00123456"},
      {"", false, ""},
      {"   ", false, ""},
      {"-", false, ""},
      {"+ ", false, ""},
      {"12  34", false, ""},  // two blanks
      {"12 345", false, ""},  // blank in front of an odd number of digits
      {"123 45", true, "00012345"},
      {"12 ", false, ""},     // trailing blank
      {"12g4", false, ""},
      {"0x12", false, ""},
      {"1-2", false, ""},
      {"12\t34", false, ""},
      {"+-12", false, ""},
  };
  for (const Case& c : cases) {
    NumberHolder x(Crypto::NewNumber(1));
    // The 99 makes sure that the zero expected after invalid text was written by NumberFromHex and
    // was not there before.
    Crypto::SetWord(x.get(), 0, 99);
    EXPECT_EQ(Crypto::NumberFromHex(x.get(), c.text), c.valid) << "'" << c.text << "'";
    if (c.valid) {
      EXPECT_EQ(Crypto::NumberToHex(x.get()), c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(Crypto::NumberToHex(x.get()), "00000000") << "'" << c.text << "'";
    }
  }
  // The text ends at its first 0 byte; long texts take as many words as needed.
  NumberHolder x(Crypto::NewNumber(1));
  // The length 5 is given so that the view really contains the 0 byte and "CD"; without it the
  // view itself would end after "AB".
  EXPECT_TRUE(Crypto::NumberFromHex(x.get(), std::string_view("AB\0CD", 5)));
  EXPECT_EQ(Crypto::NumberToHex(x.get()), "000000AB");
  // 1024 digits of 4 bits make 4096 bits, and F sets the highest of them. That is 128 words, so
  // the number has to grow from its first 32 while reading.
  std::string big = "F" + std::string(1023, '0');
  ASSERT_TRUE(Crypto::NumberFromHex(x.get(), big));
  EXPECT_EQ(Crypto::BitLength(x.get()), 4096);
  EXPECT_EQ(Crypto::NumberToHex(x.get()), big);
}

TEST(BigNumber, Comparisons) {
  struct Case {
    const char* a;
    const char* b;
    // An order is 0 when a is below b, 1 when they are equal and 2 when a is above.
    int signedOrder, magnitudeOrder;
  };
  // For two negative numbers the orders are opposite: -2 is below -1 (0) but larger in magnitude
  // (2). 100000000 and FFFFFFFF differ in their word count, the last pair only in its lowest word.
  const Case cases[] = {
      {"0", "0", 1, 1},           {"1", "0", 2, 2},          {"-1", "0", 0, 2},
      {"-1", "1", 0, 1},          {"-2", "-1", 0, 2},        {"-1", "-2", 2, 0},
      {"100000000", "FFFFFFFF", 2, 2}, {"-100000000", "FFFFFFFF", 0, 2},
      {"123456789ABCDEF", "123456789ABCDEF", 1, 1}, {"123456789ABCDEE", "123456789ABCDEF", 0, 0},
  };
  for (const Case& c : cases) {
    NumberHolder a = Hex(c.a), b = Hex(c.b);
    EXPECT_EQ(Crypto::Compare(a.get(), b.get()), c.signedOrder) << c.a << " " << c.b;
    EXPECT_EQ(Crypto::CompareMagnitude(a.get(), b.get()), c.magnitudeOrder) << c.a << " " << c.b;
  }
  struct WordCase {
    const char* a;
    uint32_t w;
    int order;
  };
  // The word is unsigned while the number keeps its sign: 0xFFFFFFFF counts as 4294967295, and -5
  // is below 5 although the magnitudes are equal.
  for (const WordCase& c : {WordCase{"5", 5, 1}, {"4", 5, 0}, {"6", 5, 2}, {"-5", 5, 0}, {"-1", 0, 0},
                            {"100000000", 0xFFFFFFFF, 2}, {"0", 0, 1}}) {
    NumberHolder a = Hex(c.a);
    EXPECT_EQ(Crypto::CompareWord(a.get(), c.w), c.order) << c.a << " " << c.w;
  }
}

TEST(BigNumber, ZeroIsNeverNegative) {
  NumberHolder a = Hex("-123456789"), b = Hex("123456789"), zero = Hex("0"), r(Crypto::NewNumber(1));
  Crypto::Add(r.get(), a.get(), b.get());
  EXPECT_FALSE(r->negative);
  Crypto::Multiply(r.get(), a.get(), zero.get());
  EXPECT_FALSE(r->negative);
  Crypto::MultiplyWord(r.get(), a.get(), 0);
  EXPECT_FALSE(r->negative);
  // The number has 33 bits, so a shift by 40 leaves nothing. The result is 0, not the -1 that an
  // arithmetic shift of a negative integer gives.
  Crypto::ShiftRight(r.get(), a.get(), 40);
  EXPECT_FALSE(r->negative);
  Crypto::SubtractWord(r.get(), Hex("-0").get(), 0);
  EXPECT_FALSE(r->negative);
  NumberHolder q(Crypto::NewNumber(1));
  ASSERT_TRUE(Crypto::DivMod(q.get(), r.get(), a.get(), Hex("3").get()));  // -0x123456789 = -0x61172283 * 3
  EXPECT_FALSE(r->negative);
  EXPECT_EQ(Crypto::NumberToHex(q.get()), "-61172283");
  // Division rounds towards zero and the remainder takes the sign of the dividend: -2 divided by a
  // larger number gives quotient 0 and remainder -2.
  ASSERT_TRUE(Crypto::DivMod(q.get(), r.get(), Hex("-2").get(), a.get()));
  EXPECT_FALSE(q->negative);
  EXPECT_EQ(Crypto::NumberToHex(r.get()), "-00000002");
}

TEST(BigNumber, DivisionByZeroIsRefused) {
  // Both results start at 7, so the zeros below show that a refused division clears them.
  NumberHolder a = Hex("12345"), zero = Hex("0"), q = Hex("7"), r = Hex("7");
  EXPECT_FALSE(Crypto::DivMod(q.get(), r.get(), a.get(), zero.get()));
  EXPECT_EQ(Crypto::NumberToHex(q.get()), "00000000");
  EXPECT_EQ(Crypto::NumberToHex(r.get()), "00000000");
  EXPECT_FALSE(Crypto::Mod(r.get(), a.get(), zero.get()));
  EXPECT_FALSE(Crypto::ModMultiply(r.get(), a.get(), a.get(), zero.get()));
  EXPECT_FALSE(Crypto::ModInverse(r.get(), a.get(), zero.get()));
  // A negative modulus is refused just like zero.
  EXPECT_FALSE(Crypto::ModInverse(r.get(), a.get(), Hex("-7").get()));
  // The text "10" is hexadecimal, so this divides by 16 and the remainder is the last digit, 5.
  EXPECT_TRUE(Crypto::DivMod(nullptr, r.get(), a.get(), Hex("10").get()));  // either result may be left out
  EXPECT_EQ(Crypto::NumberToHex(r.get()), "00000005");
}

TEST(RandomNumber, SeededNumbersRepeatAndKeepTheirBits) {
  NumberHolder a(Crypto::NewNumber(1)), b(Crypto::NewNumber(1));
  Crypto::SeedRandom(42);
  ASSERT_TRUE(Crypto::RandomNumber(a.get(), 80));
  Crypto::SeedRandom(42);
  ASSERT_TRUE(Crypto::RandomNumber(b.get(), 80));
  EXPECT_EQ(Crypto::Compare(a.get(), b.get()), 1);
  // The third draw goes on in the sequence of seed 42 and does not start it again, so it differs
  // from the first.
  ASSERT_TRUE(Crypto::RandomNumber(b.get(), 80));
  EXPECT_NE(Crypto::Compare(a.get(), b.get()), 1);

  for (int32_t bits : {1, 31, 32, 33, 80, 96, 2048}) {
    // With even odds the top bit would stay 0 in all 200 draws with a chance of 2^-200, so the
    // longest number seen must have exactly the length asked for. The draws continue from the seed
    // above, which makes the run repeatable.
    int32_t topSeen = 0;
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(Crypto::RandomNumber(a.get(), bits));
      EXPECT_LE(Crypto::BitLength(a.get()), bits);
      EXPECT_LE(Crypto::WordCount(a.get()), (bits + 31) / 32);
      EXPECT_FALSE(a->negative);
      topSeen = std::max(topSeen, Crypto::BitLength(a.get()));
    }
    EXPECT_EQ(topSeen, bits) << "the top bit is drawn too";
  }
  ASSERT_TRUE(Crypto::RandomNumber(a.get(), 80));
  // 80 bits are two words and 16 bits, so word 2 stays below 0x10000. When those 16 bits are all 0
  // the number has fewer words, and there is no word 2 to look at.
  if (Crypto::WordCount(a.get()) == 3) {
    EXPECT_LT(a->words[2], 0x10000u);
  }
  ASSERT_TRUE(Crypto::RandomNumber(a.get(), 0));
  EXPECT_EQ(Crypto::NumberToHex(a.get()), "00000000");
}

// Without SeedRandom the numbers come from the operating system: they are
// not the numbers of any fixed seed. Runs in a fresh process, since other
// tests switch this one to the seeded generator.
void DrawUnseededAndExit() {
  NumberHolder a(Crypto::NewNumber(1)), b(Crypto::NewNumber(1)), seeded(Crypto::NewNumber(1));
  // Both draws must come before SeedRandom, which switches the whole process to the seeded
  // generator.
  bool ok = Crypto::RandomNumber(a.get(), 128) && Crypto::RandomNumber(b.get(), 128);
  ok = ok && Crypto::Compare(a.get(), b.get()) != 1;
  Crypto::SeedRandom(0);
  Crypto::RandomNumber(seeded.get(), 128);
  ok = ok && Crypto::Compare(a.get(), seeded.get()) != 1;
  // The parent process sees only the exit status, so the result travels in it.
  std::exit(ok ? 0 : 1);
}

TEST(RandomNumber, UnseededNumbersComeFromTheSystem) {
  // The "threadsafe" style starts the test program anew for the child. The default style may only
  // fork, and the child would then inherit a generator that earlier tests have seeded.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawUnseededAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
