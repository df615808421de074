// A package of our own installed, installed again, installed beside a
// second package that shares a file and the program group with it, and
// removed, all in a sandbox root; every file, mode, time, setting, count,
// desktop entry and record checked on the way. Then the same through the
// programs themselves, answered by an answer script.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "installer/Remover.h"
#include "installer/Setup.h"
#include "installer/tests/InstallerTestSupport.h"
#include "platform/CommandLine.h"
#include "platform/DesktopEntry.h"
#include "platform/Process.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"

extern char** environ;

namespace {

using namespace installertest;
using platform::BoxAnswer;

constexpr const char* kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kShared = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr int64_t kShipped = 1200000000;  // the last-write time of the package's files

std::string Setting(uint32_t root, const std::string& key, const std::string& name) {
  platform::Setting v;
  if (!platform::ReadSetting(root, key, name, v)) return "<missing>";
  return v.kind == platform::SettingKind::Number ? "#" + std::to_string(v.number) : v.text;
}

class EndToEnd : public Sandbox {
 protected:
  std::string pkg = root / "pkg/";
  std::string install = root / "opt/VARN/";
  std::string tools = root / "opt/VARN Tools/";
  std::string apps = root / "home/.local/share/applications/";
  std::string desktop = root / "home/Desktop/";
  std::string toolsPkg = root / "tools-pkg/";

  // The VARN package beside Setup: programs of our own (two plain, one
  // compressed that registers itself), a compressed read-me, a shared
  // library that registers itself, a configuration file, the agreement,
  // and extra lines for Setup.ini.
  void MakePackage(const std::string& extraShared = "") {
    CopyBuilt(VARN_REMOVER_PROGRAM, pkg + "remover");
    CopyBuilt(VARN_KDLC, pkg + "kdlc");
    CopyBuilt(VARN_VVMDUMP, pkg + "vvmdump");
    CopyBuilt(VARN_SELFREG, pkg + "selfreg");
    CopyBuilt(VARN_SELFREGLIB, pkg + "libvarnshared.so");
    for (const char* program : {"remover", "kdlc", "vvmdump", "selfreg", "libvarnshared.so"}) {
      ::chmod((pkg + program).c_str(), 0755);
    }
    std::string readme;
    for (int i = 0; i < 100; ++i) readme += "VARN knowledge server, read me line " + std::to_string(i % 9) + "\r\n";
    WriteFile(pkg + "readme.txt", readme);
    original["readme.txt"] = readme;
    original["selfreg"] = Contents(pkg + "selfreg");
    Compress(pkg + "readme.txt");
    Compress(pkg + "selfreg");
    WriteFile(pkg + "varn.cfg", "port=5555\n", 0600);
    WriteFile(pkg + "license.html", "<html><h1>VARN Licence</h1><p>Use it well.</p></html>");
    std::string groupTwoFiles = extraShared.empty() ? "1" : "2";
    WriteFile(pkg + "Setup.ini",
              "[Setup]\r\nTitle=VARN Knowledge Server\r\nLicense=license.html\r\nFolder=VARN Kit\r\n"
              "Directory=C:\\Program Files\\VARN\r\nName=VARN\r\nGroups=3\r\n"
              "[Windows]\r\nVersion=4.0\r\nWarning=Too old.\r\n"
              "[Install_1]\r\nDirectory=.\\bin\r\nFiles=4\r\n"
              "File_1=kdlc\r\nItem_1=KDL Compiler;--help;.\\bin\r\nDesk_1=KDL Compiler;--help\r\n"
              "File_2=vvmdump\r\nItem_2=Module Dump\r\n"
              "File_3=selfreg\r\nItem_3=Registrar\r\n"
              "File_4=readme.txt\r\n"
              "[Install_2]\r\nDirectory=.\\lib\r\nFiles=" + groupTwoFiles + "\r\nFile_1=libvarnshared.so; SHARED\r\n" +
              (extraShared.empty() ? "" : "File_2=" + extraShared + ";SHARED\r\n") +
              "[Install_3]\r\nDirectory=.\r\nFiles=1\r\nFile_1=varn.cfg\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(root / "pkg")) SetMtime(entry.path(), kShipped);
  }

  // The second package: a library shared with VARN (into VARN's lib
  // folder) and an item in the same program group, whose name holds what
  // would end an unquoted argument.
  void MakeToolsPackage() {
    std::filesystem::create_directories(toolsPkg);
    CopyBuilt(VARN_REMOVER_PROGRAM, toolsPkg + "remover");
    CopyBuilt(VARN_SELFREGLIB, toolsPkg + "libvarnshared.so");
    WriteFile(toolsPkg + "tools.txt", "the tools\n");
    WriteFile(toolsPkg + "Setup.ini",
              "[Setup]\nTitle=VARN Tools\nFolder=VARN Kit\nDirectory=VARN Tools\nName=VARN Tools\nGroups=2\n"
              "[Install_1]\nDirectory=.\nFiles=1\nFile_1=tools.txt\nItem_1=Tools, Notes (beta)\n"
              "[Install_2]\nDirectory=" + install + "lib\nFiles=1\nFile_1=libvarnshared.so;SHARED\n");
    for (const auto& entry : std::filesystem::directory_iterator(toolsPkg)) SetMtime(entry.path(), kShipped);
  }

  // Setup run as the program runs it, its dialogs answered: the agreement
  // accepted and the proposed folder taken (checking what was proposed).
  void RunSetup(bool agreement = true, const std::string& package = "") {
    ScopedEnvironment beside{"VARN_HOME", package.empty() ? pkg : package};
    if (agreement) {
      ui::ScriptDialogAnswer([this](ui::HWND d) {
        agreementShown = ui::GetWindowText(d);
        ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
      });
    }
    ui::ScriptDialogAnswer([this](ui::HWND d) {
      proposedGroup = ui::GetDlgItemText(d, 201);
      proposedDirectory = ui::GetDlgItemText(d, 204);
      ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0);
    });
    EXPECT_EQ(Setup::Main(), 0);
    EXPECT_FALSE(ui::IsWindow(ui::FindWindow("SetupWClass", "")));
  }

