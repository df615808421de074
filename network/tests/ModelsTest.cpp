// Open models: sharing by file identity, handles of closed models,
// sub-models and their reference counts, closing files for a backup, and
// the trace report.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "NetTest.h"
#include "foundation/RandomFileInt.h"
#include "platform/File.h"
#include "platform/FileInt.h"

namespace {

using namespace nettest;
using VKmodel::Handle;

class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    VKbasic::Init();
    Basics::ClearError();
    ASSERT_TRUE(dir.Ok());
  }
  void TearDown() override {
    VKmodel::CloseAll();
    EXPECT_TRUE(VKmodel::OpenModels().empty());
  }
  Handle Make(const std::string& name) {
    Handle h = VKmodel::Create(dir / name, nullptr);
    EXPECT_NE(h, 0u) << name << ": " << Basics::ErrorCode();
    return h;
  }
  int32_t References(Handle h) {
    ModelRecord* m = VKmodel::Get(h);
    return m != nullptr ? m->references : -1;
  }
  testing_support::ScratchFolder dir;
};

TEST_F(Models, EverySpellingOfOneFileGivesTheSameRecord) {
  Handle made = Make("Model.vdb");
  ASSERT_EQ(::symlink((dir / "Model.vdb").c_str(), (dir / "link.vdb").c_str()), 0);
  std::filesystem::create_directories(dir / "sub");
  const std::string spellings[] = {
      dir / "Model.vdb", dir / "model.VDB", dir / "sub/../Model.vdb", dir / "./MODEL.vdb",
      dir / "link.vdb", dir.Path() + "\\model.vdb",
  };
  int32_t expected = 1;
  for (const std::string& name : spellings) {
    EXPECT_EQ(VKmodel::Find(name), made) << name;
    EXPECT_EQ(VKmodel::Open(name), made) << name;
    EXPECT_EQ(References(made), ++expected) << name;
  }
  EXPECT_EQ(VKmodel::OpenModels().size(), 1u);
  for (int i = 0; i < expected - 1; ++i) VKmodel::Release(made);
  EXPECT_EQ(References(made), 1);
  VKmodel::Release(made);
  EXPECT_FALSE(VKmodel::IsOpen(made));
}

// Names are never patterns: a file whose name holds "*" or "?" names that
// one file only.
TEST_F(Models, NamesWithWildcardCharactersNameOneFileOnly) {
  Handle abc = Make("abc.vdb");
  EXPECT_EQ(VKmodel::Find(dir / "a*.vdb"), 0u);
  EXPECT_EQ(VKmodel::Find(dir / "a?c.vdb"), 0u);
  Handle star = Make("a*.vdb");
  EXPECT_NE(star, abc);
  EXPECT_EQ(VKmodel::Find(dir / "a*.vdb"), star);
  EXPECT_EQ(VKmodel::Open(dir / "a?c.vdb"), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -54);
  Basics::ClearError();
}

TEST_F(Models, HandlesOfClosedModelsAreRefused) {
  Handle first = Make("one.vdb");
  NodeId top = VKmodel::SystemNode(first, VKbasic::kTopNode);
  VKmodel::Release(first);
  Handle second = Make("two.vdb");
  EXPECT_NE(second, first);
  EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);  // the slot again, another generation
  EXPECT_EQ(VKnode::Flags(first, top), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -58);
  Basics::ClearError();
  EXPECT_EQ(VKmodel::SystemNode(first, VKbasic::kTopNode), 0u);
  EXPECT_EQ(VKmodel::GetName(first), "");
  VKmodel::Release(first);  // nothing happens
  EXPECT_TRUE(VKmodel::IsOpen(second));
  Basics::ClearError();
  // No model answers to a word that is not an open model's handle: none,
  // the closed one, the unused slot 0 with a generation, the next slot
  // (empty), the nil word.
  for (Handle bad : {0u, first, second & 0xFFFF0000u, second + 1, 0xFFFFFFFFu}) {
    EXPECT_FALSE(VKmodel::IsOpen(bad)) << bad;
    EXPECT_EQ(VKmodel::Get(bad), nullptr) << bad;
    EXPECT_EQ(VKmodel::Use(bad, "probe"), nullptr) << bad;
    EXPECT_EQ(Basics::ErrorCode(), -58) << bad;
    EXPECT_EQ(Basics::ErrorText(), "probe") << bad;
    Basics::ClearError();
  }
  EXPECT_EQ(VKmodel::Use(second, "probe")->handle, second);
  EXPECT_FALSE(Basics::Failed());
  // A file that exists already is not made again; a folder that does not
  // exist cannot hold a new model.
  EXPECT_EQ(VKmodel::Create(dir / "two.vdb", nullptr), 0u);
  EXPECT_EQ(VKmodel::Create(dir / "none/three.vdb", nullptr), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -62);
  Basics::ClearError();
}

