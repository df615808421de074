#include "modelstore/VKbtree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/Basics.h"
#include "foundation/Cp1252.h"
#include "foundation/LittleEndian.h"
#include "foundation/Prefetch.h"
#include "foundation/RandomFile.h"
#include "foundation/Text.h"
#include "modelstore/VKbtreeInt.h"

NameIndex::NameIndex() {
  static std::atomic<uint64_t> series{0};  // lives for the process: one step per index made
  changes = (series.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

namespace VKbtree {
namespace {

using LittleEndian::Get16;
using LittleEndian::Get32;
using LittleEndian::Put16;
using LittleEndian::Put32;

constexpr uint32_t kAliasBase = VKdbase::kAliasBase;
constexpr uint32_t kAliasFlag = 0x8;

using Index = NameIndexState;

// The children of an inner node: values 1 to n, and n + 1 in the rightmost
// node of a level (which may have no keys and one child, or none left).
uint32_t ChildCount(const uint8_t* b) {
  uint32_t n = CountOf(b);
  if (!IsRightmost(b)) return n;
  return n == 0 && Value(b, 1) == 0 ? 0 : n + 1;
}

#if defined(__SSE2__)
// A text of at most 32 bytes copied into two 16-byte lanes (0 behind it),
// to be upper-cased and compared a lane at a time.
struct Short32 {
  alignas(16) uint8_t bytes[32];
  uint32_t n = 0;
  bool Take(std::string_view text) {
    if (text.size() > sizeof bytes) return false;
    n = static_cast<uint32_t>(text.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), _mm_setzero_si128());
    // Two copies of a power of two bytes that overlap, the second ending
    // at the text's end: no call, and no byte read outside the text.
    if (n >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + n - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)));
    } else if (n >= 8) {
      uint64_t a, b;
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
      std::memcpy(bytes, &a, 8);
      std::memcpy(bytes + n - 8, &b, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      std::memcpy(bytes, &a, 4);
      std::memcpy(bytes + n - 4, &b, 4);
    } else if (n > 0) {
      bytes[0] = p[0];
      bytes[n / 2] = p[n / 2];
      bytes[n - 1] = p[n - 1];
    }
    return true;
  }
  __m128i Lane(int i) const { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i)); }
  // Bit i for byte i of the text.
  uint32_t Within() const { return n == 32 ? 0xFFFFFFFFu : (1u << n) - 1; }
  uint32_t Mask(__m128i a, __m128i b) const {
    return static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
  }
  // No 0 byte and none from 0x80 up in the text: the fixed table then
  // upper-cases a..z alone, and no UTF-8 sequence begins.
  bool Plain() const {
    const __m128i zero = _mm_setzero_si128();
    const uint32_t zeros = Mask(_mm_cmpeq_epi8(Lane(0), zero), _mm_cmpeq_epi8(Lane(1), zero));
    return ((zeros | Mask(Lane(0), Lane(1))) & Within()) == 0;
  }
  static __m128i UpperLane(__m128i c) {
    const __m128i a = _mm_set1_epi8('a' - 1), z = _mm_set1_epi8('z' + 1), gap = _mm_set1_epi8(0x20);
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(c, a), _mm_cmplt_epi8(c, z));
    return _mm_sub_epi8(c, _mm_and_si128(lower, gap));
  }
  void Upper() {
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), UpperLane(Lane(0)));
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16), UpperLane(Lane(1)));
  }
  // This plain text, upper-cased, is `upper` (of the same length).
  bool UpperIs(const Short32& upper) const {
    const uint32_t equal = Mask(_mm_cmpeq_epi8(UpperLane(Lane(0)), upper.Lane(0)),
                                _mm_cmpeq_epi8(UpperLane(Lane(1)), upper.Lane(1)));
    return (equal & Within()) == Within();
  }
};
#endif

// The text upper-cased is `upper`. Reads the text once; a short plain
// text is compared without upper-casing it into memory.
bool UpperEquals(std::string_view text, std::string_view upper, std::string& scratch) {
#if defined(__SSE2__)
  if (text.size() == upper.size()) {
    Short32 t, u;
    if (t.Take(text) && t.Plain() && u.Take(upper)) return t.UpperIs(u);
  }
#endif
  UpperCase(text, scratch);
  return scratch == upper;
}

void MakeKey(std::string_view upper, uint8_t* key) {
  std::memset(key, 0, kKeyBytes);
  std::memcpy(key, upper.data(), std::min<size_t>(upper.size(), kKeyLength));
}

// ------------------------------------------------------------- the errors

bool Fail(Index& ix, const char* procedure, int32_t code) {
  Basics::SetError(code, procedure);
  ix.failed = true;
  return false;
}

// A tree node that does not fit the tree around it.
// A tree node that does not fit the tree around it: -61 with the node and
// the check that failed.
bool Corrupt(Index& ix, uint32_t position, const char* check) {
  VKdbase::PositionError(-61, ix.procedure, ix.database, position, check);
  ix.failed = true;
  return false;
}

// ------------------------------------------------------------- the cache

// A node read from the file has a level and no more keys than its slots
// hold, so that nothing reads past its body.
bool Plausible(const uint8_t* b) { return LevelOf(b) >= 1 && CountOf(b) <= kSplitAt; }

// Checked builds: a node just changed is sound, unless the tree was read
// damaged (then the changes only keep within the node's body).
inline void CheckNode(const Index& ix, const uint8_t* b, uint32_t most = kMaxKeys) {
  VARN_CHECK(ix.unsoundRead || NodeSound(b, most));
  static_cast<void>(ix), static_cast<void>(b), static_cast<void>(most);
}

NameIndexSlot* Cached(Index& ix, uint32_t position) {
  if (position == 0 || position == kCacheDeleted) return nullptr;
  uint32_t slot = position % kCacheSlots;
  const uint32_t step = 1 + position % kCacheStep;
  for (uint32_t probes = 0; probes < kCacheSlots; ++probes) {
    NameIndexSlot& s = ix.slots[slot];
    if (s.position == position) return &s;
    if (s.position == 0) return nullptr;
    slot = (slot + step) % kCacheSlots;
  }
  return nullptr;
}

// The cached node at a position, read into the cache when absent.
NameIndexSlot* Load(Index& ix, uint32_t position) {
  ix.viewPosition = 0;  // the node may be changed in the cache from now on
  if (position == 0 || position == kCacheDeleted) {
    Corrupt(ix, position, "no tree node there");
    return nullptr;
  }
  uint32_t slot = position % kCacheSlots;
  const uint32_t step = 1 + position % kCacheStep;
  for (uint32_t probes = 0; probes < kCacheSlots; ++probes) {
    NameIndexSlot& s = ix.slots[slot];
    if (s.position == position) return &s;
    if (s.position == 0) {
      if (!s.buffer) s.buffer = std::make_unique<VKdbase::BNodeBody>();
      if (!VKdbase::GetBNode(ix.database, position, *s.buffer)) {
        ix.failed = true;
        return nullptr;
      }
      if (!Plausible(s.buffer->data())) {
        Corrupt(ix, position, "level or key count out of range");
        return nullptr;
      }
#if VARN_CHECKED
      if (!NodeSound(s.buffer->data(), kSplitAt)) ix.unsoundRead = true;
#endif
      s.position = position;
      s.changed = false;
      ++ix.used;
      return &s;
    }
    slot = (slot + step) % kCacheSlots;
  }
  // Unreachable while the cache is emptied at 496 slots before every
  // operation, which touches far fewer nodes.
  Fail(ix, ix.procedure, -2);
  return nullptr;
}

uint8_t* Body(NameIndexSlot* s) { return s->buffer->data(); }

// A search reads keys all over a node, each step waiting for the one
// before: the lines of the key slots are asked for at once, so that they
// come in together (about one wait for memory instead of one per step).
// ViewBNode asks for those that a node of kTypicalKeys keys uses together
// with the record's first line; once the count has come in, FetchKeys asks
// for the rest, and in an inner node for the values (the search ends
// reading one); a leaf's values are left alone (its slots hold them too).
constexpr uint32_t kTypicalKeys = 70;  // nodes fill to 50..98 keys
constexpr uint32_t kTypicalKeyBytes = kSlotsAt + kSlotSize * kTypicalKeys;  // bytes up to the last typical key

void FetchLines(uintptr_t from, uintptr_t to) {
  for (uintptr_t line = from & ~uintptr_t{63}; line < to; line += 64) {
    Prefetch::Line(reinterpret_cast<const void*>(line));
  }
}

void FetchKeys(const uint8_t* b) {
  const auto at = [b](uint32_t offset) { return reinterpret_cast<uintptr_t>(b) + offset; };
  const uint32_t n = std::min<uint32_t>(CountOf(b), kSplitAt);
  const uint32_t end = kSlotsAt + kSlotSize * n;
  if (end > kTypicalKeyBytes) FetchLines(at(kTypicalKeyBytes), at(end));
  if (!IsLeaf(b)) FetchLines(at(kValuesAt + 4), at(kValuesAt + 4 * (n + 2)));
}

