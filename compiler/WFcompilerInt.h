// The parser's shared state and helpers, seen by the modules that make up
// the parser (WFcompiler, WFstatements, WFupdate) and by their tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"

namespace WFcompiler {

// Deepest nesting of blocks and parenthesised expressions; deeper sources
// are refused (error 36) instead of exhausting the stack.
constexpr int32_t kMaxNesting = 200;

struct DeclaredVariable {
  int32_t symbol = -1;
  WFlexer::TokenRecord token;  // where it was declared
  bool parameter = false;
};

struct ForwardTask {
  int32_t symbol = -1;
  WFlexer::TokenRecord token;
};

// Everything one compile changes; reset at every compile start.
struct ParserState {
  int32_t nesting = 0;        // 1 while the main module's body is parsed, 2 inside an import
  bool importShown = false;   // an imported source with errors was handed to the hook
  bool mainModule = true;     // the declarations belong to the main module
  int32_t taskNumber = 0;     // TASK and FORWARD declarations so far
  bool clientTask = false;
  int32_t task = -1;          // the current task's symbol
  std::vector<DeclaredVariable> declared;
  std::array<int32_t, WFsymbol::kSize> usedInTask{};  // task number that used the symbol
  std::vector<ForwardTask> forwards;
  std::vector<std::vector<int32_t>*> exitLists;  // innermost FOREACH last
  bool debugOn = false;       // the debug pragma
  bool profileOn = false;
  uint32_t debugStack = 0;    // saved debug bits, one per module level
  int32_t debugDepth = 0;
  bool conditionalBlock = false;
  int32_t depth = 0;          // nesting guard
};

ParserState& Parser();
void ResetParser();

// The compile switches of the current compile.
bool IncludeDebug();
bool SkipDebug();
// Debugging: the include-debug switch or the debug pragma is on.
bool Debugging();
// DEBUG LINE records for the lines passed (force: and the current one),
// preceded by DEBUG TIME while profiling.
void Lines(bool force);

// A meta word after "\" (declaration or statement level).
void MetaWord(const WFlexer::TokenRecord& backslash);

// Enters a name (error 36 when the table is full: -1).
int32_t EnterSymbol(std::string_view name, int32_t code);

// Nesting guard: false (error 36 reported) when too deep.
bool Deeper();
void Shallower();

}  // namespace WFcompiler

