// What the installer needs of the platform: profile files, compressed
// files (checked against an encoder written apart in python3), desktop
// entries and program groups, copies that keep times, shell folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/DesktopEntry.h"
#include "platform/InstallFiles.h"
#include "platform/LzExpand.h"
#include "platform/Profile.h"
#include "platform/ProgramGroups.h"
#include "platform/SettingsStore.h"
#include "platform/ShellFolders.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask drops the file type and keeps the permission, set-id and sticky bits. For a missing
  // file the zeroed st gives 0.
  return st.st_mode & 07777;
}

int64_t MtimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

void SetMtime(const std::string& path, int64_t seconds) {
  // The first entry is the access time, the second the modification time; both get whole seconds.
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// ---- profile files ----

class ProfileFiles : public ::testing::Test {
 protected:
  ScratchFolder dir;
  // Must stay below dir, since members are initialised in the order of their declaration.
  std::string ini = dir / "Setup.ini";
};

// The text holds two sections that differ only in case, [Setup] and [setup]. The first one
// answers, so Title is "VARN Server" and not "second section"; width 4 cuts it to "VARN".
TEST_F(ProfileFiles, ReadingIgnoresCaseAndBlanksDropsQuotesAndCutsToWidth) {
  WriteFile(ini,
            "; a remark\r\n[Setup]\r\n  Title =  VARN Server  \r\nName=\"Quoted Name\"\n"
            "Odd='one\"\nGroups=3\n[setup]\nTitle=second section\n[Install_1]\nFile_1=a.dll ; SHARED\n"
            "Title=not this\n");
  struct Case {
    std::string section, key, expected;
    size_t width;
  } cases[] = {
      {"SETUP", "title", "VARN Server", 80},
      {"Setup", "Title", "VARN", 4},
      {"Setup", "Name", "Quoted Name", 80},
      {"Setup", "Odd", "'one\"", 80},  // quotes that do not pair stay
      {"Setup", "Missing", "<default>", 80},
      {"Nowhere", "Title", "<default>", 80},
      {"install_1", "FILE_1", "a.dll ; SHARED", 260},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key, "<default>", c.width), c.expected)
        << c.section << "/" << c.key;
  }
  // The width applies to the default too: "dflt" cut to 2 is "df".
  EXPECT_EQ(ReadProfileString(dir / "none.ini", "Setup", "Title", "dflt", 2), "df");
}

TEST_F(ProfileFiles, WritingReplacesInPlaceAppendsToItsSectionAndKeepsEverythingElse) {
  // Written with bare line feeds on purpose: the expected text below has CR LF on every line, also
  // on those no call touched.
  WriteFile(ini, "; kept\n[Setup]\nTitle=old\nName=VARN\n\n[Install_1]\nFiles=2\n");
  // The key is found whatever its case, but the line takes the spelling of the call, so Title=old
  // becomes TITLE=new.
  ASSERT_TRUE(WriteProfileString(ini, "setup", "TITLE", "new"));
  // A new key goes after the last key of its section, before the blank line that sets off
  // [Install_1].
  ASSERT_TRUE(WriteProfileString(ini, "Setup", "Groups", "1"));
  ASSERT_TRUE(WriteProfileString(ini, "Install_2", "Files", "0"));
  ASSERT_TRUE(DeleteProfileKey(ini, "Install_1", "Files"));
  // Deleting a key that is not there counts as success.
  ASSERT_TRUE(DeleteProfileKey(ini, "Install_1", "Missing"));
  EXPECT_EQ(ReadFile(ini),
            "; kept\r\n[Setup]\r\nTITLE=new\r\nName=VARN\r\nGroups=1\r\n\r\n[Install_1]\r\n"
            "\r\n[Install_2]\r\nFiles=0\r\n");
  std::string fresh = dir / "sub/none.ini";
  EXPECT_FALSE(WriteProfileString(fresh, "Setup", "Title", "x"));  // no folder for it
  std::string made = dir / "made.ini";
  ASSERT_TRUE(WriteProfileString(made, "Setup", "Title", "x"));
  EXPECT_EQ(ReadFile(made), "[Setup]\r\nTitle=x\r\n");
  // Each of these would change how the file reads back: a bracket ends the section name early, an
  // equals sign ends the key, and a line break starts another line.
  EXPECT_FALSE(WriteProfileString(made, "Se]tup", "Title", "x"));
  EXPECT_FALSE(WriteProfileString(made, "Setup", "Ti=tle", "x"));
  EXPECT_FALSE(WriteProfileString(made, "Setup", "Title", "two\nlines"));
}

