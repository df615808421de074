// The Remover's steps: shared-file counts, skipped groups, a package
// without a name, the group's description, and a run that cannot remove a
// file (the record is kept for a second run, which finishes).
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "installer/Remover.h"
#include "installer/Setup.h"
#include "installer/tests/InstallerTestSupport.h"
#include "platform/CommandLine.h"
#include "platform/Path.h"
#include "platform/Profile.h"

namespace {

using namespace installertest;
using platform::BoxAnswer;

// Under this key the value's name is the full path of a shared file and its number is the count of
// packages using it.
constexpr const char* kShared = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Gives a missing value its own text, so that a test can tell a count that was deleted from one
// that was merely lowered to 0.
std::string Count(const std::string& path) {
  platform::Setting v;
  if (!platform::ReadSetting(platform::kLocalMachine, kShared, path, v)) return "<missing>";
  return std::to_string(v.number);
}

// Keeps a file from being removed, also for root: its folder made
// read-only where that holds, else the file made immutable; undone at the
// end of the scope. Ok() is false where neither can be had.
class Undeletable {
 public:
  // Removing a file needs write permission on its folder, not on the file, so the folder's mode is
  // tried first. The path must contain a slash, because the folder is whatever stands before the
  // last one.
  explicit Undeletable(const std::string& file) : file_(file), folder_(file.substr(0, file.find_last_of('/'))) {
    ::chmod(folder_.c_str(), 0555);
    // Creating a file shows whether the mode really holds. Root can usually write despite 0555;
    // then the probe is removed, the mode is put back and the immutable flag is tried instead.
    std::string probe = folder_ + "/.probe";
    int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
    // Here immutable_ stays false, so the destructor just restores the folder's mode.
    if (fd < 0) {
      ok_ = true;
      return;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    ::chmod(folder_.c_str(), 0755);
    fd = ::open(file_.c_str(), O_RDONLY);
    int flags = 0;
    // The flags are read first and written back with one bit added, so the file's other attributes
    // survive. A file system without such flags, or a process not allowed to set them, leaves ok_
    // false and the test is skipped.
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // Restores the mode in both cases, but clears the flag only if this object set it. Without this
  // the second run could not remove the file, nor could the scratch folder be cleaned up.
  ~Undeletable() {
    ::chmod(folder_.c_str(), 0755);
    if (!immutable_) return;
    int fd = ::open(file_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  bool Ok() const { return ok_; }

 private:
  std::string file_, folder_;
  bool ok_ = false;
  bool immutable_ = false;
};

class RemoverSteps : public Sandbox {
 protected:
  // Ends in a slash, so the tests append relative names to it directly.
  std::string install = root / "opt/App/";

  // An installed package as Setup leaves it: files in bin/ (and the
  // install folder), the Remover's folder with the record.
  void Installed(const std::string& record) {
    std::filesystem::create_directories(install + "bin");
    std::filesystem::create_directories(install + "Setup");
    WriteFile(install + "bin/app", "app");
    WriteFile(install + "bin/libs.so", "shared");
    WriteFile(install + "notes.txt", "notes");
    WriteFile(install + "Setup/App.ini", record);
  }
  // Runs the Remover as if started from the package's Setup folder, with the record's name as its
  // one argument, or with none when the word is empty. Main is expected to return 0 even when it
  // finds nothing to remove.
  void Run(const std::string& word) {
    ScopedEnvironment beside{"VARN_HOME", install + "Setup/"};
    std::vector<const char*> argv{"remover"};
    if (!word.empty()) argv.push_back(word.c_str());
    platform::SetArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(Remover::Main(), 0);
    // Leaves a bare program name behind, so that later code does not see this run's record name as
    // an argument.
    const char* none[] = {"remover"};
    platform::SetArguments(1, none);
  }
  // The group directories are relative to the Directory of [Setup]. The first group has a plain
  // file, a shared one and a desktop launcher; the second has a single file in the install folder
  // itself.
  std::string Record(const std::string& directory) {
    return "[Setup]\nTitle=App\nFolder=\nDirectory=" + directory + "\nName=App\nGroups=2\n"
           "[Install_1]\nFiles=2\nDirectory=.\\bin\nFile_1=app\nFile_2=libs.so;SHARED\nDesk_1=App\n"
           "[Install_2]\nFiles=1\nDirectory=.\nFile_1=notes.txt\n";
  }
};

// A count above 1 is lowered and the file stays: 3 becomes 2, and 2 becomes 1. At 1 both the file
// and the value go, and a shared file without a count is removed like any other.
TEST_F(RemoverSteps, SharedFilesGoOnlyWithTheirLastCount) {
  struct Case {
    int count;  // -1: no count
    bool kept;
    std::string after;
  } cases[] = {{3, true, "2"}, {2, true, "1"}, {1, false, "<missing>"}, {-1, false, "<missing>"}};
  for (const Case& c : cases) {
    std::string file = root / "opt/lib.so";
    WriteFile(file, "lib");
    if (c.count >= 0) platform::WriteNumberSetting(platform::kLocalMachine, kShared, file, static_cast<uint32_t>(c.count));
    EXPECT_TRUE(Remover::RemoveInstalledFile(file, true)) << c.count;
    EXPECT_EQ(Exists(file), c.kept) << c.count;
    EXPECT_EQ(Count(file), c.after) << c.count;
    // The cases use the same path, so no count may remain for the next one.
    platform::DeleteSetting(platform::kLocalMachine, kShared, file);
  }
  WriteFile(root / "opt/plain", "x");
  platform::WriteNumberSetting(platform::kLocalMachine, kShared, root / "opt/plain", 5);
  EXPECT_TRUE(Remover::RemoveInstalledFile(root / "opt/plain", false));  // not shared: counts do not matter
  EXPECT_FALSE(Exists(root / "opt/plain"));
}

TEST_F(RemoverSteps, WithoutARecordNothingChanges) {
  Installed(Record(install));
  // Only the first run asks a question. Yes starts nothing here, because the sandbox's system
  // folder holds no settings program.
  boxes.answers = {BoxAnswer::Yes};
  Run("");
  Run("Other.ini");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Use Add/Remove in the Control Panel to de-install.||Start "
                                                  "Add/Remove dialog?",
                                                  "The setup file 'Other.ini' could not be found!"}));
  EXPECT_TRUE(Exists(install + "bin/app"));
  EXPECT_TRUE(Exists(install + "Setup/App.ini"));
}

// Asked for without a record, the Remover starts the system's settings
// program from the system folder only: one of the same name in the current
// folder, beside the Remover or on the search path is never run.
TEST_F(RemoverSteps, TheSettingsProgramRunsOnlyFromTheSystemFolder) {
  Installed(Record(install));
  std::filesystem::create_directories(root / "here");
  // The decoys are copies of a program that logs its own start in reg.log, so running either would
  // leave a line there.
  for (const std::string& folder : {root / "here/", install + "Setup/"}) {
    CopyBuilt(VARN_SELFREG, folder + "control");
    ::chmod((folder + "control").c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  ScopedEnvironment search{"PATH", (root / "here") + ":" + (path != nullptr ? path : "")};
  const std::string previous = platform::CurrentFolder();
  // The current folder belongs to the whole process, so it is put back before the first check that
  // could end the test early.
  ASSERT_EQ(::chdir((root / "here").c_str()), 0);
  boxes.answers = {BoxAnswer::Yes};
  // With the system folder still empty, the decoys are the only programs of that name; this run
  // must start neither.
  Run("");
  // The one in the system folder is run (and let go of): its line comes.
  CopyBuilt(VARN_SELFREG, root / "windows/system32/control");
  ::chmod((root / "windows/system32/control").c_str(), 0755);
  boxes.answers = {BoxAnswer::Yes};
  Run("");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  // The program is not waited for, so its line may come after Run returns. The loop ends at a
  // complete line, one with its line break, or after 20 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string log;
  while (((log = Exists(root / "reg.log") ? ReadFile(root / "reg.log") : "").empty() || log.back() != '\n') &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The whole log is compared, so a line from the earlier run would fail the test too.
  EXPECT_EQ(log, "control appwiz.cpl\n");
}

TEST_F(RemoverSteps, AGroupWhoseFolderIsGoneIsSkippedWithItsLaunchersAndANamelessPackageKeepsTheEntries) {
  // The first group's folder does not exist and [Setup] has no Name; the second group is an
  // ordinary one, to show that the run goes on past the first.
  std::string record = "[Setup]\nTitle=App\nDirectory=" + install + "\nGroups=2\n"
                       "[Install_1]\nFiles=1\nDirectory=" + root / "gone" + "\nFile_1=x\nDesk_1=Gone\n"
                       "[Install_2]\nFiles=1\nDirectory=.\\bin\nFile_1=app\nDesk_1=App\n";
  Installed(record);
  WriteFile(root / "home/Desktop/Gone.desktop", "[Desktop Entry]\n");
  WriteFile(root / "home/Desktop/App.desktop", "[Desktop Entry]\n");
  platform::WriteTextSetting(platform::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App",
                             "DisplayName", "App");
  Run("App.ini");
  EXPECT_TRUE(Exists(root / "home/Desktop/Gone.desktop"));
  EXPECT_FALSE(Exists(root / "home/Desktop/App.desktop"));
  EXPECT_FALSE(Exists(install + "bin/app"));
  EXPECT_TRUE(Exists(install + "bin/libs.so"));  // never recorded, never removed
  // The folder still holds libs.so, so it cannot be removed.
  EXPECT_TRUE(Exists(install + "bin"));
  platform::Setting v;
  // The entry is filed under the package's name, which this record lacks, so it stays although the
  // record itself is deleted.
  EXPECT_TRUE(platform::ReadSetting(platform::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App",
                                    "DisplayName", v));
  EXPECT_FALSE(Exists(install + "Setup/App.ini"));
}

TEST_F(RemoverSteps, WhatCannotBeRemovedStaysInTheRecordForASecondRun) {
  Installed(Record(install));
  // With a count of 1 the shared file goes in the first run, and its entry leaves the record.
  platform::WriteNumberSetting(platform::kLocalMachine, kShared, install + "bin/libs.so", 1);
  {
    Undeletable stuck(install + "bin/app");
    if (!stuck.Ok()) GTEST_SKIP() << "no way to keep a file from being removed here";
    Run("App.ini");
  }
  EXPECT_TRUE(Exists(install + "bin/app"));
  EXPECT_FALSE(Exists(install + "bin/libs.so"));
  EXPECT_FALSE(Exists(install + "notes.txt"));
  // Only entries of files still present are kept, under their old numbers. The Files and Groups
  // counts are not lowered: the second group still says Files=1 without a File_1, and the next run
  // has to cope with that.
  EXPECT_EQ(ReadFile(install + "Setup/App.ini"),
            "[Setup]\r\nTitle=App\r\nFolder=\r\nDirectory=" + install + "\r\nName=App\r\nGroups=2\r\n\r\n"
            "[Install_1]\r\nFiles=2\r\nDirectory=.\\bin\r\nFile_1=app\r\n\r\n[Install_2]\r\nFiles=1\r\nDirectory=.\r\n");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(BoxTexts()[0].find("has been un-installed."), std::string::npos);
  EXPECT_NE(BoxTexts()[0].find("|Some files could not be removed and are still listed in \"App.ini\":|" + install +
                               "bin/app"),
            std::string::npos);
  std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App";
  platform::Setting v;
  // The fixture never writes this value, so the Remover itself put it there; it is the command
  // that starts the second run.
  ASSERT_TRUE(platform::ReadSetting(platform::kLocalMachine, uninstall, "UninstallString", v));
  EXPECT_EQ(v.text, "\"" + install + "Setup/remover\" \"App.ini\"");

  // The second run finishes.
  boxes.shown.clear();
  Run("App.ini");
  // Only the emptied Setup folder is left; the file, its folder and the record are gone.
  EXPECT_EQ(Tree(install), (std::vector<std::string>{"Setup/"}));
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_FALSE(platform::ReadSetting(platform::kLocalMachine, uninstall, "UninstallString", v));
}

// Commas inside quotes do not separate fields, so the quoted group name and path with commas still
// give 2. Only the first line counts, and a description with fewer than three fields gives an
// empty text.
TEST(RemoverTexts, TheItemCountIsTheThirdFieldOfTheGroupsDescription) {
  struct Case {
    std::string description, field;
  } cases[] = {
      {"\"VARN\",/home/u/.local/share/applications/VARN,0\r\n", "0"},
      {"\"My, Group\",\"/a,b/My, Group\",2\r\n\"x\"\r\n", "2"},
      {"\"G\",/x", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Remover::ItemCountField(c.description), c.field) << c.description;

  std::vector<Remover::LeftFile> left;
  // Of twelve files the summary names ten, f0 to f9, and counts the other two.
  for (int i = 0; i < 12; ++i) left.push_back({1, i, "f", "/x/f" + std::to_string(i)});
  std::string text = Remover::SummaryText("VARN", "/opt/VARN/", left, "VARN.ini");
  EXPECT_NE(text.find("||/x/f9||and 2 more."), std::string::npos);
  EXPECT_EQ(text.find("/x/f10"), std::string::npos);
}

}  // namespace
