/*
 * Parses the sub-statements of an UPDATE block and turns them into records of the code table.
 * UpdateBlock hands each one to Add, Modify, Delete or Reclassify, which read tokens with Next,
 * give back a token they don't own with PushBack, and write records with Emit. The clause readers
 * for classes collect their lists first, so that records come out in a fixed order however the
 * clauses were written. MAPPING and COMPUTATION are expanded here into generated instances,
 * classes and links. The bool helpers return false to stop the current sub-statement, and the
 * block then goes on with the next one.
 */
#include "compiler/WFupdate.h"

#include <string>
#include <vector>

#include "compiler/WFcompilerInt.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlibrary.h"
#include "compiler/WFstatements.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"

namespace WFupdate {

using namespace WFtokens;
using WFcompiler::Expect;
using WFcompiler::IsVar;
using WFcompiler::Next;
using WFlexer::TokenRecord;
using WFlibrary::Emit;
using WFstatements::Operand;
namespace op = WFcompiler::op;

namespace {

// Parents, transits and aliases are each counted in a list of their own, so one statement may hold
// 25 of each.
constexpr size_t kMaxClauseList = 25;  // parents, transits and aliases of one statement
constexpr size_t kMaxLiteral = 255;    // operand texts of module files

void EmitOperand(int32_t opcode, const Operand& o) { Emit(opcode, o.kind, o.operand); }

// Class operands as long as they follow: the first is required.
bool ClassList(std::vector<Operand>& list) {
  // Operands are appended, so a second PARENTS clause adds to the list the first one filled.
  Operand c;
  if (!WFstatements::ReadClass(c)) return false;
  list.push_back(c);
  for (;;) {
    TokenRecord t;
    Next(t);
    if (!WFstatements::StartsClass(t)) {
      WFlexer::PushBack();
      return true;
    }
    // Tested before the operand is read, so the error points at the class that no longer fits:
    // with 25 in the list, the 26th.
    if (list.size() >= kMaxClauseList) {
      WFlexer::ErrorAt(t, WFerrors::kListTooLong, 0);
      return false;
    }
    if (!WFstatements::ClassOperand(t, c)) return false;
    list.push_back(c);
  }
}

// A missing BEFORE counts as success. The token looked at is pushed back for the caller, which
// needs it to find the ";".
bool OptionalBefore() {
  TokenRecord t;
  Next(t);
  if (!t.Is(kBefore)) {
    WFlexer::PushBack();
    return true;
  }
  return WFstatements::LinkSpec(op::kBefore);
}

// One parsed clause, kept until the whole list has been read. The space operand has a meaning only
// when hasSpace is set.
struct Alias {
  int32_t opcode = op::kAlias;
  Operand text;
  bool hasSpace = false;
  Operand space;
};

// ALIAS [OUTPUTONLY] text [IN c] or UNALIAS text [IN c], after the word.
bool AliasClause(const TokenRecord& word, std::vector<Alias>& aliases) {
  if (aliases.size() >= kMaxClauseList) {
    WFlexer::ErrorAt(word, WFerrors::kListTooLong, 0);
    return false;
  }
  Alias a;
  TokenRecord t;
  Next(t);
  // The token after the word is already in t. After UNALIAS it must be the text itself; only after
  // ALIAS may it be OUTPUTONLY, which costs one more token.
  if (word.Is(kUnalias)) {
    a.opcode = op::kUnalias;
  } else if (t.Is(kOutputonly)) {
    a.opcode = op::kOutputOnly;
    Next(t);
  }
  if (!WFstatements::TextOperand(t, a.text)) return false;
  Next(t);
  if (t.Is(kIn)) {
    if (!WFstatements::ReadClass(a.space)) return false;
    a.hasSpace = true;
  } else {
    WFlexer::PushBack();
  }
  aliases.push_back(a);
  return true;
}

// The IN record has no reference to its alias, so it must follow the alias record directly.
void EmitAliases(const std::vector<Alias>& aliases) {
  for (const Alias& a : aliases) {
    WFstatements::EmitText(a.opcode, a.text);
    if (a.hasSpace) EmitOperand(op::kIn, a.space);
  }
}

// The ALIAS clauses (and, unaliasToo, UNALIAS clauses) as long as they
// follow, then their records.
bool AliasClauses(bool unaliasToo) {
  std::vector<Alias> aliases;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (!t.Is(kAlias) && !(unaliasToo && t.Is(kUnalias))) {
      WFlexer::PushBack();
      break;
    }
    if (!AliasClause(t, aliases)) return false;
  }
  EmitAliases(aliases);
  return true;
}

// Reads the clauses of a node class in any order, for ADD (add) or MODIFY. Parents, aliases, base
// and properties are held back and emitted in that order after the loop, so an error in a clause
// leaves none of them behind. UNALIAS and RENAME are accepted only for MODIFY.
bool NodeClassClauses(bool add) {
  std::vector<Operand> parents;
  std::vector<Alias> aliases;
  Operand base;
  bool hasParents = false, hasBase = false, abstract = false;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (t.Is(kParents)) {
      hasParents = true;
      if (!ClassList(parents)) return false;
    } else if (t.Is(kAlias) || (!add && t.Is(kUnalias))) {
      if (!AliasClause(t, aliases)) return false;
    } else if (t.Is(kBase)) {
      if (hasBase) {
        WFlexer::ErrorAt(t, 35, 0);
        return false;
      }
      if (!WFstatements::ReadClass(base)) return false;
      hasBase = true;
    } else if (t.Is(kProperties)) {
      if (!Expect(kAbstract)) return false;
      // Only a flag: PROPERTIES ABSTRACT written twice still gives one record.
      abstract = true;
    } else if (!add && t.Is(kRename)) {
      Operand text;
      if (!WFstatements::ReadText(text)) return false;
      // Emitted at once, unlike the other clauses, so the RENAME record precedes them wherever it
      // stands in the statement.
      WFstatements::EmitText(op::kRename, text);
    } else if (add && !hasParents) {
      // Reached only at a token that begins no clause, so PARENTS may come after ALIAS or BASE but
      // must have been seen by the end.
      WFlexer::ErrorAt(t, 3, kParents);
      return false;
    } else {
      WFlexer::PushBack();
      break;
    }
  }
  for (const Operand& p : parents) EmitOperand(op::kParents, p);
  EmitAliases(aliases);
  if (hasBase) EmitOperand(op::kNodeHasBase, base);
  if (abstract) Emit(op::kProperties, kAbstract, -1);
  return true;
}

