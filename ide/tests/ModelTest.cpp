// The window-free rules of the development environment: colour texts, the
// registered file types, the command-line word, the close prompt, the
// module named on a source line, and how a line is coloured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/WFcompiler.h"
#include "compiler/WFsymbol.h"
#include "ide/model/LineColours.h"
#include "ide/model/WrenfoldText.h"
#include "ide/tests/ColourLines.h"

namespace {

using LineColours::Colour;

TEST(WrenfoldText, ColoursReadAndWriteAsStored) {
  struct Case {
    const char* text;
    uint32_t colour;
  };
  const Case reads[] = {{"FF0000", 0xFF0000}, {"0", 0},       {"xyz", 0},        {"", 0},
                        {"  80ffff", 0x80FFFF}, {"FF00zz", 0xFF00}, {"0000FF", 0xFF}};
  for (const Case& c : reads) EXPECT_EQ(WrenfoldText::ParseColour(c.text), c.colour) << c.text;
  EXPECT_EQ(WrenfoldText::ColourText(0), "0");
  EXPECT_EQ(WrenfoldText::ColourText(0xFF0000), "FF0000");
  EXPECT_EQ(WrenfoldText::ColourText(0xFF), "FF");
  for (uint32_t c : {0u, 1u, 0x80FFFFu, 0xFF80FFu, 0xFFFFFFu}) {
    EXPECT_EQ(WrenfoldText::ParseColour(WrenfoldText::ColourText(c)), c);
  }
}

// The open command quotes the program file too: a folder with blanks
// still names one program, and the first word of the command is it.
TEST(WrenfoldText, TheOpenCommandQuotesTheProgram) {
  std::string program = "/opt/my tools/wrenfold";
  auto entries = WrenfoldText::FileTypeEntries(program);
  ASSERT_EQ(entries.size(), 8u);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& e : entries) got.emplace_back(e.key, e.value);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{".kdl", "kdlfile"}));
  EXPECT_EQ(got[1].second, "VARN KDL File");
  EXPECT_EQ(got[2].second, program + ",1");
  EXPECT_EQ(got[3].first, "kdlfile\\shell\\open\\command");
  EXPECT_EQ(got[3].second, "\"/opt/my tools/wrenfold\" \"%1\"");
  EXPECT_EQ(got[5].second, "Wrenfold Project");
  EXPECT_EQ(got[7].first, "prjfile\\shell\\open\\command");
  EXPECT_EQ(WrenfoldText::FirstArgument(got[7].second), program);
}

TEST(WrenfoldText, TheFirstArgumentKeepsQuotedBlanks) {
  EXPECT_EQ(WrenfoldText::FirstArgument("\"my file.kdl\" other"), "my file.kdl");
  EXPECT_EQ(WrenfoldText::FirstArgument("a.kdl b.kdl"), "a.kdl");
  EXPECT_EQ(WrenfoldText::FirstArgument("  a.kdl"), "a.kdl");
  EXPECT_EQ(WrenfoldText::FirstArgument(""), "");
  EXPECT_EQ(WrenfoldText::FirstArgument("\"open"), "open");
}

// The question survives a long file name: the name is shortened at its
// front, the text stays within 80 characters.
TEST(WrenfoldText, TheSaveQuestionKeepsItsQuestion) {
  EXPECT_EQ(WrenfoldText::SaveQuestion("Demo.kdl"),
            "The file Demo.kdl has changed!||||Do you want to save the changes?");
  std::string longName = "a_module_with_a_rather_long_descriptive_name_Lists.kdl";
  std::string q = WrenfoldText::SaveQuestion(longName);
  EXPECT_LE(q.size(), WrenfoldText::kQuestionLength);
  EXPECT_EQ(q.rfind("Do you want to save the changes?"), q.size() - 32);
  EXPECT_EQ(q.find("The file ..."), 0u);
  EXPECT_NE(q.find("name_Lists.kdl has changed!"), std::string::npos);
  // Exactly at the limit nothing is shortened.
  std::string fits(22, 'x');
  EXPECT_EQ(WrenfoldText::SaveQuestion(fits).size(), 80u);
  EXPECT_NE(WrenfoldText::SaveQuestion(fits).find(fits), std::string::npos);
}

