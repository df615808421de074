// Raw and paged file access.
//
// WriteBytes writes raw bytes to an open text file (the XML file writer's
// output). The paged file holds a model file's bytes in memory in pages of
// 1,000,000 bytes, loaded on demand and written back only when asked.
//
// Writing back is crash-safe through a rollback journal beside the file
// (the file's name followed by "-journal"): before any byte of the file is
// overwritten, the bytes it held are saved in the journal and the journal
// is synced. Then the changed bytes are written except the file's first
// byte, the file is synced, and the first byte is written alone and synced
// last: that one-byte write completes the write-back, after which the
// journal is removed. The owner of the file keeps a mark in that byte while
// the file carries changes that are not written back (the model store
// writes "v" there at the first change, through the journal), so a journal
// found beside a file that still begins with the mark belongs to an
// unfinished write-back and is played back by Recover, which restores the
// file as it was when the journal began; beside a file without the mark it
// is left over and removed.
//
// Paths given here are used as they are: the owner resolves a path once
// (platform::ResolvePath) and passes the resolved name, so that the file,
// its journal and every removal name one folder.
//
// Memory for pages comes from the system in 2 MB blocks. The blocks of
// pages released are kept for the next pages loaded, of this file or
// another, up to kFileLimit bytes in all: the system zeroes a fresh block
// at its first touch, which costs as much as reading the page. When the
// system has no memory for a block, the read or write that needed the page fails, with -99 and a
// text that says so, and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"
#include "platform/MappedBlock.h"

struct TextFileRec;
struct TextRec;

// One page of the file in memory. Changes are tracked in blocks of 4096
// bytes, so that writing back (and the journal) costs what was changed,
// not whole pages.
struct PageBuffer {
  // A page's changes are tracked per 4096 bytes: write-back and journal cost what changed.
  static constexpr uint32_t kBlockSize = 4096;
  static constexpr uint32_t kBlocks = (1000000 + kBlockSize - 1) / kBlockSize;  // 245
  uint32_t length = 0;       // bytes of the page that hold data
  bool changed = false;
  uint64_t changedBlocks[(kBlocks + 63) / 64] = {};
  uint8_t* data = nullptr;   // RandomFile::kPageSize bytes in a chunk, zero beyond length
};

// Memory for two neighbouring pages: one 2 MB block aligned so that the
// system can back it with a huge page (fewer faults when pages load, fewer
// address-translation misses when records are reached at random).
struct PageChunk {
  static constexpr size_t kSize = 2 * 1024 * 1024;  // two pages in one huge-page mapping
  platform::MappedBlock block;  // zero when made
  // Taken again after a file released it (see RandomFile's chunks kept):
  // its bytes are those of pages before, so a page loaded into it is
  // zeroed where the file does not fill it.
  bool reused = false;
};

struct PagedFile {
  platform::File* file = nullptr;  // owned by the caller, who closes it
  std::string journalPath;
  uint64_t fileSize = 0;           // at opening, updated after each write-back
  uint32_t page = 0;               // the position: page number and offset
  uint32_t offset = 0;
  int32_t highestPage = -1;        // highest page number loaded so far
  std::unique_ptr<std::unique_ptr<PageBuffer>[]> pages;  // kMaxPages slots
  std::unique_ptr<std::unique_ptr<PageChunk>[]> chunks;  // page i lies in chunk i / 2
  // The data of each loaded page (nullptr for one not loaded), so that a
  // record is reached in one step, without going through its PageBuffer.
  std::unique_ptr<uint8_t*[]> pageData;                  // kMaxPages slots

  // Whether write-backs go through the rollback journal. Not for a new file
  // that nobody sees yet (written under a temporary name and given its own
  // only when complete): a crash leaves nothing that anyone would read, so
  // there is nothing to roll back.
  bool journaled = true;
  // The rollback journal while one is open.
  platform::File journal;
  bool journalActive = false;
  bool journalFolderSynced = false;
  uint64_t journalEnd = 0;
  uint64_t journalBase = 0;  // the file's size when the journal began
};