// A node to read: the cached copy when there is one (it may differ from
// the file), else the node in place in the file's pages. Only one node got
// this way is used at a time (the spare buffer is shared).
// With wholeNode false, only the node's first line is asked for (the
// caller has asked for the lines it reads).
const uint8_t* Peek(Index& ix, uint32_t position, bool wholeNode = true) {
  if (position == ix.viewPosition && position != 0) return ix.viewBody;
  if (NameIndexSlot* s = Cached(ix, position)) return Body(s);
  if (position == 0 || position == kCacheDeleted) {
    Corrupt(ix, position, "no tree node there");
    return nullptr;
  }
  const uint8_t* b = VKdbase::ViewBNode(ix.database, position, ix.spare, wholeNode ? kTypicalKeyBytes : 0);
  if (b == nullptr) {
    ix.failed = true;
    return nullptr;
  }
  if (wholeNode) FetchKeys(b);
  if (!Plausible(b)) {
    Corrupt(ix, position, "level or key count out of range");
    return nullptr;
  }
  ix.viewPosition = position;
  ix.viewBody = b;
  return b;
}

// Sets a node's parent word, in the cache when the node is there.
bool SetParent(Index& ix, uint32_t child, uint32_t parent) {
  if (NameIndexSlot* s = Cached(ix, child)) {
    SetParentWord(Body(s), parent);
    s->changed = true;
    return true;
  }
  if (!VKdbase::SetBNodeParent(ix.database, child, parent)) {
    ix.failed = true;
    return false;
  }
  return true;
}

// Deletes a node record and forgets it in the cache.
bool DeleteNode(Index& ix, uint32_t position) {
  if (ix.viewPosition == position) ix.viewPosition = 0;
  if (NameIndexSlot* s = Cached(ix, position)) {
    s->position = kCacheDeleted;
    s->changed = false;
  }
  if (!VKdbase::DeleteBNode(ix.database, position)) {
    ix.failed = true;
    return false;
  }
  return true;
}

// ------------------------------------------------------------ the texts

// Reads the text record at a position into the index's text header, which
// then belongs to that position; a failed read marks the index failed.
bool ViewTextRecord(Index& ix, uint32_t word, std::string_view& text) {
  if (!VKdbase::ViewText(ix.database, word, ix.textHeader, text)) {
    ix.failed = true;
    return false;
  }
  ix.textWord = word;
  return true;
}

// The header of the text record at a position, read once per operation.
bool ReadText(Index& ix, uint32_t word) {
  if (ix.textWord == word && word != 0) return true;
  ix.textWord = 0;
  std::string_view text;
  return ViewTextRecord(ix, word, text);
}

// The upper-cased text of the text record at a position, once per
// operation.
bool ReadUpperText(Index& ix, uint32_t word) {
  if (ix.upperWord == word && word != 0) return true;
  ix.upperWord = 0;
  std::string_view text;
  if (!ViewTextRecord(ix, word, text)) return false;
  UpperCase(text, ix.textUpper);
  ix.upperWord = word;
  return true;
}

// The full upper-cased text behind a key slot: the key itself when it is
// shorter than 12 characters, the alias name of an alias key, else the text
// record's text.
bool FullTextOf(Index& ix, const uint8_t* key, uint32_t word, std::string_view& full) {
  uint32_t length = KeyLength(key);
  if (length < kKeyLength) {
    full = std::string_view(reinterpret_cast<const char*>(key), length);
    return true;
  }
  if (word >= kAliasBase) {
    NodeRecord r;
    if (!VKdbase::GetNode(ix.database, word - kAliasBase, r)) {
      ix.failed = true;
      return false;
    }
    if (!(r.flags & kAliasFlag)) return Corrupt(ix, word - kAliasBase, "alias key of a node that is no alias node");
    ix.aliasText = AliasName(r.classWord, r.firstText);
    full = ix.aliasText;
    return true;
  }
  if (!ReadUpperText(ix, word)) return false;
  full = ix.textUpper;
  return true;
}

bool FullText(Index& ix, const uint8_t* slot, std::string_view& full) {
  return FullTextOf(ix, slot, SlotWord(slot), full);
}

// An upper-cased search text with its key: the first 12 characters,
// padded with 0 bytes to 16 for comparing a key slot at once.
struct Search {
  std::string_view text;
  alignas(16) uint8_t key[16] = {};
  explicit Search(std::string_view t) : text(t) {
    std::memcpy(key, t.data(), std::min<size_t>(t.size(), kKeyLength));
  }
#if defined(__SSE2__)
  // A short text in lanes (0 behind it): the key is its first 12 bytes.
  explicit Search(const Short32& t) : text(reinterpret_cast<const char*>(t.bytes), t.n) {
    const __m128i first12 = _mm_setr_epi32(-1, -1, -1, 0);
    _mm_store_si128(reinterpret_cast<__m128i*>(key), _mm_and_si128(t.Lane(0), first12));
  }
#endif
};

// The key slot against the search key, by the first bytes that differ (or
// where the slot's key ends): below 0 or above 0; 0 for keys that are
// equal and shorter than 12 characters (such a key is its text), kFullText
// for 12 equal characters. Reads 16 bytes of the slot (within its node).
constexpr int kFullText = 0x1000;

inline int CompareKey(const uint8_t* key, const uint8_t* slot) {
#if defined(__SSE2__)
  // Which bytes differ, where the slot's key ends, and which of the
  // search's bytes are greater (unsigned), all from the one load; the sign
  // at the first stop then needs no second read.
  __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(key));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot));
  unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
  unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128())));
  unsigned greater = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, a), b)));
  unsigned stop = (differ | ends) & 0xFFF;
  if (stop == 0) return kFullText;
  unsigned first = stop & (0u - stop);
  // Equal bytes where the slot ends: equal keys shorter than 12 characters.
  return (greater & first) ? 1 : (differ & first) ? -1 : 0;
#else
  for (uint32_t i = 0; i < kKeyLength; ++i) {
    if (key[i] != slot[i] || slot[i] == 0) return static_cast<int>(key[i]) - static_cast<int>(slot[i]);
  }
  return kFullText;
#endif
}

// Compares a search text with a key slot: below 0, 0 or above 0.
int CompareFull(Index& ix, const Search& s, const uint8_t* slot);

inline int Compare(Index& ix, const Search& s, const uint8_t* slot) {
  int c = CompareKey(s.key, slot);
  return c != kFullText ? c : CompareFull(ix, s, slot);
}

