// Writing raw bytes to an open text file (the XML file writer's output).
#pragma once

#include <cstddef>

struct TextFileRec;

namespace RandomFile {

// Writes n bytes of characters to file when it is open for writing; does
// nothing otherwise. True when the bytes were taken.
bool WriteBytes(size_t n, const char* characters, TextFileRec* file);

}  // namespace RandomFile
