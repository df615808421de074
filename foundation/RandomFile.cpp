#include "foundation/RandomFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/LittleEndian.h"
#include "foundation/RandomFileInt.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "platform/FileLock.h"

namespace RandomFile {

bool WriteBytes(size_t n, const char* characters, TextFileRec* file) {
  // Open modes 3 and up include writing.
  if (file == nullptr || !file->open || file->mode < 3) return false;
  return TextFile::WriteBytes(characters, n, file);
}

namespace {

// Lives for the process: set by tests (SetStepHook), nullptr otherwise.
StepHook stepHook = nullptr;

bool AtStep(Step step, int descriptor, uint64_t offset, uint64_t length) {
  return stepHook == nullptr || stepHook(step, descriptor, offset, length);
}

// Journal layout (little-endian):
//   header: "VARNJRNL", original file size u64, device u64, inode u64,
//           checksum u32 of the 32 bytes before it
//   records: file offset u64, length u32, checksum u32 of the 12 bytes
//            before it and the data, then the data (the bytes the file held)
constexpr uint8_t kMagic[8] = {'V', 'A', 'R', 'N', 'J', 'R', 'N', 'L'};
constexpr uint32_t kHeaderSize = 36;  // magic, base size, identity, checksum
constexpr uint32_t kRecordHead = 16;

uint32_t CrcTableEntry(uint32_t c) {
  for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

const uint32_t* CrcTable() {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) t[i] = CrcTableEntry(i);
    return t;
  }();
  return table.data();
}

uint32_t Crc(uint32_t crc, const uint8_t* p, size_t n) {
  const uint32_t* table = CrcTable();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Chunks of pages released, kept for the next pages: memory the system has
// zeroed and mapped once costs nothing to take again, where a fresh chunk
// is zeroed whole at its first touch (as much work as reading the page
// into it). At most kFileLimit bytes are kept, the most that one file's
// pages take; chunks beyond go back to the system.
class ChunkPool {
 public:
  std::unique_ptr<PageChunk> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_.empty()) return nullptr;
    std::unique_ptr<PageChunk> chunk = std::move(free_.back());
    free_.pop_back();
    chunk->reused = true;
    Poison(*chunk, false);
    return chunk;
  }
  void GiveBack(std::unique_ptr<PageChunk> chunk) {
    if (!chunk) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (free_.size() >= kFileLimit / PageChunk::kSize) return;
    Poison(*chunk, true);
    free_.push_back(std::move(chunk));
  }

 private:
  static void Poison(PageChunk& chunk, bool kept);
  std::mutex lock_;
  std::vector<std::unique_ptr<PageChunk>> free_;
};

// Under the address sanitizer a kept chunk is marked unreadable, so that a
// view of a page used after its file was closed is still reported (without
// the pool its memory would have gone back to the system).
void ChunkPool::Poison(PageChunk& chunk, bool kept) {
#if defined(__SANITIZE_ADDRESS__)
  if (kept) ASAN_POISON_MEMORY_REGION(chunk.block.Data(), PageChunk::kSize);
  else ASAN_UNPOISON_MEMORY_REGION(chunk.block.Data(), PageChunk::kSize);
#else
  (void)chunk;
  (void)kept;
#endif
}

ChunkPool& Pool() {
  static ChunkPool* pool = new ChunkPool;  // lives for the process
  return *pool;
}