// The link class counterpart of NodeClassClauses, with the same collect-then-emit scheme. INVERSE
// and CARDINALITY clauses are read only for ADD; MODIFY takes just PARENTS and TRANSIT and pushes
// anything else back.
bool LinkClassClauses(bool add) {
  std::vector<Operand> parents, transits;
  Operand inverse, cardinalityVar;
  bool hasParents = false, hasInverse = false;
  int32_t cardinality = kManyMany;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (t.Is(kParents)) {
      hasParents = true;
      if (!ClassList(parents)) return false;
      continue;
    }
    if (t.Is(kTransit)) {
      // Link classes as long as they follow; "INVERSE" without "(" begins
      // the INVERSE clause instead.
      bool any = false;
      for (;;) {
        TokenRecord n;
        Next(n);
        Operand l;
        // INVERSE is ambiguous here, and the token after it decides. "INVERSE(c)" is one more
        // transit, while "INVERSE text" ends the list and starts the other clause. The text is
        // taken from p, because that token has already been read.
        if (n.Is(kInverse)) {
          TokenRecord p;
          Next(p);
          if (p.Is(kOpenParen)) {
            Operand c;
            if (!WFstatements::ReadClass(c) || !Expect(kCloseParen)) return false;
            l = c;
            // The parentheses leave no record of their own; the inverse sense travels in the
            // operand's kind, separately for a variable and for a name.
            l.kind = c.kind == kClassVar ? kInverseVar : kInverseName;
          } else if (add && any) {
            // Needs at least one transit before it, so "TRANSIT INVERSE text" is reported as a
            // missing "(".
            if (!WFstatements::TextOperand(p, inverse)) return false;
            hasInverse = true;
            break;
          } else {
            WFlexer::ErrorAt(p, 3, kOpenParen);
            return false;
          }
        } else if (WFstatements::StartsClass(n)) {
          if (!WFstatements::ClassOperand(n, l)) return false;
        } else if (!any) {
          WFlexer::ErrorAt(n, 3, kClassName);
          return false;
        } else {
          WFlexer::PushBack();
          break;
        }
        // Counts plain and INVERSE(...) transits together, over all TRANSIT clauses of the
        // statement.
        if (transits.size() >= kMaxClauseList) {
          WFlexer::ErrorAt(n, WFerrors::kListTooLong, 0);
          return false;
        }
        transits.push_back(l);
        any = true;
      }
      continue;
    }
    if (add && t.Is(kInverse)) {
      if (!WFstatements::ReadText(inverse)) return false;
      hasInverse = true;
      continue;
    }
    if (add && t.Is(kCardinality)) {
      TokenRecord c;
      Next(c);
      if (IsVar(c, kTextVar)) {
        if (!WFstatements::MarkUsed(c)) return false;
        // kTextVar doubles as the mark that the value comes from a variable; the final Emit tests
        // it to choose between the variable's operand and -1.
        cardinality = kTextVar;
        cardinalityVar.operand = c.value;
        continue;
      }
      if (!c.Is(kOne) && !c.Is(kMany)) {
        WFlexer::ErrorAt(c, 6, 0);
        return false;
      }
      TokenRecord d;
      Next(d);
      // The second word is optional and defaults to MANY: ONE alone gives kOneMany, MANY alone
      // kManyMany, and MANY ONE gives kManyOne.
      bool one = c.Is(kOne);
      if (d.Is(kOne) || d.Is(kMany)) {
        cardinality = one ? (d.Is(kOne) ? kOneOne : kOneMany) : (d.Is(kOne) ? kManyOne : kManyMany);
      } else {
        WFlexer::PushBack();
        cardinality = one ? kOneMany : kManyMany;
      }
      continue;
    }
    if (add && !hasParents) {
      WFlexer::ErrorAt(t, 3, kParents);
      return false;
    }
    WFlexer::PushBack();
    break;
  }
  for (const Operand& p : parents) EmitOperand(op::kParents, p);
  for (const Operand& l : transits) EmitOperand(op::kTransit, l);
  if (hasInverse) WFstatements::EmitText(op::kInverse, inverse);
  // An ADD always gets a cardinality record, kManyMany when the clause is absent. A MODIFY gets
  // none, so it doesn't reset the cardinality by default.
  if (add) {
    Emit(op::kIfCardinality, cardinality, cardinality == kTextVar ? cardinalityVar.operand : -1);
  }
  return true;
}

