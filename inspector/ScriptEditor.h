// The Script window: a popup of the class "ScriptEditor" owned by the main
// window, with the menu and accelerators "ScriptMenu", a toolbar and a
// text window below it, in which query scripts are edited, loaded, saved
// and run; and the main window's "&Query" menu, one item per "#query" of
// the loaded script (commands 600, 601, ...; 599 when it has none).
//
// The title is "Script" while the text belongs to no file, else
// "Script - " and the file. Before New, Open and the main window's close
// a modified text brings the question whether to save it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace ScriptEditor {

// Commands of the window.
enum : uint32_t {
  kNew = 311,
  kOpen = 312,
  kSave = 313,
  kSaveAs = 314,
  kCut = 211,
  kCopy = 212,
  kPaste = 214,
  kExecute = 331,
};
// The main window's item that shows and hides the window.
inline constexpr uint32_t kToggleCommand = 83;
inline constexpr uint32_t kNoQueries = 599;

// The window at the main window's creation, shown when the setting says
// so; false when it cannot be made.
bool Create();
// Destroys it (program end, tests).
void Destroy();
ui::HWND Window();
ui::HWND Text();

// Command 83: shows or hides the window, checking the item.
void Toggle();
// A command of the window (menu, toolbar, accelerator).
bool Command(uint32_t id);
// The main window's close: false when the user cancelled at the question.
bool MayClose();
// The highest command of the "&Query" menu (kNoQueries when it has none).
uint32_t HighestQueryId();
// A "&Query" menu command: the window disabled while that query runs.
bool RunQuery(uint32_t id);
// The main window's message filter: keys go through the window's
// accelerators while it is the active window; true when one was taken.
bool Filter(ui::MSG& msg);

// The file the text belongs to (the program folder when none) and the title.
const std::string& File();
bool Named();

}  // namespace ScriptEditor

// The main window's "&Query" menu.
namespace QueryMenu {

inline constexpr uint32_t kFirst = 600;
inline constexpr int kPosition = 2;

// Made on first use (inserted at position 2 of the menu bar); its items
// removed and the menu disabled; the next item gets kFirst.
void Reset();
// An item with the next command; the first after a reset enables the menu.
void Add(std::string_view name);
uint32_t Highest();

}  // namespace QueryMenu
