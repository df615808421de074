// The built-in commands through the dispatcher, with the access rules.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "foundation/VersionInfo.h"
#include "network/VKnaming.h"
#include "network/VKnode.h"
#include "platform/FileInt.h"
#include "server/VKprojects.h"
#include "server/tests/CommandTestSupport.h"

namespace servertest {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// Drives the server's built-in commands end to end and holds them to their access rules: a test
// makes a client record, sends a command word with arguments through Ask, and checks the code,
// message and items of the answer. Client gives a record without a chosen project, InProject one
// that works in a project, and Use opens a model for a record and returns its handle. After the
// answer the tests look at what the command left behind, in the client record, in projects.xml and
// in the Models and Archives folders below dir. The write hook and the classifier switch belong to
// the whole process, so the tests that set them also set them back.
class Commands : public CommandTest {};

TEST_F(Commands, VersionAndTheExactWords) {
  ClientRecord* c = Client("someone");
  char version[64] = {};
  // The expected text is read from the program's own version data, so a new version number needs
  // no edit here. Without it the comparison below would mean nothing, hence the assertion that
  // ends the test.
  ASSERT_TRUE(VersionInfo::GetValue(version, sizeof version, "FileVersion"));
  EXPECT_THAT(Ask(c, "version").Texts(), ElementsAre(version));
  // Another case is no command: it runs as a task of the empty module
  // name, which names no module.
  Answer other = Ask(c, "Version");
  EXPECT_EQ(other.code, -1);
  EXPECT_EQ(c->lastResult, -1);
  // A module name, even for a command word, runs a task.
  Answer task = Ask(c, "version", {}, "Demo");
  // The module Demo is found this time but has no task of that name, so the code is -101 and the
  // message names module and task. An unknown module gives -1 instead, as above.
  EXPECT_EQ(task.code, -101);
  EXPECT_EQ(task.message, "Demo.version");
  EXPECT_EQ(Ask(c, "version").code, 0);
  // lastResult follows the latest answer: it was -1 after the unknown module, and a command that
  // succeeds puts it back to 0.
  EXPECT_EQ(c->lastResult, 0);
}

TEST_F(Commands, ClientNamesAndSelectsAProjectButNeverASecureOneWithoutKey) {
  ClientRecord* c = Client("writer");
  EXPECT_EQ(Ask(c, "client", {T("inspector"), T("Open")}).code, 0);
  EXPECT_EQ(c->clientName, "inspector");
  EXPECT_EQ(c->project, "Open");
  Answer unknown = Ask(c, "client", {T("inspector"), T("Nowhere")});
  EXPECT_EQ(unknown.code, -20);
  EXPECT_EQ(unknown.message, "Nowhere");
  // A selection that fails drops the project chosen before. The client was in Open, and after the
  // -20 it is in no project at all, so later commands cannot go on working in Open by mistake.
  EXPECT_EQ(c->project, "");
  Answer vault = Ask(c, "client", {T("inspector"), T("Vault")});
  EXPECT_EQ(vault.code, -20);
  EXPECT_EQ(c->project, "");
  EXPECT_FALSE(c->secure);
  // The command needs both the name and the project. With one argument it is refused as
  // incomplete, -100.
  EXPECT_EQ(Ask(c, "client", {T("only a name")}).code, -100);
}

TEST_F(Commands, LanguageAllNamesAndCommunication) {
  ClientRecord* c = Client("writer");
  EXPECT_EQ(Ask(c, "language", {T("German")}).code, 0);
  EXPECT_EQ(c->language, "German");
  EXPECT_EQ(Ask(c, "allNames", {T("on")}).code, 0);
  EXPECT_TRUE(c->allNames);
  // Only the exact word "on" switches the setting on. "On" is still accepted with code 0, but it
  // counts as another word and switches the setting off.
  EXPECT_EQ(Ask(c, "allNames", {T("On")}).code, 0);
  EXPECT_FALSE(c->allNames);
  EXPECT_EQ(Ask(c, "special", {T("communication"), T("unquote")}).code, 0);
  EXPECT_TRUE(c->unquote);
  EXPECT_EQ(Ask(c, "special", {T("communication"), T("quote")}).code, 0);
  EXPECT_FALSE(c->unquote);
  // An unknown topic of "special" gives -101 with the topic itself as the message, not the value
  // that follows it.
  Answer other = Ask(c, "special", {T("colour"), T("red")});
  EXPECT_EQ(other.code, -101);
  EXPECT_EQ(other.message, "colour");
  EXPECT_EQ(Ask(c, "language").code, -100);
}

TEST_F(Commands, TheClassifierSwitchNeedsAMainAdministrator) {
  // The order of the rows matters. The switch is one for the whole process, so the two refused
  // users must come before boss: after boss has set it, Extended() would be true for them as well
  // and their check would fail.
  for (auto [user, project, code] : {std::tuple{"writer", "", -50}, std::tuple{"pa", "Open", -50},
                                     std::tuple{"boss", "Open", 0}}) {
    ClientRecord* c = *project ? InProject(user, project) : Client(user);
    EXPECT_EQ(Ask(c, "special", {T("classifier"), T("extended")}).code, code) << user;
    EXPECT_EQ(VKcomposite::Extended(), code == 0) << user;
  }
  // The switch is put back to normal here, since it outlives the client that set it and would
  // otherwise change how later tests in this process run.
  ClientRecord* boss = InProject("boss", "Open");
  EXPECT_EQ(Ask(boss, "special", {T("classifier"), T("normal")}).code, 0);
  EXPECT_FALSE(VKcomposite::Extended());
}

TEST_F(Commands, GetProjectsAnswersForTheClientsOwnUser) {
  // Plain users: their own projects, whatever user the argument names.
  EXPECT_THAT(Ask(Client("writer"), "getProjects").Texts(), ElementsAre("Open", "Vault"));
  EXPECT_THAT(Ask(Client("writer"), "getProjects", {T("pa")}).Texts(), ElementsAre("Open", "Vault"));
  EXPECT_THAT(Ask(Client("pa"), "getProjects", {T("boss")}).Texts(), ElementsAre("Open", "Vault", "Shared"));
  // A main administrator sees all, and may ask for another user's view.
  ClientRecord* boss = Client("boss");
  EXPECT_THAT(Ask(boss, "getProjects").Texts(), ElementsAre("Open", "Vault", "Shared"));
  EXPECT_THAT(Ask(boss, "getProjects", {T("writer")}).Texts(), ElementsAre("Open", "Vault"));
  // A key-less administrator name from another machine is no administrator.
  EXPECT_THAT(Ask(Client("boss", false), "getProjects").Texts(), ElementsAre("Vault"));
}

// getProjects and setProject "get" take one main administrator: the one
// getProjects trusts (a key-less one from this machine, no project needed)
// may read every project, and one from elsewhere may not.
TEST_F(Commands, GetProjectsAndSetProjectTakeOneMainAdministrator) {
  // The six empty texts are there for the count: "setProject" wants eight arguments for every
  // action, and "get" with two is refused with -100 in the next test. Arguments two to eight stand
  // in the same order as the seven items of the answer, name and home folder first.
  std::vector<Arg> get{T("get"), T("Shared"), T(""), T(""), T(""), T(""), T(""), T("")};
  ClientRecord* here = Client("boss");
  EXPECT_THAT(Ask(here, "getProjects").Texts(), ElementsAre("Open", "Vault", "Shared"));
  EXPECT_THAT(Ask(here, "setProject", get).Texts(),
              ElementsAre("Shared", "shared", "default", "default", "default", "notsecure", "0"));
  ClientRecord* remote = Client("boss", false);
  EXPECT_THAT(Ask(remote, "getProjects").Texts(), ElementsAre("Vault"));
  EXPECT_EQ(Ask(remote, "setProject", get).code, -50);
}

TEST_F(Commands, SetProjectGetNeedsAnAdministratorEditsAMainAdministrator) {
  auto args = [](std::string action, std::string name, std::string home = "") {
    return std::vector<Arg>{T(action), T(name), T(home), T("default"), T("default"), T("default"),
                            T("notsecure"), T("0")};
  };
  ClientRecord* writer = InProject("writer", "Open");
  ClientRecord* pa = InProject("pa", "Open");
  ClientRecord* boss = InProject("boss", "Open");
  EXPECT_EQ(Ask(writer, "setProject", args("get", "Open")).code, -50);
  EXPECT_THAT(Ask(pa, "setProject", args("get", "Open")).Texts(),
              ElementsAre("Open", "open", "default", "default", "default", "notsecure", "0"));
  // Being listed is not enough to read the settings: getProjects shows Vault to pa, yet from Open
  // pa is refused Vault's entry.
  EXPECT_EQ(Ask(pa, "setProject", args("get", "Vault")).code, -50);
  EXPECT_THAT(Ask(boss, "setProject", args("get", "Vault")).Texts(),
              ElementsAre("Vault", "vault", "default", "default", "default", "secure", "0"));
  // For a main administrator an unknown project gives the same -50 that others get for lack of
  // rights, with the project name as the message.
  Answer none = Ask(boss, "setProject", args("get", "Nowhere"));
  EXPECT_EQ(none.code, -50);
  EXPECT_EQ(none.message, "Nowhere");
  // Edits: only a main administrator; others get -50 and nothing changes.
  std::string before = ReadProjects();
  EXPECT_EQ(Ask(pa, "setProject", args("add", "Extra", "extra")).code, -50);
  EXPECT_EQ(Ask(writer, "setProject", args("delete", "Shared")).code, -50);
  EXPECT_EQ(ReadProjects(), before);
  EXPECT_THAT(Ask(boss, "setProject", args("add", "Extra", "extra")).Texts(), ElementsAre("Extra"));
  EXPECT_NE(ReadProjects().find("<Name>Extra</Name>"), std::string::npos);
  // Adding a project also makes its folders: the home "extra" is taken below the server's folder,
  // and Models is made inside it.
  EXPECT_TRUE(Exists(dir / "extra/Models"));
  EXPECT_EQ(Ask(boss, "setProject", args("add", "Extra", "extra")).code, -2);
  // The name is written between Name tags in projects.xml, so one that holds angle brackets is
  // refused with -100 before it can spoil the file. A name already in use is a different failure,
  // -2.
  EXPECT_EQ(Ask(boss, "setProject", args("add", "Bad<Name>", "x")).code, -100);
  EXPECT_EQ(Ask(boss, "setProject", {T("get"), T("Open")}).code, -100);
}

// An edit that projects.xml cannot take (a full disk) is refused and
// changes nothing: the project cannot be selected, and the next edit that
// is saved does not carry it into the file.
TEST_F(Commands, ARefusedProjectEditChangesNothing) {
  auto args = [](std::string action, std::string name, std::string home = "") {
    return std::vector<Arg>{T(action), T(name), T(home), T("default"), T("default"), T("default"),
                            T("notsecure"), T("0")};
  };
  ClientRecord* boss = InProject("boss", "Open");
  ClientRecord* pa = InProject("pa", "Open");
  const std::string before = ReadProjects();
  // The hook answers false to each write, which stands for the full disk. Both clients were put
  // into their project before this, so the only work done under the hook is the five edits.
  platform::SetWriteHook([](int, uint64_t, size_t) { return false; });
  Answer added = Ask(boss, "setProject", args("add", "Extra", "extra"));
  Answer deleted = Ask(boss, "setProject", args("delete", "Shared"));
  Answer changed = Ask(boss, "setProject", {T("change"), T("Open"), T(""), T("x"), T("x"), T("x"), T("secure"), T("9")});
  Answer user = Ask(pa, "setUser", {T("add"), T("newbie"), T(""), T("admin")});
  Answer gone = Ask(pa, "setUser", {T("delete"), T("writer"), T(""), T("")});
  // The hook must go before the checks below, because one of them makes an edit that has to be
  // saved. Until then the five answers are only collected.
  platform::SetWriteHook(nullptr);
  for (const Answer& refused : {added, deleted, changed, user, gone}) EXPECT_EQ(refused.code, -2) << refused.message;
  EXPECT_EQ(ReadProjects(), before);
  // Memory is as the file: nothing of the refused edits is in force.
  EXPECT_THAT(Ask(boss, "getProjects").Texts(), ElementsAre("Open", "Vault", "Shared"));
  // This asks the project table directly, past the dispatcher. Had the refused "add" stayed in
  // memory, Extra could be selected here although projects.xml does not hold it.
  EXPECT_FALSE(VKclients::SetProject("Extra", Client("boss")));
  EXPECT_THAT(Ask(boss, "setProject", args("get", "Open")).Texts(),
              ElementsAre("Open", "open", "default", "default", "default", "notsecure", "0"));
  EXPECT_THAT(Ask(pa, "setUser", {T("getAll"), T(""), T(""), T("")}).Texts(), ElementsAre("pa", "reader", "writer"));
  EXPECT_FALSE(VKclients::SetProject("Open", Client("newbie")));
  // The next edit that is saved holds only itself.
  EXPECT_THAT(Ask(pa, "setUser", {T("add"), T("later"), T(""), T("read")}).Texts(), ElementsAre("later"));
  std::string after = ReadProjects();
  EXPECT_NE(after.find("later"), std::string::npos);
  // Each text is the trace of one refused edit: "Extra" of the added project, "newbie" of the
  // added user, and the last two of the "change" that carried 9 and x. If such an edit had stayed
  // in memory, saving "later" would have written it out too.
  for (const char* refused : {"Extra", "newbie", "inactivityLimit", "<Archives>x"}) {
    EXPECT_EQ(after.find(refused), std::string::npos) << refused;
  }
  // The two refused deletions are checked the other way round: the project and the user must still
  // be in the file after the save.
  EXPECT_NE(after.find("<Name>Shared</Name>"), std::string::npos);
  EXPECT_NE(after.find("name=\"writer\""), std::string::npos);
}

TEST_F(Commands, SetUserWorksInTheClientsProjectForAdministratorsOnly) {
  ClientRecord* writer = InProject("writer", "Open");
  ClientRecord* pa = InProject("pa", "Open");
  // This client is in another project and is here to be left out: with it the "active" list below
  // would have 33 items instead of 22.
  ClientRecord* other = InProject("pa", "Shared");
  Answer refused = Ask(writer, "setUser", {T("getAll"), T("x"), T(""), T("")});
  EXPECT_EQ(refused.code, -50);
  EXPECT_EQ(refused.message, "x");
  EXPECT_THAT(Ask(pa, "setUser", {T("getAll"), T(""), T(""), T("")}).Texts(), ElementsAre("pa", "reader", "writer"));
  EXPECT_THAT(Ask(pa, "setUser", {T("add"), T("newbie"), T(""), T("read")}).Texts(), ElementsAre("newbie"));
  EXPECT_THAT(Ask(pa, "setUser", {T("get"), T("newbie"), T(""), T("")}).Texts(), ElementsAre("read", ""));
  // Adding a user who exists and reading one who does not share the code -2, while -100 is kept
  // for a call with fewer than the four arguments, as below.
  EXPECT_EQ(Ask(pa, "setUser", {T("add"), T("newbie"), T(""), T("")}).code, -2);
  EXPECT_EQ(Ask(pa, "setUser", {T("get"), T("ghost"), T(""), T("")}).code, -2);
  EXPECT_THAT(Ask(pa, "setUser", {T("delete"), T("newbie"), T(""), T("")}).Texts(), ElementsAre("newbie"));
  EXPECT_EQ(Ask(pa, "setUser", {T("get")}).code, -100);
  // "active": a project administrator sees the clients of its project, with
  // eleven items each: UID first, the access word eighth.
  Answer active = Ask(pa, "setUser", {T("active"), T(""), T(""), T("")});
  // Two clients of Open with eleven items each make 22. Item k of client n is at 11 * n + k,
  // counting from 0, so the access word is at 7 for writer and at 11 + 7 = 18 for pa.
  ASSERT_EQ(active.items.size(), 22u);
  EXPECT_EQ(active.items[0].text, std::to_string(writer->uid));
  EXPECT_EQ(active.items[2].text, "writer");
  EXPECT_EQ(active.items[7].text, "write");
  EXPECT_EQ(active.items[11].text, std::to_string(pa->uid));
  EXPECT_EQ(active.items[18].text, "adminProject");
  EXPECT_EQ(active.items[19].text, "86400");
  (void)other;
}

TEST_F(Commands, NodeCommandsReachOnlyTheClientsOwnModels) {
  ClientRecord* owner = Client("writer");
  // The same user name as the owner, on purpose: a model belongs to the client record that opened
  // it, so a second connection of the same user is a stranger to it.
  ClientRecord* stranger = Client("writer");
  VKmodel::Handle model = Use(owner);
  Answer stats = Ask(owner, "statistics", {ModelArg(model)});
  EXPECT_EQ(stats.code, 0);
  EXPECT_THAT(stats.Texts(), ElementsAre("49", "55"));
  for (const char* task : {"statistics", "findNode", "matchNode", "changeNode", "inspectLinkClass",
                           "inspectQualifier"}) {
    // One list of arguments serves all six tasks. The handle is a valid one, of a model that is
    // open, and still the answer is -102 without items, so nothing about the model leaks to the
    // other client.
    Answer refused = Ask(stranger, task, {ModelArg(model), T("NODE"), T("*"), T("x")});
    EXPECT_EQ(refused.code, -102) << task;
    EXPECT_EQ(refused.items.size(), 0u) << task;
  }
  // The message shows the identifier that was refused: the model part in hexadecimal, then a colon
  // and the node part, which is 0 here.
  EXPECT_EQ(Ask(owner, "statistics", {ModelArg(0x12345)}).message, "12345:0");
  EXPECT_EQ(Ask(owner, "statistics").code, -100);
}

TEST_F(Commands, FindNodeWalksTheNamesFromTheLiteralPrefix) {
  ClientRecord* c = Client("writer");
  VKmodel::Handle model = Use(c);
  // Puts the model in front, so the calls below read from the second argument on: a kind or class,
  // the search text, the namespace and the limit. When a node stands after the kind, it narrows
  // the search to that class and the search text moves one place back.
  auto find = [&](std::vector<Arg> more) {
    std::vector<Arg> args{ModelArg(model)};
    args.insert(args.end(), more.begin(), more.end());
    return Ask(c, "findNode", args);
  };
  // Case does not count in the search, so "do*" finds Dog, and the answer carries the name as it
  // is stored.
  Answer dog = find({T("NODE"), T("do*")});
  ASSERT_EQ(dog.items.size(), 1u);
  EXPECT_EQ(dog.items[0].text, "Dog");
  EXPECT_EQ(dog.items[0].type, NList::kNode);
  EXPECT_EQ(dog.items[0].flags, 0x01);  // no subclasses
  EXPECT_EQ(dog.items[0].id.model, static_cast<int32_t>(model));
  EXPECT_THAT(find({T("NODE"), T("?at")}).Texts(), ElementsAre("Cat"));
  // Kind and class filters.
  Answer links = find({T("LINKCLASS"), T("*"), T(""), T("1000")});
  EXPECT_THAT(links.Texts(), Contains("eats"));
  EXPECT_THAT(links.Texts(), Not(Contains("Dog")));
  for (const Item& item : links.items) EXPECT_EQ(item.type, NList::kLinkClass) << item.text;
  EXPECT_THAT(find({T("QUALIFIER"), T("u*")}).Texts(), ElementsAre("usually"));
  // A class may stand in place of the kind word, and then the nodes below it are answered. The
  // order of such a list is not promised, so it is compared without regard to order.
  EXPECT_THAT(find({T("Mammal"), T("*")}).Texts(), testing::UnorderedElementsAre("Cat", "Dog"));
  EXPECT_THAT(find({T("NODE"), NodeArg("Bird"), T("*")}).Texts(), testing::UnorderedElementsAre("Penguin", "Sparrow"));
  // Limits: "0" stops at the first match; "*" alone answers 50 at most.
  EXPECT_EQ(find({T("NODE"), T("*a*"), T(""), T("0")}).items.size(), 1u);
  NodeId animal = 0;
  ASSERT_TRUE(VKnaming::FindNode(animal, "Animal", model, c));
  // The model has too few nodes to reach the limit of 50. With ten more, the statistics figure of
  // 49 becomes 59: the search without a limit is cut to 50, and the one with limit 100 gives all
  // 59.
  for (int i = 0; i < 10; ++i) VKnode::NewNamed(model, animal, "Extra" + std::to_string(i));
  EXPECT_EQ(find({T("NODE"), T("*")}).items.size(), 50u);
  EXPECT_EQ(find({T("NODE"), T("*"), T(""), T("100")}).items.size(), 59u);
  // Nothing found, a namespace that does not exist, a missing search text.
  Answer none = find({T("NODE"), T("Zebra")});
  EXPECT_EQ(none.code, -150);
  EXPECT_EQ(none.message, "Zebra");
  // An unknown namespace is reported like a name that is not found, -150, even though Dog exists
  // in the model.
  EXPECT_EQ(find({T("NODE"), T("Dog"), T("Klingon")}).code, -150);
  // After the class node the search text is due, and a model argument cannot serve as one, so the
  // call counts as incomplete.
  EXPECT_EQ(find({T("NODE"), NodeArg("Bird"), ModelArg(model)}).code, -100);
  EXPECT_EQ(find({}).code, -100);
}

TEST_F(Commands, MatchNodeFindsNamesThatSoundAlike) {
  ClientRecord* c = Client("writer");
  VKmodel::Handle model = Use(c);
  // Two letters are swapped and Dog is still found. Other names may be alike too, so the test asks
  // only that Dog is among them. The kind still filters: as a link class the same text finds
  // nothing.
  EXPECT_THAT(Ask(c, "matchNode", {ModelArg(model), T("NODE"), T("Dgo")}).Texts(), Contains("Dog"));
  EXPECT_EQ(Ask(c, "matchNode", {ModelArg(model), T("LINKCLASS"), T("Dgo")}).code, -150);
}

TEST_F(Commands, ChangeNodeRenamesInTheClientsNamespace) {
  ClientRecord* c = Client("writer");
  VKmodel::Handle model = Use(c);
  Answer renamed = Ask(c, "changeNode", {ModelArg(model), NodeArg("Felix"), T("Tom")});
  ASSERT_EQ(renamed.code, 0) << renamed.message;
  ASSERT_EQ(renamed.items.size(), 1u);
  EXPECT_EQ(renamed.items[0].text, "Tom");
  EXPECT_EQ(renamed.items[0].type, NList::kNode);
  EXPECT_THAT(Ask(c, "findNode", {ModelArg(model), T("NODE"), T("Tom")}).Texts(), ElementsAre("Tom"));
  // By identifier too.
  Ident tom = renamed.items[0].id;
  // With an empty name the node is found by the identifier from the first answer, which shows that
  // a rename leaves the identifier valid. It also gives Felix its name back.
  EXPECT_THAT(Ask(c, "changeNode", {ModelArg(model), NodeArg("", tom), T("Felix")}).Texts(), ElementsAre("Felix"));
  // Names that differ only in case collide: "dog" is taken because Dog exists. The message is the
  // name asked for, not the one that is in the way.
  Answer taken = Ask(c, "changeNode", {ModelArg(model), NodeArg("Rex"), T("dog")});
  EXPECT_EQ(taken.code, -153);
  EXPECT_EQ(taken.message, "dog");
  EXPECT_EQ(Ask(c, "changeNode", {ModelArg(model), NodeArg("topNode"), T("x")}).code, -11);
  EXPECT_EQ(Ask(c, "changeNode", {ModelArg(model), NodeArg("Nobody"), T("x")}).code, -150);
  EXPECT_EQ(Ask(c, "changeNode", {ModelArg(model), NodeArg("Rex")}).code, -100);
  // This client can open the same model but not change it, so rights are checked apart from
  // whether the handle is its own, which would give -102.
  ClientRecord* reader = Client("reader", false);
  VKmodel::Handle same = Use(reader);
  EXPECT_EQ(Ask(reader, "changeNode", {ModelArg(same), NodeArg("Rex"), T("Max")}).code, -50);
}

TEST_F(Commands, InspectLinkClassesAndQualifiers) {
  ClientRecord* c = Client("writer");
  VKmodel::Handle model = Use(c);
  Answer chases = Ask(c, "inspectLinkClass", {ModelArg(model), NodeArg("chases")});
  ASSERT_EQ(chases.code, 0) << chases.message;
  // Name, inverse, cardinalities, property words; then the link classes it
  // transits into (a transitive class into itself), and the end mark.
  EXPECT_THAT(chases.Texts(),
              ElementsAre("chases", "chasedBy", "MANY MANY", "inverse transitiveStrict ", "chases", "eats", ""));
  EXPECT_EQ(chases.items[5].type, NList::kLinkClass);
  EXPECT_EQ(chases.items[6].type, NList::kEndOfLine);
  Answer notOne = Ask(c, "inspectLinkClass", {ModelArg(model), NodeArg("Dog")});
  EXPECT_EQ(notOne.code, -151);
  EXPECT_EQ(notOne.message, "Dog");
  // A name that is no node at all gives -102, while a node of the wrong sort gives -151 here and
  // -152 for a qualifier. Note that "changeNode" answers -150 for an unknown name.
  EXPECT_EQ(Ask(c, "inspectLinkClass", {ModelArg(model), NodeArg("Nobody")}).code, -102);
  Answer usually = Ask(c, "inspectQualifier", {ModelArg(model), NodeArg("usually")});
  ASSERT_EQ(usually.code, 0) << usually.message;
  ASSERT_EQ(usually.items.size(), 4u);
  EXPECT_EQ(usually.items[0].text, "usually");
  EXPECT_EQ(usually.items[2].text, "no");
  EXPECT_EQ(Ask(c, "inspectQualifier", {ModelArg(model), NodeArg("eats")}).code, -152);
}

TEST_F(Commands, ModelFilesStayInsideTheProjectsFolders) {
  ClientRecord* c = Client("writer");
  // The target may lie in a folder below Models, and "enumModels" then lists it by its path
  // relative to Models, with a forward slash.
  EXPECT_EQ(Ask(c, "copyModel", {T("Demo.vdb"), T("sub/Copy.vdb")}).code, 0);
  EXPECT_TRUE(Exists(dir / "Models/sub/Copy.vdb"));
  EXPECT_THAT(Ask(c, "enumModels").Texts(), ElementsAre("Demo.vdb", "sub/Copy.vdb"));
  EXPECT_THAT(Ask(c, "enumModels", {T("vdb")}).Texts(), ElementsAre("Demo.vdb", "sub/Copy.vdb"));
  // Names that leave the folders, and full paths from anyone but a main
  // administrator, are refused; nothing is written outside.
  for (auto [task, args] : {std::pair{"copyModel", std::vector<Arg>{T("Demo.vdb"), T("../Escaped.vdb")}},
                            std::pair{"copyModel", std::vector<Arg>{T("../projects.xml"), T("x.vdb")}},
                            std::pair{"copyModel", std::vector<Arg>{T("Demo.vdb"), T(dir / "Escaped.vdb")}},
                            std::pair{"deleteModel", std::vector<Arg>{T("../projects.xml")}},
                            std::pair{"deleteModel", std::vector<Arg>{T(dir / "projects.xml")}},
                            std::pair{"backupModel", std::vector<Arg>{T("../projects.xml")}},
                            std::pair{"restoreModel", std::vector<Arg>{T("../Models/Demo.vdb")}}}) {
    EXPECT_EQ(Ask(c, task, args).code, -54) << task << " " << args[0].text;
  }
  EXPECT_FALSE(Exists(dir / "Escaped.vdb"));
  EXPECT_TRUE(Exists(dir / "projects.xml"));
  EXPECT_THAT(Ask(c, "getModelInfo", {T("../projects.xml")}).Texts(), ElementsAre());
  // Copying onto itself or onto an open model.
  EXPECT_EQ(Ask(c, "copyModel", {T("Demo.vdb"), T("demo.vdb")}).code, -64);
  Use(c, "sub/Copy.vdb");
  EXPECT_EQ(Ask(c, "copyModel", {T("Demo.vdb"), T("sub/Copy.vdb")}).code, -67);
  EXPECT_EQ(Ask(c, "copyModel", {T("Missing.vdb"), T("x.vdb")}).code, -54);
}

// enumModels walks the folder itself: a link to a folder, back into it or
// out of it, is not followed, and a linked file is listed only when it
// lies in the folder.
TEST_F(Commands, EnumModelsFollowsNoLinkOutOfOrBackIntoTheFolder) {
  namespace fs = std::filesystem;
  ClientRecord* c = Client("writer");
  fs::create_directories(dir / "Models/sub");
  fs::create_directories(dir / "Outside");
  fs::copy_file(dir / "Models/Demo.vdb", dir / "Models/sub/In.vdb");
  fs::copy_file(dir / "Models/Demo.vdb", dir / "Outside/Secret.vdb");
  // A link to its own folder: a walk that followed it would go through l0/l0/l0 and so on. The
  // link l1 below would list In.vdb a second time, and "out" would bring in a file from outside.
  fs::create_directory_symlink(".", dir / "Models/l0");
  fs::create_directory_symlink("sub", dir / "Models/l1");
  fs::create_directory_symlink("../Outside", dir / "Models/out");
  fs::create_symlink("sub/In.vdb", dir / "Models/Alias.vdb");
  fs::create_symlink("../Outside/Secret.vdb", dir / "Models/Stolen.vdb");
  // The target of a symbolic link is read from the folder the link is in, so from Models/sub it
  // takes two steps up to reach Outside, where Stolen.vdb takes one.
  fs::create_symlink("../../Outside/Secret.vdb", dir / "Models/sub/Deep.vdb");
  EXPECT_THAT(Ask(c, "enumModels").Texts(), ElementsAre("Alias.vdb", "Demo.vdb", "sub/In.vdb"));
  // The searched folder itself may be a link: what lies in it is what lies
  // where it leads.
  fs::remove(dir / "open/Models");
  fs::create_directory_symlink(dir / "Models", dir / "open/Models");
  EXPECT_THAT(Ask(InProject("writer", "Open"), "enumModels").Texts(),
              ElementsAre("Alias.vdb", "Demo.vdb", "sub/In.vdb"));
}

// Symbolic links planted in a project's Models or Archives folder lead
// nowhere: another project's files are neither read, copied, overwritten,
// restored over nor deleted through them. A link that stays inside works.
TEST_F(Commands, LinksPlantedInTheFoldersLeadNowhere) {
  namespace fs = std::filesystem;
  // These are the folders of the project Open, while the client below has no project and works in
  // Models and Archives directly under dir. Whatever it reaches here, it reaches through a link.
  const std::string theirs = dir / "open/Models", theirBackups = dir / "open/Archives";
  fs::copy_file(dir / "Models/Demo.vdb", theirs + "/onlyB.vdb");
  fs::copy_file(dir / "Models/Demo.vdb", theirs + "/victim.vdb");
  fs::copy_file(dir / "Models/Demo.vdb", theirBackups + "/victim.vdb");
  const std::string victim = testing_support::ReadFile(theirs + "/victim.vdb");
  fs::create_directory_symlink(theirs, dir / "Models/link");
  fs::create_directory_symlink(theirBackups, dir / "Archives/alink");
  fs::create_symlink(theirs + "/victim.vdb", dir / "Models/alias.vdb");
  fs::create_directories(dir / "Archives/link");  // a backup whose restore would land behind the link
  // The backup itself is a plain file inside Archives. Only its target leads out: restored by its
  // relative name it would go to Models/link/victim.vdb, which is the victim in the other project.
  fs::copy_file(dir / "Models/Demo.vdb", dir / "Archives/link/victim.vdb");
  fs::create_directories(dir / "Models/sub");
  fs::create_directory_symlink(dir / "Models/sub", dir / "Models/inner");
  ClientRecord* c = Client("writer");
  for (auto [task, args] : {std::pair{"copyModel", std::vector<Arg>{T("link/onlyB.vdb"), T("Stolen.vdb")}},
                            std::pair{"copyModel", std::vector<Arg>{T("alias.vdb"), T("Stolen.vdb")}},
                            std::pair{"copyModel", std::vector<Arg>{T("Demo.vdb"), T("link/victim.vdb")}},
                            std::pair{"copyModel", std::vector<Arg>{T("Demo.vdb"), T("link/planted.vdb")}},
                            std::pair{"deleteModel", std::vector<Arg>{T("link/victim.vdb")}},
                            std::pair{"deleteModelAndSubs", std::vector<Arg>{T("alias.vdb")}},
                            std::pair{"backupModel", std::vector<Arg>{T("link/onlyB.vdb")}},
                            std::pair{"restoreModel", std::vector<Arg>{T("alink/victim.vdb")}},
                            std::pair{"restoreModel", std::vector<Arg>{T("link/victim.vdb")}}}) {
    EXPECT_EQ(Ask(c, task, args).code, -54) << task << " " << args[0].text;
  }
  EXPECT_THAT(Ask(c, "getModelInfo", {T("link/onlyB.vdb")}).Texts(), ElementsAre());
  EXPECT_FALSE(Exists(dir / "Models/Stolen.vdb"));
  EXPECT_FALSE(Exists(theirs + "/planted.vdb"));
  EXPECT_EQ(testing_support::ReadFile(theirs + "/victim.vdb"), victim);
  EXPECT_TRUE(Exists(theirs + "/onlyB.vdb"));
  // The refused restore of "alink/victim.vdb" must not even have made the folder for its target.
  EXPECT_FALSE(Exists(dir / "Models/alink"));
  // The link "inner" leads to Models/sub, which is inside the folder, so the copy is allowed and
  // turns up under sub.
  EXPECT_EQ(Ask(c, "copyModel", {T("Demo.vdb"), T("inner/Copy.vdb")}).code, 0);
  EXPECT_TRUE(Exists(dir / "Models/sub/Copy.vdb"));
}

TEST_F(Commands, TheJournalOfAModelIsNoModel) {
  ClientRecord* c = Client("writer");
  VKmodel::Handle model = Use(c);
  // The rename is there to bring the journal file into being. The rest of the test works on that
  // file, so both this and its presence are asserted.
  ASSERT_EQ(Ask(c, "changeNode", {ModelArg(model), NodeArg("Rex"), T("Max")}).code, 0);
  ASSERT_TRUE(Exists(dir / "Models/Demo.vdb-journal"));  // the change is protected until written back
  EXPECT_THAT(Ask(c, "enumModels").Texts(), ElementsAre("Demo.vdb"));
  for (const char* task : {"deleteModel", "copyModel", "backupModel", "restoreModel"}) {
    EXPECT_EQ(Ask(c, task, {T("Demo.vdb-journal"), T("x.vdb")}).code, -54) << task;
  }
  // The journal name is refused as a target as well as a source, since a copy written there would
  // replace what protects the open model.
  EXPECT_EQ(Ask(c, "copyModel", {T("Demo.vdb"), T("Demo.vdb-journal")}).code, -54);
  EXPECT_TRUE(Exists(dir / "Models/Demo.vdb-journal"));
}

TEST_F(Commands, DeleteBackupAndRestore) {
  ClientRecord* c = Client("writer");
  ASSERT_EQ(Ask(c, "backupModel", {T("Demo.vdb")}).code, 0);
  EXPECT_TRUE(Exists(dir / "Archives/Demo.vdb"));
  EXPECT_THAT(Ask(c, "enumModels", {T("Archives")}).Texts(), ElementsAre("Demo.vdb"));
  EXPECT_EQ(Ask(c, "getModelInfo", {T("Demo.vdb")}).items.size(), 2u);  // the model, then its backup
  // An open model is neither deleted nor restored over.
  VKmodel::Handle model = Use(c);
  EXPECT_EQ(Ask(c, "deleteModel", {T("Demo.vdb")}).code, -67);
  EXPECT_EQ(Ask(c, "restoreModel", {T("Demo.vdb")}).code, -67);
  // Closing the model for its only client lifts the -67, and the deletion that was refused above
  // now goes through.
  VKclients::ModelClosed(model, c);
  ASSERT_EQ(Ask(c, "deleteModel", {T("Demo.vdb")}).code, 0);
  EXPECT_FALSE(Exists(dir / "Models/Demo.vdb"));
  EXPECT_EQ(Ask(c, "deleteModel", {T("Demo.vdb")}).code, -54);
  // A full path inside the Archives folder restores by its relative name.
  ASSERT_EQ(Ask(c, "restoreModel", {T(dir / "Archives/Demo.vdb")}).code, 0);
  EXPECT_TRUE(Exists(dir / "Models/Demo.vdb"));
  EXPECT_EQ(Ask(c, "restoreModel", {T("Other.vdb")}).code, -54);
  // A missing name does nothing; read-only clients change nothing.
  EXPECT_EQ(Ask(c, "backupModel").code, 0);
  EXPECT_EQ(Ask(c, "restoreModel").code, 0);
  ClientRecord* reader = Client("reader", false);
  // The backup is removed first so that its absence after the loop shows that the refused
  // "backupModel" wrote nothing.
  std::filesystem::remove(dir / "Archives/Demo.vdb");
  for (const char* task : {"backupModel", "restoreModel", "deleteModel", "deleteModelAndSubs", "copyModel"}) {
    EXPECT_EQ(Ask(reader, task, {T("Demo.vdb"), T("Other.vdb")}).code, -50) << task;
  }
  EXPECT_FALSE(Exists(dir / "Archives/Demo.vdb"));
  EXPECT_TRUE(Exists(dir / "Models/Demo.vdb"));
}

// A copy, backup or restore to a name not taken yet that cannot be written
// (a full disk) leaves nothing under the name: no damaged model for
// enumModels to list, and no temporary file beside it.
TEST_F(Commands, ACopyThatCannotBeWrittenLeavesNoModel) {
  ClientRecord* c = Client("writer");
  ASSERT_EQ(Ask(c, "backupModel", {T("Demo.vdb")}).code, 0);
  // Renaming the backup frees both names the test needs: Archives/Demo.vdb for the new backup and
  // Models/Old.vdb for the restore. With a file already there, the test would be about overwriting
  // instead.
  std::filesystem::rename(dir / "Archives/Demo.vdb", dir / "Archives/Old.vdb");
  platform::SetWriteHook([](int, uint64_t, size_t) { return false; });
  Answer copy = Ask(c, "copyModel", {T("Demo.vdb"), T("sub/New.vdb")});
  Answer backup = Ask(c, "backupModel", {T("Demo.vdb")});
  Answer restore = Ask(c, "restoreModel", {T("Old.vdb")});
  platform::SetWriteHook(nullptr);
  EXPECT_EQ(copy.code, -64);
  EXPECT_EQ(backup.code, -68);
  EXPECT_EQ(restore.code, -69);
  EXPECT_THAT(Ask(c, "enumModels").Texts(), ElementsAre("Demo.vdb"));
  EXPECT_THAT(Ask(c, "enumModels", {T("Archives")}).Texts(), ElementsAre("Old.vdb"));
  // The iterator throws for a folder that does not exist, so Models/sub is expected to be there
  // even though the copy into it failed. A leftover temporary file would show by the dot its name
  // begins with.
  for (const char* folder : {"Models", "Models/sub", "Archives"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
}

TEST_F(Commands, ModulesTheirTasksAndReloading) {
  ClientRecord* c = Client("writer");
  EXPECT_THAT(Ask(c, "enumVVMs").Texts(), ElementsAre("Demo"));
  Answer tasks = Ask(c, "enumTasks", {T("Demo")});
  ASSERT_EQ(tasks.code, 0) << tasks.message;
  EXPECT_THAT(tasks.Texts(), ElementsAre("open $name :@db", "describe @db $greeting %node `set :$text :`family",
                                         "children @db %class :`children", "descendants @db %class :`all",
                                         "fail $text"));
  // Asking for the tasks has loaded the module. The checks on reloading rest on this, since a
  // count of 0 says something only if it was above 0 before.
  EXPECT_GT(VKcode::LoadedCount(), 0);
  // Reloading unloads every client's modules: administrators only.
  for (ClientRecord* refused : {c, InProject("writer", "Open"), InProject("reader", "Open"), Client("boss", false)}) {
    Answer answer = Ask(refused, "reloadVVMs");
    EXPECT_EQ(answer.code, -50) << refused->user;
    EXPECT_EQ(answer.message, "reloadVVMs");
    EXPECT_GT(VKcode::LoadedCount(), 0) << refused->user;
  }
  for (ClientRecord* admin : {InProject("pa", "Open"), Client("boss")}) {
    // Loads the module again for each administrator: the first round leaves the count at 0, and
    // without this the second reload would have nothing to unload.
    EXPECT_EQ(Ask(admin, "enumTasks", {T("Demo")}).code, 0);
    EXPECT_EQ(Ask(admin, "reloadVVMs").code, 0) << admin->user;
    EXPECT_EQ(VKcode::LoadedCount(), 0);
  }
  EXPECT_EQ(Ask(c, "enumTasks", {T("Nothing")}).code, -1);
  // A path is no module name, so it gets the same -1 as a name that is not known.
  EXPECT_EQ(Ask(c, "enumTasks", {T("../System/Demo")}).code, -1);
  EXPECT_EQ(Ask(c, "enumTasks").code, -100);
}

}  // namespace
}  // namespace servertest
