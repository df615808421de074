#include "ide/model/LineColours.h"

#include <cstring>

#include "compiler/WFsymbol.h"

namespace LineColours {

Colour WordColour(std::string_view word) {
  WFsymbol::Found f = WFsymbol::Lookup(word);
  if (!f.found) return Colour::kVariable;
  int32_t code = f.code;
  if (code >= 1901 && code <= 1999) return Colour::kBasic;
  if ((code >= 0 && code <= 999) || (code >= 3000 && code <= 5999) || code == 0xFFFF) {
    return Colour::kKeyword;
  }
  return Colour::kVariable;
}

namespace {

// The colours of the words met lately, for the symbol table as it stands:
// two slots per hash of a short word, all forgotten when the table changes
// (WFsymbol::Changes). A page of source repeats its keywords and names, so
// most words cost a comparison here instead of a symbol lookup; two slots
// a set keep two words that share a hash from pushing each other out on
// every line.
class KeptColours {
 public:
  Colour Of(std::string_view word, uint32_t changes) {
    const size_t size = word.size();
    if (size > kLongest) return WordColour(word);
    if (changes != changes_) {
      for (Slot& slot : slots_) slot.length = 0;
      changes_ = changes;
    }
    const uint64_t key = Key(word);
    Slot* set = &slots_[((key ^ size) * 0x9E3779B97F4A7C15ull) >> (64 - kSetBits) << 1];
    if (Holds(set[0], key, word)) return set[0].colour;
    if (Holds(set[1], key, word)) return set[1].colour;
    // The newest word takes the first slot; the one it held moves on.
    set[1] = set[0];
    Slot& slot = set[0];
    slot.colour = WordColour(word);
    slot.key = key;
    std::memcpy(slot.word, word.data(), size);
    slot.length = static_cast<uint8_t>(size);
    return slot.colour;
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
  Slot slots_[size_t{2} << kSetBits] = {};
  uint32_t changes_ = 0;
};

// Lives for the process; forgets its colours when the symbol table changes.
KeptColours kept;

}  // namespace

Colour KeptColour(std::string_view word, uint32_t changes) { return kept.Of(word, changes); }

void Split(std::string_view text, bool errorLine, std::vector<Run>& runs) {
  runs.clear();
  ForEachRun(text, errorLine, [&runs](size_t start, size_t length, Colour colour, bool) {
    runs.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length), colour});
  });
}

}  // namespace LineColours