// ---- compressed files ----

class CompressedFiles : public ::testing::Test {
 protected:
  ScratchFolder dir;

  // The file compressed by the python3 encoder.
  std::string Compress(const std::string& name, const std::string& bytes, bool literal = false) {
    std::string source = dir / name;
    WriteFile(source, bytes);
    std::string target = source;
    // The last letter gives way to an underscore, so a.dll becomes a.dl_. ExpandedName has to
    // bring the lost letter back from the file's contents.
    target.back() = '_';
    std::string command = std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/platform/tests/szdd.py '" +
                          source + "' '" + target + "'" + (literal ? " --literal" : "");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(source);
    return target;
  }

  // Gives the number of bytes written, or -1 when the data is damaged. -2 and -3 are this helper's
  // own values for a source that does not open and a target that cannot be made, so a test can
  // tell at which step it failed.
  int64_t Expand(const std::string& from, const std::string& to) {
    LzSource source;
    if (!source.Open(from)) return -2;
    File out;
    if (!out.Open(to, OpenMode::Create)) return -3;
    return source.CopyTo(out);
  }
};

TEST_F(CompressedFiles, WhatTheEncoderMakesExpandsToTheOriginal) {
  // The fixed seed gives the same noise in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(10000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string pattern;
  for (int i = 0; i < 3000; ++i) pattern += "line " + std::to_string(i % 17) + "\r\n";
  struct Case {
    std::string name, bytes;
    bool literal;
  } cases[] = {
      {"empty.txt", "", false},
      {"blanks.txt", std::string(40, ' ') + "text after blanks" + std::string(30, ' '), false},
      {"repeats.txt", pattern, false},  // references across the whole ring
      {"noise.bin", noise, false},
      {"literal.txt", "only literal bytes, no references at all", true},
      {"a.dll", std::string(5000, 'x') + "tail", false},
  };
  for (const Case& c : cases) {
    std::string compressed = Compress(c.name, c.bytes, c.literal);
    std::string out = dir / ("out-" + c.name);
    EXPECT_EQ(Expand(compressed, out), static_cast<int64_t>(c.bytes.size())) << c.name;
    EXPECT_EQ(ReadFile(out), c.bytes) << c.name;
    std::string expanded;
    ASSERT_TRUE(ExpandedName(compressed, expanded));
    EXPECT_EQ(expanded, dir / c.name) << c.name;
  }
  // Shows that references were really used. The 17 different lines take 143 bytes together, so the
  // 3000 lines come to 25232 bytes and the compressed file must stay below 6308.
  EXPECT_LT(ReadFile(dir / "repeats.tx_").size(), pattern.size() / 4);
}

TEST_F(CompressedFiles, PlainFilesPassAndDamagedOnesFail) {
  WriteFile(dir / "plain.dl_", "not compressed");
  // A file without the compression header is copied as it is, here all 14 bytes.
  EXPECT_EQ(Expand(dir / "plain.dl_", dir / "plain.out"), 14);
  EXPECT_EQ(ReadFile(dir / "plain.out"), "not compressed");
  std::string name;
  ASSERT_TRUE(ExpandedName(dir / "plain.dl_", name));
  // A plain file stores no last letter, so the name comes back unchanged with its underscore.
  EXPECT_EQ(name, dir / "plain.dl_");

  // The text is 29 bytes long. Byte 10 of the file is the low byte of the expanded length, so the
  // changes below turn 29 into 40 and into 3 while the body stays the same.
  std::string good = ReadFile(Compress("t.txt", "hello hello hello hello hello"));
  std::string longer = good;
  longer[10] = 40;  // the header promises more than the body holds
  std::string halfReference = good.substr(0, good.size() - 1);
  std::string overlong = good;
  overlong[10] = 3;  // fewer bytes promised than the body makes
  for (const std::string& damaged : {longer, halfReference, overlong}) {
    WriteFile(dir / "bad.tx_", damaged);
    // The header is intact in all three, so opening succeeds and the damage only shows while
    // copying: -1, not -2.
    EXPECT_EQ(Expand(dir / "bad.tx_", dir / "bad.out"), -1);
  }
  EXPECT_EQ(Expand(dir / "missing.tx_", dir / "x"), -2);
}

