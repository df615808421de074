// Compiled module files (.vvm) and module libraries (.vlib, .lib): the byte
// layout that the compiler writes and the virtual machine loads.
//
// Module file (all numbers little-endian):
//   0   7 bytes  "VARNVMC" (no terminator)
//   7   u16      version 40002
//   9   u16      count: the number of records + 1
//   11  records  u16 opcode, u16 kind word (-1 written as 0xFFFF), operand
//                text of at most 255 bytes and a 0 byte; the first record is
//                MODULE (kind 1008, the module name), the last END MODULE
// Operand texts: the literal for kinds 1006 (string) and 1013 (number), the
// source path for the SOURCE record, the symbol's name for every other
// record with an operand, and nothing (just the 0 byte) otherwise.
// Example: MODULE M, CLIENT TASK T, END TASK T, END MODULE is these 34 bytes:
//   56 41 52 4e 56 4d 43 | 42 9c | 05 00 | 1c 25 f0 03 4d 00 | 29 25 ef 03 54 00
//   | 7b 23 ef 03 54 00 | 1d 25 ff ff 00
//
// A library is an "EMF1" container (foundation/MFile.h) whose entries are
// complete module files, each named after its module (the base name of its
// .vvm file); a member is found by its exact entry name.
//
// How a writer produces a module file:
//
//   ModuleFile::Writer writer;
//   writer.Add(Opcodes::kModule, Opcodes::kModuleName, "M");
//   writer.Add(Opcodes::kClientTask, Opcodes::kTaskName, "T");
//   ...                                   // one Add per record, in order
//   writer.Add(Opcodes::kEndModule, Opcodes::kNoOperand);
//   if (!writer.Ok() || !writer.Save(path)) ...report the failure...
//
// Add writes opcode and kind word as their low 16 bits and refuses an
// operand text longer than 255 bytes (Ok() is then false and Save writes
// nothing). The count in the header is always the number of records + 1.
// Save replaces the file through a temporary file in the same folder, so
// a failed or interrupted write leaves the old file or none, never a part.
// Jump distances come from Opcodes::JumpKind (from, to) over the record
// indexes (the MODULE record is index 1). Check the bytes with Parse, which
// applies every check the loader applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct MFileRec;

namespace ModuleFile {

constexpr char kSignature[] = "VARNVMC";
constexpr size_t kSignatureSize = sizeof kSignature - 1;  // "VARNVMC"
constexpr uint16_t kVersion = 40002;
constexpr size_t kHeaderSize = kSignatureSize + 2 + 2;  // signature, version and count
constexpr size_t kMaxOperandLength = 255;  // a text operand's length travels in one byte
// The count is a 16-bit word holding records + 1.
constexpr uint32_t kMaxRecords = 0xFFFF - 1;
// The longest a sound module file can be: every record at its longest.
// Readers stop one byte beyond it, so that Parse still sees the excess.
constexpr uint64_t kMaxFileSize = kHeaderSize + uint64_t{kMaxRecords} * (4 + kMaxOperandLength + 1);
constexpr char kLibrarySignature[] = "EMF1";

// One record. opcode is the file's word (0xFFFF the none record); kind is
// the word with 0xFFFF read as -1; operand points into the bytes read.
struct Record {
  int32_t opcode = 0;
  int32_t kind = 0;
  std::string_view operand;
};

// ---- Reading ----

enum class ReadStatus { kRecord, kEnd, kCut };

// Reads the record at position and moves position past it: kEnd when no
// byte is left, kCut when the bytes end inside the record.
ReadStatus ReadRecordAt(std::span<const uint8_t> bytes, size_t& position, Record& record);

// What is wrong with a module file: the error code the loader sets (-12
// not a module file of this version or older, -13 newer, -14 damaged) and
// where the damage is.
struct Fault {
  int32_t code = 0;
  std::string detail;
};

// A module as the loader keeps it: slots[i] is record i (slots[0] unused),
// from MODULE to END MODULE, IMPORT records dropped. The operands point into
// the bytes given to Parse.
struct Image {
  uint16_t version = 0;
  uint16_t count = 0;
  std::vector<Record> slots;
};

// Reads and checks a whole module file: the signature, the version, a count
// of at least 3 (MODULE and END MODULE at least), exactly count - 1 records
// that are all whole, known opcodes, operand texts of at most 255 bytes,
// no text without a kind, MODULE (kind 1008, with a name) first and nowhere
// else, END MODULE last and nowhere else, no byte after it, and every jump
// (JUMP, NEXT, EXIT) landing on a record of the module, a JUMP never on
// itself. False with the fault otherwise; the image is then partial. The
// image's room is reused: parse many modules into one image.
bool Parse(std::span<const uint8_t> bytes, Image& image, Fault& fault);

// ---- Writing ----

class Writer {
 public:
  Writer();
  // Appends one record; false (and Ok() false from then on) for an operand
  // longer than 255 bytes, one holding a 0 byte, or more records than the
  // count can hold.
  bool Add(int32_t opcode, int32_t kind, std::string_view operand = {});
  bool Ok() const { return ok_; }
  uint32_t Records() const { return records_; }
  // The whole file, header included.
  std::span<const uint8_t> Bytes();
  // Writes the file (replacing it); false, writing nothing, when !Ok().
  bool Save(const std::string& path);

 private:
  std::vector<uint8_t> bytes_;
  uint32_t records_ = 0;
  bool ok_ = true;
};

// Appends one record's bytes with no check at all (the assembler uses it to
// write damaged files for tests).
void AppendRaw(std::vector<uint8_t>& bytes, uint16_t opcode, uint16_t kind, std::string_view operand);

// ---- Files ----

// The whole file (at most kMaxFileSize + 1 bytes of it); false when it
// cannot be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes);
// Replaces the file with the bytes (temporary file and rename).
bool SaveFile(const std::string& path, std::span<const uint8_t> bytes);

// ---- Libraries ----

struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
};

inline bool IsLibrary(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'E' && bytes[1] == 'M' && bytes[2] == 'F' &&
         bytes[3] == '1';
}

// Writes a library of the members in order (replacing the file); false
// when a name is empty or longer than the container allows, or a write fails.
bool WriteLibrary(const std::string& path, std::span<const Member> members);
// The bytes of an open entry, from where it stands to its end (at most
// kMaxFileSize + 1 of them; a damaged chain ends them early).
void ReadEntry(MFileRec* entry, std::vector<uint8_t>& bytes);
// The bytes of the entry of that name in an open container (at most
// kMaxFileSize + 1 of them); false when there is no such entry or its
// chain is damaged.
bool ReadMember(MFileRec* container, std::string_view name, std::vector<uint8_t>& bytes);
// Every entry of a library in directory order; false when the file is no
// sound container.
bool ReadLibrary(const std::string& path, std::vector<Member>& members);

}  // namespace ModuleFile