  void RunRemover(const std::string& folder, const std::string& record) {
    ScopedEnvironment beside{"VARN_HOME", folder};
    const char* argv[] = {"remover", record.c_str()};
    platform::SetArguments(2, argv);
    EXPECT_EQ(Remover::Main(), 0);
    const char* none[] = {"remover"};
    platform::SetArguments(1, none);
  }

  std::string Item(const std::string& name) { return ReadFile(apps + "VARN Kit/" + name + ".desktop"); }

  std::map<std::string, std::string> original;
  std::string agreementShown, proposedGroup, proposedDirectory;
};

TEST_F(EndToEnd, InstallReinstallShareAndRemove) {
  MakePackage();
  RunSetup();
  EXPECT_EQ(agreementShown, "License...");
  EXPECT_EQ(proposedGroup, "VARN Kit");
  EXPECT_EQ(proposedDirectory, root / "opt/VARN");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

  // Every file in its place, with its contents, mode and time.
  EXPECT_EQ(Tree(install), (std::vector<std::string>{"Setup/", "Setup/VARN.ini", "Setup/remover", "bin/", "bin/kdlc",
                                                     "bin/readme.txt", "bin/selfreg", "bin/vvmdump", "lib/",
                                                     "lib/libvarnshared.so", "varn.cfg"}));
  struct Installed {
    std::string path, source;
    unsigned mode;
  } files[] = {
      {"bin/kdlc", VARN_KDLC, 0755},          {"bin/vvmdump", VARN_VVMDUMP, 0755},
      {"bin/selfreg", "", 0755},              {"bin/readme.txt", "", 0644},
      {"lib/libvarnshared.so", VARN_SELFREGLIB, 0755}, {"varn.cfg", "", 0600},
      {"Setup/remover", VARN_REMOVER_PROGRAM, 0755},
  };
  for (const Installed& f : files) {
    EXPECT_EQ(ModeOf(install + f.path), f.mode) << f.path;
    EXPECT_EQ(MtimeOf(install + f.path), kShipped) << f.path;
    if (!f.source.empty()) {
      EXPECT_TRUE(Contents(install + f.path) == Contents(f.source)) << f.path;
    }
  }
  EXPECT_EQ(ReadFile(install + "bin/readme.txt"), original["readme.txt"]);
  EXPECT_TRUE(Contents(install + "bin/selfreg") == original["selfreg"]);
  EXPECT_EQ(ReadFile(install + "varn.cfg"), "port=5555\n");

  // Settings, counts, registrations.
  std::string lib = install + "lib/libvarnshared.so";
  EXPECT_EQ(Setting(platform::kLocalMachine, std::string(kUninstall) + "VARN", "DisplayName"), "VARN");
  EXPECT_EQ(Setting(platform::kLocalMachine, std::string(kUninstall) + "VARN", "UninstallString"),
            "\"" + install + "Setup/remover\" \"VARN.ini\"");
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "#1");
  EXPECT_EQ(ReadFile(root / "reg.log"), "selfreg /regserver\n");  // no registration program for the library