int CompareFullOf(Index& ix, const Search& s, const uint8_t* key, uint32_t word) {
  std::string_view full;
  if (!FullTextOf(ix, key, word, full)) return 0;
  int d = s.text.compare(full);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int CompareFull(Index& ix, const Search& s, const uint8_t* slot) {
  return CompareFullOf(ix, s, slot, SlotWord(slot));
}

// The first place in [low, high) whose key is not below the search text
// (high when none), for keys in order: key(i) gives the 16 bytes to
// compare, full(i) compares the full text when 12 characters are equal.
// A binary search that chooses the half without a branch: which half holds
// the key is a coin toss for the processor, and a wrong guess costs more
// than a comparison. (Comparing the three keys of two halvings at once was
// tried: slower, as the lines of a node just fetched come in one by one.)
template <typename KeyAt, typename Full, typename Equal>
uint32_t LowerBound(const Search& s, uint32_t low, uint32_t high, KeyAt key, Full full, Equal equal) {
  while (low < high) {
    const uint32_t middle = (low + high) / 2;
    int c = CompareKey(s.key, key(middle));
    if (c == kFullText) c = full(middle);  // rare: 12 equal characters
    if (c == 0) equal(middle);
    const uint32_t after = 0u - static_cast<uint32_t>(c > 0);  // all ones: it lies after middle
    low = ((middle + 1) & after) | (low & ~after);
    high = (high & after) | (middle & ~after);
  }
  return low;
}

// The first key of a node not below the search text (n + 1 when none).
// Cost: some seven comparisons of 16 bytes in place. In a leaf, the text
// record of a key equal to the search text is asked for as soon as the
// search meets it: a find reads it next (the node it names).
uint32_t Position(Index& ix, const uint8_t* b, const Search& s) {
  const bool leaf = IsLeaf(b);
  return LowerBound(
      s, 1, std::min<uint32_t>(CountOf(b), kSplitAt) + 1, [b](uint32_t i) { return SlotAt(b, i); },
      [&](uint32_t i) { return CompareFull(ix, s, SlotAt(b, i)); },
      [&](uint32_t i) {
        const uint32_t word = SlotWord(SlotAt(b, i));
        if (leaf && word < kAliasBase) VKdbase::Fetch(ix.database, word, VKdbase::kPrefixSize + 9);
      });
}

// ---------------------------------------------------------- operations

bool Begin(Index& ix, const char* procedure, bool change) {
  ix.procedure = procedure;
  ix.failed = false;
  ix.textWord = 0;
  ix.upperWord = 0;
  ix.viewPosition = 0;
  if (!VKdbase::IsOpen(ix.database)) return Fail(ix, procedure, -58);
  ix.leafLimit = 0;  // worked out when a walk steps into a next leaf
  if (change && !VKdbase::IsWritable(ix.database)) return Fail(ix, procedure, -55);
  return CheckFlush(ix);
}

// ------------------------------------------------------ leaf directory

// Collects the subtree of `node` (at `level`, 2 or more) into the
// directory: at level 2 its keys and children; above, its children's
// subtrees, each of whose last keys must be the node's key for it (last
// receives the subtree's last key slot). False for a tree that does not
// route as the flat search would, or a node that cannot be read.
bool Collect(Index& ix, uint32_t node, uint32_t level, bool rightmost, uint8_t* last, int depth) {
  LeafDirectory& d = ix.directory;
  if (depth > kMaxDepth || node == 0) return false;
  const uint8_t* b = Peek(ix, node);
  if (b == nullptr || LevelOf(b) != level || IsRightmost(b) != rightmost) return false;
  const uint32_t n = CountOf(b);
  if (n > kMaxKeys || (n == 0 && !rightmost)) return false;
  // The node's slots and children, copied: reading the children moves the
  // in-place view on.
  uint8_t slots[kSplitAt * kSlotSize];
  uint32_t children[kSplitAt + 1];
  std::memcpy(slots, SlotAt(b, 1), kSlotSize * n);
  const uint32_t m = rightmost ? n + 1 : n;
  for (uint32_t i = 1; i <= m; ++i) {
    children[i - 1] = Value(b, i);
    if (children[i - 1] == 0) return false;
  }
  if (level == 2) {
    for (uint32_t i = 0; i < n; ++i) {
      LeafDirectory::Key k{};
      std::memcpy(k.bytes, slots + kSlotSize * i, kKeyLength);
      std::memcpy(k.bytes + kKeyLength, slots + kSlotSize * i + kKeyBytes, 4);
      d.keys.push_back(k);
    }
    d.leaves.insert(d.leaves.end(), children, children + m);
  } else {
    uint8_t below[kSlotSize];
    for (uint32_t i = 0; i < m; ++i) {
      if (!Collect(ix, children[i], level - 1, rightmost && i + 1 == m, below, depth + 1)) return false;
      if (i < n && std::memcmp(below, slots + kSlotSize * i, kSlotSize) != 0) return false;
    }
  }
  if (n > 0) std::memcpy(last, slots + kSlotSize * (n - 1), kSlotSize);
  return true;
}

// What building the directory or the key table takes back after reading
// the tree: the error state and the failure marks as they were before, and
// no views or texts left over from the reading.
struct ReadingBack {
  explicit ReadingBack(const Index& ix)
      : error(Basics::State()), failed(ix.failed), memoryFailed(RandomFile::memoryFailed) {}
  void Restore(Index& ix) const {
    Basics::State() = error;
    ix.failed = failed;
    RandomFile::memoryFailed = memoryFailed;
    ix.viewPosition = 0;
    ix.textWord = 0;
    ix.upperWord = 0;
  }
  const ErrorState error;
  const bool failed;
  const bool memoryFailed;
};

// Builds the directory of a tree of three levels or more; false (and no
// directory) for any other tree. Reading the tree may meet damage that the
// search under way would not: what the reading leaves in the error state
// is taken back.
bool BuildDirectory(Index& ix, uint32_t root) {
  LeafDirectory& d = ix.directory;
  d.valid = false;
  d.keys.clear();
  d.leaves.clear();
  const ReadingBack saved(ix);
  const uint8_t* b = Peek(ix, root);
  bool built = false;
  // Three levels at least (else the root is as quick), and no more than
  // a tree of this node size can have (the walk recurses once a level).
  if (b != nullptr && LevelOf(b) >= 3 && LevelOf(b) <= 16 && IsRightmost(b)) {
    uint8_t last[kSlotSize];
    built = Collect(ix, root, LevelOf(b), true, last, 0) && d.leaves.size() == d.keys.size() + 1;
    // The keys in order (a search text equal to both of two neighbours
    // compares the same against each).
    for (size_t i = 1; built && i < d.keys.size(); ++i) {
      const uint8_t* a = d.keys[i - 1].bytes;
      const uint8_t* z = d.keys[i].bytes;
      std::string_view text;
      if (!FullTextOf(ix, a, LittleEndian::Get32(a + kKeyLength), text)) {
        built = false;
        break;
      }
      ix.scratch.assign(text);
      const Search s(ix.scratch);
      int c = CompareKey(s.key, z);
      if (c == kFullText) c = CompareFullOf(ix, s, z, LittleEndian::Get32(z + kKeyLength));
      built = c <= 0 && !ix.failed;
    }
  }
  saved.Restore(ix);
  if (!built) {
    d.keys.clear();
    d.leaves.clear();
    return false;
  }
  d.valid = true;
  d.changes = ix.changes;
  d.root = root;
  return true;
}

// The leaf a search goes to by the directory, 0 when there is no valid
// directory (yet). Counts the searches that could use one and builds it
// after kDirectoryAfter of them without a change.
uint32_t DirectoryLeaf(Index& ix, const Search& s, uint32_t root) {
  LeafDirectory& d = ix.directory;
  if (!d.valid || d.changes != ix.changes || d.root != root) {
    if (d.seenChanges != ix.changes) {
      d.valid = false;
      d.seenChanges = ix.changes;
      d.searches = 0;
      d.refused = false;
    }
    if (d.refused || ++d.searches < kDirectoryAfter) return 0;
    if (!BuildDirectory(ix, root)) {
      d.refused = true;
      return 0;
    }
  }
  // The first key not below the search text, as Position over the whole
  // level.
  const LeafDirectory::Key* keys = d.keys.data();
  const uint32_t low = LowerBound(
      s, 0, static_cast<uint32_t>(d.keys.size()), [keys](uint32_t i) { return keys[i].bytes; },
      [&](uint32_t i) { return CompareFullOf(ix, s, keys[i].bytes, LittleEndian::Get32(keys[i].bytes + kKeyLength)); },
      [](uint32_t) {});
  return d.leaves[low];
}

// ------------------------------------------------------------ key table

// A key's 12 characters as the table takes them: 0 bytes after its end.
struct TableKey {
  uint64_t low = 0;
  uint32_t high = 0;
  bool operator==(const TableKey&) const = default;
};

TableKey KeyOfSlot(const uint8_t* slot) {
#if defined(__SSE2__)
  // The slot's 16 bytes (within its node) at once: the bytes from the
  // first 0 on, and those past the 12 characters, cleared.
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slot));
  const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128()))) | 1u << kKeyLength;
  const uint32_t length = static_cast<uint32_t>(__builtin_ctz(zeros));
  const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)),
                                      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
  const __m128i k16 = _mm_and_si128(b, keep);
  TableKey k;
  k.low = static_cast<uint64_t>(_mm_cvtsi128_si64(k16));
  k.high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(k16, 8)));
  return k;
#else
  uint8_t b[12] = {};
  std::memcpy(b, slot, KeyLength(slot));
  TableKey k;
  std::memcpy(&k.low, b, 8);
  std::memcpy(&k.high, b + 8, 4);
  return k;
#endif
}

#if defined(__SSE2__)
// A plain name (at most 32 bytes, each from 1 to 0x7F) held as two
// overlapping pieces of one width, 16, 8 or 4 bytes (below 4 bytes, its
// first, middle and last bytes), loaded straight from the caller's
// characters into registers. Its key and its comparison with a text record
// need no copy through memory: a load of bytes just stored in pieces that
// overlap it waits until those stores are done, and they are done only
// after everything before them, the last search's reads from memory
// included, so that one search would wait for the one before instead of
// overlapping it. Every branch here is taken on the name's length.
struct PlainName {
  const uint8_t* p = nullptr;
  uint32_t n = 0;
  uint32_t width = 0;
  __m128i head = _mm_setzero_si128(), tail = _mm_setzero_si128();  // upper-cased; 0 beyond the width

  static __m128i Piece(const uint8_t* at, uint32_t width) {
    if (width == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if (width == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    uint32_t four;
    std::memcpy(&four, at, 4);
    return _mm_cvtsi32_si128(static_cast<int>(four));
  }
  // The first, middle and last bytes: all there are of 1 to 3.
  static uint32_t Few(const uint8_t* at, uint32_t n) { return at[0] | at[n / 2] << 8 | at[n - 1] << 16; }
  // The pieces of a text of this name's length.
  void Pieces(const uint8_t* at, __m128i& a, __m128i& b) const {
    if (n >= 4) {
      a = Piece(at, width);
      b = Piece(at + n - width, width);
    } else {
      a = b = _mm_cvtsi32_si128(n == 0 ? 0 : static_cast<int>(Few(at, n)));
    }
  }
  // False for a name that is not plain or longer than 32 bytes.
  bool Take(std::string_view name) {
    if (name.size() > 32) return false;
    p = reinterpret_cast<const uint8_t*>(name.data());
    n = static_cast<uint32_t>(name.size());
    width = n >= 16 ? 16 : n >= 8 ? 8 : n >= 4 ? 4 : n;
    __m128i a, b;
    Pieces(p, a, b);
    const __m128i zero = _mm_setzero_si128();
    const uint32_t within = (1u << width) - 1;
    const uint32_t bad = static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(a, b)) |
                                               _mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) |
                                               _mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)));
    if ((bad & within) != 0) return false;
    head = Short32::UpperLane(a);
    tail = Short32::UpperLane(b);
    return true;
  }
  // The key: the first 12 bytes upper-cased, 0 after the name's end.
  TableKey Key() const {
    uint64_t low = 0, high = 0;
    uint32_t four;
    if (n >= 8) {
      std::memcpy(&low, p, 8);
      std::memcpy(&four, n >= 12 ? p + 8 : p + n - 4, 4);
      high = n >= 12 ? four : static_cast<uint64_t>(four) >> (8 * (12 - n));
    } else if (n >= 4) {
      uint32_t first;
      std::memcpy(&first, p, 4);
      std::memcpy(&four, p + n - 4, 4);
      low = first | static_cast<uint64_t>(four) << (8 * (n - 4));
    } else if (n > 0) {
      low = p[0] | static_cast<uint64_t>(p[n / 2]) << (8 * (n / 2)) | static_cast<uint64_t>(p[n - 1]) << (8 * (n - 1));
    }
    const __m128i upper = Short32::UpperLane(_mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(low)),
                                                               _mm_cvtsi64_si128(static_cast<int64_t>(high))));
    TableKey k;
    k.low = static_cast<uint64_t>(_mm_cvtsi128_si64(upper));
    k.high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(upper, 8)));
    return k;
  }
  // A text without a 0 byte (a text record's characters end at their
  // first), upper-cased, is this name upper-cased: the same length, and
  // the same bytes once a..z are upper-cased. A byte from 0x80 up never
  // matches: upper-casing keeps it from 0x80 up (by the table as here),
  // and the name has none.
  bool Is(std::string_view text) const {
    if (text.size() != n) return false;
    __m128i a, b;
    Pieces(reinterpret_cast<const uint8_t*>(text.data()), a, b);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(Short32::UpperLane(a), head),
                                       _mm_cmpeq_epi8(Short32::UpperLane(b), tail));
    return _mm_movemask_epi8(same) == 0xFFFF;
  }
};
#endif

