// File search without windows: every file below a folder whose name
// matches a pattern and whose text contains a string, and the state of the
// "File search..." dialog for the program run.
//
// A pattern is a folder, a separator ("\" or "/") and a file pattern with
// the Windows wildcards ("C:\kdl\*.kdl"). The search lists the matching
// files of the folder, then goes into each subfolder whose name does not
// begin with "." with the same file pattern; found files are named relative
// to the pattern's folder ("sub/a.kdl"). A folder reached a second time (a
// symbolic link back up the tree, or two links to one folder) is not
// entered again, so a link loop cannot make the search run forever.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace FileSearch {

// The dialog's fields hold this many characters.
constexpr size_t kMaxSearchString = 40;
constexpr size_t kMaxPattern = 260;  // a path pattern: the longest path the dialogs take
// Lines are read in pieces of this many characters; a string that spans
// two pieces of one long line is not found.
constexpr size_t kLinePiece = 256;

// True when the file's text contains the string: an empty string matches
// every file; without caseSensitive both sides are compared upper-cased
// (Windows-1252). A file that cannot be opened gives false.
bool Contains(const std::string& path, std::string_view text, bool caseSensitive);

// The files below the pattern's folder that contain the text, named
// relative to that folder, in list order (Windows-1252 upper case). Files
// that cannot be read are passed over.
std::vector<std::string> Search(std::string_view pattern, std::string_view text, bool caseSensitive);

// The pattern's folder with its separator ("" when it has none) and the
// file pattern after it.
std::string FolderOf(std::string_view pattern);
std::string FilePatternOf(std::string_view pattern);
// The file an entry of the result names ("&Open").
std::string PathOf(std::string_view pattern, std::string_view entry);

// ---- The dialog's state for the program run ----

struct SearchState {
  std::string searchString;  // at most kMaxSearchString characters
  std::string pattern;       // at most kMaxPattern characters
  bool caseSensitive = true;
  int x = 0;  // the dialog's last position
  int y = 0;
};
SearchState& State();
// Back to the state at program start.
void Init();
// At the dialog's first opening: an empty pattern becomes the program's
// folder followed by "*.kdl".
void Opening();
// "&Search" with the dialog's fields: they are kept, the string also
// becomes the Find text of the Find/Replace dialog, and the result list
// is answered.
std::vector<std::string> Run(std::string_view searchString, std::string_view pattern);

}  // namespace FileSearch
