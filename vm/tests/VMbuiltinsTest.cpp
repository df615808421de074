// Operands and model instructions: the readers of text, class and node
// operands, the model context, and CREATE, OPEN, CLOSE, UPDATE, FROM, TO,
// ADD MODEL, DELETE MODEL, IF EXISTS MODEL and DELETE SHORTTERM run from
// loaded modules.
#include <filesystem>
#include <string>
#include <vector>

#include "modelstore/VKdbase.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using vmtest::Error;
using VKmodel::Handle;

class Builtins : public vmtest::Machine {
 protected:
  std::string Models(const std::string& name) const { return dir / ("Models/" + name); }
  Handle NewModel(const std::string& name) {
    const Handle model = VKmodel::Create(Models(name), nullptr);
    EXPECT_NE(model, 0u) << Error();
    return model;
  }
  static NodeId Class(Handle model, const std::string& name, NodeId parent = 0) {
    const NodeId node = VKnode::NewNamed(
        model, parent != 0 ? parent : VKmodel::SystemNode(model, VKbasic::kTopNodeClass), name);
    EXPECT_NE(node, 0u) << name;
    return node;
  }
  static NodeId Named(Handle model, const std::string& name) {
    return VKmodel::FindInNameSpace(model, name, 0);
  }
  static std::vector<NodeId> Subs(Handle model, NodeId node) {
    std::vector<NodeId> subs;
    VKrelation::GetSubs(subs, node, model);
    return subs;
  }
  static std::vector<NodeId> Supers(Handle model, NodeId node) {
    std::vector<NodeId> supers;
    VKrelation::GetSupers(supers, node, model);
    return supers;
  }
  static NodeId External(Handle model) { return VKmodel::SystemNode(model, VKbasic::kTopExternal); }
};

TEST_F(Builtins, CreateOpenAndCloseModelsOfTheModelsFolder) {
  const int32_t m = Load({
      {kCreate, kString, "a.vdb"},             // 2
      {kAs, kDatabaseVariable, "@a"},
      {kOpen, kTextVariable, "$name"},         // 4
      {kAs, kDatabaseVariable, "@b"},
      {kClose, kDatabaseVariable, "@a"},       // 6
      {kClose, kDatabaseVariable, "@b"},       // 7
  });
  VKsymbol::SetText(Symbol(m, "$name"), "A.VDB");  // the file is found ignoring case
  EXPECT_EQ(RunFrom(m, 2, 6), 6) << Error();
  EXPECT_TRUE(filetest::Exists(Models("a.vdb")));
  const Handle a = VMbuiltins::ModelOf(Symbol(m, "@a"));
  ASSERT_NE(a, 0u);
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@a")).node, 0u);
  EXPECT_EQ(VMbuiltins::ModelOf(Symbol(m, "@b")), a);  // one open model, shared
  EXPECT_EQ(client.opened, (std::vector<Handle>{a, a}));
  EXPECT_EQ(VKmodel::Get(a)->references, 2);

  EXPECT_EQ(RunFrom(m, 6), 8) << Error();
  EXPECT_FALSE(VKmodel::IsOpen(a));
  EXPECT_TRUE(client.opened.empty());
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@a"))));
}