// Unsigned byte order of two keys: the first eight bytes, then the last
// four, each read as a big-endian number.
int CompareTableKeys(const TableKey& a, const TableKey& b) {
  constexpr bool little = std::endian::native == std::endian::little;
  const uint64_t x = little ? __builtin_bswap64(a.low) : a.low;
  const uint64_t y = little ? __builtin_bswap64(b.low) : b.low;
  if (x != y) return x < y ? -1 : 1;
  const uint32_t u = little ? __builtin_bswap32(a.high) : a.high;
  const uint32_t v = little ? __builtin_bswap32(b.high) : b.high;
  return u == v ? 0 : (u < v ? -1 : 1);
}

uint64_t HashKey(const TableKey& k) {
  uint64_t h = k.low * 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(k.high) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

// The first entry to probe for a hash, and the tag kept in the entries.
inline uint64_t HomeOf(uint64_t hash, uint64_t capacity) {
  return static_cast<uint64_t>((static_cast<unsigned __int128>(hash & 0xFFFFFFFF) * capacity) >> 32);
}
inline uint64_t TagOf(uint64_t hash) { return (hash >> 32 | 1) << 32; }

// Builds the key table over the leaves of the valid directory: every leaf
// read once, checked to be a leaf of keys in order, linked to the next one
// in the directory's order, and ending in its separator; false (and no
// table) for any other tree or when there is no memory for it. As with the
// directory, what the reading leaves in the error state is taken back.
bool BuildTable(Index& ix, uint32_t root) {
  KeyTable& t = ix.table;
  const LeafDirectory& d = ix.directory;
  t.valid = false;
  t.entries.Release();
  t.capacity = 0;
  const ReadingBack saved(ix);
  const size_t leaves = d.leaves.size();
  bool built = leaves < (size_t{1} << 25);
  // Counts the keys, reading the first line of each leaf (the next ones
  // asked for some leaves ahead), and checks that each is a leaf linked to
  // the next one in the directory's order.
  constexpr size_t kLeavesAhead = 16;
  const auto fetchLeaf = [&](size_t i, uint32_t bytes) {
    if (i < leaves) VKdbase::Fetch(ix.database, d.leaves[i], VKdbase::kPrefixSize + bytes);
  };
  uint64_t keys = 0;
  for (size_t i = 0; i < std::min(leaves, kLeavesAhead); ++i) fetchLeaf(i, kSlotsAt);
  for (size_t i = 0; built && i < leaves; ++i) {
    fetchLeaf(i + kLeavesAhead, kSlotsAt);
    const uint8_t* b = Peek(ix, d.leaves[i], false);
    const uint32_t n = b == nullptr ? 0 : CountOf(b);
    if (b == nullptr || !IsLeaf(b) || n == 0 || n > kMaxKeys ||
        NextOf(b) != (i + 1 < leaves ? d.leaves[i + 1] : 0)) {
      built = false;
      break;
    }
    keys += n;
  }
  // Enters them, two thirds full at most, checking that the keys are in
  // order and that each leaf ends in its separator (a tree otherwise gets
  // no table). The keys of the next leaf are asked for while those of one
  // are entered.
  if (built) {
    t.capacity = std::max<uint64_t>(keys + keys / 2, 64);
    built = t.entries.Allocate(t.capacity * 8, 2 * 1024 * 1024, true);
  }
  uint64_t* entries = built ? reinterpret_cast<uint64_t*>(t.entries.Data()) : nullptr;
  uint64_t last = 0;  // the entry of the key before
  TableKey previous;
  uint64_t hashes[kSplitAt + 1];
  if (built) fetchLeaf(0, VKdbase::kBNodeBody);
  for (size_t i = 0; built && i < leaves; ++i) {
    fetchLeaf(i + 1, VKdbase::kBNodeBody);
    const uint8_t* b = Peek(ix, d.leaves[i], false);
    const uint32_t n = b == nullptr ? 0 : CountOf(b);
    if (b == nullptr || !IsLeaf(b) || n == 0 || n > kMaxKeys ||
        (i < d.keys.size() && (std::memcmp(SlotAt(b, n), d.keys[i].bytes, kKeyLength) != 0 ||
                               std::memcmp(SlotAt(b, n) + kKeyBytes, d.keys[i].bytes + kKeyLength, 4) != 0))) {
      built = false;
      break;
    }
    for (uint32_t p = 1; p <= n; ++p) {
      hashes[p] = HashKey(KeyOfSlot(SlotAt(b, p)));
      Prefetch::Line(entries + HomeOf(hashes[p], t.capacity));
    }
    for (uint32_t p = 1; p <= n && built; ++p) {
      const TableKey k = KeyOfSlot(SlotAt(b, p));
      const bool first = i == 0 && p == 1;
      if (!first && CompareTableKeys(previous, k) > 0) {
        built = false;
        break;
      }
      if (!first && k == previous) {
        entries[last] = (entries[last] & ~uint64_t{0xFFFFFFFF}) | KeyTable::kSeveral;  // a run
        continue;
      }
      previous = k;
      const uint64_t tag = TagOf(hashes[p]);
      uint64_t at = HomeOf(hashes[p], t.capacity);
      while (entries[at] != 0 && (entries[at] & ~uint64_t{0xFFFFFFFF}) != tag) {
        if (++at == t.capacity) at = 0;
      }
      // An entry of the same tag: two keys that the table cannot tell
      // apart, both searched the usual way; so is an alias's key.
      const uint32_t word = SlotWord(SlotAt(b, p));
      entries[at] = tag | (entries[at] != 0 || word >= kAliasBase ? KeyTable::kSeveral : word);
      last = at;
    }
  }
  saved.Restore(ix);
  if (!built) {
    t.entries.Release();
    t.capacity = 0;
    return false;
  }
  t.valid = true;
  t.changes = ix.changes;
  t.root = root;
  return true;
}

// What the key table says of a search text.
enum class TableAnswer { kUnknown, kAbsent, kAt };

// The text record named by the only slot of the search text's key when the
// table knows it (kAt), kAbsent when no leaf holds the key (no key equals
// the text), kUnknown when there is no table (yet) or it cannot tell.
// Counts the searches that could use a table and builds it after enough of
// them without a change.
TableAnswer TableFind(Index& ix, const TableKey& k, uint32_t root, uint32_t& word) {
  KeyTable& t = ix.table;
  const LeafDirectory& d = ix.directory;
  if (t.seenChanges != ix.changes) {
    t.valid = false;
    t.entries.Release();  // a changing index keeps no table
    t.capacity = 0;
    t.seenChanges = ix.changes;
    t.searches = 0;
    t.refused = false;
  }
  if (!d.valid || d.changes != ix.changes || d.root != root) return TableAnswer::kUnknown;
  if (!t.valid || t.changes != ix.changes || t.root != root) {
    if (t.refused || ++t.searches < uint64_t{kTableAfterPerLeaf} * d.leaves.size()) return TableAnswer::kUnknown;
    if (!BuildTable(ix, root)) {
      t.refused = true;
      return TableAnswer::kUnknown;
    }
  }
  const uint64_t hash = HashKey(k), tag = TagOf(hash);
  const uint64_t* entries = reinterpret_cast<const uint64_t*>(t.entries.Data());
  for (uint64_t at = HomeOf(hash, t.capacity);;) {
    const uint64_t e = entries[at];
    if (e == 0) return TableAnswer::kAbsent;
    if ((e & ~uint64_t{0xFFFFFFFF}) == tag) {
      word = static_cast<uint32_t>(e);
      return word == KeyTable::kSeveral ? TableAnswer::kUnknown : TableAnswer::kAt;
    }
    if (++at == t.capacity) at = 0;
  }
}

// Descends from the root to the leaf holding the first key not below the
// search text; leaf 0 for an empty tree.
bool Descend(Index& ix, const Search& s, uint32_t& leaf, uint32_t& p) {
  leaf = 0;
  p = 0;
  uint32_t node = VKdbase::GetBTreeRoot(ix.database);
  if (node == 0) return true;
  if (uint32_t direct = DirectoryLeaf(ix, s, node)) {
    if (ix.failed) return false;
    const uint8_t* b = Peek(ix, direct);
    if (b == nullptr) return false;
    // A leaf as the directory knew it: done. (Anything else would have
    // been seen when it was built; the descent from the root decides.)
    if (IsLeaf(b)) {
      p = Position(ix, b, s);
      if (ix.failed) return false;
      leaf = direct;
      return true;
    }
  }
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    // Every node is read in place (or as the cache holds it, changed): a
    // search copies nothing, and a large model's many inner nodes do not
    // fill the cache, which would then be emptied again and again.
    const uint8_t* b = Peek(ix, node);
    if (b == nullptr) return false;
    uint32_t position = Position(ix, b, s);
    if (ix.failed) return false;
    if (IsLeaf(b)) {
      leaf = node;
      p = position;
      return true;
    }
    if (LevelOf(b) == 0 || (position > CountOf(b) && !IsRightmost(b))) {
      return Corrupt(ix, node, "the child searched for is missing");
    }
    uint32_t child = Value(b, position);
    if (child == 0) return Corrupt(ix, node, "the child searched for is missing");
    node = child;
  }
  return Corrupt(ix, node, "more than 64 levels");
}

