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

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The colours of the words met lately, for the symbol table as it stands:
// two slots per hash of a short word, all forgotten when the table changes
// (WFsymbol::Changes). A page of source repeats its keywords and names, so
// most words cost a comparison here instead of a symbol lookup; two slots
// a set keep two words that share a hash from pushing each other out on
// every line.
class KeptColours {
 public:
  // The colour of a plain word (no string, meta word or remark) as
  // WordColour gives it: changes is WFsymbol::Changes(), read once for the
  // line.
  Colour Of(std::string_view word, uint32_t changes) {
    const size_t size = word.size();
    if (size > kLongest) return WordColour(word);
    if (changes != changes_) Forget(changes);
    const uint64_t key = Key(word);
    Slot* set = &slots_[((key ^ size) * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits) << 1];
    if (Holds(set[0], key, word)) return set[0].colour;
    if (Holds(set[1], key, word)) return set[1].colour;
    return Learn(set, key, word);
  }

 private:
  static constexpr size_t kLongest = 23;  // longer words are looked up each time
  static constexpr int kSetBits = 8;      // 256 sets of two: a few screens of distinct words
  struct Slot {
    uint64_t key = 0;
    uint8_t length = 0;  // 0: empty
    Colour colour = Colour::kVariable;
    char word[kLongest];
  };
  // A word's first and last four bytes (overlapping in a word shorter than
  // eight), or each of its bytes when it is shorter than four: with its
  // length, all of a word of up to eight bytes, and the part where names
  // mostly differ ("Walk12", "Walk32") of a longer one.
  static uint64_t Key(std::string_view word) {
    const size_t size = word.size();
    const char* at = word.data();
    if (size >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, at, 4);
      std::memcpy(&tail, at + size - 4, 4);
      return (uint64_t{head} << 32) | tail;
    }
    return static_cast<unsigned char>(at[0]) | uint64_t{static_cast<unsigned char>(at[size / 2])} << 8 |
           uint64_t{static_cast<unsigned char>(at[size - 1])} << 16;
  }
  // The slot holds word: its length and key, and for a word longer than
  // eight bytes the bytes between its first and last four.
  static bool Holds(const Slot& slot, uint64_t key, std::string_view word) {
    if (slot.key != key || slot.length != word.size()) return false;
    for (size_t i = 4; i + 4 < word.size(); ++i)
      if (slot.word[i] != word[i]) return false;
    return true;
  }
  Colour Learn(Slot* set, uint64_t key, std::string_view word);
  void Forget(uint32_t changes);
  Slot slots_[size_t{2} << kSetBits] = {};
  uint32_t changes_ = 0;
};

// Lives for the process; forgets its colours when the symbol table changes.
inline KeptColours keptColours;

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
                             : keptColours.Of(text.substr(wordStart, position - wordStart), changes);
    }
    run(wordStart, position - wordStart, colour, false);
  }
}

// Replaces runs by the runs of text, left to right, covering all of it.
// Empty separator or word runs are left out.
void Split(std::string_view text, bool errorLine, std::vector<Run>& runs);

}  // namespace LineColours