// What a folder holds, by name, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The hooks of a create: count the writes and the steps of the write-back,
// and fail (as a full disk) or end the process (as kill -9) at the n-th.
int writeCount = 0, stepCount = 0;
int failAtWrite = 0, failAtStep = 0;
bool dieThere = false;

bool AtWrite(int, uint64_t, size_t) {
  if (++writeCount != failAtWrite) return true;
  if (dieThere) ::_exit(7);
  return false;
}

bool AtStep(RandomFile::Step step, int, uint64_t, uint64_t) {
  if (step != RandomFile::Step::FileSync && step != RandomFile::Step::FileWrite) return true;
  if (++stepCount != failAtStep) return true;
  if (dieThere) ::_exit(7);
  return false;
}

void HookCreates(int atWrite, int atStep, bool die) {
  writeCount = stepCount = 0;
  failAtWrite = atWrite;
  failAtStep = atStep;
  dieThere = die;
  platform::SetWriteHook(AtWrite);
  RandomFile::SetStepHook(AtStep);
}

void Unhook() {
  platform::SetWriteHook(nullptr);
  RandomFile::SetStepHook(nullptr);
}

// A new model appears under its name whole or not at all. A create that
// fails at any write or sync of the file (a full disk) reports -6 and
// leaves nothing in the folder; one that ends there (killed) leaves no file
// under the name, only a temporary that the next start removes. Every
// create that completes gives a model that opens, with its system nodes.
TEST_F(Models, ANewModelAppearsWholeOrNotAtAll) {
  const std::string path = dir / "new.vdb";
  HookCreates(0, 0, false);
  Handle counted = Make("counted.vdb");
  Unhook();
  ASSERT_NE(counted, 0u);
  VKmodel::Release(counted);
  std::filesystem::remove(dir / "counted.vdb");
  const int writes = writeCount, steps = stepCount;
  ASSERT_GE(writes, 1);
  ASSERT_GE(steps, 2);
  for (bool die : {false, true}) {
    for (int n = 1; n <= writes + steps; ++n) {
      SCOPED_TRACE(std::string(die ? "killed" : "failed") + " at " + (n <= writes ? "write " : "step ") +
                   std::to_string(n <= writes ? n : n - writes));
      const int atWrite = n <= writes ? n : 0, atStep = n <= writes ? 0 : n - writes;
      if (!die) {
        Basics::ClearError();
        HookCreates(atWrite, atStep, false);
        Handle h = VKmodel::Create(path, nullptr);
        Unhook();
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(Basics::ErrorCode(), -6);
        EXPECT_TRUE(VKmodel::OpenModels().empty());
        EXPECT_TRUE(Names(dir.Path()).empty()) << ::testing::PrintToString(Names(dir.Path()));
        continue;
      }
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        HookCreates(atWrite, atStep, true);
        ::_exit(VKmodel::Create(path, nullptr) != 0 ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);  // every one of them is reached
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(platform::RemoveLeftoverTemporaries(dir.Path(), "", 0).size(), 1u);
      EXPECT_TRUE(Names(dir.Path()).empty()) << ::testing::PrintToString(Names(dir.Path()));
    }
  }
  // Without a failure the file gets its name whole, and opens.
  Handle made = Make("new.vdb");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.vdb"});
  NodeId top = VKmodel::SystemNode(made, VKbasic::kTopNode);
  VKmodel::Release(made);
  Handle opened = VKmodel::Open(path);
  ASSERT_NE(opened, 0u) << Basics::ErrorCode();
  EXPECT_EQ(VKmodel::SystemNode(opened, VKbasic::kTopNode), top);
  VKmodel::Release(opened);
  EXPECT_EQ(nettest::CheckFile(path), "");
}

// A sub-model held by two parents stays open when its own user lets it go,
// and closes with the release of its second parent.
TEST_F(Models, SubModelsCloseWithTheirLastParent) {
  Handle p1 = Make("p1.vdb"), p2 = Make("p2.vdb"), sub = Make("sub.vdb");
  VKmodel::AddSubModel(p1, sub, 0x4B);
  VKmodel::AddSubModel(p1, sub, 0x69);  // once per parent
  VKmodel::AddSubModel(p2, sub, 0x87);
  NodeId node = 0;
  EXPECT_TRUE(VKmodel::FindParent(p1, sub, node));
  EXPECT_EQ(node, 0x4Bu);
  EXPECT_EQ(VKmodel::SubModels(p1), std::vector<Handle>{sub});
  VKmodel::Release(sub);
  EXPECT_EQ(References(sub), 2);
  VKmodel::Release(p1);
  EXPECT_FALSE(VKmodel::IsOpen(p1));
  EXPECT_EQ(References(sub), 1);
  EXPECT_FALSE(VKmodel::FindParent(p1, sub, node));
  VKmodel::Release(p2);
  EXPECT_FALSE(VKmodel::IsOpen(sub));

  // A sub-model nobody else holds closes with its parent.
  Handle parent = Make("parent.vdb"), only = Make("only.vdb");
  VKmodel::AddSubModel(parent, only, 0x4B);
  VKmodel::Release(only);
  EXPECT_TRUE(VKmodel::IsOpen(only));
  VKmodel::Release(parent);
  EXPECT_FALSE(VKmodel::IsOpen(only));
}

