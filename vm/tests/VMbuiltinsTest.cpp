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
using VKmodel::Handle;
using vmtest::Error;

// Runs model instructions through the machine and compares what they leave in symbols, model
// stores, the client and the error text. A test compiles or loads a module, binds its variables
// with SetPair or SetText, then starts at an instruction located by Find, with the n-th occurrence
// chosen by a count from 1. RunFrom goes on to the end of the task or an error unless it is given
// a stop index, while Run with a code pointer shows where one instruction leads. An error stays
// set until ClearError, so it has to be cleared before the next step is judged.
class Builtins : public vmtest::Machine {
 protected:
  // Errors quote a model in one of two ways: as this full path once the name has been resolved, or
  // as the name written in the source when the name itself is refused.
  std::string Models(const std::string& name) const { return dir / ("Models/" + name); }
  // The handle comes back with one reference held by the test, so the model stays open until that
  // is released. EXPECT is used because the fatal ASSERT macros do not compile in a function that
  // returns a value.
  Handle NewModel(const std::string& name) {
    const Handle model = VKmodel::Create(Models(name), nullptr);
    EXPECT_NE(model, 0u) << Error();
    return model;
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
  // The class whose subs are the parent's spare nodes for sub-models: ADD MODEL takes a node from
  // here and DELETE MODEL puts it back.
  static NodeId External(Handle model) { return VKmodel::SystemNode(model, VKbasic::kTopExternal); }
};

TEST_F(Builtins, CreateOpenAndCloseModelsOfTheModelsFolder) {
  const int32_t m = Compile(
      "MODULE M;\n"
      "CLIENT TASK T @a @b $name;\nBEGIN\n  CREATE 'a.vdb' AS @a;\n  OPEN $name AS @b;\nEND T;\n"
      "CLIENT TASK C @a @b;\nBEGIN\n  CLOSE @a;\n  CLOSE @b;\nEND C;\n"
      "END M\n");
  VKsymbol::SetText(Symbol(m, "$name"), "A.VDB");  // the file is found ignoring case
  // No stop index is given, so the run carries on from CREATE into OPEN, and the checks below see
  // the effect of both.
  RunFrom(m, Find(m, kCreate));
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_TRUE(filetest::Exists(Models("a.vdb")));
  const Handle a = VMbuiltins::ModelOf(Symbol(m, "@a"));
  ASSERT_NE(a, 0u);
  // Node 0 in a pair stands for the model as a whole, which is different from the NIL pair checked
  // after CLOSE.
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@a")).node, 0u);
  EXPECT_EQ(VMbuiltins::ModelOf(Symbol(m, "@b")), a);  // one open model, shared
  // The client is told of each opening, not of each distinct model, so the shared handle is listed
  // twice.
  EXPECT_EQ(client.opened, (std::vector<Handle>{a, a}));
  // One reference comes from CREATE and one from OPEN, so a single CLOSE would leave the model
  // open.
  EXPECT_EQ(VKmodel::Get(a)->references, 2);

  // Both CLOSE instructions run here: the count goes from 2 to 0, the model closes, and the
  // variables fall back to NIL.
  RunFrom(m, Find(m, kClose));
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_FALSE(VKmodel::IsOpen(a));
  EXPECT_TRUE(client.opened.empty());
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@a"))));
}

TEST_F(Builtins, ModelFileNamesStayInsideTheModelsFolder) {
  std::filesystem::create_directories(dir / "Models/sub");
  // This file is there beforehand so that the CREATE of the same name meets an existing model and
  // answers -63.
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
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db $n;\nBEGIN\n  CREATE $n AS @db;\nEND T;\n"
      "CLIENT TASK O @db;\nBEGIN\n  OPEN '../old.vdb' AS @db;\nEND O;\nEND M\n");
  // The order of the rows matters: full.vdb is refused to the project administrator first, and
  // only then created by the main administrator at the same absolute path.
  for (const Case& c : cases) {
    Basics::ClearError();
    client.access = c.access;
    VKsymbol::SetText(Symbol(m, "$n"), c.name);
    RunFrom(m, Find(m, kCreate));
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.name;
  }
  EXPECT_TRUE(filetest::Exists(Models("sub/new.vdb")));
  EXPECT_TRUE(filetest::Exists(Models("sub/other.vdb")));
  EXPECT_TRUE(filetest::Exists(dir / "full.vdb"));
  // Both climbing names would land here: Models/../x.vdb and Models/sub/../../x.vdb each resolve
  // to x.vdb in the folder above Models.
  EXPECT_FALSE(filetest::Exists(dir / "x.vdb"));