// ---- desktop entries and program groups ----

TEST(DesktopEntries, ExecLinesQuoteWhatTheFormatReserves) {
  // A blank or a reserved character puts the whole argument in double quotes, with a backslash
  // before quotes, dollars, backquotes and backslashes. A percent sign is doubled because it
  // starts a field code, and an empty argument needs its quotes or it would vanish from the line.
  struct Case {
    std::vector<std::string> command;
    std::string line;
  } cases[] = {
      {{"/opt/VARN/bin/varn", "--port", "8080"}, "/opt/VARN/bin/varn --port 8080"},
      {{"/opt/My Apps/t", "a b"}, "\"/opt/My Apps/t\" \"a b\""},
      {{"/t", "say \"hi\"", "$HOME", "back\\slash", "`x`"},
       "/t \"say \\\"hi\\\"\" \"\\$HOME\" \"back\\\\slash\" \"\\`x\\`\""},
      {{"/t", "100%", ""}, "/t 100%% \"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecLine(c.command), c.line);
}

class ProgramGroupStore : public ::testing::Test {
 protected:
  // The order of these members matters: dir comes first because the variables name folders in it,
  // and manager comes last so that it is built and destroyed while they are in force.
  ScratchFolder dir;
  ScopedEnvironment home{"HOME", dir / "home"};
  ScopedEnvironment data{"XDG_DATA_HOME", dir / "data"};
  ScopedEnvironment config{"XDG_CONFIG_HOME", dir / "config"};
  std::string apps = dir / "data/applications";
  ProgramManager manager;
};

TEST_F(ProgramGroupStore, GroupsAndItemsAreDesktopEntriesOfTheCurrentGroup) {
  std::filesystem::create_directories(dir / "My Apps");
  WriteFile(dir / "My Apps/tool", "#!/bin/sh\n", 0755);
  EXPECT_FALSE(manager.Execute("[AddItem(\"/bin/true\",\"None\")]"));  // no current group yet
  ASSERT_TRUE(manager.Execute("[CreateGroup(\"VARN Kit\")]"));
  EXPECT_EQ(manager.CurrentGroup(), "VARN Kit");
  // Two commands in one text. The first gives the program's path in the wrong case, has commas
  // inside quotes that must not split arguments, and leaves one argument empty. The slash operator
  // binds tighter than the plus, so each path is complete before it is joined to the text.
  std::string command = "[AddItem(\"" + dir / "my apps/TOOL" + "\" --fast \"a,b\",\"My Tool, v2\",,0,1,1,\"" +
                        dir / "My Apps" + "\")]  [AddItem(\"" + dir / "My Apps/tool" + "\")]";
  ASSERT_TRUE(manager.Execute(command));

  std::string item = ReadFile(apps + "/VARN Kit/My Tool, v2.desktop");
  EXPECT_EQ(DesktopEntryValue(item, "Name"), "My Tool, v2");
  // The path is written as it is spelled on disk. It keeps its quotes because of the blank, while
  // a,b loses them because a comma needs none.
  EXPECT_EQ(DesktopEntryValue(item, "Exec"), "\"" + dir / "My Apps/tool" + "\" --fast a,b");
  EXPECT_EQ(DesktopEntryValue(item, "Path"), dir / "My Apps");
  // The group's blank becomes a dash here. The menu file below must name the very same category,
  // or the menu would not pick up the group's entries.
  EXPECT_EQ(DesktopEntryValue(item, "Categories"), "X-VARN-VARN-Kit;");
  EXPECT_EQ(ModeOf(apps + "/VARN Kit/tool.desktop"), 0644u);  // named after the program
  EXPECT_TRUE(Exists(dir / "data/desktop-directories/varn-VARN Kit.directory"));
  std::string menu = ReadFile(dir / "config/menus/applications-merged/varn-VARN Kit.menu");
  EXPECT_NE(menu.find("<Category>X-VARN-VARN-Kit</Category>"), std::string::npos);

  std::string description;
  ASSERT_TRUE(manager.Request("VARN Kit", description));
  // The first line holds the group's name, its folder and the number of items; then each item
  // follows on a line of its own.
  EXPECT_EQ(description, "\"VARN Kit\"," + apps + "/VARN Kit,2\r\n\"My Tool, v2\"\r\n\"tool\"\r\n");
  EXPECT_FALSE(manager.Request("Nothing", description));

  // A failing command ends the text: the DeleteItem after it is not run.
  EXPECT_FALSE(manager.Execute("[ShowGroup(\"Nothing\",1,0)][DeleteItem(\"tool\")]"));
  EXPECT_TRUE(Exists(apps + "/VARN Kit/tool.desktop"));
  // ShowGroup finds the group whatever the case of its name, and DeleteItem then works on that
  // group.
  ASSERT_TRUE(manager.Execute("[ShowGroup(\"varn kit\",1,0)][DeleteItem(\"tool\")]"));
  EXPECT_FALSE(Exists(apps + "/VARN Kit/tool.desktop"));
  EXPECT_FALSE(manager.Execute("[DeleteItem(\"tool\")]"));  // gone already
}

TEST_F(ProgramGroupStore, DeletingAGroupRemovesOnlyItsEntriesAndMalformedTextsFail) {
  ASSERT_TRUE(manager.Execute("[CreateGroup(Other)][AddItem(/bin/true,One)][AddItem(/bin/true,Two)]"));
  WriteFile(apps + "/Other/notes.txt", "someone else's file");
  EXPECT_FALSE(manager.Execute("[DeleteGroup(\"Other\",0)]"));  // the folder still holds the notes
  // The group's own entries are gone even though the command failed; only the foreign file and the
  // folder around it stay.
  EXPECT_FALSE(Exists(apps + "/Other/One.desktop"));
  EXPECT_TRUE(Exists(apps + "/Other/notes.txt"));
  std::filesystem::remove(apps + "/Other/notes.txt");
  // CreateGroup succeeds although the folder is still there from the failed deletion. Once the
  // group is deleted, no group is current.
  ASSERT_TRUE(manager.Execute("[CreateGroup(Other)][DeleteGroup(Other)]"));
  EXPECT_FALSE(Exists(apps + "/Other"));
  EXPECT_FALSE(Exists(dir / "data/desktop-directories/varn-Other.directory"));
  EXPECT_EQ(manager.CurrentGroup(), "");

  // In turn: no command at all, no brackets, an open bracket, an open quote, an unknown command,
  // two names that would lead out of the applications folder or deeper into it, and a quote in the
  // middle of a name.
  for (const char* bad : {"", "CreateGroup(x)", "[CreateGroup(x]", "[CreateGroup(\"x)]", "[Reload()]",
                          "[CreateGroup(\"a/b\")]", "[CreateGroup(\"..\")]", "[CreateGroup(\"a\"b\")]"}) {
    EXPECT_FALSE(manager.Execute(bad)) << bad;
  }
  EXPECT_FALSE(Exists(apps + "/x"));
}

// ---- files ----

TEST(InstallFileHelpers, CopiesKeepModeAndTimeAndFoldersGoOnlyWhenEmpty) {
  ScratchFolder dir;
  WriteFile(dir / "prog", "#!/bin/sh\n", 0750);
  // A time far in the past, so a copy stamped with the current time cannot pass.
  SetMtime(dir / "prog", 1000000000);
  ASSERT_TRUE(CopyFileKeepingTime(dir / "prog", dir / "copy"));
  EXPECT_EQ(ModeOf(dir / "copy"), 0750u);
  EXPECT_EQ(MtimeOf(dir / "copy"), 1000000000);
  EXPECT_FALSE(CopyFileKeepingTime(dir / "prog", dir / "PROG"));  // the same file by another name
  // Opening the target for writing would have emptied the source, so its contents are checked as
  // well.
  EXPECT_EQ(ReadFile(dir / "prog"), "#!/bin/sh\n");
  EXPECT_FALSE(CopyFileKeepingTime(dir / "missing", dir / "x"));

  std::filesystem::create_directories(dir / "full/sub");
  EXPECT_FALSE(RemoveEmptyFolder(dir / "full"));
  EXPECT_TRUE(Exists(dir / "full/sub"));
  // A slash at the end of the path is accepted.
  EXPECT_TRUE(RemoveEmptyFolder(dir / "full/sub/"));
  EXPECT_FALSE(RemoveEmptyFolder(dir / "nothing"));

  // This link leads to the running test program, which is an ELF file. The .EXE name below counts
  // by its ending alone, since no such file exists.
  EXPECT_TRUE(IsProgramFile("/proc/self/exe"));
  EXPECT_TRUE(IsProgramFile(dir / "anything.EXE"));
  EXPECT_FALSE(IsProgramFile(dir / "prog"));  // not an ELF file
}

// For the desktop the sources are added from weakest to strongest, with a check after each: no
// folder, then user-dirs.dirs, then the stored setting. In the reverse order the setting would
// hide the file.
TEST(ShellFolderSettings, SettingsComeFirstThenTheUsersFolders) {
  ScratchFolder dir;
  ScopedEnvironment machine{"VARN_MACHINE_SETTINGS", dir / "machine"};
  ScopedEnvironment user{"VARN_USER_SETTINGS", dir / "user"};
  ScopedEnvironment home{"HOME", dir / "home"};
  ScopedEnvironment config{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnvironment version{"VARN_SHELL_VERSION", ""};
  EXPECT_EQ(ProgramFilesFolder(), "/opt");
  ASSERT_TRUE(WriteTextSetting(kLocalMachine, kCurrentVersionKey, "ProgramFilesDir", dir / "programs/"));
  // The slash at the end of the stored value is dropped.
  EXPECT_EQ(ProgramFilesFolder(), dir / "programs");

  EXPECT_EQ(UserDesktopFolder(), "");  // $HOME/Desktop does not exist
  std::filesystem::create_directories(dir / "home/Schreibtisch");
  std::filesystem::create_directories(dir / "config");
  // $HOME in this file has to be replaced by the HOME set above, not by the real home folder of
  // whoever runs the test.
  WriteFile(dir / "config/user-dirs.dirs", "# made by hand\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(UserDesktopFolder(), dir / "home/Schreibtisch");
  std::filesystem::create_directories(dir / "desk");
  ASSERT_TRUE(WriteTextSetting(kCurrentUser, kShellFoldersKey, "Desktop", dir / "desk"));
  EXPECT_EQ(UserDesktopFolder(), dir / "desk");
  EXPECT_EQ(CommonDesktopFolder(), "");

  struct Case {
    const char* text;
    uint32_t major, minor;
  } cases[] = {{"", 4, 0}, {"4.71", 4, 71}, {"5", 5, 0}, {"x.1", 4, 0}, {"6.0", 6, 0}};
  // A missing minor number counts as 0. When the major number cannot be read, the whole text is
  // given up for 4.0, so "x.1" does not become 4.1.
  for (const Case& c : cases) {
    ScopedEnvironment v{"VARN_SHELL_VERSION", c.text};
    uint32_t major = 0, minor = 0;
    ShellVersion(major, minor);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
}

}  // namespace
