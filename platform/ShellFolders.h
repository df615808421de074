// The machine's folders that an installer puts things in, and the version
// of the shell it installs for.
//
// The program-files and desktop folders are settings, so that a machine (or
// a test's sandbox) can name its own:
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion
//       "ProgramFilesDir"   where packages go; "/opt" when missing
//   HKEY_LOCAL_MACHINE\...\CurrentVersion\Explorer\Shell Folders
//       "Common Desktop"    the desktop of all users; none when missing
//   HKEY_CURRENT_USER\...\CurrentVersion\Explorer\Shell Folders
//       "Desktop"           the user's desktop; when missing, the folder
//                           XDG_DESKTOP_DIR names in user-dirs.dirs, else
//                           $HOME/Desktop
// The program groups live in the XDG data and configuration folders
// ($XDG_DATA_HOME, else $HOME/.local/share; $XDG_CONFIG_HOME, else
// $HOME/.config), see ProgramGroups.h.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kShellFoldersKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Folders without a trailing separator; "" when unknown. A desktop folder
// counts as known only when it exists.
std::string ProgramFilesFolder();
std::string CommonDesktopFolder();
std::string UserDesktopFolder();
// The XDG data and configuration folders; "" without HOME or an override.
std::string DataHomeFolder();
std::string ConfigHomeFolder();

// The version of the shell: $VARN_SHELL_VERSION ("major.minor") when set,
// else 4.0, the version a program reads where the shell's own version
// function is missing.
void ShellVersion(uint32_t& major, uint32_t& minor);

}  // namespace platform
