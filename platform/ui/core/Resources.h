// The program's resource file: strings, menus, accelerators, dialogs and
// the bitmaps, icons and cursors they name.
//
// Every program has one resource file, compiled into the program with the
// bitmaps it names (varn_embed_files in the top CMakeLists makes the table
// ui_embedded::kFiles, which the program hands to UseEmbeddedFiles). A file of the same name in the
// program's folder is read instead of the built-in copy, and so is every
// bitmap file it names, so resources can be changed without building.
//
// The file is text (Windows-1252), one statement per line. Words are
// separated by blanks; keywords and names are matched ignoring case; a
// quoted text may hold "" for a quote and \t, \n, \\ for tab, line break
// and backslash; numbers are decimal or 0x hexadecimal; ';' outside quotes
// starts a comment.
//
//   string <id> "<text>"
//
//   menu <name>
//     popup "<text>"                 items until the matching end
//       item <id> "<text>" [grayed] [checked]
//       separator
//     end
//   end
//
//   accelerators <name>
//     key <vk> <id> [ctrl] [shift] [alt]   a key: a letter or digit in
//                                          quotes ("O"), or a key name:
//                                          F1..F12, Add, Subtract, Multiply,
//                                          Divide, Decimal, Numpad0..Numpad9,
//                                          Insert, Delete, Home, End, PageUp,
//                                          PageDown, Left, Right, Up, Down,
//                                          Return, Escape, Tab, Back, Space
//     char "<c>" <id> [alt]                a typed character ("." or "/")
//   end
//
//   dialog <name> <x> <y> <width> <height>   dialog units
//     caption "<text>"
//     font <points> "<face>"
//     style <flag>...                        visible, noclose
//     <control> <id> "<text>" <x> <y> <width> <height> [<flag>...]
//   end
//     controls: pushbutton, defbutton, checkbox, autocheckbox, radiobutton,
//     autoradiobutton, groupbox, label (left text), ctext, rtext, edit,
//     listbox, combobox, progress, ownerdraw (an owner-drawn static),
//     control "<class>" (any class; give its style with "style <number>").
//     flags: tabstop, notabstop, group, disabled, hidden, border, vscroll,
//     hscroll, notify, sort, multiple, extended, ownerfixed, ownervariable,
//     hasstrings, readonly, multiline, password, autohscroll, wantreturn,
//     dropdown, dropdownlist, ownerdrawbutton, help <id>, style <number>.
//     Buttons, check boxes, edit fields, list boxes and combo boxes are tab
//     stops unless notabstop is given; edit fields and list boxes have a
//     border, list boxes notify.
//
//   bitmap <name> "<file>"      a Windows bitmap file
//   icon <name> "<file>"        the same, used as an icon
//   cursor <name> "<file>"      the same, used as a cursor
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace ui {

// A file compiled into the program.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};
// The program's compiled-in files (the generated table; called once at
// start, before any resource is loaded).
void UseEmbeddedFiles(const EmbeddedFile* files, size_t count);

// The bytes of a file of the program's: the file of that name in the
// program's folder, else the compiled-in copy. False when neither exists.
bool ReadProgramFile(std::string_view name, std::string& bytes);

// Reads the resource file and adds what it holds to the instance's
// resources. False with the first fault ("file(line): what") when the file
// is missing or malformed; the statements before the fault are kept.
bool LoadResourceFile(std::string_view name, HINSTANCE instance, std::string& error);
// The same for resource text at hand (tests, tools).
bool ParseResources(std::string_view text, std::string_view fileName, HINSTANCE instance,
                    std::string& error);

// A bitmap, icon or cursor resource (kind "bitmap", "icon", "cursor"): the
// bytes of the file the resource names.
bool LoadBinaryResource(HINSTANCE instance, std::string_view kind, std::string_view name,
                        std::string& bytes);
void AddBinaryResource(HINSTANCE instance, std::string_view kind, std::string_view name,
                       std::string_view fileName);

// A virtual key by its name in the resource file (0 when unknown).
int VirtualKeyByName(std::string_view name);

namespace core {
void ForgetResourceFiles();
}

}  // namespace ui

// The table varn_embed_files generates into a program.
namespace ui_embedded {
extern const ui::EmbeddedFile kFiles[];
extern const size_t kCount;
}  // namespace ui_embedded