// Reads ADD QUALIFIER after the word. The clauses have a fixed order, so the records are emitted
// while reading; those already written stay in the table when a later clause fails.
bool Qualifier() {
  Operand text, c;
  if (!WFstatements::ReadText(text)) return false;
  WFstatements::EmitText(op::kAddQualifier, text);
  if (!Expect(kSanctioned) || !Expect(kBy) || !WFstatements::ReadClass(c)) return false;
  EmitOperand(op::kSanctioned, c);
  if (!Expect(kProperties)) return false;
  TokenRecord t;
  Next(t);
  bool sanctioning = false, other = false;
  if (IsVar(t, kTextVar)) {
    if (!WFstatements::MarkUsed(t)) return false;
    Emit(op::kProperties, kTextVar, t.value);
  } else {
    bool any = false;
    // Relies on the property keywords having consecutive codes from kSanctioning to
    // kInverseProperty, with kTransitive to kIrreflexive a run inside them. A keyword code
    // inserted into these ranges would be accepted as a property.
    while (t.klass == kKeywordClass && t.code >= kSanctioning && t.code <= kInverseProperty) {
      if (t.code == kSanctioning) sanctioning = true;
      if (t.code >= kTransitive && t.code <= kIrreflexive) other = true;
      // Tested after each property, so the conflict is found in either order and reported at the
      // word that completes the pair.
      if (sanctioning && other) {
        WFlexer::ErrorAt(t, 15, 0);
        return false;
      }
      Emit(op::kProperties, t.code, -1);
      any = true;
      Next(t);
    }
    if (!any) {
      WFlexer::ErrorAt(t, 14, 0);
      return false;
    }
    // The loop has read one token past the last property; it may be INHERITANCE and is read again
    // below.
    WFlexer::PushBack();
  }
  Next(t);
  if (!t.Is(kInheritance)) {
    WFlexer::PushBack();
    // The default is written out, so each successful qualifier ends in an inheritance record.
    Emit(op::kInheritance, kNormal, -1);
    return true;
  }
  TokenRecord v;
  Next(v);
  if (v.Is(kNo) || v.Is(kNormal) || v.Is(kDefault)) {
    // A sanctioning qualifier may name only NORMAL here. When PROPERTIES comes from a variable,
    // sanctioning stays false and NO and DEFAULT pass as well.
    if (sanctioning && !v.Is(kNormal)) {
      WFlexer::ErrorAt(v, 8, 0);
      return false;
    }
    Emit(op::kInheritance, v.code, -1);
    return true;
  }
  if (IsVar(v, kTextVar)) {
    if (!WFstatements::MarkUsed(v)) return false;
    Emit(op::kInheritance, kTextVar, v.value);
    return true;
  }
  WFlexer::ErrorAt(v, 7, 0);
  return false;
}

