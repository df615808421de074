// Setup's steps one at a time: the rules of Setup.ini, copies and
// expansions with their messages, self-registration, item commands, and
// the agreement text.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/Setup.h"
#include "installer/tests/InstallerTestSupport.h"
#include "platform/Path.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/RichEditControl.h"

namespace {

using namespace installertest;
using platform::BoxAnswer;
using platform::BoxKind;

// Gives each test a package folder and a program-files folder inside the sandbox, so that single
// steps of Setup can be called directly, without running the whole installation.
class SetupSteps : public Sandbox {
 protected:
  // Resetting after the write makes the next step start from the new text. Whatever a test places
  // in Setup::S() has to come after this call, as in the tests below.
  void Ini(const std::string& text) {
    WriteFile(root / "pkg/Setup.ini", text);
    Setup::ResetState();
  }
  std::string pkg = root / "pkg/";
  std::string opt = root / "opt/";
};

// A leading C:\Program Files, in any case and with either slash, gives way to the machine's own
// folder, here opt. Bare names go below that folder, while another drive or a path starting with a
// slash stays as written.
TEST_F(SetupSteps, TheProposedDirectoryFollowsTheProgramFilesRule) {
  struct Case {
    std::string directory, expected;
  } cases[] = {
      {"C:\\Program Files\\Acme", opt + "Acme"},
      {"c:/PROGRAM FILES/Acme Tools", opt + "Acme Tools"},
      {"C:\\Program Files", opt},
      {"D:\\Apps", "D:\\Apps"},
      {"Acme", opt + "Acme"},
      {"\\Acme", opt + "Acme"},  // one leading separator dropped
      {"/srv/acme", "/srv/acme"},
      {"", opt},
  };
  for (const Case& c : cases) {
    Ini("[Setup]\nDirectory=" + c.directory + "\n");
    std::string d;
    Setup::DefaultDirectory(d);
    EXPECT_EQ(d, c.expected) << c.directory;
  }
}

TEST_F(SetupSteps, TheDirectoriesDialogProposesTheSettingsFolderAndStaysOpenOnAFolderItCannotMake) {
  CopyBuilt(VARN_REMOVER_PROGRAM, pkg + "remover");
  // RegHomeKey and RegHomeValue in the ini point at this setting, which wins over Directory=VARN
  // as the proposal.
  ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, "Software\\Acme", "Home", opt + "Acme Home"));
  Ini("[Setup]\nTitle=VARN\nFolder=\nDirectory=VARN\nRegHomeKey=Software\\Acme\nRegHomeValue=Home\nGroups=0\n");
  // A plain file where the path needs a folder makes the directory impossible to create, even for
  // root.
  WriteFile(opt + "blocker", "a file");
  std::string proposed;
  bool stayed = false;
  // The script plays the user while Install waits in the dialog. The first OK must fail and leave
  // the dialog open, which is noted before the second OK, with a possible folder, closes it.
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    proposed = ui::GetDlgItemText(d, 204);
    ui::SetDlgItemText(d, 204, opt + "blocker/VARN");
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
    stayed = ui::IsWindow(d) && ui::IsWindowVisible(d);
    ui::SetDlgItemText(d, 204, opt + "Chosen");
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
  });
  Setup::Install();
  EXPECT_EQ(proposed, opt + "Acme Home");
  EXPECT_TRUE(stayed);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The directory " + opt + "blocker/VARN could not be created!"});
  // Setup adds the closing slash; the text typed had none.
  EXPECT_EQ(Setup::S().installDirectory, opt + "Chosen/");
  EXPECT_TRUE(Exists(opt + "Chosen/Setup/remover"));

  // An empty setting proposes the default folder.
  ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, "Software\\Acme", "Home", ""));
  // Cleared so that the empty value checked at the end is the result of the cancelled dialog and
  // not left from the first installation.
  Setup::S().installDirectory.clear();
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    proposed = ui::GetDlgItemText(d, 204);
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDCANCEL, 0);
  });
  Setup::Install();
  EXPECT_EQ(proposed, opt + "VARN");
  EXPECT_EQ(Setup::S().installDirectory, "");  // cancelled: nothing installed
}

