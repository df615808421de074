// The scanner's edge cases and the symbol table's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlexer.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"

namespace {

using WFlexer::TokenRecord;

// The tokens of a text as "code" (or "code:text" for names and literals),
// and the messages as "number@line:column".
struct Scanned {
  std::vector<std::string> tokens;
  std::vector<std::string> errors;
};

Scanned Scan(const std::string& text, bool expression = false) {
  WFcompiler::Init();
  WFerrors::Reset();
  WFstrings::Clear();
  WFlexer::TextLines lines(text);
  WFlexer::Start(lines, "s.kdl");
  WFlexer::SetExpressionMode(expression);
  Scanned s;
  TokenRecord t;
  for (int guard = 0; guard < 1000 && WFlexer::NextToken(t); ++guard) {
    std::string item = std::to_string(t.code);
    if (t.code == WFtokens::kString || t.code == WFtokens::kNumber) {
      item += ":" + std::string(WFstrings::Get(t.value));
    } else if (t.length > 0) {
      item += ":" + std::string(t.Name());
    }
    s.tokens.push_back(item);
  }
  for (int32_t i = 0; i < WFerrors::Count(); ++i) {
    const WFerrors::CompileError& e = WFerrors::Entry(i);
    s.errors.push_back(std::to_string(e.number) + "@" + std::to_string(e.line) + ":" +
                       std::to_string(e.column));
  }
  WFlexer::Stop();
  return s;
}

using Tokens = std::vector<std::string>;

TEST(Scanner, EdgeCases) {
  // A block remark that closes on its own line still runs to a later "*/".
  EXPECT_EQ(Scan("/* x */ MODULE\nTASK */ END").tokens, Tokens({"8:END"}));
  // Identifier, minus and digit: a negative number outside expressions.
  EXPECT_EQ(Scan("a-1").tokens, Tokens({"1000:a", "1013:-1"}));
  EXPECT_EQ(Scan("a-1", true).tokens, Tokens({"1000:a", "2012", "1013:1"}));
  // A lone sigil: error 3 (identifier expected) and a skip to ";".
  Scanned s = Scan("$ x; y");
  EXPECT_EQ(s.tokens, Tokens({"2015", "1000:y"}));
  EXPECT_EQ(s.errors, Tokens({"3@0:1"}));
  // Empty strings and quotes inside the other kind of quotes.
  EXPECT_EQ(Scan("'' \"a'b\" 'c\"d'").tokens, Tokens({"1006:", "1006:a'b", "1006:c\"d"}));
  // Digits followed by a letter: error 32 at the letter.
  EXPECT_EQ(Scan("12ab").errors, Tokens({"32@0:2"}));
  // A comma anywhere: error 29; CR before LF is no character at all.
  EXPECT_EQ(Scan("a,b\r\nc\r\n").errors, Tokens({"29@0:1"}));
  EXPECT_EQ(Scan("a,b\r\nc\r\n").tokens, Tokens({"1000:a", "1000:b", "1000:c"}));
  // "=" is EQUALS; ":=" only in expressions; "/" a remark error outside.
  EXPECT_EQ(Scan("= :=", true).tokens, Tokens({"63", "2010"}));
  EXPECT_EQ(Scan("x / y\nz").errors, Tokens({"1@0:2"}));
  EXPECT_EQ(Scan("x / y\nz").tokens, Tokens({"1000:x", "1000:z"}));
  // Words are case-sensitive: "module" is an identifier.
  EXPECT_EQ(Scan("module MODULE topNode").tokens, Tokens({"1000:module", "1:MODULE", "1901:topNode"}));
}

TEST(Scanner, LongLinesNamesAndLiteralsNeverOverflow) {
  std::string name(5000, 'a');
  Scanned s = Scan(name + " '" + std::string(100000, 'x') + "' " + std::string(3000, '7') + ";");
  ASSERT_EQ(s.tokens.size(), 4u);
  EXPECT_EQ(s.tokens[0], "1000:" + std::string(40, 'a'));  // names are cut to 40
  EXPECT_EQ(s.tokens[1], "1006:" + std::string(255, 'x'));
  EXPECT_EQ(s.tokens[2], "1013:" + std::string(255, '7'));
  EXPECT_EQ(s.errors, Tokens({"48@0:5001", "48@0:105004"}));
}

TEST(Scanner, PushBackDeliversTheTokenAgain) {
  WFcompiler::Init();
  WFlexer::TextLines lines("a b");
  WFlexer::Start(lines, "s.kdl");
  TokenRecord t;
  WFlexer::NextToken(t);
  WFlexer::PushBack();
  WFlexer::PushBack();
  WFlexer::NextToken(t);
  EXPECT_EQ(t.Name(), "a");
  WFlexer::NextToken(t);
  EXPECT_EQ(t.Name(), "b");
  EXPECT_FALSE(WFlexer::NextToken(t));
  WFlexer::Stop();
}

TEST(SymbolTable, ScopesLevelsAndAFullTable) {
  WFcompiler::Init();
  WFsymbol::ClearUser();
  int32_t module = WFsymbol::Enter("M", WFtokens::kModuleName);
  WFsymbol::EnterScope(module);
  int32_t x = WFsymbol::Enter("%x", WFtokens::kClassVar);
  EXPECT_TRUE(WFsymbol::Lookup("%x").found);
  WFsymbol::LeaveScope();
  EXPECT_FALSE(WFsymbol::Lookup("%x").found);  // only in M's scope
  EXPECT_EQ(WFsymbol::LookupInScope("%x", module).index, x);
  // Leaving an import level keeps only that level's task names.
  WFsymbol::EnterLevel();
  int32_t task = WFsymbol::Enter("Task", WFtokens::kTaskName);
  WFsymbol::Enter("%local", WFtokens::kClassVar);
  WFsymbol::LeaveLevel();
  EXPECT_EQ(WFsymbol::Code(task), WFtokens::kTaskName);
  EXPECT_FALSE(WFsymbol::Lookup("%local").found);
  // Reserved words survive ClearUser; the table fills up without a hang.
  WFsymbol::ClearUser();
  EXPECT_EQ(WFsymbol::Lookup("MODULE").code, WFtokens::kModule);
  int entered = 0;
  while (WFsymbol::Enter("n" + std::to_string(entered), WFtokens::kClassName) >= 0) ++entered;
  EXPECT_EQ(entered, WFsymbol::kSize - WFtokens::kReservedWordCount);
  EXPECT_FALSE(WFsymbol::Lookup("absent").found);
  WFsymbol::ClearUser();
  EXPECT_GE(WFsymbol::Enter("again", WFtokens::kClassName), 0);
}

}  // namespace