// Moves (leaf, p) past the ends of leaves to a key; leaf 0 at the end.
// With mayFlush the cache may be emptied between leaves (the caller holds
// no node buffers across this call). `leaves` counts the leaves stepped
// into by the walk: a walk that steps into more than fit in the file goes
// round a circle of damaged next links.
bool Normalize(Index& ix, uint32_t& leaf, uint32_t& p, bool mayFlush, uint32_t& leaves) {
  while (leaf != 0) {
    const uint8_t* b = Peek(ix, leaf);
    if (b == nullptr) return false;
    if (!IsLeaf(b)) return Corrupt(ix, leaf, "a leaf's next node is no leaf");
    if (p >= 1 && p <= CountOf(b)) return true;
    if (ix.leafLimit == 0) {
      ix.leafLimit = VKdbase::RecordLimit(ix.database, VKdbase::kPrefixSize + VKdbase::kBNodeBody);
    }
    if (++leaves > ix.leafLimit) return Corrupt(ix, leaf, "the leaves' next links run in a circle");
    leaf = NextOf(b);
    p = 1;
    if (mayFlush && ix.used >= kCacheFlushAt && !FlushNodes(ix)) return false;
  }
  return true;
}

const uint8_t* KeyAt(Index& ix, uint32_t leaf, uint32_t p) {
  const uint8_t* b = Peek(ix, leaf);
  return b == nullptr ? nullptr : SlotAt(b, p);
}

// The place of a node among its parent's children (0 when missing).
uint32_t IndexIn(const uint8_t* parent, uint32_t child) {
  uint32_t n = std::min<uint32_t>(CountOf(parent), kMaxKeys + 1);
  for (uint32_t i = 1; i <= n + 1; ++i) {
    if (Value(parent, i) == child) return i;
  }
  return 0;
}

// ------------------------------------------------------------- insertion

// Splits a node of 99 keys, and its parents while they overflow.
bool Split(Index& ix, uint32_t x) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    NameIndexSlot* xs = Load(ix, x);
    if (xs == nullptr) return false;
    uint8_t* xb = Body(xs);
    CheckNode(ix, xb, kSplitAt);
    if (CountOf(xb) <= kMaxKeys) return true;
    const bool leaf = IsLeaf(xb);
    const bool rightmost = IsRightmost(xb);
    const uint32_t moved = kSplitAt - kKeep;  // 49 keys
    VKdbase::BNodeBody nb{};
    uint8_t* n = nb.data();
    SetParentWord(n, ParentOf(xb));
    SetNext(n, NextOf(xb));
    SetLevel(n, LevelOf(xb));
    SetCount(n, moved);
    std::memcpy(SlotAt(n, 1), SlotAt(xb, kKeep + 1), kSlotSize * moved);
    const uint32_t values = leaf || !rightmost ? moved : moved + 1;
    for (uint32_t i = 1; i <= values; ++i) SetValue(n, i, Value(xb, kKeep + i));
    CheckNode(ix, n);
    uint32_t np = VKdbase::AddBNode(ix.database, nb);
    if (np == 0) {
      ix.failed = true;
      return false;
    }
    std::memset(SlotAt(xb, kKeep + 1), 0, kSlotSize * moved);
    std::memset(ValueAt(xb, kKeep + 1), 0, 4 * (100 - kKeep));
    SetCount(xb, kKeep);
    SetNext(xb, np);
    xs->changed = true;
    CheckNode(ix, xb);
    if (!leaf) {
      for (uint32_t i = 1; i <= values; ++i) {
        if (!SetParent(ix, Value(n, i), np)) return false;
      }
    }
    uint8_t last[kSlotSize];
    std::memcpy(last, SlotAt(xb, kKeep), kSlotSize);
    uint32_t parent = ParentOf(xb);
    if (parent == 0) {
      VKdbase::BNodeBody rb{};
      uint8_t* r = rb.data();
      SetLevel(r, LevelOf(xb) + 1);
      SetCount(r, 1);
      std::memcpy(SlotAt(r, 1), last, kSlotSize);
      SetValue(r, 1, x);
      SetValue(r, 2, np);
      CheckNode(ix, r);
      uint32_t root = VKdbase::AddBNode(ix.database, rb);
      if (root == 0 || !VKdbase::SetBTreeRoot(ix.database, root)) {
        ix.failed = true;
        return false;
      }
      SetParentWord(xb, root);
      return SetParent(ix, np, root);
    }
    NameIndexSlot* ps = Load(ix, parent);
    if (ps == nullptr) return false;
    uint8_t* pb = Body(ps);
    uint32_t h = IndexIn(pb, x);
    uint32_t count = CountOf(pb);
    if (h == 0 || count > kMaxKeys || h > count + 1) return Corrupt(ix, parent, "its parent does not hold it");
    std::memmove(SlotAt(pb, h + 1), SlotAt(pb, h), kSlotSize * (count + 1 - h));
    std::memcpy(SlotAt(pb, h), last, kSlotSize);
    std::memmove(ValueAt(pb, h + 2), ValueAt(pb, h + 1), 4 * (count + 1 - h));
    SetValue(pb, h + 1, np);
    SetCount(pb, count + 1);
    ps->changed = true;
    CheckNode(ix, pb, kSplitAt);
    x = parent;
  }
  return Corrupt(ix, x, "more than 64 levels");
}

bool InsertKey(Index& ix, std::string_view upper, uint32_t word) {
  const Search search(upper);
  uint8_t slot[kSlotSize];
  MakeKey(upper, slot);
  Put32(slot + kKeyBytes, word);
  ++ix.changes;
  uint32_t root = VKdbase::GetBTreeRoot(ix.database);
  if (root == 0) {
    VKdbase::BNodeBody body{};
    uint8_t* b = body.data();
    SetLevel(b, 1);
    SetCount(b, 1);
    std::memcpy(SlotAt(b, 1), slot, kSlotSize);
    SetValue(b, 1, word);
    CheckNode(ix, b);
    uint32_t position = VKdbase::AddBNode(ix.database, body);
    return position != 0 && VKdbase::SetBTreeRoot(ix.database, position);
  }
  uint32_t leaf, p;
  if (!Descend(ix, search, leaf, p)) return false;
  NameIndexSlot* ls = Load(ix, leaf);
  if (ls == nullptr) return false;
  uint8_t* b = Body(ls);
  uint32_t n = CountOf(b);
  if (n > kMaxKeys || p > n + 1) return Corrupt(ix, leaf, "key count out of range");
  std::memmove(SlotAt(b, p + 1), SlotAt(b, p), kSlotSize * (n + 1 - p));
  std::memcpy(SlotAt(b, p), slot, kSlotSize);
  std::memmove(ValueAt(b, p + 1), ValueAt(b, p), 4 * (n + 1 - p));
  SetValue(b, p, word);
  SetCount(b, n + 1);
  ls->changed = true;
  CheckNode(ix, b, kSplitAt);
  return n + 1 < kSplitAt || Split(ix, leaf);
}

// -------------------------------------------------------------- deletion

// Copies a node's last key into its parent's slot for it, and on upwards
// while the node is its parent's last key.
bool FixKeysUp(Index& ix, uint32_t x) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    NameIndexSlot* xs = Load(ix, x);
    if (xs == nullptr) return false;
    const uint8_t* xb = Body(xs);
    uint32_t parent = ParentOf(xb);
    uint32_t n = CountOf(xb);
    if (parent == 0 || n == 0) return true;
    NameIndexSlot* ps = Load(ix, parent);
    if (ps == nullptr) return false;
    uint8_t* pb = Body(ps);
    uint32_t h = IndexIn(pb, x);
    if (h == 0) return Corrupt(ix, parent, "its parent does not hold it");
    uint32_t count = CountOf(pb);
    if (h > count) return true;  // the extra child has no key
    std::memcpy(SlotAt(pb, h), SlotAt(xb, n), kSlotSize);
    ps->changed = true;
    CheckNode(ix, pb);
    if (h != count) return true;
    x = parent;
  }
  return Corrupt(ix, x, "more than 64 levels");
}

// The node before x on its level (0 for the first).
uint32_t LeftNeighbour(Index& ix, uint32_t x, int depth) {
  if (depth > kMaxDepth) return Corrupt(ix, x, "more than 64 levels"), 0;
  NameIndexSlot* xs = Load(ix, x);
  if (xs == nullptr) return 0;
  uint32_t parent = ParentOf(Body(xs));
  if (parent == 0) return 0;
  NameIndexSlot* ps = Load(ix, parent);
  if (ps == nullptr) return 0;
  uint32_t h = IndexIn(Body(ps), x);
  if (h == 0) return Corrupt(ix, parent, "its parent does not hold it"), 0;
  if (h > 1) return Value(Body(ps), h - 1);
  uint32_t left = LeftNeighbour(ix, parent, depth + 1);
  if (left == 0) return 0;
  NameIndexSlot* ls = Load(ix, left);
  if (ls == nullptr) return 0;
  const uint8_t* lb = Body(ls);
  return Value(lb, std::max<uint32_t>(ChildCount(lb), 1));
}

