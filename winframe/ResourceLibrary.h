// The resource library: where menus, dialogs and strings are loaded from
// (the program's own resource file until a library replaces it), string
// loading and file tests.
//
// A library is another resource file of the program's (see
// platform/ui/core/Resources.h); loading one gives it an instance of its
// own, which SetResourceInstance makes current. Code libraries do not
// exist on this system: GetProcAddress finds no entry.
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
// Loads a resource file as a library: its instance in handle.
bool LoadLibrary(std::string_view name, ui::HINSTANCE& handle);
bool GetProcAddress(ui::HINSTANCE handle, std::string_view name, void*& entry);
bool FreeLibrary(ui::HINSTANCE handle);
// The file exists and is not a folder.
bool FileExists(std::string_view path);

}  // namespace ResourceLibrary
