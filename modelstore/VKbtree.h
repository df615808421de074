// The name index of a model: a B+tree over the texts of its nodes, kept as
// B+tree node records in the model file, with a small cache of tree nodes.
//
// A key is the first 12 characters of the upper-cased text (the fixed
// Windows-1252 table; the byte after a UTF-8 lead byte is left alone), so
// the order never depends on the machine's locale. Keys are ordered by
// their full upper-cased texts, bytes compared unsigned: two keys equal in
// their 12 characters are told apart by the text behind them, read from the
// text record the key points to. Among keys with equal full texts the one
// inserted last comes first.
//
// Every key's word is the position of the text record it came from, or, for
// the name of an alias node, the alias node's position + 0x80000000. An
// alias key's full text is the alias name built from its node (model
// identifier and target node in hexadecimal, joined by "."), so aliases
// whose names agree in their first 12 characters are still told apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKdbase.h"

namespace VKbtree {

constexpr uint32_t kKeyLength = 12;     // characters of a key

}  // namespace VKbtree

// The name index of one open model, made by VKbtree::New. Its tree node
// cache and working state are inside (modelstore/VKbtreeInt.h).
struct NameIndex {
  VKdbase::Handle database = 0;
  // Raised by every insertion and deletion. It starts at a value no other
  // index of this process started from (a new series in its upper half), so
  // that an index and its count name one state of one index, even when a
  // closed model's index is followed by another at the same address.
  uint64_t changes;
  bool failed = false;   // the last operation failed (the error state tells why)
  virtual ~NameIndex() = default;

 protected:
  NameIndex();
};

// The position of an iteration over the keys. Each iteration has its own
// cursor; a cursor stays usable when the tree changes between its steps
// (it then finds its key again, or, when that key is gone, goes on with
// the first key whose text sorts after it).
struct NameCursor {
  bool active = false;
  uint32_t leaf = 0;
  uint32_t index = 0;     // key slot in the leaf
  uint64_t changes = 0;   // the index's change count when positioned
  uint32_t word = 0;      // the current key's word
  std::string text;       // the current key's full upper-cased text
  uint32_t leaves = 0;    // leaves stepped into since the walk began
};

namespace VKbtree {

std::unique_ptr<NameIndex> New(VKdbase::Handle database);
// Writes back every changed node and frees the index.
bool Close(std::unique_ptr<NameIndex>& index);

// The node whose text of the language (0: the plain name) equals the name,
// case ignored; an alias key whose alias name equals it gives the alias
// node. 0 when there is none. FindCount tries at most n keys.
NodeId Find(NameIndex& index, std::string_view name, NodeId language);
NodeId FindCount(NameIndex& index, std::string_view name, NodeId language, uint32_t n);

// A text's key with the text record's position.
bool Insert(NameIndex& index, std::string_view text, uint32_t textRecord);
// An alias node's key; the name must be the alias name built from the node.
bool InsertAlias(NameIndex& index, std::string_view name, NodeId alias);
// Removes the key of that text and record; false (no error) when absent.
bool Delete(NameIndex& index, std::string_view text, uint32_t textRecord);
bool DeleteAlias(NameIndex& index, std::string_view name, NodeId alias);

// The alias nodes entered under the name, one per call: a cursor that is
// not active starts at the name, an active one goes on. 0 at the end.
NodeId FindAlias(NameIndex& index, std::string_view name, NameCursor& cursor);

// Iteration over the text keys in order (alias keys are skipped); each
// gives the text record's position, 0 at the end. FindFirst starts at the
// first key that begins with the upper-cased prefix (0 when none does);
// First at the first key; Next goes on from the cursor. A walk that steps
// into more leaves than fit in the file runs in a circle of damaged leaf
// links: it ends with -61.
uint32_t FindFirst(NameIndex& index, std::string_view prefix, NameCursor& cursor);
uint32_t First(NameIndex& index, NameCursor& cursor);
uint32_t Next(NameIndex& index, NameCursor& cursor);

// At the start of every operation: empties the cache (writing back changed
// nodes) when 496 or more slots are in use.
bool CheckFlush(NameIndex& index);
// Writes back every changed node and empties the cache.
bool FlushNodes(NameIndex& index);

// The key text of a text: upper-cased, at most 12 characters.
std::string KeyOf(std::string_view text);
// A text upper-cased as keys are.
void UpperCase(std::string_view text, std::string& upper);
// The name of an alias: model identifier and node in upper-case
// hexadecimal, joined by ".".
std::string AliasName(uint32_t modelId, NodeId node);

// One key as the tree holds it.
struct KeyEntry {
  std::string key;   // the key's characters
  uint32_t word = 0; // text record, or alias node + 0x80000000
  std::string text;  // the full upper-cased text behind it
};

// A walk over the whole tree that checks it: levels, parents, next links
// on every level, key counts, key order, inner keys equal to the largest
// key below them, leaf values equal to their keys' words, every key's text
// and every B+tree record reachable from the root. The cache is written
// back first.
struct CheckReport {
  std::vector<std::string> problems;
  uint32_t keys = 0, aliases = 0, nodes = 0, leaves = 0, levels = 0;
  bool Sound() const { return problems.empty(); }
};
CheckReport Check(NameIndex& index, std::vector<KeyEntry>* keys = nullptr);

}  // namespace VKbtree