TEST_F(SetupSteps, TheTitleWindowIsBlueBandsFadingToBlackUnderTheTitleInItsShadow) {
  Ini("[Setup]\nTitle=VARN Knowledge Server\n");
  // PaintTitle takes its text and font from Setup's state, and the steps that would fill it are
  // not run here, so both are set by hand.
  Setup::S().title = "VARN Knowledge Server";
  ui::LOGFONT lf;
  lf.lfHeight = 40;
  lf.lfWeight = 700;
  Setup::S().titleFont = ui::CreateFontIndirect(lf);
  ui::HDC dc = ui::CreateRecordingDC();
  Setup::PaintTitle(dc, 640, 800);
  std::vector<ui::DrawOp> ops = ui::TakeDrawing(dc);
  ui::DeleteDC(dc);
  std::vector<ui::DrawOp> bands, texts;
  // Every fill is taken as a band and everything else as text; the order within each list is the
  // order of drawing.
  for (const ui::DrawOp& op : ops) (op.kind == ui::DrawOp::Fill ? bands : texts).push_back(op);
  ASSERT_EQ(bands.size(), 267u);  // 800 / 3 rounded up
  EXPECT_EQ(bands[0].color, ui::RGB(0, 0, 255));
  EXPECT_EQ(bands[0].rect.top, 0);
  EXPECT_EQ(bands[0].rect.bottom, 3);
  EXPECT_EQ(bands[0].rect.right, 640);
  // Each band is 3 high and one shade darker than the one above: band 100 starts at 300 with blue
  // 255 - 100 = 155. Black is reached at band 255 and kept to the end.
  EXPECT_EQ(bands[100].color, ui::RGB(0, 0, 155));
  EXPECT_EQ(bands[100].rect.top, 300);
  EXPECT_EQ(bands[255].color, ui::RGB(0, 0, 0));
  EXPECT_EQ(bands[266].color, ui::RGB(0, 0, 0));
  // The last band is cut at the window's edge; 267 bands of 3 would reach 801.
  EXPECT_EQ(bands[266].rect.bottom, 800);
  ASSERT_GE(texts.size(), 2u);
  // The shadow has to be drawn before the title, because the two overlap and the later one lies on
  // top. It is set 10 to the right and 10 down.
  const ui::DrawOp& shadow = texts[texts.size() - 2];
  const ui::DrawOp& title = texts.back();
  EXPECT_EQ(shadow.text, "VARN Knowledge Server");
  EXPECT_EQ(shadow.color, ui::RGB(0, 0, 0));
  EXPECT_EQ(shadow.rect.left, 30);
  EXPECT_EQ(shadow.rect.top, 30);
  EXPECT_EQ(title.text, "VARN Knowledge Server");
  EXPECT_EQ(title.color, ui::RGB(255, 255, 255));
  EXPECT_EQ(title.rect.left, 20);
  EXPECT_EQ(title.rect.top, 20);
  EXPECT_EQ(title.font.weight, 700);
}

TEST_F(SetupSteps, NumbersAreDecimalTextsOfTwentyCharactersAtMost) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {{"3", 3}, {" 7 ", 7}, {"-2", -2}, {"12abc", 99}, {"", 99}, {"0x10", 99},
               {"000000000000000000012", 99}, {"00000000000000000012", 12}, {"4294967296", 99}};
  // Blanks around a number are accepted, but trailing letters, a hexadecimal prefix or an empty
  // text give the default. So does 4294967296, which is 2 to the power of 32 and does not fit the
  // result, and a text of 21 characters even though its value is only 12.
  for (const Case& c : cases) {
    Ini("[Setup]\nGroups=" + c.text + "\n");
    // The default of 99 differs from every value that is read properly, so a rejected text cannot
    // pass for a good one.
    EXPECT_EQ(Setup::IniNumber("Setup", "Groups", 99), c.value) << c.text;
  }
}