PageBuffer* GetPage(PagedFile& pf, uint32_t index) {
  if (index >= kMaxPages) return nullptr;
  std::unique_ptr<PageBuffer>& slot = pf.pages[index];
  if (slot) return slot.get();
  uint64_t start = static_cast<uint64_t>(index) * kPageSize;
  std::unique_ptr<PageChunk>& chunk = pf.chunks[index / 2];
  if (!chunk) {
    static_assert(2 * kPageSize <= PageChunk::kSize);
    std::unique_ptr<PageChunk> made;
    if (AtStep(Step::PageMemory, -1, start, PageChunk::kSize)) {
      made = Pool().Take();
      if (!made) {
        made = std::make_unique<PageChunk>();
        if (!made->block.Allocate(PageChunk::kSize, PageChunk::kSize, true)) made.reset();
      }
    }
    if (!made) {
      memoryFailed = true;
      Basics::SetError(-99, "RandomFile: out of memory for a page");
      return nullptr;
    }
    chunk = std::move(made);
  }
  auto page = std::make_unique<PageBuffer>();
  page->data = chunk->block.Data() + (index % 2) * kPageSize;
  if (start < pf.fileSize) {
    uint64_t want = std::min<uint64_t>(kPageSize, pf.fileSize - start);
    long got = pf.file->ReadSome(start, page->data, want);
    if (got < 0) return nullptr;
    page->length = static_cast<uint32_t>(got);
  }
  // A page is zero beyond its data: bytes written past it extend it, and
  // what lies between is written back as zeros.
  if (chunk->reused && page->length < kPageSize) std::memset(page->data + page->length, 0, kPageSize - page->length);
  if (static_cast<int32_t>(index) > pf.highestPage) pf.highestPage = static_cast<int32_t>(index);
  pf.pageData[index] = page->data;
  slot = std::move(page);
  return slot.get();
}

bool BeginJournal(PagedFile& pf) {
  if (pf.journalActive) return true;
  platform::FileIdentity identity;
  if (!platform::IdentityOf(*pf.file, identity)) return false;
  if (!pf.journal.Open(pf.journalPath, platform::OpenMode::Create, 0600)) return false;
  uint8_t header[kHeaderSize];
  std::memcpy(header, kMagic, 8);
  LittleEndian::Put64(header + 8, pf.fileSize);
  LittleEndian::Put64(header + 16, identity.device);
  LittleEndian::Put64(header + 24, identity.inode);
  LittleEndian::Put32(header + 32, Crc(0, header, 32));
  if (!AtStep(Step::JournalWrite, pf.journal.Descriptor(), 0, kHeaderSize) ||
      !pf.journal.WriteAt(0, header, kHeaderSize)) {
    pf.journal.Close();
    platform::RemoveFile(pf.journalPath);
    return false;
  }
  pf.journalActive = true;
  pf.journalFolderSynced = false;
  pf.journalEnd = kHeaderSize;
  pf.journalBase = pf.fileSize;
  VARN_CHECK(StateSound(pf));
  return true;
}

// Saves the file's present bytes in [offset, offset + n), as far as they
// lie within the size the file had when the journal began.
bool SaveOriginal(PagedFile& pf, uint64_t offset, uint64_t n, std::vector<uint8_t>& buffer) {
  if (offset >= pf.journalBase) return true;
  n = std::min(n, pf.journalBase - offset);
  buffer.resize(kRecordHead + n);
  uint8_t* head = buffer.data();
  LittleEndian::Put64(head, offset);
  LittleEndian::Put32(head + 8, static_cast<uint32_t>(n));
  if (!pf.file->ReadAt(offset, head + kRecordHead, n)) return false;
  uint32_t crc = Crc(0, head, 12);
  crc = Crc(crc, head + kRecordHead, n);
  LittleEndian::Put32(head + 12, crc);
  if (!AtStep(Step::JournalWrite, pf.journal.Descriptor(), pf.journalEnd, buffer.size()) ||
      !pf.journal.WriteAt(pf.journalEnd, buffer.data(), buffer.size())) {
    return false;
  }
  pf.journalEnd += buffer.size();
  return true;
}

bool SyncJournal(PagedFile& pf) {
  if (!AtStep(Step::JournalSync, pf.journal.Descriptor(), 0, pf.journalEnd) || !pf.journal.Sync()) {
    return false;
  }
  if (!pf.journalFolderSynced) {
    if (!platform::SyncFolder(platform::FolderContaining(pf.journalPath))) return false;
    pf.journalFolderSynced = true;
  }
  return true;
}

// Closes the journal and removes it; one left over is made anew (emptied)
// when the next one begins.
void EndJournal(PagedFile& pf) {
  bool remove = AtStep(Step::JournalRemove, pf.journal.Descriptor(), 0, pf.journalEnd);
  pf.journal.Close();
  pf.journalActive = false;
  if (remove && platform::RemoveFile(pf.journalPath)) {
    platform::SyncFolder(platform::FolderContaining(pf.journalPath));
  }
  VARN_CHECK(StateSound(pf));
}

