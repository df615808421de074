/*
 * Buffers a file in pages loaded on first use, with a rollback journal that lets an interrupted
 * flush be undone. Read and Write work on the pages at the current position and mark what changed.
 * Flush saves the old bytes to the journal and syncs it, writes and syncs the file, then removes
 * the journal, which commits the change. WriteThrough writes to the file at once under the same
 * journal, which then stays open until the next flush. Recover restores the old bytes and size
 * from a leftover journal, so it must run before Open takes the file's size.
 */
#include "modelstore/RandomFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/Text.h"
#include "modelstore/LittleEndian.h"
#include "platform/FileLock.h"
#include "platform/NewFile.h"

PageBuffer::PageBuffer() {
  // calloc hands out fresh zero pages for blocks this large without
  // clearing them byte by byte.
  data = static_cast<uint8_t*>(std::calloc(RandomFile::kPageSize, 1));
  // The destructor frees the block with free, so it must come from calloc and not from new.
  if (data == nullptr) throw std::bad_alloc();
}

PageBuffer::~PageBuffer() { std::free(data); }

namespace RandomFile {
namespace {

// One hook for the whole process, shared by all open files; null means that steps go unreported.
// It is called before the step it names, so a hook that stops there leaves that step undone.
StepHook stepHook = nullptr;

void AtStep(Step step, int descriptor, uint64_t offset, uint64_t length) {
  if (stepHook != nullptr) stepHook(step, descriptor, offset, length);
}

// Journal layout (little-endian):
//   header: "VARNJRNL", original file size u64, device u64, inode u64,
//           checksum u32 of the 32 bytes before it
//   records: file offset u64, length u32, checksum u32 of the 12 bytes
//            before it and the data, then the data (the bytes the file held)
constexpr uint8_t kMagic[8] = {'V', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
// The sums of the fields above: 8 + 8 + 8 + 8 + 4 = 36 for the header and 8 + 4 + 4 = 16 for a
// record's head.
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kRecordHead = 16;

// One byte's entry of the reflected CRC-32 table, worked out bit by bit. For 0x80, seven shifts
// bring the bit down to 1, and the eighth step gives 0xEDB88320.
uint32_t CrcTableEntry(uint32_t c) {
  for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

const uint32_t* CrcTable() {
  // Built on the first call; C++ runs the initialisation of a local static once, even with several
  // threads.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = CrcTableEntry(i);
    return t;
  }();
  return table.data();
}

// Can be continued over split data: the inversion on entry cancels the one on return, so
// Crc(Crc(0, a), b) equals the checksum of a followed by b. The records rely on this to cover head
// and data in one sum.
uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  const uint32_t* table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// The page at an index, read from the file on first use. What lies past the file's end stays zero,
// and length tells how many bytes are real. Null for an index out of range or a failed read; the
// slot then stays empty, so a later call tries again.
PageBuffer* GetPage(PagedFile& pf, uint32_t index) {
  if (index >= kMaxPages) return nullptr;
  std::unique_ptr<PageBuffer>& slot = pf.pages[index];
  if (slot) return slot.get();
  auto page = std::make_unique<PageBuffer>();
  uint64_t start = static_cast<uint64_t>(index) * kPageSize;
  if (start < pf.fileSize) {
    uint64_t want = std::min<uint64_t>(kPageSize, pf.fileSize - start);
    long got = pf.file->ReadSome(start, page->data, want);
    if (got < 0) return nullptr;
    page->length = static_cast<uint32_t>(got);
  }
  // The loops over the pages stop at highestPage, so a page stored without raising it would not be
  // flushed or released.
  if (static_cast<int32_t>(index) > pf.highestPage) pf.highestPage = static_cast<int32_t>(index);
  slot = std::move(page);
  return slot.get();
}

// Does nothing while a journal is active, so one journal covers all writes up to the next flush.
// The header is not synced here; SyncJournal must follow before the file is written.
bool BeginJournal(PagedFile& pf) {
  if (pf.journalActive) return true;
  platform::FileIdentity identity;
  if (!platform::IdentityOf(*pf.file, identity)) return false;
  if (!pf.journal.Open(pf.journalPath, platform::OpenMode::Create, 0600)) return false;
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, 8);
  // Recover cuts the file back to this size, which undoes any growth.
  LittleEndian::Put64(header + 8, pf.fileSize);
  LittleEndian::Put64(header + 16, identity.device);
  LittleEndian::Put64(header + 24, identity.inode);
  LittleEndian::Put32(header + 32, Crc(0, header, 32));
  AtStep(Step::JournalWrite, pf.journal.Descriptor(), 0, kHeaderSize);
  if (!pf.journal.WriteAt(0, header, kHeaderSize)) {
    pf.journal.Close();
    ::unlink(pf.journalPath.c_str());
    return false;
  }
  pf.journalActive = true;
  // The journal is a new name in its folder, so the folder needs a sync of its own before that
  // name is sure to survive a crash.
  pf.journalFolderSynced = false;
  pf.journalEnd = kHeaderSize;
  // Kept apart from fileSize, which WriteThrough can raise while the journal is active.
  pf.journalBase = pf.fileSize;
  return true;
}

// Saves the file's present bytes in [offset, offset + n), as far as they
// lie within the size the file had when the journal began.
bool SaveOriginal(PagedFile& pf, uint64_t offset, uint64_t n, std::vector<uint8_t>& buffer) {
  // Bytes past the old end need no record, as recovery truncates them away. With a journalBase of
  // 1000, a change of 200 bytes at 900 saves only the first 100.
  if (offset >= pf.journalBase) return true;
  n = std::min(n, pf.journalBase - offset);
  buffer.resize(kRecordHead + n);
  uint8_t* head = buffer.data();
  LittleEndian::Put64(head, offset);
  LittleEndian::Put32(head + 8, static_cast<uint32_t>(n));
  // Read from the file and not from the page, which already holds the new bytes.
  if (!pf.file->ReadAt(offset, head + kRecordHead, n)) return false;
  uint32_t crc = Crc(0, head, 12);
  crc = Crc(crc, head + kRecordHead, n);
  LittleEndian::Put32(head + 12, crc);
  AtStep(Step::JournalWrite, pf.journal.Descriptor(), pf.journalEnd, buffer.size());
  if (!pf.journal.WriteAt(pf.journalEnd, buffer.data(), buffer.size())) return false;
  // Moved on only after a complete write, so the next record overwrites a failed one.
  pf.journalEnd += buffer.size();
  return true;
}

// Must succeed before the file is changed under the records just saved; otherwise a crash could
// leave new bytes in the file with no old ones to restore.
bool SyncJournal(PagedFile& pf) {
  AtStep(Step::JournalSync, pf.journal.Descriptor(), 0, pf.journalEnd);
  if (!pf.journal.Sync()) return false;
  if (!pf.journalFolderSynced) {
    if (!platform::SyncFolder(platform::FolderOf(pf.journalPath))) return false;
    pf.journalFolderSynced = true;
  }
  return true;
}

// The commit point: once the name is gone, recovery has nothing to roll back. The file must be
// synced before this. A journal already missing counts as removed.
bool EndJournal(PagedFile& pf) {
  AtStep(Step::JournalRemove, pf.journal.Descriptor(), 0, pf.journalEnd);
  pf.journal.Close();
  pf.journalActive = false;
  if (::unlink(pf.journalPath.c_str()) != 0 && errno != ENOENT) return false;
  return platform::SyncFolder(platform::FolderOf(pf.journalPath));
}

// Drops pages whether changed or not, so it may only follow a successful write of the changes.
void ReleasePages(PagedFile& pf) {
  for (int32_t i = 0; i <= pf.highestPage; ++i) pf.pages[i].reset();
  pf.highestPage = -1;
}

}  // namespace

std::string JournalPath(const std::string& path) { return path + "-journal"; }

// Keeps a pointer to the caller's file, which must outlive the result. No page is read yet, and a
// size that cannot be determined counts as 0.
std::unique_ptr<PagedFile> Open(platform::File& file, const std::string& path) {
  auto pf = std::make_unique<PagedFile>();
  pf->file = &file;
  pf->journalPath = JournalPath(path);
  pf->pages = std::make_unique<std::unique_ptr<PageBuffer>[]>(kMaxPages);
  int64_t size = file.Size();
  pf->fileSize = size < 0 ? 0 : static_cast<uint64_t>(size);
  return pf;
}

// Touches no page; a position beyond the last allowed page shows up as a failure of the next Read
// or Write.
void SetPosition(PagedFile& pf, uint32_t position) {
  pf.page = position / kPageSize;
  pf.offset = position % kPageSize;
}

uint32_t Position(const PagedFile& pf) { return pf.page * kPageSize + pf.offset; }

// Crosses page borders piece by piece. Reading past the file's end succeeds and gives zero bytes,
// so callers must check the size themselves. After a failure the position may have moved part of
// the way.
bool Read(PagedFile& pf, void* buffer, uint32_t n) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    PageBuffer* page = GetPage(pf, pf.page);
    if (page == nullptr) return false;
    uint32_t take = std::min(n, kPageSize - pf.offset);
    std::memcpy(out, page->data + pf.offset, take);
    out += take;
    n -= take;
    pf.offset += take;
    if (pf.offset == kPageSize) {
      ++pf.page;
      pf.offset = 0;
    }
  }
  return true;
}

