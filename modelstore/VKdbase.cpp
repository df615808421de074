#include "modelstore/VKdbase.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/Basics.h"
#include "foundation/LittleEndian.h"
#include "foundation/Prefetch.h"
#include "foundation/Text.h"
#include "foundation/RandomFileInt.h"
#include "modelstore/VKdbaseInt.h"
#include "platform/FileLock.h"
#include "platform/Path.h"

namespace VKdbase {
namespace {

using LittleEndian::Get16;
using LittleEndian::Get32;
using LittleEndian::Put16;
using LittleEndian::Put32;

constexpr char kSignature[] = "VARN3";
constexpr char kDirtySignature[] = "vARN3";
// Open model files at once: far above any use, and handles stay small table indexes.
constexpr uint32_t kMaxHandles = 0xFFFF;
constexpr uint32_t kMinTextBody = 6;  // node, kind and the 0 byte
constexpr uint32_t kMinBaseListBody = 4;

// ---------------------------------------------------------------- handles

struct Slot {
  std::unique_ptr<ModelDatabase> db;
  uint16_t generation = 1;
};

// The table outlives the program's static objects: models still open when
// the program ends are written back by termination procedures that run among
// the static destructors, in an order the table cannot control, so it is
// made once and never destroyed.
std::vector<Slot>& Table() {
  static std::vector<Slot>& table = *new std::vector<Slot>(1);  // slot 0 is never used
  return table;
}

Handle AddToTable(std::unique_ptr<ModelDatabase> db) {
  std::vector<Slot>& table = Table();
  size_t index = 1;
  while (index < table.size() && table[index].db) ++index;
  if (index == table.size()) {
    if (index > kMaxHandles) {
      Basics::SetError(-57, db->path);
      return 0;
    }
    table.emplace_back();
  }
  Slot& slot = table[index];
  Handle handle = (static_cast<uint32_t>(slot.generation) << 16) | static_cast<uint32_t>(index);
  db->handle = handle;
  slot.db = std::move(db);
  return handle;
}

// The database of the handle asked for last: every record access asks,
// most often for the same handle again.
Handle lastHandle = 0;
ModelDatabase* lastDatabase = nullptr;

ModelDatabase* Find(Handle handle) {
  if (handle == lastHandle && handle != 0) return lastDatabase;
  std::vector<Slot>& table = Table();
  uint32_t index = handle & 0xFFFF;
  if (index == 0 || index >= table.size()) return nullptr;
  Slot& slot = table[index];
  if (slot.generation != (handle >> 16) || !slot.db) return nullptr;
  lastHandle = handle;
  lastDatabase = slot.db.get();
  return lastDatabase;
}

void RemoveFromTable(Handle handle) {
  if (handle == lastHandle) lastHandle = 0;
  Slot& slot = Table()[handle & 0xFFFF];
  slot.db.reset();
  if (++slot.generation == 0) slot.generation = 1;
}

// ----------------------------------------------------------------- errors

// Sets the error unless a page found no memory meanwhile: the paged file
// has set that error, which tells the real cause.
void Report(int32_t code, std::string_view text) {
  if (!RandomFile::TakeMemoryFailure()) Basics::SetError(code, text);
}

bool BadPosition(const ModelDatabase& db, const char* procedure, uint32_t position, int32_t code,
                 std::string_view check = {}) {
  if (RandomFile::TakeMemoryFailure()) return false;
  return PositionError(code, procedure, db.handle, position, check);
}

bool Fail(int32_t code, std::string_view procedure) {
  Report(code, procedure);
  return false;
}

uint32_t Fail0(int32_t code, std::string_view procedure) {
  Report(code, procedure);
  return 0;
}

// The open database of a handle, or nullptr with -58 and the procedure.
ModelDatabase* Use(Handle handle, const char* procedure) {
  RandomFile::TakeMemoryFailure();  // one left from before is not this call's
  ModelDatabase* db = Find(handle);
  if (db == nullptr || !db->fileOpen) {
    Basics::SetError(-58, procedure);
    return nullptr;
  }
  return db;
}

// ----------------------------------------------------------------- layout

struct Layout {
  uint32_t size;
  uint32_t reservedAt;  // 0: no reserved word
  uint32_t wordsAt;
  int words;
};

Layout LayoutOf(uint16_t version) {
  if (version >= 132) return {75, 7, 11, kWordCount};
  if (version == 131) return {71, 0, 7, kWordCount};
  return {67, 0, 7, kWordCount - 1};
}

// The chained kinds of record, each of one size.
enum class Kind { Node, Link, BNode };

struct KindInfo {
  uint32_t body;
  Word first;
  Word last;
  Word freeHead;
  int count;  // the header word counting the records, or -1
  int32_t error;
};

constexpr KindInfo kKinds[] = {
    {kNodeBody, kFirstNode, kLastNode, kFreeNodes, kNodes, -59},
    {kLinkBody, kFirstLink, kLastLink, kFreeLinks, kLinks, -60},
    {kBNodeBody, kFirstBNode, kLastBNode, kFreeBNodes, -1, -61},
};

const KindInfo& Info(Kind kind) { return kKinds[static_cast<int>(kind)]; }

// ------------------------------------------------------------------ bytes

struct Prefix {
  uint32_t size = 0;
  uint32_t prev = 0;
  uint32_t next = 0;
};

// n bytes at position lie behind the header and inside the file.
bool InRange(const ModelDatabase& db, uint32_t position, uint32_t n) {
  return position >= db.headerSize && position <= db.end && db.end - position >= n;
}

bool Read(ModelDatabase& db, uint32_t position, void* buffer, uint32_t n) {
  return RandomFile::ReadAt(*db.paged, position, buffer, n);
}

bool Write(ModelDatabase& db, uint32_t position, const void* buffer, uint32_t n) {
  return RandomFile::WriteAt(*db.paged, position, buffer, n);
}

bool WriteWord(ModelDatabase& db, uint32_t position, uint32_t word) {
  uint8_t b[4];
  Put32(b, word);
  return Write(db, position, b, 4);
}

void DecodePrefix(const uint8_t* b, Prefix& p) {
  p.size = Get16(b);
  p.prev = Get32(b + 2);
  p.next = Get32(b + 6);
}

bool ReadPrefix(ModelDatabase& db, uint32_t position, Prefix& p) {
  if (!InRange(db, position, kPrefixSize)) return false;
  if (const uint8_t* b = RandomFile::Loaded(*db.paged, position, kPrefixSize)) {
    DecodePrefix(b, p);
    return true;
  }
  uint8_t b[kPrefixSize];
  if (!Read(db, position, b, kPrefixSize)) return false;
  DecodePrefix(b, p);
  return true;
}

// A live record of a chained kind: in the file, of the kind's size, not
// freed, and led to by its previous record (or the chain's first). Reads
// the prefix; and the record (kPrefixSize + body bytes) into `body` when
// given, or, with `inPlace` given, makes it point at the record's bytes:
// in its loaded page, else copied into `body` (which is then required).
//
// Cost: the record's cache lines and those of its previous record's prefix.
// Records are appended one after the other, so the previous record is most
// often the one just before it in the file, whose prefix is then read in
// place beside the record's bytes.
inline bool LiveChained(ModelDatabase& db, uint32_t position, Kind kind, Prefix& p, uint8_t* body,
                        const uint8_t** inPlace = nullptr) {
  const KindInfo& k = Info(kind);
  const uint32_t size = kPrefixSize + k.body;
  if (!InRange(db, position, size)) return false;
  const uint8_t* b = RandomFile::Loaded(*db.paged, position, size);
  if (b != nullptr) {
    DecodePrefix(b, p);
    if (inPlace != nullptr) {
      *inPlace = b;
    } else if (body != nullptr) {
      std::memcpy(body, b, size);
    }
  } else {
    uint8_t head[kPrefixSize];
    uint8_t* into = body != nullptr ? body : head;
    if (!Read(db, position, into, body != nullptr ? size : kPrefixSize)) return false;
    DecodePrefix(into, p);
    if (inPlace != nullptr) *inPlace = body;
  }
  if (p.size != k.body || p.prev == kDeleted) return false;
  if (p.prev == 0) return db.words[k.first] == position;
  if (b != nullptr && p.prev == position - size && position % RandomFile::kPageSize >= size) {
    // The record just before it in the file, in the same page.
    const uint8_t* a = b - size;
    return Get16(a) == k.body && Get32(a + 2) != kDeleted && Get32(a + 6) == position;
  }
  Prefix before;
  if (!InRange(db, p.prev, size) || !ReadPrefix(db, p.prev, before)) return false;
  return before.size == k.body && before.prev != kDeleted && before.next == position;
}

// Asks for the cache lines that LiveChained reads of the record of `size`
// bytes at a position: the record's, and the prefix of the record before
// it in the file (most often its previous one), when their page is loaded.
// A hint only: nothing is read, and any position is harmless. Two lines
// mostly, three at times (a line asked for twice costs no second read):
// for records of at most 64 bytes, the lines of the first byte before, the
// first and the last byte are all the lines there are.
inline void FetchRecord(const ModelDatabase& db, uint32_t position, uint32_t size) {
  if (position < db.headerSize || position >= db.end) return;
  const uint8_t* b = RandomFile::Loaded(*db.paged, position, size);
  if (b == nullptr) return;
  if (position % RandomFile::kPageSize >= size) Prefetch::Line(b - size);
  Prefetch::Line(b);
  Prefetch::Line(b + size - 1);
}

// A freed record: the freed mark and a size that fits the file; of exactly
// `size` bytes for the fixed kinds, at least `size` for the others.
bool FreedRecord(ModelDatabase& db, uint32_t position, uint32_t size, bool exact, Prefix& p) {
  if (!ReadPrefix(db, position, p) || p.prev != kDeleted) return false;
  if (exact ? p.size != size : p.size < size) return false;
  return InRange(db, position, kPrefixSize + p.size);
}

// ----------------------------------------------------------- the changes

// Plays back the journal of a write-back whose rollback failed earlier, so
// that a new journal can begin without replacing it.
bool Settle(ModelDatabase& db) {
  if (!db.rollbackPending) return true;
  if (RandomFile::Recover(db.file, db.path, kDirtySignature[0]) == RandomFile::Recovery::Failed) return false;
  db.rollbackPending = false;
  int64_t size = db.file.Size();
  if (size >= 0) db.paged->fileSize = static_cast<uint64_t>(size);
  return true;
}

// Marks the file as carrying changes not written back: its first byte
// becomes "v" on the disk, through the journal, before any page of the
// change is written. Done at the first change after opening and again
// after every completed or rolled back write-back, so that each write-back
// (a second one after a failed one too) runs under a journal that a crash
// plays back.
bool MarkModifiedIn(ModelDatabase& db, const char* procedure) {
  // (A file without its name yet has nothing to mark: nobody reads it.)
  if (!db.marked && db.published) {
    const uint8_t lower = static_cast<uint8_t>(kDirtySignature[0]);
    if (!Settle(db) || !RandomFile::WriteThrough(*db.paged, 0, &lower, 1)) return Fail(-6, procedure);
    db.marked = true;
  }
  db.changed = true;
  return true;
}

// The write permission, then the changed mark.
bool BeginChange(ModelDatabase& db, const char* procedure) {
  if (!db.writable) return Fail(-55, procedure);
  return MarkModifiedIn(db, procedure);
}

// The next append position for n bytes, keeping the file below the limit.
uint32_t Append(ModelDatabase& db, uint32_t n, const char* procedure) {
  if (n > kFileLimit - 1 - db.end) {
    Fail(-6, procedure);
    return 0;
  }
  uint32_t position = db.end;
  db.end += n;
  return position;
}

// The smallest freed record of a variable-size chain holding `need` body
// bytes (an exact fit ends the walk; of equal sizes the first wins),
// unlinked from the chain. 0 when none fits. A chain that stops making
// sense is walked only up to there.
uint32_t BestFit(ModelDatabase& db, Word freeWord, uint32_t need, uint32_t minBody,
                 uint32_t& size) {
  uint32_t before = 0, current = db.words[freeWord];
  uint32_t best = 0, bestBefore = 0, bestNext = 0, bestSize = UINT32_MAX;
  uint64_t steps = 0;
  const uint64_t bound = (db.end - db.headerSize) / (kPrefixSize + minBody) + 1;
  while (current != 0 && steps++ < bound) {
    Prefix p;
    if (!FreedRecord(db, current, minBody, false, p)) break;
    if (p.size >= need && p.size < bestSize) {
      best = current;
      bestBefore = before;
      bestNext = p.next;
      bestSize = p.size;
      if (p.size == need) break;
    }
    before = current;
    current = p.next;
  }
  if (best == 0) return 0;
  if (bestBefore == 0) {
    db.words[freeWord] = bestNext;
  } else if (!WriteWord(db, bestBefore + 6, bestNext)) {
    return 0;
  }
  size = bestSize;
  return best;
}

// Places a record of a chained kind: the head of its free chain when that
// is a freed record of the kind, else the end of the file. A free chain
// whose head is not a freed record is dropped (its space is lost, nothing
// is overwritten).
uint32_t PlaceFixed(ModelDatabase& db, const KindInfo& k, const char* procedure) {
  uint32_t head = db.words[k.freeHead];
  if (head != 0) {
    Prefix p;
    if (FreedRecord(db, head, k.body, true, p)) {
      db.words[k.freeHead] = p.next;
      return head;
    }
    db.words[k.freeHead] = 0;
  }
  return Append(db, kPrefixSize + k.body, procedure);
}

// Writes a new record of a chained kind at the end of its chain.
uint32_t AddChained(ModelDatabase& db, Kind kind, const uint8_t* body, const char* procedure) {
  const KindInfo& k = Info(kind);
  if (!BeginChange(db, procedure)) return 0;
  uint32_t position = PlaceFixed(db, k, procedure);
  if (position == 0) return 0;
  uint8_t record[kPrefixSize + kBNodeBody];
  Put16(record, static_cast<uint16_t>(k.body));
  Put32(record + 2, db.words[k.last]);
  Put32(record + 6, 0);
  std::memcpy(record + kPrefixSize, body, k.body);
  if (!Write(db, position, record, kPrefixSize + k.body)) {
    Fail(-6, procedure);
    return 0;
  }
  if (db.words[k.last] != 0) {
    if (!WriteWord(db, db.words[k.last] + 6, position)) {
      Fail(-6, procedure);
      return 0;
    }
  } else {
    db.words[k.first] = position;
  }
  db.words[k.last] = position;
  if (k.count >= 0) ++db.words[k.count];
  return position;
}

// Where a live chained record and its next disagree: nullptr when the
// next record leads back to it (or it is the chain's last). Following a
// next word that does not lead back could run in a circle.
const char* Disagreement(ModelDatabase& db, uint32_t position, Kind kind, const Prefix& p) {
  const KindInfo& k = Info(kind);
  if (p.next == 0) return db.words[k.last] == position ? nullptr : "the chain ends before its last record";
  const uint32_t size = kPrefixSize + k.body;
  Prefix after;
  bool back = InRange(db, p.next, size) && ReadPrefix(db, p.next, after) && after.size == k.body &&
              after.prev == position;
  return back ? nullptr : "the next record does not lead back";
}

// Frees a live chained record (neighbours checked by the caller).
bool FreeChained(ModelDatabase& db, uint32_t position, Kind kind, const Prefix& p) {
  const KindInfo& k = Info(kind);
  if (p.prev != 0 && !WriteWord(db, p.prev + 6, p.next)) return false;
  if (p.next != 0 && !WriteWord(db, p.next + 2, p.prev)) return false;
  uint8_t b[8];
  Put32(b, kDeleted);
  Put32(b + 4, db.words[k.freeHead]);
  if (!Write(db, position + 2, b, 8)) return false;
  db.words[k.freeHead] = position;
  if (db.words[k.first] == position) db.words[k.first] = p.next;
  if (db.words[k.last] == position) db.words[k.last] = p.prev;
  if (k.count >= 0) --db.words[k.count];
  return true;
}

// Puts a record of a variable-size kind onto its free chain.
bool FreeVariable(ModelDatabase& db, uint32_t position, Word freeWord) {
  uint8_t b[8];
  Put32(b, kDeleted);
  Put32(b + 4, db.words[freeWord]);
  if (!Write(db, position + 2, b, 8)) return false;
  db.words[freeWord] = position;
  return true;
}

bool DeleteChained(ModelDatabase* db, uint32_t position, Kind kind, const char* procedure,
                   uint32_t* scan) {
  if (!db->writable) return Fail(-55, procedure);
  Prefix p;
  if (!LiveChained(*db, position, kind, p, nullptr)) {
    return BadPosition(*db, procedure, position, Info(kind).error);
  }
  if (const char* check = Disagreement(*db, position, kind, p)) {
    return BadPosition(*db, procedure, position, -56, check);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  if (!FreeChained(*db, position, kind, p)) return Fail(-6, procedure);
  if (scan != nullptr && *scan == position) *scan = p.prev;
  VARN_CHECK(StateSound(*db));
  return true;
}

// ------------------------------------------------------------------ nodes

// The words of node and link bodies, in file order.
constexpr std::array<uint32_t NodeRecord::*, kNodeBody / 4> kNodeWords{
    &NodeRecord::firstText, &NodeRecord::flags, &NodeRecord::firstIn, &NodeRecord::firstOut,
    &NodeRecord::classWord};
constexpr std::array<uint32_t LinkRecord::*, kLinkBody / 4> kLinkWords{
    &LinkRecord::flags, &LinkRecord::linkClass, &LinkRecord::qualifier, &LinkRecord::tail,
    &LinkRecord::head, &LinkRecord::nextIn, &LinkRecord::nextOut};
constexpr const auto& WordsOf(const NodeRecord&) { return kNodeWords; }
constexpr const auto& WordsOf(const LinkRecord&) { return kLinkWords; }

// Node and link records alike: their kind, body size and coding.
template <typename Record>
constexpr Kind kKindOf = std::is_same_v<Record, NodeRecord> ? Kind::Node : Kind::Link;
template <typename Record>
constexpr uint32_t kBodyOf = std::is_same_v<Record, NodeRecord> ? kNodeBody : kLinkBody;

template <typename Record>
void Decode(const uint8_t* b, Record& r) {
  // Unrolled: the compiler keeps a loop over member pointers as a loop.
  constexpr size_t kWords = kBodyOf<Record> / 4;
  [&]<size_t... i>(std::index_sequence<i...>) {
    ((r.*(WordsOf(r)[i]) = Get32(b + 4 * i)), ...);
  }(std::make_index_sequence<kWords>());
}

template <typename Record>
void Encode(uint8_t* b, const Record& r) {
  for (auto word : WordsOf(r)) {
    Put32(b, r.*word);
    b += 4;
  }
}

bool ReadNode(ModelDatabase& db, NodeId node, NodeRecord& record) {
  uint8_t b[kPrefixSize + kNodeBody];
  Prefix p;
  if (!LiveChained(db, node, Kind::Node, p, b)) return false;
  Decode(b + kPrefixSize, record);
  return true;
}

template <Kind kind>
inline const uint8_t* LiveInPlace(const ModelDatabase& db, uint32_t position);

// A live node of the file or of the short-term store.
bool IsLiveNode(ModelDatabase& db, uint32_t position) {
  if (VKshortterm::IsShortTerm(position)) return VKshortterm::IsNode(db.shortTerm.get(), position);
  if (LiveInPlace<Kind::Node>(db, position) != nullptr) return true;  // seen at once in loaded pages
  Prefix p;
  return LiveChained(db, position, Kind::Node, p, nullptr);
}

// ------------------------------------------------------------- base lists

// A base-list record: in no chain (previous and next 0), room for its
// count; its positions are read into bases when asked.
bool ReadBaseList(ModelDatabase& db, uint32_t position, std::vector<NodeId>* bases) {
  Prefix p;
  if (!InRange(db, position, kPrefixSize + kMinBaseListBody) || !ReadPrefix(db, position, p)) {
    return false;
  }
  if (p.prev != 0 || p.next != 0 || p.size < kMinBaseListBody ||
      !InRange(db, position, kPrefixSize + p.size)) {
    return false;
  }
  uint8_t c[2];
  if (!Read(db, position + kPrefixSize, c, 2)) return false;
  uint32_t count = Get16(c);
  if (4 + 4 * count > p.size) return false;
  if (bases != nullptr) {
    std::vector<uint8_t> words(4 * count);
    if (count > 0 && !Read(db, position + kPrefixSize + 2, words.data(), 4 * count)) return false;
    bases->resize(count);
    for (uint32_t i = 0; i < count; ++i) (*bases)[i] = Get32(words.data() + 4 * i);
  }
  return true;
}

// ------------------------------------------------------------------ texts

uint8_t NormalKind(uint8_t kind) { return kind > 128 ? static_cast<uint8_t>(kind - 128) : kind; }

// The fields of a text record from its prefix and body (p.size bytes at
// b), and where its characters lie: from chars up to the first 0 byte,
// which must come inside the record.
inline bool DecodeText(const Prefix& p, const uint8_t* b, TextHeader& header, const uint8_t*& chars,
                       uint32_t& length) {
  header.prev = p.prev;
  header.next = p.next;
  header.size = static_cast<uint16_t>(p.size);
  header.node = Get32(b);
  header.kind = b[4];
  const bool language = NormalKind(header.kind) == 3;
  const uint32_t at = language ? 9 : 5;
  if (p.size < at + 1) return false;
  header.language = language ? Get32(b + 5) : 0;
  const void* zero = std::memchr(b + at, 0, p.size - at);
  if (zero == nullptr) return false;
  chars = b + at;
  length = static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - chars);
  return true;
}

// The prefix and body of a text record that is not freed, has at least the
// fixed fields and lies inside the file. In place when the whole record
// lies in one loaded page (one bounds check for it all); else the body is
// read into db.scratch (or viewed in its page when `load` is set, which
// loads the page). The body stays valid until db.scratch is used again or
// the file's pages are released.
inline const uint8_t* TextBody(ModelDatabase& db, uint32_t position, Prefix& p, bool load = false) {
  constexpr uint32_t kPage = RandomFile::kPageSize;
  if (position >= db.headerSize && position <= db.end && db.end - position >= kPrefixSize + kMinTextBody) {
    if (const uint8_t* r = RandomFile::Loaded(*db.paged, position, kPrefixSize + kMinTextBody)) {
      // Most texts are short: the line after the prefix's is asked for
      // with it rather than after it.
      if (position % kPage + 64 + kPrefixSize <= kPage) Prefetch::Line(r + 64);
      DecodePrefix(r, p);
      if (p.prev != kDeleted && p.size >= kMinTextBody && db.end - position >= kPrefixSize + p.size &&
          position % kPage + kPrefixSize + p.size <= kPage) {
        return r + kPrefixSize;
      }
    }
  }
  if (!InRange(db, position, kPrefixSize + kMinTextBody) || !ReadPrefix(db, position, p)) return nullptr;
  if (p.prev == kDeleted || p.size < kMinTextBody || !InRange(db, position, kPrefixSize + p.size)) {
    return nullptr;
  }
  if (load) {
    if (const uint8_t* b = RandomFile::View(*db.paged, position + kPrefixSize, p.size)) return b;
  }
  db.scratch.resize(p.size);
  if (!Read(db, position + kPrefixSize, db.scratch.data(), p.size)) return nullptr;
  return db.scratch.data();
}

// A live text record: not freed, at least the fixed fields, the 0 byte
// after the characters inside the record, and a live node as its owner.
// `chars` and `length` locate the text, valid as TextBody's body is.
bool ReadLiveText(ModelDatabase& db, uint32_t position, TextHeader& header, const uint8_t*& chars,
                  uint32_t& length) {
  Prefix p;
  const uint8_t* b = TextBody(db, position, p);
  if (b == nullptr || !DecodeText(p, b, header, chars, length)) return false;
  return IsLiveNode(db, header.node);
}

bool UseText(Handle handle, uint32_t position, const char* procedure, ModelDatabase*& db,
             TextHeader& header, const uint8_t*& chars, uint32_t& length) {
  db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (!ReadLiveText(*db, position, header, chars, length)) {
    return BadPosition(*db, procedure, position, -59);
  }
  return true;
}

// ----------------------------------------------------------------- header

bool WriteHeader(ModelDatabase& db, const char* procedure) {
  if (!db.changed) return true;
  Layout layout = LayoutOf(db.version);
  uint8_t b[75] = {};
  b[0] = static_cast<uint8_t>(kSignature[0]);
  if (layout.reservedAt != 0) Put32(b + layout.reservedAt, db.reserved);
  for (int i = 0; i < layout.words; ++i) Put32(b + layout.wordsAt + 4 * i, db.words[i]);
  if (!Write(db, 0, b, 1) || !Write(db, 7, b + 7, layout.size - 7)) return Fail(-6, procedure);
  db.changed = false;
  return true;
}

// The first write-back of a new database: header and pages go to its
// temporary file without a journal (a crash leaves only that file, which
// the next start removes), the file is synced, given its name (never
// replacing a file that took the name meanwhile: -63) and the folder
// synced. A write-back that fails leaves the file unnamed and the pages
// with their changes, so that a later one writes them all again.
bool CommitNew(ModelDatabase& db, bool release, const char* procedure) {
  if (!WriteHeader(db, procedure)) return false;
  if (!RandomFile::FlushPages(*db.paged, release)) {
    db.changed = true;
    return Fail(-6, procedure);
  }
  if (!db.file.Publish(false) && db.file.Unpublished()) {
    if (errno == EEXIST) return Fail(-63, db.name);
    return Fail(-6, procedure);
  }
  // (Named, even when the folder could not be synced afterwards.) A journal
  // left by an earlier file of this name belongs to that file: it goes now
  // that the name is ours (one left by a crash just here is never played
  // back, as the file carries no mark).
  platform::RemoveFile(RandomFile::JournalPath(db.path));
  db.published = true;
  db.paged->journaled = true;
  VARN_CHECK(StateSound(db));
  return true;
}

// Header and pages to the file. A write-back that fails is undone in the
// file (which stays as it was at the last completed one); the pages keep
// their changes.
bool Commit(ModelDatabase& db, bool release, const char* procedure) {
  if (!db.published) return CommitNew(db, release, procedure);
  // Changes kept from a failed write-back: the file is marked again first.
  if (db.changed && !db.marked && !MarkModifiedIn(db, procedure)) return false;
  if (WriteHeader(db, procedure) && RandomFile::FlushPages(*db.paged, release)) {
    db.marked = false;
    VARN_CHECK(StateSound(db));
    return true;
  }
  RandomFile::AbandonJournal(*db.paged);
  // Rolled back, the file is as the last completed write-back left it,
  // without the mark; a rollback that failed is tried again before anything
  // else is written.
  db.rollbackPending =
      RandomFile::Recover(db.file, db.path, kDirtySignature[0]) == RandomFile::Recovery::Failed;
  db.marked = false;
  int64_t size = db.file.Size();
  if (size >= 0) db.paged->fileSize = static_cast<uint64_t>(size);
  db.changed = true;  // the header goes out again with the pages
  VARN_CHECK(StateSound(db));
  return Fail(-6, procedure);
}

// Every anchor of the header lies where a record of its kind can be:
// nullptr, or the anchor found damaged.
const char* DamagedAnchor(ModelDatabase& db) {
  static constexpr const char* kChains[] = {"node chain", "link chain", "B+tree chain"};
  static constexpr const char* kFree[] = {"free nodes", "free links", "free B+tree nodes"};
  for (Kind kind : {Kind::Node, Kind::Link, Kind::BNode}) {
    const KindInfo& k = Info(kind);
    const int i = static_cast<int>(kind);
    uint32_t first = db.words[k.first], last = db.words[k.last];
    if ((first == 0) != (last == 0)) return kChains[i];
    if (first != 0) {
      Prefix a, z;
      if (!InRange(db, first, kPrefixSize + k.body) || !ReadPrefix(db, first, a) ||
          a.size != k.body || a.prev != 0) {
        return kChains[i];
      }
      if (!InRange(db, last, kPrefixSize + k.body) || !ReadPrefix(db, last, z) ||
          z.size != k.body || z.next != 0 || z.prev == kDeleted) {
        return kChains[i];
      }
    }
    uint32_t free = db.words[k.freeHead];
    if (free != 0 && !InRange(db, free, kPrefixSize + k.body)) return kFree[i];
  }
  if (db.words[kFreeTexts] != 0 && !InRange(db, db.words[kFreeTexts], kPrefixSize)) return "free texts";
  if (db.words[kFreeBaseLists] != 0 && !InRange(db, db.words[kFreeBaseLists], kPrefixSize)) {
    return "free base lists";
  }
  if (db.words[kBTreeRoot] != 0 && !InRange(db, db.words[kBTreeRoot], kPrefixSize + kBNodeBody)) {
    return "B+tree root";
  }
  uint32_t sound = db.words[kSoundDirectoryWord];
  return sound == 0 || InRange(db, sound, kSoundDirectorySize) ? nullptr : "SoundAs directory";
}

// A damaged file: -56 with the file's name and what was found damaged.
uint32_t Damaged(const ModelDatabase& db, std::string_view check) {
  return Fail0(-56, db.name + ": " + std::string(check));
}

// Reads and checks the header of the open file; the open errors.
bool LoadHeader(ModelDatabase& db) {
  const std::string& name = db.name;
  int64_t size = db.file.Size();
  uint8_t b[75] = {};
  long got = db.file.ReadSome(0, b, sizeof b);
  if (size < 0 || got < 5) return Fail(-52, name);
  if (std::memcmp(b, kSignature, 5) != 0) {
    if (std::memcmp(b, kDirtySignature, 5) == 0) return Damaged(db, "changes never written back");
    return Fail(-52, name);
  }
  if (got < 7) return Damaged(db, "header cut short");
  db.version = Get16(b + 5);
  if (db.version < kOldestVersion) return Fail(-51, name);
  Layout layout = LayoutOf(db.version);
  if (static_cast<uint32_t>(got) < layout.size) return Damaged(db, "header cut short");
  if (size >= kFileLimit) return Damaged(db, "file above the size limit");
  db.headerSize = layout.size;
  db.end = static_cast<uint32_t>(size);
  db.reserved = layout.reservedAt != 0 ? Get32(b + layout.reservedAt) : 0;
  for (int i = 0; i < kWordCount; ++i) {
    db.words[i] = i < layout.words ? Get32(b + layout.wordsAt + 4 * i) : 0;
  }
  // Before version 134 nothing vouches for the chain of freed base lists:
  // it is never used, and the header gets a new one when written.
  if (db.version < kVersion) db.words[kFreeBaseLists] = 0;
  db.paged = RandomFile::Open(db.file, db.path);
  if (const char* anchor = DamagedAnchor(db)) return Damaged(db, anchor);
  return true;
}

bool OpenFile(ModelDatabase& db, bool writable) {
  if (!db.file.Open(db.path, writable ? platform::OpenMode::ReadWrite : platform::OpenMode::Read)) {
    return false;
  }
  if (!platform::TryLockFile(db.file, writable)) {
    db.file.Close();
    return false;
  }
  return true;
}

}  // namespace

// ================================================================== files

uint32_t HeaderSizeOf(uint16_t version) { return LayoutOf(version).size; }

uint32_t PackModelId(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  uint32_t time = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2);
  uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day);
  return (time << 16) | date;
}

