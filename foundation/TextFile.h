// Buffered text files. Every open TextFileRec is kept in one program-wide
// list, so that termination can close whatever is still open.
//
// Reading and writing go through the record's buffer: reading a line or a
// character costs no system call until the buffer is used up. ReadLine takes
// CR LF or a lone LF as a line end; the other reads deliver the bytes as they
// are, so binary files (compiled modules) read back unchanged. Line ends
// written are CR LF.
//
// Open modes (what the opener does / what others may do meanwhile):
//   0 read / read and write      4 read and write / read
//   1 read / read                5 read and write / nothing
//   2 read / nothing             6 write / read and write
//   3 read and write / both      7 write / nothing
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/FileDateTime.h"
#include "platform/File.h"

namespace TextFile {

constexpr uint32_t kBufferSize = 16384;  // bytes read or written at once: few system calls per file

// Access hints of Open and OpenShared.
constexpr uint8_t kNoHint = 0;
constexpr uint8_t kSequentialScan = 1;
constexpr uint8_t kRandomAccess = 2;
constexpr uint8_t kWriteThrough = 3;  // every buffer written reaches the disk at once
constexpr uint8_t kTemporary = 4;     // no effect here

// Share kinds of OpenShared and OpenExisting.
constexpr uint8_t kShareRead = 0;       // open mode 0: read, others read and write
constexpr uint8_t kShareWrite = 1;      // open mode 6: write, others read and write
constexpr uint8_t kShareReadWrite = 2;  // open mode 3: read and write; read-only files refused

}  // namespace TextFile

struct TextFileRec {
  TextFileRec* previous = nullptr;  // links of the list of open files
  TextFileRec* next = nullptr;
  platform::File file;
  uint8_t mode = 0;    // open mode, used again by Reopen
  uint8_t access = 0;  // access hint
  std::string name;    // as given when opened
  bool open = false;
  bool deleteOnClose = false;
  // Buffer state: while writing, buffer[0, index) waits to be written at
  // bufferStart; while reading, buffer[0, fill) holds the file's bytes from
  // bufferStart and index is the next one to deliver.
  bool writing = false;
  bool failed = false;  // a write failed since the file was opened
  uint64_t bufferStart = 0;
  uint32_t fill = 0;
  uint32_t index = 0;
  char buffer[TextFile::kBufferSize];
};

namespace TextFile {

// Arranges for Terminate to run when the program ends (once).
void Init();
// Closes every file still in the list (CloseIfOpen) and frees them all.
void Terminate();

// Opens an existing file in open mode 0..7, taking the locks the mode asks
// for. The building block of OpenShared and of the record container.
bool OpenInMode(platform::File& file, std::string_view name, uint8_t mode);

// Creates name empty (replacing a file of that name; a read-only file is
// refused) for reading and writing. An existing file keeps its old contents
// until the new file is closed, and a failed write leaves the old contents.
// Stores open mode 3 for Reopen. file is nullptr when opening fails.
bool Open(TextFileRec*& file, std::string_view name, uint8_t access);
bool Create(TextFileRec*& file, std::string_view name);
// Opens an existing file with the open mode of the share kind.
bool OpenShared(TextFileRec*& file, std::string_view name, uint8_t access, uint8_t shareKind);
bool OpenExisting(TextFileRec*& file, std::string_view name, uint8_t shareKind);
// Opens an existing file for writing at its end, or creates it when missing.
bool OpenAppend(TextFileRec*& file, std::string_view name);

// Closes the file, deletes it when marked delete on close, takes it out of
// the list and frees it; file becomes nullptr. False when buffered bytes
// could not be written (the replaced file, if any, then keeps its old
// contents).
bool Close(TextFileRec*& file);
// Closes only the open file (written out first); the record stays.
bool CloseHandle(TextFileRec* file);
// CloseHandle when open; deletes the file when marked delete on close.
bool CloseIfOpen(TextFileRec* file);
// Opens the stored name again in the stored open mode at the file's end.
bool Reopen(TextFileRec* file);

// Reads one line into characters[0, size): up to and without its line end,
// terminated with a 0. A line longer than the array fills the array without
// a terminator, and the next call goes on with the rest of the line. The
// count of characters stored; 0 (and an empty array) at the end of the file.
size_t ReadLine(char* characters, size_t size, TextFileRec* file);
template <size_t N>
size_t ReadLine(char (&characters)[N], TextFileRec* file) {
  return ReadLine(characters, N, file);
}
// The next byte; 0 at the end of the file.
char ReadChar(TextFileRec* file);
// The next byte; false at the end of the file.
bool GetChar(char& character, TextFileRec* file);
// Fills characters[0, size) as far as the file goes; the count read.
size_t ReadChars(char* characters, size_t size, TextFileRec* file);
// Reads n bytes into characters (which must hold n); the count read.
size_t ReadBlock(size_t n, char* characters, TextFileRec* file);
bool EndOfFile(TextFileRec* file);

// The characters up to their first 0, then n line ends.
bool WriteString(std::string_view characters, uint32_t n, TextFileRec* file);
bool WriteLine(std::string_view characters, TextFileRec* file);
bool WriteLn(TextFileRec* file);
// n bytes as they are (0 bytes included).
bool WriteBytes(const char* bytes, size_t n, TextFileRec* file);

bool SetPosition(uint64_t position, TextFileRec* file);
// The file's size including bytes still in the buffer; -1 when not open.
int64_t Size(TextFileRec* file);
// The date and time of the file's last change (local time).
bool GetFileTime(DateRec& date, std::string_view name);

// The list of open files, first to last (for diagnosis and tests).
TextFileRec* FirstOpenFile();

}  // namespace TextFile
