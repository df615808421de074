// Setup and the Remover driven as a user drives them on a real desktop: the
// agreement printed to a PDF file and accepted, the folder chooser opened
// and cancelled, the package installed, then removed again. The License and
// Directories dialogs stay above Setup's full-screen window, with the
// focus, whatever closed above them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "platform/tests/ScratchFolder.h"
#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Rect;
using desktop::Window;

const std::string kBuild = VARN_BINARY_DIR;

class SetupDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    root = desk.Folder() + "/setup/";
    pkg = root + "pkg/";
    install = root + "opt/VARN/";
    for (const std::string& sub : {pkg, root + "opt", root + "machine", root + "user", root + "run"}) {
      std::filesystem::create_directories(sub);
    }
    std::filesystem::permissions(root + "run", std::filesystem::perms::owner_all);
    for (const char* program : {"setup", "remover"}) {
      std::filesystem::copy_file(kBuild + "/installer/" + program, pkg + program);
    }
    testing_support::WriteFile(pkg + "readme.txt", "VARN, read me\r\n");
    testing_support::WriteFile(pkg + "license.html", "<html><h1>VARN Licence</h1><p>Use it well.</p></html>");
    testing_support::WriteFile(pkg + "Setup.ini",
          "[Setup]\r\nTitle=VARN Small\r\nLicense=license.html\r\nFolder=VARN Kit\r\nDirectory=VARN\r\n"
          "Name=VARN\r\nGroups=1\r\n[Install_1]\r\nDirectory=.\r\nFiles=1\r\nFile_1=readme.txt\r\n"
          "Item_1=Read me\r\n");
    // The machine's program-files folder is the test's own.
    testing_support::WriteFile(root + "machine/machine.reg",
          "[Software\\Microsoft\\Windows\\CurrentVersion]\n\"ProgramFilesDir\"=\"" + root + "opt\"\n");
    env = {{"VARN_MACHINE_SETTINGS", root + "machine"},
           {"VARN_USER_SETTINGS", root + "user"},
           {"VARN_RUNTIME_DIR", root + "run"}};
  }

  void TearDown() override {
    if (HasFailure()) {
      for (desktop::Program* p : {&setup, &remover}) {
        if (p->Started()) std::cout << "output:\n" << p->Log() << std::endl;
      }
    }
  }

  // The dialog stays above Setup's window and has the focus.
  void ExpectAbove(const Window& dialog, const Window& main) {
    EXPECT_TRUE(desk.WaitUntil([&] {
      return desk.StackingIndex(dialog.id) > desk.StackingIndex(main.id) && desk.Active().id == dialog.id;
    }, 5)) << "\"" << dialog.title << "\" fell behind Setup's window";
    // (Drawn anew where the closed window lay.)
    EXPECT_TRUE(desk.WaitUntil([&] {
      desktop::Image shot = desk.Shot();
      return desktop::ShowsText(shot, dialog.rect, "Cancel") || desktop::ShowsText(shot, dialog.rect, "Quit");
    }, 10)) << "\"" << dialog.title << "\" does not show (screenshot " << desk.SaveShot("hidden") << ")";
  }

  desktop::Desktop desk;
  desktop::Program setup, remover;
  std::string root, pkg, install;
  std::map<std::string, std::string> env;
};

TEST_F(SetupDesktop, InstallWithThePrintedAgreementAndRemove) {
  std::map<std::string, std::string> beside = env;
  beside["VARN_HOME"] = pkg;
  setup = desk.Start(pkg + "setup", {}, beside, pkg);
  Window main = desk.WaitWindow("Setup");
  Window license = desk.WaitWindow("License...");
  ASSERT_TRUE(main.Ok() && license.Ok());
  desk.WaitSteady();

  // Print the agreement to a PDF file: the License dialog stays on top.
  ASSERT_TRUE(desk.ClickText(license.rect, "Print"));
  Window print = desk.WaitWindow("Print");
  ASSERT_TRUE(print.Ok());
  desk.WaitSteady();
  desk.Key("Return");  // the print dialog's default: to a PDF file beside Setup
  EXPECT_TRUE(desk.WaitGone("Print"));
  EXPECT_TRUE(desk.WaitUntil([&] { return std::filesystem::exists(pkg + "print.pdf"); }, 10))
      << "the agreement was not printed";
  ExpectAbove(license, main);

  ASSERT_TRUE(desk.ClickText(license.rect, "I agree"));
  Window folders = desk.WaitWindow("Directories...");
  ASSERT_TRUE(folders.Ok());
  desk.WaitSteady();

  // The folder chooser ("..." right of the proposed folder) cancelled: the
  // Directories dialog stays on top with the proposal.
  Rect directory = desk.WaitText(folders.rect, "Directory:");
  ASSERT_GT(directory.width, 0);
  desk.Click(folders.rect.Right() - 22, directory.CenterY());
  Window chooser = desk.WaitWindow("Select install directory");
  ASSERT_TRUE(chooser.Ok());
  desk.WaitSteady();
  ASSERT_TRUE(desk.ClickText(chooser.rect, "Cancel"));
  EXPECT_TRUE(desk.WaitGone("Select install directory"));
  ExpectAbove(folders, main);

  ASSERT_TRUE(desk.ClickText(folders.rect, "Ok"));
  EXPECT_EQ(setup.Wait(30), 0);
  EXPECT_TRUE(std::filesystem::exists(install + "readme.txt"));
  ASSERT_TRUE(std::filesystem::exists(install + "Setup/VARN.ini"));

  // The Remover, as the uninstall entry starts it, says it is done and
  // takes away what Setup put there.
  remover = desk.Start(install + "Setup/remover", {"VARN.ini"}, env, install + "Setup/");
  Window done = desk.WaitWindow("Setup");
  ASSERT_TRUE(done.Ok());
  EXPECT_GT(desk.WaitText(done.rect, "The package").width, 0);
  ASSERT_TRUE(desk.ClickText(done.rect, "OK"));
  EXPECT_EQ(remover.Wait(30), 0);
  EXPECT_FALSE(std::filesystem::exists(install + "readme.txt"));
  EXPECT_FALSE(std::filesystem::exists(install + "Setup/VARN.ini"));
}

}  // namespace
