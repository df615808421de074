/*
 * Reads and writes files through one buffer per record, which at any moment serves either reading
 * or writing. The logical position is bufferStart + index in both states, so switching direction
 * or seeking comes down to flushing and resetting around that sum. Reads pass through Available,
 * which writes waiting bytes out before it loads new ones; writes gather in WriteBytes and reach
 * the file through Flush. A failed write leaves a mark on the record that CloseHandle consults
 * before it commits. Records sit in a process-wide chain from before the open attempt until Leave
 * frees them.
 */
#include "foundation/TextFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/LineEnd.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace TextFile {
namespace {

// The chain of open text files (Join, Leave) for the process; Terminate
// closes them; terminationChained says Init registered that.
TextFileRec* first = nullptr;
TextFileRec* last = nullptr;
bool terminationChained = false;

struct ModeRule {
  platform::Access access;
  platform::Share share;
};

// Indexed by open mode; OpenInMode rejects modes of 8 and above before it looks here.
constexpr ModeRule kModes[8] = {
    {platform::Access::Read, platform::Share::ReadWrite},
    {platform::Access::Read, platform::Share::Read},
    {platform::Access::Read, platform::Share::None},
    {platform::Access::ReadWrite, platform::Share::ReadWrite},
    {platform::Access::ReadWrite, platform::Share::Read},
    {platform::Access::ReadWrite, platform::Share::None},
    {platform::Access::Write, platform::Share::ReadWrite},
    {platform::Access::Write, platform::Share::None},
};

// Indexed by share kind, so kShareWrite (1) gives open mode 6. OpenShared refuses kinds above 2
// first.
constexpr uint8_t kModeOfKind[3] = {0, 6, 3};

// The chain owns the new record, and the file is not open yet. An opener that then fails must call
// Leave, or a dead record stays in the chain.
TextFileRec* Join(std::string_view name, uint8_t mode, uint8_t access) {
  TextFileRec* file = Memory::New<TextFileRec>().release();
  file->name.assign(name);
  file->mode = mode;
  file->access = access;
  file->previous = last;
  if (last != nullptr) {
    last->next = file;
  } else {
    first = file;
  }
  last = file;
  return file;
}

// Neither flushes nor closes, so callers close an open file first. Both neighbours, or first and
// last at the ends, are relinked before the record is freed.
void Leave(TextFileRec*& file) {
  if (file->previous != nullptr) {
    file->previous->next = file->next;
  } else {
    first = file->next;
  }
  if (file->next != nullptr) {
    file->next->previous = file->previous;
  } else {
    last = file->previous;
  }
  Memory::Delete(file);
}

void ApplyHint(TextFileRec* file) {
  if (file->access == kSequentialScan) file->file.AdviseSequential();
  if (file->access == kRandomAccess) file->file.AdviseRandom();
}

// Drops whatever the buffer holds and leaves the record in the reading state. Waiting bytes are
// lost unless Flush ran before.
void ResetBuffer(TextFileRec* file, uint64_t position) {
  file->writing = false;
  file->bufferStart = position;
  file->fill = 0;
  file->index = 0;
}

// Writes the waiting bytes out; the buffer is then empty at the position.
bool Flush(TextFileRec* file) {
  if (!file->writing || file->index == 0) return !file->failed;
  bool ok = file->file.WriteAt(file->bufferStart, file->buffer, file->index);
  if (ok && file->access == kWriteThrough) ok = file->file.Sync();
  // The mark stays until Reopen clears it, so a later successful write cannot hide the loss.
  if (!ok) file->failed = true;
  // The position advances even when the write failed: the bytes are given up, and later ones still
  // land at their own offsets.
  file->bufferStart += file->index;
  file->index = 0;
  return ok;
}

void StartReading(TextFileRec* file) {
  if (!file->writing) return;
  Flush(file);
  ResetBuffer(file, file->bufferStart);
}

void StartWriting(TextFileRec* file) {
  if (file->writing) return;
  // Bytes read ahead but not delivered are dropped, and writing begins where the reader stood:
  // bufferStart 16384 with index 100 gives 16484.
  ResetBuffer(file, file->bufferStart + file->index);
  file->writing = true;
}

// Makes at least one byte available; false at the end of the file.
bool Available(TextFileRec* file) {
  // While writing, fill is 0, so this test fails and control reaches StartReading below.
  if (file->index < file->fill) return true;
  if (!file->open) return false;
  StartReading(file);
  // Steps past the used-up bytes and must come before fill is cleared. At the end of the file fill
  // stays 0, so repeated calls try the same offset again.
  file->bufferStart += file->fill;
  file->index = 0;
  file->fill = 0;
  long got = file->file.ReadSome(file->bufferStart, file->buffer, kBufferSize);
  if (got <= 0) return false;
  file->fill = static_cast<uint32_t>(got);
  return true;
}

// True when the byte after the current one is a line feed.
bool LineFeedFollows(TextFileRec* file) {
  // When the current byte is the last one buffered, the next is fetched straight from the file,
  // leaving buffer and index untouched.
  if (file->index + 1 < file->fill) return file->buffer[file->index + 1] == '\n';
  char next = 0;
  return file->file.ReadSome(file->bufferStart + file->index + 1, &next, 1) == 1 && next == '\n';
}

bool Usable(const TextFileRec* file) { return file != nullptr && file->open; }

}  // namespace