namespace RandomFile {

// Writes n bytes of characters to file when it is open for writing; does
// nothing otherwise. True when the bytes were taken.
bool WriteBytes(size_t n, const char* characters, TextFileRec* file);

// The largest file served, 1 GiB: model files stay below it (positions
// from it on name short-term records, never bytes of the file).
constexpr uint64_t kFileLimit = uint64_t{1} << 30;
// A page in memory: a million bytes keeps the page table short and makes
// one read per megabyte touched.
constexpr uint32_t kPageSize = 1000000;
// The pages that cover kFileLimit: a position beyond them is no file's.
constexpr uint32_t kMaxPages = static_cast<uint32_t>((kFileLimit + kPageSize - 1) / kPageSize);

// The journal's name for a file.
std::string JournalPath(const std::string& path);

std::unique_ptr<PagedFile> Open(platform::File& file, const std::string& path);
void SetPosition(PagedFile& pf, uint32_t position);
uint32_t Position(const PagedFile& pf);
// Copy n bytes at the position and advance it, loading pages as needed.
// False when a page cannot be read, finds no memory, or lies beyond the
// last page slot.
bool Read(PagedFile& pf, void* buffer, uint32_t n);
bool Write(PagedFile& pf, const void* buffer, uint32_t n);
inline bool ReadAt(PagedFile& pf, uint32_t position, void* buffer, uint32_t n) {
  SetPosition(pf, position);
  return Read(pf, buffer, n);
}
inline bool WriteAt(PagedFile& pf, uint32_t position, const void* buffer, uint32_t n) {
  SetPosition(pf, position);
  return Write(pf, buffer, n);
}
// The n bytes at a position in place, loading their page when absent;
// nullptr when they run on into the next page or the page cannot be read.
// Valid until the pages are released.
const uint8_t* View(PagedFile& pf, uint32_t position, uint32_t n);
// The n bytes at a position in place when their page is loaded and holds
// them all; nullptr otherwise (View and Read then load the page). Costs no
// call and one load besides the bytes' own.
inline const uint8_t* Loaded(const PagedFile& pf, uint32_t position, uint32_t n) {
  const uint32_t index = position / kPageSize, offset = position % kPageSize;
  if (index >= kMaxPages || n > kPageSize - offset) return nullptr;
  uint8_t* data = pf.pageData[index];
  return data == nullptr ? nullptr : data + offset;
}
// The larger of the file size and the current position.
uint64_t Size(const PagedFile& pf);
// The characters of a text and a 0 byte.
bool WriteText(PagedFile& pf, const TextRec* text);
// The bytes up to the first 0 byte, reading at most limit bytes (the 0
// byte included); false when no 0 byte comes within them.
bool ReadText(PagedFile& pf, TextRec* text, uint32_t limit);

// True once when a page found no memory since the last call: the error
// state then holds that failure, which the caller keeps instead of its own.
// (Inline: every record access of the model store asks.)
inline bool memoryFailed = false;
inline bool TakeMemoryFailure() {
  bool failed = memoryFailed;
  memoryFailed = false;
  return failed;
}

// Writes the changed pages back (crash-safe, see above; without the journal
// when the file is not journaled), and frees every page with release.
// Afterwards the file size is read again.
bool FlushPages(PagedFile& pf, bool release);
// Writes back the changed pages without freeing them.
bool Flush(PagedFile& pf);
// Passes a record access on to the paged file: positions it.
void Forward(uint32_t position, PagedFile& pf);
// FlushPages with release, then frees the paged file (the file stays open).
bool Close(std::unique_ptr<PagedFile>& pf);

// Writes bytes straight into the file (and into the page, when loaded),
// saving what they replace in the journal first (when journaled). Used for
// the mark that a file carries changes, which must reach the file at once.
bool WriteThrough(PagedFile& pf, uint32_t position, const void* bytes, uint32_t n);

enum class Recovery {
  None,        // no journal, or one that is not to be played back (removed)
  RolledBack,  // the file is back as it was when the journal began
  Failed,      // a journal to be played back could not be
};
// Plays back a journal left behind for the file open in `file` (which must
// be open for writing for a playback to succeed): a complete journal
// written for this very file, while the file's first byte is `mark` (any
// first byte when mark is -1). Other journals are removed. The file is cut
// back to its size of then before the saved bytes are written back, so
// that a playback cut short leaves the mark and the journal for the next.
// A playback that failed names where: its step ("opening the journal",
// "reading a record", "cutting the file back", "restoring a record",
// "syncing the file", "removing the journal") and the journal offset it
// had reached (the record's start while reading or restoring one).
struct RecoveryFailure {
  const char* step = nullptr;
  uint64_t offset = 0;
  std::string Text() const;  // "<step> at journal offset <offset>"
};
Recovery Recover(platform::File& file, const std::string& path, int mark = -1,
                 RecoveryFailure* failure = nullptr);
// A journal that Recover would play back exists.
bool JournalIsHot(const platform::File& file, const std::string& path, int mark = -1);
// Forgets an open journal without removing it (after a failed write-back,
// before Recover plays it back).
void AbandonJournal(PagedFile& pf);
bool HasJournal(const std::string& path);

}  // namespace RandomFile