Handle CreateUnpublished(const std::string& path) {
  if (platform::FileExists(path) || platform::IsFolder(path)) return 0;
  auto db = std::make_unique<ModelDatabase>();
  db->name = path;
  db->path = platform::ResolvePath(path);
  if (db->path.empty() || !db->file.CreateUnpublished(db->path, 0666) || !platform::TryLockFile(db->file, true)) {
    return Fail0(-62, path);
  }
  platform::FileStamp t;
  if (!platform::GetFileStamp(db->file, t)) return Fail0(-62, path);
  db->published = false;
  db->writable = true;
  db->fileWritable = true;
  db->fileOpen = true;
  db->version = kVersion;
  db->headerSize = HeaderSizeOf(kVersion);
  db->end = db->headerSize;
  db->words[kModelId] = PackModelId(t.year, t.month, t.day, t.hour, t.minute, t.second);
  db->paged = RandomFile::Open(db->file, db->path);
  db->paged->journaled = false;
  // The signature and the version go into the pages with the header's
  // place; the header words follow at the first write-back.
  uint8_t b[75] = {};
  std::memcpy(b, kSignature, 5);
  Put16(b + 5, kVersion);
  if (!RandomFile::WriteAt(*db->paged, 0, b, db->headerSize)) return Fail0(-62, path);
  db->changed = true;
  VARN_CHECK(StateSound(*db));
  return AddToTable(std::move(db));
}

