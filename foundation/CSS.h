// Display styles of XML elements: style rules keyed by element name (or
// name "." class) with attribute selectors; properties a matching rule leaves
// unset are inherited from the parent element's style.
//
// Selector operators are this program's own: "=" exact value, "~=" the value
// contains the text, "|=" the value begins with it, a bare name: the
// attribute exists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

struct ListRec;
struct TextRec;
struct TextStoreRec;
struct XmlElement;

struct StyleRec {
  uint16_t set = 0;  // one flag per property, CSS::kDisplay ... CSS::kBackgroundColour
  uint8_t display = 0;
  uint8_t fontStyle = 0;
  uint8_t fontWeight = 0;
  uint8_t fontSize = 0;
  uint8_t listStyle = 0;
  uint8_t textDecoration = 0;
  uint8_t width = 0;
  uint8_t verticalAlign = 0;
  int32_t marginTop = 0;
  int32_t marginLeft = 0;
  int32_t marginRight = 0;
  int32_t marginBottom = 0;
  int32_t border = 0;
  uint8_t visibility = 0;
  char textBefore[21] = {};
  char textAfter[21] = {};
  uint32_t colour = 0;            // the top byte 1: no colour
  uint32_t backgroundColour = 0;
};

// One rule: its style, its selectors and the next rule of the same key.
struct StyleRule {
  StyleRec style;
  ListRec* selectors = nullptr;  // of TextRec, nullptr for none
  uint32_t next = 0;             // number of the next rule of the key, 0 for none
};

// Rules under their keys: the store maps a key to the number of its first
// rule; rule n is rules[n - 1].
struct StyleRules {
  TextStoreRec* store = nullptr;
  std::vector<StyleRule*> rules;
};

namespace CSS {

// Set flags, in the order of the properties (the four margins are one).
enum : uint16_t {
  kDisplay = 1u << 0,
  kFontStyle = 1u << 1,
  kFontWeight = 1u << 2,
  kFontSize = 1u << 3,
  kListStyle = 1u << 4,
  kTextDecoration = 1u << 5,
  kWidth = 1u << 6,
  kVerticalAlign = 1u << 7,
  kMargins = 1u << 8,
  kBorder = 1u << 9,
  kVisibility = 1u << 10,
  kTextBefore = 1u << 11,
  kTextAfter = 1u << 12,
  kColour = 1u << 13,
  kBackgroundColour = 1u << 14,
};

constexpr uint32_t kNoColour = 0x01000000;

StyleRules* CreateRules();
void DisposeRules(StyleRules*& rules);
// Appends a rule to the key's rules (after those already there).
StyleRule* AddRule(StyleRules* rules, std::string_view key, const StyleRec& style,
                   std::initializer_list<std::string_view> selectors = {});

// Everything 0 or empty, except text decoration 3, visibility 1 and no
// colours.
void DefaultStyle(StyleRec& style);
// The style of element from the rules of its key whose selectors all match,
// completed from the parent's style (nullptr: the defaults).
void ElementStyle(StyleRec& style, const StyleRec* parent, XmlElement* element, const StyleRules* rules);
// Sets the properties that rule sets, and its flags.
void Override(StyleRec& style, const StyleRec& rule);
// Takes from parent what a matched style leaves open: font style, weight and
// list style when 0; font size and both colours when not set.
void Inherit(StyleRec& style, const StyleRec& parent);
// The first rule of a key; nullptr when there is none.
const StyleRule* FindRule(const StyleRules* rules, std::string_view key);
const StyleRule* NextRule(const StyleRules* rules, const StyleRule* rule);

enum class Operator { kExists, kEquals, kContains, kBeginsWith };
// Splits a selector into attribute name, operator and value (quotes around
// the value removed); false for a selector without a name.
bool SplitSelector(std::string_view selector, std::string_view& name, Operator& op, std::string_view& value);
bool MatchSelector(std::string_view selector, XmlElement* element);

// The angle brought into 0 <= angle < 360 by whole turns.
int32_t NormaliseAngle(int32_t angle);

}  // namespace CSS