// A generated "%" variable declared in the task's header.
int32_t GeneratedVariable() {
  int32_t g = WFsymbol::GeneratedName(kClassVar);
  // A negative result means that no name could be generated. Callers test for it and stop before
  // emitting records that would use the variable.
  if (g < 0) {
    WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
    return -1;
  }
  WFlibrary::InsertDefine(g, kClassVar);
  return g;
}

// Turns the code of a built-in name into the symbol index that a kClassName record carries.
int32_t System(int32_t code) { return WFsymbol::SymbolOfCode(code); }

// Reads "(class < number < class ...) CONTINUOUS c DISCRETE d" and packs the scale into the name
// of a new node class: (LOW < 10 < HIGH) becomes "MAP:LOW|10|HIGH". A single class without numbers
// is accepted too. All checks of the input come before the first Emit.
bool Mapping() {
  if (!Expect(kOpenParen)) return false;
  TokenRecord t;
  Next(t);
  // Variables are refused because the name becomes part of a literal built at compile time.
  if (!WFstatements::StartsClass(t) || t.code == kClassVar) {
    WFlexer::ErrorAt(t, 3, kClassName);
    return false;
  }
  std::string text = "MAP:" + std::string(t.Name());
  // Kept for the length error, which can only be found after the whole list has been read and t
  // has moved on.
  TokenRecord start = t;
  for (;;) {
    Next(t);
    if (t.Is(kCloseParen)) break;
    if (!t.Is(kLess)) {
      WFlexer::ErrorAt(t, 3, kCloseParen);
      return false;
    }
    Next(t);
    if (t.code != kNumber || t.klass != kNameClass) {
      WFlexer::ErrorAt(t, 3, kNumber);
      return false;
    }
    text += "|" + std::string(WFstrings::Get(t.value));
    if (!Expect(kLess)) return false;
    Next(t);
    if (!WFstatements::StartsClass(t) || t.code == kClassVar) {
      WFlexer::ErrorAt(t, 3, kClassName);
      return false;
    }
    text += "|" + std::string(t.Name());
  }
  Operand continuous, discrete;
  if (!Expect(kContinuous) || !WFstatements::ReadClass(continuous) || !Expect(kDiscrete) ||
      !WFstatements::ReadClass(discrete)) {
    return false;
  }
  if (text.size() > kMaxLiteral) {
    WFlexer::ErrorAt(start, WFerrors::kLiteralTooLong, 0);
    return false;
  }
  int32_t g = GeneratedVariable();
  if (g < 0) return false;
  // The new class goes under the discrete class, and a kFuzzify link runs from it to the
  // continuous one. The generated variable carries the new class from the first record into the
  // link's tail.
  Emit(op::kAddNodeclass, kString, WFstrings::Add(text));
  Emit(op::kStoreId, kClassVar, g);
  EmitOperand(op::kParents, discrete);
  Emit(op::kAddLink, kClassName, System(kFuzzify));
  Emit(op::kTail, kClassVar, g);
  EmitOperand(op::kHead, continuous);
  Emit(op::kQualifier, kClassName, System(kScheme));
  return true;
}

// ---- COMPUTATION ----

struct Item {
  // An item has one of two shapes: an operator uses only linkClass, an operand only operand and
  // number.
  bool isOperator = false;
  int32_t linkClass = 0;  // system name code of an operator
  Operand operand;
  // Set when the operand is a numeric literal instead of a class; ComputationWriter::Leaf must
  // then create an instance for it.
  bool number = false;
};