  Basics::ClearError();
  // OPEN answers a name that leaves the folder with -54, the number a missing file gets as well,
  // where CREATE answers -62.
  RunFrom(m, Find(m, kOpen));
  EXPECT_EQ(Error(), "-54 ../old.vdb");
}

// A symbolic link planted in the Models folder leads nowhere: what lies
// behind it (another project's folder, a file anywhere) is neither created
// nor opened.
TEST_F(Builtins, LinksPlantedInTheModelsFolderLeadNowhere) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "Other");
  const Handle other = VKmodel::Create(dir / "Other/onlyB.vdb", nullptr);
  ASSERT_NE(other, 0u) << Error();
  // Giving back the only reference closes the model, so the OPEN rows below have to reach for the
  // file through a link and cannot meet a model that is already open.
  VKmodel::Release(other);
  fs::create_directory_symlink(dir / "Other", Models("link"));
  fs::create_symlink(dir / "Other/onlyB.vdb", Models("alias.vdb"));
  fs::create_directories(dir / "Models/sub");
  // The counterpart to the two links above: its target lies inside Models, so a name that passes
  // through it has to be accepted.
  fs::create_directory_symlink(Models("sub"), Models("inner"));
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK C @db $n;\nBEGIN\n  CREATE $n AS @db;\nEND C;\n"
      "CLIENT TASK O @db $n;\nBEGIN\n  OPEN $n AS @db;\nEND O;\nEND M\n");
  struct Case {
    int32_t opcode;
    std::string name, error;
  } cases[] = {
      {kCreate, "link/created.vdb", "-62 link/created.vdb"},
      {kCreate, "link/new/created.vdb", "-62 link/new/created.vdb"},
      {kOpen, "link/onlyB.vdb", "-54 link/onlyB.vdb"},
      {kOpen, "alias.vdb", "-54 alias.vdb"},
      {kCreate, "inner/made.vdb", ""},  // a link that stays inside the folder
  };
  for (const Case& c : cases) {
    Basics::ClearError();
    VKsymbol::SetText(Symbol(m, "$n"), c.name);
    RunFrom(m, Find(m, c.opcode));
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.name;
  }
  // A refused CREATE must leave nothing behind the link, neither the model file nor the folder
  // "new" that its path would have needed.
  EXPECT_FALSE(filetest::Exists(dir / "Other/created.vdb"));
  EXPECT_FALSE(filetest::Exists(dir / "Other/new"));
  // The file is looked up by its real folder, which proves that inner/made.vdb was written through
  // the link into sub.
  EXPECT_TRUE(filetest::Exists(Models("sub/made.vdb")));
}

