// Big-number arithmetic against Python's integers on random operands, with
// sizes on both sides of every change of algorithm (Karatsuba from 48 words,
// Karatsuba squaring from 256 words, Montgomery for exponents above 64 bits,
// window widths), even moduli, negative operands and zero. Each kind of case
// is one Python run that writes the operands and the expected results.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Crypto.h"
#include "foundation/RSA.h"
#include "foundation/tests/CryptoTestSupport.h"

namespace {

using crypto_test::Hex;
using Crypto::NumberHolder;

// Runs the Python script for one kind of case and returns its output, one case per line. A failed
// run is recorded here but does not stop the test; the caller's count of lines does that when the
// output is too short.
std::string Cases(const std::string& kind, int seed) {
  int status = 0;
  std::string script = std::string(VARN_SOURCE_DIR) + "/foundation/tests/crypto_cases.py";
  std::string output = crypto_test::Run(
      crypto_test::Python() + " " + crypto_test::Quote(script) + " " + kind + " " + std::to_string(seed), status);
  EXPECT_EQ(status, 0) << kind;
  return output;
}

NumberHolder New() { return NumberHolder(Crypto::NewNumber(1)); }

// Checks that x holds the expected value and is normalised.
::testing::AssertionResult Same(const BigNumber* x, const std::string& expected) {
  NumberHolder e = Hex(expected);
  // Compare answers 1 for equal numbers. Sign and length are compared as well, so that a result
  // with the right value in the wrong form, such as a zero with a sign, is still reported.
  if (Crypto::Compare(x, e.get()) != 1 || x->negative != e->negative || x->used != e->used) {
    return ::testing::AssertionFailure() << "got " << Crypto::NumberToHex(x) << " expected " << expected;
  }
  // Zero is kept as one word with the value 0, so a leading zero word is wrong only in longer
  // numbers.
  if (x->used > 1 && x->words[x->used - 1] == 0) return ::testing::AssertionFailure() << "not normalised";
  // Storage comes in steps of 32 words and must cover the words in use.
  if (x->allocated % 32 != 0 || x->allocated < x->used) return ::testing::AssertionFailure() << "allocation";
  return ::testing::AssertionSuccess();
}

// Takes the lowest word, for operations whose second operand is a single word or a shift count.
// Higher words would be dropped.
uint32_t WordOf(const std::string& hex) {
  NumberHolder w = Hex(hex);
  return w->words[0];
}

// One line of the script's output: the operation, its operands and then the expected results,
// split at blanks. Most operations run twice, once into a fresh number and once over an operand,
// because callers may pass the same number as operand and result. The function returns nothing, as
// the ASSERT macros need.
void RunCase(const std::vector<std::string>& f, const std::string& line) {
  const std::string& op = f[0];
  NumberHolder r = New();
  if (op == "add" || op == "sub" || op == "mul") {
    NumberHolder a = Hex(f[1]), b = Hex(f[2]);
    // One call for the three operations, so that the fresh and the in-place run cannot differ in
    // anything but their arguments.
    auto apply = [&](BigNumber* result, const BigNumber* x, const BigNumber* y) {
      if (op == "add") Crypto::Add(result, x, y);
      else if (op == "sub") Crypto::Subtract(result, x, y);
      else Crypto::Multiply(result, x, y);
    };
    apply(r.get(), a.get(), b.get());
    EXPECT_TRUE(Same(r.get(), f[3])) << line;
    apply(a.get(), a.get(), b.get());  // the result in place of an operand
    EXPECT_TRUE(Same(a.get(), f[3])) << "in place: " << line.substr(0, 60);
  } else if (op == "sqr") {
    NumberHolder a = Hex(f[1]);
    // The same number as both operands is the squaring case, which has its own algorithm for long
    // numbers.
    Crypto::Multiply(r.get(), a.get(), a.get());
    EXPECT_TRUE(Same(r.get(), f[2])) << line;
    // Here all three arguments are one number, so the product must not be written before the
    // operand has been read to its end.
    Crypto::Multiply(a.get(), a.get(), a.get());
    EXPECT_TRUE(Same(a.get(), f[2])) << "in place: " << line.substr(0, 60);
  } else if (op == "subw" || op == "mulw") {
    NumberHolder a = Hex(f[1]);
    uint32_t w = WordOf(f[2]);
    if (op == "subw") Crypto::SubtractWord(r.get(), a.get(), w);
    else Crypto::MultiplyWord(r.get(), a.get(), w);
    EXPECT_TRUE(Same(r.get(), f[3])) << line;
  } else if (op == "shl" || op == "shr") {
    NumberHolder a = Hex(f[1]);
    int32_t n = static_cast<int32_t>(WordOf(f[2]));
    if (op == "shl") Crypto::ShiftLeft(r.get(), a.get(), n);
    else Crypto::ShiftRight(r.get(), a.get(), n);
    EXPECT_TRUE(Same(r.get(), f[3])) << line;
    // The operand still has its old value here, because the first shift went into r.
    if (op == "shl") Crypto::ShiftLeft(a.get(), a.get(), n);
    else Crypto::ShiftRight(a.get(), a.get(), n);
    EXPECT_TRUE(Same(a.get(), f[3])) << "in place: " << line.substr(0, 60);
  } else if (op == "div") {
    NumberHolder a = Hex(f[1]), b = Hex(f[2]), q = New();
    // The quotient is checked against the fourth field and the remainder against the fifth; Mod
    // must give that same remainder by itself.
    ASSERT_TRUE(Crypto::DivMod(q.get(), r.get(), a.get(), b.get())) << line;
    EXPECT_TRUE(Same(q.get(), f[3])) << line;
    EXPECT_TRUE(Same(r.get(), f[4])) << line;
    NumberHolder m = New();
    ASSERT_TRUE(Crypto::Mod(m.get(), a.get(), b.get()));
    EXPECT_TRUE(Same(m.get(), f[4])) << line;
    // Quotient into the dividend, remainder into the divisor.
    ASSERT_TRUE(Crypto::DivMod(a.get(), b.get(), a.get(), b.get()));
    EXPECT_TRUE(Same(a.get(), f[3])) << "in place: " << line.substr(0, 60);
    EXPECT_TRUE(Same(b.get(), f[4])) << "in place: " << line.substr(0, 60);
  } else if (op == "exp") {
    NumberHolder m = Hex(f[1]), e = Hex(f[2]), b = Hex(f[3]);
    ASSERT_TRUE(RSA::ModExp(r.get(), m.get(), e.get(), b.get())) << line;
    EXPECT_TRUE(Same(r.get(), f[4])) << line;
    // The result replaces the last operand, which the calculation reads as well.
    ASSERT_TRUE(RSA::ModExp(b.get(), m.get(), e.get(), b.get()));
    EXPECT_TRUE(Same(b.get(), f[4])) << "in place: " << line.substr(0, 60);
  } else if (op == "inv") {
    NumberHolder a = Hex(f[1]), m = Hex(f[2]);
    bool exists = Crypto::ModInverse(r.get(), a.get(), m.get());
    // The script writes "none" where no inverse exists, as for 2 modulo 4. ModInverse must then
    // answer false, and the result is not looked at.
    if (f[3] == "none") {
      EXPECT_FALSE(exists) << line;
    } else {
      EXPECT_TRUE(exists) << line;
      EXPECT_TRUE(Same(r.get(), f[3])) << line;
    }
  } else {
    // An operation the script knows and this function does not must fail, or its cases would pass
    // untested.
    FAIL() << "unknown case " << op;
  }
}

// The parameter is the kind of case, handed to the script as it stands.
class Arithmetic : public ::testing::TestWithParam<const char*> {};

TEST_P(Arithmetic, AgreesWithPythonIntegers) {
  // A fixed seed lets a failing case be produced again.
  std::string output = Cases(GetParam(), 20260101);
  auto lines = crypto_test::Split(output, '\n');
  // Without this a script that wrote little or nothing would let the loop below pass.
  ASSERT_GT(lines.size(), 50u);
  for (const std::string& line : lines) {
    // Operands can be thousands of digits long, so the line shown on failure is cut to 300
    // characters.
    RunCase(crypto_test::Split(line, ' '), line.size() > 300 ? line.substr(0, 300) + "..." : line);
    if (HasFailure()) break;  // one case is enough to see what is wrong
  }
}

// The kind becomes the end of the test's name, so one kind can be run alone. GoogleTest accepts
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Kinds, Arithmetic, ::testing::Values("addsub", "mul", "div", "modexp", "modinv"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
