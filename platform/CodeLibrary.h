// Shared libraries of code: opened by path, their entries found by name.
// The program itself counts as a library whose entries are the symbols it
// exports.
#pragma once

#include <string>

namespace platform {

// Whether the file is a shared object of this machine's format (an ELF
// file), as opposed to another kind of file of the same name.
bool IsCodeLibrary(const std::string& path);
// The library opened; false (handle null) with the system's reason in
// error when it cannot be.
bool OpenCodeLibrary(const std::string& path, void*& handle, std::string& error);
// The program's own symbols.
void* ProgramCodeLibrary();
// The entry of that name, null when the library has none.
void* CodeLibraryEntry(void* handle, const std::string& name);
// Closes a library opened by OpenCodeLibrary (the program's is kept).
void CloseCodeLibrary(void* handle);

}  // namespace platform