TEST(WrenfoldText, TheModuleOnASourceLine) {
  struct Case {
    const char* line;
    bool found;
    const char* module;
    const char* task;
  };
  const Case cases[] = {
      {"IMPORT Lists;", true, "Lists", ""},
      {"IMPORT Lists, Sets;", true, "Lists,", ""},  // a comma does not end the word
      {"  Lists.Sort(x)", true, "Lists", "Sort(x)"},
      {"Lists.Sort(x) more", true, "Lists", "Sort(x)"},
      {"x := 1;", false, "", ""},
      {"IMPORT", false, "", ""},
      {"   ", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string module, task;
    EXPECT_EQ(WrenfoldText::ImportTarget(c.line, module, task), c.found) << c.line;
    EXPECT_EQ(module, c.module) << c.line;
    EXPECT_EQ(task, c.task) << c.line;
  }
}

TEST(WrenfoldText, PathsAndNames) {
  EXPECT_EQ(WrenfoldText::FileNameOf("C:\\src\\Demo.kdl"), "Demo.kdl");
  EXPECT_EQ(WrenfoldText::FileNameOf("/src/Demo.kdl"), "Demo.kdl");
  EXPECT_EQ(WrenfoldText::FileNameOf("Demo.kdl"), "Demo.kdl");
  EXPECT_TRUE(WrenfoldText::SamePath("/a/b\\c.kdl", "/a/b/c.kdl"));
  EXPECT_FALSE(WrenfoldText::SamePath("/a/C.kdl", "/a/c.kdl"));
  EXPECT_EQ(WrenfoldText::CaretText(0, 0), "Ln: 1 Col: 1");
  EXPECT_EQ(WrenfoldText::CaretText(41, 6), "Ln: 42 Col: 7");
}

// The pieces of a line as (text, colour).
std::vector<std::pair<std::string, Colour>> Pieces(std::string_view line, bool error = false) {
  WFcompiler::Init();
  std::vector<LineColours::Run> runs;
  LineColours::Split(line, error, runs);
  std::vector<std::pair<std::string, Colour>> out;
  size_t at = 0;
  for (const auto& r : runs) {
    EXPECT_EQ(r.start, at) << "runs cover the line";
    at = r.start + r.length;
    out.emplace_back(std::string(line.substr(r.start, r.length)), r.colour);
  }
  EXPECT_EQ(at, line.size());
  return out;
}

using P = std::vector<std::pair<std::string, Colour>>;

TEST(LineColours, StringsRemarksKeywordsAndClasses) {
  EXPECT_EQ(Pieces("x := 'a//b' // note"),
            (P{{"x", Colour::kVariable}, {" := ", Colour::kNormal}, {"'a//b'", Colour::kString},
               {" // ", Colour::kNormal}, {"note", Colour::kRemark}}));
  EXPECT_EQ(Pieces("// all of it, MODULE"), (P{{"// ", Colour::kNormal}, {"all of it, MODULE", Colour::kRemark}}));
  EXPECT_EQ(Pieces("MODULE Demo; #checking on"),
            (P{{"MODULE", Colour::kKeyword}, {" ", Colour::kNormal}, {"Demo", Colour::kVariable},
               {"; #", Colour::kNormal}, {"checking", Colour::kKeyword}, {" ", Colour::kNormal},
               {"on", Colour::kKeyword}}));
  EXPECT_EQ(Pieces("%x@db.topNode \\IFDEBUG NIL"),
            (P{{"%x", Colour::kVariable}, {"@", Colour::kNormal}, {"db", Colour::kVariable},
               {".", Colour::kNormal}, {"topNode", Colour::kBasic}, {" ", Colour::kNormal},
               {"\\IFDEBUG", Colour::kMeta}, {" ", Colour::kNormal}, {"NIL", Colour::kKeyword}}));
  EXPECT_EQ(Pieces("\t\"open"), (P{{"\t", Colour::kNormal}, {"\"open", Colour::kString}}));
  EXPECT_TRUE(Pieces("").empty());
}

// The runs of a line as its words and separators give them one by one
// (WFsymbol::ClassifyWord): the separators, then the word, whose colour is
// looked up afresh (a remark takes the rest of the line after separators
// holding "//").
std::vector<LineColours::Run> RunsOneByOne(std::string_view text, bool error) {
  std::vector<LineColours::Run> runs;
  auto add = [&](size_t start, size_t length, Colour colour) {
    if (length > 0) runs.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(length), colour});
  };
  size_t position = 0;
  while (position < text.size()) {
    std::string_view word, separators;
    const size_t start = position;
    position = WFsymbol::ClassifyWord(text, position, word, separators);
    const size_t wordStart = start + separators.size();
    Colour colour;
    if (separators.find("//") != std::string_view::npos) {
      word = text.substr(wordStart);
      position = text.size();
      colour = Colour::kRemark;
    } else if (error) {
      colour = Colour::kError;
    } else if (!word.empty() && (word[0] == '"' || word[0] == '\'')) {
      colour = Colour::kString;
    } else if (!word.empty() && word[0] == '\\') {
      colour = Colour::kMeta;
    } else {
      colour = word.empty() ? Colour::kVariable : LineColours::WordColour(word);
    }
    add(start, separators.size(), Colour::kNormal);
    add(wordStart, word.size(), colour);
  }
  return runs;
}

