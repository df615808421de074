/*
 * Keeps the symbols of a compile in one fixed array reached by double hashing, and splits text
 * into words for the editor. Enter, LookupInScope and GeneratedName go through Find, which yields
 * either the entry or the slot a new one may take. Entries never move, so an index stays good
 * until its entry is deleted or cleared. Enter stamps the current scope and level on each new
 * entry, so EnterScope and LeaveScope, and EnterLevel and LeaveLevel, must be paired. Reserved
 * words have to go in before any user symbol.
 */
#include "compiler/WFsymbol.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "compiler/WFtokens.h"
#include "platform/Check.h"

namespace WFsymbol {

namespace {

struct Table {
  Entry entries[kSize];
  int32_t scope = 0;
  std::vector<int32_t> scopes;
  int32_t level = 0;
  int32_t deleted = 0;
  uint32_t random = 1;
};

// Null until Init or the first call of T().
std::unique_ptr<Table> table;
// Counts the changes to what Lookup answers (entries made or deleted, the
// current scope, a fresh table); see Changes.
uint32_t changes = 0;

Table& T() {
  if (!table) Init();
  return *table;
}

void DefaultAlert(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}

AlertSink alertSink = DefaultAlert;

// Names that agree in their first 40 characters are one symbol. Enter cuts before it copies,
// because the entry's buffer has room for 40 characters and the closing zero.
std::string_view Cut(std::string_view name) {
  return name.size() > kNameLength ? name.substr(0, kNameLength) : name;
}

// The code tests are needed for an empty name in scope 0: a deleted entry also has length 0 and
// scope 0 and would match it.
bool Same(const Entry& e, std::string_view name, int32_t scope) {
  return e.code != kFree && e.code != kDeleted && e.scope == scope && e.length == name.size() &&
         std::memcmp(e.name, name.data(), name.size()) == 0;
}

bool Valid(int32_t index) { return index >= 0 && index < kSize; }

}  // namespace

// The count of changes lives outside the table so that it goes on rising here, and an answer kept
// from the old table is not taken for a current one.
void Init() {
  ++changes;
  table = std::make_unique<Table>();
}

// Cost: one pass over the name for the hash, then one comparison per probe;
// probing ends at a free entry or after kSize steps (a full table).
bool Find(std::string_view name, int32_t scope, int32_t& index) {
  name = Cut(name);
  Table& t = T();
  uint32_t h = 0;
  // "IF" in scope 0 gives 73, then 7 * 73 + 70 = 581, so probing starts at 581 with step 582 and
  // goes on to 1163, 1745 and 300 (2327 - 2027).
  for (unsigned char c : name) h = 7 * h + c + static_cast<uint32_t>(scope);
  int32_t i = static_cast<int32_t>(h % kSize);
  int32_t step = static_cast<int32_t>(h % (kSize - 2)) + 1;
  int32_t firstDeleted = -1;
  for (int32_t probes = 0; probes < kSize; ++probes) {
    const Entry& e = t.entries[i];
    if (Same(e, name, scope)) {
      index = i;
      return true;
    }
    if (e.code == kFree) {
      index = firstDeleted >= 0 ? firstDeleted : i;
      return false;
    }
    // The first deleted slot is only remembered, not answered at once, because the name itself may
    // still stand further along the chain.
    if (e.code == kDeleted && firstDeleted < 0) firstDeleted = i;
    i = (i + step) % kSize;
  }
  index = firstDeleted;
  return false;
}

int32_t Enter(std::string_view name, int32_t code) {
  name = Cut(name);
  Table& t = T();
  int32_t index = -1;
  // A duplicate keeps its old code, value and level; only its index is handed back.
  if (Find(name, t.scope, index)) {
    Alert("The hash table already contains '" + std::string(name) + "'!");
    return index;
  }
  if (index < 0) return -1;
  Entry& e = t.entries[index];
  ++changes;
  if (e.code == kDeleted) --t.deleted;
  std::memcpy(e.name, name.data(), name.size());
  e.name[name.size()] = 0;
  e.length = static_cast<uint8_t>(name.size());
  e.code = code;
  e.value = 0;
  e.scope = t.scope;
  e.level = t.level;
  e.locks = 0;
  // The new entry is found again from its hash start (one more probe run).
  VARN_CHECK([&] {
    int32_t again = -1;
    return Find(name, t.scope, again) && again == index;
  }());
  return index;
}

Found LookupInScope(std::string_view name, int32_t scope) {
  Found f;
  int32_t index = -1;
  if (Find(name, scope, index)) {
    f.found = true;
    f.index = index;
    f.code = T().entries[index].code;
    f.klass = WFtokens::ClassOf(f.code);
  }
  return f;
}

// A global entry hides one of the same name in the current module's scope.
Found Lookup(std::string_view name) {
  Found f = LookupInScope(name, 0);
  if (!f.found && T().scope != 0) f = LookupInScope(name, T().scope);
  return f;
}

// This and the other accessors accept any index, so the -1 that Enter gives for a full table can
// be passed on to them.
void SetValue(int32_t index, int32_t value) {
  if (Valid(index)) T().entries[index].value = value;
}
int32_t GetValue(int32_t index) { return Valid(index) ? T().entries[index].value : 0; }
int32_t Code(int32_t index) { return Valid(index) ? T().entries[index].code : kFree; }
int32_t KindClass(int32_t index) { return WFtokens::ClassOf(Code(index)); }
// The view points into the entry itself and must not be kept past its deletion or a new Init.
std::string_view Name(int32_t index) {
  if (!Valid(index)) return {};
  const Entry& e = T().entries[index];
  return std::string_view(e.name, e.length);
}

void Delete(int32_t index) {
  if (!Valid(index)) return;
  Entry& e = T().entries[index];
  if (e.code == kFree || e.code == kDeleted) return;
  ++changes;
  e = Entry{};
  // Marked deleted, not free: Find stops at a free entry, so names whose chains run over this slot
  // would be lost.
  e.code = kDeleted;
  ++T().deleted;
}

void Lock(int32_t index) {
  if (Valid(index)) ++T().entries[index].locks;
}
void Unlock(int32_t index) {
  if (Valid(index) && T().entries[index].locks > 0) --T().entries[index].locks;
}
bool IsFree(int32_t index) { return !Valid(index) || T().entries[index].locks == 0; }

// Deleted entries go too: only reserved words remain, and their probe
// chains were laid before any user entry, so nothing live is cut off.
void ClearUser() {
  Table& t = T();
  ++changes;
  for (Entry& e : t.entries) {
    if (e.code == kDeleted || (e.code >= 1000 && e.code <= 1899)) {
      e = Entry{};
    } else {
      e.locks = 0;
    }
  }
  t.deleted = 0;
  t.scope = 0;
  t.scopes.clear();
  t.level = 0;
}

void EnterScope(int32_t module) {
  Table& t = T();
  ++changes;
  t.scopes.push_back(t.scope);
  t.scope = module;
}

void LeaveScope() {
  Table& t = T();
  ++changes;
  if (t.scopes.empty()) {
    t.scope = 0;
    return;
  }
  t.scope = t.scopes.back();
  t.scopes.pop_back();
}

int32_t CurrentScope() { return T().scope; }

uint32_t Changes() { return changes; }

void EnterLevel() { ++T().level; }

// Leaving level 2 keeps entries of level 1 and task names of level 2, and deletes the rest from
// level 2 up. A kept task name still carries level 2, so leaving level 1 deletes it in turn. Call
// it only after EnterLevel, as at level 0 nearly every entry would qualify.
void LeaveLevel() {
  Table& t = T();
  for (int32_t i = 0; i < kSize; ++i) {
    Entry& e = t.entries[i];
    if (e.code == kFree || e.code == kDeleted || e.level < t.level) continue;
    if (e.level == t.level && e.code == WFtokens::kTaskName) continue;
    Delete(i);
  }
  if (t.level > 0) --t.level;
}

int32_t Level() { return T().level; }

void SeedGenerator(uint32_t seed) { T().random = seed == 0 ? 1 : seed; }

int32_t GeneratedName(int32_t kind) {
  Table& t = T();
  char sigil = kind == WFtokens::kTextVar      ? '$'
               : kind == WFtokens::kModelVar   ? '`'
               : kind == WFtokens::kDatabaseVar ? '@'
                                               : '%';
  char name[10];
  for (int attempt = 0; attempt < kSize; ++attempt) {
    for (char& c : name) {
      // From random 1 the first step gives 1103527590; its upper half 16838 leaves 17 modulo 27,
      // which is 'Q'. That first character is then overwritten by the sigil, and nine drawn ones
      // remain.
      t.random = t.random * 1103515245u + 12345u;
      c = static_cast<char>('@' + (t.random >> 16) % 27);
    }
    name[0] = sigil;
    int32_t index = -1;
    // A name already taken in the current scope is drawn again, so Enter does not report a
    // duplicate.
    if (Find(std::string_view(name, 10), t.scope, index)) continue;
    return Enter(std::string_view(name, 10), WFtokens::kClassVar);
  }
  return -1;
}

// Works by spelling, so a code whose display name is not an entered word, such as "ONE ONE", gives
// -1.
int32_t SymbolOfCode(int32_t code) {
  Found f = LookupInScope(WFtokens::TokenName(code), 0);
  return f.found ? f.index : -1;
}

int32_t AsClassName(int32_t code) {
  return code >= WFtokens::kFirstSystemName && code <= WFtokens::kLastSystemName
             ? WFtokens::kClassName
             : code;
}

// Views into text only: no allocation, as it runs for every word painted.
size_t ClassifyWord(std::string_view text, size_t position, std::string_view& word,
                    std::string_view& separators) {
  // In "IF %a = 'x y'" position 2 gives separators " ", word "%a" and answers 5; the next call
  // gives " = " and the whole quoted string. position may equal the text's size, which yields two
  // empty views, but must not exceed it.
  size_t start = position;
  while (position < text.size() && IsSeparator(text[position])) ++position;
  separators = text.substr(start, position - start);
  size_t wordStart = position;
  // A quote counts only at the front of a word; inside one it is an ordinary character.
  if (position < text.size() && (text[position] == '"' || text[position] == '\'')) {
    size_t end = text.find(text[position], position + 1);
    position = end == std::string_view::npos ? text.size() : end + 1;
  } else {
    while (position < text.size() && !IsSeparator(text[position])) ++position;
  }
  word = text.substr(wordStart, position - wordStart);
  return position;
}

// A null sink brings back the default, so Alert can call alertSink without a test.
void InstallAlertSink(AlertSink sink) { alertSink = sink != nullptr ? sink : DefaultAlert; }
void Alert(std::string_view message) { alertSink(message); }

}  // namespace WFsymbol
