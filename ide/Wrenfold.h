// The development environment's program: start with one instance per
// desktop, the file types it registers, the MDI frame with menus, toolbar,
// status bar and MDI client, every menu command bound to its handler, and
// the upkeep of menus, toolbar and status bar that the source windows ask
// for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace AWindow {
struct FrameWindow;
}

namespace Wrenfold {

// Menu commands.
enum Command : ui::UINT {
  kOpenArgument = 9,
  kNewProject = 11,
  kNewModule = 12,
  kOpen = 13,
  kSave = 14,
  kSaveAs = 15,
  kSaveAll = 16,
  kOpenImport = 17,
  kExit = 19,
  kCut = 21,
  kCopy = 22,
  kPaste = 23,
  kFind = 24,
  kReplace = 25,
  kCompile = 41,
  kListing = 43,
  kIncludeDebug = 44,
  kSkipDebug = 45,
  kWriteDefinition = 46,
  kOptions = 71,
  kFileSearch = 73,
  kTileHorizontal = 81,
  kTileVertical = 82,
  kCascade = 83,
  kCloseAll = 84,
  kDuplicate = 85,
  kOnlineHelp = 91,
  kWordHelp = 92,
  kAbout = 99,
};

// The program body: start, then the message loop until the frame is gone.
int Main(int argc, char** argv);

// Loads the program's resources, starts the modules, and creates and shows
// the frame at its stored placement with the argument text handed over
// (command 9 is posted). False when another instance runs (it is brought
// forward) or the frame cannot be made. Tests drive the frame from here.
bool Start(std::string_view arguments);
// Ends the modules (program end, tests).
void Finish();

AWindow::FrameWindow* Frame();
ui::HWND FrameHandle();
ui::HWND StatusBar();

// The stored frame placement; registers the file types when the program's
// version changed since they were written.
void RegisterFileTypes(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
// The program file the file types name.
std::string ProgramFile();

// Opens a project or a source as commands 1..9 and 13 do: a path holding
// ".prj" closes the source windows and goes to the project opener.
void OpenPath(std::string_view path);
// The project pane installs its opener; until then a project is not opened.
using ProjectOpener = void (*)(std::string_view path);
void InstallProjectOpener(ProjectOpener opener);

// Upkeep asked for by the source windows.
void SourcePresent(bool present);
void Changed(bool changed);
void SelectionPresent(bool present);
void CaretMoved(int32_t line, int32_t column);
void InsertMode(bool overwrite);
void CapsLock(bool on);
void NumLock(bool on);
// The text of status part n.
std::string StatusText(int part);

}  // namespace Wrenfold
