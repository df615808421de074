#include "ide/model/LineColours.h"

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
    if (separators.find("//") != std::string_view::npos) {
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
      colour = word.empty() ? Colour::kVariable : WordColour(word);
    }
    Add(runs, start, separators.size(), Colour::kNormal);
    Add(runs, wordStart, word.size(), colour);
  }
}

}  // namespace LineColours