bool Write(PagedFile& pf, const void* buffer, uint32_t n) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    PageBuffer* page = GetPage(pf, pf.page);
    if (page == nullptr) return false;
    uint32_t take = std::min(n, kPageSize - pf.offset);
    std::memcpy(page->data + pf.offset, in, take);
    uint32_t to = pf.offset + take;
    if (!page->changed) {
      page->changed = true;
      page->changedFrom = pf.offset;
      page->changedTo = to;
    } else {
      // A page keeps a single changed range: writes to 10..20 and 50..60 make it 10..60. The bytes
      // between are the page's own loaded ones, so writing them back alters nothing.
      page->changedFrom = std::min(page->changedFrom, pf.offset);
      page->changedTo = std::max(page->changedTo, to);
    }
    page->length = std::max(page->length, to);
    in += take;
    n -= take;
    pf.offset = to;
    if (pf.offset == kPageSize) {
      ++pf.page;
      pf.offset = 0;
    }
  }
  return true;
}

uint64_t Size(const PagedFile& pf) {
  return std::max<uint64_t>(pf.fileSize, static_cast<uint64_t>(pf.page) * kPageSize + pf.offset);
}

bool WriteText(PagedFile& pf, const TextRec* text) {
  std::string_view chars = Text::View(text);
  if (!Write(pf, chars.data(), static_cast<uint32_t>(chars.size()))) return false;
  const uint8_t zero = 0;
  return Write(pf, &zero, 1);
}

