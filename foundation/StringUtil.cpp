/*
 * Turns character arrays and views into tokens, path parts, numbers and dates, and back into text.
 * Results are worked out as views or in a std::string and mostly leave through Put, which
 * truncates and terminates them. Number parsing runs from ParseUnsigned down to TextToDigit, and
 * ParseDateTime builds on both. The argument text has a call order: GetCommandLine makes a buffer,
 * NextArgument eats it from the front until it returns false, and FreeCommandLine releases it.
 * Apart from the memory owner, nothing is kept between calls.
 */
#include "foundation/StringUtil.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Cp1252.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "platform/CommandLine.h"
#include "platform/Folders.h"
#include "platform/Path.h"

namespace StringUtil {
namespace {

// Registers on the first call and hands out the same owner afterwards, so allocation and release
// are booked to one owner.
Memory::Owner Owner() {
  static const Memory::Owner owner = Memory::RegisterOwner("StringUtil");
  return owner;
}

using Cp1252::IsBlank;
using Cp1252::IsPathSeparator;

size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

// Copies text into characters[0, size) truncated and terminated.
void Put(char* characters, size_t size, std::string_view text) {
  // An array of size 0 has no room even for the terminator, and size - 1 below would wrap around.
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  // The text may lie inside the target array, hence memmove; an empty view may have a null data
  // pointer, hence the test.
  if (n > 0) std::memmove(characters, text.data(), n);
  characters[n] = '\0';
}

std::string_view Trimmed(std::string_view s) {
  s = Cp1252::Trimmed(Text::Chars(s));
  return s;
}

// Digits of base only, at least one; false on overflow of 32 bits.
bool ParseUnsigned(std::string_view s, uint32_t base, uint64_t limit, uint64_t& value) {
  // Without this test an empty text would pass as the number 0.
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    uint32_t digit;
    if (!TextToDigit(digit, c, base)) return false;
    value = value * base + digit;
    // Testing after each digit keeps value small: limits are at most 32 bits and bases at most 16,
    // so the next step cannot overflow 64 bits. With limit 255, "256" goes 2, 25, 256 and fails on
    // the last digit.
    if (value > limit) return false;
  }
  return true;
}

// The decimal number of a date part; false when it is not a number or
// larger than limit.
bool DatePart(std::string_view s, uint64_t limit, uint64_t& value) {
  return ParseUnsigned(s, 10, limit, value);
}

// Splits off the text up to the first of ends (the end character dropped).
std::string_view UpTo(std::string_view& rest, std::string_view ends) {
  // With "2024-05-01" and "-" the part is "2024" and rest becomes "05-01". When no end character
  // is found, the part is everything and rest becomes empty, just as when the end character comes
  // last.
  size_t at = rest.find_first_of(ends);
  std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return part;
}

}  // namespace

// Works on a view of source and changes the array only in the last step. With quotes allowed and a
// space as separator, the source ' "a b",c' gives the token 'a b', separator '"' and the remaining
// source ',c'.
int ScanToken(char& separator, char* token, size_t size, char* source, bool quotes,
              std::string_view separators, std::string_view stops) {
  separators = Text::Chars(separators);
  stops = Text::Chars(stops);
  const size_t length = std::strlen(source);
  std::string_view s(source, length);
  size_t i = 0;
  while (i < s.size() && separators.find(s[i]) != std::string_view::npos) ++i;
  separator = '\0';
  int result;
  size_t begin, end, consumed;
  if (i == s.size()) {
    result = kNoToken;
    begin = end = consumed = s.size();
  } else if (quotes && s[i] == '"') {
    result = kQuotedToken;
    begin = i + 1;
    end = s.find('"', begin);
    // A quote that is not closed takes the rest of the source, and separator then stays 0.
    if (end == std::string_view::npos) end = s.size();
    consumed = std::min(end + 1, s.size());
  } else {
    result = kPlainToken;
    begin = i;
    end = s.find_first_of(stops, begin);
    if (stops.empty() || end == std::string_view::npos) end = s.size();
    // At the end of the source there is no ending character to drop, so consumed must not go past
    // the terminator.
    consumed = std::min(end + 1, s.size());
  }
  if (end < s.size()) separator = s[end];
  // The token is copied out before the source is shifted, because the view s still points into
  // source.
  Put(token, size, s.substr(begin, end - begin));
  // The extra 1 moves the terminator along; when everything is consumed, that byte alone is moved
  // and source becomes empty.
  std::memmove(source, source + consumed, length - consumed + 1);
  return result;
}

