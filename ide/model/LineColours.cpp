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
// one slot per hash of a short word, all forgotten when the table changes
// (WFsymbol::Changes). A page of source repeats its keywords and names, so
// most words cost a comparison here instead of a symbol lookup.
class KeptColours {
 public:
  Colour Of(std::string_view word) {
    if (word.size() > kLongest) return WordColour(word);
    const uint32_t changes = WFsymbol::Changes();
    if (changes != changes_) {
      for (Slot& slot : slots_) slot.length = 0;
      changes_ = changes;
    }
    const auto first = static_cast<unsigned char>(word.front());
    const auto last = static_cast<unsigned char>(word.back());
    Slot& slot = slots_[(first * 31u + last * 7u + static_cast<uint32_t>(word.size()) * 131u) & (kSlots - 1)];
    if (slot.length == word.size() && Same(slot.word, word)) return slot.colour;
    slot.colour = WordColour(word);
    std::memcpy(slot.word, word.data(), word.size());
    slot.length = static_cast<uint8_t>(word.size());
    return slot.colour;
  }

 private:
  static constexpr size_t kLongest = 23;  // longer words are looked up each time
  static constexpr size_t kSlots = 512;   // a few screens of distinct words
  struct Slot {
    uint8_t length = 0;  // 0: empty
    Colour colour = Colour::kVariable;
    char word[kLongest];
  };
  // Short words compared in place (no call).
  static bool Same(const char* kept, std::string_view word) {
    for (size_t i = 0; i < word.size(); ++i)
      if (kept[i] != word[i]) return false;
    return true;
  }
  Slot slots_[kSlots] = {};
  uint32_t changes_ = 0;
};

// The separators hold "//" (a remark to the end of the line). Looked for in
// place: most separators are a blank or two.
bool HasRemarkStart(std::string_view separators) {
  for (size_t i = 1; i < separators.size(); ++i)
    if (separators[i] == '/' && separators[i - 1] == '/') return true;
  return false;
}

void Add(std::vector<Run>& runs, size_t start, size_t length, Colour colour) {
  if (length == 0) return;
  runs.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length), colour});
}

}  // namespace

void Split(std::string_view text, bool errorLine, std::vector<Run>& runs) {
  runs.clear();
  size_t position = 0;
  while (position < text.size()) {
    std::string_view word, separators;
    size_t start = position;
    position = WFsymbol::ClassifyWord(text, position, word, separators);
    size_t wordStart = start + separators.size();
    Colour colour;
    if (HasRemarkStart(separators)) {
      word = text.substr(wordStart);
      position = text.size();
      colour = Colour::kRemark;
    } else if (errorLine) {
      colour = Colour::kError;
    } else if (!word.empty() && (word[0] == '"' || word[0] == '\'')) {
      colour = Colour::kString;
    } else if (!word.empty() && word[0] == '\\') {
      colour = Colour::kMeta;
    } else {
      // Lives for the process; forgets its colours when the symbol table changes.
      static KeptColours kept;
      colour = word.empty() ? Colour::kVariable : kept.Of(word);
    }
    Add(runs, start, separators.size(), Colour::kNormal);
    Add(runs, wordStart, word.size(), colour);
  }
}

}  // namespace LineColours