// Declared ahead because a factor in parentheses contains a whole expression again.
bool ComputationExpression(std::vector<Item>& items);

bool ComputationFactor(std::vector<Item>& items) {
  TokenRecord t;
  Next(t);
  if (t.Is(kOpenParen)) {
    // The result is held in ok so that Shallower also runs when the inner expression fails;
    // otherwise the nesting level would stay raised. Parentheses leave no item, since postfix
    // order already expresses them.
    if (!WFcompiler::Deeper()) return false;
    bool ok = ComputationExpression(items) && Expect(kCloseParen);
    WFcompiler::Shallower();
    return ok;
  }
  Item item;
  if (t.code == kNumber && t.klass == kNameClass) {
    item.number = true;
    item.operand.kind = kString;
    item.operand.operand = t.value;
  } else if (WFstatements::StartsClass(t)) {
    if (!WFstatements::ClassOperand(t, item.operand)) return false;
  } else {
    WFlexer::ErrorAt(t, 3, kIdentifier);
    return false;
  }
  items.push_back(item);
  return true;
}

// An operator item: the link class of its computation link.
Item Operator(int32_t linkClass) {
  Item o;
  o.isOperator = true;
  o.linkClass = linkClass;
  return o;
}

// The operator is pushed after its right factor, which makes the list postfix: b * c is stored as
// b c *.
bool ComputationTerm(std::vector<Item>& items) {
  return WFcompiler::OperatorChain(
      kTimes, kSlash, [&] { return ComputationFactor(items); },
      [&](const TokenRecord& t) {
        items.push_back(Operator(t.Is(kTimes) ? kMultiplier : kDivisor));
      });
}

// Terms bind tighter because each one is complete before the operator is pushed: a + b * c is
// stored as a b c * +.
bool ComputationExpression(std::vector<Item>& items) {
  return WFcompiler::OperatorChain(
      kPlus, kMinus, [&] { return ComputationTerm(items); },
      [&](const TokenRecord& t) {
        items.push_back(Operator(t.Is(kPlus) ? kAddition : kSubtraction));
      });
}

// A new instance under topReal: UNKNOWN, or the value of a number literal.
int32_t Instance(int32_t literal) {
  int32_t g = GeneratedVariable();
  if (g < 0) return -1;
  // Zero stands for "no literal"; Intermediate passes it to get an UNKNOWN instance.
  if (literal == 0) {
    Emit(op::kAddInstance, kUnknown, -1);
  } else {
    Emit(op::kAddInstance, kString, literal);
  }
  Emit(op::kStoreId, kClassVar, g);
  Emit(op::kNodeHasParent, kClassName, System(kTopReal));
  return g;
}

// The operand is the tail and the class being computed is the head, for each link that a
// COMPUTATION generates.
void EmitComputationLink(int32_t linkClass, const Operand& tail, const Operand& head) {
  Emit(op::kAddLink, kClassName, System(linkClass));
  EmitOperand(op::kTail, tail);
  EmitOperand(op::kHead, head);
  Emit(op::kQualifier, kClassName, System(kScheme));
}

// The expression as a tree over the postfix items: an operator's right
// operand ends just before it, its left operand just before that.
struct Tree {
  // A reference, so the item list must outlive the tree.
  const std::vector<Item>& items;
  // For a b c * + the starts are 0 1 2 1 0. The "+" at 4 has its right operand ending at 3, which
  // starts at 1, so its left operand ends at 0.
  std::vector<int32_t> start;  // where each item's subexpression starts

  // The stack holds the starts of operands not yet consumed. An operator drops the right one and
  // leaves the left one standing for the result. This needs two operands before each operator,
  // which a successful ComputationExpression guarantees.
  explicit Tree(const std::vector<Item>& list) : items(list), start(list.size()) {
    std::vector<int32_t> stack;
    for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
      if (items[i].isOperator) {
        stack.pop_back();
        start[i] = stack.back();  // the left operand's start is the whole one's
      } else {
        start[i] = i;
        stack.push_back(i);
      }
    }
  }
  bool IsOperation(int32_t i) const { return items[i].isOperator; }
  // Right and Left hold only for operators; for an operand at index 0 they would index before the
  // list.
  int32_t Right(int32_t i) const { return i - 1; }
  int32_t Left(int32_t i) const { return start[i - 1] - 1; }
  bool Additive(int32_t i) const {
    return IsOperation(i) && (items[i].linkClass == kAddition || items[i].linkClass == kSubtraction);
  }
};

