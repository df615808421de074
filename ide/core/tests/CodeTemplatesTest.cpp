// Code templates: the exact text and caret of each template, the dialogs'
// rules, InverseName, and every template's text compiled by the compiler
// inside a new module's skeleton.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compiler/tests/CompilerTestSupport.h"
#include "ide/core/CodeTemplates.h"

namespace {

using namespace CodeTemplates;
using Lines = std::vector<std::string>;

// A source window's text as the templates write into it: typing at the
// caret, Enter, and the indent step of a text window without tabs (blanks
// up to the next word of the line above, else four).
class Window : public Writer {
 public:
  // Text goes in at the caret and what stood to its right moves along. The caret ends behind the
  // new text, so successive writes join up. The text must hold no line break, because it stays
  // within one element of lines and line does not change.
  void Write(std::string_view text) override {
    lines[Line()].insert(Column(), text);
    column += static_cast<int32_t>(text.size());
  }
  void NewLine() override {
    // The tail is copied before the erase, which would otherwise lose it. With the caret in the
    // middle of a line, Enter thus splits the line and carries its right part down; at the end of
    // a line the new line is empty.
    std::string rest = lines[Line()].substr(Column());
    lines[Line()].erase(Column());
    lines.insert(lines.begin() + line + 1, rest);
    ++line;
    column = 0;
  }
  // The step is measured from the caret's column in the line above: the rest of a word there is
  // skipped, then the blanks after it. Below "  UPDATE @model", a caret at column 0 gets 2 blanks,
  // and one at column 2 gets 7 (six letters and a blank), which puts it under the "@".
  void Indent() override {
    std::string step(4, ' ');
    // Without a line above, or with one that ends at or before the caret, there is nothing to
    // align with and the step stays at four. The test also keeps substr from starting beyond the
    // end of that line, where it would throw.
    if (line > 0 && Column() < lines[Line() - 1].size()) {
      std::string_view rest = std::string_view(lines[Line() - 1]).substr(Column());
      size_t i = 0;
      while (i < rest.size() && rest[i] != ' ') ++i;
      while (i < rest.size() && rest[i] == ' ') ++i;
      // When i reaches the end of the line above, no further word follows there, so the four
      // blanks remain.
      if (i < rest.size() && i > 0) step.assign(i, ' ');
    }
    Write(step);
  }
  void GetCaret(int32_t& l, int32_t& c) override {
    l = line;
    c = column;
  }
  // The position is stored unchecked. The line must exist and the column must not exceed its
  // length, or the next Write or NewLine indexes outside the text.
  void SetCaret(int32_t l, int32_t c) override {
    line = l;
    column = c;
  }
  // Each line gets a line break, the last one included, so an empty last line adds one more break
  // to the source handed to the compiler.
  std::string Text() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
  size_t Line() const { return static_cast<size_t>(line); }
  size_t Column() const { return static_cast<size_t>(column); }
  Lines lines{""};
  int32_t line = 0;
  int32_t column = 0;
};

class Templates : public testing::Test {
 protected:
  // The choices behind Current() are shared by all tests of the process. Resetting them before and
  // after each test keeps a name or a cleared field from reaching the next one.
  void SetUp() override { Init(); }
  void TearDown() override { Init(); }
};

TEST_F(Templates, ModuleHeader) {
  Window w;
  InsertModuleHeader(w, "Shop", "07-03-2026", "Ann");
  EXPECT_EQ(w.lines, (Lines{"// Name:     Shop", "// Creation: 07-03-2026", "// LastEdit: 07-03-2026",
                            "// Author:   Ann", "// System:   VARN Wrenfold", "// Remarks:  ", "", "",
                            "MODULE Shop;", "", "", "", "END Shop", ""}));
  EXPECT_EQ(w.line, 5);
  EXPECT_EQ(w.column, 13);
  const std::string today = Today();
  // The date changes from run to run, so only its shape is checked. The length is asserted first
  // because the index checks below need those characters.
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '-');
  EXPECT_EQ(today[5], '-');
}