bool Publish(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.Publish");
  if (db == nullptr) return false;
  return db->published || Commit(*db, false, "VKdbase.Publish");
}

Handle Create(const std::string& path) {
  Handle handle = CreateUnpublished(path);
  if (handle != 0 && !Publish(handle)) {
    Discard(handle);
    return 0;
  }
  return handle;
}

void Discard(Handle& handle) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr) return;
  db->paged.reset();
  db->file.Close();  // removes a file that has no name yet
  VKshortterm::FreeStore(db->shortTerm);
  RemoveFromTable(handle);
  handle = 0;
}

Handle Open(const std::string& path) {
  if (!platform::FileExists(path)) {
    return Fail0(platform::IsFolder(path) ? -53 : -54, path);
  }
  auto db = std::make_unique<ModelDatabase>();
  db->name = path;
  db->path = platform::ResolvePath(path);
  // Read-only is decided from the mode bits, so that a server running as
  // root still leaves a read-only model alone.
  bool writable = !platform::IsReadOnlyFile(db->path) && OpenFile(*db, true);
  if (!writable && !OpenFile(*db, false)) return Fail0(-53, path);
  if (writable) {
    RandomFile::RecoveryFailure failure;
    if (RandomFile::Recover(db->file, db->path, kDirtySignature[0], &failure) == RandomFile::Recovery::Failed) {
      return Damaged(*db, "its journal could not be played back: " + failure.Text());
    }
  } else if (RandomFile::JournalIsHot(db->file, db->path, kDirtySignature[0])) {
    return Damaged(*db, "unfinished write-back of a read-only file");
  }
  if (!LoadHeader(*db)) return 0;
  db->writable = writable;
  db->fileWritable = writable;
  db->fileOpen = true;
  VARN_CHECK(StateSound(*db));
  return AddToTable(std::move(db));
}