  // The program group, its items and the desktop launcher.
  EXPECT_EQ(Tree(apps), (std::vector<std::string>{"VARN Kit/", "VARN Kit/KDL Compiler.desktop",
                                                  "VARN Kit/Module Dump.desktop", "VARN Kit/Registrar.desktop"}));
  EXPECT_EQ(platform::DesktopEntryValue(Item("KDL Compiler"), "Exec"), install + "bin/kdlc --help");
  EXPECT_EQ(platform::DesktopEntryValue(Item("KDL Compiler"), "Path"), install + "bin");
  EXPECT_EQ(platform::DesktopEntryValue(Item("Module Dump"), "Exec"), install + "bin/vvmdump");
  EXPECT_TRUE(Exists(root / "home/.local/share/desktop-directories/varn-VARN Kit.directory"));
  EXPECT_TRUE(Exists(root / "home/.config/menus/applications-merged/varn-VARN Kit.menu"));
  std::string launcher = desktop + "KDL Compiler.desktop";
  EXPECT_EQ(ModeOf(launcher), 0755u);
  EXPECT_EQ(platform::DesktopEntryValue(ReadFile(launcher), "Exec"), install + "bin/kdlc --help");
  EXPECT_EQ(platform::DesktopEntryValue(ReadFile(launcher), "Name"), "KDL Compiler");

  const std::string record =
      "[Setup]\r\nTitle=VARN Knowledge Server\r\nFolder=VARN Kit\r\nDirectory=" + install +
      "\r\nName=VARN\r\nGroups=3\r\n\r\n"
      "[Install_1]\r\nFiles=4\r\nDirectory=.\\bin\r\nItem_1=KDL Compiler\r\nDesk_1=KDL Compiler\r\nFile_1=kdlc\r\n"
      "Item_2=Module Dump\r\nFile_2=vvmdump\r\nItem_3=Registrar\r\nFile_3=selfreg\r\nFile_4=readme.txt\r\n\r\n"
      "[Install_2]\r\nFiles=1\r\nDirectory=.\\lib\r\nFile_1=libvarnshared.so;SHARED\r\n\r\n"
      "[Install_3]\r\nFiles=1\r\nDirectory=.\r\nFile_1=varn.cfg\r\n";
  EXPECT_EQ(ReadFile(install + "Setup/VARN.ini"), record);