// The limit counts the closing zero byte: with 4, a text has at most 3 characters. The text is set
// only once the zero is found, so a failure leaves it as it was.
bool ReadText(PagedFile& pf, TextRec* text, uint32_t limit) {
  std::string chars;
  for (uint32_t used = 0; used < limit; ++used) {
    uint8_t c;
    if (!Read(pf, &c, 1)) return false;
    if (c == 0) {
      Text::SetString(text, chars);
      return true;
    }
    chars.push_back(static_cast<char>(c));
  }
  return false;
}

// Returns false at the first failure, keeping the pages and their changed marks. If the journal
// has begun, it stays active, and a retry appends further records to it.
bool FlushPages(PagedFile& pf, bool release) {
  bool any = false;
  for (int32_t i = 0; i <= pf.highestPage && !any; ++i) {
    any = pf.pages[i] && pf.pages[i]->changed;
  }
  if (any) {
    // 1. What the writes will overwrite goes into the journal, synced.
    if (!BeginJournal(pf)) return false;
    std::vector<uint8_t> buffer;
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      PageBuffer* page = pf.pages[i].get();
      if (page == nullptr || !page->changed) continue;
      uint64_t start = static_cast<uint64_t>(i) * kPageSize;
      if (!SaveOriginal(pf, start + page->changedFrom, page->changedTo - page->changedFrom,
                        buffer)) {
        return false;
      }
    }
    if (!SyncJournal(pf)) return false;
    // 2. The pages, then the file synced.
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      PageBuffer* page = pf.pages[i].get();
      if (page == nullptr || !page->changed) continue;
      uint64_t at = static_cast<uint64_t>(i) * kPageSize + page->changedFrom;
      uint32_t n = page->changedTo - page->changedFrom;
      AtStep(Step::FileWrite, pf.file->Descriptor(), at, n);
      if (!pf.file->WriteAt(at, page->data + page->changedFrom, n)) return false;
    }
    AtStep(Step::FileSync, pf.file->Descriptor(), 0, 0);
    if (!pf.file->Sync()) return false;
    // Cleared only after the sync, so that a failed write or sync leaves every change to be
    // written again.
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      if (pf.pages[i]) pf.pages[i]->changed = false;
    }
  }
  // 3. Without the journal the file stands as written.
  if (pf.journalActive) {
    // A journal may be active with no changed page, after WriteThrough alone; its bytes must reach
    // the disk before the journal goes.
    if (!pf.file->Sync()) return false;
    if (!EndJournal(pf)) return false;
  }
  if (release) ReleasePages(pf);
  int64_t size = pf.file->Size();
  if (size >= 0) pf.fileSize = static_cast<uint64_t>(size);
  return true;
}

