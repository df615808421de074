// The compiler's symbol table: reserved words for the whole run of the
// program, the user's symbols for one compile. One array of 2027 entries
// (a prime) with open addressing and double hashing; no allocation per
// symbol. Entries are scoped by the symbol index of the module whose scope
// holds them (0: the global scope) and carry the import nesting level at
// which they were made.
//
// Invariant: an entry is free (code -2), deleted (code -3, name empty) or
// live; every live entry is found from its hash start by probing over
// entries that are live or deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace WFsymbol {

constexpr int32_t kSize = 2027;  // prime: a probe run visits every entry
constexpr int32_t kNameLength = 40;  // longer names are cut
constexpr int32_t kFree = -2;
constexpr int32_t kDeleted = -3;

struct Entry {
  char name[kNameLength + 1] = {};
  uint8_t length = 0;
  int32_t code = kFree;
  int32_t value = 0;   // tasks: header record; variables: declaring task's number
  int32_t scope = 0;   // module symbol whose scope holds the entry; 0 global
  int32_t level = 0;   // import nesting level at which it was made
  int32_t locks = 0;   // enclosing FOREACH loops that iterate this variable
};

// Allocates the table with every entry free (also the reserved words: the
// caller enters them again).
void Init();

// Hash lookup in one scope. Not found: index is the slot where the name
// would go (-1 when the table is full).
bool Find(std::string_view name, int32_t scope, int32_t& index);
// Enters name in the current scope at the current level; a name already
// there is reported to the alert sink and its entry returned. -1 when the
// table has no free entry left.
int32_t Enter(std::string_view name, int32_t code);

struct Found {
  bool found = false;
  int32_t index = -1;
  int32_t code = 0;
  int32_t klass = 0;
};
// The global scope first, then the current scope.
Found Lookup(std::string_view name);
Found LookupInScope(std::string_view name, int32_t scope);

void SetValue(int32_t index, int32_t value);
int32_t GetValue(int32_t index);  // 0 outside the table
int32_t Code(int32_t index);      // kFree outside the table
int32_t KindClass(int32_t index);
std::string_view Name(int32_t index);  // empty outside the table
void Delete(int32_t index);
void Lock(int32_t index);
void Unlock(int32_t index);
bool IsFree(int32_t index);  // no FOREACH iterates the variable

// Before a compile: user symbols (codes 1000..1899) and deleted entries
// become free, the scope stack and level are reset.
void ClearUser();
void EnterScope(int32_t module);
void LeaveScope();
int32_t CurrentScope();
// Rises whenever what Lookup answers may change (an entry made or deleted,
// the current scope left or entered, the table made anew): an answer kept
// while it stays the same is still right.
uint32_t Changes();
void EnterLevel();
// Leaves an import level: every entry made deeper is deleted, except the
// task names made at exactly the level being left.
void LeaveLevel();
int32_t Level();

// A fresh hidden variable of kind 1002 in the current scope ("%" and nine
// characters "@".."Z"), from a generator seeded per compile.
int32_t GeneratedName(int32_t kind);
void SeedGenerator(uint32_t seed);

// The symbol of a reserved word or system name; -1 when absent.
int32_t SymbolOfCode(int32_t code);
// Codes 1901..1999 count as 1009 (class name); others unchanged.
int32_t AsClassName(int32_t code);

// The editor's separators: blank, # : . , ? ( ) ; = + - * / @, and the
// tab, which a loaded file may hold and which separates as a blank does.
// One flag per byte: a table look instead of a chain of tests, as it runs
// for every character painted.
struct SeparatorTable {
  bool is[256] = {};
  constexpr SeparatorTable() {
    for (unsigned char c : std::string_view(" \t#:.,?();=+-*/@")) is[c] = true;
  }
};
inline constexpr SeparatorTable kSeparators;
inline bool IsSeparator(char c) { return kSeparators.is[static_cast<unsigned char>(c)]; }

// Splits the front of text from position for the editor's colouring: the
// run of separator characters (blank, tab and # : . , ? ( ) ; = + - * / @)
// into separators, then a quoted string (through its matching quote or to
// the end) or the run up to the next separator into word; both view text.
// Answers the new position.
size_t ClassifyWord(std::string_view text, size_t position, std::string_view& word,
                    std::string_view& separators);

// Where duplicate entries are reported ("The hash table already contains
// '...'!"); standard error until another sink is installed.
using AlertSink = void (*)(std::string_view message);
void InstallAlertSink(AlertSink sink);
void Alert(std::string_view message);

}  // namespace WFsymbol
