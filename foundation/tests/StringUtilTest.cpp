/*
 * Drives the StringUtil path, token, number and date helpers, and FileDateTime's date comparison,
 * through tables of inputs and expected results. Functions that edit in place get a fresh copy of
 * the input in a local array, since the literals in the tables must not be written to. Inside the
 * loops EXPECT lets the remaining rows run after a failure, and many checks print the input to
 * show which row broke. The command line test changes the process-wide argument list with
 * platform::SetArguments and leaves it holding a program name alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/FileDateTime.h"
#include "foundation/StringUtil.h"
#include "platform/CommandLine.h"
#include "platform/Path.h"

namespace {

using Unary = void (*)(char*, size_t, std::string_view);

// Runs f on a buffer filled with '#', so the returned string is right only if f wrote its own
// terminator; a zeroed buffer would hide a missing one. The size given must not exceed the 64
// bytes of out.
std::string Apply(Unary f, std::string_view input, size_t size = 64) {
  char out[64];
  std::memset(out, '#', sizeof out);
  f(out, size, input);
  return out;
}

TEST(StringUtil, PathParts) {
  // Both '\\' and '/' separate folders, and for FileName a drive colon does too. RemoveFileName
  // drops the separator before the name while DirectoryOf keeps it. BaseName stops at the first
  // dot of the name and Extension starts after the last, so "file.tar.gz" gives "file" and "gz"; a
  // dot in a folder name, as in "dir.d\\noext", counts for neither.
  struct Case {
    Unary f;
    const char* input;
    const char* output;
  } cases[] = {
      {StringUtil::RemoveFileName, "C:\\dir\\file.txt", "C:\\dir"},
      {StringUtil::RemoveFileName, "dir/sub/file", "dir/sub"},
      {StringUtil::RemoveFileName, "file", ""},
      {StringUtil::DirectoryOf, "C:\\dir\\file.txt", "C:\\dir\\"},
      {StringUtil::DirectoryOf, "/a/b", "/a/"},
      {StringUtil::FileName, "C:\\dir\\file.txt", "file.txt"},
      {StringUtil::FileName, "C:file.txt", "file.txt"},
      {StringUtil::FileName, "a/b.c/d", "d"},
      {StringUtil::BaseName, "C:\\dir\\file.tar.gz", "file"},
      {StringUtil::BaseName, "x.y/name", "name"},
      {StringUtil::Extension, "file.tar.gz", "gz"},
      {StringUtil::Extension, "noext", ""},
      {StringUtil::Extension, "dir.d\\noext", ""},
      {StringUtil::Extension, "ends.", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.f, c.input), c.output) << c.input;
  // A size of 5 leaves room for four characters and the terminator.
  EXPECT_EQ(Apply(StringUtil::FileName, "C:\\dir\\file.txt", 5), "file");  // truncated
}

TEST(StringUtil, SplitAndParent) {
  char name[32], directory[32];
  // The separator between the two parts goes to neither of them, and a bare name must set the
  // directory to empty instead of leaving the earlier "C:\\a" there.
  StringUtil::SplitPath(name, sizeof name, directory, sizeof directory, "C:\\a\\b.kdl");
  EXPECT_STREQ(directory, "C:\\a");
  EXPECT_STREQ(name, "b.kdl");
  StringUtil::SplitPath(name, sizeof name, directory, sizeof directory, "b.kdl");
  EXPECT_STREQ(directory, "");
  EXPECT_STREQ(name, "b.kdl");
  struct Case {
    const char* input;
    const char* output;
  } parents[] = {
      {"C:\\a\\b\\", "C:\\a"}, {"C:\\a\\b", "C:\\a"}, {"/x/y/", "/x"}, {"top", ""}, {"", ""}};
  // A trailing separator does not count as an empty last name: "C:\\a\\b\\" and "C:\\a\\b" both
  // lead to "C:\\a". A name without a folder, and an empty path, end up empty.
  for (const Case& c : parents) {
    char path[32];
    std::strcpy(path, c.input);
    StringUtil::ParentDirectory(path);
    EXPECT_STREQ(path, c.output) << c.input;
  }
}

TEST(StringUtil, AddBackslash) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {{"", "/"},
               {"C:\\x", "C:\\x\\"},
               {"C:\\x\\", "C:\\x\\"},
               {"/a/b", "/a/b/"},
               {"name", "name/"}};
  // The separator added follows the ones already in the path: "C:\\x" gets a backslash and "/a/b"
  // a slash. With none to follow, as in "name" or an empty path, it is a slash. A path that
  // already ends in one stays as it is.
  for (const Case& c : cases) {
    char path[16];
    std::strcpy(path, c.input);
    StringUtil::AddBackslash(path);
    EXPECT_STREQ(path, c.output) << c.input;
  }
  // Four characters and the terminator fill the array, so one more character would push the
  // terminator out.
  char full[5] = "abcd";
  StringUtil::AddBackslash(full);  // no room: stays terminated
  EXPECT_STREQ(full, "abcd");
}

TEST(StringUtil, FullPathName) {
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"C:\\x\\a\\..\\b", "C:\\x\\b"},
      {"\\x\\a\\..\\b\\", "\\x\\b\\"},
      {"/x/./y/../../z", "/z"},
      {"/..", "/"},
      {"/a/b/..", "/a"},
      {"C:\\", "C:\\"},
  };
  // Dots are folded in the text itself. In "/x/./y/../../z" the "." vanishes, the first ".."
  // cancels y and the second cancels x, which leaves "/z". A ".." at the root has nothing to
  // cancel, so "/.." stays "/".
  for (const Case& c : cases) {
    char path[64];
    std::strcpy(path, c.input);
    StringUtil::FullPathName(path);
    EXPECT_STREQ(path, c.output) << c.input;
  }
  // A relative path is completed with the current folder, and "sub/.." cancels out. The expected
  // text passes through InternalName so that both sides spell the folder the same way.
  char relative[512] = "sub/../file.txt";
  StringUtil::FullPathName(relative);
  EXPECT_EQ(std::string(relative), platform::InternalName(platform::CurrentFolder()) + "/file.txt");
}

TEST(StringUtil, ScanToken) {
  // The result is 0 for no token, 1 for a plain one and 2 for a quoted one. Leading separators are
  // skipped and a stop ends the token. That stop is taken off the source and handed back:
  // "key=value;x" with stops "=;" gives "key", '=' and leaves "value;x". A quoted token ends at
  // its quote, so the blank after it stays in the source, and a missing closing quote lets the
  // token run to the end.
  struct Case {
    const char* source;
    bool quotes;
    const char* separators;
    const char* stops;
    int result;
    const char* token;
    char separator;
    const char* rest;
  } cases[] = {
      {"  alpha beta", true, " ", " ", 1, "alpha", ' ', "beta"},
      {"\"two words\" next", true, " ", " ", 2, "two words", '"', " next"},
      {"\"two words\" next", false, " ", " ", 1, "\"two", ' ', "words\" next"},
      {"\"open", true, " ", " ", 2, "open", '\0', ""},
      {"   ", true, " ", " ", 0, "", '\0', ""},
      {"", true, " ", " ", 0, "", '\0', ""},
      {"key=value;x", false, "", "=;", 1, "key", '=', "value;x"},
      {"last", false, "", ";", 1, "last", '\0', ""},
  };
  for (const Case& c : cases) {
    char source[64], token[64];
    std::strcpy(source, c.source);
    // Starts at a value no row expects, so the rows that want '\0' prove that ScanToken wrote it.
    char separator = 'X';
    EXPECT_EQ(StringUtil::ScanToken(separator, token, sizeof token, source, c.quotes, c.separators,
                                    c.stops),
              c.result)
        << c.source;
    EXPECT_STREQ(token, c.token) << c.source;
    EXPECT_EQ(separator, c.separator) << c.source;
    EXPECT_STREQ(source, c.rest) << c.source;
  }
}

TEST(StringUtil, Arguments) {
  // The first entry is the program name and must not come back as an argument. The third contains
  // a blank and must come back in one piece.
  const char* argv[] = {"prog", "?LOG", "C:\\Program Files\\x.prj", "-q"};
  platform::SetArguments(4, argv);
  EXPECT_TRUE(StringUtil::HasArguments());
  char* buffer = StringUtil::GetCommandLine();
  char argument[64];
  std::string seen;
  // The brackets mark where each argument begins and ends; one split at its blank would show up as
  // two pairs.
  while (StringUtil::NextArgument(argument, sizeof argument, buffer))
    seen += std::string("[") + argument + "]";
  EXPECT_EQ(seen, "[?LOG][C:\\Program Files\\x.prj][-q]");
  StringUtil::FreeCommandLine(buffer);
  EXPECT_EQ(buffer, nullptr);
  platform::SetArguments(1, argv);
  EXPECT_FALSE(StringUtil::HasArguments());
}

TEST(StringUtil, SearchAndMatch) {
  // Index 6 is the 'w'. The search text has to match exactly there, may not run past the end as
  // "lo!" does from index 3, and is not found when empty.
  EXPECT_TRUE(StringUtil::FoundAt("hello world", "world", 6));
  EXPECT_FALSE(StringUtil::FoundAt("hello world", "world", 5));
  EXPECT_FALSE(StringUtil::FoundAt("hello", "lo!", 3));
  EXPECT_FALSE(StringUtil::FoundAt("hello", "", 0));
  size_t position = 99;
  // The start index is included in the search: from 3 the second "abc" is found at 3, from 4 only
  // "bc" is left.
  EXPECT_TRUE(StringUtil::FindString(position, 3, "abcabc", "abc"));
  EXPECT_EQ(position, 3u);
  EXPECT_FALSE(StringUtil::FindString(position, 4, "abcabc", "abc"));
  EXPECT_TRUE(StringUtil::Contains("abc", "bc"));
  EXPECT_FALSE(StringUtil::Contains("abc", std::string_view("x\0bc", 4)));
  EXPECT_TRUE(StringUtil::Match("Module.VVM", "*.vvm"));
  EXPECT_FALSE(StringUtil::Match("Module.VVM", "*.vlib"));
  // Both numbers are start offsets, so "abc" is matched against "a?c". An offset of 4 lies beyond
  // the three characters of "abc" and fails even for "*", which would accept an empty rest.
  EXPECT_TRUE(StringUtil::MatchFrom("xxabc", 2, "--a?c", 2));
  EXPECT_FALSE(StringUtil::MatchFrom("abc", 4, "*", 0));
}

TEST(StringUtil, InPlaceEdits) {
  char text[32] = " \t a\\b\\c \r\n";
  StringUtil::Trim(text);
  EXPECT_STREQ(text, "a\\b\\c");
  // The new character comes before the one it replaces.
  StringUtil::ReplaceChar(text, '/', '\\');
  EXPECT_STREQ(text, "a/b/c");
  // Bytes above 0x7F follow code page 1252: 0xC9 becomes 0xE9, 0x8A becomes 0x9A, and 0xD7, the
  // multiplication sign, has no lower case and stays.
  char mixed[] = "ABC\xC9\x8A\xD7z";
  StringUtil::LowerCase(mixed);
  EXPECT_STREQ(mixed, "abc\xE9\x9A\xD7z");
  char blanks[] = "   ";
  StringUtil::Trim(blanks);
  EXPECT_STREQ(blanks, "");
}

TEST(StringUtil, Numbers) {
  char out[40];
  // Bases 1 and 17 are refused with an empty text.
  struct Case {
    uint32_t number, base;
    const char* text;
  } cases[] = {{0, 10, "0"}, {255, 16, "FF"}, {5, 2, "101"}, {4294967295u, 16, "FFFFFFFF"},
               {7, 17, ""},  {7, 1, ""}};
  for (const Case& c : cases) {
    StringUtil::NumberToText(out, sizeof out, c.number, c.base);
    EXPECT_STREQ(out, c.text);
    // The refused rows cannot be read back: TextToCard answers 0 for what it cannot read, not the
    // row's 7.
    if (*c.text != '\0') {
      EXPECT_EQ(StringUtil::TextToCard(c.text, c.base), c.number);
    }
  }
  // The magnitude of INT32_MIN does not fit in an int32_t, so negating it before the conversion
  // would overflow.
  StringUtil::IntToText(out, sizeof out, INT32_MIN);
  EXPECT_STREQ(out, "-2147483648");
  StringUtil::TwoDigits(out, sizeof out, 7);
  EXPECT_STREQ(out, "07");
  StringUtil::TwoDigits(out, sizeof out, 123);
  EXPECT_STREQ(out, "123");
  // A result of 0 stands for both a real zero and an unreadable text, so callers cannot tell them
  // apart here. Blanks around the number are accepted but not inside it, and 2147483648, one above
  // INT32_MAX, gives 0 and does not wrap.
  struct IntCase {
    const char* text;
    int32_t value;
  } ints[] = {{"42", 42},
              {" -17 ", -17},
              {"+5", 5},
              {"-2147483648", INT32_MIN},
              {"2147483647", INT32_MAX},
              {"2147483648", 0},
              {"12x", 0},
              {"", 0},
              {"-", 0},
              {"1 2", 0}};
  for (const IntCase& c : ints) EXPECT_EQ(StringUtil::TextToInt(c.text), c.value) << c.text;
  EXPECT_EQ(StringUtil::TextToCard("ff", 16), 255u);
  // 0x100000000 is 2 to the power 32, one more than a uint32_t can hold.
  EXPECT_EQ(StringUtil::TextToCard("100000000", 16), 0u);
  EXPECT_EQ(StringUtil::TextToCard("12", 2), 0u);
  uint32_t digit = 99;
  // Letters count from 10 in either case, so 'c' is 12, and a digit must be smaller than the base,
  // which rules out '9' in base 8.
  EXPECT_TRUE(StringUtil::TextToDigit(digit, 'c', 16));
  EXPECT_EQ(digit, 12u);
  EXPECT_FALSE(StringUtil::TextToDigit(digit, '9', 8));
  EXPECT_FALSE(StringUtil::TextToDigit(digit, 'g', 16));
}

TEST(StringUtil, DateTexts) {
  struct Case {
    DateRec date;
    const char* text;
  } cases[] = {
      {{2024, 3, 7, 9, 5, 0}, "2024-03-07 09:05:00"},
      {{2024, 12, 31, 23, 59, 59}, "2024-12-31 23:59:59"},
      {{1999, 1, 2, FileDateTime::kNoTime, 0, 0}, "1999-01-02"},
      {{2024, 10, 10, 10, 10, 10}, "2024-10-10 10:10:10"},
  };
  for (const Case& c : cases) {
    char text[40];
    StringUtil::DateTimeText(text, sizeof text, c.date);
    EXPECT_STREQ(text, c.text);
    DateRec back;
    // ASSERT, because back has no initial values to compare if parsing fails.
    ASSERT_TRUE(StringUtil::ParseDateTime(back, text));
    EXPECT_EQ(back.year, c.date.year);
    EXPECT_EQ(back.day, c.date.day);
    EXPECT_EQ(back.second, c.date.second);
  }
  // Ones in each field show that a text with only a date resets the time to zero. The month and
  // day may have a single digit.
  DateRec date{1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(StringUtil::ParseDateTime(date, "2023-5-6"));
  EXPECT_EQ(date.year, 2023);
  EXPECT_EQ(date.month, 5);
  EXPECT_EQ(date.day, 6);
  EXPECT_EQ(date.hour, 0);
  EXPECT_EQ(date.minute, 0);
  EXPECT_EQ(date.second, 0);
  ASSERT_TRUE(StringUtil::ParseDateTime(date, "2023-05-06 7 8:9"));
  EXPECT_EQ(date.hour, 7);
  EXPECT_EQ(date.minute, 8);
  EXPECT_EQ(date.second, 9);
  // A time needs all three parts, so "12:30" alone is refused.
  for (const char* bad : {"", "2023", "2023-05", "x-1-1", "2023-05-06 12:30", "2023-13x-01",
                          "2023-300-01", "2023-05-06 aa:00:00"}) {
    // The nines show that a failed parse leaves the caller's record as it was.
    DateRec unchanged{9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(StringUtil::ParseDateTime(unchanged, bad)) << bad;
    EXPECT_EQ(unchanged.year, 9);
  }
}

TEST(FileDateTime, Compare) {
  // The result is 1 when b is later, -1 when a is later and 0 when they count as equal. Times
  // exactly one hour apart count as equal, but 10:15:00 and 11:15:01 are 3601 seconds apart and do
  // not. With kNoTime the minute and second are ignored too, so 9 and 9 there still equal 0:00:00.
  struct Case {
    DateRec a, b;
    int result;
  } cases[] = {
      {{2024, 3, 7, 10, 15, 0}, {2024, 3, 7, 11, 15, 0}, 0},  // one hour apart: a time shift
      {{2024, 3, 7, 11, 15, 0}, {2024, 3, 7, 10, 15, 0}, 0},
      {{2024, 3, 7, 10, 15, 0},
       {2024, 3, 7, 10, 15, 59},
       0},  // seconds do not count within the hour
      {{2024, 3, 7, 10, 15, 0}, {2024, 3, 7, 10, 16, 0}, 1},
      {{2024, 3, 7, 10, 16, 0}, {2024, 3, 7, 10, 15, 0}, -1},
      {{2024, 3, 7, 10, 15, 0}, {2024, 3, 7, 11, 15, 1}, 1},  // one hour and a second
      {{2024, 3, 7, 10, 50, 0}, {2024, 3, 7, 11, 10, 0}, 1},  // within an hour across the hour
      {{2024, 3, 7, 9, 0, 0}, {2024, 3, 7, 12, 0, 0}, 1},
      {{2024, 3, 8, 0, 0, 0}, {2024, 3, 7, 23, 59, 59}, -1},
      {{2023, 12, 31, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}, 1},
      {{2024, 2, 1, 0, 0, 0}, {2024, 1, 31, 0, 0, 0}, -1},
      {{2024, 1, 1, 5, 5, 5}, {2024, 1, 1, 5, 5, 5}, 0},
      // A date without a time of day counts as 0:00:00.
      {{2024, 3, 7, FileDateTime::kNoTime, 0, 0}, {2024, 3, 7, 5, 30, 0}, 1},
      {{2024, 3, 7, 5, 30, 0}, {2024, 3, 7, FileDateTime::kNoTime, 0, 0}, -1},
      {{2024, 3, 7, FileDateTime::kNoTime, 9, 9}, {2024, 3, 7, 0, 0, 0}, 0},
      {{2024, 3, 8, FileDateTime::kNoTime, 0, 0}, {2024, 3, 7, 23, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    // The casts print the parts as numbers; an integer type of one byte would print as a
    // character.
    EXPECT_EQ(FileDateTime::Compare(c.a, c.b), c.result)
        << int(c.a.hour) << ":" << int(c.a.minute) << " vs " << int(c.b.hour) << ":"
        << int(c.b.minute);
  }
}

}  // namespace
