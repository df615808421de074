// The Debugger program: one frame window of class "DebuggerWClass" with a
// read-only text window that shows what the server sends over the debug
// link (DebugObject), with New, Copy, Find, ToFile! and the About box.
//
// The window is findable by other programs of this user (the server finds
// it by its class); the server's messages 1025 to 1028 are answered 1 once
// handled. The window's position and size are kept under the program key
// ("Software\Morvane\VARN", value "Debugger") when it is closed.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace Debugger {

inline constexpr uint32_t kNewCommand = 11;
inline constexpr uint32_t kExitCommand = 19;
inline constexpr uint32_t kCopyCommand = 21;
inline constexpr uint32_t kFindCommand = 22;
inline constexpr uint32_t kToFileCommand = 31;
inline constexpr uint32_t kAboutCommand = 99;

inline constexpr ui::UINT kRecordMessage = 1025;
inline constexpr ui::UINT kClearMessage = 1026;
inline constexpr ui::UINT kModuleResetMessage = 1027;
inline constexpr ui::UINT kTimeMessage = 1028;

// The Find dialog's items.
inline constexpr int kFindText = 201;
inline constexpr int kMatchCaseBox = 202;
inline constexpr int kWildcardsBox = 203;
inline constexpr int kUpButton = 204;
inline constexpr int kDownButton = 205;

inline constexpr std::string_view kResourceFile = "Debugger.res";
inline constexpr std::string_view kPlacementName = "Debugger";

// The program: the module bodies, the window at its saved place, the
// message loop until the window is closed, the termination. Its exit code.
int Main();

// Main's parts, for tests: Start runs the module bodies (false when the
// framework cannot start: no resources); Open makes the window and shows
// it at the saved place (false when it cannot be made); Finish is the
// termination.
bool Start();
bool Open();
void Finish();

// The frame window and the output window (0 when there is none).
ui::HWND Window();
ui::HWND OutputWindow();

// The output window: a read-only child text window showing TABs.
void CreateOutput();
// Command 31: ToFile inverted, then New.
void ToggleToFile();
// Command 21: the output's selection to the clipboard.
void Copy();
// Command 22: opens the Find dialog, or brings it forward.
void Find();
// The dialog's "Find next": searches the output from the caret; a warning
// when the text is not found.
void FindNext();
// The dialog's "Cancel": the text kept, the dialog closed.
void CloseFind();

}  // namespace Debugger
