// The settings store: file syntax, names, several processes, crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/SettingsStore.h"
#include "platform/SettingsStoreInt.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// Gives each test an empty store in a scratch folder of its own. The folder must be declared
// before the two environment variables: their values are built from it, and destruction in reverse
// order restores the environment before the folder is removed.
class SettingsStore : public ::testing::Test {
 protected:
  ScratchFolder dir;
  ScopedEnvironment user{"VARN_USER_SETTINGS", dir / "user"};
  ScopedEnvironment machine{"VARN_MACHINE_SETTINGS", dir / "machine"};

  // Folds the outcome of a read into one string, so that a single comparison checks presence, kind
  // and value: the number 10 gives "#10", a text gives itself, and a failed read gives
  // "<missing>".
  static std::string Text(uint32_t root, std::string_view key, std::string_view name) {
    Setting v;
    if (!ReadSetting(root, key, name, v)) return "<missing>";
    return v.kind == SettingKind::Number ? "#" + std::to_string(v.number) : v.text;
  }
  // Runs body in a child process and waits for it; its exit code.
  template <typename Body>
  static int InChild(Body body) {
    // The child starts with a copy of this process's memory, including what the store has cached.
    // It must end in _exit: returning would run the fixture's destructors there and remove the
    // scratch folder the parent still uses. A body that returns gives 0, one that exits by itself
    // gives its own code, and death by a signal gives -1.
    pid_t pid = ::fork();
    if (pid == 0) {
      body();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SettingsStore, ValuesRoundTripWithTheirNamesMatchedIgnoringCaseAndCaseKept) {
  const std::string odd = "C:\\Program Files\\VARN\\x.dll: \"shared\"";
  const std::string text = "two\r\nlines \\ with \"quotes\" and \x01 \xE9";
  EXPECT_EQ(Text(kCurrentUser, "Software\\Fenmoor\\VARN", "Home"), "<missing>");
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "Software\\Fenmoor\\VARN", "Home", "/opt/varn/"));
  // A different case and a backslash at the end, or at the front as in the next write, still
  // address the same key; the file compared below has one section for them.
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "software\\FENMOOR\\varn\\", odd, text));
  ASSERT_TRUE(WriteNumberSetting(kCurrentUser, "\\Software\\Fenmoor\\VARN", "Count", 10));
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "Software\\Fenmoor\\VARN", "", "unnamed"));
  // Writing under another spelling replaces the value in place: the file keeps "Home" as its first
  // name, now with the new text.
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "SOFTWARE\\fenmoor\\Varn", "HOME", "/srv/varn/"));

  EXPECT_EQ(Text(kCurrentUser, "software\\fenmoor\\varn", "home"), "/srv/varn/");
  EXPECT_EQ(Text(kCurrentUser, "Software\\Fenmoor\\VARN", "C:\\PROGRAM FILES\\varn\\X.DLL: \"Shared\""),
            text);
  EXPECT_EQ(Text(kCurrentUser, "Software\\Fenmoor\\VARN", "count"), "#10");
  EXPECT_EQ(Text(kCurrentUser, "Software\\Fenmoor\\VARN", ""), "unnamed");
  EXPECT_EQ(Text(kLocalMachine, "Software\\Fenmoor\\VARN", "Home"), "<missing>");

  // The file as a user reads it: names keep the case they were made with.
  EXPECT_EQ(ReadFile(SettingsFile(kCurrentUser)),
            "[Software\\Fenmoor\\VARN]\n"
            "\"Home\"=\"/srv/varn/\"\n"
            "\"C:\\\\Program Files\\\\VARN\\\\x.dll: \\\"shared\\\"\"="
            "\"two\\x0d\\x0alines \\\\ with \\\"quotes\\\" and \\x01 \xE9\"\n"
            "\"Count\"=dword:0000000a\n"
            "@=\"unnamed\"\n");
  // Names are listed in the order of the file, and the unnamed value, written there as @, is
  // listed as an empty name.
  std::vector<std::string> names;
  ASSERT_TRUE(ListSettings(kCurrentUser, "SOFTWARE\\FENMOOR\\VARN", names));
  EXPECT_EQ(names, (std::vector<std::string>{"Home", odd, "Count", ""}));

  EXPECT_TRUE(DeleteSetting(kCurrentUser, "Software\\Fenmoor\\VARN", "COUNT"));
  EXPECT_FALSE(DeleteSetting(kCurrentUser, "Software\\Fenmoor\\VARN", "Count"));
  EXPECT_EQ(Text(kCurrentUser, "Software\\Fenmoor\\VARN", "Count"), "<missing>");
  // A key is written as one bracketed line, so a name with a line break in it is refused.
  EXPECT_FALSE(WriteTextSetting(kCurrentUser, "Bad\nKey", "x", "y"));
}

