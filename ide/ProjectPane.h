// The project pane at the left edge of the frame: the open project's title
// and modules, its commands (Make, Include..., Add..., New..., Delete), the
// compile and library check boxes, the "Add Modules" and "Includes"
// dialogs, and command 11 (new project). Projects, their files and Make
// themselves are ProjectManager's; Make compiles each out-of-date module
// in its source window.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace ProjectPane {

// Pane items.
inline constexpr int kTitle = 200;
inline constexpr int kMake = 301;
inline constexpr int kIncludes = 243;
inline constexpr int kMakeLibrary = 304;
inline constexpr int kIncludeDebugInfo = 305;
inline constexpr int kSkipDebugStatements = 306;
inline constexpr int kDeleteModules = 303;
inline constexpr int kAdd = 102;
inline constexpr int kNew = 302;
inline constexpr int kDelete = 106;
inline constexpr int kModules = 120;
// Items of the "Add Modules" and "Includes" dialogs.
inline constexpr int kAddOne = 1;
inline constexpr int kAddAll = 206;
inline constexpr int kRemove = 106;

// Makes the pane inside the frame (at its creation), installs the project
// opener and Make's compiler.
bool Create(ui::HWND frame);
// Closes the project (its file written when it changed; one that cannot be
// written is reported naming it) and the pane. At the frame's end.
void Destroy();
ui::HWND Window();  // 0 without the pane
// The pane's width, and its place: at x, y in the frame, height tall.
int32_t Width();
void Place(int32_t x, int32_t y, int32_t height);

// Command 11: asks for the new project's file.
void NewProject();
// Closes the current project and opens the file.
void OpenProject(std::string_view path);
// "&Make".
bool Make();

}  // namespace ProjectPane