TEST_F(Templates, TaskTextAndCaret) {
  struct {
    Visibility visibility;
    const char* parameters;
    const char* first;
  } const cases[] = {
      {Visibility::kModule, "@model", "HIDDEN TASK Go @model;"},
      {Visibility::kOtherModules, "", "TASK Go;"},  // no blank before ";"
      {Visibility::kClients, "$a :$b", "CLIENT TASK Go $a :$b;"},
  };
  for (const auto& c : cases) {
    Window w;
    w.lines = {"x", "  "};
    w.SetCaret(1, 2);
    // From the second pass on, the name still holds "Go" from the pass before. TaskReady being
    // false right after this call shows that opening the dialog clears it, while the parameters
    // return to "@model".
    OpeningTask();
    EXPECT_EQ(Current().parameters, "@model");
    EXPECT_FALSE(TaskReady(Current()));
    Current().name = "Go";
    Current().parameters = c.parameters;
    Current().visibility = c.visibility;
    EXPECT_TRUE(TaskReady(Current()));
    Task(w);
    EXPECT_EQ(w.lines, (Lines{"x", std::string("  ") + c.first, "BEGIN", "  ", "END Go;", ""}));
    // The caret ends on the blank line between BEGIN and END, behind its two blanks, where the
    // body is typed.
    EXPECT_EQ(w.line, 3);
    EXPECT_EQ(w.column, 2);
  }
}

TEST_F(Templates, SelectStartsWithTwoBlanksOnlyAtColumnZero) {
  Current().to = "`m";
  Current().kind = SelectKind::kDescendants;
  EXPECT_TRUE(SelectReady(Current()));
  Window w;
  Select(w);
  EXPECT_EQ(w.lines, (Lines{"  FROM @model TO `m", "    SELECT DESCENDANTS "}));
  EXPECT_EQ(w.line, 1);
  // Four blanks, "SELECT", a blank, "DESCENDANTS" and the final blank make 4 + 6 + 1 + 11 + 1 =
  // 23, so the user goes on typing right behind the template.
  EXPECT_EQ(w.column, 23);
  Window indented;
  indented.lines = {"    "};
  indented.SetCaret(0, 4);
  Current().kind = SelectKind::kRelations;
  Select(indented);
  // Starting at column 4, the first line gets no blanks of its own, and the SELECT line is again
  // two columns deeper than FROM.
  EXPECT_EQ(indented.lines, (Lines{"    FROM @model TO `m", "      SELECT RELATIONS "}));
  Current().to.clear();
  EXPECT_FALSE(SelectReady(Current()));
}

TEST_F(Templates, NodeClassNamesAndTheUpdatePrefix) {
  OpeningNodeClass();
  Current().nodeClass = "$name";
  Window w;
  NodeClass(w);
  // A name that starts with "$" is a variable and stays unquoted; the plain name "Animal" further
  // down is put in quotes.
  EXPECT_EQ(w.lines, (Lines{"  UPDATE @model", "    ADD NODECLASS $name", "        PARENTS topNodeClass;", ""}));
  Current().nodeClass = "Animal";
  Current().alias = "beast";
  Current().base = "topReal";
  Current().updateInclude = false;
  Window bare;
  bare.lines = {"  "};
  bare.SetCaret(0, 2);
  NodeClass(bare);
  // The comparison is exact to the blank. The caret started at column 2, and ADD lands at column 4
  // as it does below an UPDATE line.
  EXPECT_EQ(bare.lines, (Lines{"    ADD NODECLASS 'Animal'", "    ALIAS 'beast'", "    BASE topReal",
                               "         PARENTS topNodeClass;", ""}));
  // The class name is still set here, so the missing parents alone make the dialog not ready.
  Current().nodeParents.clear();
  EXPECT_FALSE(NodeClassReady(Current()));
}