TEST_F(SetupSteps, FileEntriesGiveNameSharedFlagAndTheExpandedName) {
  // After Compress only the packed only.dl_ is left in the package, while plain.da_ has the name
  // of a packed file without being one.
  WriteFile(pkg + "only.dll", "packed");
  Compress(pkg + "only.dll");
  WriteFile(pkg + "plain.da_", "not packed at all");
  struct Case {
    std::string entry, name, normalised;
    bool shared;
  } cases[] = {
      {"abc.dll; SHARED ", "abc.dll", "abc.dll;SHARED", true},
      {"abc.dll;shared", "abc.dll", "abc.dll", false},
      {"a.dll ; SHARED", "a.dll ", "a.dll ;SHARED", true},  // the name keeps its blank
      {"only.dll", "only.dll", "only.dll", false},           // the compressed form stores the 'l'
      {"plain.dat", "plain.da_", "plain.da_", false},        // not compressed: its own name
      {"", "", "", false},
  };
  for (const Case& c : cases) {
    // The entry goes in as written in the ini and comes back in normal form: blanks around the
    // flag are dropped, and a flag other than the exact word SHARED is cut off, so
    // "abc.dll;shared" becomes "abc.dll".
    std::string entry = c.entry, name;
    // Starting from the opposite of the expected value shows that the flag is written in both
    // cases, not just when it is true.
    bool shared = !c.shared;
    Setup::ParseFileEntry(shared, name, entry);
    EXPECT_EQ(name, c.name) << c.entry;
    EXPECT_EQ(entry, c.normalised) << c.entry;
    EXPECT_EQ(shared, c.shared) << c.entry;
  }
}

// An equal or newer shell passes silently, as does an ini without a required version. On an older
// one the user decides: Yes goes on, No ends it.
TEST_F(SetupSteps, TheVersionCheckAsksOnlyOnAnOlderShell) {
  struct Case {
    std::string required, shell;
    bool asked;
    BoxAnswer answer;
    bool result;
  } cases[] = {
      {"4.71", "4.71", false, BoxAnswer::No, true},
      {"4.71", "5.0", false, BoxAnswer::No, true},
      {"4.71", "4.70", true, BoxAnswer::Yes, true},
      {"4.71", "4.70", true, BoxAnswer::No, false},
      {"4.71", "", true, BoxAnswer::No, false},  // no shell version function: 4.0
      {"", "1.0", false, BoxAnswer::No, true},
  };
  for (const Case& c : cases) {
    // Two bars in the ini's text stand for one line break, which BoxTexts shows as a single bar.
    Ini("[Windows]\nVersion=" + c.required + "\nWarning=Too old.||Go on?\n");
    ScopedEnvironment shell{"VARN_SHELL_VERSION", c.shell};
    boxes.shown.clear();
    boxes.answers = {c.answer};
    EXPECT_EQ(Setup::CheckWindowsVersion(), c.result) << c.required << " on " << c.shell;
    ASSERT_EQ(boxes.shown.size(), c.asked ? 1u : 0u) << c.required << " on " << c.shell;
    if (c.asked) {
      EXPECT_EQ(BoxTexts()[0], "Too old.|Go on?");
    }
  }
}

// A quote or a bracket inside a text could end the command early and start another, so such an
// item gives an empty command instead of an altered one. In the arguments a comma is accepted
// within quotes, as in "a,b", but a bare one would read as the next parameter.
TEST_F(SetupSteps, ItemCommandsQuoteEveryTextAndLeaveOutThoseThatWouldChangeThem) {
  struct Case {
    std::string target, name, arguments, folder, command;
  } cases[] = {
      {"/opt/My Apps/kdlc", "My Tool", "", "", "[AddItem(\"/opt/My Apps/kdlc\",\"My Tool\")]"},
      {"/opt/v/varn", "Server", "--port 80 \"a,b\"", "/opt/v/", "[AddItem(\"/opt/v/varn\" --port 80 \"a,b\",\"Server\",,0,1,1,\"/opt/v/\")]"},
      {"/opt/v/varn", "x)][DeleteGroup(\"Other\",0)", "", "", ""},
      {"/opt/v/varn", "Server", "a,b", "", ""},
      {"/opt/v/varn", "Server", "a)", "", ""},
      {"/opt/v/varn", "Server", "\"open", "", ""},
      {"/opt/v/varn", "Server", "[x]", "", ""},
      {"/opt/v/va\"rn", "Server", "", "", ""},
      {"/opt/v/varn", "Server", "", "/o]", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Setup::AddItemCommand(c.target, c.name, c.arguments, c.folder), c.command) << c.name << c.arguments;
  }
  EXPECT_EQ(Setup::GroupCommand("CreateGroup", "VARN Kit"), "[CreateGroup(\"VARN Kit\")]");
  // Commas and round brackets are harmless inside the quoted name. The third argument follows the
  // name as it is, outside the quotes.
  EXPECT_EQ(Setup::GroupCommand("ShowGroup", "Kit, (new)", ",1,0"), "[ShowGroup(\"Kit, (new)\",1,0)]");
  EXPECT_EQ(Setup::GroupCommand("CreateGroup", "x\")][DeleteGroup(\"Other"), "");
  EXPECT_EQ(Setup::GroupCommand("DeleteGroup", "Kit]", ",0"), "");
  EXPECT_EQ(Setup::UninstallCommand("/opt/My Apps/Setup/remover", "VARN"),
            "\"/opt/My Apps/Setup/remover\" \"VARN.ini\"");
}

