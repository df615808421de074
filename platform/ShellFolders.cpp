/*
 * Answers from three sources: the settings store, the environment and the user's user-dirs.dirs
 * file. Nothing is cached, so a change to any of them shows at the next call. The helpers return
 * an empty string for "not known", and the public functions then try their next source or pass the
 * empty string out. Only desktop folders are checked for existence; the others may name a folder
 * still to be made.
 */
#include "platform/ShellFolders.h"

#include <cstdlib>
#include <fstream>

#include "platform/File.h"
#include "platform/SettingsStore.h"

namespace platform {
namespace {

// Stops at one character so that the root "/" survives; "/opt//" becomes "/opt".
std::string WithoutSlash(std::string folder) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

std::string TextSetting(uint32_t root, const char* key, const char* name) {
  Setting value;
  // A value stored as a number counts as missing, so the caller falls back as if it were not
  // there.
  if (!ReadSetting(root, key, name, value) || value.kind != SettingKind::Text) return {};
  return WithoutSlash(value.text);
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else
// the fallback below $HOME.
std::string XdgFolder(const char* variable, const char* fallback) {
  std::string value = Environment(variable);
  if (!value.empty() && value.front() == '/') return WithoutSlash(value);
  std::string home = Environment("HOME");
  if (home.empty()) return {};
  return WithoutSlash(home) + "/" + fallback;
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/..." or an absolute path in
// double quotes.
std::string UserDirsDesktop() {
  std::string config = ConfigHomeFolder();
  if (config.empty()) return {};
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line;
  const std::string key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.compare(0, 6, "$HOME/") == 0) {
      std::string home = Environment("HOME");
      if (home.empty()) return {};
      // Cutting 5 characters drops "$HOME" but keeps its slash: with HOME=/home/a, "$HOME/Desk"
      // gives "/home/a/Desk".
      value = WithoutSlash(home) + value.substr(5);
    }
    // The first matching line decides. A relative path gives "", and UserDesktopFolder goes on to
    // $HOME/Desktop.
    return value.empty() || value.front() != '/' ? std::string() : WithoutSlash(value);
  }
  return {};
}

std::string IfFolder(std::string folder) { return !folder.empty() && IsFolder(folder) ? folder : std::string(); }

}  // namespace

std::string ProgramFilesFolder() {
  std::string folder = TextSetting(kLocalMachine, kCurrentVersionKey, "ProgramFilesDir");
  return folder.empty() ? std::string("/opt") : folder;
}

std::string CommonDesktopFolder() {
  return IfFolder(TextSetting(kLocalMachine, kShellFoldersKey, "Common Desktop"));
}

std::string UserDesktopFolder() {
  std::string folder = TextSetting(kCurrentUser, kShellFoldersKey, "Desktop");
  if (folder.empty()) folder = UserDirsDesktop();
  if (folder.empty()) {
    std::string home = Environment("HOME");
    if (!home.empty()) folder = WithoutSlash(home) + "/Desktop";
  }
  return IfFolder(folder);
}

std::string DataHomeFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string ConfigHomeFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

void ShellVersion(uint32_t& major, uint32_t& minor) {
  major = 4;
  minor = 0;
  std::string text = Environment("VARN_SHELL_VERSION");
  size_t dot = text.find('.');
  if (text.empty()) return;
  // Nine digits at most, so the largest value, 999999999, fits 32 bits without overflow. The
  // target is written only when the whole text is digits.
  auto number = [](std::string_view digits, uint32_t& value) {
    if (digits.empty() || digits.size() > 9) return false;
    uint32_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    value = v;
    return true;
  };
  std::string_view all(text);
  uint32_t a = 0, b = 0;
  if (dot == std::string::npos) {
    if (number(all, a)) major = a;
    return;
  }
  // Both halves must parse before either is stored: "4.71" gives 4 and 71, while "5.x" and
  // "4.72.3" leave 4.0.
  if (number(all.substr(0, dot), a) && number(all.substr(dot + 1), b)) {
    major = a;
    minor = b;
  }
}

}  // namespace platform
