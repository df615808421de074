// Module search: the project's System folder before the default one, a
// .vvm file before library members, libraries in listing order, names kept
// inside the System folders, scopes that decide who shares a module, and
// reloading.
#include <filesystem>
#include <string>
#include <vector>

#include "vm/VKfiles.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using moduletest::Build;
using vmtest::Error;

// A module M whose one client task is named after where it was put, so a
// test sees which copy was loaded.
std::vector<uint8_t> Marked(const std::string& name, const std::string& mark) {
  return Build({{kModule, kModuleName, name},
                {kClientTask, kTaskName, mark},
                {kEndTask, kTaskName, mark},
                {kEndModule, kNoOperand, ""}});
}

void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(ModuleFile::SaveFile(path, bytes));
}

class Search : public vmtest::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    project = dir / "Project";
    std::filesystem::create_directories(project + "/System");
  }
  // Loads the module for the client; the name of its first task symbol.
  std::string Loaded(ClientRecord* who, const std::string& name) {
    int32_t module;
    if (!VKcode::LoadModule(who, name, module)) return "error " + Error();
    const int32_t task = VKsymbol::FirstOfKind(kClientTask, module);
    return std::string(VKsymbol::Name(task));
  }
  std::string project;
};

TEST_F(Search, TheProjectFolderComesFirstThenTheDefaultOneSharedInScope10000) {
  ClientRecord a, b, none;
  a.project = b.project = 10002;
  a.system = b.system = project + "\\System\\";  // as projects.xml writes it
  Put(project + "/System/M.vvm", Marked("M", "project"));
  Put(dir / "System/M.vvm", Marked("M", "default"));
  Put(dir / "System/D.vvm", Marked("D", "shared"));

  EXPECT_EQ(Loaded(&a, "M"), "project");
  EXPECT_EQ(Loaded(&none, "M"), "default");  // a client without a project: scope 0
  int32_t m0, index, kind;
  ASSERT_TRUE(VKcode::LoadModule(&none, "M", m0));
  EXPECT_EQ(VKsymbol::GetScope(m0), VKcode::ModuleNameScope(0));

  EXPECT_EQ(Loaded(&a, "D"), "shared");
  ASSERT_TRUE(VKsymbol::Lookup("D", VKcode::ModuleNameScope(VMclient::kDefaultScope), index, kind));
  const int32_t before = VKcode::LoadedCount();
  filetest::WriteFile(dir / "System/D.vvm", "damaged");  // found, but not read for b
  int32_t d;
  ASSERT_TRUE(VKcode::LoadModule(&b, "D", d)) << Error();
  EXPECT_EQ(d, index);
  EXPECT_EQ(VKcode::LoadedCount(), before);
}

TEST_F(Search, AModuleFileBeforeLibrariesAndLibrariesInListingOrder) {
  const std::string s = dir / "System/";
  ASSERT_TRUE(ModuleFile::WriteLibrary(
      s + "b.vlib", {{{"M", Marked("M", "b_vlib")}, {"N", Marked("N", "b_vlib")}}}));
  ASSERT_TRUE(ModuleFile::WriteLibrary(s + "A.vlib", {{{"N", Marked("N", "A_vlib")}}}));
  ASSERT_TRUE(ModuleFile::WriteLibrary(s + "0.lib",
                                       {{{"L", Marked("L", "lib")}, {"N", Marked("N", "lib")}}}));
  filetest::WriteFile(s + "0.vlib", "not a library");  // passed over
  Put(s + "m.VVM", Marked("M", "file"));               // found ignoring case

  EXPECT_EQ(Loaded(nullptr, "M"), "file");
  EXPECT_EQ(Loaded(nullptr, "N"), "A_vlib");  // "A.vlib" lists before "b.vlib"
  EXPECT_EQ(Loaded(nullptr, "L"), "lib");     // .lib files only after every .vlib
  Basics::ClearError();
  EXPECT_EQ(Loaded(nullptr, "n"), "error -1 n");  // entries are compared exactly
}

TEST_F(Search, ALibraryWithACyclicChainIsPassedOverNotFollowed) {
  const std::string s = dir / "System/";
  ASSERT_TRUE(ModuleFile::WriteLibrary(s + "A.vlib", {{{"M", Marked("M", "cyclic")}}}));
  ASSERT_TRUE(ModuleFile::WriteLibrary(s + "B.vlib", {{{"M", Marked("M", "sound")}}}));
  std::string bytes = filetest::ReadFile(s + "A.vlib");
  bytes[8] = 4;  // the directory's first record names itself as the next one
  bytes[9] = bytes[10] = bytes[11] = 0;
  filetest::WriteFile(s + "A.vlib", bytes);
  EXPECT_EQ(Loaded(nullptr, "M"), "sound");
}

TEST_F(Search, NamesFromQueriesStayInsideTheSystemFolders) {
  std::filesystem::create_directories(dir / "System/sub");
  Put(dir / "System/sub/X.vvm", Marked("X", "x"));
  Put(dir / "Outside.vvm", Marked("Outside", "o"));
  const std::string longName(41, 'a');
  for (const std::string& name :
       {std::string("../Outside"), std::string("sub/X"), std::string("sub\\X"),
        std::string("/etc/passwd"), std::string("C:X"), std::string(""), std::string("a.b"),
        longName}) {
    Basics::ClearError();
    EXPECT_EQ(Loaded(nullptr, name), "error -1 " + name) << name;
  }
  EXPECT_TRUE(VKfiles::IsModuleName("Tokens_2"));
  EXPECT_EQ(VKcode::LoadedCount(), 0);
  // Forty characters are a name; a longer one is refused even when its first
  // forty name a loaded module.
  const std::string forty(40, 'a');
  Put(dir / ("System/" + forty + ".vvm"), Marked(forty, "forty"));
  EXPECT_EQ(Loaded(nullptr, forty), "forty");
  Basics::ClearError();
  EXPECT_EQ(Loaded(nullptr, longName), "error -1 " + longName);
}

