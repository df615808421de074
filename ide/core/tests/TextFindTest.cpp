// Find and replace over lines: both directions from the caret, case,
// repeated searches, the view's top line, and Replace All ending for an
// empty text, upward searches and replacements that contain the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ide/core/TextFind.h"

namespace {

using TextFind::Match;
using TextFind::Position;
using Strings = std::vector<std::string>;

constexpr uint32_t kDown = TextFind::kDown;
// Upward is the absence of the kDown bit, so kUp | kCase is the same value as kCase alone.
constexpr uint32_t kUp = 0;
constexpr uint32_t kCase = TextFind::kMatchCase;

// A text of lines, as a source window holds it; counts the replacements so
// that a runaway loop stops the test instead of hanging it.
class Text : public TextFind::EditableLines {
 public:
  // In the initialiser the outer lines is the member and the inner one the parameter.
  explicit Text(Strings lines) : lines(std::move(lines)) {}
  int32_t LineCount() const override { return static_cast<int32_t>(lines.size()); }
  // The view points into the stored string, so it must not be used after a Replace on that line.
  std::string_view Line(int32_t index) const override { return lines[static_cast<size_t>(index)]; }
  void Replace(int32_t line, int32_t start, int32_t end, std::string_view text) override {
    // From the 1001st call on the text stays as it is and only the count rises, which then fails
    // the limit checked in ReplaceAllEnds.
    if (++replacements > 1000) return;
    // end is exclusive: 4 and 7 replace the three characters 4, 5 and 6.
    lines[static_cast<size_t>(line)].replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
  }
  Strings lines;
  int replacements = 0;
};

// A Position is line and column, a Match is line, start and exclusive end, all counted from 0.
// match counts only when found is true.
struct FindCase {
  const char* what;
  Strings text;
  const char* find;
  uint32_t options;
  Position caret;
  bool found;
  Match match;
};

TEST(TextFind, FindsFromTheCaretInEitherDirection) {
  const Strings text{"alpha beta", "Beta gamma beta", "", "delta"};
  const FindCase cases[] = {
      {"down, rest of the caret line", text, "beta", kDown, {0, 0}, true, {0, 6, 10}},
      {"down, next line from its start", text, "beta", kDown, {0, 7}, true, {1, 0, 4}},
      {"down with case", text, "beta", kDown | kCase, {0, 7}, true, {1, 11, 15}},
      {"down, at the caret itself", text, "gamma", kDown, {1, 5}, true, {1, 5, 10}},
      {"down, nothing after", text, "alpha", kDown, {0, 1}, false, {}},
      {"up, before the caret column", text, "beta", kUp, {1, 15}, true, {1, 11, 15}},
      {"up, a match must end before the caret", text, "beta", kUp, {1, 14}, true, {1, 0, 4}},
      {"up from column 0 goes on at the end of the line above", text, "beta", kUp, {1, 0}, true, {0, 6, 10}},
      {"up, the last one of a whole line", Strings{"ab ab ab", "x"}, "ab", kUp, {1, 0}, true, {0, 6, 8}},
      {"up with case", text, "Beta", kUp | kCase, {3, 2}, true, {1, 0, 4}},
      {"up, nothing before", text, "delta", kUp, {3, 2}, false, {}},
      {"never across lines", Strings{"ab", "cd"}, "bc", kDown, {0, 0}, false, {}},
      {"an empty text is never found", text, "", kDown, {0, 0}, false, {}},
      {"a caret beyond the line end", text, "gamma", kDown, {0, 99}, true, {1, 5, 10}},
      {"Windows-1252 letters ignoring case", Strings{"caf\xC9"}, "\xE9", kDown, {0, 0}, true, {0, 3, 4}},
  };
  for (const FindCase& c : cases) {
    Text t(c.text);
    Match m;
    EXPECT_EQ(TextFind::Find(t, c.find, c.options, c.caret, m), c.found) << c.what;
    // After a failed search the contents of m are left open, so they are not compared.
    if (c.found) {
      EXPECT_EQ(m, c.match) << c.what;
    }
  }
}

TEST(TextFind, RepeatedSearchesMoveOn) {
  Text t({"abab"});
  Match m;
  Position caret{0, 0};
  ASSERT_TRUE(TextFind::Find(t, "ab", kDown, caret, m));
  EXPECT_EQ(m, (Match{0, 0, 2}));
  // A match at the caret itself counts downward, so the caret has to move to the match's end, here
  // from 0 to 2, or the same match would be found again.
  caret = TextFind::CaretAfter(m, kDown);
  ASSERT_TRUE(TextFind::Find(t, "ab", kDown, caret, m));
  EXPECT_EQ(m, (Match{0, 2, 4}));
  caret = TextFind::CaretAfter(m, kDown);
  EXPECT_FALSE(TextFind::Find(t, "ab", kDown, caret, m));
  // Upward the caret stays at the match's start.
  caret = {0, 4};
  ASSERT_TRUE(TextFind::Find(t, "ab", kUp, caret, m));
  EXPECT_EQ(m, (Match{0, 2, 4}));
  // Upward a match may end at the caret: from 2, the start of the match just found, the one at 0
  // to 2 still fits.
  caret = TextFind::CaretAfter(m, kUp);
  ASSERT_TRUE(TextFind::Find(t, "ab", kUp, caret, m));
  EXPECT_EQ(m, (Match{0, 0, 2}));
}

// The top line is the match's line less two, but not below 0.
TEST(TextFind, TheMatchLineIsShownAsTheThirdVisibleLine) {
  EXPECT_EQ(TextFind::TopLineFor(0), 0);   // line 1
  EXPECT_EQ(TextFind::TopLineFor(2), 0);
  EXPECT_EQ(TextFind::TopLineFor(3), 1);
  EXPECT_EQ(TextFind::TopLineFor(9), 7);   // line 10 -> top line 8
}

struct ReplaceAllCase {
  const char* what;
  Strings text;
  const char* find;
  const char* replacement;
  uint32_t options;
  Position caret;
  int count;
  Strings result;
};

TEST(TextFind, ReplaceAllEnds) {
  // Downward, "ab ab" with "abab" becomes "abab ab" with the caret at 4, so the next match is the
  // old second word and the count ends at 2. Upward the caret stays at the start of each
  // replacement, so the "ab" inside "xab" ends beyond it and is not met again.
  const ReplaceAllCase cases[] = {
      {"down", {"a b a", "a"}, "a", "x", kDown, {0, 0}, 3, {"x b x", "x"}},
      {"down from the caret only", {"a b a", "a"}, "a", "x", kDown, {0, 1}, 2, {"a b x", "x"}},
      {"down, the replacement holds the text", {"ab ab"}, "ab", "abab", kDown, {0, 0}, 2, {"abab abab"}},
      {"up, the replacement holds the text", {"ab ab", "ab"}, "ab", "xab", kUp, {1, 2}, 3,
       {"xab xab", "xab"}},
      {"up, the replacement equals the text ignoring case", {"ab ab"}, "ab", "AB", kUp, {0, 5}, 2,
       {"AB AB"}},
      {"down, equal ignoring case", {"ab ab"}, "AB", "ab", kDown, {0, 0}, 2, {"ab ab"}},
      {"empty find text", {"abc"}, "", "x", kDown, {0, 0}, 0, {"abc"}},
      {"empty find text upward", {"abc"}, "", "x", kUp, {0, 3}, 0, {"abc"}},
      {"nothing found", {"abc"}, "z", "x", kDown, {0, 0}, 0, {"abc"}},
      {"an empty replacement deletes", {"aaa"}, "a", "", kUp, {0, 3}, 3, {""}},
      {"line breaks in the replacement are dropped", {"a"}, "a", "x\r\ny", kDown, {0, 0}, 1, {"xy"}},
  };
  for (const ReplaceAllCase& c : cases) {
    Text t(c.text);
    // ReplaceAll moves the caret it is given, so it gets a copy of the const case's one.
    Position caret = c.caret;
    EXPECT_EQ(TextFind::ReplaceAll(t, c.find, c.replacement, c.options, caret, nullptr), c.count) << c.what;
    EXPECT_EQ(t.lines, c.result) << c.what;
    EXPECT_LE(t.replacements, 1000) << c.what;
  }
}

TEST(TextFind, ReplaceAllStartsWithTheSelectedMatch) {
  Text t({"ab ab ab"});
  // The caret is at the selection's end, so a plain downward search would find only the last "ab"
  // and count 1. Passing the selected match includes it; the "ab" before it stays.
  const Match selected{0, 3, 5};
  Position caret{0, 5};
  EXPECT_EQ(TextFind::ReplaceAll(t, "ab", "x", kDown, caret, &selected), 2);
  EXPECT_EQ(t.lines, Strings{"ab x x"});
  // Column 6 is the end of the last replacement in "ab x x".
  EXPECT_EQ(caret, (Position{0, 6}));
}

TEST(TextFind, ReplaceLeavesTheCaretWhereTheNextSearchCannotMeetTheReplacement) {
  Text t({"one two"});
  // The replacement is 7 characters long and starts at 4, so the caret lands at 11, behind both
  // words.
  EXPECT_EQ(TextFind::Replace(t, Match{0, 4, 7}, "two two", kDown), (Position{0, 11}));
  // The line is "one two two" by now, so 4 to 7 covers the first "two"; upward the caret stays at
  // its start.
  EXPECT_EQ(TextFind::Replace(t, Match{0, 4, 7}, "2", kUp), (Position{0, 4}));
  EXPECT_EQ(t.lines, Strings{"one 2 two"});
}

TEST(TextFind, DialogState) {
  TextFind::Init();
  EXPECT_EQ(TextFind::State().options, kDown);
  EXPECT_FALSE(TextFind::CanSearch());
  // The text is longer than the dialog's limit and is cut to it, not refused.
  TextFind::SetFindText(std::string(100, 'x'));
  EXPECT_EQ(TextFind::State().findText.size(), TextFind::kMaxText);
  EXPECT_TRUE(TextFind::CanSearch());
  EXPECT_EQ(TextFind::NotFoundMessage("abc"), "Search string 'abc' not found!");
  // The dialog state is shared by the process, so the long text is cleared for later tests.
  TextFind::Init();
}

}  // namespace
