/*
 * Undoes an installation by following its record, a profile text named on the command line. Main
 * makes a hidden window whose creation runs OpenUninstallRecord; when that finds the record, a
 * posted command starts Uninstall. Uninstall walks the recorded groups and files, removes what
 * they name and collects in the shared State the files it could not finish. That list decides the
 * end: when it is empty the record goes too, otherwise the record is rewritten so that a second
 * run can take up the rest.
 */
#include "installer/Remover.h"

#include <chrono>
#include <thread>

#include "foundation/Cp1252.h"
#include "foundation/MFile.h"
#include "foundation/StringUtil.h"
#include "installer/ProgmanDde.h"
#include "installer/ProgramWindow.h"
#include "installer/RemoverInt.h"
#include "installer/SetupInt.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/InstallFiles.h"
#include "platform/Path.h"
#include "platform/Profile.h"
#include "platform/SettingsStore.h"
#include "platform/ShellFolders.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/MainWindow.h"
#include "winframe/Process.h"

namespace Remover {
namespace {

constexpr uint32_t kStartCommand = 9;
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kSharedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr const char* kNoArgumentQuestion =
    "Use Add/Remove in the Control Panel to de-install.||||Start Add/Remove dialog?";
constexpr const char* kGroupNotRemoved = "Sorry, Remover was unable to remove the program group.";
// The pause after an unregistration, so that the program's files are let
// go before they are deleted.
constexpr auto kUnregisterPause = std::chrono::milliseconds(100);

// Reads from S().recordPath, so OpenUninstallRecord must have set it. A key that is absent gives
// an empty text, which callers take as "nothing recorded".
std::string Record(std::string_view section, std::string_view key, size_t width) {
  return platform::ReadProfileString(S().recordPath, section, key, "", width);
}

int32_t RecordNumber(std::string_view section, std::string_view key) {
  return Setup::NumberText(Record(section, key, Setup::kNumberWidth + 1), 0);
}

bool HasSeparator(std::string_view name) { return name.find_first_of("/\\") != std::string_view::npos; }

// What a recorded folder stands for: a leading "." means the install
// folder ([Setup] Directory).
std::string GroupDirectory(std::string_view recorded) {
  std::string folder(recorded);
  if (!folder.empty() && folder.front() == '.') {
    // Drops the dot and the separator behind it: with the directory "C:\APP\", ".\BIN" becomes
    // "C:\APP\BIN". A lone "." has only one character, and without the min substr(2) would throw.
    folder = S().directory + folder.substr(std::min<size_t>(2, folder.size()));
  }
  return Setup::WithSeparator(folder);
}

// The record with only the files that are left, in place of the old one.
void KeepRecordOfLeftFiles(std::string_view name) {
  const State& s = S();
  std::string text = "[Setup]\r\n";
  text += "Title=" + Record("Setup", "Title", Setup::kTitleWidth) + "\r\n";
  text += "Folder=" + s.folder + "\r\n";
  text += "Directory=" + s.directory + "\r\n";
  if (!name.empty()) text += "Name=" + std::string(name) + "\r\n";
  int32_t groups = RecordNumber("Setup", "Groups");
  text += "Groups=" + std::to_string(groups) + "\r\n";
  for (int32_t i = 1; i <= groups; ++i) {
    std::string section = "Install_" + std::to_string(i);
    text += "\r\n[" + section + "]\r\n";
    // The old file count and file numbers are kept, which leaves gaps: when only the second of
    // three files is left, the section has Files=3 and File_2 alone. Uninstall reads the missing
    // numbers as empty names and passes over them.
    text += "Files=" + std::to_string(RecordNumber(section, "Files")) + "\r\n";
    text += "Directory=" + Record(section, "Directory", Setup::kPathWidth) + "\r\n";
    for (const LeftFile& f : s.left)
      if (f.group == i) text += "File_" + std::to_string(f.file) + "=" + f.entry + "\r\n";
  }
  platform::File file;
  // The text is complete before the record is replaced, because Record still reads the old one
  // while it is built. Commit comes only after a full write.
  if (file.CreateReplacing(s.recordPath) && file.WriteAt(0, text.data(), text.size())) file.Commit();
}

}  // namespace

State& S() {
  // Lives for the process: the un-installation under way; ResetState (Main, tests) empties it.
  static State state;
  return state;
}

void ResetState() { S() = State{}; }

std::string SummaryText(std::string_view name, std::string_view directory, const std::vector<LeftFile>& left,
                        std::string_view record) {
  std::string text = "The package \"" + std::string(name) +
                     "\" has been un-installed. Remover only removes files that were "
                     "installed using Setup. Your own files are still available in \"" +
                     std::string(directory) +
                     "\" , when you don't have any files in this directory you can safely delete it.";
  // The limit is for this first part alone; the list of left files comes after it and can make the
  // text longer.
  if (text.size() > kMessageSize) text.resize(kMessageSize);
  if (left.empty()) return text;
  // What could not be removed: the record keeps it for a second run.
  text += "||Some files could not be removed and are still listed in \"" + std::string(record) + "\":";
  // With 12 files left, ten paths are listed, followed by "and 2 more."
  constexpr size_t kListed = 10;
  for (size_t i = 0; i < left.size() && i < kListed; ++i) text += "||" + left[i].path;
  if (left.size() > kListed) text += "||and " + std::to_string(left.size() - kListed) + " more.";
  return text;
}

// Gives the third comma-separated field of the description's first line, or an empty text when
// that line has fewer fields. Commas and line ends inside quotes don't count: "A, B",X,4,1 gives
// 4, because the comma after A is quoted.
std::string ItemCountField(std::string_view description) {
  int field = 0;
  bool quoted = false;
  std::string current;
  for (char c : description) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == '\r' || c == '\n')) {
      if (field == 2) return current;
      if (c != ',') return {};
      ++field;
      current.clear();
      continue;
    }
    current += c;
  }
  return field == 2 ? current : std::string();
}