bool Flush(PagedFile& pf) { return FlushPages(pf, false); }

void Forward(uint32_t position, PagedFile& pf) { SetPosition(pf, position); }

// Gives up the pages even when the flush fails, so the result is the only sign of lost changes. A
// null pointer counts as closed.
bool Close(std::unique_ptr<PagedFile>& pf) {
  if (!pf) return true;
  bool ok = FlushPages(*pf, true);
  pf.reset();
  return ok;
}

// Journals and writes at once, but leaves the file unsynced and the journal active; the next flush
// makes the change final.
bool WriteThrough(PagedFile& pf, uint32_t position, const void* bytes, uint32_t n) {
  if (!BeginJournal(pf)) return false;
  std::vector<uint8_t> buffer;
  if (!SaveOriginal(pf, position, n, buffer) || !SyncJournal(pf)) return false;
  AtStep(Step::FileWrite, pf.file->Descriptor(), position, n);
  if (!pf.file->WriteAt(position, bytes, n)) return false;
  // Keep a loaded page in step with the file; the bytes are not a pending
  // change of the page.
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t at = position + i;
    uint32_t index = at / kPageSize;
    if (index < kMaxPages && pf.pages[index]) {
      PageBuffer& page = *pf.pages[index];
      page.data[at % kPageSize] = in[i];
      page.length = std::max(page.length, at % kPageSize + 1);
    }
  }
  if (position + n > pf.fileSize) pf.fileSize = position + n;
  return true;
}

bool HasJournal(const std::string& path) {
  return platform::FileExists(JournalPath(path));
}

namespace {

// Reads and checks a journal's header: valid, and written for this file
// (a journal of another file that once had this name is not ours).
bool ValidJournal(const platform::File& journal, const platform::File& file, uint8_t* header) {
  // Fills the caller's header, which is meaningful only when the result is true. The tests run in
  // order: size, read, magic and checksum come before any stored field is relied on.
  int64_t size = journal.Size();
  platform::FileIdentity identity;
  return size >= kHeaderSize && journal.ReadAt(0, header, kHeaderSize) &&
         std::memcmp(header, kMagic, 8) == 0 &&
         LittleEndian::Get32(header + 32) == Crc(0, header, 32) &&
         platform::IdentityOf(file, identity) &&
         identity.device == LittleEndian::Get64(header + 16) &&
         identity.inode == LittleEndian::Get64(header + 24);
}

}  // namespace