TEST_F(SettingsStore, KeysFormATreeThatIsListedAndDeletedWhole) {
  ASSERT_TRUE(WriteTextSetting(kClassesRoot, ".vvm", "", "vvmfile"));
  ASSERT_TRUE(WriteTextSetting(kClassesRoot, "vvmfile", "", "VARN Virtual Machine File"));
  ASSERT_TRUE(WriteTextSetting(kClassesRoot, "vvmfile\\DefaultIcon", "", "/opt/varn/varn,1"));
  ASSERT_TRUE(CreateSettingsKey(kClassesRoot, "vlibfile\\Shell\\Open"));
  EXPECT_TRUE(CreateSettingsKey(kClassesRoot, "VLIBFILE"));  // exists already (below it)
  EXPECT_TRUE(SettingsKeyExists(kClassesRoot, "VlibFile\\shell"));
  std::vector<std::string> keys;
  ASSERT_TRUE(ListSettingsKeys(kClassesRoot, "", keys));
  // Names one level below the root are listed, once each and in the order they were made: vvmfile
  // appears once although it also has a key below it, and vlibfile appears although just a deeper
  // key was created.
  EXPECT_EQ(keys, (std::vector<std::string>{".vvm", "vvmfile", "vlibfile"}));
  ASSERT_TRUE(ListSettingsKeys(kClassesRoot, "VVMFILE", keys));
  // The vector still held the three names of the root, so this also checks that a listing replaces
  // the old contents instead of adding to them.
  EXPECT_EQ(keys, std::vector<std::string>{"DefaultIcon"});

  // Deleting takes the keys below along, so a second delete finds nothing and reports false. The
  // key .vvm stays, although its value is the text "vvmfile": values do not tie keys together.
  EXPECT_TRUE(DeleteSettingsKey(kClassesRoot, "VvmFile"));
  EXPECT_FALSE(SettingsKeyExists(kClassesRoot, "vvmfile\\DefaultIcon"));
  EXPECT_FALSE(DeleteSettingsKey(kClassesRoot, "vvmfile"));
  EXPECT_FALSE(DeleteSettingsKey(kClassesRoot, ""));  // never the whole root
  EXPECT_EQ(Text(kClassesRoot, ".vvm", ""), "vvmfile");
  EXPECT_TRUE(SettingsKeyExists(kClassesRoot, "vlibfile\\shell\\open"));

  // The root without a file reads as empty and cannot be written.
  EXPECT_EQ(Text(kPerformanceData, "x", "y"), "<missing>");
  EXPECT_FALSE(WriteTextSetting(kPerformanceData, "x", "y", "z"));
}