// Removes child h (with its key) from an inner node; true when the node's
// last key changed.
bool RemoveChild(uint8_t* b, uint32_t h) {
  uint32_t n = CountOf(b);
  if (h <= n) {
    std::memmove(SlotAt(b, h), SlotAt(b, h + 1), kSlotSize * (n - h));
    std::memset(SlotAt(b, n), 0, kSlotSize);
    uint32_t last = IsRightmost(b) ? n + 1 : n;
    std::memmove(ValueAt(b, h), ValueAt(b, h + 1), 4 * (last - h));
    SetValue(b, last, 0);
    SetCount(b, n - 1);
    return h == n;
  }
  // The extra child of the rightmost node: child n becomes the extra one.
  SetValue(b, h, 0);
  if (n >= 1) {
    std::memset(SlotAt(b, n), 0, kSlotSize);
    SetCount(b, n - 1);
  }
  return true;
}

void Clear(uint8_t* b) {
  std::memset(SlotAt(b, 1), 0, kSlotSize * kSplitAt);
  std::memset(ValueAt(b, 1), 0, 4 * 100);
  SetCount(b, 0);
}

// Moves all keys (and children) of x in front of those of y, its next.
bool MergeIntoNext(Index& ix, uint8_t* xb, uint8_t* yb, uint32_t y) {
  uint32_t a = CountOf(xb), bcount = CountOf(yb);
  std::memmove(SlotAt(yb, a + 1), SlotAt(yb, 1), kSlotSize * bcount);
  std::memcpy(SlotAt(yb, 1), SlotAt(xb, 1), kSlotSize * a);
  uint32_t yValues = IsLeaf(yb) ? bcount : ChildCount(yb);
  std::memmove(ValueAt(yb, a + 1), ValueAt(yb, 1), 4 * yValues);
  std::memcpy(ValueAt(yb, 1), ValueAt(xb, 1), 4 * a);
  SetCount(yb, a + bcount);
  CheckNode(ix, yb);
  if (!IsLeaf(xb)) {
    for (uint32_t i = 1; i <= a; ++i) {
      if (!SetParent(ix, Value(xb, i), y)) return false;
    }
  }
  Clear(xb);
  return true;
}

// Appends all keys (and children) of x to w, the node before it.
bool AppendToLeft(Index& ix, uint8_t* wb, uint8_t* xb, uint32_t w) {
  uint32_t wn = CountOf(wb), a = CountOf(xb);
  std::memcpy(SlotAt(wb, wn + 1), SlotAt(xb, 1), kSlotSize * a);
  uint32_t xValues = IsLeaf(xb) ? a : ChildCount(xb);
  std::memcpy(ValueAt(wb, wn + 1), ValueAt(xb, 1), 4 * xValues);
  SetCount(wb, wn + a);
  SetNext(wb, NextOf(xb));
  CheckNode(ix, wb);
  if (!IsLeaf(xb)) {
    for (uint32_t i = 1; i <= xValues; ++i) {
      if (!SetParent(ix, Value(xb, i), w)) return false;
    }
  }
  Clear(xb);
  return true;
}

// After a key or child left node x: rebalance x, remove it when empty, and
// go on upwards; lastChanged tells whether x's last key changed.
bool AfterRemoval(Index& ix, uint32_t x, bool lastChanged) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    NameIndexSlot* xs = Load(ix, x);
    if (xs == nullptr) return false;
    uint8_t* xb = Body(xs);
    const bool leaf = IsLeaf(xb);
    const uint32_t n = CountOf(xb);
    const uint32_t parent = ParentOf(xb);
    if (parent == 0) {
      if (x != VKdbase::GetBTreeRoot(ix.database)) return Corrupt(ix, x, "a node without a parent is not the root");
      if (n > 0) return true;
      // An emptied root goes; an inner one hands the root over to its
      // only child (and that one on, while it has no keys either).
      uint32_t child = leaf ? 0 : Value(xb, 1);
      if (!DeleteNode(ix, x) || !VKdbase::SetBTreeRoot(ix.database, child)) return false;
      if (child == 0) return true;
      if (!SetParent(ix, child, 0)) return false;
      x = child;
      continue;
    }
    NameIndexSlot* ps = Load(ix, parent);
    if (ps == nullptr) return false;
    uint8_t* pb = Body(ps);
    const uint32_t h = IndexIn(pb, x);
    if (h == 0) return Corrupt(ix, parent, "its parent does not hold it");
    bool empty = n == 0 && (leaf || ChildCount(xb) == 0);
    if (n >= 1 && n < kMergeBelow) {
      uint32_t y = NextOf(xb);
      NameIndexSlot* ys = nullptr;
      if (y != 0) {
        ys = Load(ix, y);
        if (ys == nullptr) return false;
      }
      if (ys != nullptr && ParentOf(Body(ys)) == parent && n + CountOf(Body(ys)) < kMergeLimit) {
        if (!MergeIntoNext(ix, xb, Body(ys), y)) return false;
        ys->changed = true;
        empty = true;
      } else if (h > 1) {
        uint32_t w = Value(pb, h - 1);
        NameIndexSlot* ws = Load(ix, w);
        if (ws == nullptr) return false;
        uint8_t* wb = Body(ws);
        if (n + CountOf(wb) < kMergeLimit) {
          if (!AppendToLeft(ix, wb, xb, w)) return false;
          ws->changed = true;
          if (h - 1 <= CountOf(pb)) {
            std::memcpy(SlotAt(pb, h - 1), SlotAt(wb, CountOf(wb)), kSlotSize);
            ps->changed = true;
            CheckNode(ix, pb);
          }
          empty = true;
        }
      }
    }
    xs->changed = true;
    if (!empty) return !lastChanged || FixKeysUp(ix, x);
    // x is empty: its left neighbour skips it, its parent forgets it.
    uint32_t left = LeftNeighbour(ix, x, 0);
    if (ix.failed) return false;
    if (left != 0) {
      NameIndexSlot* ls = Load(ix, left);
      if (ls == nullptr) return false;
      uint8_t* lb = Body(ls);
      if (NextOf(lb) != x && NextOf(lb) != NextOf(xb)) return Corrupt(ix, left, "its left neighbour does not lead to it");
      SetNext(lb, NextOf(xb));
      ls->changed = true;
    }
    lastChanged = RemoveChild(pb, h);
    ps->changed = true;
    CheckNode(ix, pb);
    if (!DeleteNode(ix, x)) return false;
    x = parent;
  }
  return Corrupt(ix, x, "more than 64 levels");
}

// Finds the key of the text with that word and removes it.
bool DeleteKey(Index& ix, std::string_view upper, uint32_t word) {
  const Search search(upper);
  uint32_t leaf, p;
  if (!Descend(ix, search, leaf, p)) return false;
  uint32_t leaves = 0;
  for (;;) {
    if (!Normalize(ix, leaf, p, true, leaves)) return false;
    if (leaf == 0) return false;
    const uint8_t* slot = KeyAt(ix, leaf, p);
    if (slot == nullptr) return false;
    if (Compare(ix, search, slot) != 0 || ix.failed) return false;
    if (SlotWord(slot) == word) break;
    ++p;
  }
  ++ix.changes;
  NameIndexSlot* ls = Load(ix, leaf);
  if (ls == nullptr) return false;
  uint8_t* b = Body(ls);
  uint32_t n = CountOf(b);
  std::memmove(SlotAt(b, p), SlotAt(b, p + 1), kSlotSize * (n - p));
  std::memset(SlotAt(b, n), 0, kSlotSize);
  std::memmove(ValueAt(b, p), ValueAt(b, p + 1), 4 * (n - p));
  SetValue(b, n, 0);
  SetCount(b, n - 1);
  ls->changed = true;
  CheckNode(ix, b);
  return AfterRemoval(ix, leaf, p == n);
}

// ------------------------------------------------------------- iteration

// Puts the cursor on key p of a leaf.
bool Place(Index& ix, NameCursor& cursor, uint32_t leaf, uint32_t p) {
  const uint8_t* slot = KeyAt(ix, leaf, p);
  if (slot == nullptr) return false;
  std::string_view full;
  if (!FullText(ix, slot, full)) return false;
  cursor.active = true;
  cursor.leaf = leaf;
  cursor.index = p;
  cursor.word = SlotWord(slot);
  cursor.changes = ix.changes;
  cursor.text.assign(full);
  return true;
}

// The place of the cursor after the tree changed: its own key (true), or
// the first key whose text sorts after it (false).
bool Reposition(Index& ix, NameCursor& cursor, uint32_t& leaf, uint32_t& p) {
  const Search search(cursor.text);
  if (!Descend(ix, search, leaf, p)) return false;
  cursor.leaves = 0;  // a walk from a fresh descent
  for (;;) {
    if (!Normalize(ix, leaf, p, true, cursor.leaves) || leaf == 0) return false;
    const uint8_t* slot = KeyAt(ix, leaf, p);
    if (slot == nullptr) return false;
    if (Compare(ix, search, slot) != 0) return false;
    if (SlotWord(slot) == cursor.word) return true;
    ++p;
  }
}

// From (leaf, p) to the first text key; places the cursor there.
uint32_t SettleOnText(Index& ix, NameCursor& cursor, uint32_t leaf, uint32_t p) {
  for (;;) {
    if (!Normalize(ix, leaf, p, true, cursor.leaves) || leaf == 0) break;
    const uint8_t* slot = KeyAt(ix, leaf, p);
    if (slot == nullptr) break;
    if (SlotWord(slot) < kAliasBase) {
      if (!Place(ix, cursor, leaf, p)) break;
      return cursor.word;
    }
    ++p;
  }
  cursor.active = false;
  return 0;
}

