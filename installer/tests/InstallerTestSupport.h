// Test helpers of the installer: a sandbox root that stands for the
// machine (the package beside Setup, the program-files folder, settings
// roots, home with its desktop and XDG folders, the system folder with a
// registration program, the runtime folder), the window framework started
// with Setup's resources, and message boxes answered from a script and
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/TextFile.h"
#include "installer/IndicatorInt.h"
#include "installer/ProgmanDde.h"
#include "installer/RemoverInt.h"
#include "installer/SetupInt.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/ShellFolders.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/RichEditControl.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/Framework.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/Printer.h"
#include "winframe/WinUtil.h"

namespace installertest {

using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::WriteFile;

inline bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline int64_t MtimeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

inline void SetMtime(const std::string& path, int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The whole contents of a file in one read (programs of tens of megabytes
// in the sanitizer build); empty when it cannot be read.
inline std::string Contents(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  if (size > 0) {
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  }
  std::fclose(f);
  return bytes;
}

inline void CopyBuilt(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// The text pdftotext reads from a PDF file (pages end with a form feed);
// empty when it cannot. HasPdfToText says whether it is installed.
inline bool HasPdfToText() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }
inline std::string PdfText(const std::string& pdf) {
  std::string out;
  if (FILE* p = ::popen(("pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Compresses a file with the python3 encoder beside the platform tests:
// "dir/name" becomes "dir/nam_" (the original is removed).
inline std::string Compress(const std::string& path) {
  std::string target = path;
  target.back() = '_';
  std::string command = std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/platform/tests/szdd.py '" + path +
                        "' '" + target + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  struct stat st {};
  ::stat(path.c_str(), &st);
  ::chmod(target.c_str(), st.st_mode & 07777);
  std::filesystem::remove(path);
  return target;
}

// Every file below a folder, as paths relative to it ("a/b"), sorted; a
// folder shows as "a/".
inline std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    out.push_back(e.is_directory() ? rel + "/" : rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

using Box = testing_support::MessageBoxRecorder::Shown;

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"pkg", "opt", "machine", "user", "home/Desktop", "home/.local/share", "home/.config",
                               "run", "windows/system32"}) {
      std::filesystem::create_directories(root / folder);
    }
    ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, platform::kCurrentVersionKey, "ProgramFilesDir",
                                           root / "opt"));
    ASSERT_TRUE(platform::WriteTextSetting(platform::kCurrentUser, platform::kShellFoldersKey, "Desktop",
                                           root / "home/Desktop"));
    StartFramework();
  }
  void TearDown() override {
    StopFramework();
  }

  void StartFramework() {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    std::string resources = ReadFile(std::string(VARN_SOURCE_DIR) + "/installer/setup.res");
    std::string error;
    ASSERT_TRUE(ui::ParseResources(resources, "setup.res", ui::kProgramInstance, error)) << error;
    TextFile::Init();
    Framework::Start();
    ui::RegisterRichEditClass();
    ui::SetHeadlessLog([this](std::string_view line) { headless.emplace_back(line); });
    boxes.Install();
    Setup::ResetState();
    Remover::ResetState();
    ProgmanDde::Disconnect();
  }
  void StopFramework() {
    boxes.Remove();
    ui::SetHeadlessLog({});
    ui::ClearScriptedAnswers();
    Printer::Terminate();
    ProgmanDde::Disconnect();
    Framework::Stop();
  }

  // The texts of the boxes shown, line breaks as "|".
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes.shown) {
      std::string t;
      for (size_t i = 0; i < b.text.size(); ++i) {
        if (b.text[i] == '\r') continue;
        t += b.text[i] == '\n' ? '|' : b.text[i];
      }
      out.push_back(t);
    }
    return out;
  }

  testing_support::ScratchFolder root;
  testing_support::SettingsEnvironment settings{root, root / "pkg"};
  ScopedEnvironment userHome{"HOME", root / "home"};
  ScopedEnvironment data{"XDG_DATA_HOME", root / "home/.local/share"};
  ScopedEnvironment config{"XDG_CONFIG_HOME", root / "home/.config"};
  ScopedEnvironment windows{"VARN_WINDOWS_DIR", root / "windows"};
  ScopedEnvironment system{"VARN_SYSTEM_DIR", root / "windows/system32"};
  ScopedEnvironment registrations{"VARN_TEST_REGLOG", root / "reg.log"};
  ScopedEnvironment shell{"VARN_SHELL_VERSION", ""};
  // Warnings answered Ok, questions from the script, then No.
  testing_support::MessageBoxRecorder boxes{testing_support::MessageBoxRecorder::Otherwise::No, true};
  std::vector<std::string> headless;
};

}  // namespace installertest
