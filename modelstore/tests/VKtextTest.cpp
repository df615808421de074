// Node texts: the chain order by language, replacing and deleting texts
// with the name index and the SoundAs index kept in step, finding nodes by
// name, and the category nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "modelstore/VKtext.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;
using Texts = std::vector<std::pair<NodeId, std::string>>;

// Each test gets a new database with both indexes, joined in one TextModel. The helpers work on a
// node's texts through VKtext and keep the node record in step, and TearDown compares the indexes
// with the file.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    *db_ = VKdbase::Create(dir_ / "m.vdb");
    ASSERT_NE(db_, 0u);
    names_ = VKbtree::New(db_);
    sounds_ = VKsound::New(db_);
    // The model only borrows the two indexes. names_ and sounds_ own them, so the model must not
    // be used once TearDown has closed them.
    model_.database = db_;
    model_.names = names_.get();
    model_.sounds = sounds_.get();
    Basics::ClearError();
  }
  void TearDown() override {
    // The option belongs to no single index, so one left on would carry over into the next test.
    VKsound::SetOption(false);
    // Must run before the Close calls below, because it reads the database through the open
    // indexes.
    if (!damaged_) ExpectSoundModel(db_, names_.get(), sounds_.get());
    EXPECT_TRUE(VKbtree::Close(names_));
    EXPECT_TRUE(VKsound::Close(sounds_));
  }

  NodeId NewNode() { return VKdbase::AddNode(db_, Node(1)); }

  // The first-text word, read and written back around each change, as the
  // callers of the module do.
  uint32_t First(NodeId node) {
    // EXPECT is used here since ASSERT can't be used in a function that returns a value.
    NodeRecord r;
    EXPECT_TRUE(VKdbase::GetNode(db_, node, r));
    return r.firstText;
  }
  // Reads the record again rather than keeping an earlier copy, so only the first-text word
  // changes and the other fields stay as they are in the database.
  void SetFirst(NodeId node, uint32_t first) {
    NodeRecord r;
    ASSERT_TRUE(VKdbase::GetNode(db_, node, r));
    r.firstText = first;
    ASSERT_TRUE(VKdbase::SetNode(db_, node, r));
  }
  // AddText gets the first-text word by reference and changes it when the new text becomes the
  // head of the chain. It is written back even after a failure, which lets OverlongText see that a
  // refused text left it alone. With index false the name can't be found through the name index.
  bool Add(NodeId node, const std::string& text, NodeId language = 0, bool index = true) {
    uint32_t first = First(node);
    bool ok = VKtext::AddText(text, first, index, language, node, model_);
    SetFirst(node, first);
    return ok;
  }
  // For an existing plain name an empty text means removal, so the word can change here too, down
  // to 0 for a node without other texts.
  bool Set(NodeId node, const std::string& text, NodeId language = 0) {
    uint32_t first = First(node);
    bool ok = VKtext::SetText(text, first, language, node, model_);
    SetFirst(node, first);
    return ok;
  }
  bool Delete(NodeId node, const std::string& text, NodeId language = 0) {
    uint32_t first = First(node);
    bool ok = VKtext::DeleteText(text, first, language, node, model_);
    SetFirst(node, first);
    return ok;
  }

  // The chain as (language, text), checking the back links on the way.
  std::vector<std::pair<NodeId, std::string>> Chain(NodeId node) {
    std::vector<std::pair<NodeId, std::string>> out;
    uint32_t previous = 0;
    // The walk ends only at a next of 0, so it is meant for intact chains and not for the circle
    // made further down.
    for (uint32_t p = First(node); p != 0;) {
      TextHeader h;
      std::string t;
      EXPECT_TRUE(VKdbase::GetText(db_, p, h, t));
      EXPECT_EQ(h.prev, previous);
      EXPECT_EQ(h.node, node);
      // The kind follows from the language: 3 for a text with a language, 1 for a plain one.
      EXPECT_EQ(h.kind, h.language != 0 ? 3 : 1);
      out.emplace_back(h.language, t);
      previous = p;
      p = h.next;
    }
    return out;
  }

  // A node is listed once for each of its matching texts, so it can appear twice. The cursor may
  // hold a page between lookups, and FreePage gives it back at the end.
  std::vector<NodeId> SoundsLike(const std::string& name) {
    std::vector<NodeId> nodes;
    SoundCursor cursor;
    NodeId n;
    while (VKsound::Lookup(*sounds_, cursor, name, n)) nodes.push_back(n);
    VKsound::FreePage(cursor);
    return nodes;
  }

  void CheckIndex() {
    VKbtree::CheckReport r = VKbtree::Check(*names_);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
  }

  Folder dir_;
  Db db_;
  std::unique_ptr<NameIndex> names_;
  std::unique_ptr<SoundAsIndex> sounds_;
  TextModel model_;
  bool damaged_ = false;  // the test damaged the file on purpose
};