TEST_F(Builtins, ModelFileNamesStayInsideTheModelsFolder) {
  std::filesystem::create_directories(dir / "Models/sub");
  NewModel("old.vdb");
  struct Case {
    std::string name;
    VMclient::AccessLevel access;
    std::string error;  // "" when the model is created
  } cases[] = {
      {"sub/new.vdb", VMclient::kReadWrite, ""},
      {"sub\\other.vdb", VMclient::kReadWrite, ""},
      {"old.vdb", VMclient::kReadWrite, "-63 " + Models("old.vdb")},
      {"x.vdb", VMclient::kReadOnly, "-50 x.vdb"},
      {"..\\x.vdb", VMclient::kReadWrite, "-62 ..\\x.vdb"},
      {"sub/../../x.vdb", VMclient::kReadWrite, "-62 sub/../../x.vdb"},
      {dir / "full.vdb", VMclient::kProjectAdministrator, "-62 " + dir / "full.vdb"},
      {dir / "full.vdb", VMclient::kMainAdministrator, ""},
      {"", VMclient::kReadWrite, "-62 "},
  };
  const int32_t m = Load({{kCreate, kTextVariable, "$n"}, {kAs, kDatabaseVariable, "@db"}});
  for (const Case& c : cases) {
    Basics::ClearError();
    client.access = c.access;
    VKsymbol::SetText(Symbol(m, "$n"), c.name);
    EXPECT_EQ(RunFrom(m, 2), 4) << c.name;
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.name;
  }
  EXPECT_TRUE(filetest::Exists(Models("sub/new.vdb")));
  EXPECT_TRUE(filetest::Exists(Models("sub/other.vdb")));
  EXPECT_TRUE(filetest::Exists(dir / "full.vdb"));
  EXPECT_FALSE(filetest::Exists(dir / "x.vdb"));

  Basics::ClearError();
  const int32_t o = Load({{kOpen, kString, "../old.vdb"}, {kAs, kDatabaseVariable, "@db"}}, "O");
  RunFrom(o, 2);
  EXPECT_EQ(Error(), "-54 ../old.vdb");
}

TEST_F(Builtins, UpdateFromAndToSetTheContextAndEveryTaskStartsWithout) {
  const Handle model = NewModel("c.vdb");
  const int32_t m = Load({
      {kUpdate, kDatabaseVariable, "@db"},  // 2
      {kFrom, kNodeSetVariable, "`src"},    // 3
      {kTo, kClassVariable, "%x"},          // 4
      {kTo, kNodeSetVariable, "`dst"},      // 5
      {kTo, kDatabaseVariable, "@nil"},     // 6
  });
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  Graph* source = VKgraph::New();
  VKsymbol::SetGraph(Symbol(m, "`src"), source);
  EXPECT_EQ(RunFrom(m, 2, 5), 5) << Error();
  const VMbuiltins::ModelContext& c = VMbuiltins::Context();
  EXPECT_EQ(c.current, model);
  EXPECT_EQ(VMbuiltins::FromSet(), source);
  EXPECT_EQ(c.toKind, kClassVariable);
  EXPECT_EQ(c.toSymbol, Symbol(m, "%x"));

  EXPECT_EQ(RunFrom(m, 5), 6);
  EXPECT_EQ(Error(), "-2 `dst");  // no graph in the TO set
  Basics::ClearError();
  EXPECT_EQ(RunFrom(m, 6), 7);
  EXPECT_EQ(Error(), "-58 @nil");
  EXPECT_EQ(c.current, model);

  VMexec::ResetTaskState();
  EXPECT_EQ(c.current, 0u);
  EXPECT_EQ(c.toKind, -1);
  EXPECT_EQ(c.fromKind, -1);
  EXPECT_EQ(VMbuiltins::FromSet(), nullptr);
}

TEST_F(Builtins, AddModelUsesSparesAndDeleteModelGivesItsNodeBack) {
  const Handle parent = NewModel("p.vdb");
  NewModel("s.vdb");
  NewModel("t.vdb");
  const NodeId animal = Class(parent, "Animal");
  const NodeId plant = Class(parent, "Plant");
  const int32_t m = Load({
      {kUpdate, kDatabaseVariable, "@p"},   // 2
      {kAddModel, kString, "s.vdb"},        // 3
      {kStoreId, kDatabaseVariable, "@s"},
      {kParents, kClassName, "Animal"},
      {kParents, kClassName, "Plant"},
      {kDeleteModel, kDatabaseVariable, "@s"},  // 7
      {kAddModel, kString, "t.vdb"},            // 8
      {kNone, 0, ""},
      {kParents, kClassName, "Plant"},
  });
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  EXPECT_EQ(RunFrom(m, 2, 7), 7) << Error();
  const Handle s = VMbuiltins::ModelOf(Symbol(m, "@s"));
  ASSERT_NE(s, 0u);
  NodeId node;
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  EXPECT_EQ(node, Named(parent, "s.vdb"));
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{animal, plant}));
  EXPECT_EQ(VKnode::Class(parent, node), VKmodel::GetId(s));
  std::vector<NodeId> spares = Subs(parent, External(parent));
  EXPECT_EQ(spares.size(), 20u);  // 21 made, the first one used

  EXPECT_EQ(RunFrom(m, 7, 8), 8) << Error();
  NodeId none;
  EXPECT_FALSE(VKmodel::FindParent(parent, s, none));
  EXPECT_EQ(Named(parent, "s.vdb"), 0u);
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{External(parent)}));
  EXPECT_EQ(VKnode::Class(parent, node), 0u);

  EXPECT_EQ(RunFrom(m, 8), 11) << Error();
  const Handle t = VKmodel::Find(Models("t.vdb"));
  NodeId reused;
  ASSERT_TRUE(VKmodel::FindParent(parent, t, reused));
  EXPECT_EQ(reused, node);  // the recycled node is taken first
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{plant}));
  EXPECT_EQ(Subs(parent, External(parent)).size(), 20u);
}

