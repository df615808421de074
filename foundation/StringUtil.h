// Helpers for character arrays: tokens, matching, paths, numbers, dates and
// the program's argument text.
//
// Inputs are std::string_view, read up to their first 0 byte. An output
// array is given as (characters, size): it receives at most size - 1
// characters and always a terminating 0. Arrays changed in place hold a
// 0-terminated text. Paths accept '\' and '/' as separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/FileDateTime.h"

namespace StringUtil {

// Results of ScanToken.
constexpr int kNoToken = 0;      // nothing but separators was left
constexpr int kPlainToken = 1;   // ended by a stop character or the end
constexpr int kQuotedToken = 2;  // ran from a '"' to the next '"'

// Skips characters in separators, then takes a token: with quotes allowed
// and a '"' next, up to the next '"'; otherwise up to the next character in
// stops. The token goes into token; separator is the character that ended it
// (0 at the end of the source). The token and the character that ended it
// are removed from the front of source (a 0-terminated array).
int ScanToken(char& separator, char* token, size_t size, char* source, bool quotes,
              std::string_view separators, std::string_view stops);
// ScanToken with quotes allowed and blanks as separators.
int GetToken(char* token, size_t size, char* source, std::string_view stops);

// Wildcard match with the rules of Text::Match ('*', '?', letters equal
// ignoring case); MatchFrom matches text from position against pattern from
// offset.
bool Match(std::string_view text, std::string_view pattern);
bool MatchFrom(std::string_view text, size_t position, std::string_view pattern, size_t offset);

// True when sub (not empty) occurs in text exactly at position.
bool FoundAt(std::string_view text, std::string_view sub, size_t position);
// The first position at or after start where sub (not empty) occurs.
bool FindString(size_t& position, size_t start, std::string_view text, std::string_view sub);
bool Contains(std::string_view text, std::string_view sub);

void ReplaceChar(char* characters, char newCharacter, char oldCharacter);
// Removes leading and trailing blanks (codes 9 to 13 and 32).
void Trim(char* characters);
// Windows-1252 lower case.
void LowerCase(char* characters);

// Appends a separator unless the path ends with one: the kind the path
// already uses, '/' when it has none (so an empty path becomes "/").
void AddBackslash(char* path, size_t size);
// The source up to (not including) its last separator; empty without one.
void RemoveFileName(char* path, size_t size, std::string_view source);
// RemoveFileName followed by a separator.
void DirectoryOf(char* directory, size_t size, std::string_view path);
// directory: everything before the last separator; name: everything after.
void SplitPath(char* name, size_t nameSize, char* directory, size_t directorySize,
               std::string_view path);
// The part after the last separator or ':'.
void FileName(char* name, size_t size, std::string_view path);
// FileName up to its first '.'.
void BaseName(char* name, size_t size, std::string_view path);
// The part of the last name after its last '.' (empty without one).
void Extension(char* extension, size_t size, std::string_view name);
// Drops a trailing separator, then cuts at the last separator (empty when
// there is none).
void ParentDirectory(char* path);
// The full path of a name: a relative name is taken from the working
// folder; then a ".." step removes itself and the step before it, and a "."
// step removes itself. Separators are kept as written.
void FullPathName(char* name, size_t size);
// The running program's folder, ending with a separator.
void ProgramDirectory(char* directory, size_t size);

constexpr size_t kCommandLineSize = 2049;  // a command line of 2048 characters and its end
// A new buffer of kCommandLineSize bytes holding the program's argument text
// (at most 2048 characters); freed with FreeCommandLine.
char* GetCommandLine();
void FreeCommandLine(char*& buffer);
bool HasArguments();
// The next blank-separated (or quoted) argument taken from buffer; false
// when the buffer holds none.
bool NextArgument(char* argument, size_t size, char* buffer);

// An unsigned number in base 2..16, upper-case digits, no leading zeros
// (empty for another base).
void NumberToText(char* characters, size_t size, uint32_t number, uint32_t base);
void IntToText(char* characters, size_t size, int32_t number);
// Blanks around the number are allowed; any other text (or a number out of
// range) gives 0.
int32_t TextToInt(std::string_view characters);
uint32_t TextToCard(std::string_view characters, uint32_t base);
// The value of one digit in base 2..16 (letters in either case).
bool TextToDigit(uint32_t& digit, char character, uint32_t base);
// The number with a leading "0" when it is below 10.
void TwoDigits(char* characters, size_t size, uint32_t number);

// "yyyy-mm-dd", then " hh:mm:ss" unless the hour says no time of day.
void DateTimeText(char* characters, size_t size, const DateRec& date);
// The inverse: year up to "-", month up to "-", day up to " "; then nothing
// (the time becomes 00:00:00) or hour up to " " or ":", minute up to ":",
// second up to " ". False (date unchanged) when a part is not a number or
// too large for its field.
bool ParseDateTime(DateRec& date, std::string_view characters);

template <size_t N>
void AddBackslash(char (&path)[N]) {
  AddBackslash(path, N);
}
template <size_t N>
void FullPathName(char (&name)[N]) {
  FullPathName(name, N);
}

}  // namespace StringUtil
