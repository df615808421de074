// Paths as the programs write them and as Linux needs them.
//
// Inside the programs a path is Windows-1252 text in which '\' and '/' both
// separate folders, and "C:" style drive prefixes may appear. Here such a
// path becomes a Linux path: separators turn into '/', a drive letter into
// the folder configured for it, and characters into UTF-8. A file is then
// found by its exact name first and otherwise by a case-insensitive match
// within its folder, as the programs assume Windows file names.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The Linux form of a path: '\' becomes '/', "X:" the drive's folder, bytes
// that are not already part of a valid UTF-8 sequence are taken as
// Windows-1252 and encoded in UTF-8. Empty when the path names a drive that
// has no folder.
std::string NativePath(std::string_view path);

// The programs' form of a Linux name: UTF-8 characters that Windows-1252
// holds become single bytes; any other character keeps its UTF-8 bytes, so
// that NativePath gives the original name back.
std::string InternalName(std::string_view native);

// NativePath, then for every part of the path that does not exist under its
// exact name, the first entry of its folder (in sorted order) whose name is
// equal ignoring case. Parts with no such entry are kept as written, so the
// result can also name a file still to be created.
std::string ResolvePath(std::string_view path);

// True when the file that path names lies inside folder once every
// symbolic link on the way is followed, the folder's own included: the part
// of the path that exists is resolved to its real place, and the parts that
// do not exist yet (a file still to be made, and its new folders) are taken
// as written below it. A name that is a link leading nowhere, and a ".."
// among the parts that do not exist, lie nowhere. Both are resolved first
// (ResolvePath); a folder that does not exist holds nothing.
bool LiesInside(std::string_view path, std::string_view folder);

// Names equal ignoring case (letters of Windows-1252 in either encoding).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Windows wildcard rules: '*' any run, '?' one character, letters equal
// ignoring case; "*" and "*.*" match every name, a pattern ending in ".*"
// also matches the name without an extension, and one ending in "." only
// names without an extension.
bool WildcardMatch(std::string_view name, std::string_view pattern);

// The folder a drive letter stands for; "" removes the letter. Unless set
// otherwise, "C:" is the root folder and other letters name no folder.
void SetDriveFolder(char letter, std::string_view folder);
// The folder of a drive letter ("" when there is none), without a trailing '/'
// except for the root itself.
std::string DriveFolder(char letter);

// The process's working folder (no trailing '/' except for the root).
std::string CurrentFolder();

}  // namespace platform
