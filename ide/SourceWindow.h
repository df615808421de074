// Source windows: each KDL source in an MDI child of the frame holding one
// text window, with the document around it: its file, opening without
// duplicates, new modules, saving, the close prompt, duplicate views, the
// context menu, opening an imported module, and the windows the compiler
// writes a definition or a listing into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace SourceWindow {

// The window class: the frame's class name followed by ":DOC".
std::string ClassName();
// Registers the window class (at the frame's creation).
bool RegisterClass();
// Module start; Terminate forgets every document (program end, tests).
void Init();
void Terminate();

// Activates the window that shows path, else opens the file when it
// exists; false when it does not.
bool OpenFile(std::string_view path);
// Command 12: asks for a module name, makes "<name>.kdl" in the source
// directory with the module header and saves it; fileName is "<name>.kdl".
bool NewModule(std::string& fileName);
// Commands 14, 15, 16 on the active window.
bool Save(ui::HWND child);
bool SaveAs(ui::HWND child);
void SaveAll();
// Command 84: closes the source windows one by one; false when one refused.
bool CloseAll();
// Command 17 on the active window.
void OpenImport();

// The active child's text window or path; false without an active source
// window.
bool GetActive(ui::HWND& textWindow);
bool GetActiveFileName(std::string& path);
ui::HWND ActiveChild();
// The child showing path (0: none), a child's text window and path.
ui::HWND ChildOf(std::string_view path);
ui::HWND TextOf(ui::HWND child);
std::string PathOf(ui::HWND child);
bool IsNamed(ui::HWND child);
// Source windows open now.
int Count();

// A new window (not named, so its first save asks for a name) for a text
// the program writes: path and title as given. Its text window, 0 when it
// could not be made.
ui::HWND OpenGenerated(std::string_view path, std::string_view title);

// Writes the module header of a new module into the text window; the
// code templates install theirs, until then a plain header is written.
using ModuleHeaderWriter = std::function<void(ui::HWND textWindow, std::string_view name)>;
void InstallModuleHeader(ModuleHeaderWriter writer);

}  // namespace SourceWindow
