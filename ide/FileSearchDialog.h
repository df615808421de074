// The modeless "File search..." dialog: lists every file below a folder
// whose text contains a string (through the window-free FileSearch) and
// opens one of them in a source window; the string searched for becomes
// the Find text. Its fields and position last for the program run.
#pragma once

#include "platform/ui/core/Types.h"

namespace FileSearchDialog {

// Dialog items.
inline constexpr int kSearchString = 200;
inline constexpr int kPattern = 224;
inline constexpr int kBrowse = 248;
inline constexpr int kSearch = 121;
inline constexpr int kCaseSensitive = 207;
inline constexpr int kResults = 120;
inline constexpr int kOpen = 1;
inline constexpr int kExit = 2;

// Command 73; a second command while the dialog is open only gives it the
// focus.
void Open();
// "&Exit": the fields and the position are kept.
void Close();
ui::HWND Window();  // 0 while closed

}  // namespace FileSearchDialog
