/*
 * Turns codes into display names and feeds the reserved words to the symbol table. Both uses share
 * one word table: EnterReservedWords walks it in order, while TokenName reaches it through an
 * index from code to position. Name kinds and punctuation take their text from small arrays
 * instead, and instruction and declaration codes are answered by the opcode table.
 * WFsymbol::SymbolOfCode looks TokenName's text up again, so a word must be displayed exactly as
 * it was entered.
 */
#include "compiler/WFtokens.h"

#include "compiler/WFsymbol.h"
#include "vm/code/Opcodes.h"

namespace WFtokens {

namespace {

// Keep kReservedWordCount equal to the number of rows: a row too many does not compile, but a row
// too few leaves a null word at the end, which EnterReservedWords would pass on as a name. Case
// matters, since symbols are compared byte by byte: "INVERSE" and "inverse" are two words with two
// codes, as are "INHERITANCE" and "inheritance". A word must also fit the symbol table's 40
// characters, and its code must stay below 6000 to fit WordIndex, kNil excepted.
constexpr ReservedWord kWords[kReservedWordCount] = {
    // keywords (122)
    {"NIL", kNil}, {"MODULE", kModule}, {"TASK", kTask}, {"CREATE", kCreate}, {"OPEN", kOpen},
    {"CLOSE", kClose}, {"UPDATE", kUpdate}, {"END", kEnd}, {"IN", kIn}, {"ADD", kAdd},
    {"DELETE", kDelete}, {"MODIFY", kModify}, {"PARENTS", kParents}, {"CHILDREN", kChildren},
    {"TRANSIT", kTransit}, {"NODES", kNodes}, {"LINK", kLink}, {"LINKS", kLinks},
    {"RELATIONS", kRelations}, {"QUALIFIER", kQualifier}, {"QUALIFIERS", kQualifiers},
    {"NODECLASS", kNodeclass}, {"LINKCLASS", kLinkclass}, {"INSTANCE", kInstance},
    {"CARDINALITY", kCardinality}, {"SANCTIONED", kSanctioned}, {"FROM", kFrom}, {"BY", kBy},
    {"TO", kTo}, {"AS", kAs}, {"PROPERTIES", kProperties}, {"INHERITANCE", kInheritance},
    {"INVERSE", kInverse}, {"SELECT", kSelect}, {"no", kNo}, {"normal", kNormal},
    {"default", kDefault}, {"sanctioning", kSanctioning}, {"transitive", kTransitive},
    {"symmetrical", kSymmetrical}, {"asymmetrical", kAsymmetrical},
    {"antisymmetrical", kAntisymmetrical}, {"reflexive", kReflexive},
    {"irreflexive", kIrreflexive}, {"inverse", kInverseProperty}, {"PROTOTYPE", kPrototype},
    {"WHERE", kWhere}, {"ALL", kAll}, {"ANY", kAny}, {"MODEL", kModel}, {"IF", kIf},
    {"ELSIF", kElsif}, {"ELSE", kElse}, {"THEN", kThen}, {"ENDIF", kEndif}, {"NOT", kNot},
    {"EXISTS", kExists}, {"EMPTY", kEmpty}, {"EQUALS", kEquals}, {"MATCHES", kMatches},
    {"BEFORE", kBefore}, {"NAME", kName}, {"FOREACH", kForeach}, {"DO", kDo},
    {"ENDFOR", kEndfor}, {"IMPORT", kImport}, {"DEFINE", kDefine}, {"RAISE", kRaise},
    {"RENAME", kRename}, {"DESCENDANTS", kDescendants}, {"ANCESTORS", kAncestors},
    {"HAS", kHas}, {"PARENT", kParent}, {"CHILD", kChild}, {"ANCESTOR", kAncestor},
    {"DESCENDANT", kDescendant}, {"ALIAS", kAlias}, {"BASE", kBase}, {"UNIQUE", kUnique},
    {"IS", kIs}, {"OF", kOf}, {"BEGIN", kBegin}, {"EXIT", kExit}, {"AND", kAnd}, {"OR", kOr},
    {"FORWARD", kForward}, {"RECLASSIFY", kReclassify}, {"WORD", kWord},
    {"CHARACTER", kCharacter}, {"DEPTHFIRST", kDepthfirst}, {"BREADTHFIRST", kBreadthfirst},
    {"NODE", kNode}, {"RELATION", kRelation}, {"ANONYMOUS", kAnonymous},
    {"COMPUTATION", kComputation}, {"UNKNOWN", kUnknown}, {"MAPPING", kMapping},
    {"CONTINUOUS", kContinuous}, {"DISCRETE", kDiscrete}, {"HIDDEN", kHidden},
    {"CLIENT", kClient}, {"TEXT", kText}, {"SIBLING", kSibling}, {"SIBLINGS", kSiblings},
    {"NAMESPACE", kNamespace}, {"OUTPUTONLY", kOutputonly}, {"ABSTRACT", kAbstract},
    {"CLOAK", kCloak}, {"SANCTION", kSanction}, {"SANCTIONS", kSanctions}, {"ONE", kOne},
    {"MANY", kMany}, {"SOUND", kSound}, {"SHORTTERM", kShortterm}, {"TEXTS", kTexts},
    {"REPEAT", kRepeat}, {"UNTIL", kUntil}, {"WHILE", kWhile}, {"ENDWHILE", kEndwhile},
    {"EXCEPT", kExcept}, {"SUBSUMES", kSubsumes}, {"UNALIAS", kUnalias},
    // system names (36)
    {"topNode", 1901}, {"topNodeClass", 1902}, {"topExternal", 1903}, {"topValueClass", 1904},
    {"topTime", 1905}, {"topInteger", 1906}, {"topReal", 1907}, {"topBoolean", 1908},
    {"topEnumerator", 1909}, {"topNameSpace", 1910}, {"topText", 1911}, {"topLinkClass", 1912},
    {"transitiveLinkClass", 1914}, {"reflexiveLinkClass", 1915},
    {"irreflexiveLinkClass", 1916}, {"antiSymmetricalLinkClass", 1917},
    {"symmetricalLinkClass", 1918}, {"strictTransitiveLinkClass", 1919},
    {"aSymmetricalLinkClass", 1920}, {"isSubclassOf", 1921}, {"hasSubclass", 1922},
    {"hasExternalCopy", 1923}, {"_initial", 1924}, {"_addition", 1925},
    {"_subtraction", 1926}, {"_multiplier", 1927}, {"_divisor", 1928}, {"_fuzzify", 1929},
    {"fuzzyMap", 1930}, {"topQualifier", 1931}, {"systemSanction", 1932},
    {"systemDefinition", 1933}, {"_scheme", 1934}, {"_fact", 1935}, {"true", 1936},
    {"false", 1937},
    // pragma words (15) and the meta word
    {"on", kOn}, {"off", kOff}, {"relaxed", kRelaxed}, {"inheritance", kInheritancePragma},
    {"transitivity", kTransitivity}, {"sanctionMechanism", kSanctionMechanism},
    {"checking", kChecking}, {"fastlink", kFastlink}, {"debug", kDebug}, {"time", kTime},
    {"profile", kProfile}, {"soundAs", kSoundAs}, {"unreferenced", kUnreferenced},
    {"push", kPush}, {"pop", kPop}, {"IFDEBUG", kIfdebug},
    // exception names (22)
    {"SystemNodeException", 5011}, {"IncompatibleModelException", 5051},
    {"NoVARNModelException", 5052}, {"ModelNotOpenedException", 5053},
    {"ModelNotFoundException", 5054}, {"ModelIsReadOnlyException", 5055},
    {"ModelIsCorruptException", 5056}, {"ModelNotCreatedException", 5062},
    {"ModelAlreadyExistsException", 5063}, {"ModelNotInMetaException", 5071},
    {"InvalidSubModelException", 5072}, {"NodeNotFoundException", 5150},
    {"LinkClassNotFoundException", 5151}, {"QualifierNotFoundException", 5152},
    {"NameAlreadyUsedException", 5153}, {"TransitAlreadyExistsException", 5154},
    {"TransitInconsistentException", 5155}, {"LinkIsRedundantException", 5200},
    {"LinkNotSanctionedException", 5201}, {"CardinalityException", 5202},
    {"LinkASymmetryException", 5204}, {"ReflexivityException", 5206},
};

// Indexed by code - kIdentifier, so the order must follow the codes 1000 to 1013 without a gap:
// kClassName, 1009, takes element 9, "class name".
constexpr const char* kKindNames[] = {
    "identifier", "$", "%", "model (temporary)", "model (permanent)", "collector", "string",
    "task name", "module name", "class name", "qualified name", "INV%", "inverse link name",
    "number"};

// Indexed by code - kQuote for the codes 2001 to 2018: kBecomes, 2010, takes element 9, ":=". The
// texts are for display and cannot be turned back into codes, as kStar and kTimes both show "*".
constexpr const char* kPunctuationNames[] = {"'", "?", ":", ".", "*", "//", "#", "(", ")",
                                             ":=", "+", "-", "*", "/", ";", "<", ">", "\\"};

// Index of every word code below 6000 in kWords, built on first use.
struct WordIndex {
  int16_t of[6000];
  WordIndex() {
    // -1 marks a code without a word, such as 1913, which the system names skip; 0 could not
    // serve, being the position of the first word.
    for (auto& i : of) i = -1;
    for (int i = 0; i < kReservedWordCount; ++i) {
      // kNil is 0xFFFF and would land far outside the array, so it is moved to slot 0, which
      // TokenName does not read. If two rows shared a code, the later one would give the display
      // name.
      int32_t code = kWords[i].code == kNil ? 0 : kWords[i].code;
      of[code] = static_cast<int16_t>(i);
    }
  }
};

// Instruction and declaration codes are named by the shared opcode table.
std::string RecordName(int32_t code) {
  const Opcodes::OpcodeInfo* info = Opcodes::Find(code);
  // kNone is refused even if the opcode table has an entry for it, and a code the table lacks gets
  // the same text.
  return info != nullptr && code != Opcodes::kNone ? std::string(info->listingName)
                                                   : "invalid keyword";
}

const WordIndex& Index() {
  // Built once, at the first call, and constant afterwards; kWords is a compile-time constant, so
  // it is ready however early that call comes.
  static const WordIndex index;
  return index;
}

}  // namespace

// The array has no end mark; callers must count to kReservedWordCount.
const ReservedWord* ReservedWords() { return kWords; }

std::string TokenName(int32_t code) {
  // Tested ahead of the ranges because its value, 0xFFFF, lies outside the word index.
  if (code == kNil) return "NIL";
  // The four cardinalities have codes among the keywords but no row in kWords, so without this
  // step they would come out as "invalid keyword".
  if (code >= kOneOne && code <= kManyMany) {
    static const char* const names[] = {"ONE ONE", "ONE MANY", "MANY ONE", "MANY MANY"};
    return names[code - kOneOne];
  }
  if (code >= kIdentifier && code <= kNumber) return kKindNames[code - kIdentifier];
  if (code >= kQuote && code <= kBackslash) return kPunctuationNames[code - kQuote];
  if (code >= Opcodes::kFirstInstruction && code <= Opcodes::kLastDeclaration) return RecordName(code);
  // The upper bound shuts out the exception names although the index holds them: 5150 has the row
  // "NodeNotFoundException" but is shown as "invalid keyword". The lower bound shuts out 0 and
  // negative codes, such as the end class -1, which would read before the array.
  if (code > 0 && code < kFirstException) {
    int16_t i = Index().of[code];
    if (i >= 0) return kWords[i].word;
  }
  return "invalid keyword";
}

// Enter uses the current scope and level, so this belongs right after WFsymbol::Init, while both
// are 0. Run later, a word's probe chain could pass over user entries, and WFsymbol::ClearUser
// would cut it by freeing them. A second run on the same table changes no entry but raises an
// alert for each word.
void EnterReservedWords() {
  for (const ReservedWord& w : kWords) WFsymbol::Enter(w.word, w.code);
}

}  // namespace WFtokens
