/*
 * Converts between characters and numbers, using the standard to_chars and from_chars, whose
 * results do not depend on the locale, for all but whole-number input, which is read digit by
 * digit. The parsing functions first cut their text at its first 0. The writing functions build
 * the result in a local buffer and pass it through Put, which cuts it to the caller's array and
 * ends it with a 0.
 */
#include "foundation/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/Cp1252.h"
#include "foundation/Text.h"

namespace NumberText {
namespace {

using Cp1252::IsBlank;

void Put(char* text, size_t size, std::string_view s) {
  if (size == 0) return;
  size_t n = std::min(s.size(), size - 1);
  std::memcpy(text, s.data(), n);
  text[n] = '\0';
}

// The power of ten of a decimal number's first significant digit, enough to
// tell a huge number from a tiny one.
int64_t DecimalExponent(std::string_view text) {
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // The cap keeps an exponent of any number of digits from overflowing 64 bits. The characters
    // are known to be digits, because TextToReal calls this only after the whole text matched as a
    // number.
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  size_t firstNonZero = whole.find_first_not_of('0');
  // Counts the whole digits from the first one that is not 0, so "123.4" gives 3 and "1e400" gives
  // 401.
  if (firstNonZero != std::string_view::npos) return exponent + static_cast<int64_t>(whole.size() - firstNonZero);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  size_t zeros = fraction.find_first_not_of('0');
  // Zeros after the point lower the result: "0.001e-400" has two of them and gives -402.
  return exponent - static_cast<int64_t>(zeros == std::string_view::npos ? fraction.size() : zeros);
}

}  // namespace

bool ParseQualified(bool& overflow, int64_t& value, std::string_view text) {
  text = Text::Chars(text);
  overflow = false;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The magnitude is accumulated unsigned, so the smallest 64-bit number
  // (whose magnitude has no positive counterpart) is read without overflow.
  constexpr uint64_t kLimit = 922337203685477580ULL;  // largest value that takes one more digit
  // The limit times ten plus 7 is the largest positive number, 9223372036854775807; the negative
  // side reaches one further, hence 8.
  const uint64_t lastDigit = negative ? 8 : 7;
  uint64_t magnitude = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    if (magnitude > kLimit || (magnitude == kLimit && d > lastDigit)) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + d;
    digits = true;
  }
  // After an overflow this holds the digits read before the one that did not fit, and without
  // digits it is 0; the answer is false in both cases. Text after the digits is ignored, so
  // "12abc" gives 12 and true.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return digits && !overflow;
}

void Int64ToText(char* text, size_t size, int64_t value) {
  // The longest result, -9223372036854775808, takes 20 characters, so the conversion cannot run
  // out of room.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  Put(text, size, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

void RealToText(char* text, size_t size, int32_t digits, double value) {
  char buffer[48];
  // The sign is written here and the magnitude after it, so negative zero and a NaN get a blank.
  buffer[0] = value < 0 ? '-' : ' ';
  double magnitude = std::fabs(value);
  char* end;
  if (std::isinf(magnitude)) {
    std::memcpy(buffer + 1, "infinity", 8);
    end = buffer + 9;
  } else if (std::isnan(value)) {
    std::memcpy(buffer + 1, "nan", 3);
    end = buffer + 4;
  } else {
    if (digits <= 0 || digits > 17) digits = 17;
    end = std::to_chars(buffer + 1, buffer + sizeof buffer, magnitude, std::chars_format::general, digits).ptr;
  }
  Put(text, size, std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

bool TextToReal(double& value, std::string_view text) {
  text = Text::Chars(text);
  text = Cp1252::Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars would accept a '-' of its own, so a second sign as in "+-5" has to be refused here.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  double parsed = 0;
  auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // This holds for out-of-range numbers too, since from_chars then still points behind the matched
  // text. On failure value is left unchanged.
  if (ptr != text.data() + text.size()) return false;
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a double: an infinity when the number is large,
    // zero when it is tiny.
    parsed = DecimalExponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    return false;
  }
  value = negative ? -parsed : parsed;
  return true;
}

}  // namespace NumberText
