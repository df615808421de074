/*
 * Stores named byte streams in one container file of fixed-size records linked into chains, and
 * offers path and folder helpers beside it. An MFileRec buffers one record: reading follows the
 * links through Load, and writing appends to the chain's last record through PutBytes and
 * StartRecord. The directory is itself a chain, right after the signature, and names the first
 * record of each entry's chain. A container and its entries share one SharedFile, whose failed
 * flag carries write errors to the owner's Close.
 */
#include "foundation/MFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Cp1252.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "platform/Folders.h"
#include "platform/Path.h"

namespace MFile {
namespace {

// Byte offsets in a record's header: two 4-byte links, one byte of kind, then a 4-byte count at
// the odd offset 9, ending at byte 13. The data follows the header.
constexpr uint32_t kPrevious = 0;
constexpr uint32_t kNext = 4;
constexpr uint32_t kKind = 8;
constexpr uint32_t kUsed = 9;
constexpr char kSignature[kSignatureSize] = {'E', 'M', 'F', '1'};

using Cp1252::IsPathSeparator;

// Cuts the text to fit and always ends it with a zero: "abcdef" into 4 bytes gives "abc". The move
// copes with text that lies in the destination buffer itself.
void Put(char* characters, size_t size, std::string_view text) {
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memmove(characters, text.data(), n);
  characters[n] = '\0';
}

uint32_t GetU32(const uint8_t* p) { return LittleEndian::Get32(p); }
void SetU32(uint8_t* p, uint32_t value) { LittleEndian::Put32(p, value); }

uint32_t Used(const MFileRec* file) { return GetU32(file->record + kUsed); }
uint32_t Next(const MFileRec* file) { return GetU32(file->record + kNext); }

uint64_t FileSize(const MFileRec* file) {
  int64_t size = file->shared->file.Size();
  // A size that cannot be read counts as 0, which makes every record position invalid.
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// A record position the file can hold: 4 + k * 525 with the whole record
// before the end of the file.
bool ValidPosition(uint32_t position, uint64_t fileSize) {
  // In a file of 1054 bytes, 4 and 529 are valid and 1054 is not. The sum is taken in 64 bits so
  // that a position near the 32-bit limit cannot wrap around.
  return position >= kSignatureSize && (position - kSignatureSize) % kRecordSize == 0 &&
         uint64_t{position} + kRecordSize <= fileSize;
}

// Reads a record's header (or the whole record) and checks its fields.
bool ReadRecord(const MFileRec* file, uint32_t position, uint8_t* record, uint32_t length,
                uint64_t fileSize) {
  if (!ValidPosition(position, fileSize)) return false;
  if (!file->shared->file.ReadAt(position, record, length)) return false;
  const uint32_t next = GetU32(record + kNext);
  // The used count is later the length of copies out of the record buffer, so one above kDataSize
  // must not get through. A next link of 0 ends the chain.
  return GetU32(record + kUsed) <= kDataSize && (next == 0 || ValidPosition(next, fileSize));
}

// Loads a record into the buffer, writing a changed one out first.
bool Load(MFileRec* file, uint32_t position) {
  if (!Flush(file)) return false;
  // Reading into a local record first leaves the buffer and its position as they were when the
  // read fails.
  uint8_t record[kRecordSize];
  if (!ReadRecord(file, position, record, kRecordSize, FileSize(file))) return false;
  std::memcpy(file->record, record, kRecordSize);
  file->current = position;
  file->readPosition = 0;
  return true;
}

// Follows a chain from its first record to its last, remembering the last,
// then loads the first record for reading. False for a chain that leaves the
// file, loops or holds a bad used count.
bool StartChain(MFileRec* file, uint32_t first) {
  const uint64_t fileSize = FileSize(file);
  const uint64_t records =
      fileSize < kSignatureSize ? 0 : (fileSize - kSignatureSize) / kRecordSize;
  uint32_t position = first;
  uint64_t steps = 0;
  for (;;) {
    uint8_t header[kHeaderSize];
    // A chain without a loop has at most as many steps as the file has records. With 1054 bytes
    // that is 2, so a third step proves that a record came up twice.
    if (++steps > records || !ReadRecord(file, position, header, kHeaderSize, fileSize))
      return false;
    const uint32_t next = GetU32(header + kNext);
    if (next == 0) break;
    position = next;
  }
  file->first = first;
  file->last = position;
  // Load flushes first, and this object has no record in its buffer yet that could be written.
  file->changed = false;
  if (!Load(file, first)) return false;
  file->atEnd = Used(file) == 0;
  return true;
}

// Makes a new record of the chain at the end of the file, linked after the
// full current one, and makes it current. Both are on disk at once, so that
// every object sharing the file takes its next record beyond it.
bool StartRecord(MFileRec* file) {
  const uint64_t size = FileSize(file);
  // New records go exactly at the end of the file, so the end must lie on a record boundary, and
  // the position has to fit the 32-bit links.
  if (size < kSignatureSize || (size - kSignatureSize) % kRecordSize != 0 ||
      size > 0xFFFFFFFFu - kRecordSize) {
    return false;
  }
  const auto position = static_cast<uint32_t>(size);
  uint8_t record[kRecordSize] = {};
  // The kind comes from the current record or, for a new chain, from the buffer that NewChain
  // prepared.
  record[kKind] = file->record[kKind];
  // A current position of 0 means that the chain has no record yet; 0 is where the signature lies.
  if (file->current != 0) {
    // The full record gets its forward link and is written now, because the new record is about to
    // replace it in the buffer.
    SetU32(file->record + kNext, position);
    file->changed = true;
    if (!Flush(file)) return false;
    SetU32(record + kPrevious, file->current);
  }
  if (!file->shared->file.WriteAt(position, record, kRecordSize)) {
    file->shared->failed = true;
    return false;
  }
  std::memcpy(file->record, record, kRecordSize);
  if (file->current == 0) file->first = position;
  file->current = file->last = position;
  file->readPosition = 0;
  file->changed = false;
  return true;
}

// An object on a file, held until complete (Close or Release frees it).
std::unique_ptr<MFileRec> NewObject(std::shared_ptr<SharedFile> shared, bool owner) {
  auto file = Memory::New<MFileRec>();
  file->shared = std::move(shared);
  file->owner = owner;
  return file;
}

// A chain object on the container's file starting a new chain of a kind.
std::unique_ptr<MFileRec> NewChain(const std::shared_ptr<SharedFile>& shared, uint8_t kind, bool owner) {
  auto file = NewObject(shared, owner);
  // Must come before StartRecord, which copies the kind from the buffer into the first record.
  file->record[kKind] = kind;
  if (!StartRecord(file.get())) return nullptr;
  return file;
}

// Reads one directory entry; false at the end of the directory, and sets
// damaged when an entry is cut short or its name is too long.
bool ReadEntry(MFileRec* container, char (&name)[kMaxNameLength + 1], uint32_t& length,
               uint32_t& position, bool& damaged) {
  damaged = false;
  // The end of the chain at an entry boundary is the normal end of the directory, so damaged stays
  // false.
  if (container->atEnd) return false;
  uint8_t word[4];
  // Assumed until the whole entry has been read, so each early return below reports damage. An
  // entry is a 4-byte length, the name and a 4-byte position: 11 bytes for "abc".
  damaged = true;
  if (!Read(4, word, container)) return false;
  length = GetU32(word);
  // The length is checked before the name is read, which keeps the name and its closing zero
  // within the array.
  if (length > kMaxNameLength || !Read(length, name, container) || !Read(4, word, container)) {
    return false;
  }
  damaged = false;
  name[length] = '\0';
  position = GetU32(word);
  return true;
}

// Write position of a chain: the end of its last record.
bool ToChainEnd(MFileRec* file) {
  // When the last record is already loaded, the buffer may hold bytes not yet on disk, and they
  // stay in place. The last position is this object's own knowledge of the chain.
  if (file->current == file->last) return true;
  if (!Load(file, file->last)) return false;
  file->readPosition = Used(file);
  return true;
}

}  // namespace

// ---- Paths and folders ----

void SplitPath(PathParts& parts, std::string_view path) {
  path = Text::Chars(path);
  while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
  std::string_view drive;
  // Text up to the first colon is the drive. Without a colon, a path starting with two separators
  // gives server and share as the drive: \\server\share\dir\a.txt splits into \\server\share,
  // \dir\, a and .txt.
  size_t colon = path.find(':');
  if (colon != std::string_view::npos) {
    drive = path.substr(0, colon + 1);
  } else if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
    size_t server = path.find_first_of("\\/", 2);
    size_t share =
        server == std::string_view::npos ? server : path.find_first_of("\\/", server + 1);
    drive = path.substr(0, share);
  }
  path.remove_prefix(drive.size());
  size_t last = path.find_last_of("\\/");
  std::string_view folder =
      last == std::string_view::npos ? std::string_view() : path.substr(0, last + 1);
  path.remove_prefix(folder.size());
  // Searched only after the folder is cut off, so a dot in a folder name is no extension. The last
  // dot counts: a.b.txt gives the name a.b and the extension .txt, dot included.
  size_t dot = path.find_last_of('.');
  std::string_view name = path.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : path.substr(dot);
  Put(parts.drive, sizeof parts.drive, drive);
  Put(parts.folder, sizeof parts.folder, folder);
  Put(parts.name, sizeof parts.name, name);
  Put(parts.extension, sizeof parts.extension, extension);
}

bool CreatePath(std::string_view path) {
  path = Text::Chars(path);
  // Only parts followed by a separator become folders: a/b/c.txt creates a and a/b. Starting at 1
  // keeps a leading separator from giving an empty prefix.
  for (size_t i = 1; i < path.size(); ++i) {
    if (!IsPathSeparator(path[i])) continue;
    std::string prefix(path.substr(0, i));
    if (IsPathSeparator(prefix.back())) continue;  // a doubled separator
    if (!platform::IsFolder(prefix) && !platform::CreateFolder(prefix)) return false;
  }
  return true;
}

bool DirectoryExists(std::string_view path) {
  std::string folder(Text::Chars(path));
  if (folder.empty()) return false;
  // A lone separator is kept, since it names the root folder.
  if (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return platform::IsFolder(folder);
}

// Shortens the path in place by at most one separator and returns the new length.
size_t StripBackslash(char* path) {
  size_t length = std::strlen(path);
  if (length > 0 && IsPathSeparator(path[length - 1])) path[--length] = '\0';
  return length;
}

bool CreateDirectory(std::string_view path) {
  std::string folder(Text::Chars(path));
  if (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return !folder.empty() && platform::CreateFolder(folder);
}

bool CopyFile(std::string_view destination, std::string_view source) {
  // The order of the arguments turns round here: the platform call takes the source first.
  return platform::CopyFile(std::string(Text::Chars(source)),
                            std::string(Text::Chars(destination)));
}

bool CopyIfDifferent(std::string_view destination, std::string_view source) {
  // Equal names give false without any copy, so false does not always mean that a copy failed.
  if (Text::Chars(destination) == Text::Chars(source)) return false;
  return CopyFile(destination, source);
}

bool MoveFile(std::string_view newName, std::string_view oldName) {
  return platform::MoveFile(std::string(Text::Chars(oldName)), std::string(Text::Chars(newName)));
}

bool DeleteFile(std::string_view name) {
  return platform::RemoveFile(std::string(Text::Chars(name)));
}

void WindowsDirectory(char* path, size_t size) {
  Put(path, size, platform::InternalName(platform::WindowsFolder()));
}

void SystemDirectory(char* path, size_t size) {
  Put(path, size, platform::InternalName(platform::SystemFolder()));
}

void ProgramFolder(char* path, size_t size) {
  Put(path, size, platform::InternalName(platform::ProgramFolder()));
}

void JoinFolder(char* path, size_t size, std::string_view folder, std::string_view name) {
  folder = Text::Chars(folder);
  size_t last = folder.find_last_of("\\/");
  std::string joined(folder);
  joined += Text::Chars(name);
  joined += last == std::string_view::npos ? '/' : folder[last];
  Put(path, size, joined);
}

bool FindFiles(std::string_view pattern, std::string_view folder, FileRoutine routine,
               void* context) {
  std::vector<platform::FolderEntry> entries;
  if (routine == nullptr ||
      !platform::ListFolder(std::string(Text::Chars(folder)), Text::Chars(pattern), entries)) {
    return false;
  }
  // The listing is complete before the first call, so the routine may add or remove files. True
  // means that the routine stopped the walk; a full walk and a failed listing both give false.
  for (const platform::FolderEntry& entry : entries) {
    if (!entry.folder && routine(entry.name, context)) return true;
  }
  return false;
}

// ---- The container ----

bool Open(MFileRec*& container, std::string_view name, uint8_t mode) {
  // Set first, so that every failure below leaves the caller with null.
  container = nullptr;
  auto shared = std::make_shared<SharedFile>();
  if (!TextFile::OpenInMode(shared->file, Text::Chars(name), mode)) return false;
  char signature[kSignatureSize];
  if (!shared->file.ReadAt(0, signature, kSignatureSize) ||
      std::memcmp(signature, kSignature, kSignatureSize) != 0) {
    return false;
  }
  auto file = NewObject(shared, true);
  // The directory's first record always lies directly behind the signature.
  if (!StartChain(file.get(), kSignatureSize)) return false;
  container = file.release();
  return true;
}

bool Create(MFileRec*& container, std::string_view name) {
  container = nullptr;
  auto shared = std::make_shared<SharedFile>();
  if (!shared->file.CreateReplacing(std::string(Text::Chars(name)))) return false;
  // The signature must be there before the first record: StartRecord places that record at the end
  // of the file, which is then position 4, where Open expects it.
  if (!shared->file.WriteAt(0, kSignature, kSignatureSize)) return false;
  container = NewChain(shared, kDirectoryChain, true).release();
  return container != nullptr;
}

bool CreatePlain(MFileRec*& file, std::string_view name) {
  file = nullptr;
  auto shared = std::make_shared<SharedFile>();
  if (!shared->file.CreateReplacing(std::string(Text::Chars(name)))) return false;
  auto made = NewObject(shared, true);
  // A plain file has no signature, records or links. The record buffer only collects its bytes,
  // and the reading calls refuse it.
  made->chained = false;
  file = made.release();
  return true;
}

bool ForEachEntry(EntryRoutine routine, void* context, MFileRec* container) {
  if (container == nullptr || !container->chained || !Rewind(container)) return false;
  char name[kMaxNameLength + 1];
  uint32_t length, position;
  bool damaged;
  // The walk uses the container's own read position, so a routine that opens or adds entries in
  // the same container can disturb it.
  while (ReadEntry(container, name, length, position, damaged)) {
    if (routine != nullptr && !routine(std::string_view(name, length), context)) return true;
  }
  // An early stop by the routine counts as success; only a damaged directory makes a started walk
  // fail.
  return !damaged;
}

bool OpenEntry(MFileRec*& entry, std::string_view name, MFileRec* container) {
  entry = nullptr;
  name = Text::Chars(name);
  if (container == nullptr || !container->chained || !Rewind(container)) return false;
  char found[kMaxNameLength + 1];
  uint32_t length, position;
  bool damaged;
  while (ReadEntry(container, found, length, position, damaged)) {
    // Names must match exactly, case included, and the earliest of several equal names is taken.
    if (std::string_view(found, length) != name) continue;
    // The entry shares the container's file but does not own it, so closing it commits nothing.
    auto file = NewObject(container->shared, false);
    if (!StartChain(file.get(), position)) return false;
    entry = file.release();
    return true;
  }
  return false;
}

bool NewEntry(MFileRec*& entry, std::string_view name, MFileRec* container) {
  entry = nullptr;
  name = Text::Chars(name);
  if (container == nullptr || !container->chained || name.size() > kMaxNameLength) return false;
  auto file = NewChain(container->shared, kEntryChain, false);
  // The entry's first record is made before the directory names it. The fields are in the order
  // ReadEntry expects; the pair's first value is not written. The directory bytes may wait in the
  // container's buffer until its next flush.
  if (file == nullptr || !WriteCounted(Pair{0, file->first}, name, container)) return false;
  entry = file.release();
  return true;
}

// ---- Reading ----

bool Read(uint32_t count, void* bytes, MFileRec* file) {
  // A short read gives false, yet the bytes that were there have been consumed.
  return file != nullptr && file->chained && ReadSome(count, bytes, file) == count;
}

uint32_t ReadSome(uint32_t count, void* bytes, MFileRec* file) {
  if (file == nullptr || !file->chained) return 0;
  auto* out = static_cast<uint8_t*>(bytes);
  uint32_t done = 0;
  // One request may span records: with 3 unread bytes here and 8 wanted, it copies 3, loads the
  // next record and copies 5.
  while (!file->atEnd && done < count) {
    const uint32_t used = Used(file);
    if (file->readPosition < used) {
      const uint32_t n = std::min(used - file->readPosition, count - done);
      std::memcpy(out + done, file->record + kHeaderSize + file->readPosition, n);
      file->readPosition += n;
      done += n;
    } else if (Next(file) != 0) {
      if (!Load(file, Next(file))) file->atEnd = true;  // a damaged chain ends here
    } else {
      file->atEnd = true;
    }
  }
  // The end is noted as soon as the last byte is taken, not on the next attempt. ReadEntry relies
  // on this to tell a finished directory from a cut-off entry.
  if (!file->atEnd && file->readPosition == Used(file) && Next(file) == 0) file->atEnd = true;
  return done;
}

bool ReadChars(char* characters, size_t size, MFileRec* file) {
  return size <= 0xFFFFFFFFu && Read(static_cast<uint32_t>(size), characters, file);
}

bool ReadWord(uint16_t& word, MFileRec* file) {
  uint8_t bytes[2];
  if (!Read(2, bytes, file)) return false;
  word = LittleEndian::Get16(bytes);
  return true;
}

bool ReadString(char* characters, size_t size, MFileRec* file) {
  size_t n = 0;
  for (;;) {
    char c;
    if (!Read(1, &c, file)) {
      if (size > 0) characters[std::min(n, size - 1)] = '\0';
      return false;
    }
    if (c == '\0') break;
    // Characters that do not fit are dropped but still read up to the zero, so the next read
    // starts behind the string. With size 4, "abcdef" is stored as "abc".
    if (n + 1 < size) characters[n] = c;
    ++n;
  }
  if (size > 0) characters[std::min(n, size - 1)] = '\0';
  return true;
}

bool AtEnd(const MFileRec* file) { return file == nullptr || file->atEnd; }

bool Rewind(MFileRec* file) {
  if (file == nullptr || !file->chained || file->first == 0) return false;
  // When the first record is already loaded it is not read again, which keeps unsaved changes in
  // the buffer.
  if (file->current != file->first && !Load(file, file->first)) return false;
  file->readPosition = 0;
  file->atEnd = Used(file) == 0;
  return true;
}

// ---- Writing ----

bool PutBytes(const void* bytes, size_t n, MFileRec* file) {
  if (file == nullptr) return false;
  const auto* in = static_cast<const uint8_t*>(bytes);
  if (!file->chained) {
    while (n > 0) {
      uint32_t used = Used(file);
      if (used == kDataSize && !Flush(file)) return false;
      // Read again because Flush sets the count of a plain file back to 0.
      used = Used(file);
      const auto k = static_cast<uint32_t>(std::min<size_t>(kDataSize - used, n));
      std::memcpy(file->record + kHeaderSize + used, in, k);
      SetU32(file->record + kUsed, used + k);
      in += k;
      n -= k;
    }
    return true;
  }
  // Writing always appends, wherever reading had got to, and may therefore move the object to the
  // last record.
  if (!ToChainEnd(file)) return false;
  while (n > 0) {
    // A record is added only when more bytes are waiting: with 12 bytes free and 20 to write, 12
    // go here and 8 into a new record.
    if (Used(file) == kDataSize && !StartRecord(file)) return false;
    const uint32_t used = Used(file);
    const auto k = static_cast<uint32_t>(std::min<size_t>(kDataSize - used, n));
    std::memcpy(file->record + kHeaderSize + used, in, k);
    SetU32(file->record + kUsed, used + k);
    file->changed = true;
    in += k;
    n -= k;
  }
  // The appended bytes can now be read, so an end noted earlier no longer holds.
  file->atEnd = false;
  return true;
}

bool WriteWord(uint16_t word, MFileRec* file) {
  // Low byte first, as ReadWord expects: 0x1234 is stored as 34 12.
  const uint8_t bytes[2] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
  return PutBytes(bytes, 2, file);
}

bool WriteString(std::string_view characters, MFileRec* file) {
  characters = Text::Chars(characters);
  const char zero = '\0';
  // The closing zero is the only mark of the string's length in the file.
  return PutBytes(characters.data(), characters.size(), file) && PutBytes(&zero, 1, file);
}

bool WriteCounted(const Pair& pair, std::string_view characters, MFileRec* file) {
  characters = Text::Chars(characters);
  if (characters.size() > 0xFFFFFFFFu) return false;
  uint8_t count[4], second[4];
  SetU32(count, static_cast<uint32_t>(characters.size()));
  SetU32(second, pair.second);
  return PutBytes(count, 4, file) && PutBytes(characters.data(), characters.size(), file) &&
         PutBytes(second, 4, file);
}

bool Flush(MFileRec* file) {
  if (file == nullptr) return false;
  if (!file->chained) {
    const uint32_t used = Used(file);
    // With nothing waiting, the answer still reports an earlier failed write.
    if (used == 0) return !file->shared->failed;
    bool ok = file->shared->file.WriteAt(file->plainPosition, file->record + kHeaderSize, used);
    if (!ok) file->shared->failed = true;
    file->plainPosition += used;
    // Empties the buffer, so the next bytes start at its beginning and go to the advanced file
    // position.
    SetU32(file->record + kUsed, 0);
    return ok;
  }
  if (!file->changed) return true;
  bool ok = file->shared->file.WriteAt(file->current, file->record, kRecordSize);
  if (!ok) file->shared->failed = true;
  // Cleared even after a failed write, so a later Flush returns true; the failure lives on in the
  // shared flag.
  file->changed = false;
  return ok;
}

bool Close(MFileRec*& file) {
  if (file == nullptr) return false;
  bool ok = Flush(file);
  // The file is committed only if no object sharing it has had a failed write. Entries must be
  // released before this, because their last bytes reach the file only through their own flush.
  if (file->owner) ok = !file->shared->failed && file->shared->file.Commit() && ok;
  Memory::Delete(file);
  return ok;
}

bool Release(MFileRec*& entry) {
  if (entry == nullptr) return false;
  // Reports only this entry's last flush; failures from earlier writes show up when the owner is
  // closed.
  bool ok = Flush(entry);
  Memory::Delete(entry);
  return ok;
}

}  // namespace MFile
