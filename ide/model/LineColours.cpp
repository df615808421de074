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

// A word met for the first time since the symbol table changed, or pushed
// out since: looked up and kept in the first slot of its set, the word that
// held it moving to the second.
Colour KeptColours::Learn(Slot* set, uint64_t key, std::string_view word) {
  set[1] = set[0];
  Slot& slot = set[0];
  slot.colour = WordColour(word);
  slot.key = key;
  std::memcpy(slot.word, word.data(), word.size());
  slot.length = static_cast<uint8_t>(word.size());
  return slot.colour;
}

void KeptColours::Forget(uint32_t changes) {
  for (Slot& slot : slots_) slot.length = 0;
  changes_ = changes;
}

void Split(std::string_view text, bool errorLine, std::vector<Run>& runs) {
  runs.clear();
  ForEachRun(text, errorLine, [&runs](size_t start, size_t length, Colour colour, bool) {
    runs.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length), colour});
  });
}

}  // namespace LineColours