int GetToken(char* token, size_t size, char* source, std::string_view stops) {
  char separator;
  // Just the space character is skipped before a token, and the character that ended the token is
  // dropped without being reported.
  return ScanToken(separator, token, size, source, true, " ", stops);
}

bool Match(std::string_view text, std::string_view pattern) {
  return Text::MatchChars(text, pattern);
}

bool MatchFrom(std::string_view text, size_t position, std::string_view pattern, size_t offset) {
  text = Text::Chars(text);
  pattern = Text::Chars(pattern);
  // substr throws for a start beyond the size, so both are tested first. A position equal to the
  // size is allowed and leaves an empty text; an offset equal to the pattern size leaves an empty
  // pattern, which matches any text.
  if (position > text.size() || offset > pattern.size()) return false;
  return Text::MatchChars(text.substr(position), pattern.substr(offset));
}

bool FoundAt(std::string_view text, std::string_view sub, size_t position) {
  text = Text::Chars(text);
  sub = Text::Chars(sub);
  // The position test must come before substr, which would throw. Near the end substr gives fewer
  // characters than sub has, and the comparison fails.
  return !sub.empty() && position <= text.size() && text.substr(position, sub.size()) == sub;
}

bool FindString(size_t& position, size_t start, std::string_view text, std::string_view sub) {
  text = Text::Chars(text);
  sub = Text::Chars(sub);
  if (sub.empty() || start > text.size()) return false;
  size_t at = text.find(sub, start);
  if (at == std::string_view::npos) return false;
  // Written on success alone, so a failed search leaves the caller's position as it was.
  position = at;
  return true;
}

bool Contains(std::string_view text, std::string_view sub) {
  size_t position;
  return FindString(position, 0, text, sub);
}

void ReplaceChar(char* characters, char newCharacter, char oldCharacter) {
  for (char* p = characters; *p != '\0'; ++p) {
    // The loop steps past a changed character before it tests for the end, so a newCharacter of 0
    // does not stop the replacing.
    if (*p == oldCharacter) *p = newCharacter;
  }
}

void Trim(char* characters) {
  std::string_view s = Trimmed(characters);
  // The trimmed view lies in the same array, so the two ranges can overlap.
  if (!s.empty()) std::memmove(characters, s.data(), s.size());
  characters[s.size()] = '\0';
}

void LowerCase(char* characters) {
  for (char* p = characters; *p != '\0'; ++p) *p = Cp1252::Lower(*p);
}

void AddBackslash(char* path, size_t size) {
  std::string_view s(path, std::strlen(path));
  if (!s.empty() && IsPathSeparator(s.back())) return;
  size_t last = LastSeparator(s);
  char separator = last == std::string_view::npos ? '/' : s[last];
  // The result is built apart from path because s points into it. If path already fills its array,
  // Put cuts the added separator off again.
  std::string result(s);
  result += separator;
  Put(path, size, result);
}

void RemoveFileName(char* path, size_t size, std::string_view source) {
  source = Text::Chars(source);
  size_t last = LastSeparator(source);
  // "a/b" gives "a", "a/b/" gives "a/b", and "/a" gives an empty text.
  Put(path, size, last == std::string_view::npos ? std::string_view() : source.substr(0, last));
}

void DirectoryOf(char* directory, size_t size, std::string_view path) {
  path = Text::Chars(path);
  size_t last = LastSeparator(path);
  std::string result(last == std::string_view::npos ? std::string_view() : path.substr(0, last));
  // Keeps the kind of separator found in the path; a bare name such as "x" gives "/".
  result += last == std::string_view::npos ? '/' : path[last];
  Put(directory, size, result);
}

void SplitPath(char* name, size_t nameSize, char* directory, size_t directorySize,
               std::string_view path) {
  path = Text::Chars(path);
  std::string copy(path);  // the outputs may share storage with the path
  size_t last = LastSeparator(copy);
  std::string_view s(copy);
  if (last == std::string_view::npos) {
    Put(directory, directorySize, "");
    Put(name, nameSize, s);
  } else {
    Put(directory, directorySize, s.substr(0, last));
    Put(name, nameSize, s.substr(last + 1));
  }
}

void FileName(char* name, size_t size, std::string_view path) {
  path = Text::Chars(path);
  // The ':' counts as an end too, so "C:x.txt" gives "x.txt".
  size_t last = path.find_last_of("\\/:");
  Put(name, size, last == std::string_view::npos ? path : path.substr(last + 1));
}

