// How one line of KDL source is coloured, without drawing it: the line is
// cut into runs, each with its colour class. The separators between words
// keep the window's normal colour; a remark runs from its first word after
// "//" to the line's end; on a line with a compile error every word takes
// the error colour; then strings, meta words ("\" first), the basic system
// classes and the compiler's keywords; every other word is a variable.
//
// Cost: one pass over the line, one symbol lookup (a hash probe) per word
// that is not a string, meta word or remark and whose colour was not kept
// from a line before (while the symbol table stays as it is); no
// allocation once runs has its capacity.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace LineColours {

enum class Colour : uint8_t { kNormal, kKeyword, kVariable, kString, kRemark, kError, kBasic, kMeta };
inline constexpr int kColours = 8;

struct Run {
  uint32_t start = 0;
  uint32_t length = 0;
  Colour colour = Colour::kNormal;
};

// The colour of a word by the compiler's symbol table: basic class for the
// system names (1901..1999), keyword for reserved words (0..999), pragma
// words, meta words, exception names and NIL; else variable.
Colour WordColour(std::string_view word);

// Replaces runs by the runs of text, left to right, covering all of it.
// Empty separator or word runs are left out.
void Split(std::string_view text, bool errorLine, std::vector<Run>& runs);

}  // namespace LineColours
