/*
 * Checks the Text functions on counted byte strings: how their capacity grows and shrinks,
 * comparing, wildcard matching and edit distance, editing in place, quoting and letter case, along
 * with the Cp1252 letter tables they are compared with. Each Holder owns one text and lends it to
 * the functions through get(). Fast matchers are checked against slow, plain models written out
 * here, on random inputs from fixed seeds so that a failure can be repeated. Further tests walk
 * all byte values to catch mistakes with signed characters.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/Text.h"

namespace {

using Text::Holder;

Holder Make(std::string_view s) { return Holder(Text::FromString(s)); }

TEST(Text, CapacityRule) {
  // The rows fit (n + 1) / 8 * 8 + 8 in whole numbers: 7 gives 8 + 8 = 16 and 16 gives 16 + 8 =
  // 24. That leaves room for n characters and a terminator.
  for (auto [n, capacity] : {std::pair{0u, 8u}, {7u, 16u}, {8u, 16u}, {15u, 24u}, {16u, 24u}}) {
    Holder t(Text::Create(n));
    EXPECT_EQ(t->capacity, capacity) << n;
    EXPECT_EQ(t->growth, 32u);
    EXPECT_EQ(t->length, 0u);
  }
}

TEST(Text, GrowthByStepOrByNeed) {
  // Shrinking leaves exactly the seven characters and their terminator, with no rounding up to a
  // multiple of 8.
  Holder small(Text::Create(47));  // capacity 48; setting 7 characters shrinks it to 8
  Text::SetString(small.get(), "1234567");
  ASSERT_EQ(small->capacity, 8u);
  Text::Append(small.get(), "x");  // one more: capacity + growth step
  EXPECT_EQ(small->capacity, 40u);
  EXPECT_EQ(Text::View(small.get()), "1234567x");

  Holder empty(Text::Create(0));
  // One growth step would reach 8 + 32 = 40, but 40 characters and a terminator need 41, so the
  // capacity follows from the need: 41 / 8 * 8 + 8 = 48.
  Text::Append(empty.get(), std::string(40, 'a'));
  EXPECT_EQ(empty->capacity, 48u);
}

TEST(Text, SetStringShrinksUnlessFixed) {
  Holder t(Text::Create(99));
  ASSERT_EQ(t->capacity, 104u);
  Text::SetGrowth(t.get(), 0, 32);  // only to set the fixed flag on a copy below
  Holder loose(Text::Create(0));
  Text::Reserve(loose.get(), 96);  // capacity 104 as well
  // Without the fixed flag the text shrinks to its three characters and a terminator. The same
  // call on t below leaves the capacity at 104.
  Text::SetString(loose.get(), "abc");
  EXPECT_EQ(loose->capacity, 4u);
  Text::SetString(t.get(), "abc");
  EXPECT_EQ(t->capacity, 104u);
  Text::Clear(t.get());  // clears the fixed flag and shrinks
  EXPECT_EQ(t->capacity, 1u);
}

TEST(Text, CompareAnswersZeroOneTwo) {
  Holder empty = Make("");
  Holder ab = Make("ab"), abc = Make("abc"), z = Make("z"), e = Make("\xE9");
  // 0 means less, 1 equal and 2 greater, so the result must not be read as true or false. A null
  // text equals an empty one, and a text comes before a longer one that begins with it.
  EXPECT_EQ(Text::Compare(nullptr, empty.get()), 1);
  EXPECT_EQ(Text::Compare(empty.get(), nullptr), 1);
  EXPECT_EQ(Text::Compare(nullptr, ab.get()), 0);
  EXPECT_EQ(Text::Compare(ab.get(), nullptr), 2);
  EXPECT_EQ(Text::Compare(ab.get(), abc.get()), 0);
  EXPECT_EQ(Text::Compare(abc.get(), ab.get()), 2);
  // 0xE9 is 233 and 'z' is 122; as a signed character the first would be -23 and sort before it.
  EXPECT_EQ(Text::Compare(e.get(), z.get()), 2);  // bytes are unsigned
  EXPECT_EQ(Text::CompareString(ab.get(), "ab"), 1);
  EXPECT_EQ(Text::CompareString(nullptr, ""), 1);
}

TEST(Text, MatchWildcards) {
  // An empty pattern accepts any text, but any other pattern must cover the whole text, so "ab"
  // does not match "abc". A "*" may stand for nothing while "?" needs one character: "*?*?*"
  // accepts "ab" and refuses "a".
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"anything", "", true}, {"", "", true},       {"ABC", "a*", true},  {"", "?", false},
      {"abc", "*c", true},    {"ac", "a?c", false}, {"abc", "a?c", true}, {"", "*", true},
      {"abc", "abc*", true},  {"abc", "ab", false}, {"ab", "abc", false}, {"axbxc", "a*b*c", true},
      {"\xE9T\xC9", "\xC9t\xE9", true}, {"abc", "**c", true}, {"ab", "*?*?*", true},
      {"a", "*?*?*", false},
  };
  for (const Case& c : cases) {
    Holder t = Make(c.text), p = Make(c.pattern);
    EXPECT_EQ(Text::Match(t.get(), p.get()), c.match) << c.text << " / " << c.pattern;
  }
  Holder t = Make("x");
  EXPECT_TRUE(Text::Match(t.get(), t.get()));
  EXPECT_FALSE(Text::Match(nullptr, t.get()));
}

TEST(Text, MatchIsNotExponentialInStars) {
  // The text has no 'b', so the pattern must fail. A matcher that tries each way to place the ten
  // stars over 3000 characters, as Reference below does, would not finish in reasonable time.
  std::string text(3000, 'a');
  std::string pattern;
  for (int i = 0; i < 10; ++i) pattern += "*a";
  pattern += "*b";
  EXPECT_FALSE(Text::MatchChars(text, pattern));  // returns at once
  EXPECT_TRUE(Text::MatchChars(text + "b", pattern));
}

// The recursive definition of the matcher, as a reference for random cases.
bool Reference(std::string_view t, size_t i, std::string_view p, size_t j) {
  // Looks at the whole pattern and not at position j, so it holds for an empty pattern only.
  // Running out of a longer pattern while text is left fails in the loop.
  if (p.empty()) return true;
  while (i < t.size() || j < p.size()) {
    if (j >= p.size()) return false;
    char c = p[j++];
    if (c == '*') {
      if (j == p.size()) return true;
      // k may equal t.size(), so the star can be followed by an empty rest. For "a" and "a**" the
      // first star is met with i already at 1, and k = 1 is the only try.
      for (size_t k = i; k <= t.size(); ++k) {
        if (Reference(t, k, p, j)) return true;
      }
      return false;
    }
    if (i >= t.size()) return false;
    // Both sides are upper-cased through the code page, so letter case is ignored for accented
    // letters too.
    if (c != '?' && Cp1252::Upper(c) != Cp1252::Upper(t[i])) return false;
    ++i;
  }
  return true;
}

TEST(Text, MatchAgreesWithRecursiveDefinition) {
  uint32_t seed = 12345;
  // Takes bits 16 to 30 of the state, because the low bits of such a generator repeat after few
  // steps. Unsigned arithmetic wraps around without harm.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  // Texts draw from the first four characters only, patterns from all six, so the wildcards appear
  // in patterns alone. Lengths of at most 7 and 6 keep Reference fast.
  const char alphabet[] = "abAB*?";
  for (int round = 0; round < 20000; ++round) {
    std::string t, p;
    for (unsigned n = next() % 8; n > 0; --n) t += alphabet[next() % 4];
    for (unsigned n = next() % 7; n > 0; --n) p += alphabet[next() % 6];
    ASSERT_EQ(Text::MatchChars(t, p), Reference(t, 0, p, 0)) << t << " / " << p;
  }
}

TEST(Text, DeleteInsertPut) {
  Holder t = Make("abcdef");
  // The count is cut to what the text has left.
  Text::Delete(t.get(), 2, 100);
  EXPECT_EQ(Text::View(t.get()), "ab");
  Text::Delete(t.get(), 5, 1);  // beyond the end: nothing
  EXPECT_EQ(Text::View(t.get()), "ab");
  // A position beyond the end means the end, unlike in Delete, which then does nothing.
  Text::Insert(t.get(), 99, "yz");
  Text::Insert(t.get(), 1, "-");
  EXPECT_EQ(Text::View(t.get()), "a-byz");
  Text::Delete(t.get(), 1, 1);
  EXPECT_EQ(Text::View(t.get()), "abyz");
  // Overwrites from index 3 and lengthens the text as needed: the 'z' is replaced and two
  // characters are added.
  Text::PutString(t.get(), 3, "ZZZ");
  EXPECT_EQ(Text::View(t.get()), "abyZZZ");
  // Storing a '\0' cuts the text there, so only "ab" is left for the copies below.
  Text::SetChar(t.get(), 2, '\0');
  EXPECT_EQ(Text::Length(t.get()), 2u);
  Holder part(Text::Create(0));
  // A count of -1 copies up to the end, and a start beyond the end gives an empty text.
  Text::CopyPart(t.get(), part.get(), 1, -1);
  EXPECT_EQ(Text::View(part.get()), "b");
  Text::CopyPart(t.get(), part.get(), 5, 2);
  EXPECT_EQ(Text::View(part.get()), "");
}

TEST(Text, GetStringTruncatesAndTerminates) {
  Holder t = Make("abcdef");
  char small[4];
  Text::GetString(t.get(), small);
  EXPECT_STREQ(small, "abc");
  char sub[10];
  // Five characters from index 4 are asked for and only two exist.
  Text::GetSubString(t.get(), 4, 5, sub, sizeof sub);
  EXPECT_STREQ(sub, "ef");
  // A null text reads as empty, and the "ef" from before has to be overwritten.
  Text::GetString(nullptr, sub);
  EXPECT_STREQ(sub, "");
}

TEST(Text, QuoteAndUnquote) {
  // Single quotes are used unless the text contains one, then double quotes. A text that already
  // starts with either kind is left alone, even if it does not end with one.
  struct Case {
    const char* in;
    const char* quoted;
  } cases[] = {{"abc", "'abc'"}, {"it's", "\"it's\""}, {"'x", "'x"}, {"\"y", "\"y"}, {"", "''"}};
  for (const Case& c : cases) {
    Holder t = Make(c.in);
    Text::Quote(t.get());
    EXPECT_EQ(Text::View(t.get()), c.quoted);
  }
  // Quotes come off only when the same kind stands at both ends, and a single quote character
  // cannot be both ends at once.
  for (auto [in, out] : {std::pair{"'abc'", "abc"}, {"\"a\"", "a"}, {"'a\"", "'a\""}, {"'", "'"}}) {
    Holder t = Make(in);
    Text::Unquote(t.get());
    EXPECT_EQ(Text::View(t.get()), out);
  }
}

TEST(Text, UpperCaseKeepsTwoByteUtf8) {
  // 0xC3 0xA9 is a two-byte UTF-8 letter and stays whole, while the lone 0xE9, 0x9A and 0xFF are
  // upper-cased. The byte after 0xC0 is kept as well, so the last "b" stays small. Its literal is
  // separate because "\xC0b" would be read as one longer hexadecimal escape.
  Holder t = Make("ab\xE9\xC3\xA9\x9A\xFF\xC0" "b");
  Text::UpperCase(t.get());
  EXPECT_EQ(Text::View(t.get()), "AB\xC9\xC3\xA9\x8A\x9F\xC0" "b");
}

TEST(Text, UpperCaseTableOverAllBytes) {
  for (int c = 0; c < 256; ++c) {
    uint8_t expected = static_cast<uint8_t>(c);
    if (c >= 'a' && c <= 'z') expected = static_cast<uint8_t>(c - 32);
    // Capitals lie 32 below their small letters, as 0xC9 does below 0xE9. 0xF7 is the division
    // sign and has none. The letters at 0x9A, 0x9C and 0x9E lie only 16 above theirs, and 0xFF
    // goes to 0x9F.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) expected = static_cast<uint8_t>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) expected = static_cast<uint8_t>(c - 0x10);
    if (c == 0xFF) expected = 0x9F;
    EXPECT_EQ(Cp1252::Upper(static_cast<uint8_t>(c)), expected) << c;
  }
}

TEST(Text, DecodeUtf8TwoByteSequences) {
  // 0xC3 0xA9 carries the bits 3 and 0x29, and 3 * 64 + 0x29 is 0xE9. The three-byte sequence
  // after the blank stays as it is. Decoding must also clear the flag set below.
  Holder t = Make("caf\xC3\xA9 \xE2\x82\xAC");
  t->flags |= Text::kUtf8;
  Text::DecodeUtf8(t.get());
  EXPECT_EQ(Text::View(t.get()), "caf\xE9 \xE2\x82\xAC");
  EXPECT_FALSE(Text::IsUtf8(t.get()));
}

TEST(Text, NextWordSplitsOnNonLetters) {
  // Digits, "*" and "?" belong to words, so "a*b?" comes out whole, and so does a two-byte UTF-8
  // letter.
  Holder t = Make("  Hello, w\xF6rld 42 a*b? \xC3\xA9t\xE9!");
  Holder w(Text::Create(0));
  // Carries the place in the text from one NextWord call to the next, so it must start at 0 and
  // not be changed in between.
  uint32_t position = 0;
  std::vector<std::string> words;
  while (Text::NextWord(t.get(), position, w.get())) words.push_back(Text::ToString(w.get()));
  EXPECT_EQ(words, (std::vector<std::string>{"Hello", "w\xF6rld", "42", "a*b?", "\xC3\xA9t\xE9"}));
}

TEST(Text, TrimAndFind) {
  Holder t = Make("\t  a b \r\n");
  Text::Trim(t.get());
  EXPECT_EQ(Text::View(t.get()), "a b");
  Holder h = Make("abcabc");
  uint32_t at = 0;
  // The place found is counted from the start of the text, not from where the search began.
  EXPECT_TRUE(Text::Find(h.get(), 1, "ca", at));
  EXPECT_EQ(at, 2u);
  EXPECT_FALSE(Text::Find(h.get(), 0, "cb", at));
  uint32_t p = 3;
  EXPECT_TRUE(Text::MatchHere(h.get(), p, "abc"));
  // A failed MatchAt still moves the position on by one.
  p = 1;
  EXPECT_FALSE(Text::MatchAt(p, h.get(), "abc"));
  EXPECT_EQ(p, 2u);
}

// Substitution 2, insertion or deletion 1, wildcards free, case ignored,
// the first character paid for like any other.
TEST(Text, MatchPatternDistance) {
  struct Row {
    const char* name;
    const char* pattern;
    int32_t distance;
  };
  // A substitution costs as much as a deletion and an insertion. "Rotterdam" and "Amsterdam" share
  // "terdam", which leaves three characters on each side and a distance of 6. In "*dan" the star
  // takes "Amster" for nothing, and only the last letter costs 2.
  const Row rows[] = {
      {"Amsterdam", "Amsterdam", 0}, {"Amsterdam", "", 9},          {"", "abc", 3},
      {"amsterdam", "AMSTERDAM", 0}, {"Amsterdam", "Am*", 0},       {"Amsterdam", "?msterdam", 0},
      {"Amsterdam", "Amsterdan", 2}, {"Amsterdam", "Amsterda", 1},  {"abc", "bc", 1},
      {"bc", "abc", 1},              {"BBert", "Bert", 1},          {"Bert", "BBert", 1},
      {"xbc", "abc", 2},             {"a", "b", 2},                 {"Amsterdam", "*dam", 0},
      {"Amsterdam", "*dan", 2},      {"Amsterdam", "A*m*m", 0},     {"Rotterdam", "Amsterdam", 6},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Text::MatchPatternChars(r.name, r.pattern), r.distance) << r.name << " " << r.pattern;
  }
  // Without wildcards the distance is the characters the two do not share:
  // both lengths less twice their longest common subsequence.
  std::mt19937 random(11);
  for (int i = 0; i < 500; ++i) {
    // Lengths run from 0 to 8. Three different letters make shared ones frequent, and b is in
    // capitals so that ignoring case is tested as well.
    std::string a(random() % 9, 'a'), b(random() % 9, 'a');
    for (char& c : a) c = static_cast<char>('a' + random() % 3);
    for (char& c : b) c = static_cast<char>('A' + random() % 3);
    // common[x][y] is the longest common subsequence of the first x characters of a and the first
    // y of b. Row and column 0 stand for an empty prefix and stay 0.
    std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t x = 0; x < a.size(); ++x) {
      for (size_t y = 0; y < b.size(); ++y) {
        // Equal letters extend the best result of both shorter prefixes; otherwise the better
        // result of dropping one letter is kept. The offset turns b's capital into the small
        // letter.
        common[x + 1][y + 1] = a[x] == b[y] + ('a' - 'A') ? common[x][y] + 1 : std::max(common[x][y + 1], common[x + 1][y]);
      }
    }
    // For "ab" and "B" the common length is 1, so the distance is 2 + 1 - 2 = 1.
    const int expected = a.empty() || b.empty() ? static_cast<int>(a.size() + b.size())
                                                : static_cast<int>(a.size() + b.size()) - 2 * common[a.size()][b.size()];
    ASSERT_EQ(Text::MatchPatternChars(a, b), expected) << a << " " << b;
  }
}

TEST(Text, FillAndAppendRepeated) {
  char a[6];
  // The size includes the terminator, so 5 of the 10 dashes fit.
  Text::Fill(a, sizeof a, '-', 10);
  EXPECT_STREQ(a, "-----");
  char b[8] = "ab";
  Text::AppendRepeated(b, sizeof b, ' ', 3);
  EXPECT_STREQ(b, "ab   ");
  // Five characters are there and seven fit beside the terminator, so two of the nine dots are
  // added.
  Text::AppendRepeated(b, sizeof b, '.', 9);
  EXPECT_STREQ(b, "ab   ..");
}

TEST(Text, ListOfTexts) {
  ListRec* list = Text::NewList();
  Holder a = Make("a");
  List::AppendTextCopy(list, a.get());
  List::AppendTextCopy(list, a.get());
  Holder b = Make("b");
  // The list gets a clone because b still belongs to its Holder. ContainsText then has to compare
  // contents, as the pointer it is given is not the one in the list.
  List::Append(list, Text::Clone(b.get()));
  EXPECT_TRUE(List::ContainsText(list, b.get()));
  Text::FreeList(list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace

namespace {

// Single-byte texts over every pair of bytes 0..255: ordering is unsigned,
// matching is equality after upper-casing, "?" and "*" match any byte, and
// the distance of two different bytes is a substitution, 2.
TEST(Text, CompareMatchAndDistanceOverAllBytes) {
  Holder a(Text::Create(1)), b(Text::Create(1));
  for (int x = 0; x < 256; ++x) {
    char cx = static_cast<char>(x);
    // Emptied and refilled so that one text serves for all bytes. PutChars takes a count, so it
    // can also store the byte 0, where SetChar would end the text.
    Text::SetLength(a.get(), 0);
    Text::PutChars(a.get(), &cx, 1);
    for (int y = 0; y < 256; ++y) {
      char cy = static_cast<char>(y);
      Text::SetLength(b.get(), 0);
      Text::PutChars(b.get(), &cy, 1);
      ASSERT_EQ(Text::Compare(a.get(), b.get()), x < y ? 0 : x == y ? 1 : 2);
      bool same = Cp1252::Upper(static_cast<uint8_t>(x)) == Cp1252::Upper(static_cast<uint8_t>(y));
      // Wildcards count only in the pattern b; a "?" or "*" in a is an ordinary byte.
      bool wild = y == '?' || y == '*';
      ASSERT_EQ(Text::Match(a.get(), b.get()), same || wild) << x << " " << y;
      ASSERT_EQ(Text::MatchPattern(a.get(), b.get()), same || wild ? 0 : 2) << x << " " << y;
    }
  }
}

TEST(Text, LettersOfTheCodePage) {
  std::string letters;
  // Walks the bytes in ascending order, so the letters found can be compared with one sorted
  // string.
  for (int c = 0x80; c < 256; ++c) {
    if (Cp1252::IsLetter(static_cast<uint8_t>(c))) letters += static_cast<char>(c);
  }
  std::string expected = "\x83\x88\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB5\xBA";
  for (int c = 0xC0; c < 256; ++c) {
    // 0xD7 and 0xF7 are the multiplication and division signs, the two bytes from 0xC0 on that are
    // not letters.
    if (c != 0xD7 && c != 0xF7) expected += static_cast<char>(c);
  }
  EXPECT_EQ(letters, expected);
  for (int c = 0; c < 0x80; ++c) {
    // In the default C locale std::isalpha accepts just the English letters, which makes it a fair
    // model below 0x80.
    EXPECT_EQ(Cp1252::IsLetter(static_cast<uint8_t>(c)), std::isalpha(c) != 0) << c;
    EXPECT_EQ(Cp1252::IsDigit(static_cast<uint8_t>(c)), c >= '0' && c <= '9');
  }
}

}  // namespace