  // Again over it: nothing asked, nothing counted twice, the same record.
  CopyBuilt(VARN_SELFREG, root / "windows/system32/regsvr32");
  ::chmod((root / "windows/system32/regsvr32").c_str(), 0755);
  StopFramework();
  StartFramework();
  RunSetup();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "#1");
  EXPECT_EQ(ReadFile(install + "Setup/VARN.ini"), record);
  EXPECT_EQ(ReadFile(root / "reg.log"), "selfreg /regserver\nselfreg /regserver\nregsvr32 /s " + lib + "\n");

  // A new version with one more shared file: that one is counted, also on
  // this reinstall.
  MakePackage("libextra.so");
  CopyBuilt(VARN_SELFREGLIB, pkg + "libextra.so");
  SetMtime(pkg + "libextra.so", kShipped);
  StopFramework();
  StartFramework();
  RunSetup();
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "#1");
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, install + "lib/libextra.so"), "#1");

  // A second package shares the library and the program group.
  MakeToolsPackage();
  StopFramework();
  StartFramework();
  RunSetup(false, toolsPkg);
  EXPECT_EQ(proposedDirectory, root / "opt/VARN Tools");
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "#2");
  EXPECT_TRUE(Exists(apps + "VARN Kit/Tools, Notes (beta).desktop"));

  // VARN goes: its files, items, launcher, entry and counts; the library
  // stays for the other package, and so does the group with its item.
  std::filesystem::remove(root / "reg.log");
  StopFramework();
  StartFramework();
  RunRemover(install + "Setup/", "VARN.ini");
  EXPECT_EQ(Tree(install), (std::vector<std::string>{"Setup/", "Setup/remover", "lib/", "lib/libvarnshared.so"}));
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "#1");
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, install + "lib/libextra.so"), "<missing>");
  EXPECT_EQ(Setting(platform::kLocalMachine, std::string(kUninstall) + "VARN", "DisplayName"), "<missing>");
  EXPECT_EQ(Tree(apps), (std::vector<std::string>{"VARN Kit/", "VARN Kit/Tools, Notes (beta).desktop"}));
  EXPECT_FALSE(Exists(launcher));
  EXPECT_EQ(ReadFile(root / "reg.log"),
            "selfreg /unregserver\nregsvr32 /u /s " + install + "lib/libextra.so\n");
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "The package \"VARN\" has been un-installed. Remover only removes files that were installed "
                            "using Setup. Your own files are still available in \"" + install +
                            "\" , when you don't have any files in this directory you can safely delete it."}));

  // The other package goes too: the library with its count, and the
  // emptied group with its menu entries.
  StopFramework();
  StartFramework();
  RunRemover(tools + "Setup/", "VARN Tools.ini");
  EXPECT_EQ(Tree(install), (std::vector<std::string>{"Setup/", "Setup/remover"}));  // its lib folder emptied
  EXPECT_EQ(Tree(tools), (std::vector<std::string>{"Setup/", "Setup/remover"}));
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, lib), "<missing>");
  EXPECT_EQ(Tree(apps), std::vector<std::string>{});
  EXPECT_FALSE(Exists(root / "home/.local/share/desktop-directories/varn-VARN Kit.directory"));
  EXPECT_FALSE(Exists(root / "home/.config/menus/applications-merged/varn-VARN Kit.menu"));
  std::vector<std::string> keys;
  platform::ListSettingsKeys(platform::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", keys);
  EXPECT_EQ(keys, std::vector<std::string>{});
  std::vector<std::string> counts;
  platform::ListSettings(platform::kLocalMachine, kShared, counts);
  EXPECT_EQ(counts, std::vector<std::string>{});
}

