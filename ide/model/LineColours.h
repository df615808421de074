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

#include "compiler/WFsymbol.h"

namespace LineColours {

enum class Colour : uint8_t { kNormal, kKeyword, kVariable, kString, kRemark, kError, kBasic, kMeta };
inline constexpr int kColours = 8;

struct Run {
  uint32_t start = 0;
  uint32_t length = 0;
  Colour colour = Colour::kNormal;
  bool operator==(const Run&) const = default;
};

// The colour of a word by the compiler's symbol table: basic class for the
// system names (1901..1999), keyword for reserved words (0..999), pragma
// words, meta words, exception names and NIL; else variable.
Colour WordColour(std::string_view word);

// The colour of a plain word (no string, meta word or remark) as WordColour
// gives it, kept from the lines before while the symbol table stays as it
// is: changes is WFsymbol::Changes(), read once for the line.
Colour KeptColour(std::string_view word, uint32_t changes);

// Calls run(start, length, colour, blanks) for the runs of text, left to
// right, covering all of it; empty separator or word runs are left out.
// blanks: the run is separators that are all blanks (' '), which show no
// pixels. One pass over the line, in place: the painter builds its pieces
// from the runs as they come, with no list of runs between.
template <typename RunSink>
void ForEachRun(std::string_view text, bool errorLine, RunSink&& run) {
  const size_t size = text.size();
  const char* const at = text.data();
  const uint32_t changes = size > 0 ? WFsymbol::Changes() : 0;
  size_t position = 0;
  while (position < size) {
    const size_t start = position;
    // Separators; a "//" among them starts a remark after them.
    bool blanks = true, remark = false;
    char before = 0;
    while (position < size && WFsymbol::IsSeparator(at[position])) {
      const char c = at[position++];
      if (c != ' ') {
        blanks = false;
        remark = remark || (c == '/' && before == '/');
      }
      before = c;
    }
    const size_t wordStart = position;
    if (wordStart > start) run(start, wordStart - start, Colour::kNormal, blanks);
    if (remark) {
      if (size > wordStart) run(wordStart, size - wordStart, Colour::kRemark, false);
      return;
    }
    if (position == size) return;
    const char first = at[position];
    Colour colour;
    if (first == '"' || first == '\'') {
      // A string: through its matching quote or to the line's end.
      const size_t end = text.find(first, position + 1);
      position = end == std::string_view::npos ? size : end + 1;
      colour = errorLine ? Colour::kError : Colour::kString;
    } else {
      while (position < size && !WFsymbol::IsSeparator(at[position])) ++position;
      colour = errorLine     ? Colour::kError
               : first == '\\' ? Colour::kMeta
                             : KeptColour(text.substr(wordStart, position - wordStart), changes);
    }
    run(wordStart, position - wordStart, colour, false);
  }
}

// Replaces runs by the runs of text, left to right, covering all of it.
// Empty separator or word runs are left out.
void Split(std::string_view text, bool errorLine, std::vector<Run>& runs);

}  // namespace LineColours