TEST_F(Builtins, AddModelRefusals) {
  const Handle parent = NewModel("p.vdb");
  Class(parent, "Animal");
  const int32_t m = Load({
      {kAddModel, kString, "s.vdb"},      // 2
      {kNone, 0, ""},
      {kParents, kClassName, "Animal"},
      {kAddModel, kString, "s.vdb"},      // 5
      {kNone, 0, ""},
      {kParents, kClassName, "Nothing"},
  });
  EXPECT_EQ(RunFrom(m, 2), 5);
  EXPECT_EQ(Error(), "-58 ADD MODEL");  // no current model
  Basics::ClearError();
  const int32_t u = Load({{kUpdate, kDatabaseVariable, "@p"}}, "U");
  VMbuiltins::SetPair(Symbol(u, "@p"), {parent, 0});
  RunFrom(u, 2);
  EXPECT_EQ(RunFrom(m, 5), 8);
  EXPECT_EQ(Error(), "-150 Nothing");
  Basics::ClearError();
  client.access = VMclient::kReadOnly;
  RunFrom(m, 2);
  EXPECT_EQ(Error(), "-50 " + Models("s.vdb"));
  Basics::ClearError();
  client.access = VMclient::kReadWrite;
  RunFrom(m, 2);
  EXPECT_EQ(Error(), "-54 " + Models("s.vdb"));  // no such file
  EXPECT_TRUE(VKmodel::SubModels(parent).empty());
}

TEST_F(Builtins, OpenInChecksTheNodeAndTheStoredIdentity) {
  const Handle parent = NewModel("p.vdb");
  const Handle s = NewModel("s.vdb");
  Class(parent, "Animal");
  const int32_t m = Load({
      {kUpdate, kDatabaseVariable, "@p"},  // 2
      {kAddModel, kString, "s.vdb"},
      {kStoreId, kDatabaseVariable, "@s"},
      {kParents, kClassName, "Animal"},
      {kClose, kDatabaseVariable, "@s"},   // 6
      {kIn, kDatabaseVariable, "@p"},
      {kOpen, kTextVariable, "$n"},        // 8
      {kIn, kDatabaseVariable, "@p"},
      {kAs, kDatabaseVariable, "@x"},
  });
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  VKsymbol::SetText(Symbol(m, "$n"), "s.vdb");
  VKmodel::AddReference(s);  // held by the test as well, so it stays open when detached
  EXPECT_EQ(RunFrom(m, 2, 8), 8) << Error();
  NodeId node;
  EXPECT_FALSE(VKmodel::FindParent(parent, s, node));
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@s"))));

  EXPECT_EQ(RunFrom(m, 8), 11) << Error();
  EXPECT_EQ(VMbuiltins::ModelOf(Symbol(m, "@x")), s);
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  EXPECT_EQ(RunFrom(m, 8), 11) << Error();  // attached already: nothing more

  // A file that another model replaced, and a name the parent does not know.
  const int32_t c = Load({{kClose, kDatabaseVariable, "@s"}, {kIn, kDatabaseVariable, "@p"}}, "C");
  VMbuiltins::SetPair(Symbol(c, "@s"), {s, 0});
  VMbuiltins::SetPair(Symbol(c, "@p"), {parent, 0});
  RunFrom(c, 2);
  ASSERT_TRUE(VKnode::SetClass(parent, node, VKmodel::GetId(s) + 1));
  RunFrom(m, 8);
  EXPECT_EQ(Error(), "-72 s.vdb");
  Basics::ClearError();
  VKsymbol::SetText(Symbol(m, "$n"), "none.vdb");
  RunFrom(m, 8);
  EXPECT_EQ(Error(), "-71 none.vdb");
  VKmodel::Release(s);
}