void BaseName(char* name, size_t size, std::string_view path) {
  path = Text::Chars(path);
  size_t last = path.find_last_of("\\/:");
  std::string_view base = last == std::string_view::npos ? path : path.substr(last + 1);
  // The first dot decides: "a.tar.gz" gives "a" and ".x" gives an empty text. Without a dot, find
  // returns npos and substr keeps the whole name.
  Put(name, size, base.substr(0, base.find('.')));
}

void Extension(char* extension, size_t size, std::string_view name) {
  name = Text::Chars(name);
  size_t last = LastSeparator(name);
  // The folders go first, so that the dot in "dir.d/file" is not taken for the start of an
  // extension.
  if (last != std::string_view::npos) name.remove_prefix(last + 1);
  size_t dot = name.find_last_of('.');
  Put(extension, size, dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
}

void ParentDirectory(char* path) {
  size_t length = std::strlen(path);
  // One trailing separator is dropped first; otherwise "a/b/" would give "a/b" and not "a".
  if (length > 0 && IsPathSeparator(path[length - 1])) path[--length] = '\0';
  size_t last = LastSeparator(std::string_view(path, length));
  path[last == std::string_view::npos ? 0 : last] = '\0';
}

void FullPathName(char* name, size_t size) {
  std::string_view given(name, std::strlen(name));
  std::string path;
  // A letter and a colon are enough: "C:x" is not joined to the working folder.
  const bool drive = given.size() >= 2 && given[1] == ':' && Cp1252::IsLetter(given[0]);
  if (drive || (!given.empty() && IsPathSeparator(given[0]))) {
    path.assign(given);
  } else {
    path = platform::InternalName(platform::CurrentFolder());
    if (path.empty() || !IsPathSeparator(path.back())) path += '/';
    path += given;
  }
  // The prefix that no step may remove: a drive and the root separator.
  size_t root = drive ? 2 : 0;
  // The root separator joins the prefix, so the steps start after it and the first one is written
  // without its own separator.
  if (root < path.size() && IsPathSeparator(path[root])) ++root;
  // Each step with the separator before it, so that it can be dropped whole.
  std::vector<std::pair<char, std::string>> steps;
  // Walks the steps after the root and keeps the surviving ones as a stack. For "/a/./b/../c" it
  // pushes a, skips ".", pushes b, pops b at ".." and pushes c, which gives "/a/c".
  size_t i = root;
  char separator = '/';
  for (;;) {
    size_t end = path.find_first_of("\\/", i);
    if (end == std::string::npos) end = path.size();
    std::string step = path.substr(i, end - i);
    if (step == "..") {
      // A ".." with nothing before it is dropped, so "/../a" gives "/a" and the root is not left.
      if (!steps.empty()) steps.pop_back();
    } else if (step != ".") {
      // An empty step is kept as well, so doubled separators and a trailing one survive.
      steps.emplace_back(separator, std::move(step));
    }
    if (end == path.size()) break;
    separator = path[end];
    i = end + 1;
  }
  std::string result = path.substr(0, root);
  for (size_t k = 0; k < steps.size(); ++k) {
    if (k > 0) result += steps[k].first;
    result += steps[k].second;
  }
  Put(name, size, result);
}

void ProgramDirectory(char* directory, size_t size) {
  Put(directory, size, platform::InternalName(platform::ProgramFolder()));
}

char* GetCommandLine() {
  char* buffer = nullptr;
  // The caller owns the buffer. Owner and size here must agree with those in FreeCommandLine.
  Memory::Allocate(Owner(), buffer, kCommandLineSize);
  Put(buffer, kCommandLineSize, platform::ArgumentText());
  return buffer;
}

// NextArgument shifts the characters but leaves the pointer alone, so buffer is still the start of
// the block.
void FreeCommandLine(char*& buffer) { Memory::Deallocate(Owner(), buffer, kCommandLineSize); }

bool HasArguments() { return !platform::ArgumentText().empty(); }

bool NextArgument(char* argument, size_t size, char* buffer) {
  // An empty quoted argument "" is a quoted token and returns true with an empty text, so callers
  // must go by the result and not by the text.
  return GetToken(argument, size, buffer, " ") != kNoToken;
}

void NumberToText(char* characters, size_t size, uint32_t number, uint32_t base) {
  if (base < 2 || base > 16) {
    Put(characters, size, "");
    return;
  }
  // Base 2 needs the most room, 32 digits. to_chars writes no terminator, so the length is taken
  // from end.
  char digits[33];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number, static_cast<int>(base));
  for (char* p = digits; p < end; ++p) *p = Cp1252::Upper(*p);
  Put(characters, size, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void IntToText(char* characters, size_t size, int32_t number) {
  // The longest number, -2147483648, takes 11 characters.
  char digits[12];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  Put(characters, size, std::string_view(digits, static_cast<size_t>(end - digits)));
}

int32_t TextToInt(std::string_view characters) {
  std::string_view s = Trimmed(characters);
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t value;
  // The negative range reaches one further, so the limit depends on the sign. Failure gives 0,
  // which a caller cannot tell from the text "0".
  if (!ParseUnsigned(s, 10, negative ? 0x80000000u : 0x7FFFFFFFu, value)) return 0;
  // The negation is done in 64 bits because 2147483648 does not fit in an int32_t.
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(value))
                  : static_cast<int32_t>(value);
}

uint32_t TextToCard(std::string_view characters, uint32_t base) {
  uint64_t value;
  // No sign is accepted here, so "+5" gives 0, while "FF" in base 16 gives 255.
  if (base < 2 || base > 16 || !ParseUnsigned(Trimmed(characters), base, 0xFFFFFFFFu, value))
    return 0;
  return static_cast<uint32_t>(value);
}

bool TextToDigit(uint32_t& digit, char character, uint32_t base) {
  uint32_t value;
  if (character >= '0' && character <= '9') {
    value = static_cast<uint32_t>(character - '0');
  } else if (character >= 'A' && character <= 'F') {
    value = static_cast<uint32_t>(character - 'A' + 10);
  } else if (character >= 'a' && character <= 'f') {
    value = static_cast<uint32_t>(character - 'a' + 10);
  } else {
    return false;
  }
  // The letters are decoded before the base is known to allow them, so this test refuses "8" in
  // base 8 and "A" in base 10. The caller's digit stays unchanged then.
  if (value >= base) return false;
  digit = value;
  return true;
}

void TwoDigits(char* characters, size_t size, uint32_t number) {
  char digits[12];
  char* p = digits;
  // Just one zero is added: 7 gives "07", while 123 stays "123".
  if (number < 10) *p++ = '0';
  p = std::to_chars(p, digits + sizeof digits, number).ptr;
  Put(characters, size, std::string_view(digits, static_cast<size_t>(p - digits)));
}

void DateTimeText(char* characters, size_t size, const DateRec& date) {
  char part[12];
  std::string text;
  IntToText(part, sizeof part, date.year);
  text += part;
  text += '-';
  TwoDigits(part, sizeof part, date.month);
  text += part;
  text += '-';
  TwoDigits(part, sizeof part, date.day);
  text += part;
  // The time is left out when the kNoTime bit is set in the hour, whatever the other bits hold.
  if ((date.hour & FileDateTime::kNoTime) == 0) {
    const uint8_t fields[3] = {date.hour, date.minute, date.second};
    for (int k = 0; k < 3; ++k) {
      text += k == 0 ? ' ' : ':';
      TwoDigits(part, sizeof part, fields[k]);
      text += part;
    }
  }
  Put(characters, size, text);
}

bool ParseDateTime(DateRec& date, std::string_view characters) {
  std::string_view rest = Text::Chars(characters);
  // The parts are collected in locals and stored at the end, so a failure halfway leaves date
  // untouched. The zeros serve a text without a time.
  uint64_t year, month, day, hour = 0, minute = 0, second = 0;
  if (!DatePart(UpTo(rest, "-"), 0x7FFFFFFF, year)) return false;
  if (!DatePart(UpTo(rest, "-"), 255, month)) return false;
  // Only the size of a part is checked here, so month 13 gets through to StoreDate.
  if (!DatePart(UpTo(rest, " "), 255, day)) return false;
  if (!rest.empty()) {
    if (!DatePart(UpTo(rest, " :"), 255, hour)) return false;
    if (!DatePart(UpTo(rest, ":"), 255, minute)) return false;
    // Once a time is begun, all three parts are needed: "09:05" leaves an empty second, which is
    // not a number. Text after the blank that ends the second is ignored.
    if (!DatePart(UpTo(rest, " "), 255, second)) return false;
  }
  StoreDate(date, year, month, day, hour, minute, second);
  return true;
}

}  // namespace StringUtil
