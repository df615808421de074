// The modeless "Find..." / "Replace..." dialog: it searches the text of the
// active source window up or down from the caret and replaces found text,
// through the window-free search of TextFind. Its texts, options and
// position last for the program run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/Types.h"

namespace FindDialog {

// Dialog items.
inline constexpr int kFindText = 201;
inline constexpr int kReplaceLabel = 202;
inline constexpr int kReplaceText = 203;
inline constexpr int kUp = 204;
inline constexpr int kDown = 205;
inline constexpr int kReplaceAll = 206;  // "&Replace..." in find-only mode
inline constexpr int kMatchCase = 207;
inline constexpr int kFindNext = 1;
inline constexpr int kReplace = 104;
inline constexpr int kCancel = 2;

// Commands 24 (find only) and 25; a second command while the dialog is
// open only gives it the focus.
void Open(bool findOnly);
// Closes the dialog, keeping its texts and position (Cancel, and when the
// last source window closes).
void Close();
ui::HWND Window();  // 0 while closed

// The search on a text window: from its caret, in the direction of the
// options (TextFind's); a match is selected (the caret after it going
// down, at its start going up) and scrolled to the third visible line. Not
// found: the caret and view stay. The frame's "Find next" and tests.
bool Find(ui::HWND textWindow, uint32_t options, const std::string& text);

}  // namespace FindDialog