// However a line's words fall in the kept colours, its runs are those of
// its words and separators taken one by one, on plain and error lines.
TEST(LineColours, RunsAreTheLinesWordsAndSeparatorsOneByOne) {
  WFcompiler::Init();
  std::vector<LineColours::Run> runs;
  for (int pass = 0; pass < 2; ++pass) {  // the second with the colours kept from the first
    for (const std::string& line : wftest::ColourLines()) {
      for (bool error : {false, true}) {
        LineColours::Split(line, error, runs);
        ASSERT_EQ(runs, RunsOneByOne(line, error)) << "line \"" << line << "\" error " << error;
      }
    }
  }
}

// A word's colour follows the symbol table as entries come and go and
// scopes are entered and left, though colours of words are kept between
// lines.
TEST(LineColours, ColoursFollowTheSymbolTableAsItChanges) {
  WFcompiler::Init();
  auto colourOf = [](std::string_view word) {
    std::vector<LineColours::Run> runs;
    LineColours::Split(word, false, runs);
    return runs.size() == 1 ? runs[0].colour : Colour::kNormal;
  };
  EXPECT_EQ(colourOf("Grocer"), Colour::kVariable);
  const int32_t grocer = WFsymbol::Enter("Grocer", 1950);  // a system class's code
  ASSERT_GE(grocer, 0);
  EXPECT_EQ(colourOf("Grocer"), Colour::kBasic);
  WFsymbol::Delete(grocer);
  EXPECT_EQ(colourOf("Grocer"), Colour::kVariable);
  WFsymbol::EnterScope(7);
  ASSERT_GE(WFsymbol::Enter("Grocer", 3001), 0);  // a keyword's code, in the module's scope
  EXPECT_EQ(colourOf("Grocer"), Colour::kKeyword);
  WFsymbol::LeaveScope();
  EXPECT_EQ(colourOf("Grocer"), Colour::kVariable);
  WFcompiler::Init();
}

// On an error line words take the error colour; separators stay normal
// and a remark stays a remark.
TEST(LineColours, AnErrorLine) {
  EXPECT_EQ(Pieces("IF 'x' THEN // why", true),
            (P{{"IF", Colour::kError}, {" ", Colour::kNormal}, {"'x'", Colour::kError},
               {" ", Colour::kNormal}, {"THEN", Colour::kError}, {" // ", Colour::kNormal},
               {"why", Colour::kRemark}}));
}

}  // namespace
