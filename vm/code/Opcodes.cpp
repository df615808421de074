/*
 * Maps numeric codes to fixed descriptions and operand kinds to display names. Everything rests on
 * one constant table laid out as two gapless runs of codes and a final none record, so Find
 * reaches an entry by subtraction instead of searching. The static_asserts check that layout
 * during the build, because a misplaced row would make lookups return the wrong description.
 * KindName serves kinds from a second array and falls back on the first table when a kind is
 * itself a declaration code. All data is constant, so the returned pointers and views stay valid
 * for the whole run.
 */
#include "vm/code/Opcodes.h"

#include <array>

namespace Opcodes {
namespace {

constexpr OpcodeInfo I(int32_t code, std::string_view name, int callKind,
                       KindWord kindWord = KindWord::kOperandKind, bool test = false) {
  // The cast does not check the number, so a row must use a value that CallKind defines.
  return {code, name, static_cast<CallKind>(callKind), Role::kInstruction, kindWord, test};
}

// Builds a row for the 9500 run, whose codes are not dispatched and whose kind word is an operand
// kind. Only the role varies: MODULE, END MODULE, SOURCE, the three TASK forms and IMPORT are
// declarations, the others sub-records.
constexpr OpcodeInfo D(int32_t code, std::string_view name, Role role) {
  return {code, name, kNotDispatched, role, KindWord::kOperandKind, false};
}

// Instructions 9000-9142 in order, then the codes 9500-9555 in order, then
// the none record: Find indexes it by arithmetic.
constexpr OpcodeInfo kTable[] = {
    I(9000, "(VVM) CREATE", 2),
    I(9001, "(VVM) OPEN", 2),
    I(9002, "(VVM) CLOSE", 2),
    I(9003, "(VVM) UPDATE", 1),
    I(9004, "(VVM) FROM", 1),
    I(9005, "(VVM) TO", 1),
    I(9006, "(VVM) ADD MODEL", 2),
    I(9007, "(VVM) DELETE MODEL", 2),
    I(9008, "(VVM) IF EMPTY MODEL", 1, KindWord::kOperandKind, true),
    I(9009, "(VVM) IF NOT EMPTY MODEL", 1, KindWord::kOperandKind, true),
    I(9010, "(VVM) IF NOT IN GRAPH", 1, KindWord::kOperandKind, true),
    I(9011, "(VVM) IF IN GRAPH", 1, KindWord::kOperandKind, true),
    I(9012, "(VVM) IF EXISTS MODEL", 1, KindWord::kOperandKind, true),
    I(9013, "(VVM) IF NOT EXISTS MODEL", 1, KindWord::kOperandKind, true),
    I(9014, "(VVM) DELETE SHORTTERM", 1),
    I(9015, "(VVM) IF EXISTS NODE", 1, KindWord::kOperandKind, true),
    I(9016, "(VVM) IF NOT EXISTS NODE", 1, KindWord::kOperandKind, true),
    I(9017, "(VVM) IF EXISTS FOREIGN", 1, KindWord::kOperandKind, true),
    I(9018, "(VVM) IF NOT EXISTS FOREIGN", 1, KindWord::kOperandKind, true),
    I(9019, "(VVM) IF IS", 1, KindWord::kOperandKind, true),
    I(9020, "(VVM) IF NOT IS", 1, KindWord::kOperandKind, true),
    I(9021, "(VVM) IF EQUALS ", 1, KindWord::kOperandKind, true),
    I(9022, "(VVM) IF NOT EQUALS", 1, KindWord::kOperandKind, true),
    I(9023, "(VVM) IF HAS", 1, KindWord::kOperandKind, true),
    I(9024, "(VVM) IF NOT HAS", 1, KindWord::kOperandKind, true),
    I(9025, "(VVM) IF HAS ANY", 1, KindWord::kOperandKind, true),
    I(9026, "(VVM) IF HAS NO", 1, KindWord::kOperandKind, true),
    I(9027, "(VVM) ADD NODECLASS", 2),
    I(9028, "(VVM) MODIFY NODECLASS", 2),
    I(9029, "(VVM) DELETE NODECLASS", 2),
    I(9030, "(VVM) ADD LINKCLASS", 2),
    I(9031, "(VVM) MODIFY LINKCLASS", 2),
    I(9032, "(VVM) DELETE LINKCLASS", 1),
    I(9033, "(VVM) IF CARDINALITY", 1, KindWord::kOperandKind, true),
    I(9034, "(VVM) IF NOT CARDINALITY", 1, KindWord::kOperandKind, true),
    I(9035, "(VVM) ADD QUALIFIER", 2),
    I(9036, "(VVM) ADD LINK", 2),
    I(9037, "(VVM) DELETE LINK", 2),
    I(9038, "(VVM) IF EXISTS LINK", 1, KindWord::kOperandKind, true),
    I(9039, "(VVM) IF NOT EXISTS LINK", 1, KindWord::kOperandKind, true),
    I(9040, "(VVM) IF EXISTS RELATION", 1, KindWord::kOperandKind, true),
    I(9041, "(VVM) IF NOT EXISTS RELATION", 1, KindWord::kOperandKind, true),
    I(9042, "(VVM) RECLASSIFY", 2),
    I(9043, "(VVM) ADD CLOAK", 1),
    I(9044, "(VVM) DELETE CLOAK", 1),
    I(9045, "(VVM) IF EXISTS CLOAK", 1, KindWord::kOperandKind, true),
    I(9046, "(VVM) IF NOT EXISTS CLOAK", 1, KindWord::kOperandKind, true),
    I(9047, "(VVM) IF EXISTS SANCTION", 1, KindWord::kOperandKind, true),
    I(9048, "(VVM) IF NOT EXISTS SANCTION", 1, KindWord::kOperandKind, true),
    I(9049, "(VVM) ADD PROTOTYPE", 2),
    I(9050, "(VVM) ADD INSTANCE", 2),
    I(9051, "(VVM) ADD TEXT", 2),
    I(9052, "(VVM) MODIFY TEXT", 2),
    I(9053, "(VVM) IF EXISTS TEXT", 1, KindWord::kOperandKind, true),
    I(9054, "(VVM) IF NOT EXISTS TEXT", 1, KindWord::kOperandKind, true),
    I(9055, "(VVM) IF EXISTS FOREIGN TEXT", 1, KindWord::kOperandKind, true),
    I(9056, "(VVM) IF NOT EXISTS FOREIGN TEXT", 1, KindWord::kOperandKind, true),
    I(9057, "(VVM) DELETE INSTANCE", 2),
    I(9058, "(VVM) SELECT NODE", 2),
    I(9059, "(VVM) SELECT NODES", 2),
    I(9060, "(VVM) SELECT TEXT", 2),
    I(9061, "(VVM) SELECT TEXTS", 2),
    I(9062, "(VVM) SELECT LINK", 2),
    I(9063, "(VVM) SELECT LINKS", 2),
    I(9064, "(VVM) SELECT RELATION", 2),
    I(9065, "(VVM) SELECT RELATIONS", 2),
    I(9066, "(VVM) SELECT PARENT", 2),
    I(9067, "(VVM) SELECT PARENTS", 2),
    I(9068, "(VVM) SELECT CHILD", 2),
    I(9069, "(VVM) SELECT CHILDREN", 2),
    I(9070, "(VVM) SELECT ANCESTORS", 2),
    I(9071, "(VVM) SELECT DESCENDANTS", 2),
    I(9072, "(VVM) SELECT SIBLING", 2),
    I(9073, "(VVM) SELECT SIBLINGS", 2),
    I(9074, "(VVM) SELECT SANCTION", 1),
    I(9075, "(VVM) SELECT SANCTIONS", 1),
    I(9076, "(VVM) SELECT MODEL", 1),
    I(9077, "(VVM) IF EQUALS NAME", 1, KindWord::kOperandKind, true),
    I(9078, "(VVM) IF NOT EQUALS NAME", 1, KindWord::kOperandKind, true),
    I(9079, "(VVM) IF MATCHES NAME", 1, KindWord::kOperandKind, true),
    I(9080, "(VVM) IF NOT MATCHES NAME", 1, KindWord::kOperandKind, true),
    I(9081, "(VVM) INTERNAL CALL", 2),
    I(9082, "(VVM) EXTERNAL CALL", 2),
    I(9083, "(VVM) END TASK", 3),
    I(9084, "(VVM) EXCEPT", 3),
    I(9085, "(VVM) FOREACH NODE", 1),
    I(9086, "(VVM) FOREACH LINK", 1),
    I(9087, "(VVM) FOREACH WORD", 1),
    I(9088, "(VVM) FOREACH CHAR", 1),
    I(9089, "(VVM) FOREACH CHILD", 1),
    I(9090, "(VVM) FOREACH PARENT", 1),
    I(9091, "(VVM) FOREACH ANCESTOR DEPTHFIRST", 1),
    I(9092, "(VVM) FOREACH ANCESTOR BREADTHFIRST", 1),
    I(9093, "(VVM) FOREACH DESCENDANT DEPTHFIRST", 1),
    I(9094, "(VVM) FOREACH DESCENDANT BREADTHFIRST", 1),
    I(9095, "(VVM) NEXT NODE", 1, KindWord::kDistance),
    I(9096, "(VVM) NEXT LINK", 1, KindWord::kDistance),
    I(9097, "(VVM) NEXT WORD", 1, KindWord::kDistance),
    I(9098, "(VVM) NEXT CHAR", 1, KindWord::kDistance),
    I(9099, "(VVM) NEXT CHILD", 1, KindWord::kDistance),
    I(9100, "(VVM) NEXT PARENT", 1, KindWord::kDistance),
    I(9101, "(VVM) NEXT ANCESTOR", 1, KindWord::kDistance),
    I(9102, "(VVM) NEXT ANCESTOR", 1, KindWord::kDistance),
    I(9103, "(VVM) NEXT DESCENDANT", 1, KindWord::kDistance),
    I(9104, "(VVM) NEXT DESCENDANT", 1, KindWord::kDistance),
    I(9105, "(VVM) EXIT", 1, KindWord::kDistance),
    I(9106, "(VVM) PUSH", 1),
    I(9107, "(VVM) PUSH LINK", 1),
    I(9108, "(VVM) UNITE", 1),
    I(9109, "(VVM) INTERSECT", 1),
    I(9110, "(VVM) DIFFERENCE", 1),
    I(9111, "(VVM) SYMMETRICAL DIFFERENCE", 1),
    I(9112, "(VVM) ASSIGN", 1),
    I(9113, "(VVM) IF EQUALS GRAPH", 1, KindWord::kOperandKind, true),
    I(9114, "(VVM) IF NOT EQUALS GRAPH", 1, KindWord::kOperandKind, true),
    I(9115, "(VVM) RESET", 1),
    I(9116, "(VVM) INCLUDE NODE", 1),
    I(9117, "(VVM) INCLUDE LINK", 1),
    I(9118, "(VVM) EXCLUDE NODE", 1),
    I(9119, "(VVM) EXCLUDE LINK", 1),
    I(9120, "(VVM) GET BASE", 1),
    I(9121, "(VVM) GET CLASS", 1),
    I(9122, "(VVM) GET MODEL", 1),
    I(9123, "(VVM) GET INVERSE", 1),
    I(9124, "(VVM) PUSH TEXT", 1),
    I(9125, "(VVM) CLEAR TEXT", 1),
    I(9126, "(VVM) APPEND TEXT", 1),
    I(9127, "(VVM) ASSIGN TEXT", 1),
    I(9128, "(VVM) JUMP", 1, KindWord::kDistance),
    I(9129, "(VVM) DEBUG SYMBOL", 2),
    I(9130, "(VVM) DEBUG LINE", 1, KindWord::kLine),
    I(9131, "(VVM) DEBUG TIME", 1),
    I(9132, "(VVM) RAISE", 4),
    I(9133, "(VVM) PRAGMA PUSH", 1),
    I(9134, "(VVM) PRAGMA POP", 1),
    I(9135, "(VVM) PRAGMA INHERITANCE", 1, KindWord::kSwitch),
    I(9136, "(VVM) PRAGMA TRANSITIVITY", 1, KindWord::kSwitch),
    I(9137, "(VVM) PRAGMA SANCTIONMECHANISM", 1, KindWord::kSwitch),
    I(9138, "(VVM) PRAGMA CHECKING", 1, KindWord::kSwitch),
    I(9139, "(VVM) PRAGMA FASTLINK", 1, KindWord::kSwitch),
    I(9140, "(VVM) PRAGMA SOUNDAS", 1, KindWord::kSwitch),
    I(9141, "(VVM) PRAGMA DEBUG", 1, KindWord::kSwitch),
    I(9142, "(VVM) MODIFY LINK", 1),
    D(9500, "(VVM) MODULE", Role::kDeclaration),
    D(9501, "(VVM) END MODULE", Role::kDeclaration),
    D(9502, "(VVM) PARAMIN", Role::kSubRecord),
    D(9503, "(VVM) PARAMOUT", Role::kSubRecord),
    D(9504, "(VVM) ANY", Role::kSubRecord),
    D(9505, "(VVM) ALL", Role::kSubRecord),
    D(9506, "(VVM) FANOUT", Role::kSubRecord),
    D(9507, "(VVM) FANIN", Role::kSubRecord),
    D(9508, "(VVM) SOURCE", Role::kDeclaration),
    D(9509, "(VVM) TAIL", Role::kSubRecord),
    D(9510, "(VVM) HEAD", Role::kSubRecord),
    D(9511, "(VVM) TASK", Role::kDeclaration),
    D(9512, "(VVM) HIDDEN TASK", Role::kDeclaration),
    D(9513, "(VVM) CLIENT TASK", Role::kDeclaration),
    D(9514, "(VVM) DEFINE", Role::kSubRecord),
    D(9515, "(VVM) IN", Role::kSubRecord),
    D(9516, "(VVM) NAMESPACE", Role::kSubRecord),
    D(9517, "(VVM) ?node HAS BASE", Role::kSubRecord),
    D(9518, "(VVM) ?node HAS PARENT", Role::kSubRecord),
    D(9519, "(VVM) ?node HAS CHILD", Role::kSubRecord),
    D(9520, "(VVM) ?node HAS ANCESTOR", Role::kSubRecord),
    D(9521, "(VVM) ?node HAS DESCENDANT", Role::kSubRecord),
    D(9522, "(VVM) NODECLASS", Role::kSubRecord),
    D(9523, "(VVM) LINKCLASS", Role::kSubRecord),
    D(9524, "(VVM) QUALIFIER", Role::kSubRecord),
    D(9525, "(VVM) INSTANCE", Role::kSubRecord),
    D(9526, "(VVM) ANONYMOUS", Role::kSubRecord),
    D(9527, "(VVM) ABSTRACT", Role::kSubRecord),
    D(9528, "(VVM) STOREID", Role::kSubRecord),
    D(9529, "(VVM) PARENTS", Role::kSubRecord),
    D(9530, "(VVM) WHERE", Role::kSubRecord),
    D(9531, "(VVM) PROPERTIES", Role::kSubRecord),
    D(9532, "(VVM) INHERITANCE", Role::kSubRecord),
    D(9533, "(VVM) SANCTIONED", Role::kSubRecord),
    D(9534, "(VVM) MODEL", Role::kSubRecord),
    D(9535, "(VVM) ONE", Role::kSubRecord),
    D(9536, "(VVM) MANY", Role::kSubRecord),
    D(9537, "(VVM) IMPORT", Role::kDeclaration),
    D(9538, "(VVM) AS", Role::kSubRecord),
    D(9539, "(VVM) OF", Role::kSubRecord),
    D(9540, "(VVM) TRANSIT", Role::kSubRecord),
    D(9541, "(VVM) RENAME", Role::kSubRecord),
    D(9542, "(VVM) INVERSE", Role::kSubRecord),
    D(9543, "(VVM) BEFORE", Role::kSubRecord),
    D(9544, "(VVM) OUTPUTONLY", Role::kSubRecord),
    D(9545, "(VVM) MATCHES", Role::kSubRecord),
    D(9546, "(VVM) SOUND", Role::kSubRecord),
    D(9547, "(VVM) ALIAS", Role::kSubRecord),
    D(9548, "(VVM) BASE(?node) HAS BASE", Role::kSubRecord),
    D(9549, "(VVM) BASE(?node) HAS PARENT", Role::kSubRecord),
    D(9550, "(VVM) BASE(?node) HAS CHILD", Role::kSubRecord),
    D(9551, "(VVM) BASE(?node) HAS ANCESTOR", Role::kSubRecord),
    D(9552, "(VVM) BASE(?node) HAS DESCENDANT", Role::kSubRecord),
    D(9553, "(VVM) ?node SUBSUMES", Role::kSubRecord),
    D(9554, "(VVM) BASE(?node) SUBSUMES", Role::kSubRecord),
    D(9555, "(VVM) UNALIAS", Role::kSubRecord),
    {kNone, "(none)", kNotDispatched, Role::kNone, KindWord::kOperandKind, false},
};

// The table has 143 instructions, 56 declaration codes and the none record, 200 rows in all. A row
// added or removed without changing the matching count stops the build here.
static_assert(std::size(kTable) == kInstructionCount + kDeclarationCount + 1);

// The size check alone would miss two swapped rows or a code typed twice. Here each row's code is
// compared with the one its position implies: if slot 102 held 9101 again instead of 9102, the
// result would be false. The none record is not covered; it simply has to stay last.
constexpr bool TableInOrder() {
  for (int32_t i = 0; i < kInstructionCount; ++i) {
    if (kTable[i].code != kFirstInstruction + i) return false;
  }
  // The second run starts right behind the first, so slot 143 must hold 9500 and slot 198 must
  // hold 9555.
  for (int32_t i = 0; i < kDeclarationCount; ++i) {
    if (kTable[kInstructionCount + i].code != kFirstDeclaration + i) return false;
  }
  return true;
}
// Evaluated by the compiler, so a wrong order costs nothing at run time and cannot reach a running
// program.
static_assert(TableInOrder());

// Indexed by kind minus kIdentifier, so the order must follow the kind constants: 1008 - 1000 = 8
// gives "module name". The texts are also input, because the listing reader accepts them in place
// of a number. Changing one therefore breaks hand-written listings that use it, and two equal
// names would leave the later kind out of reach by name.
constexpr std::string_view kOperandKindNames[] = {
    "identifier",  "$",          "%",          "model (temporary)", "model (permanent)",
    "collector",   "string",     "task name",  "module name",       "class name",
    "qualified name", "INV%",    "inverse link name", "number",
};
// Compares only the number of names with the range of kinds. Two names in the wrong order would
// still compile, so check the order by hand when adding a kind.
static_assert(std::size(kOperandKindNames) == kNumber - kIdentifier + 1);

}  // namespace

// Returns a pointer into the constant table, which the caller must not free, or null for a code
// the table does not have. Module files can contain such codes, so callers have to test the result
// before using it.
const OpcodeInfo* Find(int32_t code) {
  // Code 9128 is found at 9128 - 9000 = 128.
  if (IsInstruction(code)) return &kTable[code - kFirstInstruction];
  // Declaration codes sit behind all the instructions: 9537 is found at 143 + 9537 - 9500 = 180.
  if (IsDeclaration(code)) return &kTable[kInstructionCount + code - kFirstDeclaration];
  // Relies on the none record being the last row, as its code belongs to neither run.
  if (code == kNone) return &kTable[std::size(kTable) - 1];
  return nullptr;
}

// Views the table itself without copying, in code order with the none record at the end. The
// listing reader builds its name index from this, so "(none)" becomes a name it knows too. Names
// may repeat, as with 9103 and 9104, so a caller that maps names to codes must allow for that.
std::span<const OpcodeInfo> All() { return kTable; }

// Tries the numbered kinds first, then the two special ones, then the declaration codes, since a
// kind word may hold any of these.
std::string_view KindName(int32_t kind) {
  if (kind >= kIdentifier && kind <= kNumber) return kOperandKindNames[kind - kIdentifier];
  // The wildcard and no-operand kinds have no slot in the name array. The listing reader repeats
  // these two texts in its own index, so both places must change together.
  if (kind == kWildcard) return "*";
  if (kind == kNoOperand) return "none";
  // Find cannot return null here, because it makes the same IsDeclaration test. Kind 9537, for
  // example, yields "(VVM) IMPORT".
  if (IsDeclaration(kind)) return Find(kind)->listingName;
  // An empty view means the kind has no display name, not an error. The listing then shows the
  // number alone, which is enough to read the record back.
  return {};
}

}  // namespace Opcodes
