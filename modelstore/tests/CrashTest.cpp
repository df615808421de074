// A process that dies at any moment (also in the middle of writing a model
// back) leaves a file that opens as it was at its last completed close.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/RandomFile.h"
#include "foundation/RandomFileInt.h"
#include "modelstore/VKdbase.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

constexpr uint32_t kBaseNodes = 34000;  // the base file spans two pages

// One round of changes: nodes changed all over the file, some deleted and
// replaced, texts added at the end. The same round gives the same file.
void Round(VKdbase::Handle db, int round) {
  std::mt19937 random(static_cast<unsigned>(round));
  for (int i = 0; i < 8; ++i) {
    NodeId node = 75 + 30 * (random() % kBaseNodes);
    NodeRecord r;
    if (!VKdbase::GetNode(db, node, r)) continue;  // deleted in an earlier round
    r.flags = static_cast<uint32_t>(random());
    ASSERT_TRUE(VKdbase::SetNode(db, node, r));
  }
  for (int i = 0; i < 4; ++i) {
    NodeId node = 75 + 30 * (random() % kBaseNodes);
    if (VKdbase::IsValidPosition(db, node)) {
      ASSERT_TRUE(VKdbase::DeleteNode(db, node));
    }
  }
  for (int i = 0; i < 6; ++i) ASSERT_NE(VKdbase::AddNode(db, Node(static_cast<uint32_t>(round))), 0u);
  TextHeader h;
  h.node = 75 + 30 * 5;  // never deleted: kept out of the choices below
  for (int i = 0; i < 30; ++i) {
    ASSERT_NE(VKdbase::AddText(db, h, std::string(10 + random() % 200, static_cast<char>('a' + round))), 0u);
  }
  ASSERT_TRUE(VKdbase::AddLink(db, Link(75, 105, 135)) != 0);
}

void RunRounds(const std::string& path, int rounds, const std::function<void(int)>& after) {
  for (int r = 1; r <= rounds; ++r) {
    VKdbase::Handle db = VKdbase::Open(path);
    ASSERT_NE(db, 0u) << Basics::ErrorCode();
    Round(db, r);
    ASSERT_TRUE(VKdbase::Close(db));
    after(r);
  }
}

// The step hook of the child processes.
int stepCount = 0;
int killAtStep = 0;
bool tearWrite = false;
int markStep = 0;  // the step that last wrote the file's first byte alone
std::vector<bool> writeSteps;  // the steps that write (and so can tear)

bool CountSteps(RandomFile::Step step, int, uint64_t offset, uint64_t length) {
  ++stepCount;
  if (step == RandomFile::Step::FileWrite && offset == 0 && length == 1) markStep = stepCount;
  writeSteps.push_back(length > 1 && (step == RandomFile::Step::FileWrite ||
                                      step == RandomFile::Step::JournalWrite));
  return true;
}

bool DieAtStep(RandomFile::Step step, int descriptor, uint64_t offset, uint64_t length) {
  if (++stepCount != killAtStep) return true;
  // (A one-byte write cannot tear.)
  if (tearWrite && length > 1 &&
      (step == RandomFile::Step::FileWrite || step == RandomFile::Step::JournalWrite)) {
    // Half of the write lands, and as garbage.
    std::string junk((length + 1) / 2, '\x5A');
    ssize_t ignored = ::pwrite(descriptor, junk.data(), junk.size(), static_cast<off_t>(offset));
    (void)ignored;
  }
  ::_exit(0);
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_ / "base.vdb";
    Db db(VKdbase::Create(base_));
    for (uint32_t k = 0; k < kBaseNodes; ++k) ASSERT_EQ(VKdbase::AddNode(db, Node(1)), 75 + 30 * k);
  }
  // Every model file the test leaves opens (playing back what it must) and
  // is sound.
  void TearDown() override {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().extension() != ".vdb") continue;
      ::chmod(entry.path().c_str(), 0644);
      Db db(VKdbase::Open(entry.path().string()));
      EXPECT_NE(db, 0u) << entry.path() << " error " << Basics::ErrorCode();
      ExpectSoundRecords(db);
    }
  }
  void Fresh(const std::string& path) {
    WriteFile(path, ReadFile(base_));
    ::unlink(RandomFile::JournalPath(path).c_str());
  }
  // Opens the file as the next run of the program would, and reads it.
  std::string Recovered(const std::string& path) {
    VKdbase::Handle db = VKdbase::Open(path);
    EXPECT_NE(db, 0u) << "error " << Basics::ErrorCode();
    if (db != 0) {
      EXPECT_TRUE(VKdbase::Close(db));
    }
    EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
    return ReadFile(path);
  }

  Folder dir_;
  std::string base_;
};

