/*
 * Walks a folder tree and gathers the files that contain a string. Search splits a pattern into
 * folder and file pattern, and the recursive walk tests each matching file with Contains. One set
 * of folder identities is shared by the whole walk, and the result is sorted only at the end. Run
 * is the dialog's way in: it stores the fields in the process-wide state, then searches with the
 * stored copies.
 */
#include "ide/core/FileSearch.h"

#include <algorithm>
#include <set>
#include <utility>

#include "foundation/Cp1252.h"
#include "foundation/TextFile.h"
#include "ide/core/ProjectManager.h"
#include "ide/core/TextFind.h"
#include "platform/FileIdentity.h"
#include "platform/Folders.h"

namespace FileSearch {

namespace {

using Visited = std::set<std::pair<uint64_t, uint64_t>>;

// Enters folder once: false when it was entered before (or has no
// identity, which a folder being listed always has).
bool FirstVisit(const std::string& folder, Visited& visited) {
  platform::FileIdentity id;
  if (!platform::GetFileIdentity(folder.empty() ? std::string(".") : folder, id)) return false;
  return visited.emplace(id.device, id.inode).second;
}

// Costs per folder: one listing for the files, one for the subfolders, one
// identity; per matching file one read up to its first hit.
void SearchFolder(const std::string& prefix, const std::string& folder, std::string_view filePattern,
                  std::string_view text, bool caseSensitive, Visited& visited,
                  std::vector<std::string>& found) {
  // Must come before any listing. A folder reachable by two paths is reported only under the path
  // that gets here first.
  if (!FirstVisit(folder, visited)) return;
  const std::string listed = folder.empty() ? std::string(".") : folder;
  std::vector<platform::FolderEntry> entries;
  if (platform::ListFolder(listed, filePattern, entries)) {
    for (const platform::FolderEntry& e : entries) {
      // Two paths grow side by side: for "C:\kdl\*.kdl" the file opened is "C:\kdl/sub/a.kdl",
      // while the result holds "sub/a.kdl".
      if (!e.folder && Contains(folder + e.name, text, caseSensitive)) found.push_back(prefix + e.name);
    }
  }
  // Listed again with "*" because a subfolder's name need not match the file pattern.
  if (!platform::ListFolder(listed, "*", entries)) return;
  for (const platform::FolderEntry& e : entries) {
    if (!e.folder || e.name.empty() || e.name[0] == '.') continue;
    SearchFolder(prefix + e.name + "/", folder + e.name + "/", filePattern, text, caseSensitive, visited,
                 found);
  }
}

}  // namespace

bool Contains(const std::string& path, std::string_view text, bool caseSensitive) {
  TextFileRec* file = nullptr;
  if (!TextFile::OpenExisting(file, path, TextFile::kShareRead)) return false;
  // Tested after the open, so even an empty string does not match a file that cannot be opened.
  if (text.empty()) {
    TextFile::Close(file);
    return true;
  }
  std::string wanted(text);
  if (!caseSensitive) {
    for (char& c : wanted) c = Cp1252::Upper(c);
  }
  char piece[kLinePiece];
  bool hit = false;
  while (!hit && !TextFile::EndOfFile(file)) {
    size_t n = TextFile::ReadLine(piece, sizeof piece, file);
    if (!caseSensitive) {
      for (size_t i = 0; i < n; ++i) piece[i] = Cp1252::Upper(piece[i]);
    }
    // Only the n characters just read are searched; the rest of the buffer may hold an earlier
    // piece.
    hit = std::string_view(piece, n).find(wanted) != std::string_view::npos;
  }
  TextFile::Close(file);
  return hit;
}

std::string FolderOf(std::string_view pattern) {
  size_t end = pattern.find_last_of("/\\");
  if (end == std::string_view::npos) return std::string();
  std::string folder(pattern.substr(0, end));
  return folder + "/";
}

std::string FilePatternOf(std::string_view pattern) {
  size_t end = pattern.find_last_of("/\\");
  return std::string(end == std::string_view::npos ? pattern : pattern.substr(end + 1));
}

std::string PathOf(std::string_view pattern, std::string_view entry) {
  return FolderOf(pattern) + std::string(entry);
}

std::vector<std::string> Search(std::string_view pattern, std::string_view text, bool caseSensitive) {
  std::vector<std::string> found;
  Visited visited;
  SearchFolder("", FolderOf(pattern), FilePatternOf(pattern), text, caseSensitive, visited, found);
  // The walk yields a folder's files before those of its subfolders. Names that differ only in
  // case compare equal and keep that order.
  std::stable_sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return ProjectManager::ListsBefore(a, b);
  });
  return found;
}

// ---- The dialog's state ----

SearchState& State() {
  // Lives for the process: what was last searched for and where the dialog stood; Init resets it.
  static SearchState state;
  return state;
}

void Init() { State() = SearchState{}; }

void Opening() {
  // A pattern kept from an earlier Run is left alone.
  if (State().pattern.empty()) State().pattern = (platform::ProgramFolder() + "*.kdl").substr(0, kMaxPattern);
}

std::vector<std::string> Run(std::string_view searchString, std::string_view pattern) {
  SearchState& s = State();
  s.searchString.assign(searchString.substr(0, kMaxSearchString));
  s.pattern.assign(pattern.substr(0, kMaxPattern));
  TextFind::SetFindText(s.searchString);
  // Case sensitivity is no parameter: it must be set in State() before Run.
  return Search(s.pattern, s.searchString, s.caseSensitive);
}

}  // namespace FileSearch
