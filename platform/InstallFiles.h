// What an installer does to files beyond plain copies: copies that keep the
// permission bits and the last-write time (so that installed programs can
// run and a reinstall sees the same dates), removing a folder only when it
// is empty, and telling programs from libraries.
#pragma once

#include <string>

#include "platform/File.h"

namespace platform {

// Copies from over to (a new file renamed over it, as CopyFile does) with
// from's permission bits and last-write time. False when from is missing
// or names the same file as to, or when the copy cannot be made.
bool CopyFileKeepingTime(const std::string& from, const std::string& to);

// Gives an open file exactly the permission bits mode (no umask).
bool SetFileMode(File& file, unsigned mode);
// Gives an open file the last-write time of the file at source.
bool TakeFileTime(File& file, const std::string& source);

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// Removes a folder that holds nothing; false when it holds anything (it is
// then left as it is), is missing or cannot be removed. Never removes what
// is inside a folder.
bool RemoveEmptyFolder(const std::string& path);

// A program rather than a library: a name ending in ".exe" (ignoring
// case), or an ELF file that is an executable or names a program
// interpreter (a position-independent program). Libraries and every other
// file are not.
bool IsProgramFile(const std::string& path);

}  // namespace platform
