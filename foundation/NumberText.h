// Conversions between texts and 64-bit integers or reals, independent of the
// machine's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace NumberText {

// A whole number: leading blanks, an optional sign, decimal digits up to the
// first non-digit. FALSE when no digit was found or the number does not fit
// in 64 bits (overflow is then set).
bool ParseQualified(bool& overflow, int64_t& value, std::string_view text);
// Decimal text, '-' in front of negative numbers, cut to the array.
void Int64ToText(char* text, size_t size, int64_t value);
// A sign position ('-' or blank) followed by the number with at most
// `digits` significant digits (at most 17); infinities are "infinity".
void RealToText(char* text, size_t size, int32_t digits, double value);
// TRUE when the whole text (blanks around it allowed) is a number, in the
// forms that RealToText writes and the usual decimal and exponent forms.
bool TextToReal(double& value, std::string_view text);

}  // namespace NumberText