// Calls f(from, to) for each run of changed blocks of a page, as byte
// offsets within the page clipped to its data; false when f fails.
template <typename F>
bool ForChangedRuns(const PageBuffer& page, F f) {
  uint32_t b = 0;
  auto set = [&](uint32_t i) { return (page.changedBlocks[i / 64] >> (i % 64)) & 1; };
  while (b < PageBuffer::kBlocks) {
    if (!set(b)) {
      ++b;
      continue;
    }
    uint32_t e = b;
    while (e < PageBuffer::kBlocks && set(e)) ++e;
    uint32_t from = b * PageBuffer::kBlockSize;
    uint32_t to = std::min(e * PageBuffer::kBlockSize, page.length);
    if (from < to && !f(from, to)) return false;
    b = e;
  }
  return true;
}

void ReleasePages(PagedFile& pf) {
  for (int32_t i = 0; i <= pf.highestPage; ++i) {
    pf.pages[i].reset();
    pf.pageData[i] = nullptr;
    Pool().GiveBack(std::move(pf.chunks[i / 2]));  // once per chunk: it is moved out
  }
  pf.highestPage = -1;
}

}  // namespace

std::string JournalPath(const std::string& path) { return path + "-journal"; }

std::unique_ptr<PagedFile> Open(platform::File& file, const std::string& path) {
  auto pf = std::make_unique<PagedFile>();
  pf->file = &file;
  pf->journalPath = JournalPath(path);
  pf->pages = std::make_unique<std::unique_ptr<PageBuffer>[]>(kMaxPages);
  pf->chunks = std::make_unique<std::unique_ptr<PageChunk>[]>((kMaxPages + 1) / 2);
  pf->pageData = std::make_unique<uint8_t*[]>(kMaxPages);
  int64_t size = file.Size();
  pf->fileSize = size < 0 ? 0 : static_cast<uint64_t>(size);
  VARN_CHECK(StateSound(*pf));
  return pf;
}

void SetPosition(PagedFile& pf, uint32_t position) {
  pf.page = position / kPageSize;
  pf.offset = position % kPageSize;
}

uint32_t Position(const PagedFile& pf) { return pf.page * kPageSize + pf.offset; }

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
    for (uint32_t b = pf.offset / PageBuffer::kBlockSize; b <= (to - 1) / PageBuffer::kBlockSize; ++b) {
      page->changedBlocks[b / 64] |= uint64_t{1} << (b % 64);
    }
    page->changed = true;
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

const uint8_t* View(PagedFile& pf, uint32_t position, uint32_t n) {
  if (const uint8_t* loaded = Loaded(pf, position, n)) return loaded;
  uint32_t index = position / kPageSize, offset = position % kPageSize;
  if (n > kPageSize - offset) return nullptr;
  PageBuffer* page = GetPage(pf, index);
  return page == nullptr ? nullptr : page->data + offset;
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

bool FlushPages(PagedFile& pf, bool release) {
  bool any = false;
  for (int32_t i = 0; i <= pf.highestPage && !any; ++i) {
    any = pf.pages[i] && pf.pages[i]->changed;
  }
  if (any && pf.journaled) {
    // 1. What the writes will overwrite goes into the journal, synced.
    if (!BeginJournal(pf)) return false;
    std::vector<uint8_t> buffer;
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      PageBuffer* page = pf.pages[i].get();
      if (page == nullptr || !page->changed) continue;
      uint64_t start = static_cast<uint64_t>(i) * kPageSize;
      bool saved = ForChangedRuns(*page, [&](uint32_t from, uint32_t to) {
        return SaveOriginal(pf, start + from, to - from, buffer);
      });
      if (!saved) return false;
    }
    if (!SyncJournal(pf)) return false;
  }
  if (any) {
    // 2. The pages except the file's first byte, then the file synced.
    bool marked = false;
    uint8_t mark = 0;
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      PageBuffer* page = pf.pages[i].get();
      if (page == nullptr || !page->changed) continue;
      uint64_t start = static_cast<uint64_t>(i) * kPageSize;
      bool written = ForChangedRuns(*page, [&](uint32_t from, uint32_t to) {
        if (i == 0 && from == 0) {
          marked = true;
          mark = page->data[0];
          from = 1;
        }
        return from == to || (AtStep(Step::FileWrite, pf.file->Descriptor(), start + from, to - from) &&
                              pf.file->WriteAt(start + from, page->data + from, to - from));
      });
      if (!written) return false;
    }
    if (!AtStep(Step::FileSync, pf.file->Descriptor(), 0, 0) || !pf.file->Sync()) return false;
    // 3. The first byte alone, synced: the write-back is complete.
    if (marked && (!AtStep(Step::FileWrite, pf.file->Descriptor(), 0, 1) ||
                   !pf.file->WriteAt(0, &mark, 1) ||
                   !AtStep(Step::FileSync, pf.file->Descriptor(), 0, 0) || !pf.file->Sync())) {
      return false;
    }
    for (int32_t i = 0; i <= pf.highestPage; ++i) {
      if (PageBuffer* page = pf.pages[i].get()) {
        page->changed = false;
        std::fill(std::begin(page->changedBlocks), std::end(page->changedBlocks), 0);
      }
    }
  }
  // 4. The journal is done with. A journal that cannot be removed is left
  // over: it no longer matches the file, so it is never played back.
  if (pf.journalActive) EndJournal(pf);
  if (release) ReleasePages(pf);
  int64_t size = pf.file->Size();
  if (size >= 0) pf.fileSize = static_cast<uint64_t>(size);
  VARN_CHECK(StateSound(pf));
  return true;
}

