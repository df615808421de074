// Program settings under the current user's key of the program, window
// placements, and any root key by number, over the settings store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SettingsStore.h"

namespace Registry {

// Root keys by their numbers (0x80000000 to 0x80000004).
using platform::kClassesRoot;
using platform::kCurrentUser;
using platform::kLocalMachine;
using platform::kPerformanceData;
using platform::kUsers;
// A position or size the system chooses (CW_USEDEFAULT).
inline constexpr int32_t kDefault = INT32_MIN;

// Each program names itself at start: maker word (at most 40 characters)
// and program word (at most 60).
void SetProgram(std::string_view maker, std::string_view program);

// 1 HKEY_LOCAL_MACHINE, 2 HKEY_CURRENT_USER, 3 HKEY_USERS, 4
// HKEY_PERFORMANCE_DATA, any other HKEY_CLASSES_ROOT.
uint32_t RootKey(int number);
// "Software\<maker>\<program>", with "\<subKey>" when one is given.
void ProgramKey(std::string& key, std::string_view subKey);

// A missing key or value (or one of another kind) gives the default.
void ReadString(uint32_t root, std::string_view key, std::string_view name, std::string_view def,
                std::string& text);
bool WriteString(uint32_t root, std::string_view key, std::string_view name, std::string_view text);
// A number, or a decimal text of any length.
int32_t ReadInteger(uint32_t root, std::string_view key, std::string_view name, int32_t def);
void WriteInteger(uint32_t root, std::string_view key, std::string_view name, int32_t value);
// Deletes the key with everything below it.
bool DeleteKey(uint32_t root, std::string_view key);
// A value under the program key.
bool DeleteValue(std::string_view subKey, std::string_view name);

// Under the program key of the current user.
void ReadSetting(std::string_view subKey, std::string_view name, std::string_view def,
                 std::string& text);
void WriteSetting(std::string_view subKey, std::string_view name, std::string_view text);
int32_t ReadIntegerSetting(std::string_view subKey, std::string_view name, int32_t def);
void WriteIntegerSetting(std::string_view subKey, std::string_view name, int32_t value);
// Empty or missing: def; "Yes": true; anything else: false.
bool ReadBool(std::string_view subKey, std::string_view name, bool def);
void WriteBool(std::string_view subKey, std::string_view name, bool value);

// Placements: "x y w h", decimal numbers separated by single blanks.
void PlacementText(std::string& text, int32_t x, int32_t y, int32_t w, int32_t h);
// True when all four numbers are there and none is negative.
bool ParsePlacement(std::string_view text, int32_t& x, int32_t& y, int32_t& w, int32_t& h);
// kDefault for all four when the text does not parse; else kDefault for x
// beyond the screen's width, y beyond its height, a width wider or a
// height higher than the screen.
void ReadPlacement(std::string_view subKey, std::string_view name, std::string_view def, int32_t& x,
                   int32_t& y, int32_t& w, int32_t& h);
void WritePlacement(std::string_view subKey, std::string_view name, int32_t x, int32_t y,
                    int32_t w, int32_t h);
// "Window" and "Maximized"; a maximized window makes the start show state
// maximized. True when maximized.
bool ReadWindowPlacement(std::string_view subKey, std::string_view def, int32_t& x, int32_t& y,
                         int32_t& w, int32_t& h);
// The main window's: maximized writes only "Maximized" = "Yes", minimized
// writes nothing, otherwise "Window" and "Maximized" = "No".
void WriteWindowPlacement(std::string_view subKey);

// True (and the new version stored) when the program's FileVersion differs
// from the "Version" stored under the program key.
bool VersionChanged(std::string_view subKey);
bool ProgramVersionChanged();

}  // namespace Registry