void Init() {
  if (terminationChained) return;
  terminationChained = true;
  std::atexit(Terminate);
}

void Terminate() {
  // Leave moves first on to the next record, which is what ends the loop.
  while (first != nullptr) {
    TextFileRec* file = first;
    CloseIfOpen(file);
    Leave(file);
  }
}

bool OpenInMode(platform::File& file, std::string_view name, uint8_t mode) {
  if (mode >= 8) return false;
  return file.OpenShared(std::string(name), kModes[mode].access, kModes[mode].share);
}

bool Open(TextFileRec*& file, std::string_view name, uint8_t access) {
  file = nullptr;
  std::string path(name);
  if (platform::IsReadOnlyFile(path)) return false;
  TextFileRec* created = Join(name, 3, access);
  if (!created->file.CreateReplacing(path)) {
    Leave(created);
    return false;
  }
  created->open = true;
  ApplyHint(created);
  file = created;
  return true;
}

bool Create(TextFileRec*& file, std::string_view name) { return Open(file, name, kNoHint); }

bool OpenShared(TextFileRec*& file, std::string_view name, uint8_t access, uint8_t shareKind) {
  file = nullptr;
  if (shareKind > 2) return false;
  if (shareKind == kShareReadWrite && platform::IsReadOnlyFile(std::string(name))) return false;
  TextFileRec* opened = Join(name, kModeOfKind[shareKind], access);
  if (!OpenInMode(opened->file, name, opened->mode)) {
    Leave(opened);
    return false;
  }
  opened->open = true;
  ApplyHint(opened);
  file = opened;
  return true;
}

bool OpenExisting(TextFileRec*& file, std::string_view name, uint8_t shareKind) {
  return OpenShared(file, name, kNoHint, shareKind);
}

bool OpenAppend(TextFileRec*& file, std::string_view name) {
  if (!platform::FileExists(std::string(name))) return Create(file, name);
  if (!OpenShared(file, name, kNoHint, kShareWrite)) return false;
  int64_t size = file->file.Size();
  // An unknown or negative size counts as 0. The first write keeps this position, because
  // StartWriting adds an index of 0.
  ResetBuffer(file, size > 0 ? static_cast<uint64_t>(size) : 0);
  return true;
}

bool CloseHandle(TextFileRec* file) {
  // A file already closed is not closed twice; the answer then tells whether its writes had
  // succeeded.
  if (!Usable(file)) return file != nullptr && !file->failed;
  // A file that lost bytes, now or in an earlier write, does not replace
  // the old contents.
  bool ok = Flush(file) && !file->failed;
  if (ok && !file->deleteOnClose) ok = file->file.Commit();
  file->file.Close();
  file->open = false;
  ResetBuffer(file, 0);
  return ok;
}

bool CloseIfOpen(TextFileRec* file) {
  if (file == nullptr) return false;
  bool ok = CloseHandle(file);
  // Runs after the handle is closed, and also when CloseHandle had already closed the file
  // earlier.
  if (file->deleteOnClose) platform::RemoveFile(file->name);
  return ok;
}

bool Close(TextFileRec*& file) {
  if (file == nullptr) return false;
  bool ok = CloseIfOpen(file);
  Leave(file);
  return ok;
}

bool Reopen(TextFileRec* file) {
  if (file == nullptr) return false;
  if (file->open) CloseHandle(file);
  // Cleared only after CloseHandle, which needs the old mark to decide whether to commit.
  file->failed = false;
  if (!OpenInMode(file->file, file->name, file->mode)) return false;
  file->open = true;
  ApplyHint(file);
  int64_t size = file->file.Size();
  ResetBuffer(file, size > 0 ? static_cast<uint64_t>(size) : 0);
  return true;
}