bool Flush(PagedFile& pf) { return FlushPages(pf, false); }

void Forward(uint32_t position, PagedFile& pf) { SetPosition(pf, position); }

bool Close(std::unique_ptr<PagedFile>& pf) {
  if (!pf) return true;
  bool ok = FlushPages(*pf, true);
  pf.reset();
  return ok;
}

bool WriteThrough(PagedFile& pf, uint32_t position, const void* bytes, uint32_t n) {
  if (pf.journaled) {
    if (!BeginJournal(pf)) return false;
    std::vector<uint8_t> buffer;
    if (!SaveOriginal(pf, position, n, buffer) || !SyncJournal(pf)) return false;
  }
  if (!AtStep(Step::FileWrite, pf.file->Descriptor(), position, n) ||
      !pf.file->WriteAt(position, bytes, n)) {
    return false;
  }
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
  VARN_CHECK(StateSound(pf));
  return true;
}

bool HasJournal(const std::string& path) {
  return platform::FileExists(JournalPath(path));
}

namespace {

// Reads and checks a journal's header: valid, and written for this file
// (a journal of another file that once had this name is not ours).
bool ValidJournal(const platform::File& journal, const platform::File& file, uint8_t* header) {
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

// The file still carries the owner's mark of changes not written back.
bool Marked(const platform::File& file, int mark) {
  uint8_t first;
  return mark < 0 || (file.ReadAt(0, &first, 1) && first == mark);
}

bool JournalIsHot(const platform::File& file, const std::string& path, int mark) {
  platform::File journal;
  uint8_t header[kHeaderSize];
  return platform::FileExists(JournalPath(path)) &&
         journal.Open(JournalPath(path), platform::OpenMode::Read) &&
         ValidJournal(journal, file, header) && Marked(file, mark);
}

void AbandonJournal(PagedFile& pf) {
  pf.journal.Close();
  pf.journalActive = false;
  VARN_CHECK(StateSound(pf));
}

std::string RecoveryFailure::Text() const {
  return std::string(step != nullptr ? step : "playing back") + " at journal offset " + std::to_string(offset);
}

Recovery Recover(platform::File& file, const std::string& path, int mark, RecoveryFailure* failure) {
  // A failure is reported with its step and the journal offset reached.
  auto failed = [failure](const char* step, uint64_t offset) {
    if (failure != nullptr) *failure = {step, offset};
    return Recovery::Failed;
  };
  std::string journalPath = JournalPath(path);
  if (!platform::FileExists(journalPath)) return Recovery::None;
  platform::File journal;
  if (!journal.Open(journalPath, platform::OpenMode::Read)) {
    return errno == ENOENT ? Recovery::None : failed("opening the journal", 0);
  }
  int64_t size = journal.Size();
  uint8_t header[kHeaderSize];
  if (!ValidJournal(journal, file, header) || !Marked(file, mark)) {
    // The journal never became valid, so the file was never touched under
    // it (the file is written only after its journal is synced); or its
    // write-back completed; or it belongs to another file.
    journal.Close();
    if (!platform::RemoveFile(journalPath)) return failed("removing the journal", 0);
    platform::SyncFolder(platform::FolderContaining(journalPath));
    return Recovery::None;
  }
  uint64_t base = LittleEndian::Get64(header + 8);

  struct Entry {
    uint64_t offset;
    uint32_t length;
    uint64_t at;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> data;
  uint64_t at = kHeaderSize;
  uint64_t end = static_cast<uint64_t>(size);
  while (at + kRecordHead <= end) {
    uint8_t head[kRecordHead];
    if (!journal.ReadAt(at, head, kRecordHead)) return failed("reading a record", at);
    uint64_t offset = LittleEndian::Get64(head);
    uint32_t length = LittleEndian::Get32(head + 8);
    if (at + kRecordHead + length > end || offset + length > base) break;
    data.resize(length);
    if (!journal.ReadAt(at + kRecordHead, data.data(), length)) return failed("reading a record", at);
    uint32_t crc = Crc(Crc(0, head, 12), data.data(), length);
    if (crc != LittleEndian::Get32(head + 12)) break;  // torn tail: never synced
    entries.push_back({offset, length, at + kRecordHead});
    at += kRecordHead + length;
  }
  // The file is cut back first: the saved bytes then restore the mark's
  // byte last of all, and a playback cut short before that leaves the mark
  // and the journal, so that the next opening plays it back again (cut the
  // other way round, the appended bytes would stay behind a clean mark).
  if (!AtStep(Step::Truncate, file.Descriptor(), base, 0) || !file.Truncate(base)) {
    return failed("cutting the file back", at);
  }
  // Newest first, so that the oldest saved bytes of a place win.
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    VARN_CHECK(e->at + e->length <= at);  // only records read and checked above
    data.resize(e->length);
    if (!journal.ReadAt(e->at, data.data(), e->length)) return failed("reading a record", e->at - kRecordHead);
    if (!AtStep(Step::Restore, file.Descriptor(), e->offset, e->length) ||
        !file.WriteAt(e->offset, data.data(), e->length)) {
      return failed("restoring a record", e->at - kRecordHead);
    }
  }
  if (!file.Sync()) return failed("syncing the file", at);
  journal.Close();
  if (!platform::RemoveFile(journalPath)) return failed("removing the journal", at);
  platform::SyncFolder(platform::FolderContaining(journalPath));
  return Recovery::RolledBack;
}

bool StateSound(const PagedFile& pf) {
  if (pf.file == nullptr || !pf.pages || !pf.chunks || !pf.pageData) return false;
  if (pf.highestPage < -1 || pf.highestPage >= static_cast<int32_t>(kMaxPages)) return false;
  for (int32_t i = 0; i <= pf.highestPage; ++i) {
    const PageBuffer* page = pf.pages[i].get();
    if (pf.pageData[i] != (page == nullptr ? nullptr : page->data)) return false;
    if (page == nullptr) continue;
    const PageChunk* chunk = pf.chunks[i / 2].get();
    if (chunk == nullptr || page->data != chunk->block.Data() + (i % 2) * kPageSize) return false;
    if (page->length > kPageSize) return false;
    bool anyBlock = false;
    for (uint64_t bits : page->changedBlocks) anyBlock = anyBlock || bits != 0;
    if (anyBlock != page->changed) return false;
  }
  // Nothing is loaded above the highest page (it bounds every walk).
  for (uint32_t i = static_cast<uint32_t>(pf.highestPage + 1); i < kMaxPages; ++i) {
    if (pf.pages[i] || pf.pageData[i] != nullptr) return false;
  }
  if (pf.journalActive != pf.journal.IsOpen() || (pf.journalActive && !pf.journaled)) return false;
  return !pf.journalActive || (pf.journalEnd >= kHeaderSize && pf.journalBase <= pf.fileSize);
}

void SetStepHook(StepHook hook) { stepHook = hook; }

}  // namespace RandomFile