TEST_F(Models, SubModelCyclesNeitherCrashNorHang) {
  Handle a = Make("a.vdb"), b = Make("b.vdb");
  VKmodel::AddSubModel(a, a, 0x4B);
  VKmodel::AddSubModel(a, b, 0x4B);
  VKmodel::AddSubModel(b, a, 0x4B);
  VKmodel::Release(a);
  VKmodel::Release(b);
  VKmodel::Release(a);
  EXPECT_TRUE(VKmodel::IsOpen(a));
  EXPECT_TRUE(VKmodel::IsOpen(b));
  // Counts never fell below the parents: a holds 2 once its parents go.
  VKmodel::RemoveSubModel(a, a);
  VKmodel::RemoveSubModel(b, a);
  VKmodel::Release(a);
  EXPECT_TRUE(VKmodel::IsOpen(a));
  VKmodel::Release(a);  // closes a, which releases b
  EXPECT_FALSE(VKmodel::IsOpen(a));
  EXPECT_FALSE(VKmodel::IsOpen(b));
  Handle c = Make("c.vdb"), d = Make("d.vdb");
  VKmodel::AddSubModel(c, d, 0x4B);
  VKmodel::AddSubModel(d, c, 0x4B);
  VKmodel::CloseAll();
  EXPECT_FALSE(VKmodel::IsOpen(c));
  EXPECT_FALSE(VKmodel::IsOpen(d));
  EXPECT_EQ(CheckFile(dir / "c.vdb"), "");
}

// Between CloseFiles and ReopenFiles the files are complete on disk (the
// name index written back too), and can be copied.
TEST_F(Models, ClosedFilesCanBeCopiedAndReopened) {
  Handle h = Make("m.vdb");
  NodeId named = VKnode::NewNamed(h, VKmodel::SystemNode(h, VKbasic::kTopNodeClass), "Somebody");
  ASSERT_NE(named, 0u);
  ASSERT_TRUE(VKmodel::CloseFiles());
  EXPECT_EQ(VKnode::Flags(h, named), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -58);
  Basics::ClearError();
  std::filesystem::copy_file(dir / "m.vdb", dir / "copy.vdb");
  EXPECT_EQ(CheckFile(dir / "copy.vdb"), "");
  ASSERT_TRUE(VKmodel::ReopenFiles());
  EXPECT_EQ(VKnode::Flags(h, named), 1u);
  Handle copy = VKmodel::Open(dir / "copy.vdb");
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, h);
  EXPECT_EQ(VKmodel::FindInNameSpace(copy, "somebody", 0), named);
  // A file that went away meanwhile: its model answers -58 from then on.
  ASSERT_TRUE(VKmodel::CloseFiles());
  std::filesystem::remove(dir / "copy.vdb");
  EXPECT_FALSE(VKmodel::ReopenFiles());
  Basics::ClearError();
  EXPECT_EQ(VKmodel::Database(copy), 0u);
  EXPECT_EQ(VKnode::Flags(copy, named), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -58);
  Basics::ClearError();
  EXPECT_EQ(VKnode::Flags(h, named), 1u);
}

std::vector<std::string> traced;

TEST_F(Models, ReportWritesToTheTrace) {
  VKmodel::Trace trace;
  trace.writeText = [](std::string_view label, std::string_view text) {
    traced.push_back(std::string(label) + ": " + std::string(text));
  };
  trace.writeInteger = [](std::string_view label, int64_t value) {
    traced.push_back(std::string(label) + ": " + std::to_string(value));
  };
  trace.writeLine = [](std::string_view text) { traced.emplace_back(text); };
  VKmodel::InstallTrace(trace);
  Handle parent = Make("parent.vdb"), sub = Make("sub.vdb");
  VKmodel::AddSubModel(parent, sub, 0x4B);
  traced.clear();
  VKmodel::Report(sub);
  VKmodel::InstallTrace(VKmodel::Trace());
  ASSERT_GE(traced.size(), 7u);
  EXPECT_EQ(traced[0], "Model: " + (dir / "sub.vdb") + " (" + Hex(sub) + ")");
  EXPECT_EQ(traced[1], "Outstanding references: 1");
  EXPECT_EQ(traced[2], "Contains the sub-models: ");
  EXPECT_EQ(traced[3], "Sub-model in: ");
  EXPECT_EQ(traced[4], "  " + (dir / "parent.vdb"));
  EXPECT_EQ(traced[5].rfind("Number of nodes: ", 0), 0u);
  EXPECT_EQ(traced[6].rfind("          links: ", 0), 0u);
  EXPECT_EQ(traced.back(), "");
}

}  // namespace

