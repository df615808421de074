// The symbol table: one fixed table of 2551 entries shared by every loaded
// module and every client. It is both the linker's name table (operands of
// loaded instructions are symbol indexes) and the machine's variable store
// (a variable's value lives in its entry).
//
// Names are scoped: names inside a module by the symbol index of the module,
// module names by a lookup scope (see VKcode::ModuleNameScope). A name is at
// most 40 characters; longer names are cut to 40 before they are hashed,
// compared or stored, so a long name is found again under its first 40.
//
// Placement is open addressing with double hashing and is observable (the
// enumeration runs in index order), so it is exact:
//   h = 0; for each byte c of the name: h = h * 7 + c + scope (unsigned 32 bits)
//   start = h mod 2551, step = (h mod 2549) + 1
// Probing stops at a match, at a free entry, or after 2551 probes; an
// insertion takes the first deleted entry met, else the free entry where
// probing stopped. A full table is never overwritten: Insert answers -1.
//
// Invariant: an entry is free (kind -2, empty name), deleted (kind -1, empty
// name) or in use (any other kind, a name of 1 to 40 characters); only
// entries in use match a lookup; an entry's text is owned by the entry.
//
// Only the machine's one thread touches the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "network/VKgraph.h"

namespace VKsymbol {

// One reference to a graph, released with its holder.
using GraphHolder = VKgraph::GraphHolder;

constexpr int32_t kSize = 2551;           // prime: every step visits every entry
constexpr uint32_t kStepModulus = 2549;
constexpr size_t kNameLength = 40;  // longer names are cut to this
constexpr int32_t kNil = -1;              // the nil symbol, named "NILsymbol"
constexpr int32_t kFree = -2;             // kind of a free entry
constexpr int32_t kDeleted = -1;          // kind of a deleted entry

// Allocates the table (every entry free) and installs the symbol namer of
// the error state. Terminate frees every text.
void Init();
void Terminate();

// The hash of a name (cut to 40 characters) in a scope.
uint32_t Hash(std::string_view name, int32_t scope);

// True when the name is entered in the scope; index and kind of its entry.
bool Lookup(std::string_view name, int32_t scope, int32_t& index, int32_t& kind);
// Enters the name with the kind and the value pair (-1, -1); answers its
// index. A name already in the scope is left as it is: a warning "The hash
// table already contains '<name>'!" and its index. -1 when the table is
// full or the name is empty.
int32_t Insert(std::string_view name, int32_t scope, int32_t kind);
// Frees the entry (its text too) for reuse: kind -1.
void Delete(int32_t index);
// Raised by every change of which names are entered and of what kind
// (Init, Terminate, Insert, Delete, SetKind, ClearAll; never by a value):
// a lookup's answer holds while the count is the same.
uint64_t Changes();

// Accessors. Index -1 is the nil symbol; an index outside 0..2550 reads as
// absent (kind and scope -1, value pair (-1, -1), no text, empty name; the
// nil symbol's name is "NILsymbol") and is never written.
std::string_view Name(int32_t index);
// The name into a buffer of at least 41 bytes (40 characters and the 0).
void GetName(int32_t index, char* buffer, size_t size);
int32_t GetScope(int32_t index);
int32_t GetKind(int32_t index);
void SetKind(int32_t index, int32_t kind);
void GetValue(int32_t index, int32_t& value, int32_t& second);
void SetValue(int32_t index, int32_t value, int32_t second);

// Texts of text variables and literal symbols, owned by the entry. While an
// entry holds a text its value is its own index; FreeText sets it to -1.
const TextRec* GetText(int32_t index);
// The text into a buffer (cut to size - 1 and terminated); false when the
// entry holds none.
bool GetTextString(int32_t index, char* buffer, size_t size);
void SetText(int32_t index, std::string_view characters);
// The entry gets its own copy (nullptr frees it).
void CopyText(int32_t index, const TextRec* text);
void FreeText(int32_t index);
// Moves the entry's text out (its value becomes -1), and moves a text in
// (the earlier one is freed; nullptr leaves the entry without a text).
// Calls save and restore values this way, without copies.
Text::Holder TakeText(int32_t index);
void PutText(int32_t index, Text::Holder text);

// Node sets of node-set variables, held by the entry with one reference.
// SetGraph hands the entry the reference the caller holds (the entry's
// earlier graph is released; the graph it holds already changes nothing);
// while an entry holds a graph its value pair
// is (its own index, 0). ReleaseGraph releases it and sets the pair NIL.
Graph* GetGraph(int32_t index);
void SetGraph(int32_t index, Graph* graph);
void ReleaseGraph(int32_t index);
// Moves the entry's reference out (its value pair becomes NIL).
GraphHolder TakeGraph(int32_t index);

// The entries of one kind in one scope, in index order; -1 after the last.
int32_t FirstOfKind(int32_t kind, int32_t scope);
int32_t NextOfKind(int32_t kind, int32_t scope, int32_t after);

// Frees every text, releases every graph and marks every entry free (empty name, scope 0, value
// pair -1). Used when all modules are unloaded.
void ClearAll();

// Entries in use (for tests and the status dump).
int32_t Count();

}  // namespace VKsymbol