TEST_F(Crash, DyingAtAnyStepOfWritingBackKeepsTheLastClosedFile) {
  constexpr int kRounds = 2;
  std::vector<std::string> states{ReadFile(base_)};
  std::vector<int> stepsAfter{0}, commitStep{0};
  std::string reference = dir_ / "reference.vdb";
  Fresh(reference);
  stepCount = 0;
  writeSteps.assign(1, false);
  RandomFile::SetStepHook(CountSteps);
  RunRounds(reference, kRounds, [&](int) {
    states.push_back(ReadFile(reference));
    stepsAfter.push_back(stepCount);
    commitStep.push_back(markStep);
  });
  RandomFile::SetStepHook(nullptr);
  ASSERT_EQ(states.size(), kRounds + 1u);
  ASSERT_GT(stepsAfter.back(), 10 * kRounds);

  for (bool tear : {false, true}) {
    for (int k = 1; k <= stepsAfter.back(); ++k) {
      if (tear && !writeSteps[k]) continue;  // nothing to tear: as without
      std::string path = dir_ / "crash.vdb";
      Fresh(path);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        stepCount = 0;
        killAtStep = k;
        tearWrite = tear;
        RandomFile::SetStepHook(DieAtStep);
        RunRounds(path, kRounds, [](int) {});
        ::_exit(3);  // never reached: the hook ends the process
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << k;
      int round = 1;
      while (stepsAfter[round] < k) ++round;
      // Died in round `round`: the file is as the round before left it,
      // or as this round left it once its first byte was written back.
      int expected = k > commitStep[round] ? round : round - 1;
      EXPECT_TRUE(Recovered(path) == states[expected]) << "step " << k << " tear " << tear;
    }
  }
}

TEST_F(Crash, KilledAtRandomMomentsTheFileIsAClosedState) {
  constexpr int kRounds = 25;
  std::vector<size_t> states{std::hash<std::string>{}(ReadFile(base_))};
  std::string reference = dir_ / "reference.vdb";
  Fresh(reference);
  RunRounds(reference, kRounds, [&](int) { states.push_back(std::hash<std::string>{}(ReadFile(reference))); });

  std::mt19937 random(12345);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = dir_ / "killed.vdb";
    Fresh(path);
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      RunRounds(path, kRounds, [&](int) {
        char done = 1;
        ssize_t ignored = ::write(pipe[1], &done, 1);
        (void)ignored;
      });
      ::pause();
      ::_exit(0);
    }
    ::close(pipe[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    char buffer[64];
    ssize_t n, completed = 0;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0) completed += n;
    ::close(pipe[0]);
    size_t now = std::hash<std::string>{}(Recovered(path));
    bool known = now == states[completed] ||
                 (completed < kRounds && now == states[completed + 1]);
    EXPECT_TRUE(known) << "attempt " << attempt << " after " << completed << " rounds";
  }
}

class Journal : public Crash {
 protected:
  // Leaves `path` as a crash in the middle of writing pages back leaves it.
  void DieWhileWritingBack(const std::string& path) {
    Fresh(path);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      stepCount = 0;
      killAtStep = 1000000;
      RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
        if (step == RandomFile::Step::FileSync) ::_exit(0);
        return true;
      });
      RunRounds(path, 1, [](int) {});
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(Exists(RandomFile::JournalPath(path)));
    ASSERT_FALSE(ReadFile(path) == ReadFile(base_));
  }
};

