#include "ide/core/TextFind.h"

#include <algorithm>

#include "foundation/Cp1252.h"

namespace TextFind {

namespace {

void UpperInto(std::string_view from, std::string& to) {
  to.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i) to[i] = Cp1252::Upper(from[i]);
}

// Searches one line (or the part of it before limit, going up) for the
// first occurrence at or after from (down) or the last one (up).
class LineSearch {
 public:
  LineSearch(std::string_view text, bool matchCase) : matchCase_(matchCase) {
    if (matchCase) {
      text_ = text;
    } else {
      UpperInto(text, upperText_);
      text_ = upperText_;
    }
  }
  // The start column of the match, or npos.
  size_t First(std::string_view line, size_t from) {
    return Prepared(line).find(text_, from);
  }
  size_t Last(std::string_view line, size_t limit) {
    std::string_view l = Prepared(line).substr(0, limit);
    return l.size() < text_.size() ? std::string_view::npos : l.rfind(text_);
  }

 private:
  std::string_view Prepared(std::string_view line) {
    if (matchCase_) return line;
    UpperInto(line, upperLine_);
    return upperLine_;
  }
  bool matchCase_;
  std::string upperText_;
  std::string upperLine_;  // reused for every line
  std::string_view text_;
};

}  // namespace

bool Find(const Lines& lines, std::string_view text, uint32_t options, Position caret, Match& match) {
  const int32_t count = lines.LineCount();
  if (text.empty() || count <= 0) return false;
  LineSearch search(text, (options & kMatchCase) != 0);
  const int32_t first = std::clamp(caret.line, 0, count - 1);
  const size_t column = caret.line == first ? static_cast<size_t>(std::max(caret.column, 0)) : 0;
  auto found = [&](int32_t line, size_t start) {
    match.line = line;
    match.start = static_cast<int32_t>(start);
    match.end = static_cast<int32_t>(start + text.size());
    return true;
  };
  if ((options & kDown) != 0) {
    for (int32_t line = first; line < count; ++line) {
      std::string_view l = lines.Line(line);
      size_t from = line == first ? column : 0;
      if (from > l.size()) continue;
      size_t at = search.First(l, from);
      if (at != std::string_view::npos) return found(line, at);
    }
  } else {
    for (int32_t line = first; line >= 0; --line) {
      std::string_view l = lines.Line(line);
      size_t at = search.Last(l, line == first ? column : l.size());
      if (at != std::string_view::npos) return found(line, at);
    }
  }
  return false;
}

Position CaretAfter(const Match& match, uint32_t options) {
  return Position{match.line, (options & kDown) != 0 ? match.end : match.start};
}

int32_t TopLineFor(int32_t matchLine) { return matchLine > 2 ? matchLine - 2 : 0; }

Position Replace(EditableLines& lines, const Match& match, std::string_view replacement,
                 uint32_t options) {
  std::string oneLine;
  oneLine.reserve(replacement.size());
  for (char c : replacement) {
    if (c != '\r' && c != '\n') oneLine += c;
  }
  lines.Replace(match.line, match.start, match.end, oneLine);
  const int32_t end = match.start + static_cast<int32_t>(oneLine.size());
  return Position{match.line, (options & kDown) != 0 ? end : match.start};
}

int32_t ReplaceAll(EditableLines& lines, std::string_view text, std::string_view replacement,
                   uint32_t options, Position& caret, const Match* selected) {
  int32_t count = 0;
  Match match;
  if (selected != nullptr) {
    match = *selected;
  } else if (!Find(lines, text, options, caret, match)) {
    return 0;
  }
  // Each pass replaces one match of the text as it was before Replace All:
  // the next search starts beyond the replacement (down) or before it
  // (up), so the loop ends.
  do {
    caret = Replace(lines, match, replacement, options);
    ++count;
  } while (Find(lines, text, options, caret, match));
  return count;
}

// ---- The dialog's state ----

FindState& State() {
  // Lives for the process: the texts and options last used and where the dialog stood; Init resets it.
  static FindState state;
  return state;
}

void Init() { State() = FindState{}; }

void SetFindText(std::string_view text) { State().findText.assign(text.substr(0, kMaxText)); }
void SetReplaceText(std::string_view text) { State().replaceText.assign(text.substr(0, kMaxText)); }
bool CanSearch() { return !State().findText.empty(); }

std::string NotFoundMessage(std::string_view text) {
  return "Search string '" + std::string(text) + "' not found!";
}

}  // namespace TextFind