bool Close(Handle& handle) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr) return Fail(-58, "VKdbase.Close");
  // A write-back that fails keeps the model open with its changes.
  if (db->fileOpen && !Commit(*db, true, "VKdbase.Close")) return false;
  db->paged.reset();
  db->file.Close();
  VKshortterm::FreeStore(db->shortTerm);
  RemoveFromTable(handle);
  handle = 0;
  return true;
}

bool CloseFile(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.CloseFile");
  if (db == nullptr) return false;
  bool ok = Commit(*db, false, "VKdbase.CloseFile");
  if (ok) {
    db->file.Close();
    db->fileOpen = false;
  }
  VARN_CHECK(StateSound(*db));
  return ok;
}

bool Reopen(Handle& handle) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr) return Fail(-58, "VKdbase.Reopen");
  if (db->fileOpen) return true;
  // The file must be the one that was closed: same size, closed off, and
  // no journal of an unfinished write-back.
  bool ok = OpenFile(*db, db->fileWritable);
  if (ok) {
    uint8_t b[5];
    ok = !RandomFile::JournalIsHot(db->file, db->path, kDirtySignature[0]) && db->file.Size() == db->end &&
         db->file.ReadAt(0, b, 5) && std::memcmp(b, kSignature, 5) == 0;
  }
  if (!ok) {
    db->paged.reset();
    db->file.Close();
    VKshortterm::FreeStore(db->shortTerm);
    RemoveFromTable(handle);
    handle = 0;
    return Fail(-53, "VKdbase.Reopen");
  }
  db->paged->fileSize = db->end;
  db->fileOpen = true;
  VARN_CHECK(StateSound(*db));
  return true;
}

bool FlushHeader(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.FlushHeader");
  return db != nullptr && WriteHeader(*db, "VKdbase.FlushHeader");
}

bool MarkModified(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.MarkModified");
  return db != nullptr && BeginChange(*db, "VKdbase.MarkModified");
}

bool IsOpen(Handle handle) { return Find(handle) != nullptr; }

bool IsWritable(Handle handle) {
  ModelDatabase* db = Find(handle);
  return db != nullptr && db->writable;
}

void SetReadOnly(Handle handle) {
  if (ModelDatabase* db = Use(handle, "VKdbase.SetReadOnly")) db->writable = false;
}

uint16_t GetVersion(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.GetVersion");
  return db != nullptr ? db->version : 0;
}

uint32_t GetModelId(Handle handle) {
  ModelDatabase* db = Find(handle);
  return db != nullptr ? db->words[kModelId] : 0;
}

uint32_t NumberOfNodes(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.NumberOfNodes");
  return db != nullptr ? db->words[kNodes] : 0;
}

uint32_t NumberOfLinks(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.NumberOfLinks");
  return db != nullptr ? db->words[kLinks] : 0;
}

uint64_t RecordsRead(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.RecordsRead");
  return db != nullptr ? db->recordsRead : 0;
}

// ========================================================= nodes and links