TEST_F(SetupSteps, CopiesKeepModeAndTimeAndAskBeforeReplacingANewerFile) {
  WriteFile(pkg + "tool", "#!/bin/sh\n", 0755);
  SetMtime(pkg + "tool", 1000000000);
  ASSERT_TRUE(Setup::CopyInstallFile(pkg + "tool", opt + "tool"));
  EXPECT_EQ(ModeOf(opt + "tool"), 0755u);
  EXPECT_EQ(MtimeOf(opt + "tool"), 1000000000);
  EXPECT_TRUE(boxes.shown.empty());

  // The target is newer: "keep" leaves it; "no" copies over it.
  WriteFile(opt + "tool", "mine");
  // Set after the write, which gives the file the current time. It is newer than the package's
  // file by 100000000 seconds, so the question is asked.
  SetMtime(opt + "tool", 1100000000);
  boxes.answers = {BoxAnswer::Yes};
  // False covers more than failure: the user kept the old file, and nothing was copied.
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "tool", opt + "tool"));
  EXPECT_EQ(ReadFile(opt + "tool"), "mine");
  boxes.answers = {BoxAnswer::No};
  EXPECT_TRUE(Setup::CopyInstallFile(pkg + "tool", opt + "tool"));
  EXPECT_EQ(ReadFile(opt + "tool"), "#!/bin/sh\n");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You have a newer copy of|" + opt + "tool|Do you want to keep this copy?",
                                                  "You have a newer copy of|" + opt + "tool|Do you want to keep this copy?"}));
}

TEST_F(SetupSteps, CompressedFilesAreExpandedWithTheModeAndTimeOfTheirCompressedForm) {
  std::string text;
  // The text repeats itself every seven lines, which gives the encoder something to shorten.
  for (int i = 0; i < 200; ++i) text += "VARN read me, line " + std::to_string(i % 7) + "\r\n";
  WriteFile(pkg + "readme.txt", text, 0640);
  // Only readme.tx_ remains in the package, with the mode of the original. The copy below still
  // asks for readme.txt and has to find the packed form by itself.
  std::string packed = Compress(pkg + "readme.txt");
  SetMtime(packed, 1000000000);
  ASSERT_TRUE(Setup::CopyInstallFile(pkg + "readme.txt", opt + "readme.txt"));
  EXPECT_EQ(ReadFile(opt + "readme.txt"), text);
  EXPECT_EQ(ModeOf(opt + "readme.txt"), 0640u);
  EXPECT_EQ(MtimeOf(opt + "readme.txt"), 1000000000);

  // A newer target is asked about before an expansion too.
  WriteFile(opt + "readme.txt", "edited");
  SetMtime(opt + "readme.txt", 1100000000);
  boxes.answers = {BoxAnswer::Yes};
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "readme.txt", opt + "readme.txt"));
  EXPECT_EQ(ReadFile(opt + "readme.txt"), "edited");

  // Messages 505 to 508.
  WriteFile(pkg + "broken.tx_", ReadFile(packed).substr(0, 30));
  boxes.shown.clear();
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "broken.txt", opt + "broken.txt"));
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "readme.txt", opt + "no/such/folder/readme.txt"));
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "missing.dll", opt + "missing.dll"));
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "gone.dl_", opt + "gone.dll"));
  WriteFile(pkg + "plain", "x");
  EXPECT_FALSE(Setup::CopyInstallFile(pkg + "plain", opt + "no/such/plain"));
  // One message for each failed call, in order. A broken expansion names the packed file, a target
  // that cannot be made names the target, and a file found in neither form is reported under its
  // packed name. A failed plain copy names its source.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "The file '" + pkg + "broken.tx_' could not be copied!",
                            "The file '" + opt + "no/such/folder/readme.txt' could not be created!",
                            "The file '" + pkg + "missing.dl_' could not be found!",
                            "The file '" + pkg + "gone.dl_' could not be found!",
                            "The file '" + pkg + "plain' could not be copied!",
                        }));
  // What had been expanded before the data ran out must not stay behind as if it were the finished
  // file.
  EXPECT_FALSE(Exists(opt + "broken.txt"));
}