// The runs stop before the SELECT instructions, so the context can be inspected as FROM and TO
// left it. The source compiles to three FROM instructions, which differ in their target: a class
// variable, a node set and a NIL database variable.
TEST_F(Builtins, UpdateFromAndToSetTheContextAndEveryTaskStartsWithout) {
  const Handle model = NewModel("c.vdb");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db @nil %x `dst;\nBEGIN\n"
      "  FROM @db TO %x SELECT CHILD Cat;\n"
      "  FROM @db TO `dst SELECT CHILDREN Cat;\n"
      "  FROM @db TO @nil SELECT CHILDREN Cat;\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  VMbuiltins::SetPair(Symbol(m, "@nil"), VMbuiltins::NilPair());
  // Kept as a reference to the machine's own context, so every check below reads the state after
  // the latest run.
  const VMbuiltins::ModelContext& c = VMbuiltins::Context();
  // The returned index is where the run stopped. Its being the SELECT shows that FROM and its TO
  // were both consumed and that the selection has not run.
  EXPECT_EQ(RunFrom(m, Find(m, kFrom), Find(m, kSelectChild)), Find(m, kSelectChild)) << Error();
  EXPECT_EQ(c.fromKind, kDatabaseVariable);
  EXPECT_EQ(c.fromModel, model);
  EXPECT_EQ(c.toKind, kClassVariable);
  EXPECT_EQ(c.toSymbol, Symbol(m, "%x"));

  RunFrom(m, Find(m, kFrom, 2));
  EXPECT_EQ(Error(), "-2 `dst");  // no graph in the TO set
  Basics::ClearError();
  Graph* target = VKgraph::New();
  VKsymbol::SetGraph(Symbol(m, "`dst"), target);
  RunFrom(m, Find(m, kFrom, 2), Find(m, kSelectChildren));
  // The same graph object is expected, not a copy, since results have to be added to the set that
  // the variable holds.
  EXPECT_EQ(VMbuiltins::ToSet(), target);
  RunFrom(m, Find(m, kFrom, 3));
  EXPECT_EQ(Error(), "-58 @nil");
  Basics::ClearError();
  // The FROM and TO runs above name models without making one current. The module H below starts
  // with UPDATE, and there the current model is set.
  EXPECT_EQ(c.current, 0u);

  // FROM with a node-set variable: the machine has it, the compiler does
  // not write it.
  const int32_t h =
      Load({{kUpdate, kDatabaseVariable, "@db"}, {kFrom, kNodeSetVariable, "`src"}}, "H");
  VMbuiltins::SetPair(Symbol(h, "@db"), {model, 0});
  Graph* source = VKgraph::New();
  VKsymbol::SetGraph(Symbol(h, "`src"), source);
  // Loaded records start at index 2, so running the two records of H ends at 2 + 2 = 4.
  EXPECT_EQ(RunFrom(h, 2), 4) << Error();
  EXPECT_EQ(c.current, model);
  // H contains no TO, yet the target is a database variable once UPDATE @db has run.
  EXPECT_EQ(c.toKind, kDatabaseVariable);
  EXPECT_EQ(VMbuiltins::FromSet(), source);

  // Reset takes the context back to its empty state: model 0, kinds -1 and no sets. Without it,
  // the next task could go on working in the model of the last one.
  VMtask::Reset();
  EXPECT_EQ(c.current, 0u);
  EXPECT_EQ(c.toKind, -1);
  EXPECT_EQ(c.fromKind, -1);
  EXPECT_EQ(VMbuiltins::FromSet(), nullptr);
}

TEST_F(Builtins, AddModelUsesSparesAndDeleteModelGivesItsNodeBack) {
  const Handle parent = NewModel("p.vdb");
  // ADD MODEL attaches files that exist and does not create them, so both sub-models are made
  // first.
  NewModel("s.vdb");
  NewModel("t.vdb");
  const NodeId animal = NewClass(parent, "Animal");
  const NodeId plant = NewClass(parent, "Plant");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @p @s;\nBEGIN\n"
      "  UPDATE @p ADD MODEL 's.vdb' @s PARENTS Animal Plant;\n"
      "  UPDATE @p DELETE MODEL @s;\n"
      "  UPDATE @p ADD MODEL 't.vdb' PARENTS Plant;\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  // Stopping at the second UPDATE leaves just the first ADD MODEL done, before DELETE MODEL undoes
  // it.
  RunFrom(m, Find(m, kUpdate), Find(m, kUpdate, 2));
  ASSERT_FALSE(Basics::Failed()) << Error();
  const Handle s = VMbuiltins::ModelOf(Symbol(m, "@s"));
  ASSERT_NE(s, 0u);
  NodeId node;
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  EXPECT_EQ(node, Named(parent, "s.vdb"));
  // The parents appear in the order in which PARENTS lists them, and the link to the spares' class
  // is gone.
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{animal, plant}));
  // The node's class field holds the id of the sub-model, not a node of the parent. OPEN ... IN
  // compares this stored id with the file it finds.
  EXPECT_EQ(VKnode::Class(parent, node), VKmodel::GetId(s));
  EXPECT_EQ(Subs(parent, External(parent)).size(), 20u);  // 21 made, the first one used

  RunFrom(m, Find(m, kUpdate, 2), Find(m, kUpdate, 3));
  ASSERT_FALSE(Basics::Failed()) << Error();
  NodeId none;
  EXPECT_FALSE(VKmodel::FindParent(parent, s, none));
  EXPECT_EQ(Named(parent, "s.vdb"), 0u);
  // The node is not destroyed: it loses its name, its parents and the stored id, and returns to
  // the spares under the same node id.
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{External(parent)}));
  EXPECT_EQ(VKnode::Class(parent, node), 0u);

  RunFrom(m, Find(m, kUpdate, 3));
  ASSERT_FALSE(Basics::Failed()) << Error();
  // This ADD MODEL names no variable to receive the model, so the handle is looked up by path.
  const Handle t = VKmodel::Find(Models("t.vdb"));
  NodeId reused;
  ASSERT_TRUE(VKmodel::FindParent(parent, t, reused));
  EXPECT_EQ(reused, node);  // the recycled node is taken first
  EXPECT_EQ(Supers(parent, node), (std::vector<NodeId>{plant}));
  // The count went from 20 to 21 when the node was given back and is 20 again now, so no new batch
  // of spares was made.
  EXPECT_EQ(Subs(parent, External(parent)).size(), 20u);
}