TEST_F(SettingsStore, LinesItDoesNotUnderstandSurviveItsWrites) {
  ASSERT_TRUE(WriteTextSetting(kLocalMachine, "A", "seed", "1"));  // makes the folder
  WriteFile(SettingsFile(kLocalMachine),
            "; written by hand\r\n"
            "[A]\r\n"
            "\"seed\"=\"1\"\r\n"
            "\"blob\"=hex:01,02\r\n"
            "# a note\r\n"
            "\"twice\"=\"first\"\r\n"
            "\"TWICE\"=dword:FFFFFFFF\r\n"
            "[b\\c]\r\n"
            "[a]\r\n"
            "\"more\"=\"x\"\r\n");
  // Of two lines with the same name the later one counts, and FFFFFFFF reads as the unsigned
  // 4294967295. The second section [a] is read as a continuation of [A].
  EXPECT_EQ(Text(kLocalMachine, "a", "twice"), "#4294967295");
  EXPECT_EQ(Text(kLocalMachine, "a", "more"), "x");
  EXPECT_EQ(Text(kLocalMachine, "a", "blob"), "<missing>");  // a kind the store does not read
  ASSERT_TRUE(WriteTextSetting(kLocalMachine, "B\\C", "new", "y"));
  // A write to another key rewrites the whole file in a regular form: line ends become LF,
  // sections are set apart by a blank line, the two [A] sections are joined, and the duplicate is
  // reduced to its later line. The comments and the hex line come through as they were, and b\c
  // keeps its spelling.
  EXPECT_EQ(ReadFile(SettingsFile(kLocalMachine)),
            "; written by hand\n"
            "\n[A]\n"
            "\"seed\"=\"1\"\n"
            "\"blob\"=hex:01,02\n"
            "# a note\n"
            "\"TWICE\"=dword:ffffffff\n"
            "\"more\"=\"x\"\n"
            "\n[b\\c]\n"
            "\"new\"=\"y\"\n");
  ASSERT_TRUE(WriteTextSetting(kLocalMachine, "A", "Blob", "text now"));
  EXPECT_EQ(Text(kLocalMachine, "a", "blob"), "text now");
}

TEST_F(SettingsStore, ProcessesSeeEachOthersWritesAndLoseNoneWhenWritingAtOnce) {
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "Shared", "who", "parent"));
  EXPECT_EQ(Text(kCurrentUser, "Shared", "who"), "parent");  // now cached here
  ASSERT_EQ(InChild([] { WriteTextSetting(kCurrentUser, "shared", "WHO", "child"); }), 0);
  EXPECT_EQ(Text(kCurrentUser, "Shared", "who"), "child");

  // Two writers store 150 differently named values each in the same key, so 300 must be there at
  // the end. A writer that saved from an outdated copy would drop values of the other and lower
  // the count.
  constexpr int kEach = 150;
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    // Both children are started before either is waited for, so that their writes can overlap;
    // InChild waits for its child and would run them one after the other.
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kEach; ++i) {
        std::string name = std::string(1, 'w').append(std::to_string(w)).append("-").append(std::to_string(i));
        if (!WriteNumberSetting(kCurrentUser, "Shared\\Many", name, static_cast<uint32_t>(i))) {
          ::_exit(1);
        }
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> names;
  ASSERT_TRUE(ListSettings(kCurrentUser, "shared\\many", names));
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_EQ(Text(kCurrentUser, "Shared\\Many", "W1-149"), "#149");
}

TEST_F(SettingsStore, ACrashDuringAWriteLeavesTheOldFile) {
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "K", "v", "old"));
  for (int point : {1, 2}) {
    // Exit code 3 shows that the child really ended at the crash point, since a write that ran to
    // its end would give 0. The point is set in the child, so the parent's own writes are not
    // affected.
    EXPECT_EQ(InChild([point] {
                SetSettingsCrashPointForTesting(point);
                WriteTextSetting(kCurrentUser, "K", "v", "new");
              }),
              3);
    EXPECT_EQ(Text(kCurrentUser, "K", "v"), "old") << point;
  }
  // A normal write after both crashes also shows that the dead writers hold no lock that would
  // keep others out.
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "K", "v", "new"));
  EXPECT_EQ(Text(kCurrentUser, "K", "v"), "new");
  size_t files = 0;  // the crashed writers' new files are gone: the file and its lock
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "user")) ++files;
  EXPECT_EQ(files, 2u);
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, "K", "v", "kept"));
  std::string path = SettingsFile(kCurrentUser);
  // The folder stays writable, so replacing the file would be possible. A store that took the
  // unreadable file for an empty one would lose the value "kept" here.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  EXPECT_FALSE(WriteTextSetting(kCurrentUser, "K", "v", "lost"));
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(Text(kCurrentUser, "K", "v"), "kept");
}

}  // namespace