namespace {

template <typename Record>
uint32_t AddRecord(Handle handle, const Record& record, const char* procedure) {
    ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return 0;
  if (record.flags & kShortTermFlag) return VKshortterm::Allocate(db->shortTerm, record);
  uint8_t body[kBodyOf<Record>];
  Encode(body, record);
  uint32_t position = AddChained(*db, kKindOf<Record>, body, procedure);
  VARN_CHECK(StateSound(*db));
  return position;
}

// Which list a caller walks: a link read at the place where the record
// read before it said the outgoing (or incoming) list goes on is a step
// along that list. WalkAhead fetches the lists so followed, as long as the
// walk has stepped along one within the last kWalkTrust nodes (a walk that
// reads no lists gets none fetched).
constexpr uint8_t kWalkTrust = 8;

void NoteNode(ModelDatabase& db, const NodeRecord& r) {
  db.nextOut = r.firstOut;
  db.nextIn = r.firstIn;
}

void NoteListStep(ModelDatabase& db, uint32_t position, const LinkRecord& r) {
  if (position == db.nextOut || position == db.nextIn) db.walkTrust = kWalkTrust;
  if (position == db.nextOut && position != db.nextIn) db.walkFollows = 1;
  if (position == db.nextIn && position != db.nextOut) db.walkFollows = 2;
  db.nextOut = r.nextOut;
  db.nextIn = r.nextIn;
}

// The bytes of a live record of a chained kind in place, when all that
// LiveChained checks can be seen at once: the record in a loaded page, and
// either the chain's first, or led to by its previous record, whose prefix
// is in a loaded page too (most often the record just before it in the
// file and the same page, as in a file whose records were appended one
// after the other). nullptr leaves the verdict to LiveChained, which
// accepts every record accepted here. No call, no copy: the path of a walk
// that reads record after record, and of a node read among its texts and
// links.
template <Kind kind>
inline const uint8_t* LiveInPlace(const ModelDatabase& db, uint32_t position) {
  constexpr uint32_t body = kKinds[static_cast<int>(kind)].body;
  constexpr uint32_t size = kPrefixSize + body;
  if (!InRange(db, position, size)) return nullptr;
  const uint8_t* b = RandomFile::Loaded(*db.paged, position, size);
  if (b == nullptr || Get16(b) != body) return nullptr;
  const uint32_t prev = Get32(b + 2);
  if (prev == position - size && position % RandomFile::kPageSize >= size) {
    const uint8_t* a = b - size;
    return Get16(a) == body && Get32(a + 2) != kDeleted && Get32(a + 6) == position ? b : nullptr;
  }
  if (prev == 0) return db.words[kKinds[static_cast<int>(kind)].first] == position ? b : nullptr;
  // The previous record elsewhere (records of other kinds were appended
  // between the two): its prefix, when its page is loaded.
  if (prev == kDeleted || !InRange(db, prev, size)) return nullptr;
  const uint8_t* a = RandomFile::Loaded(*db.paged, prev, kPrefixSize);
  return a != nullptr && Get16(a) == body && Get32(a + 2) != kDeleted && Get32(a + 6) == position ? b : nullptr;
}

// The open database of the handle asked for last, without a call: what Use
// gives for it (the memory failure left from before forgotten as there).
// nullptr for any other handle, which takes Use.
inline ModelDatabase* UseLast(Handle handle) {
  if (handle != lastHandle || handle == 0 || !lastDatabase->fileOpen) return nullptr;
  RandomFile::memoryFailed = false;
  return lastDatabase;
}

template <typename Record>
inline void Took(ModelDatabase& db, uint32_t position, const uint8_t* b, Record& record) {
  ++db.recordsRead;
  Decode(b + kPrefixSize, record);
  if constexpr (std::is_same_v<Record, LinkRecord>) NoteListStep(db, position, record);
  else NoteNode(db, record);
}

// quiet: a position that holds no live record of the kind gives false
// without an error.
template <typename Record>
[[gnu::noinline]] bool GetRecordChecked(Handle handle, uint32_t position, Record& record, const char* procedure,
                                        bool quiet);

// A record read in place from its loaded page when it is plainly live (the
// walk's case), else through every check.
template <typename Record>
inline bool GetRecord(Handle handle, uint32_t position, Record& record, const char* procedure, bool quiet = false) {
  if (ModelDatabase* db = UseLast(handle)) {
    if (const uint8_t* b = LiveInPlace<kKindOf<Record>>(*db, position)) {
      Took(*db, position, b, record);
      return true;
    }
  }
  return GetRecordChecked(handle, position, record, procedure, quiet);
}

template <typename Record>
bool GetRecordChecked(Handle handle, uint32_t position, Record& record, const char* procedure, bool quiet) {
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (VKshortterm::IsShortTerm(position)) {
    const ShortTermStore* store = db->shortTerm.get();
    if (quiet && !(std::is_same_v<Record, NodeRecord> ? VKshortterm::IsNode(store, position)
                                                      : VKshortterm::IsLink(store, position))) {
      return false;
    }
    return VKshortterm::Get(store, position, record);
  }
  uint8_t copy[kPrefixSize + kBodyOf<Record>];
  const uint8_t* b = nullptr;
  Prefix p;
  if (!LiveChained(*db, position, kKindOf<Record>, p, copy, &b)) {
    if (quiet) return false;
    return BadPosition(*db, procedure, position, Info(kKindOf<Record>).error);
  }
  Took(*db, position, b, record);
  return true;
}

template <typename Record>
bool SetRecord(Handle handle, uint32_t position, const Record& record, const char* procedure) {
    ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (VKshortterm::IsShortTerm(position)) return VKshortterm::Set(db->shortTerm.get(), position, record);
  if (!db->writable) return Fail(-55, procedure);
  Prefix p;
  if (!LiveChained(*db, position, kKindOf<Record>, p, nullptr)) {
    return BadPosition(*db, procedure, position, Info(kKindOf<Record>).error);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  uint8_t body[kBodyOf<Record>];
  Encode(body, record);
  if (!Write(*db, position + kPrefixSize, body, kBodyOf<Record>)) return Fail(-6, procedure);
  return true;
}

// The record after a live one in its chain, which must lead back to it.
uint32_t NextRecord(ModelDatabase& db, uint32_t position, Kind kind, const char* procedure) {
  ++db.recordsRead;
  Prefix p;
  if (!LiveChained(db, position, kind, p, nullptr)) {
    return BadPosition(db, procedure, position, Info(kind).error), 0;
  }
  if (const char* check = Disagreement(db, position, kind, p)) {
    return BadPosition(db, procedure, position, -56, check), 0;
  }
  return p.next;
}

}  // namespace

NodeId AddNode(Handle db, const NodeRecord& r) { return AddRecord(db, r, "VKdbase.AddNode"); }
bool GetNode(Handle db, NodeId at, NodeRecord& r) { return GetRecord(db, at, r, "VKdbase.GetNode"); }
bool SetNode(Handle db, NodeId at, const NodeRecord& r) { return SetRecord(db, at, r, "VKdbase.SetNode"); }

bool FreeShortTerm(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.FreeShortTerm");
  if (db == nullptr) return false;
  VKshortterm::FreeAll(db->shortTerm.get());
  return true;
}

bool DeleteNode(Handle handle, NodeId node) {
  const char* procedure = "VKdbase.DeleteNode";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (node == 0) return false;
  if (VKshortterm::IsShortTerm(node)) {
    return VKshortterm::Delete(db->shortTerm.get(), node, ShortTermStore::Kind::Node);
  }
  if (!db->writable) return Fail(-55, procedure);
  uint8_t b[kPrefixSize + kNodeBody];
  Prefix p;
  if (!LiveChained(*db, node, Kind::Node, p, b)) return BadPosition(*db, procedure, node, -59);
  if (const char* check = Disagreement(*db, node, Kind::Node, p)) {
    return BadPosition(*db, procedure, node, -56, check);
  }
  NodeRecord record;
  Decode(b + kPrefixSize, record);
  // The class word is freed as a base list only when it names one.
  bool baseList = HasBaseList(record.flags) && ReadBaseList(*db, record.classWord, nullptr);
  if (!MarkModifiedIn(*db, procedure)) return false;
  if (!FreeChained(*db, node, Kind::Node, p)) return Fail(-6, procedure);
  if (baseList && !FreeVariable(*db, record.classWord, kFreeBaseLists)) return Fail(-6, procedure);
  if (db->nodeScan == node) db->nodeScan = p.prev;
  VARN_CHECK(StateSound(*db));
  return true;
}

NodeId FirstNode(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.FirstNode");
  if (db == nullptr) return 0;
  db->nodeScan = db->words[kFirstNode];
  return db->nodeScan;
}

namespace {

// Fetching ahead of a walk along the node chain. A walk that reads each
// node's lists waits for one record after the other, each a cache miss at
// a random place in the file (100 ns and more); the records of the nodes
// ahead are asked for early, so that many are on their way at once.
//
// The nodes up to kAhead in front of the walk have their lists in fetch:
// for each list the caller follows, the record asked for last, kept in a
// queue in the order asked. Every kBatch steps each list in the queue
// steps one record on, through the record asked for a batch before
// (arrived by now), and the lists of the next kBatch nodes are taken in at
// their first records; then all the records so found are asked for
// together. So a node reaches the walk with the first kAhead / kBatch
// records of each list fetched. A list leaves the queue at its end, when
// its record lies in no loaded page, or when the walk has reached its
// node: a batch costs one step for each list still in fetch, nothing for
// the others.
//
// Asked for together: a request for memory that is not there holds up the
// processor's work behind it for a while, so requests spread over the walk
// would each cost that wait; in one burst they wait together, and some
// fifty are on their way at once. Nothing is waited for unless the
// fetching fell behind.
constexpr uint32_t kBatch = 4;
constexpr uint32_t kAhead = 32;
static_assert(kAhead % kBatch == 0 && kAhead < ModelDatabase::kWalkRing);
// Each node in front has at most one record of each list in the queue.
static_assert(2 * (kAhead + kBatch) <= ModelDatabase::kWalkLists);
static_assert((ModelDatabase::kWalkLists & (ModelDatabase::kWalkLists - 1)) == 0);

// Offsets in node and link bodies of the words the fetching follows.
constexpr uint32_t kFirstInAt = 8, kFirstOutAt = 12;  // node
constexpr uint32_t kNextInAt = 20, kNextOutAt = 24;   // link
constexpr uint32_t kLinkRecord = kPrefixSize + kLinkBody;

// The bytes of the record of `size` bytes at a position when it lies
// inside the file in a loaded page, else nullptr.
inline const uint8_t* LoadedRecord(const ModelDatabase& db, uint32_t position, uint32_t size) {
  if (position < db.headerSize || position >= db.end) return nullptr;
  return RandomFile::Loaded(*db.paged, position, size);
}

// The node after `node` in the chain as its prefix says, and the node's
// first outgoing and incoming links; 0 when there is no node record in a
// loaded page there. A hint, unchecked.
uint32_t HintNext(const ModelDatabase& db, uint32_t node, uint32_t& firstOut, uint32_t& firstIn) {
  firstOut = firstIn = 0;
  const uint8_t* b = LoadedRecord(db, node, kPrefixSize + kNodeBody);
  if (b == nullptr || Get16(b) != kNodeBody) return 0;
  firstOut = Get32(b + kPrefixSize + kFirstOutAt);
  firstIn = Get32(b + kPrefixSize + kFirstInAt);
  return Get32(b + 6);
}

// Puts a list of the node at walk number `owner` into the queue at the
// record at `position`, when that lies in a loaded page; the record is
// asked for with the batch (FetchQueued).
inline void Enqueue(ModelDatabase& db, uint32_t position, uint32_t owner, uint32_t nextAt) {
  const uint8_t* record = LoadedRecord(db, position, kLinkRecord);
  if (record == nullptr) return;
  db.walkLists[db.walkListsTo++ % ModelDatabase::kWalkLists] = {record, owner, nextAt};
}

// Asks for the records that entered the queue from `from` on, together:
// their lines and the prefix before each (see FetchRecord).
void FetchQueued(const ModelDatabase& db, uint32_t from) {
  for (uint32_t i = from; i != db.walkListsTo; ++i) {
    const uint8_t* record = db.walkLists[i % ModelDatabase::kWalkLists].record;
    Prefetch::Line(record - kLinkRecord);  // any address is harmless
    Prefetch::Line(record);
    Prefetch::Line(record + kLinkRecord - 1);
  }
}

// Takes in the node `node` at walk number `number`: its lists enter the
// queue at their first records. The node after it, by its prefix (0 when
// there is none, or it lies in a page not loaded yet).
uint32_t TakeIn(ModelDatabase& db, uint32_t number, uint32_t node, uint8_t lists) {
  db.walkRing[number % ModelDatabase::kWalkRing] = node;
  if (node == 0) return 0;
  uint32_t out, in;
  const uint32_t after = HintNext(db, node, out, in);
  if (lists & 1) Enqueue(db, out, number, kNextOutAt);
  if (lists & 2) Enqueue(db, in, number, kNextInAt);
  return after;
}

// One step of a walk from `from` to `next`. The queue's records lie in
// loaded pages, which stay where they are while the database is open.
void WalkAhead(ModelDatabase& db, uint32_t from, uint32_t next) {
  const uint8_t lists = db.walkTrust > 0 ? db.walkFollows : 0;
  if (db.walkTrust > 0) --db.walkTrust;
  uint32_t& number = db.walkNumber;
  if (db.walkAt != from || db.walkRing[(number + 1) % ModelDatabase::kWalkRing] != next) {
    // A new walk, or one taken up again (after the chain's end or a page
    // not loaded yet ahead of it, which the walk loads when it gets
    // there): the nodes ahead are taken in at once.
    number = 0;
    db.walkListsFrom = db.walkListsTo = 0;
    db.walkAfter = next;
    for (uint32_t d = 1; d <= kAhead; ++d) db.walkAfter = TakeIn(db, d, db.walkAfter, lists);
    FetchQueued(db, 0);
  }
  ++number;
  db.walkAt = next;
  if (number % kBatch != 0) return;
  // Each list in the queue steps on (those of nodes the walk has reached
  // leave it), then the next nodes come in.
  const uint32_t from0 = db.walkListsFrom, to0 = db.walkListsTo;
  db.walkListsFrom = to0;
  if (lists != 0) {
    for (uint32_t i = from0; i != to0; ++i) {
      const ModelDatabase::WalkList e = db.walkLists[i % ModelDatabase::kWalkLists];
      if (static_cast<int32_t>(e.owner - number) <= 0) continue;
      Enqueue(db, Get32(e.record + kPrefixSize + e.nextAt), e.owner, e.nextAt);
    }
  }
  for (uint32_t d = kAhead - kBatch + 1; d <= kAhead; ++d) {
    db.walkAfter = TakeIn(db, number + d, db.walkAfter, lists);
  }
  FetchQueued(db, to0);
}

}  // namespace

NodeId NextNode(Handle handle, NodeId node) {
  // The step that every walk takes: a live node whose next record, in a
  // loaded page, leads back to it (what NextRecord checks), seen in place.
  if (ModelDatabase* db = UseLast(handle)) {
    constexpr uint32_t size = kPrefixSize + kNodeBody;
    if (const uint8_t* b = LiveInPlace<Kind::Node>(*db, node)) {
      const uint32_t next = Get32(b + 6);
      if (next == 0 && db->words[kLastNode] == node) {
        ++db->recordsRead;
        return 0;
      }
      const uint8_t* c = next != 0 && InRange(*db, next, size) ? RandomFile::Loaded(*db->paged, next, size) : nullptr;
      if (c != nullptr && Get16(c) == kNodeBody && Get32(c + 2) == node) {
        ++db->recordsRead;
        WalkAhead(*db, node, next);
        return next;
      }
    }
  }
  ModelDatabase* db = Use(handle, "VKdbase.NextNode");
  if (db == nullptr) return 0;
  NodeId next = NextRecord(*db, node, Kind::Node, "VKdbase.NextNode");
  if (next != 0) WalkAhead(*db, node, next);
  return next;
}

bool NodeChain(Handle handle, std::vector<NodeId>& nodes) {
  const char* procedure = "VKdbase.NextNode";
  ModelDatabase* db = Use(handle, "VKdbase.FirstNode");
  if (db == nullptr) return false;
  db->nodeScan = db->words[kFirstNode];
  constexpr uint32_t size = kPrefixSize + kNodeBody;
  uint32_t position = db->nodeScan;
  // known: the record at `position` is live and chained, with prefix p.
  // The first one is checked by the step from it, as NextNode checks it.
  bool known = false;
  Prefix p;
  while (position != 0) {
    nodes.push_back(position);
    uint32_t next = 0;
    if (known && p.next != 0) {
      // The next record leading back proves both: the step from this one
      // holds, and the next one is live and chained.
      const uint8_t* b = LoadedRecord(*db, p.next, size);
      Prefix after;
      if (b != nullptr && db->end - p.next >= size) {
        DecodePrefix(b, after);
        if (after.size == kNodeBody && after.prev == position) {
          ++db->recordsRead;
          position = p.next;
          p = after;
          continue;
        }
      }
    } else if (known && db->words[kLastNode] == position) {
      ++db->recordsRead;
      break;
    }
    // Anything else (a record outside the loaded pages, a damaged chain)
    // takes the checked step, which reports the damage.
    next = NextRecord(*db, position, Kind::Node, procedure);
    if (next == 0) return !Basics::Failed();
    position = next;
    const uint8_t* b = LoadedRecord(*db, position, size);
    known = b != nullptr && db->end - position >= size;
    if (known) DecodePrefix(b, p);
  }
  return true;
}

LinkId AddLink(Handle db, const LinkRecord& r) { return AddRecord(db, r, "VKdbase.AddLink"); }
bool GetLink(Handle db, LinkId at, LinkRecord& r) { return GetRecord(db, at, r, "VKdbase.GetLink"); }
bool SetLink(Handle db, LinkId at, const LinkRecord& r) { return SetRecord(db, at, r, "VKdbase.SetLink"); }
bool TryGetLink(Handle db, LinkId at, LinkRecord& r) { return GetRecord(db, at, r, "VKdbase.GetLink", true); }

bool DeleteLink(Handle handle, LinkId link) {
  const char* procedure = "VKdbase.DeleteLink";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr || link == 0) return false;
  if (VKshortterm::IsShortTerm(link)) {
    return VKshortterm::Delete(db->shortTerm.get(), link, ShortTermStore::Kind::Link);
  }
  return DeleteChained(db, link, Kind::Link, procedure, &db->linkScan);
}