TEST_F(Builtins, AddModelRefusals) {
  const Handle parent = NewModel("p.vdb");
  NewClass(parent, "Animal");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @p;\nBEGIN\n"
      "  UPDATE @p ADD MODEL 's.vdb' PARENTS Animal;\n"
      "  UPDATE @p ADD MODEL 's.vdb' PARENTS Nothing;\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  RunFrom(m, Find(m, kAddModel));  // no UPDATE before it: no current model
  EXPECT_EQ(Error(), "-58 ADD MODEL");
  Basics::ClearError();
  // The file s.vdb does not exist in this test, yet the unknown parent class is what gets
  // reported: the parents are resolved before the file is looked for.
  RunFrom(m, Find(m, kUpdate, 2));
  EXPECT_EQ(Error(), "-150 Nothing");
  Basics::ClearError();
  // Access is checked before the file as well: with read-only access the same instruction answers
  // -50, and with write access it gets as far as -54.
  client.access = VMclient::kReadOnly;
  RunFrom(m, Find(m, kUpdate));
  EXPECT_EQ(Error(), "-50 " + Models("s.vdb"));
  Basics::ClearError();
  client.access = VMclient::kReadWrite;
  RunFrom(m, Find(m, kUpdate));
  EXPECT_EQ(Error(), "-54 " + Models("s.vdb"));  // no such file
  // None of the refused instructions may leave a half-attached sub-model in the parent.
  EXPECT_TRUE(VKmodel::SubModels(parent).empty());
}

TEST_F(Builtins, OpenInChecksTheNodeAndTheStoredIdentity) {
  const Handle parent = NewModel("p.vdb");
  const Handle s = NewModel("s.vdb");
  NewClass(parent, "Animal");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @p @s @x $n;\nBEGIN\n"
      "  UPDATE @p ADD MODEL 's.vdb' @s PARENTS Animal;\n"
      "  CLOSE @s IN @p;\n"
      "  OPEN $n IN @p AS @x;\n"
      "  CLOSE @x IN @p;\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  VKsymbol::SetText(Symbol(m, "$n"), "s.vdb");
  VKmodel::AddReference(s);  // held by the test as well, so it stays open when detached
  const int32_t open = Find(m, kOpen), closeX = Find(m, kClose, 2);
  // Runs ADD MODEL and CLOSE @s IN @p, then stops at OPEN: the sub-model has been attached and
  // detached again, but the parent still has its node.
  RunFrom(m, Find(m, kUpdate), open);
  ASSERT_FALSE(Basics::Failed()) << Error();
  NodeId node;
  EXPECT_FALSE(VKmodel::FindParent(parent, s, node));
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@s"))));

  RunFrom(m, open, closeX);
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(VMbuiltins::ModelOf(Symbol(m, "@x")), s);
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  RunFrom(m, open, closeX);                   // attached already: nothing more
  EXPECT_EQ(VKmodel::Get(s)->references, 3);  // the test twice, the parent once

  // A file that another model replaced, and a name the parent does not know.
  RunFrom(m, closeX);
  // Changes the id that the parent remembers to one that s.vdb does not have. This gives the same
  // mismatch as a file that was swapped for another model.
  ASSERT_TRUE(VKnode::SetClass(parent, node, VKmodel::GetId(s) + 1));
  RunFrom(m, open);
  EXPECT_EQ(Error(), "-72 s.vdb");
  Basics::ClearError();
  VKsymbol::SetText(Symbol(m, "$n"), "none.vdb");
  RunFrom(m, open);
  // A name without a node in the parent gives -71, whereas a known node whose stored id does not
  // match gives -72.
  EXPECT_EQ(Error(), "-71 none.vdb");
  VKmodel::Release(s);
}

