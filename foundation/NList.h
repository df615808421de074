// NListRec: the typed list of items that carries a task's arguments and its
// results. An answer is such a list written as XML elements inside a Reply:
//
//   type 1 node, 4 link class, 5 qualifier, 6 integer, 7 real, 15 instance,
//   16 end of line   <Node id="M:N" flags="F" sub="...">text</Node>
//   type 14 model    <Model id="M:N" flags="F">name</Model>
//   2 and any other  <Text id="M:N" flags="F">text</Text>
//
// id is the identifier's text form and is left out for 0:0; flags is the
// flags word in upper-case hexadecimal and is left out for 0; sub names the
// type (none for 1). A list in write-through mode keeps no items: each one
// added is written at once into the answer of its session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Basics.h"

class Arena;
struct NodeRec;
struct SessionRec;
struct TextRec;
struct ListRec;

struct NListItem {
  int32_t type = 0;
  int32_t flags = 0;
  Ident id;
  TextRec* text = nullptr;  // owned, may be nullptr
  NListItem* next = nullptr;
};

struct NListRec {
  int32_t count = 0;
  NListItem* first = nullptr;
  NListItem* last = nullptr;
  NListItem* iterator = nullptr;  // the next item to hand out
  bool writeThrough = false;
  SessionRec* session = nullptr;  // the answer a write-through list writes into
  // Owned: the block the items and their texts are taken from (made with
  // the first item), freed all at once when the list is cleared, so that
  // adding an item costs no allocation of its own.
  Arena* arena = nullptr;
};

namespace NList {

enum : int32_t {
  kNode = 1,
  kText = 2,
  kLinkClass = 4,
  kQualifier = 5,
  kInteger = 6,
  kFloat = 7,
  kModel = 14,
  kInstance = 15,
  kEndOfLine = 16,
};

// The sub word of a Node item's type; empty for type 1 and for types that
// are not written as Node. TypeOfSub is its inverse (1 for an unknown word).
std::string_view SubWord(int32_t type);
int32_t TypeOfSub(std::string_view word);

NListRec* Create();
// A write-through list bound to the session: every item added is written at
// once as an answer item (the first preceded by the Reply start tag), and
// the list counts its items.
NListRec* CreateAnswer(SessionRec* session);
void Dispose(NListRec*& list);
void Clear(NListRec* list);
int32_t Count(const NListRec* list);

// Adds an item with a copy of the text (type 15 with unquote: without its
// surrounding quotes). On a write-through list the item is written instead.
void Add(NListRec* list, const TextRec* text, const Ident& id, int32_t flags, int32_t type, bool unquote);
// The same with a text of the characters (up to their first 0), made in
// the item itself: no text to fill and copy first.
void AddChars(NListRec* list, std::string_view characters, const Ident& id, int32_t flags, int32_t type,
              bool unquote);

// Reading. Each First hands out the first item and leaves the iterator on the
// second; each Next hands out the iterator's item and advances. False when
// there is no item (and for a nullptr list).
bool FirstId(NListRec* list, Ident& id);
bool NextId(NListRec* list, Ident& id);
bool FirstText(NListRec* list, char* characters, size_t size);
bool NextText(NListRec* list, char* characters, size_t size);
bool FirstTextInto(NListRec* list, TextRec* text);
bool NextTextInto(NListRec* list, TextRec* text);
bool FirstNode(NListRec* list, NodeRec* node);
bool NextNode(NListRec* list, NodeRec* node);
// Moves the iterator to the item before it (nothing on the first item).
void Previous(NListRec* list);
// The destination is cleared and receives a copy of every source item,
// ordered by Text::Compare of their texts; equal texts keep the source
// order. The source is walked with its iterator.
void SortedCopy(NListRec* destination, NListRec* source);

// Writing answer items into the list's session (the Reply start tag first,
// once per Reply).
void WriteItem(NListRec* list, const TextRec* text, const Ident& id, int32_t flags, int32_t type, bool unquote);
// The same with the characters (already cut at their first 0).
void WriteChars(NListRec* list, std::string_view characters, const Ident& id, int32_t flags, int32_t type,
                bool unquote);
void WriteNode(SessionRec* session, std::string_view text, const Ident& id, int32_t flags, int32_t type);
void WriteText(SessionRec* session, std::string_view text, const Ident& id, int32_t flags);
void WriteModel(SessionRec* session, std::string_view text, const Ident& id, int32_t flags);

// UTF-8 to 16-bit characters, read up to the source's first 0. A valid
// sequence of up to three bytes gives its character; a valid four-byte (or
// longer) sequence, and every byte that starts no valid sequence, gives the
// replacement once (an invalid byte alone, so the next character is read
// whole). A sequence cut off by the end of the source ends the conversion.
// A 0 follows the last character unless the destination is full.
void Utf8ToUnicode(char16_t replacement, char16_t* destination, size_t capacity, std::string_view source);
void Utf8ToWide(char16_t* destination, size_t capacity, std::string_view source);
// The 16-bit characters before the first 0.
size_t WideLength(const char16_t* characters);

// The general list's iteration (List::First, Get, Next).
void ListFirst(ListRec* list);
bool ListGet(const ListRec* list, void*& item);
void ListNext(ListRec* list);

}  // namespace NList