TEST_F(SetupSteps, FilesThatAskForItAreRegisteredByTheirKind) {
  CopyBuilt(VARN_SELFREG, pkg + "selfreg");
  CopyBuilt(VARN_SELFREGLIB, pkg + "libself.so");
  WriteFile(pkg + "data.txt", "no version values");
  // Copying registers as well: the program is started with /regserver, the library needs the
  // separate registration program, and the text file asks for nothing.
  for (const char* name : {"selfreg", "libself.so", "data.txt"}) {
    ASSERT_TRUE(Setup::CopyInstallFile(pkg + name, opt + name)) << name;
  }
  EXPECT_EQ(ReadFile(root / "reg.log"), "selfreg /regserver\n");  // no registration program yet
  CopyBuilt(VARN_SELFREG, root / "windows/system32/regsvr32");
  ::chmod((root / "windows/system32/regsvr32").c_str(), 0755);
  // Called directly now that the registration program is in the system folder. The text file is
  // tried again to show that it still adds no line.
  Setup::RegisterServer(opt + "libself.so");
  Setup::RegisterServer(opt + "data.txt");
  EXPECT_EQ(ReadFile(root / "reg.log"), "selfreg /regserver\nregsvr32 /s " + opt + "libself.so\n");
}

TEST_F(SetupSteps, TheRegistrationProgramRunsOnlyFromTheSystemFolders) {
  CopyBuilt(VARN_SELFREGLIB, pkg + "libself.so");
  // The system folder is empty at this point, so nothing is registered by the copy.
  ASSERT_TRUE(Setup::CopyInstallFile(pkg + "libself.so", opt + "libself.so"));
  // Programs of the registration program's name in the current folder,
  // beside Setup and on the search path are never run.
  std::filesystem::create_directories(root / "here");
  // Copies of the logging program under the searched name; if one were started, reg.log would
  // exist.
  for (const std::string& folder : {root / "here/", pkg}) {
    CopyBuilt(VARN_SELFREG, folder + "regsvr32");
    ::chmod((folder + "regsvr32").c_str(), 0755);
  }
  const char* path = std::getenv("PATH");
  ScopedEnvironment search{"PATH", (root / "here") + ":" + (path != nullptr ? path : "")};
  std::string previous = platform::CurrentFolder();
  ASSERT_EQ(::chdir((root / "here").c_str()), 0);
  // An empty path means that no registration program was found, and RegisterServer then has to
  // leave the library alone.
  EXPECT_EQ(Setup::RegistrationProgram(), "");
  Setup::RegisterServer(opt + "libself.so");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_FALSE(Exists(root / "reg.log")) << ReadFile(root / "reg.log");
}

