// The eight most recently used files, in the settings and in the File menu
// (entries "&n path" with command ids 1 to 8).
#pragma once

#include <string>
#include <string_view>

namespace RecentFiles {

inline constexpr int kMaxFiles = 8;

// Attaches the list to the File menu (sub-menu 0 of the main window's
// menu) and reads "1".."8" under "Recent File List", keeping the non-empty
// entries in order; checkExistence also drops files that no longer exist
// (a program whose entries name things on a server passes false).
void Load(bool checkExistence = true);
// Writes the entries as "1".."n" and deletes the values after them.
void Save();
// Puts path first (moving it up when listed; paths compare exactly, as
// Linux file names do). Nothing before Load.
void Add(std::string_view path);
// Entry n (1-based); false (path empty) when there is none.
bool Get(int n, std::string& path);
// Forgets the list (program end, tests).
void Terminate();

}  // namespace RecentFiles
