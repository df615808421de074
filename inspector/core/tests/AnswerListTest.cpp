// The answer dialog's tree: plain answers, link triples nested under their
// tails (a tail's further links after its first, in answer order; a chain
// of triples one level deeper each), end-of-line items skipped, a link
// class without its qualifier and node read as a plain item; the
// connector marks, the clipboard text and the preselection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/core/AnswerList.h"

namespace {

// One answer item written "name/type+flags" (type 1 and flags 0 left out);
// its identifier is the name's first letter.
NListRec* Answer(const std::vector<std::string>& items) {
  NListRec* list = NList::Create();
  for (const std::string& item : items) {
    std::string name = item.substr(0, item.find_first_of("/+"));
    int32_t type = 1, flags = 0;
    if (size_t slash = item.find('/'); slash != std::string::npos) type = std::stoi(item.substr(slash + 1));
    if (size_t plus = item.find('+'); plus != std::string::npos) flags = std::stoi(item.substr(plus + 1), nullptr, 16);
    TextRec* text = Text::FromString(name);
    NList::Add(list, text, Ident{3, static_cast<int32_t>(name.empty() ? 0 : name[0])}, flags, type, false);
    Text::Dispose(text);
  }
  return list;
}

// "level:name" per item.
std::vector<std::string> Tree(const std::vector<V3list::Item>& items) {
  std::vector<std::string> lines;
  for (const V3list::Item& item : items) lines.push_back(std::to_string(item.level) + ":" + item.node.name);
  return lines;
}

TEST(AnswerList, TheAnswerAsATree) {
  struct Case {
    std::vector<std::string> answer;
    std::vector<std::string> tree;
  } cases[] = {
      {{}, {}},
      {{"A", "B/15", "C/3"}, {"0:A", "0:B", "0:C"}},
      {{"A", "eol/16", "eol/16", "B", "eol/16"}, {"0:A", "0:B"}},
      // A link: the head under its tail, named with link class and qualifier.
      {{"C", "likes/4+20", "often/5", "D"}, {"0:C", "1:likes often D"}},
      {{"C", "likes/4+20", "often/5", "[P: x]/15", "E"}, {"0:C", "1:likes often [P: x]", "0:E"}},
      // A continuation from the head: one level deeper.
      {{"D", "likes/4+20", "often/5", "C", "likes/4+20", "often/5", "D", "eol/16", "X"},
       {"0:D", "1:likes often C", "2:likes often D", "0:X"}},
      // A tail listed already: its next link after its first, in answer order.
      {{"A", "r/4+20", "q/5", "B", "Z", "A", "s/4+20", "q/5", "C", "A", "t/4+20", "q/5", "D"},
       {"0:A", "1:r q B", "1:s q C", "1:t q D", "0:Z"}},
      // A value tail (not a node) gets its link too.
      {{"12/3", "size/4+20", "q/5", "A"}, {"0:12", "1:size q A"}},
      // A link class without a qualifier and a node is a plain item.
      {{"A", "likes/4+20", "B"}, {"0:A", "0:likes", "0:B"}},
      {{"A", "likes/4+20", "often/5"}, {"0:A", "0:likes", "0:often"}},
      {{"A", "likes/4+20", "often/5", "v/3"}, {"0:A", "0:likes", "0:often", "0:v"}},
  };
  for (const Case& c : cases) {
    NListRec* answer = Answer(c.answer);
    EXPECT_EQ(Tree(AnswerList::Build(*answer)), c.tree) << testing::PrintToString(c.answer);
    NList::Dispose(answer);
  }
}

TEST(AnswerList, ItemsCarryTheHeadAndTheirConnectors) {
  NListRec* answer = Answer({"A", "r/4+20", "q/5", "B+8", "r/4+20", "q/5", "C", "A", "s/4+20", "q/5", "D", "E"});
  std::vector<V3list::Item> items = AnswerList::Build(*answer);
  NList::Dispose(answer);
  ASSERT_EQ(Tree(items), (std::vector<std::string>{"0:A", "1:r q B", "2:r q C", "1:s q D", "0:E"}));
  // The head's identifier, flags and type go with its item.
  EXPECT_EQ(items[1].node.id, (Ident{3, 'B'}));
  EXPECT_EQ(items[1].node.flags, 8);
  EXPECT_EQ(items[1].node.type, 1);
  // No boxes; the last item of each level marked; the line of level 1
  // runs on past B's branch to D, the one of B's level ends with C.
  for (const V3list::Item& item : items) EXPECT_NE(item.flags & V3list::kNoBox, 0);
  EXPECT_EQ(items[1].flags & V3list::kLast, 0);
  EXPECT_NE(items[2].flags & V3list::kLast, 0);
  EXPECT_NE(items[3].flags & V3list::kLast, 0);
  EXPECT_NE(items[4].flags & V3list::kLast, 0);
  EXPECT_EQ(items[1].lineMask, 0x1u);
  EXPECT_EQ(items[2].lineMask, 0x3u);
  EXPECT_EQ(items[3].lineMask, 0x1u);
  EXPECT_EQ(items[4].lineMask, 0x0u);

  EXPECT_EQ(AnswerList::CopyText(items), "A\r\n\tr q B\r\n\t\tr q C\r\n\ts q D\r\nE\r\n");
  EXPECT_EQ(AnswerList::Preselect(items, "E"), 4);
  EXPECT_EQ(AnswerList::Preselect(items, "r q C"), 2);
  EXPECT_EQ(AnswerList::Preselect(items, "nothing"), 0);
  EXPECT_EQ(AnswerList::Preselect(items, ""), 0);
  EXPECT_EQ(AnswerList::Preselect({}, "E"), -1);
  EXPECT_EQ(AnswerList::CopyText({}), "");
}

}  // namespace
