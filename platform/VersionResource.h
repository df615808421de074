// Version values of program files. Every program carries its values (company,
// description, version, copyright, product) in a small block in the ELF
// section ".varn_version", so that another program, the installer for one,
// can read them from the file without running it.
//
// Block layout, all integers little-endian:
//   0  "VRSN"
//   4  u16 layout version (1)
//   6  u16 number of values
//   8  per value: u16 name length, name bytes, u16 text length, text bytes
// Names and texts are Windows-1252 without terminators.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr std::string_view kVersionSection = ".varn_version";
// Larger sections are refused when another file is read.
inline constexpr size_t kMaxVersionBlock = 65536;

// The running program's own block.
std::span<const uint8_t> OwnVersionBlock();

// Reads the block from the named program file (64-bit little-endian ELF).
// False, with block empty, when the file cannot be read, is not such an ELF
// file, is malformed anywhere on the way to the block, has no such section,
// or the section does not hold a well-formed block. Nothing outside the
// file's size is read.
bool ReadVersionBlock(const std::string& path, std::vector<uint8_t>& block);

// The text of a value; false when the block is malformed or lacks the name.
// Names are compared exactly.
bool FindVersionValue(std::span<const uint8_t> block, std::string_view name,
                      std::string_view& text);

}  // namespace platform