// A playback cut short (at its cut or at any of its writes) is played back
// again at the next opening: the file ends as it was, to its size.
TEST_F(Journal, APlaybackCutShortIsPlayedBackAgain) {
  for (RandomFile::Step at : {RandomFile::Step::Truncate, RandomFile::Step::Restore}) {
    for (int which = 1; which <= 3; ++which) {
      std::string path = dir_ / "m.vdb";
      DieWhileWritingBack(path);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        static RandomFile::Step dieAt;
        static int count;
        dieAt = at;
        count = which;
        RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
          if (step == dieAt && --count == 0) ::_exit(0);
          return true;
        });
        VKdbase::Handle db = VKdbase::Open(path);
        ::_exit(db != 0 ? 3 : 4);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      if (WEXITSTATUS(status) == 3) continue;  // fewer steps of that kind: played back in full
      ASSERT_EQ(WEXITSTATUS(status), 0);
      EXPECT_TRUE(Recovered(path) == ReadFile(base_)) << static_cast<int>(at) << " " << which;
    }
  }
}

// A playback that fails says at which step and where in the journal, and
// leaves the file and its journal for the next opening.
TEST_F(Journal, AFailedPlaybackNamesItsStepAndJournalOffset) {
  std::string path = dir_ / "m.vdb";
  DieWhileWritingBack(path);
  RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
    return step != RandomFile::Step::Restore;
  });
  EXPECT_EQ(VKdbase::Open(path), 0u);
  RandomFile::SetStepHook(nullptr);
  EXPECT_EQ(Basics::ErrorCode(), -56);
  const std::string text(Basics::ErrorText());
  const std::string expected = "its journal could not be played back: restoring a record at journal offset ";
  ASSERT_NE(text.find(expected), std::string::npos) << text;
  // The newest record is restored first; it lies past the journal's header.
  EXPECT_GE(std::stoull(text.substr(text.find(expected) + expected.size())), 36u) << text;
  Basics::ClearError();
  EXPECT_TRUE(Exists(RandomFile::JournalPath(path)));
  EXPECT_TRUE(Recovered(path) == ReadFile(base_));
}

TEST_F(Journal, AReadOnlyFileWithAnUnfinishedWriteBackIsRefused) {
  std::string path = dir_ / "m.vdb";
  DieWhileWritingBack(path);
  std::string torn = ReadFile(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_EQ(VKdbase::Open(path), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -56);
  EXPECT_TRUE(ReadFile(path) == torn);
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_TRUE(Recovered(path) == ReadFile(base_));
}

// A model restored (copied) over a file whose write-back was unfinished:
// the journal left over is not played back over the restored bytes.
TEST_F(Journal, AFileRestoredOverAnUnfinishedOneKeepsItsBytes) {
  std::string path = dir_ / "m.vdb", other = dir_ / "other.vdb";
  DieWhileWritingBack(path);
  Fresh(other);
  {
    Db db(VKdbase::Open(other));
    VKdbase::AddNode(db, Node(9));
  }
  WriteFile(path, ReadFile(other));  // the same file, new bytes
  ASSERT_TRUE(Exists(RandomFile::JournalPath(path)));
  EXPECT_TRUE(Recovered(path) == ReadFile(other));
}

TEST_F(Journal, CreatingAModelRemovesAStaleJournal) {
  std::string path = dir_ / "m.vdb";
  DieWhileWritingBack(path);
  ::unlink(path.c_str());
  Db db(VKdbase::Create(path));
  ASSERT_NE(db, 0u);
  EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
}

TEST_F(Journal, AnIncompleteJournalIsDiscarded) {
  std::string path = dir_ / "m.vdb";
  Fresh(path);
  for (const std::string& junk : {std::string(), std::string("VARNJRNL"), std::string(36, 'x')}) {
    WriteFile(RandomFile::JournalPath(path), junk);
    EXPECT_TRUE(Recovered(path) == ReadFile(base_));
  }
}

// A change that cannot get its journal is refused and changes nothing.
TEST_F(Journal, AChangeWithoutAJournalIsRefused) {
  std::string path = dir_ / "m.vdb";
  Fresh(path);
  std::string journal = RandomFile::JournalPath(path);
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);  // in the journal's way
  Db db(VKdbase::Open(path));
  ASSERT_NE(db, 0u);
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db, 75, r));
  r.flags = 77;
  EXPECT_FALSE(VKdbase::SetNode(db, 75, r));
  EXPECT_EQ(Basics::ErrorCode(), -6);
  EXPECT_TRUE(ReadFile(path) == ReadFile(base_));
  ::rmdir(journal.c_str());
  ASSERT_TRUE(VKdbase::SetNode(db, 75, r));
  ASSERT_TRUE(VKdbase::Close(*db));
  *db = VKdbase::Open(path);
  ASSERT_TRUE(VKdbase::GetNode(db, 75, r));
  EXPECT_EQ(r.flags, 77u);
}