// The cursor's place for its next step.
bool Resume(Index& ix, NameCursor& cursor, uint32_t& leaf, uint32_t& p) {
  leaf = cursor.leaf;
  p = cursor.index;
  bool advance = true;
  if (cursor.changes != ix.changes) {
    advance = Reposition(ix, cursor, leaf, p);
    if (ix.failed) return false;
  }
  if (advance) ++p;
  return true;
}

}  // namespace

// ================================================================ public

void UpperCase(std::string_view text, std::string& upper) {
#if defined(__SSE2__)
  // A short text of ASCII characters (most names) at once, in a buffer of
  // 32 bytes; one with a 0 byte or a byte from 0x80 up goes the long way.
  Short32 t;
  if (t.Take(text) && t.Plain()) {
    t.Upper();
    upper.assign(reinterpret_cast<const char*>(t.bytes), t.n);
    return;
  }
#endif
  text = Text::Chars(text);
  upper.resize(text.size());
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  auto* out = reinterpret_cast<uint8_t*>(upper.data());
  const uint8_t* table = Cp1252::kTables.upper.data();
  size_t i = 0;
  const size_t n = text.size();
#if defined(__SSE2__)
  // Runs of 16 ASCII characters (most names) at once: there the table
  // upper-cases a..z alone, and no UTF-8 sequence begins.
  const __m128i a = _mm_set1_epi8('a' - 1), z = _mm_set1_epi8('z' + 1), gap = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    if (_mm_movemask_epi8(c) != 0) break;  // a byte from 0x80 up: the table
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(c, a), _mm_cmplt_epi8(c, z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(c, _mm_and_si128(lower, gap)));
  }
#endif
  for (; i < n; ++i) {
    uint8_t c = in[i];
    out[i] = table[c];
    if (Cp1252::IsUtf8Lead(c)) {
      // A two-byte UTF-8 sequence stays as it is.
      out[i] = c;
      if (++i < n) out[i] = in[i];
    }
  }
}

std::string KeyOf(std::string_view text) {
  std::string upper;
  UpperCase(text, upper);
  if (upper.size() > kKeyLength) upper.resize(kKeyLength);
  return upper;
}

std::string AliasName(uint32_t modelId, NodeId node) { return VKshortterm::Name(modelId, node); }

std::unique_ptr<NameIndex> New(VKdbase::Handle database) {
  std::unique_ptr<NameIndex> index = std::make_unique<NameIndexState>();
  index->database = database;
  return index;
}

bool Close(std::unique_ptr<NameIndex>& index) {
  if (!index) return true;
  bool ok = FlushNodes(*index);
  index.reset();
  return ok;
}

bool FlushNodes(NameIndex& index) {
  Index& ix = Inside(index);
  bool ok = true;
  for (NameIndexSlot& s : ix.slots) {
    if (s.changed && s.position != 0 && s.position != kCacheDeleted) {
      if (!VKdbase::SetBNode(ix.database, s.position, *s.buffer)) ok = false;
    }
    s.changed = false;
    s.position = 0;
  }
  ix.used = 0;
  return ok;
}

bool CheckFlush(NameIndex& index) {
  Index& ix = Inside(index);
  if (ix.used < kCacheFlushAt) return true;
  if (!FlushNodes(ix)) {
    ix.failed = true;
    return false;
  }
  return true;
}

namespace {

NodeId FindIn(Index& ix, std::string_view name, NodeId language, uint32_t limit,
              const char* procedure) {
  if (!Begin(ix, procedure, false)) return 0;
  // A search text is upper-cased, which ends it at a 0 byte: none has one
  // (a 0 byte would compare with keys in ways of its own).
#if defined(__SSE2__)
  // A short plain name (most) is read in registers for the key table; it
  // is upper-cased into memory only for a search of the tree.
  PlainName plain;
  const bool short32 = plain.Take(name);
  if (!short32) UpperCase(name, ix.search);
  VARN_CHECK(short32 ? name.find('\0') == std::string_view::npos : ix.search.find('\0') == std::string_view::npos);
#else
  UpperCase(name, ix.search);
  VARN_CHECK(ix.search.find('\0') == std::string_view::npos);
#endif
  if (limit > 0) {
    // By the key table: the text record of the key's only slot. Its text
    // decides as the slot would (the slot's key is its text's first 12
    // characters upper-cased): the node when the text, upper-cased, is the
    // search text and has the language; none otherwise, as no other key
    // equals the search text's key.
    TableKey key;
#if defined(__SSE2__)
    if (short32) key = plain.Key();
    else
#endif
    {
      uint8_t first[kKeyLength] = {};
      std::memcpy(first, ix.search.data(), std::min<size_t>(ix.search.size(), kKeyLength));
      std::memcpy(&key.low, first, 8);
      std::memcpy(&key.high, first + 8, 4);
    }
    uint32_t word = 0;
    switch (TableFind(ix, key, VKdbase::GetBTreeRoot(ix.database), word)) {
      case TableAnswer::kAbsent:
        return 0;
      case TableAnswer::kAt: {
        std::string_view text;
        if (!ViewTextRecord(ix, word, text)) return 0;
#if defined(__SSE2__)
        if (!(short32 ? plain.Is(text) : UpperEquals(text, ix.search, ix.scratch))) return 0;
#else
        if (!UpperEquals(text, ix.search, ix.scratch)) return 0;
#endif
        return ix.textHeader.language == language ? ix.textHeader.node : 0;
      }
      case TableAnswer::kUnknown:
        break;
    }
  }
#if defined(__SSE2__)
  Short32 lanes{};  // (filled below for a plain name only)
  if (short32) {
    lanes.Take(name);
    lanes.Upper();
  }
  const Search search = short32 ? Search(lanes) : Search(std::string_view(ix.search));
#else
  const Search search(ix.search);
#endif
  uint32_t leaf, p;
  if (!Descend(ix, search, leaf, p)) return 0;
  uint32_t leaves = 0;
  for (uint32_t tried = 0; tried < limit; ++tried, ++p) {
    if (!Normalize(ix, leaf, p, true, leaves) || leaf == 0) return 0;
    const uint8_t* slot = KeyAt(ix, leaf, p);
    if (slot == nullptr || Compare(ix, search, slot) != 0 || ix.failed) return 0;
    uint32_t word = SlotWord(slot);
    if (word >= kAliasBase) return word - kAliasBase;
    if (!ReadText(ix, word)) return 0;
    if (ix.textHeader.language == language) return ix.textHeader.node;
  }
  return 0;
}

}  // namespace

NodeId Find(NameIndex& index, std::string_view name, NodeId language) {
  Index& ix = Inside(index);
  return FindIn(ix, name, language, UINT32_MAX, "VKbtree.Find");
}

NodeId FindCount(NameIndex& index, std::string_view name, NodeId language, uint32_t n) {
  Index& ix = Inside(index);
  return FindIn(ix, name, language, n, "VKbtree.FindCount");
}

bool Insert(NameIndex& index, std::string_view text, uint32_t textRecord) {
  Index& ix = Inside(index);
  if (!Begin(ix, "VKbtree.Insert", true)) return false;
  if (textRecord == 0 || textRecord >= kAliasBase) return Corrupt(ix, textRecord, "no text record");
  std::string upper;
  UpperCase(text, upper);
  return InsertKey(ix, upper, textRecord) && !ix.failed;
}

bool InsertAlias(NameIndex& index, std::string_view name, NodeId alias) {
  Index& ix = Inside(index);
  const char* procedure = "VKbtree.InsertAlias";
  if (!Begin(ix, procedure, true)) return false;
  NodeRecord r;
  std::string upper;
  UpperCase(name, upper);
  if (alias == 0 || alias >= kAliasBase || !VKdbase::GetNode(ix.database, alias, r) ||
      !(r.flags & kAliasFlag) || AliasName(r.classWord, r.firstText) != upper) {
    return VKdbase::PositionError(-59, procedure, ix.database, alias);
  }
  return InsertKey(ix, upper, alias + kAliasBase) && !ix.failed;
}

bool Delete(NameIndex& index, std::string_view text, uint32_t textRecord) {
  Index& ix = Inside(index);
  if (!Begin(ix, "VKbtree.Delete", true)) return false;
  std::string upper;
  UpperCase(text, upper);
  return DeleteKey(ix, upper, textRecord) && !ix.failed;
}

bool DeleteAlias(NameIndex& index, std::string_view name, NodeId alias) {
  Index& ix = Inside(index);
  if (!Begin(ix, "VKbtree.DeleteAlias", true)) return false;
  if (alias >= kAliasBase) return false;
  std::string upper;
  UpperCase(name, upper);
  return DeleteKey(ix, upper, alias + kAliasBase) && !ix.failed;
}

NodeId FindAlias(NameIndex& index, std::string_view name, NameCursor& cursor) {
  Index& ix = Inside(index);
  if (!Begin(ix, "VKbtree.FindAlias", false)) return 0;
  std::string upper;
  UpperCase(name, upper);
  const Search search(upper);
  uint32_t leaf, p;
  if (!cursor.active) {
    cursor.leaves = 0;
    if (!Descend(ix, search, leaf, p)) return 0;
  } else if (!Resume(ix, cursor, leaf, p)) {
    cursor.active = false;
    return 0;
  }
  for (;; ++p) {
    if (!Normalize(ix, leaf, p, true, cursor.leaves) || leaf == 0) break;
    const uint8_t* slot = KeyAt(ix, leaf, p);
    if (slot == nullptr || Compare(ix, search, slot) != 0 || ix.failed) break;
    if (SlotWord(slot) >= kAliasBase) {
      if (!Place(ix, cursor, leaf, p)) break;
      return cursor.word - kAliasBase;
    }
  }
  cursor.active = false;
  return 0;
}