// Copies whole runs instead of single bytes. With "ab", CR, LF buffered, the LF is found at 3, the
// CR at 2, two characters are copied and index moves on by 4. If the array fills exactly at the
// line end, that line end stays unread and the next call returns 0 with an empty array.
size_t ReadLine(char* characters, size_t size, TextFileRec* file) {
  size_t n = 0;
  if (file != nullptr) {
    while (n < size && Available(file)) {
      const char* p = file->buffer + file->index;
      const size_t run = std::min<size_t>(file->fill - file->index, size - n);
      // The first line feed or carriage return in the run (both searches
      // are vectorised by the library).
      const void* lf = std::memchr(p, '\n', run);
      size_t k = lf == nullptr ? run : static_cast<size_t>(static_cast<const char*>(lf) - p);
      if (const void* cr = std::memchr(p, '\r', k); cr != nullptr) {
        k = static_cast<size_t>(static_cast<const char*>(cr) - p);
      }
      std::memcpy(characters + n, p, k);
      n += k;
      file->index += static_cast<uint32_t>(k);
      // No line end in this run: either the buffer is used up and Available refills it, or the
      // array is full and the loop ends.
      if (k == run) continue;
      if (p[k] == '\n') {
        ++file->index;
        break;
      }
      if (LineFeedFollows(file)) {  // CR LF
        ++file->index;
        // The LF may be the first byte of the next bufferful, so it is loaded before being
        // skipped.
        if (Available(file)) ++file->index;
        break;
      }
      // A lone CR is an ordinary character. There is room for it, since k is below run and run is
      // at most size - n.
      characters[n++] = '\r';
      ++file->index;
    }
  }
  if (n < size) characters[n] = '\0';
  return n;
}

char ReadChar(TextFileRec* file) {
  char c = 0;
  GetChar(c, file);
  return c;
}

bool GetChar(char& character, TextFileRec* file) {
  if (file == nullptr || !Available(file)) return false;
  character = file->buffer[file->index++];
  return true;
}

size_t ReadChars(char* characters, size_t size, TextFileRec* file) {
  return ReadBlock(size, characters, file);
}

size_t ReadBlock(size_t n, char* characters, TextFileRec* file) {
  size_t done = 0;
  if (file == nullptr) return 0;
  while (done < n && Available(file)) {
    size_t k = std::min<size_t>(file->fill - file->index, n - done);
    std::memcpy(characters + done, file->buffer + file->index, k);
    file->index += static_cast<uint32_t>(k);
    done += k;
  }
  return done;
}

// May do real work: Available can flush waiting writes and load the next bufferful.
bool EndOfFile(TextFileRec* file) { return file == nullptr || !Available(file); }

bool WriteBytes(const char* bytes, size_t n, TextFileRec* file) {
  if (!Usable(file)) return false;
  StartWriting(file);
  while (n > 0) {
    // Never 0, because a full buffer is flushed at once and Flush resets index even on failure.
    // With index 16000 and n 1000, 384 bytes go in, the buffer is flushed, and 616 follow.
    size_t k = std::min<size_t>(kBufferSize - file->index, n);
    std::memcpy(file->buffer + file->index, bytes, k);
    file->index += static_cast<uint32_t>(k);
    bytes += k;
    n -= k;
    if (file->index == kBufferSize) Flush(file);
  }
  // True can mean the bytes are merely buffered; a later Flush may still fail.
  return !file->failed;
}

bool WriteString(std::string_view characters, uint32_t n, TextFileRec* file) {
  characters = Text::Chars(characters);
  bool ok = WriteBytes(characters.data(), characters.size(), file);
  for (uint32_t i = 0; i < n && ok; ++i)
    ok = WriteBytes(LineEnd::kChars.data(), LineEnd::kChars.size(), file);
  return ok;
}

bool WriteLine(std::string_view characters, TextFileRec* file) {
  return WriteString(characters, 1, file);
}

bool WriteLn(TextFileRec* file) { return WriteString(std::string_view(), 1, file); }

bool SetPosition(uint64_t position, TextFileRec* file) {
  if (!Usable(file)) return false;
  // Must precede ResetBuffer, which would discard the waiting bytes. The position moves even if
  // this fails.
  bool ok = Flush(file);
  ResetBuffer(file, position);
  return ok;
}

int64_t Size(TextFileRec* file) {
  if (!Usable(file)) return -1;
  int64_t size = file->file.Size();
  // Waiting bytes may overwrite old ones or extend the file, hence the larger value: 50 bytes
  // waiting at 990 of a 1000-byte file give 1040, at 100 still 1000.
  if (file->writing)
    size = std::max<int64_t>(size, static_cast<int64_t>(file->bufferStart + file->index));
  return size;
}

bool GetFileTime(DateRec& date, std::string_view name) {
  platform::FileStamp stamp;
  if (!platform::GetFileStamp(std::string(name), stamp)) return false;
  date.year = stamp.year;
  date.month = static_cast<uint8_t>(stamp.month);
  date.day = static_cast<uint8_t>(stamp.day);
  date.hour = static_cast<uint8_t>(stamp.hour);
  date.minute = static_cast<uint8_t>(stamp.minute);
  date.second = static_cast<uint8_t>(stamp.second);
  return true;
}

// Records closed by CloseHandle alone remain in the chain, so a caller walking it should test
// open.
TextFileRec* FirstOpenFile() { return first; }

}  // namespace TextFile