TEST_F(Builtins, IfExistsModelAttachesAnExistingFileAsItLooks) {
  const Handle parent = NewModel("p.vdb");
  Class(parent, "s.vdb");  // a node of that name, with no sub-model attached
  NewModel("s.vdb");
  const int32_t m = Load({
      {kIfNotExistsModel, kDatabaseVariable, "@p"},  // 2
      {kModel, kTextVariable, "$n"},
      {kStoreId, kDatabaseVariable, "@x"},
      {kJump, 2, ""},                                // 5
      {kIfExistsModel, kDatabaseVariable, "@p"},     // 6
      {kModel, kTextVariable, "$n"},
      {kNone, 0, ""},
      {kJump, 1, ""},                                // 9
  });
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  VKsymbol::SetText(Symbol(m, "$n"), "s.vdb");
  VKcode::CodePointer p = At(m, 2);
  Run(p);
  EXPECT_EQ(p.index, 5);  // it exists: the negated test does not skip the JUMP
  const Handle s = VKmodel::Find(Models("s.vdb"));
  NodeId node;
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@x")).model, s);
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@x")).node, node);
  p = At(m, 6);
  Run(p);
  EXPECT_EQ(p.index, 10);  // skips past the JUMP

  VKsymbol::SetText(Symbol(m, "$n"), "gone.vdb");
  p = At(m, 2);
  Run(p);
  EXPECT_EQ(p.index, 6);
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@x"))));
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(Builtins, DeleteShorttermFreesTheCurrentModelsShortTermRecords) {
  const Handle model = NewModel("d.vdb");
  const NodeId temporary = VKnode::New(model, VKnode::kShortTerm);
  ASSERT_NE(temporary, 0u);
  const int32_t m = Load({{kUpdate, kDatabaseVariable, "@db"}, {kDeleteShortterm, -1, ""}});
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  EXPECT_EQ(RunFrom(m, 2), 4) << Error();
  NodeRecord record;
  EXPECT_FALSE(VKdbase::GetNode(VKmodel::Database(model), temporary, record));
  Basics::ClearError();
  EXPECT_EQ(VKnode::New(model, VKnode::kShortTerm), temporary);  // the store starts afresh
}

TEST_F(Builtins, TextOperands) {
  const Handle model = NewModel("t.vdb");
  const NodeId space = Class(model, "German");
  const NodeId cat = Class(model, "'Cat'");
  ASSERT_TRUE(VKnode::SetNameIn(model, cat, "Katze", space));
  const int32_t m = Load({
      {kDefine, kClassVariable, "%cat"},    // declared as the compiler declares them
      {kDefine, kClassVariable, "%nil"},
      {kPushText, kString, "literal"},      // 4
      {kPushText, kString, ""},             // 5
      {kPushText, kTextVariable, "$t"},     // 6
      {kPushText, kNameOf, "%cat"},         // 7
      {kPushText, kNameInSpace, "%cat"},    // 8
      {kNamespace, kClassName, "German"},
      {kPushText, kNameOf, "%nil"},         // 10
      {kPushText, kNameOf, "$t"},           // 11
      {kPushText, kClassName, "German"},    // 12
  });
  VKsymbol::SetText(Symbol(m, "$t"), "a text");
  VMbuiltins::SetPair(Symbol(m, "%cat"), {model, cat});
  VMbuiltins::SetPair(Symbol(m, "%nil"), VMbuiltins::NilPair());
  struct Case {
    int32_t at, next;
    std::string text, unquoted, error;
  } cases[] = {
      {4, 5, "literal", "literal", ""},
      {5, 6, "", "", ""},
      {6, 7, "a text", "a text", ""},
      {7, 8, "'Cat'", "Cat", ""},
      {8, 10, "Katze", "Katze", ""},
      {10, 11, "", "", ""},
      {11, 12, "", "", "-102 getNAME(CLASS)"},
      {12, 13, "", "", "-58 getString"},
  };
  for (const Case& c : cases) {
    for (bool unquote : {false, true}) {
      Basics::ClearError();
      VKcode::CodePointer p = At(m, c.at);
      std::string text = "stale";
      unquote ? VMbuiltins::ReadTextUnquoted(text, p) : VMbuiltins::ReadText(text, p);
      EXPECT_EQ(text, unquote ? c.unquoted : c.text) << c.at;
      EXPECT_EQ(p.index, c.next) << c.at;
      EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.at;
    }
  }
}

TEST_F(Builtins, ClassAndNodeOperands) {
  const Handle one = NewModel("one.vdb");
  const Handle two = NewModel("two.vdb");
  const NodeId cat1 = Class(one, "Cat");
  const NodeId cat2 = Class(two, "Cat");
  const NodeId kitten2 = Class(two, "Kitten", cat2);
  ASSERT_TRUE(VKnode::SetClass(two, kitten2, cat2));
  const int32_t m = Load({
      {kDefine, kDatabaseVariable, "@two"},  // 2: entered before the qualified name
      {kPush, kClassVariable, "%x"},          // 3
      {kPush, kClassVariable, "%nil"},        // 4
      {kPush, kNoOperand, ""},                // 5
      {kPush, kClassName, "Cat"},             // 6
      {kPush, kClassName, "Dog"},             // 7
      {kPush, kQualifiedName, "Cat@two"},     // 8
      {kPush, kInverseClass, "%x"},           // 9
      {kPush, kQualifiedName, "Cat@nodb"},    // 10
  });
  VMbuiltins::SetPair(Symbol(m, "@two"), {two, 0});
  VMbuiltins::SetPair(Symbol(m, "%x"), {two, kitten2});
  VMbuiltins::SetPair(Symbol(m, "%nil"), VMbuiltins::NilPair());

  struct Case {
    int32_t at;
    Handle model;        // the model asked for
    NodeId classNode;    // ReadClass: 0 when not found
    std::string error;
  } classes[] = {
      {3, two, kitten2, ""},
      {3, one, 0, "-150 %x"},  // no "Kitten" in the other model
      {4, one, 0, "-150 %nil = NIL"},
      {5, one, 0, "-150 NIL"},
      {6, one, cat1, ""},
      {7, one, 0, "-150 Dog"},
      {8, two, cat2, ""},
      {8, one, 0, ""},  // another model: not found, nothing set
      {9, one, cat1, ""},  // the class of the variable's node, by name in the model asked for
      {10, one, 0, "-58 @nodb"},
  };
  for (const Case& c : classes) {
    Basics::ClearError();
    VKcode::CodePointer p = At(m, c.at);
    NodeId node = 99;
    EXPECT_EQ(VMbuiltins::ReadClass(node, p, c.model), c.classNode != 0) << c.at;
    EXPECT_EQ(node, c.classNode) << c.at;
    EXPECT_EQ(p.index, c.at + 1);
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.at;
  }

  struct NodeCase {
    int32_t at;
    GraphPair pair;
    bool found;
    std::string error;
  } nodes[] = {
      {3, {two, kitten2}, true, ""},
      {4, VMbuiltins::NilPair(), true, ""},
      {5, VMbuiltins::NilPair(), false, "-150 NIL"},
      {6, {one, cat1}, true, ""},
      {8, {two, cat2}, true, ""},
      {7, VMbuiltins::NilPair(), false, "-150 Dog"},
  };
  for (const NodeCase& c : nodes) {
    Basics::ClearError();
    VKcode::CodePointer p = At(m, c.at);
    GraphPair pair;
    EXPECT_EQ(VMbuiltins::ReadNode(pair, p, one), c.found) << c.at;
    EXPECT_EQ(pair, c.pair) << c.at;
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.at;
  }
  EXPECT_EQ(VMbuiltins::ResolveNodePair({two, 0}), two);
  EXPECT_EQ(VMbuiltins::ResolveNodePair(VMbuiltins::NilPair()), 0u);
}

}  // namespace