TEST_F(Builtins, IfExistsModelAttachesAnExistingFileAsItLooks) {
  const Handle parent = NewModel("p.vdb");
  NewClass(parent, "s.vdb");  // a node of that name, with no sub-model attached
  NewModel("s.vdb");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @p @x $n;\nBEGIN\n"
      "  IF NOT EXISTS MODEL $n @x IN @p THEN\n    CLOSE @x;\n  ENDIF;\n"
      "  IF EXISTS MODEL $n IN @p THEN\n    CLOSE @p;\n  ENDIF;\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@p"), {parent, 0});
  VKsymbol::SetText(Symbol(m, "$n"), "s.vdb");
  const int32_t negated = Find(m, kIfNotExistsModel), positive = Find(m, kIfExistsModel);
  // Run moves the pointer past one instruction, so the opcode it then shows tells which way the
  // test went. A condition that holds skips the JUMP that would lead around the THEN part.
  VKcode::CodePointer p = At(m, negated);
  Run(p);
  EXPECT_EQ(p.opcode, kJump);  // it exists: the negated test does not skip its JUMP
  const Handle s = VKmodel::Find(Models("s.vdb"));
  NodeId node;
  ASSERT_TRUE(VKmodel::FindParent(parent, s, node));
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@x")).model, s);
  // The variable is filled even though the negated condition is false. It receives the sub-model
  // together with the parent's node for it, not node 0.
  EXPECT_EQ(VMbuiltins::GetPair(Symbol(m, "@x")).node, node);
  p = At(m, positive);
  Run(p);
  EXPECT_EQ(p.opcode, kClose);  // skips past the JUMP into the THEN part
  // The module has two CLOSE instructions, and the operand proves that this is the one in the
  // second IF.
  EXPECT_EQ(p.operand, Symbol(m, "@p"));

  VKsymbol::SetText(Symbol(m, "$n"), "gone.vdb");
  p = At(m, negated);
  Run(p);
  EXPECT_EQ(p.opcode, kClose);
  // @x still held s.vdb from the first run, so a failed search has to overwrite it with NIL. A
  // missing model is an answer here, not an error.
  EXPECT_TRUE(VMbuiltins::IsNil(VMbuiltins::GetPair(Symbol(m, "@x"))));
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(Builtins, DeleteShorttermFreesTheCurrentModelsShortTermRecords) {
  const Handle model = NewModel("d.vdb");
  // Made before the instruction runs, so that its id can be used twice: the record must be gone
  // afterwards, and the next short-term node must receive the same id.
  const NodeId temporary = VKnode::New(model, VKnode::kShortTerm);
  ASSERT_NE(temporary, 0u);
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db;\nBEGIN\n  UPDATE @db DELETE SHORTTERM;\nEND T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  RunFrom(m, Find(m, kUpdate));
  EXPECT_FALSE(Basics::Failed()) << Error();
  NodeRecord record;
  EXPECT_FALSE(VKdbase::GetNode(VKmodel::Database(model), temporary, record));
  Basics::ClearError();
  EXPECT_EQ(VKnode::New(model, VKnode::kShortTerm), temporary);  // the store starts afresh
}

TEST_F(Builtins, TextOperands) {
  const Handle model = NewModel("t.vdb");
  const NodeId space = NewClass(model, "German");
  // The quotes are part of the name, so that the plain reader and the unquoting one give different
  // texts for this node.
  const NodeId cat = NewClass(model, "'Cat'");
  ASSERT_TRUE(VKnode::SetNameIn(model, cat, "Katze", space));
  NewClass(model, "Dog");
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db %cat %nil $t $u;\nBEGIN\n"
      "  $u := 'literal' + '' + $t + NAME(%cat) + NAME(%cat IN German) + NAME(%nil) + "
      "NAME(Dog@db);\n"
      "END T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@db"), {model, 0});
  VKsymbol::SetText(Symbol(m, "$t"), "a text");
  VMbuiltins::SetPair(Symbol(m, "%cat"), {model, cat});
  VMbuiltins::SetPair(Symbol(m, "%nil"), VMbuiltins::NilPair());
  // Kinds the compiler never writes for texts: a plain symbol and a class name.
  const int32_t h = Load({{kPushText, kNameOf, "$t"}, {kPushText, kClassName, "German"}}, "H");
  struct Case {
    int32_t module, at, next;  // at: records after the first PUSH TEXT
    std::string text, unquoted, error;
  } cases[] = {
      {m, 0, 1, "literal", "literal", ""},
      {m, 1, 2, "", "", ""},
      {m, 2, 3, "a text", "a text", ""},
      {m, 3, 4, "'Cat'", "Cat", ""},
      {m, 4, 6, "Katze", "Katze", ""},  // NAME(%cat IN German): two records
      {m, 6, 7, "", "", ""},            // a NIL variable
      {m, 7, 8, "Dog", "Dog", ""},      // a qualified name
      {h, 0, 1, "", "", "-102 getNAME(CLASS)"},
      {h, 1, 2, "", "", "-58 getString"},
  };
  for (const Case& c : cases) {
    // The rows count from the first PUSH TEXT, because the task's own records come before it in
    // the compiled module.
    const int32_t first = Find(c.module, kPushText);
    for (bool unquote : {false, true}) {
      Basics::ClearError();
      VKcode::CodePointer p = At(c.module, first + c.at);
      // The old content must not survive: a reader that finds nothing or fails has to leave an
      // empty text.
      std::string text = "stale";
      unquote ? VMbuiltins::ReadTextUnquoted(text, p) : VMbuiltins::ReadText(text, p);
      EXPECT_EQ(text, unquote ? c.unquoted : c.text) << c.at;
      // The pointer moves past the operand even when reading it fails. NAME(%cat IN German) starts
      // at 4 and takes two records, so the next operand is at 6.
      EXPECT_EQ(p.index, first + c.next) << c.at;
      EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.at;
    }
  }
}