TEST_F(EndToEnd, TheAgreementDeclinedOrTheDirectoriesCancelledInstallNothing) {
  MakePackage();
  ui::ScriptDialogAnswer([](ui::HWND d) { ui::SendMessage(d, ui::WM_COMMAND, ui::IDCANCEL, 0); });
  EXPECT_EQ(Setup::Main(), 0);
  ui::ScriptDialogAnswer([](ui::HWND d) { ui::SendMessage(d, ui::WM_COMMAND, ui::IDOK, 0); });
  ui::ScriptDialogAnswer([](ui::HWND d) { ui::SendMessage(d, ui::WM_COMMAND, ui::IDCANCEL, 0); });
  EXPECT_EQ(Setup::Main(), 0);
  EXPECT_EQ(Tree(root / "opt"), std::vector<std::string>{});
  EXPECT_EQ(Tree(apps), std::vector<std::string>{});
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});

  // Neither program starts while a window of their class is open.
  ui::WindowClass c;
  c.className = "SetupWClass";
  c.proc = ui::DefWindowProc;
  ui::RegisterClass(c);  // unless Setup's frame registered it already
  ui::HWND running = ui::CreateWindow("SetupWClass", "Setup", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  EXPECT_EQ(Setup::Main(), 0);
  EXPECT_EQ(Remover::Main(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  ui::DestroyWindow(running);

  // Without Setup.ini: message 501 and nothing more.
  std::filesystem::remove(pkg + "Setup.ini");
  EXPECT_EQ(Setup::Main(), 0);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"The setup file 'SETUP.INI' could not be found!"});
}

// ---- the programs themselves ----

class Programs : public EndToEnd {
 protected:
  // Runs a program of the package with the sandbox's environment (and no
  // display, whatever the test run has); its exit code.
  int Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& answers) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool display = entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                     entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("VARN_HOME=", 0) == 0 ||
                     entry.rfind("VARN_UI_ANSWERS=", 0) == 0;
      if (!display) environment.push_back(entry);
    }
    WriteFile(root / "answers", answers);
    environment.push_back("VARN_UI_ANSWERS=" + root / "answers");
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::SpawnOptions options;
    options.environment = environment;
    int pid = -1, error = 0, code = -1;
    if (!platform::Spawn(program, argv, options, pid, error)) return -1;
    platform::WaitChild(pid, code);
    return code;
  }
};

TEST_F(Programs, SetupAndTheRemoverRunUnattendedFromAnAnswerScript) {
  MakePackage();
  CopyBuilt(VARN_SETUP_PROGRAM, pkg + "setup");
  ::chmod((pkg + "setup").c_str(), 0755);
  // The agreement printed to a PDF file and accepted; the install folder
  // taken from the folder chooser.
  std::string chosen = root / "opt/Chosen VARN/";
  std::string pdf = root / "licence.pdf";
  ASSERT_EQ(Run(pkg + "setup", {},
                "dialog \"License...\" click 101 click 1\nchoose \"" + pdf + "\"\n"
                "dialog \"Directories...\" click 104 click 1\nchoose \"" + chosen + "\"\n"),
            0);
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, chosen + "lib/libvarnshared.so"), "#1");
  EXPECT_TRUE(Exists(chosen + "bin/kdlc"));
  EXPECT_TRUE(Exists(apps + "VARN Kit/Registrar.desktop"));
  EXPECT_FALSE(Exists(install));
  std::string printed = Contents(pdf);
  EXPECT_EQ(printed.rfind("%PDF", 0), 0u);
  if (HasPdfToText()) {
    std::string text = PdfText(pdf);
    EXPECT_NE(text.find("VARN Licence"), std::string::npos) << text;
    EXPECT_NE(text.find("Use it well."), std::string::npos) << text;
  }

  std::string uninstall = Setting(platform::kLocalMachine, std::string(kUninstall) + "VARN", "UninstallString");
  std::vector<std::string> command = platform::SplitCommandLine(uninstall);
  ASSERT_EQ(command.size(), 2u);
  EXPECT_EQ(command[0], chosen + "Setup/remover");

  // The uninstall command as the system's software settings run it.
  EXPECT_EQ(Run(command[0], {command[1]}, ""), 0);
  EXPECT_EQ(Tree(chosen), (std::vector<std::string>{"Setup/", "Setup/remover"}));
  EXPECT_EQ(Tree(apps), std::vector<std::string>{});
  EXPECT_FALSE(Exists(desktop + "KDL Compiler.desktop"));
  EXPECT_EQ(Setting(platform::kLocalMachine, kShared, chosen + "lib/libvarnshared.so"), "<missing>");
}

}  // namespace