int Main() {
  ResetState();
  int exitCode = 0;
  AWindow::FrameWindow* frame = ProgramWindow::Create(kStartCommand, [] { return OpenUninstallRecord(); }, exitCode);
  if (frame == nullptr) return exitCode;
  AWindow::OnCommand(*frame, kStartCommand, [] { Uninstall(); });
  // The start state belongs to the whole process, so it is saved here and put back after the loop.
  int show = ui::StartShowState();
  ui::SetStartShowState(ui::SW_HIDE);  // the Remover's window is never shown
  AWindow::Run(*frame, 0, 0, 0, 0);
  ui::SetStartShowState(show);
  ProgramWindow::Close();
  // Once the loop has run the exit code is 0, even when no record was found or files were left.
  // The local exitCode still holds 1 here and must not be returned.
  return 0;
}

bool OpenUninstallRecord() {
  char* line = StringUtil::GetCommandLine();
  char word[StringUtil::kCommandLineSize];
  bool given = line != nullptr && StringUtil::NextArgument(word, sizeof word, line);
  StringUtil::FreeCommandLine(line);
  if (given) {
    // The word is joined to the program's own folder, so the current folder plays no part.
    S().recordPath = platform::ProgramFolder() + word;
    if (platform::FileExists(S().recordPath)) return true;
    Alert::Warning("The setup file '" + std::string(word) + "' could not be found!");
    return false;
  }
  if (Alert::Ask(kNoArgumentQuestion)) {
    // The system's settings program, and only by its full path.
    std::string control = platform::SystemFolder() + "control";
    if (platform::FileExists(control)) {
      Process::ProcessRec* process = Process::New(platform::ResolvePath(control), "appwiz.cpl", Process::kNoWaitClose);
      Process::Run(*process);
      Process::Dispose(process);
    }
  }
  // Without an argument the result is false whatever the answer was, and that ends this program.
  return false;
}