namespace {

int writeBackSteps = 0;
bool FailFirstWrite(RandomFile::Step step, int, uint64_t, uint64_t) {
  return step != RandomFile::Step::FileWrite || ++writeBackSteps > 1;
}

// A close whose write-back fails (a full disk, an input/output error) keeps
// the model open with its changes and says why; the next close stores them.
TEST_F(Models, AFailedCloseKeepsTheModelAndItsChanges) {
  const std::string path = dir / "kept.vdb";
  Handle h = Make("kept.vdb");
  NodeId base = VKmodel::SystemNode(h, VKbasic::kTopNodeClass);
  ASSERT_NE(VKnode::NewNamed(h, base, "Kept"), 0u);
  writeBackSteps = 0;
  RandomFile::SetStepHook(FailFirstWrite);
  VKmodel::Release(h);
  RandomFile::SetStepHook(nullptr);
  EXPECT_EQ(Basics::ErrorCode(), -6);
  Basics::ClearError();
  ASSERT_TRUE(VKmodel::IsOpen(h));
  EXPECT_NE(VKmodel::FindInNameSpace(h, "Kept", 0), 0u);
  EXPECT_EQ(VKmodel::Open(path), h);  // found again, not a second image
  VKmodel::Release(h);
  EXPECT_FALSE(VKmodel::IsOpen(h));
  EXPECT_FALSE(Basics::Failed());
  Handle again = VKmodel::Open(path);
  ASSERT_NE(again, 0u);
  EXPECT_NE(VKmodel::FindInNameSpace(again, "Kept", 0), 0u);
  VKmodel::Release(again);
}

}  // namespace

namespace {

// A program that ends with a changed model still open writes it back as it
// ends (the termination procedures run among the static destructors). The
// child process makes the model store's tables after the termination
// procedure was registered, as in a real program (each test runs
// in a process of its own under the test driver).
TEST(ModelsAtExit, ChangedModelsStillOpenAreWrittenBackWhenTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing_support::ScratchFolder dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "left.vdb";
  EXPECT_EXIT(
      {
        VKbasic::Init();
        Handle h = VKmodel::Create(path, nullptr);
        VKnode::NewNamed(h, VKmodel::SystemNode(h, VKbasic::kTopNodeClass), "Left");
        std::exit(h != 0 ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  VKbasic::Init();
  Handle h = VKmodel::Open(path);
  ASSERT_NE(h, 0u) << Basics::ErrorCode();
  EXPECT_NE(VKmodel::FindInNameSpace(h, "Left", 0), 0u);
  VKmodel::Release(h);
  EXPECT_EQ(nettest::CheckFile(path), "");
}


// A model that CloseAll could not write back (a full disk at the end) is
// reported to the caller, and the end of the program does not try it once
// more; its file stays as the last completed write-back left it.
TEST(ModelsAtExit, AModelCloseAllCouldNotWriteBackIsLeftAtTheEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing_support::ScratchFolder dir;
  ASSERT_TRUE(dir.Ok());
  const std::string path = dir / "full.vdb";
  VKbasic::Init();
  Handle made = VKmodel::Create(path, nullptr);
  ASSERT_NE(made, 0u);
  VKmodel::Release(made);
  EXPECT_EXIT(
      {
        VKbasic::Init();
        Handle h = VKmodel::Open(path);
        VKnode::NewNamed(h, VKmodel::SystemNode(h, VKbasic::kTopNodeClass), "Lost");
        RandomFile::SetStepHook(
            [](RandomFile::Step step, int, uint64_t, uint64_t) { return step != RandomFile::Step::FileSync; });
        static int failures;
        bool all = VKmodel::CloseAll([](Handle, int32_t code, std::string_view) { failures += code == -6 ? 1 : 10; });
        RandomFile::SetStepHook([](RandomFile::Step, int, uint64_t, uint64_t) -> bool { ::_exit(5); });
        std::exit(!all && failures == 1 ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
  Handle h = VKmodel::Open(path);
  ASSERT_NE(h, 0u) << Basics::ErrorCode();
  EXPECT_EQ(VKmodel::FindInNameSpace(h, "Lost", 0), 0u);
  VKmodel::Release(h);
  EXPECT_EQ(nettest::CheckFile(path), "");
}

}  // namespace
