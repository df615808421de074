// The eight most recently used files, in the settings and in the File menu
// (entries "&n path" with command ids 1 to 8); and the program's current
// font, which text windows use and the font chooser changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Gdi.h"

namespace RecentFiles {

inline constexpr int kMaxFiles = 8;  // files the File menu lists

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
// Forgets the list (program end, tests); the font goes back to the
// default.
void Terminate();

// ---- the current font ----
// At start and after DefaultFont: height 16, normal weight, ANSI
// characters, the modern (fixed-pitch) family, no face name.
void DefaultFont();
const ui::LOGFONT& CurrentFont();
void GetFont(std::string& face, int32_t& height, uint8_t& charSet);
void SetFont(std::string_view face, int32_t height, uint8_t charSet);
// A new font object of the current font (the caller deletes it).
ui::HFONT CreateFont();
// The font chooser on the current font, sizes up to 40 points, owned by
// the main window (the main window disabled meanwhile); true when a font
// was chosen, which becomes the current font.
bool ChooseFont();
// The same offering fixed-pitch fonts only, without an owner.
bool ChooseFixedFont();

}  // namespace RecentFiles
