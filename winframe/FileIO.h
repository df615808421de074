// The Open and Save As choosers with the framework's conventions: the main
// window disabled while one is open, titles from string resources, the
// last file and filter remembered per dialog record, and the chosen
// filter's extension added to a name typed without one.
//
// Filters are written "description|pattern|description|pattern||", e.g.
// "KDL source (*.kdl)|*.kdl|All files|*.*||".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/core/Types.h"

struct FileDialog {
  ui::HWND owner = 0;
  uint32_t titleId = 0;  // 0: string resource 5 (Open) or 6 (Save As)
  int filterIndex = 0;   // 1-based; 0: none
  std::string file;      // the current file (260 characters)
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  std::string defaultExtension;  // empty: none
};

namespace FileIO {

// Titles when the record names none.
inline constexpr uint32_t kOpenTitle = 5;
inline constexpr uint32_t kSaveTitle = 6;

// owner 0: the main window. The filter index is the one the file's
// extension matches.
FileDialog* Create(ui::HWND owner, uint32_t titleId, std::string_view filter, std::string_view defaultExtension,
                   std::string_view file);
void Dispose(FileDialog*& dialog);
// The chooser in the folder of the current file offering its name; true
// with the chosen path (which becomes the current file). Open takes only a
// file that exists; SaveAs any name in an existing folder (the caller asks
// before replacing a file).
bool Open(FileDialog* dialog, std::string& path);
bool SaveAs(FileDialog* dialog, std::string& path);
void SetFile(FileDialog* dialog, std::string_view path);

// The 1-based index of the first pattern whose extension is the path's
// (ignoring case); 0 when none is.
int FilterIndex(std::string_view path, std::string_view filter);
// When the path's last component has no '.', the extension of pattern
// number index is added after a '.' ("*" adds none).
void AddExtension(std::string& path, std::string_view filter, int index);

// The filter text as its pairs.
std::vector<std::pair<std::string, std::string>> ParseFilter(std::string_view filter);

}  // namespace FileIO