TEST_F(Builtins, ClassAndNodeOperands) {
  const Handle one = NewModel("one.vdb");
  const Handle two = NewModel("two.vdb");
  const NodeId cat1 = NewClass(one, "Cat");
  const NodeId cat2 = NewClass(two, "Cat");
  const NodeId kitten2 = NewClass(two, "Kitten", cat2);
  // Gives the node behind %x a class, which the inverse-class operand follows: kitten2 leads to
  // cat2, named "Cat", and that name is then found in model one as cat1.
  ASSERT_TRUE(VKnode::SetClass(two, kitten2, cat2));
  const int32_t m = Load({
      {kDefine, kDatabaseVariable, "@two"},  // 2: entered before the qualified name
      {kPush, kClassVariable, "%x"},         // 3
      {kPush, kClassVariable, "%nil"},       // 4
      {kPush, kNoOperand, ""},               // 5
      {kPush, kClassName, "Cat"},            // 6
      {kPush, kClassName, "Dog"},            // 7
      {kPush, kQualifiedName, "Cat@two"},    // 8
      {kPush, kInverseClass, "%x"},          // 9
      {kPush, kQualifiedName, "Cat@nodb"},   // 10
  });
  VMbuiltins::SetPair(Symbol(m, "@two"), {two, 0});
  VMbuiltins::SetPair(Symbol(m, "%x"), {two, kitten2});
  VMbuiltins::SetPair(Symbol(m, "%nil"), VMbuiltins::NilPair());

  struct Case {
    int32_t at;
    Handle model;      // the model asked for
    NodeId classNode;  // ReadClass: 0 when not found
    std::string error;
  } classes[] = {
      {3, two, kitten2, ""},
      {3, one, 0, "-150 %x"},  // no "Kitten" in the other model
      {4, one, 0, "-150 %nil = NIL"},
      {5, one, 0, "-150 NIL"},
      {6, one, cat1, ""},
      {7, one, 0, "-150 Dog"},
      {8, two, cat2, ""},
      {8, one, 0, ""},     // another model: not found, nothing set
      {9, one, cat1, ""},  // the class of the variable's node, by name in the model asked for
      {10, one, 0, "-58 @nodb"},
  };
  for (const Case& c : classes) {
    Basics::ClearError();
    VKcode::CodePointer p = At(m, c.at);
    // The value 99 is no expected result, so a reader that fails without setting the node to 0 is
    // noticed.
    NodeId node = 99;
    EXPECT_EQ(VMbuiltins::ReadClass(node, p, c.model), c.classNode != 0) << c.at;
    EXPECT_EQ(node, c.classNode) << c.at;
    EXPECT_EQ(p.index, c.at + 1);
    EXPECT_EQ(Basics::Failed() ? Error() : "", c.error) << c.at;
  }

  // ReadNode differs from ReadClass in what it accepts: a NIL variable counts as found, and a
  // variable or qualified name keeps its own model two although model one is passed. Plain class
  // names are looked up in the model passed.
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
  // A pair with node 0 resolves to the model itself, and a NIL pair resolves to 0, which means no
  // model.
  EXPECT_EQ(VMbuiltins::ResolveNodePair({two, 0}), two);
  EXPECT_EQ(VMbuiltins::ResolveNodePair(VMbuiltins::NilPair()), 0u);
}

}  // namespace
