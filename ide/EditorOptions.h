// The editor's settings (author, font, colours, colouring on or off) kept
// under the program key, the two compile switches "Include debug" and
// "Skip #debug" with their menu check marks and toolbar buttons, and the
// options property sheet.
#pragma once

#include <cstdint>
#include <string>

namespace EditorOptions {

enum ColourIndex { kKeywords, kVariables, kStrings, kRemarks, kErrors, kBasic, kMeta, kColourCount };

struct Settings {
  std::string author;                  // 40 characters
  std::string fontName = "Courier New";  // empty: the ANSI fixed-pitch font
  int32_t fontSize = -13;
  int32_t charSet = 0;
  bool useColour = true;
  uint32_t colours[kColourCount] = {0xFF0000, 0x000000, 0xFF8080, 0x80FFFF,
                                    0x0000FF, 0xFF80FF, 0x00FFFF};
};

// The registry value names of the colours under "Colors".
extern const char* const kColourNames[kColourCount];

// Module start: default settings, both switches off.
void Init();
Settings& Current();

// Reads the settings (a missing or unreadable value gives its default).
void Load();
// Writes the settings and the frame's placement.
void Save();

// The settings' font becomes the program's font in every text window; at
// start only when a font name is set.
void ApplyFont();

// Commands 44 and 45: invert the switch, check the menu item, press the
// toolbar button; the other switch goes off when both would be on.
void ToggleIncludeDebug();
void ToggleSkipDebug();
// Toggle only when the switch differs from on.
void SetIncludeDebug(bool on);
void SetSkipDebug(bool on);
bool IncludeDebug();
bool SkipDebug();

// Command 71: the "Options..." property sheet with its page "Editor".
// Changes apply at once; Cancel puts the previous values back.
void Change();

}  // namespace EditorOptions