// The same class linked twice by one operator to the computed class would
// be the same operand link twice, which the network refuses as redundant
// (the second names a sanction the class has already). An intermediate, a
// value node, takes it; numbers are linked as often as they are written.
bool SameClass(const Item& a, const Item& b) {
  // Compares the operands as written: a class named directly and the same class reached through a
  // variable count as different.
  return !a.number && !b.number && a.operand.kind == b.operand.kind && a.operand.operand == b.operand.operand;
}

// Emits the links that compute the subexpression ending at item i into the
// target. The machine applies a target's operands in the order of their
// link classes: the _initial one, then the _multiplier and _divisor ones,
// then the _addition and _subtraction ones. Along the chain of left
// operands each right operand is linked to the target by its operator, a
// compound one through an intermediate instance of its own; a left operand
// that a "*" or "/" takes from a "+" or "-" becomes an intermediate too, or
// the target would multiply before it adds; so does a class that the same
// operator already links to the computed class.
class ComputationWriter {
 public:
  explicit ComputationWriter(const std::vector<Item>& items) : tree_(items) {}

  // Emits from the outermost operator down the left operands, ending with the kInitial link. For x
  // = a + b * c an instance g is linked to x by addition, c to g by multiplication, b to g as
  // initial, and last a to x as initial. The computed flag is true only for the class named in the
  // statement; generated instances pass false.
  bool Write(int32_t i, const Operand& target, bool computed) {
    // Starts empty for each target, since a repeated operand matters only among the links of the
    // same target.
    std::vector<std::pair<int32_t, int32_t>> linked;  // operator and item
    for (;;) {
      const Item& item = tree_.items[i];
      if (!item.isOperator) return Leaf(kInitial, item, target);
      const int32_t right = tree_.Right(i);
      bool own = tree_.IsOperation(right);
      for (const auto& [linkClass, other] : linked) {
        // In x = a + b + b the last b is linked to x directly, and the other b goes through an
        // instance that holds it as initial value.
        own = own || (computed && linkClass == item.linkClass && SameClass(tree_.items[other], tree_.items[right]));
      }
      if (own) {
        Operand g;
        if (!Intermediate(g)) return false;
        EmitComputationLink(item.linkClass, g, target);
        if (!Write(right, g, false)) return false;
      } else {
        if (!Leaf(item.linkClass, tree_.items[right], target)) return false;
        linked.emplace_back(item.linkClass, right);
      }
      const int32_t left = tree_.Left(i);
      // In (a + b) * c, c is linked to the target by multiplication, and a + b is computed in an
      // instance that becomes the initial value. The walk ends here, because the rest of the chain
      // belongs to that instance.
      if (!tree_.Additive(i) && tree_.Additive(left)) {
        Operand g;
        if (!Intermediate(g)) return false;
        EmitComputationLink(kInitial, g, target);
        return Write(left, g, false);
      }
      // The target stays the same, so a - b - c needs no intermediate: c and b are both linked by
      // subtraction, then a as initial.
      i = left;
    }
  }

 private:
  static bool Intermediate(Operand& g) {
    g.kind = kClassVar;
    g.operand = Instance(0);
    return g.operand >= 0;
  }
  // A number becomes an instance that stands for it.
  static bool Leaf(int32_t linkClass, const Item& item, const Operand& target) {
    // A copy, because the items are shared and const; for a number the literal index in it is
    // replaced by the new instance's variable.
    Operand tail = item.operand;
    if (item.number) {
      tail.kind = kClassVar;
      tail.operand = Instance(item.operand.operand);
      if (tail.operand < 0) return false;
    }
    EmitComputationLink(linkClass, tail, target);
    return true;
  }
  Tree tree_;
};

// The whole expression is read before the first record is emitted, so a syntax error leaves no
// partial network. In postfix order the root is the last item, and a successful read has pushed at
// least one.
bool ComputationBody() {
  Operand x;
  if (!WFstatements::ReadClass(x) || !Expect(kBecomes)) return false;
  std::vector<Item> items;
  if (!ComputationExpression(items)) return false;
  ComputationWriter writer(items);
  return writer.Write(static_cast<int32_t>(items.size()) - 1, x, true);
}

