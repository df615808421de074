/*
 * Tests the Node and NList records, the form an answer list takes on the wire, and the conversion
 * from UTF-8 to wide characters. A list either keeps its items, which are then read through one
 * iterator shared by all the First and Next calls, or is tied to a session and writes each item
 * out as it is added. The Add helper builds a temporary Text for each item, and the holders
 * dispose of lists and nodes even when an assertion leaves a test early.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Node.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "foundation/tests/WireTestSupport.h"

namespace {

// Lets unique_ptr release a list through NList::Dispose instead of delete.
struct ListDeleter {
  void operator()(NListRec* list) const { NList::Dispose(list); }
};
using ListHolder = std::unique_ptr<NListRec, ListDeleter>;
// The same for nodes, whose names Node::Dispose has to deal with as well.
struct NodeDeleter {
  void operator()(NodeRec* node) const { Node::Dispose(node); }
};
using NodeHolder = std::unique_ptr<NodeRec, NodeDeleter>;

// The holder frees the Text when this returns, so the tests that read items later depend on the
// list having its own copy.
void Add(NListRec* list, const std::string& text, Ident id = {}, int32_t flags = 0, int32_t type = NList::kText,
         bool unquote = false) {
  Text::Holder t(Text::FromString(text));
  NList::Add(list, t.get(), id, flags, type, unquote);
}

TEST(Node, FieldsNamesAndCopies) {
  NodeHolder node(Node::Create());
  // A new node has the zero id, type 1 and no name at all, a null pointer rather than an empty
  // Text. The zero id does not count as nil.
  EXPECT_TRUE(Basics::IsZeroId(Node::GetId(node.get())));
  EXPECT_EQ(Node::GetType(node.get()), 1);
  EXPECT_EQ(node->name, nullptr);
  EXPECT_FALSE(Node::IsNil(node.get()));

  Text::Holder name(Text::FromString("Fido"));
  Node::Set(node.get(), Ident{3, 0x40}, 0x11, NList::kInstance, name.get());
  // The id part is the second number of the Ident, 0x40, not the 3.
  EXPECT_EQ(Node::GetIdPart(node.get()), 0x40);
  EXPECT_EQ(Node::GetFlags(node.get()), 0x11);
  EXPECT_TRUE(Node::SameName(node.get(), "Fido"));
  EXPECT_NE(node->name, name.get());  // a copy

  NodeHolder copy(Node::Create());
  Node::Assign(copy.get(), node.get());
  EXPECT_TRUE(Node::SameIdent2(copy.get(), node.get()));
  EXPECT_EQ(Text::View(copy->name), "Fido");
  // Renaming the copy must leave the original alone, which shows that Assign copied the name and
  // did not share it.
  Node::SetName(copy.get(), "Rex");
  EXPECT_EQ(Text::View(node->name), "Fido");
  NodeHolder header(Node::Create());
  // Takes over the type but not the name, so the name stays null. NameText still yields something
  // of length 0 for it.
  Node::CopyHeader(header.get(), copy.get());
  EXPECT_EQ(Node::GetType(header.get()), NList::kInstance);
  EXPECT_EQ(header->name, nullptr);
  EXPECT_EQ(Text::Length(Node::NameText(header.get())), 0u);

  // Passed without a holder, because ReplaceName takes ownership of the Text, whereas Set and
  // SetName copy.
  Node::ReplaceName(header.get(), Text::FromString("taken over"));
  char characters[16];
  Node::GetName(header.get(), characters, sizeof characters);
  EXPECT_STREQ(characters, "taken over");
  Node::SetId(header.get(), Basics::kNilId);
  EXPECT_TRUE(Node::IsNil(header.get()));

  // AppendName adds at most 400 characters and never overflows the array.
  Node::SetName(node.get(), std::string(500, 'n'));
  char big[1000] = "ab";
  Node::AppendName(big, sizeof big, node.get());
  EXPECT_EQ(std::string(big), "ab" + std::string(400, 'n'));
  char small[8] = "ab";
  // Of 8 bytes, 2 are taken and 1 is kept for the terminator, so 5 of the n's fit.
  Node::AppendName(small, sizeof small, node.get());
  EXPECT_STREQ(small, "abnnnnn");
}

TEST(NList, ItemsAreReadInOrderByEachKindOfReader) {
  ListHolder list(NList::Create());
  Ident id;
  EXPECT_FALSE(NList::FirstId(list.get(), id));
  // A null list reads like an empty one.
  EXPECT_FALSE(NList::FirstId(nullptr, id));
  Add(list.get(), "one", Ident{1, 1}, 0, NList::kNode);
  Add(list.get(), "'two'", Ident{1, 2}, 4, NList::kInstance, true);
  Add(list.get(), "\"three'", Ident{1, 3}, 0, NList::kInstance, true);
  EXPECT_EQ(NList::Count(list.get()), 3);

  // Just large enough for the longest text below: the 7 characters of "three" with its mismatched
  // quotes, plus the terminator.
  char text[8];
  ASSERT_TRUE(NList::FirstText(list.get(), text, sizeof text));
  EXPECT_STREQ(text, "one");
  ASSERT_TRUE(NList::NextText(list.get(), text, sizeof text));
  EXPECT_STREQ(text, "two");  // unquoted
  ASSERT_TRUE(NList::NextText(list.get(), text, sizeof text));
  EXPECT_STREQ(text, "\"three'");  // the quotes differ: kept
  EXPECT_FALSE(NList::NextText(list.get(), text, sizeof text));

  ASSERT_TRUE(NList::FirstId(list.get(), id));  // First leaves the iterator on the second item
  // The iterator points to the item to be read next, so one step back from the second item makes
  // NextId return the first again.
  NList::Previous(list.get());
  ASSERT_TRUE(NList::NextId(list.get(), id));
  EXPECT_EQ(id, (Ident{1, 1}));
  NList::Previous(list.get());
  NList::Previous(list.get());  // nothing before the first
  ASSERT_TRUE(NList::NextId(list.get(), id));
  EXPECT_EQ(id, (Ident{1, 1}));

  NodeHolder node(Node::Create());
  // The node is filled in place with id, flags and type, so a single node can serve for the whole
  // walk.
  ASSERT_TRUE(NList::FirstNode(list.get(), node.get()));
  ASSERT_TRUE(NList::NextNode(list.get(), node.get()));
  EXPECT_EQ(Node::GetId(node.get()), (Ident{1, 2}));
  EXPECT_EQ(Node::GetFlags(node.get()), 4);
  EXPECT_EQ(Node::GetType(node.get()), NList::kInstance);
  Text::Holder into(Text::Create(0));
  // Replaces the contents of an existing Text, which has to grow from length 0 here.
  ASSERT_TRUE(NList::FirstTextInto(list.get(), into.get()));
  EXPECT_EQ(Text::View(into.get()), "one");

  NList::Clear(list.get());
  EXPECT_EQ(NList::Count(list.get()), 0);
  // Clear also resets the iterator, so no reader can reach an item that is gone.
  EXPECT_FALSE(NList::FirstText(list.get(), text, sizeof text));
}

// Items and their texts share the list's blocks: texts of every length
// (beyond a block too), unquoted ones, and a list cleared and filled again
// read back whole, with the text's own flags.
TEST(NList, ItemsOfEveryLengthSurviveClearingAndRefilling) {
  ListHolder list(NList::Create());
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> texts;
    // Each round uses another letter and other flags, so anything left from the round before would
    // be noticed.
    for (size_t length : {0, 1, 7, 8, 63, 300, 5000, 20000, 2}) texts.push_back(std::string(length, char('a' + round)));
    for (size_t i = 0; i < texts.size(); ++i) {
      Add(list.get(), texts[i], Ident{1, static_cast<int32_t>(i)}, round, NList::kNode);
    }
    Add(list.get(), "'quoted'", Ident{2, 0}, 0, NList::kInstance, true);
    Text::Holder utf8(Text::FromString("\xC3\xA9"));
    // The flag is set on the source Text, to check that it travels with the copy into the list.
    // The item added next must not inherit it.
    utf8->flags |= Text::kUtf8;
    NList::Add(list.get(), utf8.get(), Ident{3, 0}, 0, NList::kText, false);
    NList::AddChars(list.get(), std::string_view("'cut\0off'", 9), Ident{4, 0}, 0, NList::kText, true);
    NList::AddChars(list.get(), "'plain'", Ident{4, 1}, 0, NList::kInstance, true);
    ASSERT_EQ(NList::Count(list.get()), static_cast<int32_t>(texts.size()) + 4);
    size_t i = 0;
    // Walks the links directly, since the checks need each item's Text and its flags, which the
    // reading calls above do not hand out.
    for (const NListItem* item = list->first; item != nullptr; item = item->next, ++i) {
      if (i < texts.size()) {
        EXPECT_EQ(Text::View(item->text), texts[i]);
        EXPECT_EQ(item->flags, round);
        EXPECT_EQ(item->id, (Ident{1, static_cast<int32_t>(i)}));
      } else if (i == texts.size()) {
        EXPECT_EQ(Text::View(item->text), "quoted");
      } else if (i == texts.size() + 1) {
        EXPECT_TRUE(Text::IsUtf8(item->text));
        EXPECT_EQ(Text::View(item->text), "\xC3\xA9");
      } else if (i == texts.size() + 2) {
        EXPECT_EQ(Text::View(item->text), "'cut");  // up to the 0; quotes kept: not an instance
        EXPECT_FALSE(Text::IsUtf8(item->text));
      } else {
        EXPECT_EQ(Text::View(item->text), "plain");
      }
    }
    NList::Clear(list.get());
    EXPECT_EQ(list->first, nullptr);
  }
}

TEST(NList, SortedCopyIsStable) {
  ListHolder source(NList::Create()), sorted(NList::Create());
  // Already in the target, so that the count of 4 below proves SortedCopy replaces the old items.
  Add(sorted.get(), "stale");
  Add(source.get(), "b", Ident{0, 1});
  Add(source.get(), "a", Ident{0, 2});
  Add(source.get(), "b", Ident{0, 3});
  Add(source.get(), "", Ident{0, 4});
  NList::SortedCopy(sorted.get(), source.get());
  EXPECT_EQ(NList::Count(sorted.get()), 4);
  std::vector<int32_t> order;
  Ident id;
  for (bool more = NList::FirstId(sorted.get(), id); more; more = NList::NextId(sorted.get(), id)) {
    order.push_back(id.position);
  }
  // The second id number records the insertion order. The empty text sorts first, then "a", then
  // the two "b" items as they stood in the source, 1 before 3.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 1, 3}));
}

TEST(NList, AnswerItemsAreWrittenAsTheirElements) {
  wiretest::SocketPair pair;
  ASSERT_TRUE(pair.ok);
  SessionRec* session = Session::Create(pair.near, "", false);
  // The descriptor now belongs to the session, so the pair must let go of it or it could be closed
  // twice.
  pair.near = -1;
  Session::SetQueryNames("M", "t", session);
  // The error pending at this point becomes the reply's result attribute. It is not stored in the
  // session, so it is cleared after sending.
  Basics::SetError(-7, "pending");
  ListHolder answer(NList::CreateAnswer(session));
  // Ids and flags are written in hexadecimal, the flags as unsigned. A zero id or zero flags
  // produce no attribute, as "plain" shows.
  Add(answer.get(), "n", Ident{1, 0x2A0}, 0x8000000F, NList::kNode);
  Add(answer.get(), "plain", {}, 0, NList::kNode);
  Add(answer.get(), "two", Ident{2, 0}, 0, NList::kText);
  Add(answer.get(), "three", {}, 1, 3);
  Add(answer.get(), "Model A", Ident{1, 0}, 0, NList::kModel);
  // These types have no element of their own: each becomes a Node whose sub attribute names the
  // type.
  for (int32_t type : {4, 5, 6, 7, 16}) Add(answer.get(), "s", {}, 0, type);
  // Only the unquote argument decides whether the quotes go: the first is sent as q, the second as
  // 'q'.
  Add(answer.get(), "'q'", {}, 0, NList::kInstance, true);
  Add(answer.get(), "'q'", {}, 0, NList::kInstance, false);
  Add(answer.get(), "", Basics::kNilId, 0, NList::kNode);
  // The count still includes items that were only sent: 5 + 5 + 2 + 1 = 13.
  EXPECT_EQ(NList::Count(answer.get()), 13);
  EXPECT_EQ(answer->first, nullptr);  // nothing kept
  Session::SendAnswer(session);
  Basics::ClearError();
  EXPECT_EQ(wiretest::Drain(pair.far),
            "<Reply module=\"M\" task=\"t\" result=\"-7\">"
            "<Node id=\"1:2A0\" flags=\"8000000F\">n</Node><Node>plain</Node><Text id=\"2:0\">two</Text>"
            "<Text flags=\"1\">three</Text><Model id=\"1:0\">Model A</Model>"
            "<Node sub=\"linkclass\">s</Node><Node sub=\"qualifier\">s</Node><Node sub=\"integer\">s</Node>"
            "<Node sub=\"float\">s</Node><Node sub=\"eol\">s</Node>"
            "<Node sub=\"instance\">q</Node><Node sub=\"instance\">'q'</Node>"
            "<Node id=\"FFFFFFFF:FFFFFFFF\"></Node>");
  Session::Close(session);
}

TEST(NList, Utf8ToWideReplacesOnlyWhatIsBroken) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // Some literals are split, as in "a\x80" "b", because a hex escape would otherwise swallow the
  // following letter as another digit. A whole four-byte character gives one '?', while in a
  // broken sequence each bad byte gives its own.
  const Case cases[] = {
      {"\xC3\xA9x", u"\u00E9x"},
      {"\xE2\x82\xAC!", u"\u20AC!"},
      {"\xF0\x9F\x98\x80z", u"?z"},    // four bytes: one replacement
      {"a\x80" "b", u"a?b"},           // stray continuation byte
      {"\xC3" "A", u"?A"},             // lead byte without its continuation
      {"\xE2\x82" "A", u"??A"},
      {"\xFF\xFE" "c", u"??c"},
      {"ok\xE2\x82", u"ok"},           // cut off by the end: nothing for it
      {std::string("a\0b", 3), u"a"},
  };
  for (const Case& c : cases) {
    // Longer than any result here, so the output is terminated and WideLength can measure it.
    char16_t out[16];
    NList::Utf8ToWide(out, 16, c.in);
    EXPECT_EQ(std::u16string(out, NList::WideLength(out)), c.out) << c.in;
  }
  // A full destination gets no terminator.
  char16_t out[3] = {1, 1, 1};
  // Only 2 of the 3 slots are offered. The third keeps its 1, which shows that nothing is written
  // beyond the given size.
  NList::Utf8ToWide(out, 2, "abc");
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], u'b');
  EXPECT_EQ(out[2], 1);
}

}  // namespace
