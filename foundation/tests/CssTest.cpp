/*
 * Checks how style rules combine into the style of one XML element: which rules match by tag,
 * class and attribute selectors, what a later rule overrides and what comes down from the parent.
 * The tests of ElementStyle fill a rule set with AddRule, parse a small text into an Element, and
 * look at the resulting StyleRec by field or as one text. A rule set is released by hand at the
 * end of its test. Selector matching and the reduction of angles to 0 to 359 are checked on their
 * own, without rules.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/CSS.h"
#include "foundation/Text.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLelement.h"

namespace {

// The first element of a parsed text.
class Element {
 public:
  // The text is needed only while parsing and goes with its holder at the end of the constructor;
  // the document stays until the destructor.
  explicit Element(const std::string& xml) : doc_(XMLDocument::Create()) {
    Text::Holder text(Text::FromString(xml));
    EXPECT_EQ(XMLDocument::Parse(text.get(), doc_), 0);
    XMLelement::FirstChild(element_, XMLDocument::Root(doc_));
  }
  ~Element() { XMLDocument::Dispose(doc_); }
  XmlElement* get() const { return element_; }

 private:
  XmlDoc* doc_;
  // Found through the root of doc_ and not disposed of separately, so use it only while the
  // Element lives.
  XmlElement* element_ = nullptr;
};

// Joins the fields into one text, so that a single comparison covers them and a failure prints
// both styles in full. The braces widen the small fields to int, since the list needs one type. A
// field missing here is not compared.
std::string Describe(const StyleRec& s) {
  std::string d;
  for (int v : {int{s.set}, int{s.display}, int{s.fontStyle}, int{s.fontWeight}, int{s.fontSize},
                int{s.listStyle}, int{s.textDecoration}, int{s.width}, int{s.verticalAlign}, s.marginTop,
                s.marginLeft, s.marginRight, s.marginBottom, s.border, int{s.visibility}}) {
    d += std::to_string(v) + ",";
  }
  return d + s.textBefore + "," + s.textAfter + "," + std::to_string(s.colour) + "," +
         std::to_string(s.backgroundColour);
}

StyleRec ParentStyle() {
  StyleRec p;
  CSS::DefaultStyle(p);
  // fontStyle, fontWeight, listStyle and backgroundColour are left out of this mask on purpose of
  // the tests below: they are inherited by their values, whatever the parent's set says.
  p.set = CSS::kDisplay | CSS::kFontSize | CSS::kMargins | CSS::kColour;
  p.display = 2;
  p.fontStyle = 1;
  p.fontWeight = 2;
  p.fontSize = 5;
  p.listStyle = 4;
  p.textDecoration = 1;
  p.marginTop = 7;
  p.border = 3;
  p.visibility = 0;
  std::strcpy(p.textBefore, "> ");
  p.colour = 0x00FF0000;
  p.backgroundColour = 0x000000FF;
  return p;
}

TEST(Css, Defaults) {
  StyleRec s;
  // The 9 shows that DefaultStyle overwrites old contents. Text decoration 3, visibility 1 and the
  // colours are not all 0, so a zeroed record is not the default style.
  s.display = 9;
  CSS::DefaultStyle(s);
  EXPECT_EQ(s.set, 0);
  EXPECT_EQ(s.display, 0);
  EXPECT_EQ(s.textDecoration, 3);
  EXPECT_EQ(s.visibility, 1);
  EXPECT_EQ(s.colour, CSS::kNoColour);
  EXPECT_EQ(s.backgroundColour, CSS::kNoColour);
  EXPECT_STREQ(s.textBefore, "");
}

TEST(Css, WithoutRuleOnlySomePropertiesComeFromTheParent) {
  StyleRules* rules = CSS::CreateRules();
  Element e("<p/>");
  const StyleRec parent = ParentStyle();
  StyleRec s;
  CSS::ElementStyle(s, &parent, e.get(), rules);
  // The parent's display, font size, margin, border, visibility and text before are not copied
  // here, so the comparison fails if one of them is inherited with a value other than the default.
  StyleRec expected;
  CSS::DefaultStyle(expected);
  expected.fontStyle = 1;
  expected.fontWeight = 2;
  expected.listStyle = 4;
  expected.textDecoration = 1;
  expected.colour = 0x00FF0000;
  expected.backgroundColour = 0x000000FF;
  EXPECT_EQ(Describe(s), Describe(expected));
  CSS::DisposeRules(rules);
}

TEST(Css, MatchedRulesOverrideThenInherit) {
  StyleRules* rules = CSS::CreateRules();
  StyleRec first{}, second{};
  // Only the properties named in set count for a rule: the second one leaves out the margins, so
  // its zeros do not erase the margins of the first.
  first.set = CSS::kDisplay | CSS::kMargins | CSS::kFontWeight;
  first.display = 1;
  first.marginTop = 1;
  first.marginBottom = 4;
  first.fontWeight = 3;
  second.set = CSS::kDisplay | CSS::kTextAfter | CSS::kBackgroundColour;
  second.display = 4;
  std::strcpy(second.textAfter, ";");
  second.backgroundColour = 0x00112233;
  CSS::AddRule(rules, "p", first);
  CSS::AddRule(rules, "p", second);
  // This rule has another tag as its key and must not affect the p element.
  CSS::AddRule(rules, "q", second);

  Element e("<p/>");
  const StyleRec parent = ParentStyle();
  StyleRec s;
  CSS::ElementStyle(s, &parent, e.get(), rules);
  // The result names what either matching rule sets. The parent's font size and colour bits are
  // not added, even though those values are inherited.
  EXPECT_EQ(s.set, CSS::kDisplay | CSS::kMargins | CSS::kFontWeight | CSS::kTextAfter | CSS::kBackgroundColour);
  EXPECT_EQ(s.display, 4);                   // the later rule wins
  EXPECT_EQ(s.marginTop, 1);                 // all four margins from the rule
  EXPECT_EQ(s.marginBottom, 4);
  EXPECT_EQ(s.fontWeight, 3);                // set, not inherited
  EXPECT_EQ(s.fontStyle, 1);                 // 0, so inherited
  EXPECT_EQ(s.listStyle, 4);
  EXPECT_EQ(s.fontSize, 5);                  // not set, so inherited
  EXPECT_EQ(s.colour, 0x00FF0000u);
  EXPECT_EQ(s.backgroundColour, 0x00112233u);
  EXPECT_EQ(s.textDecoration, 3);            // not inherited once a rule matched
  EXPECT_EQ(s.border, 0);
  EXPECT_EQ(s.visibility, 1);
  EXPECT_STREQ(s.textBefore, "");
  EXPECT_STREQ(s.textAfter, ";");

  // Without a parent the defaults stand in; the style may be its own parent.
  CSS::ElementStyle(s, nullptr, e.get(), rules);
  // s still held the inherited 0x00FF0000 from the call before, so this also shows that old
  // contents do not survive.
  EXPECT_EQ(s.colour, CSS::kNoColour);
  CSS::ElementStyle(s, &s, e.get(), rules);
  EXPECT_EQ(s.display, 4);
  CSS::DisposeRules(rules);
}

TEST(Css, ClassKeyAndSelectors) {
  StyleRules* rules = CSS::CreateRules();
  StyleRec bold{};
  bold.set = CSS::kFontWeight;
  bold.fontWeight = 1;
  CSS::AddRule(rules, "p.note", bold);
  StyleRec italic{};
  italic.set = CSS::kFontStyle;
  italic.fontStyle = 2;
  // The selector "id" asks only that the attribute is there, so an empty id matches.
  CSS::AddRule(rules, "s", italic, {"lang|=en", "id"});

  struct Case {
    const char* xml;
    uint16_t set;
  } cases[] = {
      {"<p class='note'/>", CSS::kFontWeight},
      {"<p class='other'/>", 0},
      {"<p/>", 0},
      {"<s lang='english' id=''/>", CSS::kFontStyle},
      {"<s lang='ten' id='1'/>", 0},
      {"<s lang='english'/>", 0},  // every selector must match
  };
  for (const Case& c : cases) {
    Element e(c.xml);
    StyleRec s;
    CSS::ElementStyle(s, nullptr, e.get(), rules);
    // The two rules set different bits, so set alone tells which of them matched.
    EXPECT_EQ(s.set, c.set) << c.xml;
  }
  CSS::DisposeRules(rules);
}

TEST(Css, SelectorOperators) {
  Element e("<a lang='english' v='a&amp;b' empty=''/>");
  // "=" compares the whole value, "|=" its beginning and "~=" any part of it. Blanks and quotes
  // around the value are dropped, and the value is compared after XML decoding, so &amp; matches a
  // plain &. An empty beginning fits an empty value, but a selector without a name matches
  // nothing.
  struct Case {
    const char* selector;
    bool match;
  } cases[] = {
      {"lang", true},        {"missing", false},      {"lang=english", true},  {"lang=eng", false},
      {"lang|=en", true},    {"lang|=glish", false},  {"lang~=glis", true},    {"lang~=x", false},
      {"v='a&b'", true},     {" lang = \"english\" ", true}, {"empty=", true}, {"empty|=", true},
      {"=x", false},         {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CSS::MatchSelector(c.selector, e.get()), c.match) << c.selector;
}

TEST(Css, NormaliseAngle) {
  // The % of C++ keeps the sign of the dividend: -90 % 360 is -90, and 360 is added to give 270.
  // -360 leaves 0 and must stay 0, not become 360. INT32_MIN leaves -128, which gives 232.
  const std::pair<int32_t, int32_t> cases[] = {{-90, 270}, {450, 90},   {360, 0},   {0, 0},
                                               {-360, 0},  {359, 359},  {-1, 359},  {720, 0},
                                               {INT32_MAX, INT32_MAX % 360},
                                               {INT32_MIN, INT32_MIN % 360 + 360}};
  for (auto [in, out] : cases) EXPECT_EQ(CSS::NormaliseAngle(in), out) << in;
}

}  // namespace