LinkId FirstLink(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.FirstLink");
  if (db == nullptr) return 0;
  db->linkScan = db->words[kFirstLink];
  return db->linkScan;
}

LinkId NextLink(Handle handle, LinkId link) {
  ModelDatabase* db = Use(handle, "VKdbase.NextLink");
  return db == nullptr ? 0 : NextRecord(*db, link, Kind::Link, "VKdbase.NextLink");
}

LinkId ScanNextLink(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.ScanNextLink");
  if (db == nullptr) return 0;
  db->linkScan = db->linkScan == 0 ? db->words[kFirstLink]
                                   : NextRecord(*db, db->linkScan, Kind::Link, "VKdbase.ScanNextLink");
  return db->linkScan;
}

// ================================================================== texts

uint32_t AddText(Handle handle, const TextHeader& header, std::string_view text) {
  const char* procedure = "VKdbase.AddText";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return 0;
  std::string_view chars = Text::Chars(text);
  bool language = NormalKind(header.kind) == 3;
  uint64_t need = chars.size() + (language ? 10 : 6);
  if (need > 0xFFFF) return Fail0(-2, procedure);  // the record's size is 16 bits
  if (!BeginChange(*db, procedure)) return 0;
  uint32_t size = 0;
  uint32_t position = BestFit(*db, kFreeTexts, static_cast<uint32_t>(need), kMinTextBody, size);
  if (position == 0) {
    size = static_cast<uint32_t>(need);
    position = Append(*db, kPrefixSize + size, procedure);
    if (position == 0) return 0;
  }
  std::vector<uint8_t>& b = db->scratch;
  b.assign(kPrefixSize + need, 0);
  Put16(b.data(), static_cast<uint16_t>(size));
  Put32(b.data() + 2, header.prev);
  Put32(b.data() + 6, header.next);
  uint8_t* body = b.data() + kPrefixSize;
  Put32(body, header.node);
  body[4] = header.kind;
  uint32_t at = 5;
  if (language) {
    Put32(body + 5, header.language);
    at = 9;
  }
  std::memcpy(body + at, chars.data(), chars.size());
  if (!Write(*db, position, b.data(), static_cast<uint32_t>(b.size()))) return Fail0(-6, procedure);
  return position;
}

