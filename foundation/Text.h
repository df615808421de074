// TextRec: the growable text object in which all variable-length text is
// held. A nullptr TextRec is a valid, absent text that most operations treat
// as empty. Characters are 8-bit bytes compared as unsigned values.
//
// Character arguments are std::string_view, read up to their first 0 byte or
// their end. Character-array results are written into a caller's buffer of a
// given size: at most size - 1 characters and always a terminating 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Memory.h"

struct ListRec;
class Arena;

struct TextRec {
  uint32_t capacity = 0;  // bytes in buffer, terminator included
  uint32_t growth = 0;    // extra room of a small enlargement
  uint32_t length = 0;    // characters in use
  uint32_t flags = 0;     // kFixed, kUtf8 (and kInline, the module's own)
  char* buffer = nullptr;
};

namespace Text {

constexpr uint32_t kFixed = 1u << 0;  // the buffer is never shrunk
constexpr uint32_t kUtf8 = 1u << 1;   // the characters are UTF-8 encoded
// The buffer lies behind the record in the record's own block (as Create
// makes it: one allocation instead of two); a larger buffer is a block of
// its own. Kept by this module alone, never copied to another text.
constexpr uint32_t kInline = 1u << 31;
// The record lies in an Arena (CreateIn) that frees it: Dispose frees only a
// buffer of its own. Kept by this module alone, never copied to another text.
constexpr uint32_t kPlaced = 1u << 30;
constexpr uint32_t kGrowthStep = 32;

// The characters of a string_view up to its first 0 byte.
std::string_view Chars(std::string_view characters);
// The characters of a text; empty for nullptr. Valid until the text changes.
inline std::string_view View(const TextRec* text) {
  return text == nullptr ? std::string_view() : std::string_view(text->buffer, text->length);
}
inline std::string ToString(const TextRec* text) { return std::string(View(text)); }

// Creation and disposal
TextRec* Create(uint32_t n);
// The same in the arena's block; the text is used and disposed of as any
// other (a buffer it outgrows becomes a block of its own).
TextRec* CreateIn(Arena& arena, uint32_t n);
TextRec* FromString(std::string_view characters);
TextRec* Clone(const TextRec* text);
// The same copy in the arena's block (as CreateIn).
TextRec* CloneIn(Arena& arena, const TextRec* text);
void Dispose(TextRec*& text);
ListRec* NewList();
void FreeAll(ListRec* list);
void FreeList(ListRec*& list);

// Size
uint32_t Length(const TextRec* text);
void Reserve(TextRec* text, uint32_t n);
void Shrink(TextRec* text);
void SetGrowth(TextRec* text, uint32_t size, uint32_t step);
bool SetLength(TextRec* text, uint32_t n);
void Clear(TextRec* text);

// Putting characters in
void Append(TextRec* text, std::string_view characters);
void AppendText(TextRec* destination, const TextRec* source);
void SetString(TextRec* text, std::string_view characters);
void Assign(TextRec* destination, const TextRec* source);
void Insert(TextRec* text, uint32_t position, std::string_view characters);
void InsertText(TextRec* destination, uint32_t position, const TextRec* source);
void PutString(TextRec* text, uint32_t position, std::string_view characters);
void SetChar(TextRec* text, uint32_t position, char character);
void CopyPart(const TextRec* source, TextRec* destination, uint32_t position, int32_t n);
// Appends n bytes (which may include 0 bytes) and terminates; reserves room.
void PutChars(TextRec* text, const char* characters, uint32_t n);
// Opens a gap of n bytes at position (clamped to the length), copies the
// bytes into it and terminates; reserves room.
void InsertChars(TextRec* text, uint32_t position, const char* characters, uint32_t n);

// Deleting
void Delete(TextRec* text, uint32_t position, uint32_t n);

// Getting characters out
void GetString(const TextRec* text, char* characters, size_t size);
void GetSubString(const TextRec* text, uint32_t position, uint32_t n, char* characters, size_t size);
template <size_t N>
void GetString(const TextRec* text, char (&characters)[N]) { GetString(text, characters, N); }
bool GetChar(const TextRec* text, uint32_t position, char& character);
bool GetAddress(const TextRec* text, char*& address);

// Comparing and searching. Compare answers 0 (a sorts first), 1 (equal) or
// 2 (a sorts after b).
int Compare(const TextRec* a, const TextRec* b);
int CompareString(const TextRec* text, std::string_view characters);
// Wildcard match: '*' any run, '?' any one character, other characters
// equal after upper-casing. Linear in text times pattern length.
bool Match(const TextRec* text, const TextRec* pattern);
bool MatchFrom(const TextRec* text, uint32_t position, const TextRec* pattern, uint32_t offset);
bool MatchChars(std::string_view text, std::string_view pattern);
bool Find(const TextRec* text, uint32_t start, std::string_view characters, uint32_t& position);
bool MatchAt(uint32_t& position, const TextRec* text, std::string_view characters);
bool MatchHere(const TextRec* text, uint32_t& position, std::string_view characters);
// Weighted edit distance between a name and a wildcard pattern; 0 is an
// exact match (substitution 2, insertion or deletion 1, wildcards free).
int32_t MatchPattern(const TextRec* name, const TextRec* pattern);
int32_t MatchPatternChars(std::string_view name, std::string_view pattern);

// Transforming
void UpperCase(TextRec* text);
void Trim(TextRec* text);
void Unquote(TextRec* text);
void Quote(TextRec* text);
void DecodeUtf8(TextRec* text);
bool IsUtf8(const TextRec* text);
bool IsUtf8Lead(uint8_t byte);
bool NextWord(const TextRec* text, uint32_t& position, TextRec* word);
void Fill(char* characters, size_t size, char character, size_t n);
void AppendRepeated(char* characters, size_t size, char character, size_t n);

// Owning handle for C++ callers that keep a text in a scope or a member.
using Holder = Memory::Holder<TextRec, Dispose>;

}  // namespace Text
