// File and folder helpers, binary writes, and the "EMF1" record container
// in which module libraries are kept.
//
// Container layout (all numbers little-endian):
//   offset 0: the four characters "EMF1"
//   from offset 4: records of 525 bytes, one after another:
//     0  u32  position of the previous record of the same chain (0: first)
//     4  u32  position of the next record of the same chain (0: last)
//     8  u8   chain kind: 0 directory, 1 entry
//     9  u32  data bytes used in this record (0..512)
//    13  512  data
// A chain's data bytes in chain order form one byte stream. The chain at
// offset 4 is the directory: entries of u32 name length n, n name bytes, u32
// position of the entry's first record.
//
// Reading trusts nothing in the file: a record position must be 4 + k * 525
// with the whole record inside the file, a used count at most 512, a chain
// no longer than the file has records, and a name at most 255 bytes. A
// container that breaks any of these is refused (false), never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/File.h"

namespace MFile {

constexpr uint32_t kSignatureSize = 4;  // fixed by the file format
constexpr uint32_t kHeaderSize = 13;  // a record's header before its data; fixed by the file format
constexpr uint32_t kDataSize = 512;  // fixed by the file format
constexpr uint32_t kRecordSize = kHeaderSize + kDataSize;  // 525
constexpr uint32_t kMaxNameLength = 255;  // a name's length travels in one byte
constexpr uint8_t kDirectoryChain = 0;
constexpr uint8_t kEntryChain = 1;

// The open file shared by a container and its entry objects.
struct SharedFile {
  platform::File file;
  bool failed = false;  // a write failed: the file is not put in place
};

}  // namespace MFile

// An open chain of a container (its directory or one entry), or a plain
// binary file written through the same 512-byte buffer.
struct MFileRec {
  std::shared_ptr<MFile::SharedFile> shared;
  bool chained = true;
  bool owner = false;    // made by Open, Create or CreatePlain: Close puts the file in place
  uint32_t first = 0;    // position of the chain's first record
  uint32_t last = 0;     // position of the chain's last record
  uint32_t current = 0;  // position of the record in the buffer
  uint8_t record[MFile::kRecordSize] = {};
  uint32_t readPosition = 0;  // within the record's data
  bool changed = false;
  bool atEnd = false;
  uint64_t plainPosition = 0;  // plain files: where the buffer goes
};

namespace MFile {

// ---- Paths and folders ----

struct PathParts {
  char drive[257] = {};   // "C:" or "\\server\share"
  char folder[261] = {};  // up to and with the last separator
  char name[257] = {};
  char extension[257] = {};  // with its "."
};

// Leading blanks skipped; the drive is everything up to the first ':'
// (inclusive), or for a path starting with two separators the server and
// share names; the folder runs to the last separator (inclusive); the name
// to the last '.' after it; the extension from that '.' on.
void SplitPath(PathParts& parts, std::string_view path);
// Creates every missing folder along a path: each prefix that ends before a
// separator (from the second character on). True for an empty path and when
// all exist or could be made; stops at the first that cannot be made.
bool CreatePath(std::string_view path);
// True when path (a trailing separator ignored; "C:" for a drive root) is
// an existing folder.
bool DirectoryExists(std::string_view path);
// Removes one trailing separator; answers the new length.
size_t StripBackslash(char* path);
// Creates one folder (a trailing separator ignored); false when it exists.
bool CreateDirectory(std::string_view path);
// Copies source over destination.
bool CopyFile(std::string_view destination, std::string_view source);
// False, doing nothing, when both names are the same characters; else
// CopyFile.
bool CopyIfDifferent(std::string_view destination, std::string_view source);
// Renames oldName to newName; false when newName exists.
bool MoveFile(std::string_view newName, std::string_view oldName);
bool DeleteFile(std::string_view name);
// Folders with a trailing separator, truncated to the array.
void WindowsDirectory(char* path, size_t size);
void SystemDirectory(char* path, size_t size);
void ProgramFolder(char* path, size_t size);
// folder + name + separator.
void JoinFolder(char* path, size_t size, std::string_view folder, std::string_view name);
// Calls routine(name, context) for every file of folder whose name matches
// pattern (Windows wildcard rules, sorted by name) until it answers true;
// answers whether one did.
using FileRoutine = bool (*)(std::string_view name, void* context);
bool FindFiles(std::string_view pattern, std::string_view folder, FileRoutine routine,
               void* context);

// ---- The container ----

// Opens a container in open mode 0..7 (foundation/TextFile.h); true only
// for a file that starts with "EMF1" and has a sound directory chain, which
// is then ready for reading. container is nullptr otherwise.
bool Open(MFileRec*& container, std::string_view name, uint8_t mode);
// Creates a container with an empty directory. An existing file of that name
// keeps its contents until the container is closed.
bool Create(MFileRec*& container, std::string_view name);
// Finds the entry of that name (exact comparison) and opens it for reading.
bool OpenEntry(MFileRec*& entry, std::string_view name, MFileRec* container);
// Starts a new entry at the end of the file and adds it to the directory.
bool NewEntry(MFileRec*& entry, std::string_view name, MFileRec* container);
// Calls routine(name, context) for every directory entry until it answers
// false; false when the directory is damaged.
using EntryRoutine = bool (*)(std::string_view name, void* context);
bool ForEachEntry(EntryRoutine routine, void* context, MFileRec* container);

// Creates a plain file written through the buffer (WriteWord and the
// others), put in place by Close.
bool CreatePlain(MFileRec*& file, std::string_view name);

// ---- Reading a chain ----

// True when all count bytes were read.
bool Read(uint32_t count, void* bytes, MFileRec* file);
// Reads up to count bytes; the number read (fewer only at the chain's end).
uint32_t ReadSome(uint32_t count, void* bytes, MFileRec* file);
// Fills the array; true when it could be filled.
bool ReadChars(char* characters, size_t size, MFileRec* file);
bool ReadWord(uint16_t& word, MFileRec* file);
// Reads up to and with a 0 byte, keeping what fits the array (terminated);
// false when the stream ends first.
bool ReadString(char* characters, size_t size, MFileRec* file);
bool AtEnd(const MFileRec* file);
// Back to the first record of the chain.
bool Rewind(MFileRec* file);

// ---- Writing ----

bool PutBytes(const void* bytes, size_t n, MFileRec* file);
bool WriteWord(uint16_t word, MFileRec* file);
// The characters up to their first 0, then a 0 byte.
bool WriteString(std::string_view characters, MFileRec* file);
struct Pair {
  uint32_t first = 0;
  uint32_t second = 0;
};
// The character count (u32), the characters, and the pair's second word.
bool WriteCounted(const Pair& pair, std::string_view characters, MFileRec* file);

// Writes a changed record (or the waiting bytes of a plain file) out.
bool Flush(MFileRec* file);
// Flush, close and free; a container or plain file made by Create or
// CreatePlain is put in place unless a write failed. file becomes nullptr.
bool Close(MFileRec*& file);
// Flush and free an entry object, leaving the shared file open for the
// others. entry becomes nullptr.
bool Release(MFileRec*& entry);

}  // namespace MFile
