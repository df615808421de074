// Fixed Windows-1252 character tables: upper-casing, letters and digits.
// Every module uses these instead of the C locale, so that index keys and
// matching never depend on the machine the program runs on.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace Cp1252 {

struct Tables {
  std::array<uint8_t, 256> upper;
  std::array<uint8_t, 256> lower;
  std::array<bool, 256> letter;
};

// Built once at compile time.
extern const Tables kTables;

// The upper-case form of a byte where that form is itself one Windows-1252
// byte; every other byte maps to itself.
inline uint8_t Upper(uint8_t c) { return kTables.upper[c]; }
inline char Upper(char c) { return static_cast<char>(kTables.upper[static_cast<uint8_t>(c)]); }
// The lower-case form, the inverse of Upper on the letters it changes.
inline uint8_t Lower(uint8_t c) { return kTables.lower[c]; }
inline char Lower(char c) { return static_cast<char>(kTables.lower[static_cast<uint8_t>(c)]); }
// A byte whose Windows-1252 character is a letter.
inline bool IsLetter(uint8_t c) { return kTables.letter[c]; }
inline bool IsLetter(char c) { return kTables.letter[static_cast<uint8_t>(c)]; }
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// White space in texts: blank, tab, line feed, vertical tab, form feed and
// carriage return.
inline bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool IsBlank(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }
// The characters without the white space at either end.
inline std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
// The separators of folders in paths: '\' and '/'.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// The lead byte of a two-byte UTF-8 sequence (0xC0..0xDF).
inline bool IsUtf8Lead(uint8_t c) { return c >= 0xC0 && c <= 0xDF; }
inline bool IsUtf8Lead(char c) { return IsUtf8Lead(static_cast<uint8_t>(c)); }

}  // namespace Cp1252
