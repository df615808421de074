/*
 * Keeps growing texts in TextRec records, each with a length, a capacity and a 0-terminated
 * buffer. A new record has its buffer in its own block; Resize moves it to a separate block as
 * soon as the capacity changes, and the flag kInline tells the two cases apart. Records come from
 * the heap or from an arena (kPlaced), and Dispose handles both. Additions pass through Reserve
 * and removals through Shrink, so a change in length can move the buffer. Matching, searching and
 * comparing work on views and leave the texts as they are.
 */
#include "foundation/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "foundation/Arena.h"
#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/Memory.h"

namespace Text {
namespace {

// The memory owner of the module's records: registered once, never reset.
Memory::Owner owner = Memory::RegisterOwner("Text");

// Capacity for n characters: a multiple of 8 with room for the terminator.
uint32_t RoundedCapacity(uint64_t n) {
  // The result exceeds n by at least 2: 0 gives 8, 6 gives 8, 7 gives 16. The sum is made in 64
  // bits so that the test below sees an overflow before the cast.
  uint64_t capacity = ((n + 1) & ~uint64_t{7}) + 8;
  if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  return static_cast<uint32_t>(capacity);
}

void Resize(TextRec* text, uint32_t capacity) {
  if ((text->flags & kInline) != 0) {
    // The buffer in the record's block cannot grow or shrink there: it moves
    // to a block of its own (the record's block keeps its size).
    void* p = nullptr;
    Memory::Allocate(owner, p, capacity);
    // The new capacity may be the smaller one when Shrink calls, so the copy is limited to what
    // fits both blocks.
    std::memcpy(p, text->buffer, std::min(text->capacity, capacity));
    text->buffer = static_cast<char*>(p);
    // From here on the buffer is a block of its own, which FreeBuffer must release. kPlaced stays
    // set, since the record itself has not moved.
    text->flags &= ~kInline;
  } else {
    void* p = text->buffer;
    Memory::Reallocate(p, capacity);
    // Reallocation may move the block, so the pointer goes back into the record.
    text->buffer = static_cast<char*>(p);
  }
  text->capacity = capacity;
}

// Frees a buffer that is a block of its own.
void FreeBuffer(TextRec* text) {
  // An inline buffer shares the record's block and goes away with it. Afterwards the record has no
  // buffer, so the caller must supply one, as Assign does, or give up the record, as Dispose does.
  if ((text->flags & kInline) == 0) {
    void* buffer = text->buffer;
    Memory::Deallocate(owner, buffer, text->capacity);
  }
  text->buffer = nullptr;
  text->flags &= ~kInline;
}


// Compares two byte runs; an absent side (nullptr text) sorts as empty.
int CompareBytes(std::string_view a, std::string_view b) {
  // The result is 0 for less, 1 for equal and 2 for greater. When one run is the start of the
  // other, the shorter sorts first: "ab" against "abc" gives 0.
  size_t n = std::min(a.size(), b.size());
  int r = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // memcmp is unsigned
  if (r < 0) return 0;
  if (r > 0) return 2;
  if (a.size() == b.size()) return 1;
  return a.size() < b.size() ? 0 : 2;
}

bool SameLetter(char p, char t) { return Cp1252::Upper(p) == Cp1252::Upper(t); }

// Wildcard match from given start positions. Keeps only the most recent
// '*' and retries it one character further on a mismatch: each earlier '*'
// could only absorb what the later one absorbs, so this gives the same answer
// as trying every split, in time proportional to text times pattern.
bool GlobFrom(std::string_view text, size_t t, std::string_view pattern, size_t p) {
  // This concerns a wholly empty pattern. With a start p at the end of a pattern that has
  // characters, the text must be at its end too.
  if (pattern.empty()) return true;
  size_t star = std::string_view::npos;
  size_t starText = 0;
  while (t < text.size()) {
    // The star is tested before the letters, so a '*' in the text cannot use up the star of the
    // pattern. It first absorbs nothing; starText remembers where its run began.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || SameLetter(pattern[p], text[t]))) {
      ++t;
      ++p;
    } else if (star != std::string_view::npos) {
      // The star takes one more character and the pattern restarts behind it. For "abcbd" and
      // "a*bd" the first "b" fails at "c", the star grows to "bc", and "bd" then fits the end.
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over can match nothing, so they were skipped; any other pattern character still
  // waiting means no match.
  return p == pattern.size();
}

}  // namespace

std::string_view Chars(std::string_view characters) {
  size_t zero = characters.find('\0');
  return zero == std::string_view::npos ? characters : characters.substr(0, zero);
}

// ---- Creation and disposal ----------------------------------------------

TextRec* Create(uint32_t n) {
  // The record and its buffer in one zero-filled block (see kInline).
  const uint32_t capacity = RoundedCapacity(n);
  TextRec* text = nullptr;
  Memory::Allocate(owner, text, sizeof(TextRec) + capacity);
  // Length is not set because the zero-filled block already makes it 0 and the buffer an empty,
  // terminated text.
  text->capacity = capacity;
  text->growth = kGrowthStep;
  text->flags = kInline;
  // The buffer begins with the first byte after the record.
  text->buffer = reinterpret_cast<char*>(text + 1);
  return text;
}

TextRec* CreateIn(Arena& arena, uint32_t n) {
  const uint32_t capacity = RoundedCapacity(n);
  auto* text = static_cast<TextRec*>(arena.Take(sizeof(TextRec) + capacity));  // zero-filled
  text->capacity = capacity;
  text->growth = kGrowthStep;
  // kPlaced keeps Dispose from freeing the record. A placed text that is resized gets a buffer
  // outside the arena, so it still needs Dispose to release that.
  text->flags = kInline | kPlaced;
  text->buffer = reinterpret_cast<char*>(text + 1);
  return text;
}

TextRec* FromString(std::string_view characters) {
  characters = Chars(characters);
  TextRec* text = Create(static_cast<uint32_t>(characters.size()));
  // Create rounded its capacity for this same count, so the Reserve in PutChars finds enough room
  // and the text stays in one block.
  PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
  return text;
}

TextRec* Clone(const TextRec* text) {
  if (text == nullptr) return nullptr;
  TextRec* copy = Create(text->length);
  PutChars(copy, text->buffer, text->length);
  // kFixed, kInline and kPlaced describe the source's storage and must not be carried over; the
  // others, such as kUtf8, describe the characters. The growth step is not copied either.
  copy->flags = (text->flags & ~(kFixed | kInline | kPlaced)) | (copy->flags & kInline);
  return copy;
}

TextRec* CloneIn(Arena& arena, const TextRec* text) {
  if (text == nullptr) return nullptr;
  TextRec* copy = CreateIn(arena, text->length);
  PutChars(copy, text->buffer, text->length);
  // As in Clone, but the copy also keeps its own kPlaced, because its record belongs to the arena.
  copy->flags = (text->flags & ~(kFixed | kInline | kPlaced)) | (copy->flags & (kInline | kPlaced));
  return copy;
}

void Dispose(TextRec*& text) {
  if (text == nullptr) return;
  // The buffer goes first, while the record that points to it still exists. FreeBuffer clears
  // kInline but leaves kPlaced for the test below.
  FreeBuffer(text);
  if ((text->flags & kPlaced) != 0) {
    text = nullptr;  // the arena frees the record
    return;
  }
  Memory::Deallocate(owner, text);
}

ListRec* NewList() { return List::Create(); }

void FreeAll(ListRec* list) {
  if (list == nullptr) return;
  List::First(list);
  void* item = nullptr;
  while (List::Get(list, item)) {
    auto* text = static_cast<TextRec*>(item);
    // Dispose works on a local pointer, so the list entry keeps the old address until List::Clear.
    // Nothing may read the items in between.
    Dispose(text);
    List::Next(list);
  }
  List::Clear(list);
}

void FreeList(ListRec*& list) {
  if (list == nullptr) return;
  // The texts are freed while the list can still be walked.
  FreeAll(list);
  List::Dispose(list);
}

// ---- Size -----------------------------------------------------------------

uint32_t Length(const TextRec* text) { return text == nullptr ? 0 : text->length; }

void Reserve(TextRec* text, uint32_t n) {
  if (text == nullptr) return;
  // n counts characters to be added to the present length, not a total.
  uint64_t wanted = uint64_t{text->length} + n;
  uint32_t needed = RoundedCapacity(wanted);
  if (text->capacity >= needed) return;
  // With length 10, capacity 16 and a growth step of 64, adding 10 characters needs 24, but 10 is
  // below the step and the capacity becomes 80. With a step of 5 it becomes 24.
  uint64_t grown = uint64_t{text->capacity} + text->growth;
  // A small enlargement adds the growth step; it must still hold the
  // characters and the terminator (a growth step set very small might not).
  uint64_t capacity = (n < text->growth && grown > wanted) ? grown : needed;
  if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  Resize(text, static_cast<uint32_t>(capacity));
}

void Shrink(TextRec* text) {
  if (text == nullptr || (text->flags & kFixed) != 0) return;
  // Up to 33 bytes beyond the length are tolerated, so small changes do not reallocate. At length
  // 10 a capacity of 43 stays, while 44 is cut to 11.
  if (uint64_t{text->length} + 33 >= text->capacity) return;
  Resize(text, text->length + 1);
}

void SetGrowth(TextRec* text, uint32_t size, uint32_t step) {
  if (text == nullptr) return;
  text->growth = step;
  // kFixed holds off Shrink until Clear or Assign removes the flag.
  text->flags |= kFixed;
  // Reserve counts from the current length, so this makes room for size characters more.
  if (size > text->capacity) Reserve(text, size);
}

bool SetLength(TextRec* text, uint32_t n) {
  if (text == nullptr) return false;
  // Growing does not set the characters between the old length and n; the caller has to fill them,
  // as PutString does.
  if (n > text->length) Reserve(text, n - text->length);
  text->buffer[n] = '\0';
  text->length = n;
  return true;
}

void Clear(TextRec* text) {
  if (text == nullptr) return;
  text->length = 0;
  // kFixed must go before Shrink is called, which would otherwise return at once.
  text->flags &= ~kFixed;
  Shrink(text);
  text->buffer[0] = '\0';
}

// ---- Putting characters in -----------------------------------------------

void PutChars(TextRec* text, const char* characters, uint32_t n) {
  // The text must not be null, and characters must not point into its own buffer, since Reserve
  // may move that; AppendText makes a copy for this case.
  Reserve(text, n);
  if (n != 0) std::memcpy(text->buffer + text->length, characters, n);
  text->length += n;
  text->buffer[text->length] = '\0';
}

void InsertChars(TextRec* text, uint32_t position, const char* characters, uint32_t n) {
  Reserve(text, n);
  // A position past the end is pulled back to it, so the characters are appended.
  position = std::min(position, text->length);
  // The tail makes room first: inserting "XY" at 1 in "abcd" moves "bcd" to 3 and gives "aXYbcd".
  // The terminator is not moved but written anew below.
  std::memmove(text->buffer + position + n, text->buffer + position, text->length - position);
  if (n != 0) std::memcpy(text->buffer + position, characters, n);
  text->length += n;
  text->buffer[text->length] = '\0';
}

void Append(TextRec* text, std::string_view characters) {
  characters = Chars(characters);
  if (text == nullptr || characters.empty()) return;
  PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
}

void AppendText(TextRec* destination, const TextRec* source) {
  if (destination == nullptr || source == nullptr || source->length == 0) return;
  // One UTF-8 part is enough to mark the whole destination.
  if ((source->flags & kUtf8) != 0) destination->flags |= kUtf8;
  if (destination == source) {
    // PutChars may move the buffer it would be reading from, so a text appended to itself is
    // copied first.
    std::string copy(View(source));
    PutChars(destination, copy.data(), static_cast<uint32_t>(copy.size()));
  } else {
    PutChars(destination, source->buffer, source->length);
  }
}

void SetString(TextRec* text, std::string_view characters) {
  characters = Chars(characters);
  if (text == nullptr) return;
  auto n = static_cast<uint32_t>(characters.size());
  if (n > text->length) Reserve(text, n - text->length);
  // The characters may be part of this same text. They are then no longer than the text, so no
  // Reserve has moved the buffer, and memmove copes with the overlap.
  if (n != 0) std::memmove(text->buffer, characters.data(), n);
  text->length = n;
  text->buffer[n] = '\0';
  Shrink(text);
}

void Assign(TextRec* destination, const TextRec* source) {
  if (destination == nullptr || destination == source) return;
  if (source == nullptr) {
    Clear(destination);
    return;
  }
  // The old buffer is released and not reused: the destination takes over the source's capacity
  // and growth step along with its characters.
  FreeBuffer(destination);
  void* buffer = nullptr;
  Memory::Allocate(owner, buffer, source->capacity);
  destination->buffer = static_cast<char*>(buffer);
  // The extra byte is the terminator.
  std::memcpy(destination->buffer, source->buffer, source->length + 1);
  destination->capacity = source->capacity;
  destination->growth = source->growth;
  destination->length = source->length;
  // kPlaced says where the destination's record lives, so it is kept from the destination. kInline
  // stays off because the new buffer is a separate block.
  destination->flags = (source->flags & ~(kFixed | kInline | kPlaced)) | (destination->flags & kPlaced);
}

void Insert(TextRec* text, uint32_t position, std::string_view characters) {
  characters = Chars(characters);
  if (text == nullptr || characters.empty()) return;
  InsertChars(text, position, characters.data(), static_cast<uint32_t>(characters.size()));
}

void InsertText(TextRec* destination, uint32_t position, const TextRec* source) {
  if (destination == nullptr || source == nullptr || source->length == 0) return;
  std::string copy(View(source));  // the source may be the destination
  InsertChars(destination, position, copy.data(), static_cast<uint32_t>(copy.size()));
}

void PutString(TextRec* text, uint32_t position, std::string_view characters) {
  characters = Chars(characters);
  if (text == nullptr || characters.empty()) return;
  auto n = static_cast<uint32_t>(characters.size());
  // Overwrites and does not insert: "XY" at 2 in "abcdef" gives "abXYef". "X" at 4 in "ab" gives
  // "ab", two blanks and "X".
  uint64_t end = uint64_t{position} + n;
  // The margin of 16 keeps the capacity within 32 bits after rounding, which adds at most 9.
  if (end > std::numeric_limits<uint32_t>::max() - 16) throw std::bad_alloc();
  if (end > text->length) {
    // SetLength changes the length, so the old one is saved to find the gap.
    uint32_t old = text->length;
    SetLength(text, static_cast<uint32_t>(end));
    // A position beyond the old end leaves a gap; fill it with blanks so
    // that no stale heap bytes become characters.
    if (position > old) std::memset(text->buffer + old, ' ', position - old);
  }
  std::memmove(text->buffer + position, characters.data(), n);
}

void SetChar(TextRec* text, uint32_t position, char character) {
  // A position at or past the end is ignored, so this cannot lengthen a text.
  if (text == nullptr || position >= text->length) return;
  if (character == '\0') {
    text->length = position;
  } else {
    text->buffer[position] = character;
  }
}

void CopyPart(const TextRec* source, TextRec* destination, uint32_t position, int32_t n) {
  if (destination == nullptr) return;
  if (source == destination) {
    // Clear would wipe the source before it is read, so the part is taken from a clone.
    Holder copy(Clone(source));
    CopyPart(copy.get(), destination, position, n);
    return;
  }
  // The destination is emptied even when the position turns out to lie outside the source.
  Clear(destination);
  if (source == nullptr || position >= source->length) return;
  uint32_t rest = source->length - position;
  // A negative n means up to the end. With length 10, position 7 and n 5, the rest of 3 characters
  // is taken.
  uint32_t count = n < 0 ? rest : std::min<uint32_t>(rest, static_cast<uint32_t>(n));
  PutChars(destination, source->buffer + position, count);
}

// ---- Deleting --------------------------------------------------------------

void Delete(TextRec* text, uint32_t position, uint32_t n) {
  if (text == nullptr || position >= text->length) return;
  n = std::min(n, text->length);
  // A range that reaches the end is a plain cut, so callers may pass the whole length to mean "up
  // to the end". The sum is made in 64 bits so that it cannot wrap.
  if (uint64_t{position} + n >= text->length) {
    text->length = position;
  } else {
    std::memmove(text->buffer + position, text->buffer + position + n, text->length - position - n);
    text->length -= n;
  }
  text->buffer[text->length] = '\0';
  // Shrink may move the buffer, so pointers into the text must be fetched again after a deletion.
  Shrink(text);
}

// ---- Getting characters out --------------------------------------------

void GetString(const TextRec* text, char* characters, size_t size) {
  GetSubString(text, 0, Length(text), characters, size);
}

void GetSubString(const TextRec* text, uint32_t position, uint32_t n, char* characters, size_t size) {
  if (size == 0) return;
  size_t count = 0;
  if (text != nullptr && position < text->length) {
    // The position is known to be below the length here, so the subtraction cannot wrap; one byte
    // is held back for the terminator.
    count = std::min<size_t>({n, text->length - position, size - 1});
    std::memcpy(characters, text->buffer + position, count);
  }
  characters[count] = '\0';
}

bool GetChar(const TextRec* text, uint32_t position, char& character) {
  if (text == nullptr || position >= text->length) return false;
  character = text->buffer[position];
  return true;
}

bool GetAddress(const TextRec* text, char*& address) {
  // This is the buffer itself, not a copy, and it holds good until a call resizes or disposes of
  // the text.
  address = text == nullptr ? nullptr : text->buffer;
  return text != nullptr;
}

// ---- Comparing and searching --------------------------------------------

int Compare(const TextRec* a, const TextRec* b) {
  // Covers two null texts as well, so in the next two tests the other side is known to exist. A
  // null text compares like an empty one.
  if (a == b) return 1;
  if (a == nullptr) return b->length == 0 ? 1 : 0;
  if (b == nullptr) return a->length == 0 ? 1 : 2;
  return CompareBytes(View(a), View(b));
}

int CompareString(const TextRec* text, std::string_view characters) {
  characters = Chars(characters);
  if (text == nullptr) return characters.empty() ? 1 : 0;
  return CompareBytes(View(text), characters);
}

bool Match(const TextRec* text, const TextRec* pattern) {
  // A text matches itself read as a pattern, and two null pointers count as a match; a single null
  // does not.
  if (text == pattern) return true;
  if (text == nullptr || pattern == nullptr) return false;
  return GlobFrom(View(text), 0, View(pattern), 0);
}

bool MatchFrom(const TextRec* text, uint32_t position, const TextRec* pattern, uint32_t offset) {
  if (text == nullptr || pattern == nullptr) return false;
  if (position > text->length || offset > pattern->length) return false;
  // The whole pattern is passed with its offset, so an offset at the end of a pattern with
  // characters matches just the end of the text.
  return GlobFrom(View(text), position, View(pattern), offset);
}

bool MatchChars(std::string_view text, std::string_view pattern) {
  return GlobFrom(Chars(text), 0, Chars(pattern), 0);
}

bool MatchAt(uint32_t& position, const TextRec* text, std::string_view characters) {
  characters = Chars(characters);
  std::string_view s = View(text);
  if (!characters.empty() && position <= s.size() && s.substr(position, characters.size()) == characters) {
    return true;
  }
  // A miss moves position on by one, so that a caller can scan in a loop; a hit leaves it at the
  // start of the match. There is no upper bound here, so the caller must check for the end.
  ++position;
  return false;
}

bool Find(const TextRec* text, uint32_t start, std::string_view characters, uint32_t& position) {
  characters = Chars(characters);
  if (text == nullptr || characters.empty() || start >= text->length) return false;
  size_t at = View(text).find(characters, start);
  if (at == std::string_view::npos) return false;
  position = static_cast<uint32_t>(at);
  return true;
}

bool MatchHere(const TextRec* text, uint32_t& position, std::string_view characters) {
  characters = Chars(characters);
  // A wrong first character leaves position alone; a later mismatch moves it on by one in MatchAt.
  // In "abd" at 0, looking for "xyz" keeps 0, while "abc" makes it 1.
  if (text == nullptr || characters.empty() || position >= text->length ||
      text->buffer[position] != characters[0]) {
    return false;
  }
  return MatchAt(position, text, characters);
}

// The edit distance over the case-folded texts, one row of the table at a
// time: row[k] is the cost of turning the first k characters of the name
// into the pattern characters read so far. Every cell is a true cost, the
// first one included, so a name that differs in its first character pays
// for it like anywhere else. O(pattern x name) steps, no allocation.
int32_t MatchPatternChars(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return static_cast<int32_t>(name.size());
  if (name.empty()) return static_cast<int32_t>(pattern.size());
  // Names are compared on their first 1,024 characters (a name of the
  // model store is far shorter; the row lives on the stack).
  constexpr size_t kMaxName = 1024;
  // A substitution costs as much as a deletion and an insertion together: "cat" against the
  // pattern "car" gives 2.
  constexpr int32_t kSubstitution = 2, kInsertion = 1, kDeletion = 1;
  const size_t n = std::min(name.size(), kMaxName);
  int32_t row[kMaxName + 1];
  uint8_t upperName[kMaxName];
  row[0] = 0;
  for (size_t k = 0; k < n; ++k) {
    // The name is folded once here and not again for each pattern character.
    upperName[k] = Cp1252::Upper(static_cast<uint8_t>(name[k]));
    row[k + 1] = row[k] + kDeletion;  // a name character the pattern lacks
  }
  for (char p : pattern) {
    const uint8_t c = Cp1252::Upper(static_cast<uint8_t>(p));
    // Must be read before row[0] is raised below.
    int32_t diagonal = row[0];  // the cell above and to the left
    // Going upwards lets the cheapest earlier cost spread to the right: the row 0 1 2 3 becomes 0
    // 0 0 0. row[0] stays, since the star costs nothing on an empty run.
    if (c == '*') {
      // Any run of name characters, the empty one included, at no cost.
      for (size_t k = 1; k <= n; ++k) row[k] = std::min(row[k], row[k - 1]);
      continue;
    }
    row[0] += kInsertion;  // a pattern character the name lacks
    for (size_t k = 1; k <= n; ++k) {
      // This cell is about to be overwritten, but the next column needs its old value as the
      // diagonal.
      const int32_t above = row[k];
      const bool same = c == '?' || c == upperName[k - 1];
      row[k] = std::min({diagonal + (same ? 0 : kSubstitution), above + kInsertion, row[k - 1] + kDeletion});
      diagonal = above;
    }
  }
  return row[n];
}

int32_t MatchPattern(const TextRec* name, const TextRec* pattern) {
  return MatchPatternChars(View(name), View(pattern));
}

// ---- Transforming -----------------------------------------------------------

void UpperCase(TextRec* text) {
  if (text == nullptr) return;
  auto* s = reinterpret_cast<uint8_t*>(text->buffer);
  for (uint32_t i = 0; i < text->length; ++i) {
    if (Cp1252::IsUtf8Lead(s[i])) {
      ++i;  // a two-byte UTF-8 sequence stays as it is
    } else {
      s[i] = Cp1252::Upper(s[i]);
    }
  }
}

void Trim(TextRec* text) {
  if (text == nullptr) return;
  std::string_view s = View(text);
  std::string_view kept = Cp1252::Trimmed(s);
  // Trimmed gives a view into the same characters, so the distance between the pointers is the
  // number of leading blanks.
  size_t begin = static_cast<size_t>(kept.data() - s.data()), end = begin + kept.size();
  if (begin == 0 && end == s.size()) return;
  // The tail goes first, because deleting the front would shift end. A text of two blanks, "ab"
  // and one blank has begin 2 and end 4 and is cut to 4, then loses its first 2.
  Delete(text, static_cast<uint32_t>(end), text->length);
  if (begin > 0) Delete(text, 0, static_cast<uint32_t>(begin));
}

void Unquote(TextRec* text) {
  // With fewer than 2 characters a single quote would count as both the opening and the closing
  // one.
  if (text == nullptr || text->length < 2) return;
  char first = text->buffer[0];
  if ((first == '"' || first == '\'') && text->buffer[text->length - 1] == first) {
    // The last character goes first, while its position is still the length minus 1.
    Delete(text, text->length - 1, 1);
    Delete(text, 0, 1);
  }
}

void Quote(TextRec* text) {
  if (text == nullptr) return;
  // A text that begins with either quote is taken as quoted and left alone, whatever its last
  // character is.
  if (text->length > 0 && (text->buffer[0] == '\'' || text->buffer[0] == '"')) return;
  // Single quotes are preferred, and double quotes are used when the text has a single one inside,
  // as in "it's". An empty text becomes two single quotes.
  char quote = View(text).find('\'') == std::string_view::npos ? '\'' : '"';
  InsertChars(text, 0, &quote, 1);
  PutChars(text, &quote, 1);
}

void DecodeUtf8(TextRec* text) {
  if (text == nullptr) return;
  auto* s = reinterpret_cast<uint8_t*>(text->buffer);
  // Decoding runs in place: out does not get ahead of i, so no byte is overwritten before it is
  // read.
  uint32_t out = 0;
  for (uint32_t i = 0; i < text->length; ++i) {
    uint8_t c = s[i];
    // A lead byte at the very end has no second byte: it stays as it is.
    if (Cp1252::IsUtf8Lead(c) && i + 1 < text->length) {
      // The bytes C3 A9 give E9: the cast keeps the low two bits of the lead byte on top of the
      // six from the second byte.
      c = static_cast<uint8_t>((c << 6) | (s[i + 1] & 0x3F));
      ++i;
    }
    s[out++] = c;
  }
  text->length = out;
  s[out] = 0;
  // The flag is not tested on entry, so calling this again would decode the already decoded
  // characters.
  text->flags &= ~kUtf8;
}

bool IsUtf8(const TextRec* text) { return text != nullptr && (text->flags & kUtf8) != 0; }

bool IsUtf8Lead(uint8_t byte) { return Cp1252::IsUtf8Lead(byte); }

bool NextWord(const TextRec* text, uint32_t& position, TextRec* word) {
  // word must be another record than text, since it is emptied before the text is read.
  Clear(word);
  if (text == nullptr) return false;
  auto wordChar = [](uint8_t c) { return c == '?' || c == '*' || Cp1252::IsDigit(c) || Cp1252::IsLetter(c); };
  const auto* s = reinterpret_cast<const uint8_t*>(text->buffer);
  while (position < text->length && !Cp1252::IsUtf8Lead(s[position]) && !wordChar(s[position])) ++position;
  // Repeated calls walk through the text: from 0, "ab, c*" gives "ab" with position 2, then "c*"
  // with position 6, then false.
  uint32_t start = position;
  while (position < text->length) {
    if (Cp1252::IsUtf8Lead(s[position])) {
      // Both bytes of a UTF-8 sequence belong to the word, while a lead byte at the very end
      // counts as one, so position stays within the length.
      position += position + 1 < text->length ? 2 : 1;
    } else if (wordChar(s[position])) {
      ++position;
    } else {
      break;
    }
  }
  // word may be null, in which case the call just moves position past the word.
  if (word != nullptr && position > start) PutChars(word, text->buffer + start, position - start);
  return position > start;
}

void Fill(char* characters, size_t size, char character, size_t n) {
  if (size == 0) return;
  n = std::min(n, size - 1);
  std::memset(characters, character, n);
  characters[n] = '\0';
}

void AppendRepeated(char* characters, size_t size, char character, size_t n) {
  if (size == 0) return;
  // The search stops at size - 1, so even an array without a terminator gives a used count that
  // keeps the subtraction below from wrapping.
  size_t used = strnlen(characters, size - 1);
  n = std::min(n, size - 1 - used);
  std::memset(characters + used, character, n);
  characters[used + n] = '\0';
}

}  // namespace Text
