// Desktop entry files (".desktop"): the launchers that desktops show on the
// desktop and in their menus, in place of shell links.
//
//   [Desktop Entry]
//   Type=Application
//   Name=VARN Server
//   Comment=VARN Server
//   Exec="/opt/VARN/bin/varn" --port 8080
//   Path=/opt/VARN/
//
// Texts come in as Windows-1252 (or UTF-8 where a name already is) and are
// written as UTF-8. The command is written with the file format's quoting,
// so every argument reaches the program as it was given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
  std::string type = "Application";  // or "Directory"
  std::string name;
  std::string comment;
  std::vector<std::string> command;  // the program (a Linux path) and its arguments
  std::string folder;                // working folder (a Linux path), empty: none
  std::string categories;            // ";"-separated, empty: none
};

// The Exec value of a command: each argument quoted where it holds a
// character the format reserves, "%" doubled.
std::string DesktopExecLine(const std::vector<std::string>& command);

// Writes the entry to path (replacing a file of that name as a whole) with
// the permission bits mode. False when it cannot be written.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry, unsigned mode);

// A value of the file's "key=value" lines, unescaped; "" when missing
// (tests and the program manager's listings).
std::string DesktopEntryValue(std::string_view contents, std::string_view key);

// Windows-1252 bytes as UTF-8; bytes that already form UTF-8 characters
// are kept.
std::string TextAsUtf8(std::string_view text);

}  // namespace platform