// Only looks, changing neither file nor journal; a journal that cannot be opened counts as not
// hot.
bool JournalIsHot(const platform::File& file, const std::string& path) {
  platform::File journal;
  uint8_t header[kHeaderSize];
  return journal.Open(JournalPath(path), platform::OpenMode::Read) &&
         ValidJournal(journal, file, header);
}

// Leaves the journal's file on disk, so that Recover can still roll the file back.
void AbandonJournal(PagedFile& pf) {
  pf.journal.Close();
  pf.journalActive = false;
}

// Can be repeated: the journal is removed only after the restored file is synced, so a recovery
// that is itself interrupted starts over from the same records.
Recovery Recover(platform::File& file, const std::string& path) {
  std::string journalPath = JournalPath(path);
  platform::File journal;
  if (!journal.Open(journalPath, platform::OpenMode::Read)) {
    return errno == ENOENT ? Recovery::None : Recovery::Failed;
  }
  int64_t size = journal.Size();
  uint8_t header[kHeaderSize];
  if (!ValidJournal(journal, file, header)) {
    // The journal never became valid, so the file was never touched under
    // it (the file is written only after its journal is synced).
    journal.Close();
    if (::unlink(journalPath.c_str()) != 0) return Recovery::Failed;
    platform::SyncFolder(platform::FolderOf(journalPath));
    return Recovery::None;
  }
  uint64_t base = LittleEndian::Get64(header + 8);

  struct Entry {
    uint64_t offset;
    uint32_t length;
    // Where the data starts in the journal, past the record's head.
    uint64_t at;
  };
  // The first pass checks the records and keeps only their places; the data is read again when
  // restoring, so one record's bytes are in memory at a time.
  std::vector<Entry> entries;
  std::vector<uint8_t> data;
  uint64_t at = kHeaderSize;
  uint64_t end = static_cast<uint64_t>(size);
  while (at + kRecordHead <= end) {
    uint8_t head[kRecordHead];
    if (!journal.ReadAt(at, head, kRecordHead)) return Recovery::Failed;
    uint64_t offset = LittleEndian::Get64(head);
    uint32_t length = LittleEndian::Get32(head + 8);
    // A record cut short by the journal's end, or reaching past the old file size, ends the list;
    // those before it still count.
    if (at + kRecordHead + length > end || offset + length > base) break;
    data.resize(length);
    if (!journal.ReadAt(at + kRecordHead, data.data(), length)) return Recovery::Failed;
    uint32_t crc = Crc(Crc(0, head, 12), data.data(), length);
    if (crc != LittleEndian::Get32(head + 12)) break;  // torn tail: never synced
    entries.push_back({offset, length, at + kRecordHead});
    // A first record of 100 bytes has its head at 36 and its data at 52, and the next record
    // starts at 152.
    at += kRecordHead + length;
  }
  // Newest first, so that the oldest saved bytes of a place win.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    // If a place was saved twice, the second record holds bytes written after the first; restoring
    // it first lets the older bytes overwrite them.
    data.resize(e->length);
    if (!journal.ReadAt(e->at, data.data(), e->length)) return Recovery::Failed;
    if (!file.WriteAt(e->offset, data.data(), e->length)) return Recovery::Failed;
  }
  if (!file.Truncate(base) || !file.Sync()) return Recovery::Failed;
  journal.Close();
  if (::unlink(journalPath.c_str()) != 0) return Recovery::Failed;
  platform::SyncFolder(platform::FolderOf(journalPath));
  return Recovery::RolledBack;
}

void SetStepHook(StepHook hook) { stepHook = hook; }

}  // namespace RandomFile