namespace WFcompiler {

// Record codes the parser emits (named after the instruction set).
namespace op {
enum : int32_t {
  kCreate = 9000, kOpen = 9001, kClose = 9002, kUpdate = 9003, kFrom = 9004, kTo = 9005,
  kAddModel = 9006, kDeleteModel = 9007, kIfEmptyModel = 9008, kIfNotEmptyModel = 9009,
  kIfNotInGraph = 9010, kIfInGraph = 9011, kIfExistsModel = 9012, kIfNotExistsModel = 9013,
  kDeleteShortterm = 9014, kIfExistsNode = 9015, kIfNotExistsNode = 9016,
  kIfExistsForeign = 9017, kIfNotExistsForeign = 9018, kIfIs = 9019, kIfNotIs = 9020,
  kIfEquals = 9021, kIfNotEquals = 9022, kIfHas = 9023, kIfNotHas = 9024, kIfHasAny = 9025,
  kIfHasNo = 9026, kAddNodeclass = 9027, kModifyNodeclass = 9028, kDeleteNodeclass = 9029,
  kAddLinkclass = 9030, kModifyLinkclass = 9031, kDeleteLinkclass = 9032,
  kIfCardinality = 9033, kIfNotCardinality = 9034, kAddQualifier = 9035, kAddLink = 9036,
  kDeleteLink = 9037, kIfExistsLink = 9038, kIfNotExistsLink = 9039,
  kIfExistsRelation = 9040, kIfNotExistsRelation = 9041, kReclassify = 9042,
  kAddCloak = 9043, kDeleteCloak = 9044, kIfExistsCloak = 9045, kIfNotExistsCloak = 9046,
  kIfExistsSanction = 9047, kIfNotExistsSanction = 9048, kAddPrototype = 9049,
  kAddInstance = 9050, kAddText = 9051, kModifyText = 9052, kIfExistsText = 9053,
  kIfNotExistsText = 9054, kIfExistsForeignText = 9055, kIfNotExistsForeignText = 9056,
  kDeleteInstance = 9057, kSelectNode = 9058, kSelectNodes = 9059, kSelectText = 9060,
  kSelectTexts = 9061, kSelectLink = 9062, kSelectLinks = 9063, kSelectRelation = 9064,
  kSelectRelations = 9065, kSelectParent = 9066, kSelectParents = 9067, kSelectChild = 9068,
  kSelectChildren = 9069, kSelectAncestors = 9070, kSelectDescendants = 9071,
  kSelectSibling = 9072, kSelectSiblings = 9073, kSelectSanction = 9074,
  kSelectSanctions = 9075, kSelectModel = 9076, kIfEqualsName = 9077,
  kIfNotEqualsName = 9078, kIfMatchesName = 9079, kIfNotMatchesName = 9080,
  kInternalCall = 9081, kExternalCall = 9082, kEndTask = 9083, kExcept = 9084,
  kForeachNode = 9085, kForeachLink = 9086, kForeachWord = 9087, kForeachChar = 9088,
  kForeachChild = 9089, kForeachParent = 9090, kForeachAncestorDepth = 9091,
  kForeachAncestorBreadth = 9092, kForeachDescendantDepth = 9093,
  kForeachDescendantBreadth = 9094, kNextNode = 9095, kNextLink = 9096, kNextWord = 9097,
  kNextChar = 9098, kNextChild = 9099, kNextParent = 9100, kNextAncestorDepth = 9101,
  kNextAncestorBreadth = 9102, kNextDescendantDepth = 9103, kNextDescendantBreadth = 9104,
  kExit = 9105, kPush = 9106, kPushLink = 9107, kUnite = 9108, kIntersect = 9109,
  kDifference = 9110, kSymmetricalDifference = 9111, kAssign = 9112, kIfEqualsGraph = 9113,
  kIfNotEqualsGraph = 9114, kGetBase = 9120, kGetClass = 9121, kGetModel = 9122,
  kGetInverse = 9123, kPushText = 9124, kAppendText = 9126, kAssignText = 9127, kJump = 9128,
  kDebugSymbol = 9129, kDebugLine = 9130, kDebugTime = 9131, kRaise = 9132,
  kPragmaPush = 9133, kPragmaPop = 9134, kPragmaInheritance = 9135,
  kPragmaTransitivity = 9136, kPragmaSanctionMechanism = 9137, kPragmaChecking = 9138,
  kPragmaFastlink = 9139, kPragmaSoundAs = 9140, kPragmaDebug = 9141, kModifyLink = 9142,
  kModule = 9500, kEndModule = 9501, kParamIn = 9502, kParamOut = 9503, kAny = 9504,
  kAll = 9505, kFanOut = 9506, kFanIn = 9507, kSource = 9508, kTail = 9509, kHead = 9510,
  kTask = 9511, kHiddenTask = 9512, kClientTask = 9513, kDefine = 9514, kIn = 9515,
  kNamespace = 9516, kHasBase = 9517, kHasParent = 9518, kHasChild = 9519,
  kHasAncestor = 9520, kHasDescendant = 9521, kNodeclass = 9522, kLinkclass = 9523,
  kQualifier = 9524, kInstance = 9525, kAnonymous = 9526, kAbstract = 9527, kStoreId = 9528,
  kParents = 9529, kWhere = 9530, kProperties = 9531, kInheritance = 9532,
  kSanctioned = 9533, kModel = 9534, kOne = 9535, kMany = 9536, kImport = 9537, kAs = 9538,
  kOf = 9539, kTransit = 9540, kRename = 9541, kInverse = 9542, kBefore = 9543,
  kOutputOnly = 9544, kMatches = 9545, kSound = 9546, kAlias = 9547, kBaseHasBase = 9548,
  kBaseHasParent = 9549, kBaseHasChild = 9550, kBaseHasAncestor = 9551,
  kBaseHasDescendant = 9552, kSubsumes = 9553, kBaseSubsumes = 9554, kUnalias = 9555,
  kNoneRecord = 0xFFFF,
};
}  // namespace op

}  // namespace WFcompiler
