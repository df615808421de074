// The listing form of module files and libraries, printed by vvmdump and
// read back by vvmasm into the same bytes.
//
// One line per item, fields separated by "|":
//   ; comment                        (ignored, as are empty lines)
//   header | "VARNVMC" | 40002 | 5   signature (7 bytes), version, count
//       1 | 9500 (VVM) MODULE | 1008 module name | "M"
//       3 | 9128 (VVM) JUMP | 3 -> 6 | ""
//       - | 9537 (VVM) IMPORT | 1008 module name | "Other"
//   rest | "\x01\x02"                bytes after the last whole record
//   library | "EMF1"                 a library: each entry line starts a member
//   entry | "System"
// A record line holds the slot index (what the machine numbers it; "-" for
// an IMPORT record, which takes no slot), the opcode with its listing name,
// the kind word (-1 for 0xFFFF) with its display name, or for a jump its
// distance and the index it lands on, and the operand text. Texts are
// quoted; '"' and '\' are escaped with '\', bytes outside 0x20-0x7E are
// written \xHH. Any file round-trips: records are printed while whole
// records can be read (also beyond the count or END MODULE), the rest as
// raw bytes. A library round-trips byte for byte when it was written as
// ModuleFile::WriteLibrary writes (entries one after another).
//
// Reading back, the index, the names and the jump targets are only read
// for the eye, with two exceptions for hand-written listings: an opcode
// field may be a listing name alone (when no other opcode has it) and a
// kind field an operand kind's name alone ("string", "%", "none", ...).
// A name given beside a number must be that number's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ModuleListing {

// The listing of a module file's bytes.
std::string DumpModule(std::span<const uint8_t> bytes);
// The listing of a file: a library when it is a sound "EMF1" container
// (read from path), else a module file. False when the file cannot be read.
bool DumpFile(const std::string& path, std::string& listing);

// What Assemble made: one module file, or the members of a library.
struct Output {
  bool library = false;
  std::vector<uint8_t> module;
  struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Member> members;
};

// Reads a listing; false with "line N: what" in error.
bool Assemble(std::string_view listing, Output& output, std::string& error);
// Assembles and writes the file (a module file or a library).
bool AssembleFile(std::string_view listing, const std::string& path, std::string& error);

// The quoted form of bytes, and reading it back (position on the opening
// quote, moved past the closing one).
std::string Quote(std::string_view bytes);
bool Unquote(std::string_view text, size_t& position, std::string& bytes);

}  // namespace ModuleListing