TEST_F(Templates, LinkClassWithItsInverse) {
  OpeningLinkClass();
  Current().linkClass = "hasPart";
  // An empty inverse field is filled from the link class name; one the user has typed into is
  // kept.
  EXPECT_EQ(FirstInverseNotification("hasPart", ""), "isPartOf");
  EXPECT_EQ(FirstInverseNotification("hasPart", "typed"), "typed");
  Current().inverse = "isPartOf";
  Current().cardinality = Cardinality::kOne;
  Window w;
  LinkClass(w);
  // Only the first cardinality was changed to ONE, so the inverse one still reads MANY.
  EXPECT_EQ(w.lines, (Lines{"  UPDATE @model", "    ADD LINKCLASS 'hasPart'", "        INVERSE 'isPartOf'",
                            "        PARENTS topLinkClass", "        CARDINALITY ONE MANY;", ""}));
  OpeningLinkClass();
  EXPECT_TRUE(Current().linkClass.empty());
  EXPECT_TRUE(Current().inverse.empty());
}

TEST_F(Templates, QualifierProperties) {
  OpeningQualifier();
  Current().qualifier = "q";
  Current().updateInclude = false;
  Window all;
  Qualifier(all);
  EXPECT_EQ(all.lines, (Lines{"    ADD QUALIFIER 'q'", "        SANCTIONED BY systemSanction",
                              "        PROPERTIES symmetrical asymmetrical antisymmetrical transitive irreflexive inverse",
                              "        INHERITANCE normal;", ""}));
  // Set to something other than normal first, so that the check after SetSanctioning(true) shows
  // the reset taking place.
  Current().inheritance = Inheritance::kNotInherited;
  SetSanctioning(true);
  EXPECT_EQ(Current().inheritance, Inheritance::kNormal);
  EXPECT_FALSE(Current().symmetrical || Current().antisymmetrical || Current().asymmetrical ||
               Current().transitive);
  // These two stay set while sanctioning is on, yet the PROPERTIES line then names sanctioning
  // alone. They show up again in the text once it is switched off.
  EXPECT_TRUE(Current().irreflexive && Current().inverseProperty);
  Window sanctioning;
  Qualifier(sanctioning);
  EXPECT_EQ(sanctioning.lines[2], "        PROPERTIES sanctioning");
  SetSanctioning(false);  // the values stay as they were
  Current().inheritance = Inheritance::kDefault;
  Window plain;
  Qualifier(plain);
  EXPECT_EQ(plain.lines[2], "        PROPERTIES irreflexive inverse");
  EXPECT_EQ(plain.lines[3], "        INHERITANCE default;");
}

// The pairs pin down the rules: "has" + X and "is" + X + "Of" are each other's inverse, a verb
// such as "uses" takes the "is...By" form, a lower-case noun is treated as X, and a name starting
// with a capital or an underscore gets the prefix "inverse". An empty name stays empty.
TEST_F(Templates, InverseNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"hasPart", "isPartOf"}, {"isPartOf", "hasPart"}, {"isA", "hasA"},       {"uses", "isUsedBy"},
      {"part", "isPartOf"},    {"contains", "isContaindBy"}, {"Parent", "inverseParent"},
      {"has", "isOf"},         {"is", "has"},          {"", ""},               {"_x", "inverse_x"},
  };
  for (const auto& [name, inverse] : cases) EXPECT_EQ(InverseName(name), inverse) << name;
  EXPECT_EQ(Quoted("$v"), "$v");
  EXPECT_EQ(Quoted("v"), "'v'");
}