// Expression mode must be switched off again on failure too, or the statements after this one
// would be scanned in it; therefore the body is a function of its own.
bool Computation() {
  WFlexer::SetExpressionMode(true);
  bool ok = ComputationBody();
  WFlexer::SetExpressionMode(false);
  return ok;
}

// Chooses the statement by the word after ADD. MAPPING and COMPUTATION branch off before
// Lines(true) is called. Elsewhere the && chains keep the records in source order and stop at the
// first failure.
bool Add() {
  TokenRecord w, t;
  Next(w);
  if (w.Is(kMapping)) return Mapping();
  if (w.Is(kComputation)) return Computation();
  WFcompiler::Lines(true);
  Operand text, o;
  if (w.Is(kLink)) return WFstatements::LinkSpec(op::kAddLink) && OptionalBefore();
  if (w.Is(kCloak)) return WFstatements::LinkSpec(op::kAddCloak) && StoreId();
  if (w.Is(kQualifier)) return Qualifier();
  if (w.Is(kNodeclass)) {
    Next(t);
    if (t.Is(kAnonymous)) {
      // An anonymous class is a node class record with the empty string as its name.
      Emit(op::kAddNodeclass, kString, WFstrings::kEmpty);
    } else {
      if (!WFstatements::TextOperand(t, text)) return false;
      WFstatements::EmitText(op::kAddNodeclass, text);
    }
    // StoreId emits one record whether or not a variable is given, so it must come right after the
    // ADD record and before the clauses.
    return StoreId() && NodeClassClauses(true);
  }
  if (w.Is(kLinkclass)) {
    if (!WFstatements::ReadText(text)) return false;
    WFstatements::EmitText(op::kAddLinkclass, text);
    return StoreId() && LinkClassClauses(true);
  }
  if (w.Is(kInstance)) {
    Next(t);
    // For these keywords the word's own code is the record's kind, and there is no operand.
    if (t.Is(kUnique) || t.Is(kUnknown) || t.Is(kShortterm)) {
      Emit(op::kAddInstance, t.code, -1);
    } else {
      if (!WFstatements::TextOperand(t, text)) return false;
      WFstatements::EmitText(op::kAddInstance, text);
    }
    if (!StoreId() || !Expect(kNodeclass) || !WFstatements::ReadClass(o)) return false;
    EmitOperand(op::kNodeHasParent, o);
    return true;
  }
  if (w.Is(kModel)) {
    if (!WFstatements::ReadText(text)) return false;
    WFstatements::EmitText(op::kAddModel, text);
    std::vector<Operand> parents;
    if (!StoreDatabase() || !Expect(kParents) || !ClassList(parents)) return false;
    for (const Operand& p : parents) EmitOperand(op::kParents, p);
    return true;
  }
  if (w.Is(kPrototype)) {
    if (!WFstatements::ReadModel(o, false)) return false;
    Emit(op::kAddPrototype, kModelVar, o.operand);
    return StoreId();
  }
  if (w.Is(kText)) {
    if (!WFstatements::ReadText(text)) return false;
    WFstatements::EmitText(op::kAddText, text);
    // A new text takes ALIAS clauses only; UNALIAS is left to MODIFY TEXT.
    return StoreId() && AliasClauses(false);
  }
  WFlexer::ErrorAt(w, 9, 0);
  return false;
}

// Apart from LINK, the first record names the object and the clause records after it refer to it.
// No clause is required here, unlike the PARENTS of an ADD.
bool Modify() {
  TokenRecord w;
  Next(w);
  WFcompiler::Lines(true);
  Operand c;
  if (w.Is(kLink)) return WFstatements::LinkSpec(op::kModifyLink) && OptionalBefore();
  if (w.Is(kNodeclass) || w.Is(kNode)) {
    if (!WFstatements::ReadClass(c)) return false;
    EmitOperand(op::kModifyNodeclass, c);
    return NodeClassClauses(false);
  }
  if (w.Is(kLinkclass)) {
    if (!WFstatements::ReadClass(c)) return false;
    EmitOperand(op::kModifyLinkclass, c);
    return LinkClassClauses(false);
  }
  if (w.Is(kText)) {
    if (!WFstatements::ReadClass(c)) return false;
    EmitOperand(op::kModifyText, c);
    return AliasClauses(true);
  }
  WFlexer::ErrorAt(w, 9, 0);
  return false;
}