int failAtStep = 0;
std::vector<RandomFile::Step> steps;

bool FailStep(RandomFile::Step, int, uint64_t, uint64_t) { return ++stepCount != failAtStep; }

bool RecordStep(RandomFile::Step step, int, uint64_t, uint64_t) {
  steps.push_back(step);
  return true;
}

// A write-back that fails at any step leaves the file as it was (or, once
// its first byte is written, complete); after CloseFile the changes stay in
// memory and a later write-back stores them.
TEST_F(Journal, AFailedWriteBackLeavesTheFileAsItWas) {
  std::string path = dir_ / "m.vdb";
  Fresh(path);
  const std::string before = ReadFile(path);
  std::string after;
  {
    Db db(VKdbase::Open(path));
    Round(db, 1);
    steps.clear();
    RandomFile::SetStepHook(RecordStep);
    ASSERT_TRUE(VKdbase::Close(*db));
    RandomFile::SetStepHook(nullptr);
    after = ReadFile(path);
  }
  ASSERT_GT(steps.size(), 5u);
  for (failAtStep = 1; failAtStep <= static_cast<int>(steps.size()); ++failAtStep) {
    SCOPED_TRACE(failAtStep);
    RandomFile::Step step = steps[failAtStep - 1];
    // The last sync follows the first byte's write: the file is complete.
    bool complete = failAtStep == static_cast<int>(steps.size()) - 1;
    Fresh(path);
    Db db(VKdbase::Open(path));
    ASSERT_NE(db, 0u);
    Round(db, 1);
    stepCount = 0;
    RandomFile::SetStepHook(FailStep);
    bool written = VKdbase::CloseFile(db);
    RandomFile::SetStepHook(nullptr);
    if (step == RandomFile::Step::JournalRemove) {
      EXPECT_TRUE(written);  // done already; the journal is left over
      ASSERT_TRUE(VKdbase::Reopen(*db));
      ASSERT_TRUE(VKdbase::Close(*db));
      EXPECT_TRUE(ReadFile(path) == after);
      continue;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(Basics::ErrorCode(), -6);
    EXPECT_TRUE(ReadFile(path) == (complete ? after : before));
    EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
    ASSERT_TRUE(VKdbase::CloseFile(db));
    ASSERT_TRUE(VKdbase::Reopen(*db));
    ASSERT_TRUE(VKdbase::Close(*db));
    EXPECT_TRUE(ReadFile(path) == after);
  }
  // Close itself: nothing is lost. The model stays open with its changes
  // (the file as it was), and closing again stores them.
  Fresh(path);
  VKdbase::Handle h = VKdbase::Open(path);
  Round(h, 1);
  stepCount = 0;
  failAtStep = 2;
  RandomFile::SetStepHook(FailStep);
  EXPECT_FALSE(VKdbase::Close(h));
  RandomFile::SetStepHook(nullptr);
  EXPECT_EQ(Basics::ErrorCode(), -6);
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(VKdbase::IsOpen(h));
  EXPECT_TRUE(ReadFile(path) == before);
  EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
  NodeRecord r;
  EXPECT_TRUE(VKdbase::GetNode(h, 75 + 30 * 5, r));
  ASSERT_TRUE(VKdbase::Close(h));
  EXPECT_EQ(h, 0u);
  EXPECT_TRUE(ReadFile(path) == after);
}


// A write-back that failed (a full disk, say) keeps the changes in memory
// and rolls the file back; the next one is protected by a journal of its
// own: dying at any of its steps leaves the file as the last completed
// close left it, or complete.
TEST_F(Journal, AWriteBackAfterAFailedOneIsProtectedAtEveryStep) {
  std::string reference = dir_ / "reference.vdb";
  Fresh(reference);
  const std::string before = ReadFile(reference);
  // The steps of the second write-back, and the one that completes it.
  std::string after;
  int secondSteps = 0, secondMark = 0;
  {
    Db db(VKdbase::Open(reference));
    Round(db, 1);
    steps.clear();
    RandomFile::SetStepHook(RecordStep);
    ASSERT_TRUE(VKdbase::CloseFile(db));  // a reference run of the first
    RandomFile::SetStepHook(nullptr);
    const auto sync = std::find(steps.begin(), steps.end(), RandomFile::Step::FileSync);
    ASSERT_NE(sync, steps.end());
    failAtStep = static_cast<int>(sync - steps.begin()) + 1;  // every page written, none synced
  }
  Fresh(reference);
  {
    Db db(VKdbase::Open(reference));
    Round(db, 1);
    stepCount = 0;
    RandomFile::SetStepHook(FailStep);
    ASSERT_FALSE(VKdbase::CloseFile(db));
    RandomFile::SetStepHook(nullptr);
    ASSERT_TRUE(ReadFile(reference) == before);
    stepCount = 0;
    markStep = 0;
    writeSteps.assign(1, false);
    RandomFile::SetStepHook(CountSteps);
    ASSERT_TRUE(VKdbase::Close(*db));
    RandomFile::SetStepHook(nullptr);
    secondSteps = stepCount;
    secondMark = markStep;
    after = ReadFile(reference);
  }
  ASSERT_GT(secondSteps, 5);
  ASSERT_FALSE(after == before);

  for (bool tear : {false, true}) {
    for (int k = 1; k <= secondSteps; ++k) {
      if (tear && !writeSteps[k]) continue;
      std::string path = dir_ / "second.vdb";
      Fresh(path);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        VKdbase::Handle db = VKdbase::Open(path);
        Round(db, 1);
        stepCount = 0;
        RandomFile::SetStepHook(FailStep);
        if (VKdbase::CloseFile(db)) ::_exit(4);
        stepCount = 0;
        killAtStep = k;
        tearWrite = tear;
        RandomFile::SetStepHook(DieAtStep);
        VKdbase::Close(db);
        ::_exit(3);  // never reached: the hook ends the process
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "step " << k;
      EXPECT_TRUE(Recovered(path) == (k > secondMark ? after : before)) << "step " << k << " tear " << tear;
    }
  }
}

// A rollback that cannot be completed leaves the file marked with its
// journal; nothing replaces that journal before it is played back.
TEST_F(Journal, AFailedRollbackIsPlayedBackBeforeTheNextWriteBack) {
  std::string path = dir_ / "m.vdb";
  Fresh(path);
  const std::string before = ReadFile(path);
  Db db(VKdbase::Open(path));
  Round(db, 1);
  static int restores;
  restores = 0;
  RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
    // The pages fail to sync, and so does the first playback.
    if (step == RandomFile::Step::FileSync) return false;
    return !(step == RandomFile::Step::Restore && restores++ == 0);
  });
  EXPECT_FALSE(VKdbase::CloseFile(db));
  EXPECT_TRUE(Exists(RandomFile::JournalPath(path)));  // kept for the playback
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db, 75, r));
  r.flags = 1234;
  EXPECT_TRUE(VKdbase::SetNode(db, 75, r));  // the journal is played back first
  RandomFile::SetStepHook(nullptr);
  EXPECT_TRUE(ReadFile(path).substr(1) == before.substr(1));
  ASSERT_TRUE(VKdbase::Close(*db));
  *db = VKdbase::Open(path);
  ASSERT_TRUE(VKdbase::GetNode(db, 75, r));
  EXPECT_EQ(r.flags, 1234u);
}

}  // namespace