TEST_F(SetupSteps, KeepingANewerRemoverLeavesTheInstallationWithoutARecord) {
  Ini("[Setup]\nTitle=VARN\nName=VARN\n");
  Setup::S().installDirectory = opt + "VARN/";
  WriteFile(pkg + "remover", "the package's remover", 0755);
  SetMtime(pkg + "remover", 1000000000);
  std::filesystem::create_directories(opt + "VARN/Setup");
  WriteFile(opt + "VARN/Setup/remover", "a newer remover", 0755);
  SetMtime(opt + "VARN/Setup/remover", 1100000000);
  // Yes keeps the newer remover, so its copy returns false and WriteUninstallRecord gives up
  // before writing the ini or the uninstall entry.
  boxes.answers = {BoxAnswer::Yes};
  EXPECT_FALSE(Setup::WriteUninstallRecord());
  EXPECT_FALSE(Setup::S().recordWritten);
  EXPECT_EQ(Tree(opt + "VARN"), (std::vector<std::string>{"Setup/", "Setup/remover"}));
  Setup::AddSharedDllRef(opt + "VARN/lib.so", true);  // no record: no count either
  std::vector<std::string> names;
  // Listing fails because the key itself was never made, which is stronger than finding it without
  // values.
  EXPECT_FALSE(platform::ListSettings(platform::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", names));
  EXPECT_FALSE(platform::SettingsKeyExists(platform::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VARN"));
}

TEST_F(SetupSteps, ARelativeInstallFolderIsTakenInTheCurrentFolder) {
  CopyBuilt(VARN_REMOVER_PROGRAM, pkg + "remover");
  Ini("[Setup]\nTitle=VARN\nName=VARN\nDirectory=VARN\nGroups=0\n");
  std::string previous = platform::CurrentFolder();
  ASSERT_EQ(::chdir((root / "opt").c_str()), 0);
  // The relative folder is typed by the user, so it passes through the dialog like any other
  // choice. Install has to make it absolute, because the uninstall command is later started from
  // some other folder.
  ui::ScriptDialogAnswer([](ui::HWND d) {
    ui::SetDlgItemText(d, 204, "here/VARN");
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
  });
  Setup::Install();
  // Put back before the checks, since a failing ASSERT leaves the test at once and later tests
  // would run in the wrong folder.
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  std::string folder = root / "opt/here/VARN/";
  EXPECT_EQ(Setup::S().installDirectory, folder);
  EXPECT_TRUE(Exists(folder + "Setup/remover"));
  platform::Setting command;
  ASSERT_TRUE(platform::ReadSetting(platform::kLocalMachine,
                                    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VARN",
                                    "UninstallString", command));
  EXPECT_EQ(command.text, "\"" + folder + "Setup/remover\" \"VARN.ini\"");
}

TEST_F(SetupSteps, AGroupFolderThatCannotBeMadeEndsTheInstallationAfterItsGroup) {
  // A real remover is needed in the package, as Install copies it to the Setup folder together
  // with the record.
  CopyBuilt(VARN_REMOVER_PROGRAM, pkg + "remover");
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) WriteFile(pkg + name, name);
  // A group name that would change the command makes no group.
  Ini("[Setup]\nTitle=VARN\nFolder=Kit\")][DeleteGroup(\"Other\nDirectory=VARN\nName=VARN\nGroups=3\n"
      "[Install_1]\nDirectory=.\\a\nFiles=1\nFile_1=one.txt\nItem_1=One\n"
      "[Install_2]\nDirectory=.\\blocked\\sub\nFiles=1\nFile_1=two.txt\n"
      "[Install_3]\nDirectory=.\\c\nFiles=1\nFile_1=three.txt\n");
  std::string install = opt + "VARN/";
  std::filesystem::create_directories(install);
  // A plain file in the way makes blocked/sub impossible to create, while the first group's folder
  // is no problem.
  WriteFile(install + "blocked", "a file where a folder should be");
  ui::ScriptDialogAnswer([](ui::HWND d) { ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0); });
  Setup::Install();
  // The boxes come in the order of the steps. A program group that cannot be made is only a
  // warning and the files are still installed; a folder that cannot be made ends the run.
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Sorry, Setup was unable to create a program group with shortcuts. You'll have to create "
                            "the shortcuts to the installed application manually.",
                            "The directory " + install + "blocked\\sub/ could not be created!",
                            "Installation terminated with errors!|The installation is not complete!!"}));
  EXPECT_EQ(Tree(install), (std::vector<std::string>{"Setup/", "Setup/VARN.ini", "Setup/remover", "a/", "a/one.txt",
                                                     "blocked"}));
  // No launcher was written for Item_1, and no folder for a group either.
  EXPECT_EQ(Tree(root / "home/.local/share"), std::vector<std::string>{});
  std::string record = ReadFile(install + "Setup/VARN.ini");
  // The record matches how far the run came: the first group with its file, the second with its
  // folder but no File_1, and the third not at all. The Remover can therefore undo a broken
  // installation.
  EXPECT_NE(record.find("[Install_1]\r\nFiles=1\r\nDirectory=.\\a\r\nFile_1=one.txt\r\n"), std::string::npos) << record;
  EXPECT_NE(record.find("[Install_2]\r\nFiles=1\r\nDirectory=.\\blocked\\sub\r\n"), std::string::npos) << record;
  EXPECT_EQ(record.find("Install_3"), std::string::npos) << record;
}