TEST_F(TextTest, ChainOrderByLanguage) {
  NodeId n = NewNode();
  ASSERT_TRUE(Add(n, "f\xFCnfhundert", 500));
  ASSERT_TRUE(Add(n, "plain", 0));
  ASSERT_TRUE(Add(n, "trois cents", 300));
  ASSERT_TRUE(Add(n, "second 300", 300));  // appended behind its language
  ASSERT_TRUE(Add(n, "", 300));            // nothing for an empty text
  // The texts went in as 500, 0, 300, 300 and stand sorted by language, with the plain text first.
  EXPECT_EQ(Chain(n), (Texts{{0, "plain"}, {300, "trois cents"}, {300, "second 300"}, {500, "f\xFCnfhundert"}}));
  // SetText puts the new text in front of the others of its language.
  ASSERT_TRUE(Set(n, "new 300", 300));
  // Only the first text of language 300, "trois cents", was replaced. The second one stays.
  EXPECT_EQ(Chain(n), (Texts{{0, "plain"}, {300, "new 300"}, {300, "second 300"}, {500, "f\xFCnfhundert"}}));
  std::string text;
  EXPECT_TRUE(VKtext::GetText(text, 300, First(n), model_));
  EXPECT_EQ(text, "new 300");
  // The string still holds "new 300" from the call before, so this also shows that a miss empties
  // it.
  EXPECT_FALSE(VKtext::GetText(text, 301, First(n), model_));
  EXPECT_EQ(text, "");
  ListRec* list = Text::NewList();
  ASSERT_TRUE(VKtext::CollectTexts(list, 300, First(n), model_));
  std::vector<std::string> collected;
  // The list must be set to its first element before reading. GetAs then returns false past the
  // last one, which ends the loop.
  List::First(list);
  TextRec* t;
  while (List::GetAs(list, t)) {
    collected.push_back(Text::ToString(t));
    List::Next(list);
  }
  Text::FreeList(list);
  EXPECT_EQ(collected, (std::vector<std::string>{"new 300", "second 300"}));
  EXPECT_EQ(VKtext::FindLanguage(First(n), 500, model_), VKtext::FindLanguage(First(n), 500, model_));
  EXPECT_NE(VKtext::FindLanguage(First(n), 500, model_), 0u);
  // 400 lies between the languages 300 and 500 of the chain. The miss gives 0 and is no error.
  EXPECT_EQ(VKtext::FindLanguage(First(n), 400, model_), 0u);
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(TextTest, FindingNodesByName) {
  NodeId a = NewNode(), b = NewNode();
  ASSERT_TRUE(Add(a, "Photosynthesis"));
  ASSERT_TRUE(Add(a, "Fotosynthese", 300));
  ASSERT_TRUE(Add(b, "unindexed", 0, false));
  EXPECT_EQ(VKtext::FindNamed("PHOTOSYNTHESIS", model_), a);
  Text::Holder name(Text::FromString("photosynthesis"));
  EXPECT_EQ(VKtext::FindNode(name.get(), model_), a);
  EXPECT_EQ(VKtext::FindNamed("Fotosynthese", model_), 0u) << "a text with a language is no plain name";
  // The language is part of what the name index looks up: the same text is found with 300 and
  // missed as a plain name.
  EXPECT_EQ(VKbtree::Find(*names_, "Fotosynthese", 300), a);
  EXPECT_EQ(VKtext::FindNamed("unindexed", model_), 0u);
  EXPECT_EQ(VKtext::FindTextRecord("photosynthesis", 1, model_), a);
  EXPECT_EQ(VKtext::FindNamed("", model_), 0u);
}

// Replacing the plain name keeps the node's other texts; an empty plain
// name removes it from both indexes; an unindexed name stays unindexed.
TEST_F(TextTest, ReplacingAndRemovingTheName) {
  // Switched on before the first text, because names added while the option is off are not entered
  // in the SoundAs index.
  VKsound::SetOption(true);
  NodeId n = NewNode(), u = NewNode();
  ASSERT_TRUE(Add(n, "Robert"));
  ASSERT_TRUE(Add(n, "Roberto", 300));
  ASSERT_TRUE(Add(n, "Rob", 500));
  // Robert and Roberto both have the code R163, like Rupert, so the node comes twice. Rob has R100
  // and doesn't match.
  EXPECT_EQ(SoundsLike("Rupert"), (std::vector<NodeId>{n, n}));
  ASSERT_TRUE(Set(n, "Tymczak"));
  EXPECT_EQ(Chain(n), (Texts{{0, "Tymczak"}, {300, "Roberto"}, {500, "Rob"}}));
  EXPECT_EQ(VKtext::FindNamed("Robert", model_), 0u);
  EXPECT_EQ(VKtext::FindNamed("tymczak", model_), n);
  EXPECT_EQ(SoundsLike("Rupert"), (std::vector<NodeId>{n})) << "Roberto stays";
  EXPECT_EQ(SoundsLike("Tymczak"), (std::vector<NodeId>{n}));
  ASSERT_TRUE(Set(n, ""));
  EXPECT_EQ(Chain(n), (Texts{{300, "Roberto"}, {500, "Rob"}}));
  EXPECT_EQ(VKtext::FindNamed("Tymczak", model_), 0u);
  EXPECT_EQ(SoundsLike("Tymczak"), (std::vector<NodeId>{}));
  ASSERT_TRUE(Set(n, "Anew"));
  EXPECT_EQ(VKtext::FindNamed("anew", model_), n) << "no old text: the new one is indexed";

  ASSERT_TRUE(Add(u, "hidden", 0, false));
  // SetText takes no index flag. It goes by the old text: one missing from the index is replaced
  // by one that is missing too, while a node without a plain text gets its new one indexed, as
  // with "Anew" above.
  ASSERT_TRUE(Set(u, "still hidden"));
  EXPECT_EQ(VKtext::FindNamed("still hidden", model_), 0u);
  EXPECT_EQ(Chain(u), (Texts{{0, "still hidden"}}));
  CheckIndex();
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(TextTest, DeletingTexts) {
  VKsound::SetOption(true);
  NodeId n = NewNode();
  ASSERT_TRUE(Add(n, "Ashcraft"));
  ASSERT_TRUE(Add(n, "Ashcroft"));
  ASSERT_TRUE(Add(n, "Asche", 300));
  // Deleting differs from finding here, since FindNamed ignores case. A text that isn't there
  // gives false without an error.
  EXPECT_FALSE(Delete(n, "ashcraft")) << "texts are compared exactly";
  EXPECT_FALSE(Delete(n, "Asche")) << "another language";
  EXPECT_FALSE(Basics::Failed());
  ASSERT_TRUE(Delete(n, "Ashcraft"));
  EXPECT_EQ(Chain(n), (Texts{{0, "Ashcroft"}, {300, "Asche"}}));
  EXPECT_EQ(VKtext::FindNamed("Ashcroft", model_), n);
  EXPECT_EQ(VKtext::FindNamed("Ashcraft", model_), 0u);
  // Ashcraft and Ashcroft share the code A261, so the node is still found through the remaining
  // name. Asche has A200.
  EXPECT_EQ(SoundsLike("Ashcraft"), (std::vector<NodeId>{n}));
  ASSERT_TRUE(VKtext::DeleteTexts(First(n), n, model_));
  // DeleteTexts can't write back the word it was given, so the caller has to clear it. Otherwise
  // the node would still point to freed records.
  SetFirst(n, 0);
  EXPECT_EQ(VKtext::FindNamed("Ashcroft", model_), 0u);
  EXPECT_EQ(VKbtree::Find(*names_, "Asche", 300), 0u);
  EXPECT_EQ(SoundsLike("Ashcraft"), (std::vector<NodeId>{}));
  // With its last name gone the tree gives up its root as well.
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
  // The freed records are reused by the next texts.
  VKdbase::HeaderInfo info;
  ASSERT_TRUE(VKdbase::GetHeaderInfo(db_, info));
  EXPECT_NE(info.words[VKdbase::kFreeTexts], 0u);
}

// The categories are looked up again once a name of the model changed.
TEST_F(TextTest, Categories) {
  EXPECT_FALSE(VKtext::FindCategories(model_));
  EXPECT_FALSE(VKtext::HasBaseConcept(model_));
  std::vector<NodeId> nodes;
  for (int i = 0; i < VKtext::kCategoryCount; ++i) {
    nodes.push_back(NewNode());
    ASSERT_TRUE(Add(nodes.back(), VKtext::kCategoryNames[i]));
    // True only after the last category was added. Each Add changes a name, so each round looks
    // them up afresh instead of keeping the earlier failure.
    EXPECT_EQ(VKtext::FindCategories(model_), i + 1 == VKtext::kCategoryCount);
  }
  EXPECT_EQ(VKtext::CategoryNode(model_, VKtext::kDefining), nodes[VKtext::kDefining]);
  EXPECT_FALSE(VKtext::HasBaseConcept(model_));
  NodeId base = NewNode();
  // This name isn't one of the categories: FindCategories already succeeded without it.
  ASSERT_TRUE(Add(base, "_hasBaseConcept"));
  EXPECT_TRUE(VKtext::HasBaseConcept(model_));
  ASSERT_TRUE(Set(nodes[VKtext::kTopCategory], "renamed"));
  EXPECT_FALSE(VKtext::FindCategories(model_));
  // The node named "_hasBaseConcept" is still there, but the answer is false as long as a category
  // is missing.
  EXPECT_FALSE(VKtext::HasBaseConcept(model_));
  EXPECT_EQ(VKtext::CategoryNode(model_, VKtext::kTopCategory), 0u);
}

// A chain of texts that runs in a circle is walked no further than the
// texts that fit in the file, and named.
TEST_F(TextTest, AChainInACircleEnds) {
  NodeId n = NewNode();
  ASSERT_TRUE(Add(n, "one", 0, false));
  ASSERT_TRUE(Add(n, "two", 0, false));
  uint32_t first = First(n);
  TextHeader h;
  std::string t;
  ASSERT_TRUE(VKdbase::GetText(db_, first, h, t));
  // The chain was first, second, end. Now the second text leads back to the first.
  ASSERT_TRUE(VKdbase::SetTextNext(db_, h.next, first));
  damaged_ = true;
  // No text has the language 500, so the search can't stop at a match and has to reach the limit.
  EXPECT_EQ(VKtext::FindLanguage(first, 500, model_), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -59);
  EXPECT_NE(Basics::ErrorText().find("the chain of texts runs in a circle"), std::string::npos);
  Basics::ClearError();
  EXPECT_FALSE(VKtext::DeleteTexts(first, n, model_));  // the second text's neighbour is gone
  EXPECT_EQ(Basics::ErrorCode(), -56);
}

// Text records that do not fit a 16-bit record size are refused.
TEST_F(TextTest, OverlongText) {
  NodeId n = NewNode();
  EXPECT_FALSE(Add(n, std::string(70000, 'x')));
  EXPECT_EQ(Basics::ErrorCode(), -2);
  Basics::ClearError();
  // The refused text left nothing behind, neither a record in the node's chain nor an entry that
  // would have given the name index a root.
  EXPECT_EQ(First(n), 0u);
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
}

}  // namespace