// Every template, with each of its choices, inside the skeleton of a new
// module and the body of a task template: the compiler accepts the text.
TEST_F(Templates, EveryTemplateCompiles) {
  struct Statement {
    const char* what;
    // A std::function rather than a plain pointer, because the setters made by select carry their
    // kind with them.
    std::function<void()> set;
    void (*insert)(Writer&);
    const char* completion;  // typed after the template
  };
  // Builds the setter for one kind. The kind is captured by value, since the setter runs long
  // after this call has returned.
  auto select = [](SelectKind kind) {
    return [kind] {
      Current().to = "`m";
      Current().kind = kind;
    };
  };
  const Statement statements[] = {
      {"select parents", select(SelectKind::kParents), Select, "Animal;"},
      {"select children", select(SelectKind::kChildren), Select, "Animal;"},
      {"select ancestors", select(SelectKind::kAncestors), Select, "Animal;"},
      {"select descendants", select(SelectKind::kDescendants), Select, "Animal;"},
      {"select nodes", select(SelectKind::kNodes), Select, "?n.isSubclassOf.*.Animal;"},
      {"select links", select(SelectKind::kLinks), Select, "*.eats.*.Food;"},
      {"select relations", select(SelectKind::kRelations), Select, "*.eats.*.Food;"},
      {"node class", [] { Current().nodeClass = "Animal"; }, NodeClass, ""},
      {"node class, variable name, alias and base, no UPDATE",
       [] {
         Current().nodeClass = "$name";
         Current().alias = "beast";
         Current().base = "topReal";
         Current().updateInclude = false;
       },
       NodeClass, ""},
      {"link class", [] { Current().linkClass = "hasPart"; }, LinkClass, ""},
      {"link class with inverse and ONE ONE",
       [] {
         Current().linkClass = "hasPart";
         Current().inverse = InverseName("hasPart");
         Current().cardinality = Current().inverseCardinality = Cardinality::kOne;
       },
       LinkClass, ""},
      {"qualifier, every property", [] { Current().qualifier = "q"; }, Qualifier, ""},
      {"qualifier, sanctioning",
       [] {
         Current().qualifier = "q";
         SetSanctioning(true);
       },
       Qualifier, ""},
      {"qualifier, default inheritance, no UPDATE",
       [] {
         Current().qualifier = "q";
         Current().inheritance = Inheritance::kDefault;
         Current().updateInclude = false;
       },
       Qualifier, ""},
      {"qualifier, not inherited",
       [] {
         Current().qualifier = "q";
         Current().inheritance = Inheritance::kNotInherited;
       },
       Qualifier, ""},
  };
  for (Visibility visibility : {Visibility::kModule, Visibility::kOtherModules, Visibility::kClients}) {
    for (const Statement& s : statements) {
      // Drops the choices of the previous statement; an alias or a switched-off UPDATE would
      // otherwise turn up in the next template.
      Init();
      Window w;
      InsertModuleHeader(w, "Shop", "01-01-2026", "Ann");
      w.SetCaret(9, 0);  // the first empty line after MODULE
      OpeningTask();
      Current().name = "Go";
      // Declares the names the statements use: @model in FROM and UPDATE, $name as a node class
      // name and `m as the target of TO. Without them the body would refer to undeclared names.
      Current().parameters = "@model $name :`m";
      Current().visibility = visibility;
      Task(w);
      // Runs after Task, which has left the caret in the task's body, and before updateInclude is
      // read below.
      s.set();
      // Without "Include" the template continues an UPDATE the user wrote.
      if (!Current().updateInclude) {
        w.Write("  UPDATE @model");
        w.NewLine();
      }
      s.insert(w);
      // The select templates stop behind their keyword, so the class or path and the semicolon are
      // added here; the other templates are complete and add nothing.
      w.Write(s.completion);
      const kdltest::Compiled c = kdltest::Compile(w.Text());
      // EXPECT lets the loop go on, so one run reports each failing combination, with the whole
      // source and the compiler's messages.
      EXPECT_TRUE(c.ok) << s.what << "\n" << w.Text() << kdltest::Messages(c);
      EXPECT_EQ(kdltest::Validate(c.bytes), "") << s.what;
    }
  }
}

}  // namespace