uint32_t FindFirst(NameIndex& index, std::string_view prefix, NameCursor& cursor) {
  Index& ix = Inside(index);
  cursor.active = false;
  cursor.leaves = 0;
  if (!Begin(ix, "VKbtree.FindFirst", false)) return 0;
  std::string upper;
  UpperCase(prefix, upper);
  uint32_t leaf, p;
  if (!Descend(ix, Search(upper), leaf, p)) return 0;
  if (SettleOnText(ix, cursor, leaf, p) == 0) return 0;
  if (cursor.text.compare(0, upper.size(), upper) != 0) {
    cursor.active = false;
    return 0;
  }
  return cursor.word;
}

uint32_t First(NameIndex& index, NameCursor& cursor) {
  Index& ix = Inside(index);
  cursor.active = false;
  cursor.leaves = 0;
  if (!Begin(ix, "VKbtree.First", false)) return 0;
  uint32_t node = VKdbase::GetBTreeRoot(ix.database);
  for (int depth = 0; node != 0; ++depth) {
    const uint8_t* b = Peek(ix, node);
    if (b == nullptr) return 0;
    if (IsLeaf(b)) return SettleOnText(ix, cursor, node, 1);
    if (depth > kMaxDepth || LevelOf(b) == 0) return Corrupt(ix, node, "more than 64 levels or level 0"), 0;
    node = Value(b, 1);
  }
  return 0;
}

uint32_t Next(NameIndex& index, NameCursor& cursor) {
  Index& ix = Inside(index);
  if (!cursor.active) return 0;
  if (!Begin(ix, "VKbtree.Next", false)) return 0;
  uint32_t leaf, p;
  if (!Resume(ix, cursor, leaf, p)) {
    cursor.active = false;
    return 0;
  }
  return SettleOnText(ix, cursor, leaf, p);
}

// ================================================================= check

namespace {

struct Checker {
  NameIndex& ix;
  CheckReport& report;
  std::vector<KeyEntry>* keys;
  VKdbase::HeaderInfo info;
  std::unordered_set<uint32_t> reached;

  void Problem(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (report.problems.size() >= 100) return;
    char text[300];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    report.problems.emplace_back(text);
  }

  // The full text behind a key, checked against the key.
  bool KeyText(uint32_t node, uint32_t i, const uint8_t* slot, std::string& full) {
    uint32_t word = SlotWord(slot);
    std::string key(KeyView(slot));
    if (word >= kAliasBase) {
      NodeRecord r;
      if (!VKdbase::GetNode(ix.database, word - kAliasBase, r) || !(r.flags & kAliasFlag)) {
        Basics::ClearError();
        Problem("node %X key %u: alias key of %X, which is no alias node", node, i, word - kAliasBase);
        return false;
      }
      full = AliasName(r.classWord, r.firstText);
    } else {
      TextHeader h;
      std::string text;
      if (!VKdbase::GetText(ix.database, word, h, text)) {
        Basics::ClearError();
        Problem("node %X key %u: text record %X unreadable", node, i, word);
        return false;
      }
      UpperCase(text, full);
    }
    // The key holds the text's first characters as the index upper-cased
    // them; upper-casing again is not the same (a byte after a UTF-8 lead
    // byte is left alone only once), so the key is compared as it stands.
    if (std::string_view(full).substr(0, kKeyLength) != key) {
      Problem("node %X key %u: key \"%s\" does not begin the text \"%s\"", node, i, key.c_str(),
              full.c_str());
      return false;
    }
    return true;
  }

  void Run() {
    if (!FlushNodes(ix)) Problem("writing back the cached nodes failed");
    Basics::ClearError();
    if (!VKdbase::GetHeaderInfo(ix.database, info)) {
      Problem("the model is not open");
      return;
    }
    uint32_t root = info.words[VKdbase::kBTreeRoot];
    std::vector<uint32_t> chained = Chain();
    if (root == 0) {
      if (!chained.empty()) Problem("empty index, but %zu B+tree records", chained.size());
      return;
    }
    Walk(root);
    for (uint32_t position : chained) {
      if (!reached.count(position)) Problem("B+tree record %X is not reachable from the root", position);
    }
    if (reached.size() != chained.size()) {
      Problem("%zu nodes reached, %zu B+tree records in the chain", reached.size(), chained.size());
    }
  }

  std::vector<uint32_t> Chain() {
    std::vector<uint32_t> out;
    uint32_t position = info.words[VKdbase::kFirstBNode];
    const uint64_t bound = info.end / (10 + VKdbase::kBNodeBody) + 1;
    while (position != 0 && out.size() <= bound) {
      out.push_back(position);
      uint8_t prefix[10];
      if (!VKdbase::ReadRaw(ix.database, position, prefix, 10)) {
        Basics::ClearError();
        Problem("B+tree chain: record %X unreadable", position);
        break;
      }
      position = Get32(prefix + 6);
    }
    return out;
  }

  struct Pending {
    uint32_t node;
    uint32_t parent;
    bool hasKey;                // the parent holds a key for it
    uint8_t expected[kSlotSize];  // that key
  };

  void Walk(uint32_t root) {
    std::vector<Pending> level{{root, 0, false, {}}};
    uint32_t expectedLevel = 0;
    std::string previous;
    bool havePrevious = false;
    for (int depth = 0; !level.empty(); ++depth) {
      if (depth > kMaxDepth) {
        Problem("more than %d levels", kMaxDepth);
        return;
      }
      std::vector<Pending> below;
      for (size_t k = 0; k < level.size(); ++k) {
        const Pending& item = level[k];
        if (!reached.insert(item.node).second) {
          Problem("node %X reached twice", item.node);
          return;
        }
        VKdbase::BNodeBody body;
        if (!VKdbase::GetBNode(ix.database, item.node, body)) {
          Basics::ClearError();
          Problem("node %X is no live B+tree record", item.node);
          return;
        }
        const uint8_t* b = body.data();
        ++report.nodes;
        uint32_t lv = LevelOf(b), n = CountOf(b);
        if (depth == 0) {
          expectedLevel = lv;
          report.levels = lv;
          if (lv == 0) {
            Problem("root %X has level 0", item.node);
            return;
          }
        } else if (lv != expectedLevel) {
          Problem("node %X has level %u, expected %u", item.node, lv, expectedLevel);
        }
        if (ParentOf(b) != item.parent) {
          Problem("node %X names parent %X, its parent is %X", item.node, ParentOf(b), item.parent);
        }
        uint32_t next = k + 1 < level.size() ? level[k + 1].node : 0;
        if (NextOf(b) != next) Problem("node %X: next %X, expected %X", item.node, NextOf(b), next);
        if (n > kMaxKeys) {
          Problem("node %X holds %u keys", item.node, n);
          n = kMaxKeys;
        }
        bool leaf = lv == 1;
        bool rightmost = next == 0;
        if (n == 0 && (leaf || !rightmost || depth == 0)) Problem("node %X holds no keys", item.node);
        if (item.hasKey && (n == 0 || std::memcmp(SlotAt(b, n), item.expected, kSlotSize) != 0)) {
          Problem("node %X: its last key differs from its parent's key for it", item.node);
        }
        if (leaf) {
          ++report.leaves;
          for (uint32_t i = 1; i <= n; ++i) {
            const uint8_t* slot = SlotAt(b, i);
            if (Value(b, i) != SlotWord(slot)) {
              Problem("leaf %X: value %u is %X, its key's word %X", item.node, i, Value(b, i),
                      SlotWord(slot));
            }
            std::string full;
            if (!KeyText(item.node, i, slot, full)) continue;
            if (havePrevious && full < previous) {
              Problem("leaf %X key %u: \"%s\" sorts before \"%s\"", item.node, i, full.c_str(),
                      previous.c_str());
            }
            previous = full;
            havePrevious = true;
            ++report.keys;
            if (SlotWord(slot) >= kAliasBase) ++report.aliases;
            if (keys != nullptr) keys->push_back({std::string(KeyView(slot)), SlotWord(slot), full});
          }
          if (lv != 1) Problem("leaf %X has level %u", item.node, lv);
          continue;
        }
        uint32_t children = rightmost ? n + 1 : n;
        for (uint32_t i = 1; i <= children; ++i) {
          uint32_t child = Value(b, i);
          if (child == 0) {
            Problem("node %X: child %u missing", item.node, i);
            continue;
          }
          Pending p{child, item.node, i <= n, {}};
          if (i <= n) std::memcpy(p.expected, SlotAt(b, i), kSlotSize);
          below.push_back(p);
        }
        for (uint32_t i = 1; i < n; ++i) {
          std::string a, c;
          // Inner keys are checked through the children; their order here.
          if (KeyText(item.node, i, SlotAt(b, i), a) && KeyText(item.node, i + 1, SlotAt(b, i + 1), c) &&
              c < a) {
            Problem("node %X: key %u sorts after key %u", item.node, i, i + 1);
          }
        }
      }
      if (expectedLevel == 1 && !below.empty()) Problem("leaves with children");
      if (expectedLevel > 1 && below.empty()) Problem("inner level %u without children", expectedLevel);
      level.swap(below);
      --expectedLevel;
    }
  }
};

}  // namespace

CheckReport Check(NameIndex& index, std::vector<KeyEntry>* keys) {
  Index& ix = Inside(index);
  CheckReport report;
  if (keys != nullptr) keys->clear();
  Checker checker{ix, report, keys, {}, {}};
  checker.Run();
  return report;
}

}  // namespace VKbtree
