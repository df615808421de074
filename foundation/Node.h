// NodeRec: a node as a client program holds it: identifier, node flags, item
// type and name. The record owns its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Basics.h"

struct TextRec;

struct NodeRec {
  Ident id;                // 0:0 when created
  int32_t flags = 0;       // the node flags
  int32_t type = 1;        // an item type of the node lists (NList), 1: node
  TextRec* name = nullptr; // may be nullptr
};

namespace Node {

// A name is appended by AppendName with at most this many characters.
constexpr size_t kAppendLimit = 400;

NodeRec* Create();
// Frees the name and the record; the variable becomes nullptr.
void Dispose(NodeRec*& node);

void SetId(NodeRec* node, const Ident& id);
Ident GetId(const NodeRec* node);
// The second word of the identifier (the node's position in its model).
int32_t GetIdPart(const NodeRec* node);
int32_t GetFlags(const NodeRec* node);
int32_t GetType(const NodeRec* node);

// Sets identifier, flags, type and name; the name becomes a copy of the text
// (assigned into the existing name, or a clone when there is none).
void Set(NodeRec* node, const Ident& id, int32_t flags, int32_t type, const TextRec* text);
void Assign(NodeRec* destination, const NodeRec* source);
// Identifier, flags and type only.
void CopyHeader(NodeRec* destination, const NodeRec* source);

// Names
void SetName(NodeRec* node, std::string_view characters);
// The old name is disposed and the node takes over the text.
void ReplaceName(NodeRec* node, TextRec* text);
// The name, created empty when missing.
TextRec* NameText(NodeRec* node);
void GetName(const NodeRec* node, char* characters, size_t size);
void GetNameText(const NodeRec* node, TextRec* text);
// Appends at most kAppendLimit characters of the name to the characters
// already in the array (which holds size bytes with its terminator).
void AppendName(char* characters, size_t size, const NodeRec* node);
// True when the name equals the characters (Text::CompareString).
bool SameName(const NodeRec* node, std::string_view characters);

bool IsNil(const NodeRec* node);
bool IsZeroId(const Ident& id);
bool SameIdent(const Ident& a, const Ident& b);
// The identifiers of two nodes compared.
bool SameIdent2(const NodeRec* a, const NodeRec* b);

}  // namespace Node
