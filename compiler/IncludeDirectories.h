// Where the sources of imported modules are looked for: the source
// directory first, then each directory of the include path.
#pragma once

#include <string>
#include <string_view>

namespace IncludeDirectories {

// The folder of path (with a trailing separator); the program's folder when
// path is empty.
void SetSourceDirectory(std::string_view path);
const std::string& SourceDirectory();
// Directories each followed by ";".
void SetIncludePath(std::string_view includePath);
const std::string& IncludePath();
void AddDirectory(std::string_view directory);

// The source file of a module: name + ".kdl" in the source directory, else
// in each directory of the include path in order (a directory gets a
// trailing separator; an empty one is the root). path holds the file found
// (or the last candidate).
bool FindModule(std::string_view name, std::string& path);

}  // namespace IncludeDirectories
