/*
 * Works out how an XML element is displayed by laying the rules that match it over default values
 * and filling the gaps from its parent's style. Rules are numbered from 1 in the order they were
 * added; the text store gives the first number for a key, and each rule links to the next of the
 * same key. ElementStyle builds the key, walks that chain, tests selectors against the element's
 * attributes, and merges with Override before Inherit. Because a child needs its parent's finished
 * style, a tree has to be styled from the root down.
 */
#include "foundation/CSS.h"

#include <cstring>

#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/TextStore.h"
#include "foundation/XMLelement.h"

namespace CSS {

// The caller owns the result and gives it back through DisposeRules.
StyleRules* CreateRules() {
  auto rules = Memory::New<StyleRules>();
  rules->store = TextStore::Create();
  return rules.release();
}

void DisposeRules(StyleRules*& rules) {
  if (rules == nullptr) return;
  for (StyleRule* rule : rules->rules) {
    Text::FreeList(rule->selectors);
    Memory::Delete(rule);
  }
  TextStore::Dispose(rules->store);
  Memory::Delete(rules);
}

// The returned rule stays owned by rules. Each rule is allocated separately, so its pointer
// survives growth of the vector.
StyleRule* AddRule(StyleRules* rules, std::string_view key, const StyleRec& style,
                   std::initializer_list<std::string_view> selectors) {
  if (rules == nullptr) return nullptr;
  StyleRule* rule = Memory::New<StyleRule>().release();
  rule->style = style;
  if (selectors.size() != 0) {
    rule->selectors = List::Create();
    for (std::string_view s : selectors) List::Append(rule->selectors, Text::FromString(s));
  }
  rules->rules.push_back(rule);
  // Taken after the push, so the size is the new rule's own number.
  auto number = static_cast<uint32_t>(rules->rules.size());
  uint32_t first = 0;
  if (!TextStore::FindString(first, key, rules->store)) {
    TextStore::Insert(rules->store, key, number);
  } else {
    // Only the first rule of a key is in the store, so later ones go at the tail. If rules 1 and 3
    // share the key and rule 5 is added, the walk goes from 1 to 3 and sets the next of 3 to 5.
    StyleRule* last = rules->rules[first - 1];
    while (last->next != 0) last = rules->rules[last->next - 1];
    last->next = number;
  }
  return rule;
}

void DefaultStyle(StyleRec& style) {
  style = StyleRec();
  style.textDecoration = 3;
  style.visibility = 1;
  style.colour = kNoColour;
  style.backgroundColour = kNoColour;
}

// Called once per matching rule, so where two rules set the same property the later one wins, and
// the flags accumulate for Inherit to test.
void Override(StyleRec& style, const StyleRec& rule) {
  const uint16_t set = rule.set;
  style.set |= set;
  if (set & kDisplay) style.display = rule.display;
  if (set & kFontStyle) style.fontStyle = rule.fontStyle;
  if (set & kFontWeight) style.fontWeight = rule.fontWeight;
  if (set & kFontSize) style.fontSize = rule.fontSize;
  if (set & kListStyle) style.listStyle = rule.listStyle;
  if (set & kTextDecoration) style.textDecoration = rule.textDecoration;
  if (set & kWidth) style.width = rule.width;
  if (set & kVerticalAlign) style.verticalAlign = rule.verticalAlign;
  if (set & kMargins) {
    style.marginTop = rule.marginTop;
    style.marginLeft = rule.marginLeft;
    style.marginRight = rule.marginRight;
    style.marginBottom = rule.marginBottom;
  }
  if (set & kBorder) style.border = rule.border;
  if (set & kVisibility) style.visibility = rule.visibility;
  if (set & kTextBefore) std::memcpy(style.textBefore, rule.textBefore, sizeof style.textBefore);
  if (set & kTextAfter) std::memcpy(style.textAfter, rule.textAfter, sizeof style.textAfter);
  if (set & kColour) style.colour = rule.colour;
  if (set & kBackgroundColour) style.backgroundColour = rule.backgroundColour;
}

// Font style, weight and list style go by value, so a rule that explicitly sets one of them to 0
// still takes the parent's. Font size and colours go by flag, which lets a rule set them to 0 and
// keep that.
void Inherit(StyleRec& style, const StyleRec& parent) {
  if (style.fontStyle == 0) style.fontStyle = parent.fontStyle;
  if (style.fontWeight == 0) style.fontWeight = parent.fontWeight;
  if (style.listStyle == 0) style.listStyle = parent.listStyle;
  if ((style.set & kFontSize) == 0) style.fontSize = parent.fontSize;
  if ((style.set & kColour) == 0) style.colour = parent.colour;
  if ((style.set & kBackgroundColour) == 0) style.backgroundColour = parent.backgroundColour;
}

const StyleRule* FindRule(const StyleRules* rules, std::string_view key) {
  uint32_t number = 0;
  if (rules == nullptr || !TextStore::FindString(number, key, rules->store)) return nullptr;
  if (number == 0 || number > rules->rules.size()) return nullptr;
  return rules->rules[number - 1];
}

const StyleRule* NextRule(const StyleRules* rules, const StyleRule* rule) {
  if (rules == nullptr || rule == nullptr || rule->next == 0 || rule->next > rules->rules.size()) {
    return nullptr;
  }
  return rules->rules[rule->next - 1];
}

// Splits at the first equals sign: lang|="en" gives the name lang, kBeginsWith and the value en.
// Blanks inside the quotes survive, since trimming comes before the quotes are removed.
bool SplitSelector(std::string_view selector, std::string_view& name, Operator& op, std::string_view& value) {
  selector = Cp1252::Trimmed(selector);
  size_t equals = selector.find('=');
  op = Operator::kExists;
  value = {};
  if (equals == std::string_view::npos) {
    name = selector;
  } else {
    size_t end = equals;
    op = Operator::kEquals;
    if (equals > 0 && selector[equals - 1] == '~') {
      op = Operator::kContains;
      --end;
    } else if (equals > 0 && selector[equals - 1] == '|') {
      op = Operator::kBeginsWith;
      --end;
    }
    name = Cp1252::Trimmed(selector.substr(0, end));
    value = Cp1252::Trimmed(selector.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
  }
  return !name.empty();
}

// A missing attribute fails under every operator. With an empty value, kContains and kBeginsWith
// accept any attribute that is present, while kEquals needs an empty one.
bool MatchSelector(std::string_view selector, XmlElement* element) {
  std::string_view name, value;
  Operator op;
  if (!SplitSelector(selector, name, op, value)) return false;
  Text::Holder attribute(Text::Create(0));
  if (!XMLelement::GetAttribute(attribute.get(), name, element)) return false;
  std::string_view actual = Text::View(attribute.get());
  switch (op) {
    case Operator::kExists: return true;
    case Operator::kEquals: return actual == value;
    case Operator::kContains: return actual.find(value) != std::string_view::npos;
    case Operator::kBeginsWith: return actual.starts_with(value);
  }
  return false;
}

void ElementStyle(StyleRec& style, const StyleRec* parent, XmlElement* element, const StyleRules* rules) {
  StyleRec defaults;
  DefaultStyle(defaults);
  if (parent == nullptr) parent = &defaults;
  // Copied before style is reset below; otherwise a shared record would pass on only defaults.
  const StyleRec inherited = *parent;  // parent may be style itself
  style = defaults;
  std::string key(XMLelement::TypeNameView(element));
  Text::Holder className(Text::Create(0));
  // The whole attribute value joins the key: p with class note looks up p.note only, not the rules
  // for plain p.
  if (XMLelement::GetAttribute(className.get(), "class", element)) {
    key += '.';
    key += Text::View(className.get());
  }
  bool matched = false;
  for (const StyleRule* rule = FindRule(rules, key); rule != nullptr; rule = NextRule(rules, rule)) {
    // Starts true, so a rule without selectors matches every element with its key.
    bool all = true;
    if (rule->selectors != nullptr) {
      for (auto* b = rule->selectors->first; b != nullptr && all; b = b->next) {
        for (int32_t i = b->low; i <= b->high && all; ++i) {
          all = MatchSelector(Text::View(static_cast<const TextRec*>(b->items[i])), element);
        }
      }
    }
    if (!all) continue;
    Override(style, rule->style);
    matched = true;
  }
  if (matched) {
    Inherit(style, inherited);
  } else {
    // Without a match, text decoration also comes from the parent, which Inherit does not do.
    style.fontStyle = inherited.fontStyle;
    style.fontWeight = inherited.fontWeight;
    style.listStyle = inherited.listStyle;
    style.textDecoration = inherited.textDecoration;
    style.colour = inherited.colour;
    style.backgroundColour = inherited.backgroundColour;
  }
}

int32_t NormaliseAngle(int32_t angle) {
  // The remainder keeps the sign of the angle: -90 stays -90 and becomes 270, while -720 gives 0.
  int32_t a = angle % 360;
  return a < 0 ? a + 360 : a;
}

}  // namespace CSS
