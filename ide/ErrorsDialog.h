// The window half of the compiler's error list: the modeless Errors dialog
// of a source window, which steps through the messages of the last compile
// and puts the caret on each, in the window of the file it belongs to.
//
// The dialog shows each message as the compiler built it when it was
// recorded, the same text the command-line compiler prints.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/Types.h"

namespace ErrorsDialog {

// Dialog items.
inline constexpr int kMessageText = 214;
inline constexpr int kFindNext = 108;
inline constexpr int kCompile = 1;
inline constexpr int kCancel = 2;

// Opens the dialog for the source window child when the list holds
// messages: the caret goes to the start of the source and the first
// message at or after it is shown (a message at line 0, column 0 too).
void ShowDialog(ui::HWND child);
// "&Find next": the next message after the caret of the dialog's source
// window; its window (the imported file's for a message inside an
// imported module) gets the caret on it.
void FindNext();
// The caret moved: the text is emptied, the search starts over, and
// "&Find next" is enabled only when a message lies after the caret.
void ClearDialogText();
// Empties the list and closes the dialog; source windows repaint their
// error lines.
void Reset();
// Closes the dialog, keeping the list.
void Close();

ui::HWND Window();  // 0 while closed
ui::HWND SourceChild();
// The index of the message shown (-1: none).
int32_t Current();

}  // namespace ErrorsDialog