TEST_F(SetupSteps, WithoutRightsNothingIsInstalled) {
  // The settings folder would have to lie below a plain file, so writing there fails even for
  // root.
  WriteFile(root / "blocker", "a file where the machine's settings folder would be");
  ScopedEnvironment unwritable{"VARN_MACHINE_SETTINGS", root / "blocker/machine"};
  Ini("[Setup]\nTitle=VARN\n");
  // No dialog answer is scripted: the refusal comes as a message box, before there is anything to
  // agree to.
  EXPECT_FALSE(Setup::ShowAgreement());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"You need administrator rights to install this software.|Either "
                                                  "login as administrator or contact your administrator."}));
}

// ---- the agreement text ----

class AgreementText : public SetupSteps {
 protected:
  // The box's text with bold runs in asterisks.
  std::string Shown(const std::string& name, const std::string& contents) {
    WriteFile(pkg + name, contents);
    ui::HWND box = ui::CreateWindow(ui::kRichEditClass, "", ui::WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    Setup::LoadAgreementText(pkg + name, box);
    ui::RichContents c;
    EXPECT_TRUE(ui::GetRichContents(box, c));
    // Colours, font and read-only state are checked here for every text shown, so the tests below
    // compare only the words. A size of 160 twips is 8 points.
    EXPECT_EQ(c.background, ui::RGB(255, 255, 228));
    EXPECT_EQ(c.face, "Courier New");
    EXPECT_EQ(c.twips, 160);
    EXPECT_TRUE(c.readOnly);
    std::string out;
    // Runs are joined in order, so a blank shows on the side of the asterisk where it was drawn:
    // "two <b>now</b>" gives "two* now*", with the blank inside the bold run.
    for (const ui::RichRun& run : c.runs) {
      EXPECT_EQ(run.color, ui::RGB(0, 0, 0));
      out += run.bold ? "*" + run.text + "*" : run.text;
    }
    ui::DestroyWindow(box);
    return out;
  }
};

// Runs of white space shrink to one blank except inside pre, paragraphs and list items are parted
// by an empty line, and nothing is left hanging at the end. Items are lettered or numbered by the
// list's type, and an empty paragraph or a rule adds no text.
TEST_F(AgreementText, HtmlIsShownWithParagraphsListsAndBold) {
  struct Case {
    std::string html, shown;
  } cases[] = {
      {"<html><h1>Licence</h1><p>You   may\n use it.</p></html>", "*Licence*\r\n\r\nYou may use it."},
      {"<html><ol type=\"a\"><li>one</li><li>two</li><li>three</li></ol></html>",
       " a.  one\r\n\r\n b.  two\r\n\r\n c.  three"},
      {"<html><p>Terms</p><ol><li>one</li><li>two <b>now</b></li></ol></html>",
       "Terms\r\n\r\n 1.  one\r\n\r\n 2.  two* now*"},
      {"<html><pre>  keep   these\n   blanks  </pre></html>", "keep   these\n   blanks"},
      {"<html><dl><dt>Term</dt><dd>what it means</dd></dl></html>",
       " * Term*\r\n  what it means"},
      {"<html><p></p><hr/><i>only <a href=\"x\">text</a></i></html>", "only text"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown("license.html", c.html), c.shown) << c.html;
}

TEST_F(AgreementText, PlainTextAndHtmlThatDoesNotParseAreShownLineByLine) {
  // A bare line feed becomes a full line break, and tags in a plain text file are shown as they
  // are.
  EXPECT_EQ(Shown("license.txt", "First line\nSecond <b>line</b>\r\n"), "First line\r\nSecond <b>line</b>\r\n");
  // The br is never closed, so the text does not parse. The box then shows the parser's message,
  // an empty line and the source as plain text.
  std::string shown = Shown("license.html", "<html><p>Open<br></p></html>\n");
  EXPECT_EQ(shown.substr(shown.find("\r\n\r\n")), "\r\n\r\n<html><p>Open<br></p></html>\r\n");
  EXPECT_LE(shown.find("\r\n\r\n"), 80u);  // the parser's error, cut to 80 characters
  EXPECT_GT(shown.find("\r\n\r\n"), 0u);
  std::string longLine(1500, 'x');
  // A line longer than 1023 characters is broken there: 1500 becomes 1023 and 477.
  EXPECT_EQ(Shown("long.txt", longLine), std::string(1023, 'x') + "\r\n" + std::string(477, 'x') + "\r\n");
}

// ---- printing the agreement ----

TEST_F(SetupSteps, PrintingTheAgreementWritesItsLinesToAPdfCutAt120Characters) {
  if (!HasPdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  std::string agreement;
  std::vector<std::string> lines;
  for (int i = 1; i <= 150; ++i) lines.push_back("Clause " + std::to_string(i) + " of the licence");
  // The line is built from its own growing length, so its text differs from place to place and the
  // cut can be located exactly.
  std::string longLine = "Long:";
  while (longLine.size() < 200) longLine += " " + std::to_string(longLine.size());
  // Placed fourth, so that the lines after it show that cutting it disturbs nothing that follows.
  lines.insert(lines.begin() + 3, longLine);
  for (const std::string& line : lines) agreement += line + "\r\n";
  WriteFile(pkg + "license.txt", agreement);
  Ini("[Setup]\nTitle=VARN\nLicense=license.txt\n");

  std::string pdf = root / "agreement.pdf";
  std::string unwritable = root / "no such folder/agreement.pdf";
  // Each call adds one answer for the print chooser. They are used in the order given: cancelled,
  // a file that cannot be written, and the real one.
  auto printTo = [](const std::string& file) {
    ui::ScriptChooserAnswer([file](ui::ChooserRequest& r) {
      EXPECT_EQ(r.kind, ui::ChooserKind::Print);
      r.target = ui::PrintTarget{"", file};
      return true;
    });
  };
  ui::ScriptChooserAnswer([](ui::ChooserRequest&) { return false; });  // cancelled: nothing printed
  printTo(unwritable);
  printTo(pdf);
  // The print command is sent three times, once for each chooser answer, and the messages are
  // pumped after each so that its work is done before the next. OK then accepts the agreement,
  // which makes ShowAgreement return true.
  ui::ScriptDialogAnswer([](ui::HWND d) {
    for (int i = 0; i < 3; ++i) {
      ui::SendMessage(d, ui::WM_COMMAND, 101, 0);
      ui::PumpMessages();
    }
    ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
  });
  EXPECT_TRUE(Setup::ShowAgreement());
  EXPECT_FALSE(Exists(unwritable));
  // Only the unwritable file brings up a box; the cancelled and the successful print are both
  // silent.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Printer: General error"});

  // Every line in order, the long one cut after 120 characters, over two
  // pages.
  std::string text = PdfText(pdf);
  size_t at = 0;
  for (std::string line : lines) {
    if (line.size() > 120) {
      // The first 121 characters must not appear, while the first 120 followed by a line break
      // must, so the cut falls exactly there and the rest is not carried to a new line.
      EXPECT_EQ(text.find(line.substr(0, 121)), std::string::npos);
      line.resize(120);
    }
    // Each search starts where the last match ended, so a line out of order is not found.
    size_t found = text.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << text;
    at = found + line.size();
  }
  // Every page ends with a form feed, so two of them mean that the 151 lines filled two pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
}

// The last case is a code outside the known ones; it has to get the general text rather than an
// empty one.
TEST(PrintErrors, EachSpoolerCodeHasItsText) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {ui::SP_ERROR, "Printer: General error"},      {ui::SP_APPABORT, "Print aborted"},
      {ui::SP_USERABORT, "User stopped PrintManager"}, {ui::SP_OUTOFDISK, "Printer: Out of disk space"},
      {ui::SP_OUTOFMEMORY, "Printer: Out of memory"},  {0x4000, "Printer: not reported"},
      {-9, "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_EQ(Setup::PrintErrorText(c.code), c.text) << c.code;
}

}  // namespace