TEST_F(Search, AMissingProjectFolderStaysPendingAfterTheDefaultFolderServed) {
  ClientRecord c;
  c.project = 10003;
  c.system = dir / "Gone\\System";
  Put(dir / "System/M.vvm", Marked("M", "default"));
  int32_t module;
  EXPECT_TRUE(VKcode::LoadModule(&c, "M", module));
  EXPECT_EQ(Basics::ErrorCode(), -70);
  EXPECT_EQ(Basics::ErrorText(), dir / "Gone\\System");
  Basics::ClearError();
  EXPECT_FALSE(VKcode::LoadModule(&c, "Nowhere", module));
  EXPECT_EQ(Error(), "-1 Nowhere");
}

TEST_F(Search, EnumeratesTheDefaultFolderThenTheProjectsOnce) {
  Put(dir / "System/Z.vvm", Marked("Zed", "z"));  // the name in its MODULE record
  Put(dir / "System/A.vvm", Marked("A", "a"));
  filetest::WriteFile(dir / "System/Junk.vvm", "VARNVM");
  ASSERT_TRUE(ModuleFile::WriteLibrary(dir / "System/L.vlib",
                                       {{{"L2", Marked("L2", "l")}, {"L1", Marked("L1", "l")}}}));
  ASSERT_TRUE(ModuleFile::WriteLibrary(dir / "System/K.lib", {{{"K", Marked("K", "k")}}}));
  Put(project + "/System/P.vvm", Marked("P", "p"));
  std::vector<std::string> names;
  auto collect = [&](std::string_view name) { names.emplace_back(name); };
  VKfiles::ForEachModuleFile(collect, nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Zed", "L2", "L1", "K"}));
  names.clear();
  ClientRecord c;
  c.project = 10002;
  c.system = project + "/System";
  VKfiles::ForEachModuleFile(collect, &c);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "Zed", "L2", "L1", "K", "P"}));
}

TEST_F(Search, ReloadingUnloadsEverythingAndTheNextQueryReadsTheNewFile) {
  vmtest::DefaultSystem() = dir / "System";
  FileDebugSink sink;
  ASSERT_TRUE(sink.Open(dir / "debug.txt"));
  VMtrace::InstallSink(&sink);
  Put(dir / "System/M.vvm", Marked("M", "old"));
  EXPECT_EQ(Loaded(nullptr, "M"), "old");
  Put(dir / "System/M.vvm", Marked("M", "new"));
  EXPECT_EQ(Loaded(nullptr, "M"), "old");  // a changed file counts after reloading only
  VMexec::ReloadModules();
  EXPECT_EQ(VKcode::LoadedCount(), 0);
  EXPECT_EQ(VKsymbol::Count(), 0);
  EXPECT_EQ(filetest::ReadFile(dir / "debug.txt"), "CLEAR\n");
  EXPECT_EQ(Loaded(nullptr, "M"), "new");
}

}  // namespace

namespace {

// The task a client asks for, found through the module search: "ok" or the
// error.
std::string Task(ClientRecord& who, const std::string& module, const std::string& task) {
  Basics::ClearError();
  VKcode::CodePointer pointer;
  if (!VMexec::FindClientTask(who, module, task, pointer)) return "error " + Error();
  return pointer.opcode == kClientTask ? "ok" : "not a task record";
}

// The task found last is kept for the next question; it answers only for
// the same project and the same symbols.
TEST_F(Search, TheTaskFoundLastAnswersOnlyForItsProjectAndSymbols) {
  ClientRecord a, none;
  a.project = 10002;
  a.system = project + "/System";
  Put(project + "/System/M.vvm", Marked("M", "project"));
  Put(dir / "System/M.vvm", Marked("M", "default"));
  EXPECT_EQ(Task(a, "M", "project"), "ok");
  EXPECT_EQ(Task(a, "M", "project"), "ok");
  // Another project reads its own M, which has no such task.
  EXPECT_EQ(Task(none, "M", "project"), "error -101 M.project");
  EXPECT_EQ(Task(none, "M", "default"), "ok");
  EXPECT_EQ(Task(none, "M", "default"), "ok");
  // The task's symbol deleted.
  int32_t module, symbol, kind;
  ASSERT_TRUE(VKcode::LoadModule(&none, "M", module));
  ASSERT_TRUE(VKsymbol::Lookup("default", module, symbol, kind));
  VKsymbol::Delete(symbol);
  EXPECT_EQ(Task(none, "M", "default"), "error -101 M.default");
  // Modules reloaded from a changed file.
  Put(dir / "System/M.vvm", Marked("M", "new"));
  EXPECT_EQ(Task(none, "M", "new"), "error -101 M.new");  // a changed file counts after reloading only
  VMexec::ReloadModules();
  EXPECT_EQ(Task(none, "M", "default"), "error -101 M.default");
  EXPECT_EQ(Task(none, "M", "new"), "ok");
}

// A module found in the default folder is looked for in the project's
// folder again at the next question: a module put there since is the one
// used.
TEST_F(Search, ATaskOfTheDefaultFolderIsNotKeptForAProject) {
  ClientRecord a;
  a.project = 10002;
  a.system = project + "/System";
  Put(dir / "System/M.vvm", Marked("M", "default"));
  EXPECT_EQ(Task(a, "M", "default"), "ok");
  Put(project + "/System/M.vvm", Marked("M", "project"));
  EXPECT_EQ(Task(a, "M", "default"), "error -101 M.default");
  EXPECT_EQ(Task(a, "M", "project"), "ok");
}

}  // namespace
