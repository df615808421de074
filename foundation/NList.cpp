/*
 * Keeps lists of items (text, id, flags, type) in the order they were added, or, for a list made
 * by CreateAnswer, writes each added item to a session as a markup element instead of storing it.
 * Stored items lie in the list's arena and are freed together by Clear. The First and Next
 * functions share one cursor per list, so two loops over the same list disturb each other, and
 * SortedCopy moves its source's cursor too. The end of the file converts UTF-8 to 16-bit
 * characters and passes a few calls on to List.
 */
#include "foundation/NList.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "foundation/Arena.h"
#include "foundation/List.h"
#include "foundation/Memory.h"
#include "foundation/Node.h"
#include "foundation/Session.h"
#include "foundation/Text.h"

namespace NList {
namespace {

struct Sub {
  int32_t type;
  std::string_view word;
};
// Read in both directions, by SubWord and TypeOfSub. kNode has no row: it yields an empty word,
// and a word not found here yields kNode.
constexpr Sub kSubs[] = {
    {kLinkClass, "linkclass"}, {kQualifier, "qualifier"}, {kInteger, "integer"},
    {kFloat, "float"},         {kInstance, "instance"},   {kEndOfLine, "eol"},
};

// kNode is tested by itself because its empty sub word would otherwise make it look like a type
// that is no node.
bool IsNodeType(int32_t type) { return type == kNode || !SubWord(type).empty(); }

// The characters of a type-15 item without its surrounding quotes (the
// same rule as Text::Unquote), without copying them.
std::string_view Unquoted(std::string_view text) {
  // The size check keeps a lone quote, which is both front and back, from being cut to a negative
  // length, and keeps front and back off an empty text. 'ab' becomes ab; a text with two different
  // quotes stays as it is.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// Upper-case hexadecimal of a 32-bit word; returns the end.
char* Hex(char* out, uint32_t word) {
  // Writes neither leading zeros nor a terminating 0, so callers must use the returned end. The
  // buffer needs room for 8 characters.
  char* end = std::to_chars(out, out + 8, word, 16).ptr;
  for (char* p = out; p < end; ++p) {
    if (*p >= 'a') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return end;
}

// The id and flags attributes (each left out when empty).
void WriteIdAndFlags(SessionRec* session, const Ident& id, int32_t flags) {
  // The longest text is an id of 8 + 1 + 8 = 17 characters. Model 26 with position 255 gives
  // "1A:FF"; flags of -1 give "FFFFFFFF", as the cast keeps the bit pattern.
  char text[24];
  if (!Basics::IsZeroId(id)) {
    char* end = Hex(text, static_cast<uint32_t>(id.model));
    *end++ = ':';
    end = Hex(end, static_cast<uint32_t>(id.position));
    Session::WriteAttribute(std::string_view(text, static_cast<size_t>(end - text)), "id", session);
  }
  if (flags != 0) {
    char* end = Hex(text, static_cast<uint32_t>(flags));
    Session::WriteAttribute(std::string_view(text, static_cast<size_t>(end - text)), "flags", session);
  }
}

// The session calls follow the order of the markup: attributes while the start tag is open, then
// the content, then the end tag.
void WriteElement(SessionRec* session, std::string_view name, std::string_view text, const Ident& id, int32_t flags,
                  std::string_view sub) {
  Session::WriteStartTag(name, session);
  WriteIdAndFlags(session, id, flags);
  Session::WriteAttribute(sub, "sub", session);
  Session::WriteTagEnd(session);
  Session::WriteName(text, session);
  Session::WriteEndTag(name, session);
}

void Link(NListRec* list, NListItem* item) {
  if (list->last == nullptr) {
    list->first = item;
    // Lets a Next call on a newly filled list start at its first item without a First call. Later
    // additions leave the cursor alone, so once it has run off the end only a First call or
    // Previous brings it back.
    list->iterator = item;
  } else {
    list->last->next = item;
  }
  list->last = item;
  ++list->count;
}

// A new item of the list with a copy of the text, in the list's arena.
NListItem* NewItem(NListRec* list, const TextRec* text, const Ident& id, int32_t flags, int32_t type) {
  // Made with the first stored item, so a list that only writes through has no arena.
  if (list->arena == nullptr) list->arena = Memory::New<Arena>().release();
  NListItem* item = list->arena->New<NListItem>();
  item->type = type;
  item->flags = flags;
  item->id = id;
  item->text = Text::CloneIn(*list->arena, text);
  return item;
}

// Hands out the first item (First) or the iterator's item (Next).
NListItem* Take(NListRec* list, bool first) {
  if (list == nullptr) return nullptr;
  NListItem* item = first ? list->first : list->iterator;
  // The cursor stands on the item to hand out next, not on the one just handed out; after the last
  // item it is nullptr and further Next calls find nothing.
  if (item != nullptr) list->iterator = item->next;
  return item;
}

}  // namespace

std::string_view SubWord(int32_t type) {
  for (const Sub& s : kSubs) {
    if (s.type == type) return s.word;
  }
  return {};
}

int32_t TypeOfSub(std::string_view word) {
  for (const Sub& s : kSubs) {
    if (s.word == word) return s.type;
  }
  return kNode;
}

NListRec* Create() { return Memory::New<NListRec>().release(); }

// Add and AddChars on this list write to the session and only raise the count, so the First and
// Next functions find no items in it.
NListRec* CreateAnswer(SessionRec* session) {
  NListRec* list = Create();
  list->writeThrough = true;
  list->session = session;
  return list;
}

void Dispose(NListRec*& list) {
  if (list == nullptr) return;
  // Has to come before the arena is deleted, because it walks the items lying there to free their
  // texts.
  Clear(list);
  Memory::Delete(list->arena);
  Memory::Delete(list);
}

void Clear(NListRec* list) {
  if (list == nullptr) return;
  // The records lie in the arena; a text's buffer of its own is freed here.
  for (NListItem* item = list->first; item != nullptr; item = item->next) Text::Dispose(item->text);
  // Only after the loop above, which still reads the items. The arena object itself stays with the
  // list for the next additions.
  if (list->arena != nullptr) list->arena->Release();
  list->first = list->last = list->iterator = nullptr;
  list->count = 0;
}

int32_t Count(const NListRec* list) { return list == nullptr ? 0 : list->count; }

void Add(NListRec* list, const TextRec* text, const Ident& id, int32_t flags, int32_t type, bool unquote) {
  if (list->writeThrough) {
    WriteItem(list, text, id, flags, type, unquote);
    ++list->count;
    return;
  }
  NListItem* item = NewItem(list, text, id, flags, type);
  // Works on the list's own copy, so the caller's text keeps its quotes.
  if (unquote && type == kInstance) Text::Unquote(item->text);
  Link(list, item);
}

void AddChars(NListRec* list, std::string_view characters, const Ident& id, int32_t flags, int32_t type,
              bool unquote) {
  characters = Text::Chars(characters);
  if (list->writeThrough) {
    WriteChars(list, characters, id, flags, type, unquote);
    ++list->count;
    return;
  }
  NListItem* item = NewItem(list, nullptr, id, flags, type);
  // NewItem was given no text; the item gets one here, sized for the characters, in the same
  // arena.
  item->text = Text::CreateIn(*list->arena, static_cast<uint32_t>(characters.size()));
  Text::PutChars(item->text, characters.data(), static_cast<uint32_t>(characters.size()));
  if (unquote && type == kInstance) Text::Unquote(item->text);
  Link(list, item);
}

// On an empty or null list this answers false and leaves id untouched; the other First and Next
// functions treat their outputs the same way.
bool FirstId(NListRec* list, Ident& id) {
  NListItem* item = Take(list, true);
  if (item != nullptr) id = item->id;
  return item != nullptr;
}

bool NextId(NListRec* list, Ident& id) {
  NListItem* item = Take(list, false);
  if (item != nullptr) id = item->id;
  return item != nullptr;
}

bool FirstText(NListRec* list, char* characters, size_t size) {
  NListItem* item = Take(list, true);
  if (item != nullptr) Text::GetString(item->text, characters, size);
  return item != nullptr;
}

bool NextText(NListRec* list, char* characters, size_t size) {
  NListItem* item = Take(list, false);
  if (item != nullptr) Text::GetString(item->text, characters, size);
  return item != nullptr;
}

bool FirstTextInto(NListRec* list, TextRec* text) {
  NListItem* item = Take(list, true);
  if (item != nullptr) Text::Assign(text, item->text);
  return item != nullptr;
}

bool NextTextInto(NListRec* list, TextRec* text) {
  NListItem* item = Take(list, false);
  if (item != nullptr) Text::Assign(text, item->text);
  return item != nullptr;
}

bool FirstNode(NListRec* list, NodeRec* node) {
  NListItem* item = Take(list, true);
  if (item != nullptr) Node::Set(node, item->id, item->flags, item->type, item->text);
  return item != nullptr;
}

bool NextNode(NListRec* list, NodeRec* node) {
  NListItem* item = Take(list, false);
  if (item != nullptr) Node::Set(node, item->id, item->flags, item->type, item->text);
  return item != nullptr;
}

// Takes back one step of the cursor, walking from the start because items link forward only. With
// items A, B, C and the cursor on C, it moves to B, so the next call hands out B again. With the
// cursor past the end it lands on the last item; on the first item or an empty list nothing
// changes.
void Previous(NListRec* list) {
  if (list == nullptr || list->iterator == list->first) return;
  NListItem* before = list->first;
  while (before != nullptr && before->next != list->iterator) before = before->next;
  list->iterator = before;
}

void SortedCopy(NListRec* destination, NListRec* source) {
  // Happens before source is read, so the two must be different lists.
  Clear(destination);
  // A stable sort gives the order of inserting each item before the first
  // one that sorts after it, in n log n comparisons instead of n squared.
  std::vector<NListItem*> items;
  for (NListItem* item = Take(source, true); item != nullptr; item = Take(source, false)) items.push_back(item);
  // An answer of 0 from Text::Compare is taken as "a sorts before b", not as "equal".
  std::stable_sort(items.begin(), items.end(),
                   [](const NListItem* a, const NListItem* b) { return Text::Compare(a->text, b->text) == 0; });
  for (const NListItem* from : items) {
    // Copies into the destination's own arena, so the result does not depend on source staying
    // alive.
    Link(destination, NewItem(destination, from->text, from->id, from->flags, from->type));
  }
}

void WriteItem(NListRec* list, const TextRec* text, const Ident& id, int32_t flags, int32_t type, bool unquote) {
  WriteChars(list, Text::Chars(Text::View(text)), id, flags, type, unquote);
}

void WriteChars(NListRec* list, std::string_view characters, const Ident& id, int32_t flags, int32_t type,
                bool unquote) {
  SessionRec* session = list->session;
  if (session == nullptr) return;
  // Called ahead of every element, not just the first, with the error code as it stands at that
  // moment.
  Session::WriteReply(Basics::ErrorCode(), session);
  // Picks the element: kModel gives Model, kNode and the types with a sub word give Node (kInteger
  // with sub "integer"), and all other types give Text.
  if (type == kModel) {
    WriteModel(session, characters, id, flags);
  } else if (IsNodeType(type)) {
    if (type == kInstance && unquote) characters = Unquoted(characters);
    WriteNode(session, characters, id, flags, type);
  } else {
    WriteText(session, characters, id, flags);
  }
}

void WriteNode(SessionRec* session, std::string_view text, const Ident& id, int32_t flags, int32_t type) {
  WriteElement(session, "Node", text, id, flags, SubWord(type));
}

void WriteText(SessionRec* session, std::string_view text, const Ident& id, int32_t flags) {
  WriteElement(session, "Text", text, id, flags, {});
}

void WriteModel(SessionRec* session, std::string_view text, const Ident& id, int32_t flags) {
  WriteElement(session, "Model", text, id, flags, {});
}

// ---- UTF-8 ----------------------------------------------------------------------------

void Utf8ToUnicode(char16_t replacement, char16_t* destination, size_t capacity, std::string_view source) {
  source = Text::Chars(source);
  auto byte = [&](size_t i) { return static_cast<uint8_t>(source[i]); };
  auto continuation = [&](size_t i) { return i < source.size() && (byte(i) & 0xC0) == 0x80; };
  size_t out = 0;
  size_t i = 0;
  while (i < source.size() && out < capacity) {
    uint8_t lead = byte(i);
    // Length 0 marks a continuation byte without a lead. FE and FF get 6 here and are refused by
    // the valid test below.
    size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4
                  : lead < 0xFC ? 5 : 6;
    if (length > 1 && i + length > source.size()) {
      // Cut off by the end of the source, unless a byte before the end
      // already shows the sequence broken.
      bool whole = true;
      for (size_t k = i + 1; k < source.size(); ++k) whole = whole && continuation(k);
      // A sequence cut off by the end is dropped without a replacement: a final E2 82 writes
      // nothing. With E2 41 the second byte is no continuation, so E2 becomes the replacement and
      // 41 is read as "A".
      if (whole) break;
    }
    bool valid = length >= 1 && (length == 1 || lead < 0xFE);
    for (size_t k = 1; valid && k < length; ++k) valid = continuation(i + k);
    if (!valid) {
      destination[out++] = replacement;  // the offending byte alone
      // Moves one byte only, so that a good character right after the broken lead is still found.
      ++i;
      continue;
    }
    switch (length) {
      case 1: destination[out++] = lead; break;
      // C3 A9 gives (3 << 6) | 29 hex = E9 hex.
      case 2: destination[out++] = static_cast<char16_t>(((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F)); break;
      case 3:
        // E2 82 AC gives 2000 | 80 | 2C = 20AC, all in hex.
        destination[out++] =
            static_cast<char16_t>(((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
        break;
      // Sequences of 4 to 6 bytes are not split into surrogate pairs; each whole sequence becomes
      // one replacement.
      default: destination[out++] = replacement; break;
    }
    i += length;
  }
  if (out < capacity) destination[out] = 0;
}

void Utf8ToWide(char16_t* destination, size_t capacity, std::string_view source) {
  Utf8ToUnicode(u'?', destination, capacity, source);
}

// Needs a 0 in the array, which Utf8ToUnicode leaves out when its output fills the whole capacity.
size_t WideLength(const char16_t* characters) {
  size_t n = 0;
  while (characters[n] != 0) ++n;
  return n;
}

// This and the next two functions move the cursor of a ListRec, which has nothing to do with an
// NListRec's iterator.
void ListFirst(ListRec* list) { List::First(list); }

bool ListGet(const ListRec* list, void*& item) { return List::Get(list, item); }

void ListNext(ListRec* list) { List::Next(list); }

}  // namespace NList