namespace {

// The header and characters of a live text record for GetText.
inline bool ReadTextChars(Handle handle, uint32_t position, TextHeader& header, std::string_view& text) {
  ModelDatabase* db;
  const uint8_t* chars = nullptr;
  uint32_t length = 0;
  if (!UseText(handle, position, "VKdbase.GetText", db, header, chars, length)) return false;
  text = std::string_view(reinterpret_cast<const char*>(chars), length);
  return true;
}

// One word of a live text record's header; 0 when there is no such record.
template <uint32_t TextHeader::*word>
inline uint32_t TextHeaderWord(Handle handle, uint32_t position, const char* procedure) {
  ModelDatabase* db;
  TextHeader header;
  const uint8_t* chars;
  uint32_t length;
  if (!UseText(handle, position, procedure, db, header, chars, length)) return 0;
  return header.*word;
}

}  // namespace

bool GetText(Handle handle, uint32_t position, TextHeader& header, std::string& text) {
  std::string_view chars;
  if (!ReadTextChars(handle, position, header, chars)) return false;
  text.assign(chars);
  return true;
}

bool GetTextView(Handle handle, uint32_t position, TextHeader& header, std::string_view& text) {
  return ReadTextChars(handle, position, header, text);
}

bool GetText(Handle handle, uint32_t position, TextHeader& header, TextRec* text) {
  std::string_view chars;
  if (!ReadTextChars(handle, position, header, chars)) return false;
  Text::SetString(text, chars);
  return true;
}

NodeId GetTextNode(Handle handle, uint32_t position) {
  return TextHeaderWord<&TextHeader::node>(handle, position, "VKdbase.GetTextNode");
}

NodeId GetTextLanguage(Handle handle, uint32_t position) {
  return TextHeaderWord<&TextHeader::language>(handle, position, "VKdbase.GetTextLanguage");
}

uint32_t GetTextNext(Handle handle, uint32_t position) {
  return TextHeaderWord<&TextHeader::next>(handle, position, "VKdbase.GetTextNext");
}

namespace {

bool SetTextWord(Handle handle, uint32_t position, uint32_t word, uint32_t offset,
                 const char* procedure) {
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (!db->writable) return Fail(-55, procedure);
  TextHeader header;
  const uint8_t* chars;
  uint32_t length;
  if (!ReadLiveText(*db, position, header, chars, length)) {
    return BadPosition(*db, procedure, position, -59);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  if (!WriteWord(*db, position + offset, word)) return Fail(-6, procedure);
  return true;
}

}  // namespace

bool SetTextPrev(Handle handle, uint32_t position, uint32_t prev) {
  return SetTextWord(handle, position, prev, 2, "VKdbase.SetTextPrev");
}

bool SetTextNext(Handle handle, uint32_t position, uint32_t next) {
  return SetTextWord(handle, position, next, 6, "VKdbase.SetTextNext");
}

bool DeleteText(Handle handle, uint32_t position) {
  const char* procedure = "VKdbase.DeleteText";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (position == 0) return false;
  if (!db->writable) return Fail(-55, procedure);
  TextHeader header, neighbour;
  const uint8_t* chars;
  uint32_t length;
  if (!ReadLiveText(*db, position, header, chars, length)) {
    return BadPosition(*db, procedure, position, -59);
  }
  // The neighbours must lead to this text before they are relinked.
  if (header.prev != 0 && (!ReadLiveText(*db, header.prev, neighbour, chars, length) ||
                           neighbour.next != position)) {
    return BadPosition(*db, procedure, position, -56);
  }
  if (header.next != 0 && (!ReadLiveText(*db, header.next, neighbour, chars, length) ||
                           neighbour.prev != position)) {
    return BadPosition(*db, procedure, position, -56);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  if ((header.prev != 0 && !WriteWord(*db, header.prev + 6, header.next)) ||
      (header.next != 0 && !WriteWord(*db, header.next + 2, header.prev)) ||
      !FreeVariable(*db, position, kFreeTexts)) {
    return Fail(-6, procedure);
  }
  return true;
}

// ============================================================= base lists

bool HasBaseList(uint32_t flags) {
  return (flags & kBaseListFlags) == kBaseListFlags && (flags & kValueNodeFlag) == 0;
}

bool AddBases(Handle handle, NodeId node, const std::vector<NodeId>& bases) {
  const char* procedure = "VKdbase.AddBases";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  // The record lives in the file, so the node must too; a value node has
  // one class.
  if (VKshortterm::IsShortTerm(node)) return BadPosition(*db, procedure, node, -59);
  if (!db->writable) return Fail(-55, procedure);
  NodeRecord record;
  if (!ReadNode(*db, node, record) || (record.flags & kValueNodeFlag)) {
    return BadPosition(*db, procedure, node, -59);
  }
  if (bases.size() > kMaxBases) return Fail(-2, procedure);
  uint32_t count = static_cast<uint32_t>(bases.size());
  uint32_t need = 4 + 4 * count;
  bool oldList = HasBaseList(record.flags) && ReadBaseList(*db, record.classWord, nullptr);
  if (!MarkModifiedIn(*db, procedure)) return false;
  uint32_t size = 0;
  uint32_t position = BestFit(*db, kFreeBaseLists, need, kMinBaseListBody, size);
  if (position == 0) {
    size = need;
    position = Append(*db, kPrefixSize + need, procedure);
    if (position == 0) return false;
  }
  std::vector<uint8_t> b(kPrefixSize + need, 0);
  Put16(b.data(), static_cast<uint16_t>(size));
  Put16(b.data() + kPrefixSize, static_cast<uint16_t>(count));
  for (uint32_t i = 0; i < count; ++i) Put32(b.data() + kPrefixSize + 2 + 4 * i, bases[i]);
  if (!Write(*db, position, b.data(), static_cast<uint32_t>(b.size()))) return Fail(-6, procedure);
  if (oldList && !FreeVariable(*db, record.classWord, kFreeBaseLists)) return Fail(-6, procedure);
  record.classWord = position;
  record.flags |= kBaseListFlags;
  uint8_t body[kNodeBody];
  Encode(body, record);
  if (!Write(*db, node + kPrefixSize, body, kNodeBody)) return Fail(-6, procedure);
  return true;
}

bool GetBases(Handle handle, NodeId node, std::vector<NodeId>& bases) {
  bases.clear();
  ModelDatabase* db = Use(handle, "VKdbase.GetBases");
  if (db == nullptr) return false;
  NodeRecord record;
  if (VKshortterm::IsShortTerm(node)) {
    if (!VKshortterm::Get(db->shortTerm.get(), node, record)) return false;
  } else if (!ReadNode(*db, node, record)) {
    return BadPosition(*db, "VKdbase.GetBases", node, -59);
  }
  if (!HasBaseList(record.flags)) return false;
  if (!ReadBaseList(*db, record.classWord, &bases)) {
    bases.clear();
    return false;
  }
  return true;
}

// ============================================================ B+tree nodes

uint32_t GetBTreeRoot(Handle handle) {
  ModelDatabase* db = Use(handle, "VKdbase.GetBTreeRoot");
  return db != nullptr ? db->words[kBTreeRoot] : 0;
}

bool SetBTreeRoot(Handle handle, uint32_t root) {
  const char* procedure = "VKdbase.SetBTreeRoot";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (!db->writable) return Fail(-55, procedure);
  Prefix p;
  if (root != 0 && !LiveChained(*db, root, Kind::BNode, p, nullptr)) {
    return BadPosition(*db, procedure, root, -61);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  db->words[kBTreeRoot] = root;
  return true;
}

uint32_t AddBNode(Handle handle, const BNodeBody& body) {
  ModelDatabase* db = Use(handle, "VKdbase.AddBNode");
  if (db == nullptr) return 0;
  return AddChained(*db, Kind::BNode, body.data(), "VKdbase.AddBNode");
}

bool GetBNode(Handle handle, uint32_t position, BNodeBody& body) {
  ModelDatabase* db = Use(handle, "VKdbase.GetBNode");
  if (db == nullptr) return false;
  Prefix p;
  if (!LiveChained(*db, position, Kind::BNode, p, nullptr)) {
    return BadPosition(*db, "VKdbase.GetBNode", position, -61);
  }
  if (!Read(*db, position + kPrefixSize, body.data(), kBNodeBody)) {
    return BadPosition(*db, "VKdbase.GetBNode", position, -61);
  }
  return true;
}

// In-place reads for the searches of the name index. The prefix is
// checked (inside the file, the kind's size, not freed), not the record's
// place in its chain nor a text's node: what they give is only read, and
// every change goes through the procedures that check in full.
const uint8_t* ViewBNode(Handle handle, uint32_t position, BNodeBody& spare, uint32_t fetch) {
  const char* procedure = "VKdbase.ViewBNode";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return nullptr;
  if (!InRange(*db, position, kPrefixSize + kBNodeBody)) {
    BadPosition(*db, procedure, position, -61);
    return nullptr;
  }
  const uint8_t* record = RandomFile::Loaded(*db->paged, position, kPrefixSize + kBNodeBody);
  if (record == nullptr) record = RandomFile::View(*db->paged, position, kPrefixSize + kBNodeBody);
  if (record != nullptr) {
    // The lines asked for go out together with the prefix's, before the
    // wait for it.
    const uintptr_t end = reinterpret_cast<uintptr_t>(record) + kPrefixSize + std::min(fetch, kBNodeBody);
    for (uintptr_t line = reinterpret_cast<uintptr_t>(record) & ~uintptr_t{63}; line < end; line += 64) {
      Prefetch::Line(reinterpret_cast<const void*>(line));
    }
    Prefix p;
    DecodePrefix(record, p);
    if (p.size == kBNodeBody && p.prev != kDeleted) return record + kPrefixSize;
    BadPosition(*db, procedure, position, -61);
    return nullptr;
  }
  Prefix p;
  if (!ReadPrefix(*db, position, p) || p.size != kBNodeBody || p.prev == kDeleted ||
      !Read(*db, position + kPrefixSize, spare.data(), kBNodeBody)) {
    BadPosition(*db, procedure, position, -61);
    return nullptr;
  }
  return spare.data();
}

void Fetch(Handle handle, uint32_t position, uint32_t n) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr || !db->fileOpen || position < db->headerSize || position >= db->end) return;
  n = std::min(n, db->end - position);
  if (const uint8_t* b = RandomFile::Loaded(*db->paged, position, n)) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(b) + n;
    for (uintptr_t line = reinterpret_cast<uintptr_t>(b) & ~uintptr_t{63}; line < end; line += 64) {
      Prefetch::Line(reinterpret_cast<const void*>(line));
    }
  }
}

