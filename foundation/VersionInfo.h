// String values of a program's version information (description, version,
// copyright...), read by fault reports and about boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct ListRec;

namespace VersionInfo {

// The running program's value of name (for example "FileDescription" or
// "FileVersion"), truncated to size - 1 characters and terminated; false,
// leaving characters untouched, when there is no such value.
bool GetValue(char* characters, size_t size, std::string_view name);

// Reads the version block of a program file into block; false, with block
// empty, when the file has none (or it is not a well-formed program file).
bool ReadBlock(std::vector<uint8_t>& block, std::string_view fileName);
// The value of name in a block read by ReadBlock, as GetValue.
bool BlockValue(char* characters, size_t size, std::span<const uint8_t> block,
                std::string_view name);

// Appends a new text holding a copy of the characters to the list.
void AppendNewText(std::string_view characters, ListRec* list);

}  // namespace VersionInfo
