/*
 * Keeps names, each under a scope, in a hash table of fixed size and gives every symbol an index
 * that stays the same until it is deleted. Lookup and Insert share Probe to turn a name into an
 * index; the other functions take the index and reach the symbol's kind, value pair, text and
 * graph through it. The table owns the texts and graphs. Init must run first: without a table,
 * lookups fail and changes to symbols are ignored.
 */
#include "vm/VKsymbol.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/Basics.h"
#include "foundation/MessageBoxes.h"
#include "foundation/Text.h"
#include "network/VKgraph.h"
#include "vm/code/Opcodes.h"

namespace VKsymbol {
namespace {

struct Entry {
  char name[kNameLength + 1] = {};
  uint8_t length = 0;
  int32_t scope = 0;
  int32_t kind = kFree;
  int32_t value = -1;
  int32_t second = -1;
};

// The three arrays run in parallel: texts[i] and graphs[i] belong to entries[i]. used counts the
// entries whose kind is neither free nor deleted.
struct Table {
  std::array<Entry, kSize> entries;
  std::array<Text::Holder, kSize> texts;
  std::array<GraphHolder, kSize> graphs;
  int32_t used = 0;
};

// Lives from Init to Terminate; ClearAll empties it on a reload.
std::unique_ptr<Table> table;

constexpr std::string_view kNilName = "NILsymbol";

std::string_view Cut(std::string_view name) {
  return name.substr(0, std::min(name.size(), kNameLength));
}

bool Valid(int32_t index) { return table != nullptr && index >= 0 && index < kSize; }

bool InUse(const Entry& e) { return e.kind != kFree && e.kind != kDeleted; }

bool Matches(const Entry& e, std::string_view name, int32_t scope) {
  return e.scope == scope && e.length == name.size() && InUse(e) &&
         std::memcmp(e.name, name.data(), name.size()) == 0;
}

// The probe shared by lookup and insertion. name is already cut. found
// tells whether position holds the name; otherwise position is where it
// would go, or -1 when the table has no room.
// Cost: one hash over at most 40 bytes, then one comparison per probe.
int32_t Probe(std::string_view name, int32_t scope, bool& found) {
  const uint32_t h = Hash(name, scope);
  int32_t p = static_cast<int32_t>(h % kSize);
  // The step is at least 1, so the probe always moves on. It must stay below kSize, so that one
  // subtraction wraps p (with 2551 entries, 2500 + 100 becomes 49), and share no factor with
  // kSize, or kSize probes would not reach every entry.
  const int32_t step = static_cast<int32_t>(h % kStepModulus) + 1;
  int32_t deleted = -1;
  const auto& entries = table->entries;
  found = false;
  for (int32_t probes = 1;; ++probes) {
    const Entry& e = entries[p];
    if (Matches(e, name, scope)) {
      found = true;
      return p;
    }
    // Only a free entry proves that the name is absent. A deleted one is noted as a place for
    // insertion, but the search goes on, since the name may have been entered beyond it.
    if (e.kind == kFree) return deleted >= 0 ? deleted : p;
    if (e.kind == kDeleted && deleted < 0) deleted = p;
    if (probes == kSize) return deleted;
    p += step;
    if (p >= kSize) p -= kSize;
  }
}

void Reset(Entry& e, int32_t kind) {
  e = Entry();
  e.kind = kind;
}

#ifndef NDEBUG
// Checks the invariant of the whole table (debug and sanitizer builds).
bool TableIsSound() {
  int32_t used = 0;
  for (int32_t i = 0; i < kSize; ++i) {
    const Entry& e = table->entries[i];
    if (InUse(e)) {
      ++used;
      if (e.length == 0 || e.length > kNameLength || e.name[e.length] != '\0') return false;
    } else if (e.length != 0 || table->texts[i] != nullptr || table->graphs[i] != nullptr) {
      return false;
    }
  }
  return used == table->used;
}
#endif

std::string SymbolName(int32_t symbol) { return std::string(Name(symbol)); }

// Lives for the process: Init and Terminate raise it too, so a count seen
// before names no later table.
uint64_t changes = 0;

}  // namespace

// An index and kind from Lookup hold as long as this number is unchanged. SetValue and the text
// and graph functions do not advance it, so values must be read afresh.
uint64_t Changes() { return changes; }

void Init() {
  ++changes;
  table = std::make_unique<Table>();
  Basics::InstallSymbolNamer(SymbolName);
}

void Terminate() {
  ++changes;
  table.reset();
}

// Unsigned arithmetic wraps, so long names and negative scopes are well defined. "AB" in scope 3
// gives 65 + 3 = 68, then 68 * 7 + 66 + 3 = 545.
uint32_t Hash(std::string_view name, int32_t scope) {
  name = Cut(name);
  const auto s = static_cast<uint32_t>(scope);
  uint32_t h = 0;
  for (char c : name) h = h * 7 + static_cast<uint8_t>(c) + s;
  return h;
}

bool Lookup(std::string_view name, int32_t scope, int32_t& index, int32_t& kind) {
  index = -1;
  kind = kFree;
  name = Cut(name);
  if (table == nullptr || name.empty()) return false;
  bool found;
  const int32_t p = Probe(name, scope, found);
  if (!found) return false;
  index = p;
  kind = table->entries[p].kind;
  return true;
}

// A name already present keeps its kind and values, and its index is returned after a warning.
// kind must be neither kFree nor kDeleted, because used is raised without a test.
int32_t Insert(std::string_view name, int32_t scope, int32_t kind) {
  name = Cut(name);
  if (table == nullptr || name.empty()) return -1;
  bool found;
  const int32_t p = Probe(name, scope, found);
  if (found) {
    MessageBoxes::Warning("The hash table already contains '" + std::string(name) + "'!");
    return p;
  }
  if (p < 0) return -1;
  ++changes;
  Entry& e = table->entries[p];
  Reset(e, kind);
  std::memcpy(e.name, name.data(), name.size());
  e.length = static_cast<uint8_t>(name.size());
  e.scope = scope;
  ++table->used;
  assert(TableIsSound());
  return p;
}

void Delete(int32_t index) {
  if (!Valid(index) || !InUse(table->entries[index])) return;
  ++changes;
  table->texts[index].reset();
  table->graphs[index].reset();
  // Marked deleted, not free: a free entry here would end the probe for names entered beyond it. A
  // later Insert may give this index to another name.
  Reset(table->entries[index], kDeleted);
  --table->used;
  assert(TableIsSound());
}

std::string_view Name(int32_t index) {
  if (index == kNil) return kNilName;
  if (!Valid(index)) return {};
  const Entry& e = table->entries[index];
  return std::string_view(e.name, e.length);
}

void GetName(int32_t index, char* buffer, size_t size) {
  if (size == 0) return;
  std::string_view name = Name(index);
  const size_t n = std::min(name.size(), size - 1);
  // An empty view may have a null pointer, which memcpy must not be given even for no bytes. With
  // size 4, "MODEL" is cut to "MOD".
  if (n > 0) std::memcpy(buffer, name.data(), n);
  buffer[n] = '\0';
}

int32_t GetScope(int32_t index) { return Valid(index) ? table->entries[index].scope : -1; }

int32_t GetKind(int32_t index) { return Valid(index) ? table->entries[index].kind : -1; }

void SetKind(int32_t index, int32_t kind) {
  // Free and deleted kinds are given only by Delete and ClearAll, which
  // keep the count of entries in use.
  if (Valid(index) && InUse(table->entries[index]) && kind != kFree && kind != kDeleted) {
    ++changes;
    table->entries[index].kind = kind;
  }
}

void GetValue(int32_t index, int32_t& value, int32_t& second) {
  // Set before the test so that a bad index yields a defined pair. VKcode::SetPointer then fails
  // in Load, as a handle of -1 matches no generation.
  value = second = -1;
  if (!Valid(index)) return;
  value = table->entries[index].value;
  second = table->entries[index].second;
}

void SetValue(int32_t index, int32_t value, int32_t second) {
  if (!Valid(index) || !InUse(table->entries[index])) return;
  table->entries[index].value = value;
  table->entries[index].second = second;
}

const TextRec* GetText(int32_t index) { return Valid(index) ? table->texts[index].get() : nullptr; }

bool GetTextString(int32_t index, char* buffer, size_t size) {
  const TextRec* text = GetText(index);
  if (text == nullptr) return false;
  Text::GetString(text, buffer, size);
  return true;
}

void SetText(int32_t index, std::string_view characters) {
  if (!Valid(index) || !InUse(table->entries[index])) return;
  Text::Holder& held = table->texts[index];
  if (held == nullptr) {
    held.reset(Text::FromString(characters));
  } else {
    Text::SetString(held.get(), characters);
  }
  // A symbol that holds a text or a graph has its own index as value; FreeText and TakeText put
  // back -1.
  table->entries[index].value = index;
}

void CopyText(int32_t index, const TextRec* text) {
  if (text == nullptr) {
    FreeText(index);
    return;
  }
  if (!Valid(index) || !InUse(table->entries[index])) return;
  Text::Holder& held = table->texts[index];
  // The symbol's own record is passed back in, so there is nothing to copy.
  if (held.get() == text) return;
  if (held == nullptr) {
    held.reset(Text::Clone(text));
  } else {
    Text::Assign(held.get(), text);
  }
  table->entries[index].value = index;
}

void FreeText(int32_t index) {
  if (!Valid(index) || table->texts[index] == nullptr) return;
  table->texts[index].reset();
  table->entries[index].value = -1;
}

Text::Holder TakeText(int32_t index) {
  if (!Valid(index) || table->texts[index] == nullptr) return nullptr;
  table->entries[index].value = -1;
  return std::move(table->texts[index]);
}

// The counterpart of TakeText: any text held before is freed, and a refused index frees the one
// passed in.
void PutText(int32_t index, Text::Holder text) {
  if (!Valid(index) || !InUse(table->entries[index])) return;
  table->texts[index] = std::move(text);
  table->entries[index].value = table->texts[index] != nullptr ? index : -1;
}

Graph* GetGraph(int32_t index) { return Valid(index) ? table->graphs[index].get() : nullptr; }

// Takes ownership of graph in every case; for an index not in use the graph is released at once,
// so the caller must not use it afterwards.
void SetGraph(int32_t index, Graph* graph) {
  if (!Valid(index) || !InUse(table->entries[index])) {
    VKgraph::Release(graph);
    return;
  }
  if (graph == nullptr) {
    ReleaseGraph(index);
    return;
  }
  // Resetting the holder to the graph it already holds would release that graph and leave a
  // dangling pointer.
  if (table->graphs[index].get() != graph) table->graphs[index].reset(graph);
  table->entries[index].value = index;
  table->entries[index].second = 0;
}

void ReleaseGraph(int32_t index) {
  if (!Valid(index) || table->graphs[index] == nullptr) return;
  table->graphs[index].reset();
  table->entries[index].value = -1;
  table->entries[index].second = -1;
}

GraphHolder TakeGraph(int32_t index) {
  if (!Valid(index) || table->graphs[index] == nullptr) return nullptr;
  table->entries[index].value = -1;
  table->entries[index].second = -1;
  return std::move(table->graphs[index]);
}

int32_t FirstOfKind(int32_t kind, int32_t scope) { return NextOfKind(kind, scope, -1); }

int32_t NextOfKind(int32_t kind, int32_t scope, int32_t after) {
  if (table == nullptr) return -1;
  for (int32_t i = std::max(after + 1, 0); i < kSize; ++i) {
    const Entry& e = table->entries[i];
    // InUse keeps a search for kFree or kDeleted from matching emptied entries, whose scope is 0.
    if (e.kind == kind && e.scope == scope && InUse(e)) return i;
  }
  return -1;
}

void ClearAll() {
  ++changes;
  if (table == nullptr) return;
  for (int32_t i = 0; i < kSize; ++i) {
    table->texts[i].reset();
    table->graphs[i].reset();
    // Free instead of deleted, since no names remain to be reached past these entries; this also
    // clears old deletion marks, which lengthen probes.
    Reset(table->entries[i], kFree);
  }
  table->used = 0;
}

int32_t Count() { return table == nullptr ? 0 : table->used; }

}  // namespace VKsymbol