void FetchNode(Handle handle, NodeId node) {
  ModelDatabase* db = Find(handle);
  if (db != nullptr && db->fileOpen) FetchRecord(*db, node, kPrefixSize + kNodeBody);
}

void FetchLink(Handle handle, LinkId link) {
  ModelDatabase* db = Find(handle);
  if (db != nullptr && db->fileOpen) FetchRecord(*db, link, kPrefixSize + kLinkBody);
}

bool ViewText(Handle handle, uint32_t position, TextHeader& header, std::string_view& text) {
  const char* procedure = "VKdbase.ViewText";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  Prefix p;
  const uint8_t* b = TextBody(*db, position, p, true);
  const uint8_t* chars = nullptr;
  uint32_t length = 0;
  if (b == nullptr || !DecodeText(p, b, header, chars, length)) return BadPosition(*db, procedure, position, -59);
  text = std::string_view(reinterpret_cast<const char*>(chars), length);
  return true;
}

namespace {

bool WriteBNode(Handle handle, uint32_t position, const uint8_t* bytes, uint32_t n,
                const char* procedure) {
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (!db->writable) return Fail(-55, procedure);
  Prefix p;
  if (!LiveChained(*db, position, Kind::BNode, p, nullptr)) {
    return BadPosition(*db, procedure, position, -61);
  }
  if (!MarkModifiedIn(*db, procedure)) return false;
  if (!Write(*db, position + kPrefixSize, bytes, n)) return Fail(-6, procedure);
  return true;
}

}  // namespace

bool SetBNode(Handle handle, uint32_t position, const BNodeBody& body) {
  return WriteBNode(handle, position, body.data(), kBNodeBody, "VKdbase.SetBNode");
}

bool SetBNodeParent(Handle handle, uint32_t position, uint32_t parent) {
  uint8_t b[4];
  Put32(b, parent);
  return WriteBNode(handle, position, b, 4, "VKdbase.SetBNodeParent");
}

bool DeleteBNode(Handle handle, uint32_t position) {
  ModelDatabase* db = Use(handle, "VKdbase.DeleteBNode");
  return db != nullptr && DeleteChained(db, position, Kind::BNode, "VKdbase.DeleteBNode", nullptr);
}

// ================================================================ SoundAs

bool GetSoundDirectory(Handle handle, SoundDirectory& directory) {
  ModelDatabase* db = Use(handle, "VKdbase.GetSoundDirectory");
  if (db == nullptr) return false;
  uint32_t position = db->words[kSoundDirectoryWord];
  if (position == 0) return false;
  if (!InRange(*db, position, kSoundDirectorySize) ||
      !Read(*db, position, directory.data(), kSoundDirectorySize)) {
    return BadPosition(*db, "VKdbase.GetSoundDirectory", position, -59);
  }
  return true;
}

bool SetSoundDirectory(Handle handle, const SoundDirectory& directory) {
  const char* procedure = "VKdbase.SetSoundDirectory";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (db->version < 131) return false;  // the header has no word for it
  if (!BeginChange(*db, procedure)) return false;
  uint32_t position = db->words[kSoundDirectoryWord];
  if (position == 0) {
    position = Append(*db, kSoundDirectorySize, procedure);
    if (position == 0) return false;
    db->words[kSoundDirectoryWord] = position;
  }
  if (!Write(*db, position, directory.data(), kSoundDirectorySize)) return Fail(-6, procedure);
  return true;
}

uint32_t AddSoundPage(Handle handle, const SoundPage& page) {
  const char* procedure = "VKdbase.AddSoundPage";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr || !BeginChange(*db, procedure)) return 0;
  uint32_t position = Append(*db, kSoundPageSize, procedure);
  if (position == 0) return 0;
  if (!Write(*db, position, page.data(), kSoundPageSize)) return Fail0(-6, procedure);
  return position;
}

bool GetSoundPage(Handle handle, uint32_t position, SoundPage& page) {
  ModelDatabase* db = Use(handle, "VKdbase.GetSoundPage");
  if (db == nullptr) return false;
  if (!InRange(*db, position, kSoundPageSize) || !Read(*db, position, page.data(), kSoundPageSize)) {
    return BadPosition(*db, "VKdbase.GetSoundPage", position, -59);
  }
  return true;
}

bool SetSoundPage(Handle handle, uint32_t position, const SoundPage& page) {
  const char* procedure = "VKdbase.SetSoundPage";
  ModelDatabase* db = Use(handle, procedure);
  if (db == nullptr) return false;
  if (!db->writable) return Fail(-55, procedure);
  if (!InRange(*db, position, kSoundPageSize)) return BadPosition(*db, procedure, position, -59);
  if (!MarkModifiedIn(*db, procedure)) return false;
  if (!Write(*db, position, page.data(), kSoundPageSize)) return Fail(-6, procedure);
  return true;
}

// ============================================================== diagnosis

bool IsValidPosition(Handle handle, uint32_t position) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr || !db->fileOpen || position == 0) return false;
  if (VKshortterm::IsShortTerm(position)) return VKshortterm::IsLive(db->shortTerm.get(), position);
  Prefix p;
  return LiveChained(*db, position, Kind::Node, p, nullptr) ||
         LiveChained(*db, position, Kind::Link, p, nullptr) ||
         LiveChained(*db, position, Kind::BNode, p, nullptr);
}

bool PositionError(int32_t code, std::string_view procedure, Handle db, uint32_t position,
                   std::string_view check) {
  char place[32];
  std::snprintf(place, sizeof place, " node #%X:%X", db, position);
  std::string text(procedure);
  text += place;
  if (!check.empty()) {
    text += ": ";
    text += check;
  }
  Basics::SetError(code, text);
  return false;
}

uint32_t RecordLimit(Handle handle, uint32_t recordSize) {
  ModelDatabase* db = Find(handle);
  if (db == nullptr || recordSize == 0) return UINT32_MAX;  // every step fails on its own
  return (db->end - db->headerSize) / recordSize + 1;
}

bool StateSound(const ModelDatabase& db) {
  if (db.headerSize != HeaderSizeOf(db.version) || db.end < db.headerSize || db.end >= kFileLimit) {
    return false;
  }
  if (db.fileOpen != db.file.IsOpen() || (db.fileOpen && !db.paged)) return false;
  if (db.writable && !db.fileWritable) return false;
  if (db.fileOpen && !RandomFile::StateSound(*db.paged)) return false;
  if (db.marked && (db.rollbackPending || !db.fileOpen || !db.paged->journalActive)) return false;
  if (!db.published && (db.marked || !db.fileOpen || db.paged->journaled)) return false;
  for (Kind kind : {Kind::Node, Kind::Link, Kind::BNode}) {
    const KindInfo& k = Info(kind);
    uint32_t first = db.words[k.first], last = db.words[k.last];
    if ((first == 0) != (last == 0)) return false;
    if (first != 0 && (!InRange(db, first, kPrefixSize + k.body) || !InRange(db, last, kPrefixSize + k.body))) {
      return false;
    }
  }
  return true;
}

bool GetHeaderInfo(Handle handle, HeaderInfo& info) {
  ModelDatabase* db = Use(handle, "VKdbase.GetHeaderInfo");
  if (db == nullptr) return false;
  info.version = db->version;
  info.headerSize = db->headerSize;
  info.end = db->end;
  info.reserved = db->reserved;
  std::memcpy(info.words, db->words, sizeof info.words);
  info.writable = db->writable;
  info.changed = db->changed;
  return true;
}

bool ReadRaw(Handle handle, uint32_t position, void* buffer, uint32_t n) {
  ModelDatabase* db = Use(handle, "VKdbase.ReadRaw");
  if (db == nullptr) return false;
  if (position > db->end || db->end - position < n) return BadPosition(*db, "VKdbase.ReadRaw", position, -59);
  return Read(*db, position, buffer, n);
}

}  // namespace VKdbase