void Uninstall() {
  State& s = S();
  s.left.clear();
  s.folder = Record("Setup", "Folder", Setup::kTitleWidth);
  s.directory = Record("Setup", "Directory", Setup::kPathWidth);

  std::string show = Setup::GroupCommand("ShowGroup", s.folder, ",1,0");
  // The DeleteItem commands below name an item but no group, so the group has to be shown first.
  // groupAvailable then guards every later use of the conversation.
  if (!s.folder.empty() && !show.empty() && ProgmanDde::Connect()) s.groupAvailable = ProgmanDde::Execute(show);
  std::string name = Record("Setup", "Name", Setup::kPathWidth);
  // An empty name would address the parent key of all packages, hence the test. The entry is
  // written again below if files are left.
  if (!name.empty()) platform::DeleteSettingsKey(platform::kLocalMachine, kUninstallKey + name);

  std::string desktop = platform::CommonDesktopFolder();
  if (desktop.empty()) desktop = platform::UserDesktopFolder();
  int32_t groups = RecordNumber("Setup", "Groups");
  for (int32_t i = 1; i <= groups; ++i) {
    std::string section = "Install_" + std::to_string(i);
    int32_t files = RecordNumber(section, "Files");
    std::string directory = GroupDirectory(Record(section, "Directory", Setup::kPathWidth));
    if (!MFile::DirectoryExists(directory)) continue;
    for (int32_t j = 1; j <= files; ++j) {
      std::string number = std::to_string(j);
      std::string entry = Record(section, "File_" + number, Setup::kPathWidth);
      // "VIEW.DLL;SHARED" gives the file name VIEW.DLL and shared true. Without a semicolon the
      // whole entry is the name.
      size_t semicolon = entry.find(';');
      std::string fileName = entry.substr(0, semicolon);
      bool shared = semicolon != std::string::npos &&
                    Cp1252::Trimmed(std::string_view(entry).substr(semicolon + 1)) == "SHARED";
      std::string path = directory + fileName;
      // A file that is already gone is no failure, so it isn't listed as left.
      if (!fileName.empty() && platform::FileExists(path) && !RemoveInstalledFile(path, shared)) {
        // The whole entry is kept, not just the file name, so that the rewritten record still
        // carries the SHARED mark.
        s.left.push_back({i, j, entry, path});
      }
      std::string item = Record(section, "Item_" + number, Setup::kPathWidth);
      item = item.substr(0, item.find(';'));
      // A quote in the item would end the command's quoted argument early, so such an item is
      // passed over.
      if (s.groupAvailable && !item.empty() && item.find('"') == std::string::npos) {
        ProgmanDde::Execute("[DeleteItem(\"" + item + "\")]");
      }
      std::string desk = Record(section, "Desk_" + number, Setup::kPathWidth);
      desk = desk.substr(0, desk.find(';'));
      // With a separator in it the name could lead out of the desktop folder.
      if (!desktop.empty() && !desk.empty() && !HasSeparator(desk)) {
        platform::RemoveFile(desktop + "/" + desk + ".desktop");
      }
    }
    // A group folder is removed when emptied, never the install folder.
    if (directory != s.directory && !platform::SameFile(directory, s.directory)) {
      platform::RemoveEmptyFolder(directory);
    }
  }
  // Must follow the loop, since the group counts as empty only after its items are deleted, and
  // must precede Disconnect.
  DeleteGroupIfEmpty();
  if (s.groupAvailable) ProgmanDde::Disconnect();

  if (s.left.empty()) {
    platform::RemoveFile(s.recordPath);
  } else {
    KeepRecordOfLeftFiles(name);
    if (!name.empty()) {
      std::string key = kUninstallKey + name;
      std::string remover = platform::ProgramFolder() + std::string(Setup::kRemoverName);
      platform::WriteTextSetting(platform::kLocalMachine, key, "DisplayName", name);
      platform::WriteTextSetting(platform::kLocalMachine, key, "UninstallString", Setup::UninstallCommand(remover, name));
    }
  }
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
  // taken.
  std::string record = s.recordPath.substr(s.recordPath.find_last_of("/\\") + 1);
  Alert::Warning(SummaryText(name, s.directory, s.left, record));
  // Nobody can close a window that is never shown, so the close command is sent from here.
  ui::SendMessage(MainWindow::Handle(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
}

// True means that nothing is left to do for the file, not that it is gone. A shared file with
// count 3 stays and its count becomes 2; with count 1, or none, it is deleted.
bool RemoveInstalledFile(const std::string& path, bool shared) {
  if (!shared) {
    UnregisterServer(path);
    return platform::RemoveFile(path);
  }
  platform::Setting count;
  // A count that can't be read or isn't a number is taken as 0, so the file is treated as having
  // no other user.
  uint32_t n = platform::ReadSetting(platform::kLocalMachine, kSharedKey, path, count) &&
                       count.kind == platform::SettingKind::Number
                   ? count.number
                   : 0;
  if (n > 1) return platform::WriteNumberSetting(platform::kLocalMachine, kSharedKey, path, n - 1);
  UnregisterServer(path);
  // The count stays while the file does, so that a second run finds both.
  if (!platform::RemoveFile(path)) return false;
  // A count that was never there needs no deleting and is a success.
  return count.kind == platform::SettingKind::Missing || platform::DeleteSetting(platform::kLocalMachine, kSharedKey, path);
}

// Has to run while the file still exists, because the file's own code does the unregistering. A
// program is started with the switch itself, any other file is handed to the registration program.
// No result is reported, so a failure here doesn't keep the file from being deleted.
void UnregisterServer(const std::string& path) {
  if (!Setup::RegistersItself(path)) return;
  std::string native = platform::ResolvePath(path);
  if (platform::IsProgramFile(path)) {
    Setup::RunAndWait(native, "/unregserver");
  } else {
    std::string registrar = Setup::RegistrationProgram();
    if (registrar.empty()) return;
    Setup::RunAndWait(registrar, "/u /s \"" + native + "\"");
  }
  std::this_thread::sleep_for(kUnregisterPause);
}

void DeleteGroupIfEmpty() {
  State& s = S();
  if (!s.groupAvailable) return;
  std::string data;
  if (!ProgmanDde::Request(s.folder, data, kGroupDataSize)) return;
  // Only an exact "0" lets the group go. Items added by the user keep it, and so does an answer
  // without a count, which gives an empty text.
  if (ItemCountField(data) != "0") return;
  if (!ProgmanDde::Execute(Setup::GroupCommand("DeleteGroup", s.folder, ",0"))) Alert::Warning(kGroupNotRemoved);
}

}  // namespace Remover
