// The folder chooser.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace SelectDirectory {

// Starts in path's folder (path naming a file: the file's folder, and the
// file name is put back after the chosen folder); the main window is
// disabled meanwhile. True with the chosen path.
bool Choose(std::string& path, std::string_view title, ui::HWND owner);

}  // namespace SelectDirectory
