/*
 * Pins down the exact texts and values that the error state, identifiers, language table, number
 * conversion and random generator must give. Most tests walk through a table of inputs and
 * expected results, with the input added to the failure message. Small buffers check that a long
 * text is cut and still closed with a 0. The error state and the installed namers belong to the
 * whole process, so the test that sets them clears them again at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "foundation/Basics.h"
#include "foundation/Languages.h"
#include "foundation/NumberText.h"
#include "foundation/Random.h"
#include "foundation/Text.h"

namespace {

// A code without an entry, positive ones and 0 included, gives the "undefined exception" text with
// its number. That number is cut to six characters, so -1000000 appears as -10000.
TEST(Basics, ErrorMessagesFromTheTable) {
  struct Case {
    int32_t code;
    const char* message;
  } cases[] = {
      {-54, "Model not found!"},
      {-206, "Link is irreflexive!"},
      {-2, "Write failed!"},
      {-300, "undefined exception: -300!"},
      {0, "undefined exception: 0!"},
      {-7, "undefined exception: -7!"},
      {12, "undefined exception: 12!"},
      {-1000000, "undefined exception: -10000!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Basics::ErrorMessage(c.code), c.message) << c.code;
  // Room for five characters and the closing 0, so "Model not found!" is cut to "Model".
  char small[6];
  Basics::ErrorMessage(-54, small, sizeof small);
  EXPECT_STREQ(small, "Model");
  // The address is put in when the message is asked for. It stays set after this test.
  Basics::SetSupportAddress("help@example.org");
  EXPECT_NE(Basics::ErrorMessage(-3).find("to help@example.org!"), std::string::npos);
}

TEST(Basics, SettersAndTheFirstFailure) {
  Basics::ClearError();
  EXPECT_FALSE(Basics::Failed());
  Basics::SetError(-58, "VKdbase.Open");
  EXPECT_TRUE(Basics::Failed());
  // The first failure wins: code and text of -58 stay until ClearError, after which the same call
  // records its own, with the two names joined by a point.
  Basics::SetErrorOnce(-59, "VKdbase", "GetNode");
  EXPECT_EQ(Basics::ErrorCode(), -58);
  EXPECT_EQ(Basics::ErrorText(), "VKdbase.Open");
  Basics::ClearError();
  Basics::SetErrorOnce(-59, "VKdbase", "GetNode");
  EXPECT_EQ(Basics::ErrorText(), "VKdbase.GetNode");

  Basics::SetError(-1, std::string(500, 'x'));
  // Error texts are cut to 400 characters.
  EXPECT_EQ(Basics::ErrorText().size(), 400u);
  Text::Holder t(Text::FromString("from a text"));
  Basics::SetErrorText(-5, t.get());
  EXPECT_EQ(Basics::ErrorText(), "from a text");

  Basics::InstallSymbolNamer([](int32_t symbol) { return "sym" + std::to_string(symbol); });
  // An empty value leaves out the "=" as well.
  Basics::SetErrorSymbol(-101, 7, "");
  EXPECT_EQ(Basics::ErrorText(), "sym7");
  Basics::SetErrorSymbol(-101, 7, "value");
  EXPECT_EQ(Basics::ErrorText(), "sym7=value");

  // Until the network names nodes, they are named by their identifiers,
  // never by a memory address.
  Basics::SetErrorNode(-59, 0x10001, 0x4B);
  EXPECT_EQ(Basics::ErrorText(), "10001:4B");
  // Of the four nodes at the end, those that are 0 are left out. The others are written in
  // hexadecimal, each with the model in front, and joined by points.
  Basics::SetErrorNodes(-202, 0x69, 0x10001, 0x4B, 0x87, 0, 0x40000001);
  EXPECT_EQ(Basics::ErrorText(), "10001:4B.10001:87.10001:40000001");
  Basics::InstallNodeNamer([](uint32_t ns, uint32_t model, uint32_t node) {
    return std::string(ns != 0 ? "display:" : "") + std::to_string(model) + "/" + std::to_string(node);
  });
  // Node 0 gives "NULL" without asking the namer, which would have answered "1/0".
  Basics::SetErrorNode(-59, 1, 0);
  EXPECT_EQ(Basics::ErrorText(), "NULL");
  // The first of the four nodes decides what the namer gets as ns: here it is 0, so ns arrives as
  // 0 and "display:" is missing, although 9 was passed. In the next call it is 10, and both names
  // carry the mark.
  Basics::SetErrorNodes(-202, 9, 1, 0, 20, 30, 0);
  EXPECT_EQ(Basics::ErrorText(), "1/20.1/30");
  Basics::SetErrorNodes(-202, 9, 1, 10, 0, 0, 40);
  EXPECT_EQ(Basics::ErrorText(), "display:1/10.display:1/40");
  // Later tests in the same process must not meet these namers.
  Basics::InstallSymbolNamer(nullptr);
  Basics::InstallNodeNamer(nullptr);
  Basics::ClearError();
}

// Both parts are hexadecimal, read in either case and written in capitals. A text without a colon
// is the nil identifier; with a colon, a part that cannot be read becomes 0 and the other part is
// kept.
TEST(Basics, IdentifierTexts) {
  struct Case {
    const char* text;
    Ident id;
  } parse[] = {
      {"FFFFFFFF:FFFFFFFF", Basics::kNilId},
      {"1:2a0", {1, 0x2A0}},
      {"1:2A0", {1, 0x2A0}},
      {"", Basics::kNilId},
      {"12", Basics::kNilId},
      {":", {0, 0}},
      {"x:y", {0, 0}},
      {"7:", {7, 0}},
      {"123456789:1", {0, 1}},  // nine digits do not fit in a word
      {"-1:1", {0, 1}},
  };
  for (const Case& c : parse) EXPECT_EQ(Basics::TextToId(c.text), c.id) << c.text;
  EXPECT_EQ(Basics::IdToText(Basics::kNilId), "FFFFFFFF:FFFFFFFF");
  EXPECT_EQ(Basics::IdToText(Ident{1, 0x2A0}), "1:2A0");
  EXPECT_EQ(Basics::IdToText(Basics::kZeroId), "0:0");
  // Four characters and the closing 0: "1:2A0" loses its last digit.
  char small[5];
  Basics::IdToText(small, sizeof small, Ident{1, 0x2A0});
  EXPECT_STREQ(small, "1:2A");
  EXPECT_TRUE(Basics::IsNilId(Basics::kNilId));
  EXPECT_TRUE(Basics::IsZeroId(Ident{}));
  EXPECT_FALSE(Basics::SameId(Ident{1, 2}, Ident{2, 1}));
}

// Entries count from 1, which leaves 0 free to mean "not found". A number past the end gives an
// empty code, and Find accepts capitals.
TEST(Languages, TableOrderAndLookup) {
  EXPECT_EQ(Languages::Code(1), "da");
  EXPECT_EQ(Languages::Name(4), "English");
  EXPECT_EQ(Languages::Code(15), "sv");
  EXPECT_EQ(Languages::Code(16), "");
  EXPECT_EQ(Languages::Find("NL"), 3);
  EXPECT_EQ(Languages::Find("xx"), 0);
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "+12abc" is 12. The overflow flag tells a number that is too large from a text without
// a number; both answer false.
TEST(NumberText, WholeNumbers) {
  struct Case {
    const char* text;
    bool ok;
    bool overflow;
    int64_t value;
  } cases[] = {
      {"  -9223372036854775808", true, false, INT64_MIN},
      {"9223372036854775807", true, false, INT64_MAX},
      {"9223372036854775808", false, true, 0},
      {"-9223372036854775809", false, true, 0},
      {"+12abc", true, false, 12},
      {"", false, false, 0},
      {"-", false, false, 0},
      {"  x1", false, false, 0},
      {"0", true, false, 0},
  };
  for (const Case& c : cases) {
    bool overflow = false;
    int64_t value = 0;
    EXPECT_EQ(NumberText::ParseQualified(overflow, value, c.text), c.ok) << c.text;
    EXPECT_EQ(overflow, c.overflow) << c.text;
    // The value is compared only after success, so the tests promise nothing about it after a
    // failure.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  // INT64_MIN is the longest text with 20 characters, so 24 bytes hold each value.
  char text[24];
  for (int64_t v : {int64_t{0}, int64_t{-1}, INT64_MIN, INT64_MAX, int64_t{1234567890123}}) {
    NumberText::Int64ToText(text, sizeof text, v);
    EXPECT_EQ(text, std::to_string(v));
  }
  char narrow[4];
  NumberText::Int64ToText(narrow, sizeof narrow, -12345);
  EXPECT_STREQ(narrow, "-12");
}

// A number that is not negative gets a blank in place of the sign. The third argument limits the
// significant digits: 3 turns 3.14159 into " 3.14".
TEST(NumberText, RealsRoundTrip) {
  char text[40];
  NumberText::RealToText(text, sizeof text, 17, -1.5);
  EXPECT_STREQ(text, "-1.5");
  NumberText::RealToText(text, sizeof text, 17, 2.0);
  EXPECT_STREQ(text, " 2");
  NumberText::RealToText(text, sizeof text, 17, -HUGE_VAL);
  EXPECT_STREQ(text, "-infinity");
  NumberText::RealToText(text, sizeof text, 3, 3.14159);
  EXPECT_STREQ(text, " 3.14");
  std::mt19937_64 random(3);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach very small, very large and denormal values, which random numbers
    // from a plain range would hardly touch.
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // A NaN is not equal to itself, so the comparison below would fail for it.
    if (std::isnan(value)) continue;
    // Asking for 99 digits must still give a text that fits the buffer and reads back exactly; 17
    // significant digits are enough for a double.
    NumberText::RealToText(text, sizeof text, 99, value);
    double back = 0;
    ASSERT_TRUE(NumberText::TextToReal(back, text)) << text;
    ASSERT_EQ(back, value) << text;
  }
  double v = 0;
  for (const char* bad : {"", "-", "1.2.3", "abc", "1e", "--1", "1 2"}) EXPECT_FALSE(NumberText::TextToReal(v, bad)) << bad;
  // Blanks around the number are allowed. A value out of range is not an error: it becomes
  // infinity when too large and 0 when too small.
  ASSERT_TRUE(NumberText::TextToReal(v, " +1e999 "));
  EXPECT_TRUE(std::isinf(v));
  ASSERT_TRUE(NumberText::TextToReal(v, "0.00001e-400"));
  EXPECT_EQ(v, 0.0);
}

// Two states with the same seed must run in step, which also shows that they share nothing. A
// range of 10 gives 0 to 9.
TEST(Random, SeededSequencesRepeatAndStayInRange) {
  RandomState a, b;
  Random::Seed(12345, &a);
  Random::Seed(12345, &b);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    uint32_t x = Random::Next(0, &a);
    ASSERT_EQ(x, Random::Next(0, &b));
    differs |= x > 0xFFFF;
  }
  EXPECT_TRUE(differs);  // full 32-bit values with range 0
  RandomState* c = Random::New();
  for (int i = 0; i < 1000; ++i) ASSERT_LT(Random::Next(10, c), 10u);
  // Dispose also sets the caller's pointer to nullptr.
  Random::Dispose(c);
  EXPECT_EQ(c, nullptr);
}

}  // namespace
