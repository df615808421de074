// The resource library: where menus, dialogs and strings are loaded from
// (the program's own resource file until a library replaces it), string
// loading and file tests.
//
// A library is another resource file of the program's (see
// platform/ui/core/Resources.h), or a shared library of code; loading one
// gives it an instance of its own. A resource library's instance can be
// made current (SetResourceInstance); a code library's entries are found
// by name with GetProcAddress, and so are the symbols the program itself
// exports (its own instance).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace ResourceLibrary {

void Init();
// Frees the current library when it is not the program.
void Terminate();

// The string resource id of instance (at most 1024 characters); its
// length, 0 when there is none.
int LoadString(ui::HINSTANCE instance, uint32_t id, std::string& text);
// Loads a library: a shared library of code when the file (a path, or a
// name in the program's folder) is one, else the resource file of that
// name. Its instance in handle; false (handle 0) when neither loads.
bool LoadLibrary(std::string_view name, ui::HINSTANCE& handle);
// The entry of that name in a code library (or the program); false with
// entry null when there is none (a resource library has no entries).
bool GetProcAddress(ui::HINSTANCE handle, std::string_view name, void*& entry);
bool FreeLibrary(ui::HINSTANCE handle);
// The file exists and is not a folder.
bool FileExists(std::string_view path);

}  // namespace ResourceLibrary
