/*
 * Creates, fills, copies and compares node records, each owning its name text. SetName and
 * NameText create a missing name, while Set and Assign copy into the text already there or clone
 * one. ReplaceName instead takes over the caller's text. Apart from Dispose, the functions that
 * take a record need one and do not test for nullptr.
 */
#include "foundation/Node.h"

#include <algorithm>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace Node {

NodeRec* Create() { return Memory::New<NodeRec>().release(); }

void Dispose(NodeRec*& node) {
  if (node == nullptr) return;
  Text::Dispose(node->name);
  Memory::Delete(node);
}

void SetId(NodeRec* node, const Ident& id) { node->id = id; }

Ident GetId(const NodeRec* node) { return node->id; }

int32_t GetIdPart(const NodeRec* node) { return node->id.position; }

int32_t GetFlags(const NodeRec* node) { return node->flags; }

int32_t GetType(const NodeRec* node) { return node->type; }

namespace {

void CopyName(NodeRec* destination, const TextRec* name) {
  if (destination->name != nullptr) {
    // The text object stays the same, so a pointer obtained from NameText remains valid after Set
    // or Assign.
    Text::Assign(destination->name, name);
  } else {
    destination->name = Text::Clone(name);
  }
}

}  // namespace

void Set(NodeRec* node, const Ident& id, int32_t flags, int32_t type, const TextRec* text) {
  node->id = id;
  node->flags = flags;
  node->type = type;
  CopyName(node, text);
}

void Assign(NodeRec* destination, const NodeRec* source) {
  // Without this test the name would be assigned from itself.
  if (destination == source) return;
  CopyHeader(destination, source);
  CopyName(destination, source->name);
}

void CopyHeader(NodeRec* destination, const NodeRec* source) {
  destination->id = source->id;
  destination->flags = source->flags;
  destination->type = source->type;
}

void SetName(NodeRec* node, std::string_view characters) {
  if (node->name == nullptr) node->name = Text::Create(0);
  Text::SetString(node->name, characters);
}

void ReplaceName(NodeRec* node, TextRec* text) {
  // A caller may hand back the text that NameText gave; disposing it first would leave the node
  // pointing at freed memory.
  if (node->name == text) return;
  Text::Dispose(node->name);
  node->name = text;
}

TextRec* NameText(NodeRec* node) {
  if (node->name == nullptr) node->name = Text::Create(0);
  return node->name;
}

void GetName(const NodeRec* node, char* characters, size_t size) { Text::GetString(node->name, characters, size); }

void GetNameText(const NodeRec* node, TextRec* text) { Text::Assign(text, node->name); }

void AppendName(char* characters, size_t size, const NodeRec* node) {
  if (size == 0) return;
  // The search stops at size - 1, so at never passes it and the subtraction below cannot wrap.
  // With size 10 and "abc" present, at is 3 and at most 6 characters of the name fit before the
  // terminator.
  size_t at = strnlen(characters, size - 1);
  std::string_view name = Text::Chars(Text::View(node->name));
  size_t n = std::min({name.size(), kAppendLimit, size - 1 - at});
  std::memcpy(characters + at, name.data(), n);
  characters[at + n] = '\0';
}

bool SameName(const NodeRec* node, std::string_view characters) {
  return Text::CompareString(node->name, characters) == 1;
}

bool IsNil(const NodeRec* node) { return Basics::IsNilId(node->id); }

bool IsZeroId(const Ident& id) { return Basics::IsZeroId(id); }

bool SameIdent(const Ident& a, const Ident& b) { return Basics::SameId(a, b); }

bool SameIdent2(const NodeRec* a, const NodeRec* b) { return Basics::SameId(a->id, b->id); }

}  // namespace Node