// Deletes by class operand, except that INSTANCE requires a "%" variable and SHORTTERM takes no
// operand.
bool Delete() {
  TokenRecord w, t;
  Next(w);
  WFcompiler::Lines(true);
  Operand o;
  if (w.Is(kLink)) return WFstatements::LinkSpec(op::kDeleteLink);
  if (w.Is(kCloak)) return WFstatements::LinkSpec(op::kDeleteCloak);
  if (w.Is(kNodeclass)) {
    if (!WFstatements::ReadClass(o)) return false;
    EmitOperand(op::kDeleteNodeclass, o);
    return true;
  }
  if (w.Is(kInstance)) {
    if (!WFstatements::ReadVariable(t, kClassVar)) return false;
    Emit(op::kDeleteInstance, kClassVar, t.value);
    return true;
  }
  if (w.Is(kModel)) return WFstatements::DatabaseRecord(op::kDeleteModel);
  if (w.Is(kShortterm)) {
    Emit(op::kDeleteShortterm, kNil, -1);
    return true;
  }
  if (w.Is(kLinkclass) || w.Is(kQualifier)) {
    // Emitted, so that the machine's "not carried out" reaches the trace.
    if (!WFstatements::ReadClass(o)) return false;
    EmitOperand(op::kDeleteLinkclass, o);
    return true;
  }
  WFlexer::ErrorAt(w, 9, 0);
  return false;
}

bool Reclassify() {
  WFcompiler::Lines(true);
  return WFstatements::LinkSpec(op::kReclassify) && OptionalBefore();
}

}  // namespace

namespace {

// STOREID with a variable of the kind, or the none record.
bool StoreVariable(int32_t kind) {
  // Success gives exactly one record in either case, so what follows an ADD record has a fixed
  // shape.
  TokenRecord t;
  Next(t);
  if (!IsVar(t, kind)) {
    WFlexer::PushBack();
    Emit(WFlibrary::kNone, 0, -1);
    return true;
  }
  if (!WFstatements::MarkUsed(t)) return false;
  Emit(op::kStoreId, kind, t.value);
  return true;
}

}  // namespace

bool StoreId() { return StoreVariable(kClassVar); }

bool StoreDatabase() { return StoreVariable(kDatabaseVar); }

bool StoreLink() {
  TokenRecord t;
  Next(t);
  if (!IsVar(t, kClassVar)) {
    WFlexer::PushBack();
    Emit(WFlibrary::kNone, 0, -1);
    return true;
  }
  // All four parts are read and marked before the first Emit, so a faulty list leaves no partial
  // store. After the first variable the other three, each behind a ".", are required.
  TokenRecord parts[4];
  parts[0] = t;
  for (int i = 1; i < 4; ++i) {
    if (!Expect(kDot)) return false;
    Next(parts[i]);
    if (!IsVar(parts[i], kClassVar)) {
      WFlexer::ErrorAt(parts[i], 3, kClassVar);
      return false;
    }
  }
  for (const TokenRecord& p : parts) {
    if (!WFstatements::MarkUsed(p)) return false;
  }
  for (const TokenRecord& p : parts) Emit(op::kStoreId, kClassVar, p.value);
  return true;
}

// Runs sub-statements until a token begins none of them, and leaves that token for the caller. A
// block without sub-statements returns false, since no ";" was seen.
bool UpdateBlock() {
  if (!WFstatements::DatabaseRecord(op::kUpdate)) return false;
  WFcompiler::Lines(false);
  bool semicolon = false;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (t.Is(kAdd)) {
      // The result is ignored on purpose: a failed sub-statement doesn't end the block.
      Add();
    } else if (t.Is(kModify)) {
      Modify();
    } else if (t.Is(kDelete)) {
      Delete();
    } else if (t.Is(kReclassify)) {
      Reclassify();
    } else {
      WFlexer::PushBack();
      return semicolon;
    }
    // After a failed sub-statement the scanner delivers the ";" it skipped to.
    Next(t);
    semicolon = t.Is(kSemicolon);
    // A missing ";" is not reported here. The token goes back and is tried as the start of another
    // sub-statement.
    if (!semicolon) WFlexer::PushBack();
  }
}

}  // namespace WFupdate
