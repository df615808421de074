// The compiler's one code space: keywords, name and literal kinds, system
// names, punctuation, pragma words, the meta word and exception names; the
// table of the 196 reserved words entered into the symbol table when the
// program starts; and the display names of codes (error messages, listings).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace WFtokens {

// Token classes: code div 1000 times 1000 (NIL is class 0).
constexpr int32_t kKeywordClass = 0;
constexpr int32_t kNameClass = 1000;
constexpr int32_t kPunctuationClass = 2000;
constexpr int32_t kPragmaClass = 3000;
constexpr int32_t kMetaClass = 4000;
constexpr int32_t kExceptionClass = 5000;
constexpr int32_t kRecordClass = 9000;
constexpr int32_t kUnknownClass = 0xFFFF;  // an identifier the symbol table lacks
constexpr int32_t kEndClass = -1;          // the token after the end of the source

// Keywords.
enum : int32_t {
  kNil = 0xFFFF,
  kModule = 1, kTask = 3, kCreate = 4, kOpen = 5, kClose = 6, kUpdate = 7, kEnd = 8, kIn = 9,
  kAdd = 10, kDelete = 11, kModify = 12, kParents = 13, kChildren = 14, kTransit = 15,
  kNodes = 16, kLink = 17, kLinks = 18, kRelations = 19, kQualifier = 20, kQualifiers = 21,
  kNodeclass = 22, kLinkclass = 23, kInstance = 24, kCardinality = 25, kSanctioned = 26,
  kFrom = 27, kBy = 28, kTo = 29, kAs = 30, kProperties = 31, kInheritance = 32, kInverse = 33,
  kSelect = 34,
  kOneOne = 35, kOneMany = 36, kManyOne = 37, kManyMany = 38,  // cardinalities, no words
  kNo = 39, kNormal = 40, kDefault = 41, kSanctioning = 42, kTransitive = 43,
  kSymmetrical = 44, kAsymmetrical = 45, kAntisymmetrical = 46, kReflexive = 47,
  kIrreflexive = 48, kInverseProperty = 49,
  kPrototype = 50, kWhere = 51, kAll = 52, kAny = 53, kModel = 54, kIf = 55, kElsif = 56,
  kElse = 57, kThen = 58, kEndif = 59, kNot = 60, kExists = 61, kEmpty = 62, kEquals = 63,
  kMatches = 64, kBefore = 65, kName = 66, kForeach = 68, kDo = 69, kEndfor = 70,
  kImport = 71, kDefine = 72, kRaise = 73, kRename = 75, kDescendants = 76, kAncestors = 77,
  kHas = 78, kParent = 79, kChild = 80, kAncestor = 81, kDescendant = 82, kAlias = 83,
  kBase = 84, kUnique = 85, kIs = 86, kOf = 87, kBegin = 88, kExit = 89, kAnd = 90, kOr = 91,
  kForward = 92, kReclassify = 93, kWord = 94, kCharacter = 95, kDepthfirst = 96,
  kBreadthfirst = 97, kNode = 98, kRelation = 99, kAnonymous = 100, kComputation = 101,
  kUnknown = 102, kMapping = 103, kContinuous = 104, kDiscrete = 105, kHidden = 106,
  kClient = 107, kText = 108, kSibling = 109, kSiblings = 110, kNamespace = 111,
  kOutputonly = 112, kAbstract = 113, kCloak = 114, kSanction = 115, kSanctions = 116,
  kOne = 117, kMany = 118, kSound = 119, kShortterm = 120, kTexts = 121, kRepeat = 122,
  kUntil = 123, kWhile = 124, kEndwhile = 125, kExcept = 126, kSubsumes = 127, kUnalias = 128,
};

// Name and literal kinds (also the operand kinds of module files).
enum : int32_t {
  kIdentifier = 1000, kTextVar = 1001, kClassVar = 1002, kModelVar = 1003, kDatabaseVar = 1004,
  kCollector = 1005, kString = 1006, kTaskName = 1007, kModuleName = 1008, kClassName = 1009,
  kQualifiedName = 1010, kInverseVar = 1011, kInverseName = 1012, kNumber = 1013,
};

// System names used by the code generator.
enum : int32_t {
  kFirstSystemName = 1901, kLastSystemName = 1999,
  kTopReal = 1907, kIsSubclassOf = 1921, kHasSubclass = 1922, kInitial = 1924,
  kAddition = 1925, kSubtraction = 1926, kMultiplier = 1927, kDivisor = 1928,
  kFuzzify = 1929, kScheme = 1934,
};

// Punctuation.
enum : int32_t {
  kQuote = 2001, kQuestion = 2002, kColon = 2003, kDot = 2004, kStar = 2005, kRemark = 2006,
  kHash = 2007, kOpenParen = 2008, kCloseParen = 2009, kBecomes = 2010, kPlus = 2011,
  kMinus = 2012, kTimes = 2013, kSlash = 2014, kSemicolon = 2015, kLess = 2016,
  kGreater = 2017, kBackslash = 2018,
};

// Pragma words and the meta word.
enum : int32_t {
  kOn = 3001, kOff = 3002, kRelaxed = 3003, kInheritancePragma = 3004, kTransitivity = 3005,
  kSanctionMechanism = 3006, kChecking = 3007, kFastlink = 3008, kDebug = 3009, kTime = 3010,
  kProfile = 3011, kSoundAs = 3012, kUnreferenced = 3013, kPush = 3014, kPop = 3015,
  kIfdebug = 4001,
};

// Exception names: code 5000 + n stands for the server's error code -n.
constexpr int32_t kFirstException = 5001;
constexpr int32_t kLastException = 5999;

struct ReservedWord {
  const char* word;
  int32_t code;
};
// The 196 reserved words in the order they are entered.
constexpr int kReservedWordCount = 196;
const ReservedWord* ReservedWords();

// Class of a code: code div 1000 times 1000; NIL is class 0.
inline int32_t ClassOf(int32_t code) { return code == kNil ? 0 : code / 1000 * 1000; }

// Display name of a code: the word for keywords, system names, pragma words
// and IFDEBUG; the names of the kinds 1000..1013 and of punctuation;
// "(VVM) " and the record's name for instruction and declaration codes;
// "invalid keyword" for every other code, exception names included.
std::string TokenName(int32_t code);

// Enters the reserved words into the global scope of the symbol table.
void EnterReservedWords();

}  // namespace WFtokens
