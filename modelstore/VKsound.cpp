/*
 * Finds nodes by the sound of their names, using an extendible hash table kept in the database
 * file. A name is reduced to a letter and three digits, then to a number whose low bits select a
 * directory entry, which leads to a page of (code, node) entries in descending order of code. A
 * full page is split in two by one more bit, doubling the directory when necessary. Pages are
 * written at once, but directory changes stay in memory until Flush, so Flush or Close must follow
 * additions. The directory is loaded on first use, and ix.page is the shared working page of Add
 * and Remove.
 */
#include "modelstore/VKsound.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/Basics.h"
#include "foundation/Cp1252.h"
#include "foundation/Text.h"
#include "foundation/LittleEndian.h"

namespace VKsound {
namespace {

using LittleEndian::Get16;
using LittleEndian::Get32;
using LittleEndian::Put16;
using LittleEndian::Put32;

constexpr uint32_t kEntriesAt = 3;  // behind the local depth byte and the 16-bit count
constexpr uint32_t kEntrySize = 8;  // code and node, a word each

// Module state for the process: the option (SetOption) and the trace
// installed at start (InstallTrace).
bool gOption = false;
Trace gTrace;

// ---------------------------------------------------------------- pages

uint32_t Count(const uint8_t* page) { return Get16(page + 1); }
void SetCount(uint8_t* page, uint32_t n) { Put16(page + 1, static_cast<uint16_t>(n)); }
uint8_t* EntryAt(uint8_t* page, uint32_t j) { return page + kEntriesAt + kEntrySize * j; }
uint32_t CodeAt(const uint8_t* page, uint32_t j) { return Get32(page + kEntriesAt + kEntrySize * j); }
uint32_t NodeAt(const uint8_t* page, uint32_t j) { return Get32(page + kEntriesAt + kEntrySize * j + 4); }

uint32_t Depth(const VKdbase::SoundDirectory& d) { return d[0]; }
uint32_t DirectoryEntry(const VKdbase::SoundDirectory& d, uint32_t i) { return Get32(d.data() + 1 + 4 * i); }
void SetDirectoryEntry(VKdbase::SoundDirectory& d, uint32_t i, uint32_t page) {
  Put32(d.data() + 1 + 4 * i, page);
}

// The first entry whose code is not above c (entries descend).
uint32_t FirstNotAbove(const uint8_t* page, uint32_t m, uint32_t c) {
  // Binary search for the left end of a run of equal codes. In 500, 300, 300, 100 a search for 300
  // gives 1, and a search for 50 gives 4, the count, so callers must compare the result with m
  // before reading an entry.
  uint32_t low = 0, high = m;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (CodeAt(page, middle) > c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

uint32_t RunLength(const uint8_t* page, uint32_t m, uint32_t j, uint32_t c) {
  uint32_t n = 0;
  while (j + n < m && CodeAt(page, j + n) == c) ++n;
  return n;
}

// A page read from the file, with a count that fits it.
bool ReadPage(SoundAsIndex& ix, uint32_t position, VKdbase::SoundPage& page, const char* procedure) {
  if (!VKdbase::GetSoundPage(ix.database, position, page)) return false;
  // The searches and moves below trust the count as an array bound, so a damaged page has to be
  // refused here, before an entry is touched.
  if (Count(page.data()) > kPageEntries || page[0] > kMaxDepth) {
    char text[128];
    std::snprintf(text, sizeof text, "%s page #%X: %s", procedure, position,
                  page[0] > kMaxDepth ? "depth above 10" : "more than 1024 entries");
    Basics::SetError(-56, text);
    return false;
  }
  return true;
}

// Expects an upper-case character. Vowels, H, W, Y and whatever else is not listed give 0;
// CodeText treats H and W differently from the rest of these.
int Digit(uint8_t c) {
  switch (c) {
    case 'B': case 'P': case 'F': case 'V':
      return 1;
    case 'C': case 'S': case 'K': case 'G': case 'J': case 'Q': case 'X': case 'Z':
      return 2;
    case 'D': case 'T':
      return 3;
    case 'L':
      return 4;
    case 'M': case 'N':
      return 5;
    case 'R':
      return 6;
    default:
      return 0;
  }
}

// Splits the full page at `position` (local depth l) that directory index
// d leads to: its entries go to two pages of depth l + 1 by bit l of their
// codes, the ones with the bit set to a new page at the end of the file.
bool Split(SoundAsIndex& ix, uint32_t position, uint32_t d, uint32_t l) {
  VKdbase::SoundDirectory& dir = *ix.directory;
  // The directory entries leading to this page agree in their low l bits, b0. With global depth 3,
  // l = 1 and d = 5, k is 2 and b0 is 1, so entries 1, 3, 5 and 7 share the page; the last loop
  // starts at 3 in steps of 4 and moves 3 and 7 to the new page.
  const uint32_t k = 1u << l;
  const uint32_t b0 = d & (k - 1);
  ix.changed = true;
  if (Depth(dir) < l + 1) {
    // Doubling copies the lower half to the upper half, so indexes i and i + old size lead to the
    // same page until the loop at the end redirects some of them. The old mask is needed
    // throughout the copy and changes only afterwards.
    for (uint32_t i = 0; i <= ix.mask; ++i) SetDirectoryEntry(dir, ix.mask + 1 + i, DirectoryEntry(dir, i));
    dir[0] = static_cast<uint8_t>(Depth(dir) + 1);
    ix.mask = 2 * ix.mask + 1;
  }
  VKdbase::SoundPage low{}, high{};
  low[0] = high[0] = static_cast<uint8_t>(l + 1);
  // Relies on Insert having left the full page in ix.page. Copying in order keeps both halves
  // sorted by descending code.
  const uint8_t* old = ix.page.data();
  const uint32_t m = Count(old);
  uint32_t nl = 0, nh = 0;
  for (uint32_t j = 0; j < m; ++j) {
    bool bit = (CodeAt(old, j) >> l) & 1;
    uint8_t* target = bit ? EntryAt(high.data(), nh++) : EntryAt(low.data(), nl++);
    std::memcpy(target, old + kEntriesAt + kEntrySize * j, kEntrySize);
  }
  SetCount(low.data(), nl);
  SetCount(high.data(), nh);
  if (!VKdbase::SetSoundPage(ix.database, position, low)) return false;
  uint32_t appended = VKdbase::AddSoundPage(ix.database, high);
  if (appended == 0) return false;
  for (uint32_t i = b0 + k; i <= ix.mask; i += 2 * k) SetDirectoryEntry(dir, i, appended);
  return true;
}

// Each round reads the page anew, because a split changes the mask, the directory and the page on
// file while ix.page still holds the old contents. One split may not suffice: if all entries agree
// in bit l, one of the two pages is full again and the next round splits by the following bit. A
// node already present under the code is not looked for, so adding it twice stores two entries.
bool Insert(SoundAsIndex& ix, uint32_t code, NodeId node) {
  const char* procedure = "VKsound.Add";
  bool split = false;
  for (uint32_t round = 0; round <= kMaxDepth + 1; ++round) {
    const uint32_t d = code & ix.mask;
    const uint32_t position = DirectoryEntry(*ix.directory, d);
    if (!ReadPage(ix, position, ix.page, procedure)) return false;
    uint8_t* page = ix.page.data();
    const uint32_t m = Count(page);
    const uint32_t j = FirstNotAbove(page, m, code);
    const uint32_t run = RunLength(page, m, j, code);
    if (run >= kMaxEqualCodes) return true;  // a code keeps at most 100 nodes
    if (m < kPageEntries) {
      // After the run of equal codes; after a split in front of it, where
      // entering the new entry before the old ones puts it.
      uint32_t at = split ? j : j + run;
      std::memmove(EntryAt(page, at + 1), EntryAt(page, at), kEntrySize * (m - at));
      Put32(EntryAt(page, at), code);
      Put32(EntryAt(page, at) + 4, node);
      SetCount(page, m + 1);
      return VKdbase::SetSoundPage(ix.database, position, ix.page);
    }
    const uint32_t l = page[0];
    if (l >= kMaxDepth || l > Depth(*ix.directory)) {
      // 1024 codes that agree in their low 10 bits: no split can part them.
      Basics::SetError(-2, procedure);
      return false;
    }
    if (!Split(ix, position, d, l)) return false;
    split = true;
  }
  Basics::SetError(-2, procedure);
  return false;
}

}  // namespace

void SetOption(bool on) { gOption = on; }
bool Option() { return gOption; }

// Equal digits in a row are written once. A vowel resets last, so the digit may repeat after it,
// while H and W leave last alone: "cocoa" gives C200, and in "matchstick" the S after the H is
// dropped as a repeat of the C, giving M323. The first letter's digit counts as well, although
// only the letter is written. An empty name gives an empty string.
std::string CodeText(std::string_view name) {
  name = Text::Chars(name);
  size_t n = std::min<size_t>(name.size(), kNameCharacters);
  std::string code;
  if (n == 0) return code;
  uint8_t first = Cp1252::Upper(static_cast<uint8_t>(name[0]));
  code += static_cast<char>(first);
  int last = Digit(first);
  for (size_t i = 1; i < n && code.size() < 4; ++i) {
    uint8_t c = Cp1252::Upper(static_cast<uint8_t>(name[i]));
    int digit = Digit(c);
    if (digit != 0) {
      if (digit != last) {
        code += static_cast<char>('0' + digit);
        last = digit;
      }
    } else if (c != 'H' && c != 'W') {
      last = 0;
    }
  }
  code.resize(4, '0');
  return code;
}

uint32_t Code(std::string_view name) {
  std::string code = CodeText(name);
  if (code.empty()) return 0;
  uint32_t lead = static_cast<uint8_t>(code[0]);
  // Keeps the leading part within two digits: M323 becomes 77 * 1000 + 323 = 77323, while a lead
  // byte of 196 becomes 19. Lead bytes 190 to 199 therefore share their codes.
  if (lead >= 100) lead /= 10;  // only the first two digits are written
  return lead * 1000 + static_cast<uint32_t>(code[1] - '0') * 100 +
         static_cast<uint32_t>(code[2] - '0') * 10 + static_cast<uint32_t>(code[3] - '0');
}

std::unique_ptr<SoundAsIndex> New(VKdbase::Handle database) {
  auto index = std::make_unique<SoundAsIndex>();
  index->database = database;
  return index;
}

// The index is released even when the flush fails, so the result must be checked. A null index
// counts as success.
bool Close(std::unique_ptr<SoundAsIndex>& index) {
  if (!index) return true;
  bool ok = Flush(*index);
  index.reset();
  return ok;
}

namespace {

enum class State { Loaded, Absent, Failed };

// Absent is kept apart from Failed because Add and Remove treat a file without an index as
// success. Without create, the file is examined once and tried answers later calls; with create it
// is examined again, so an index can still be made after a lookup found none.
State LoadState(SoundAsIndex& ix, bool create) {
  if (ix.directory) return State::Loaded;
  if (!create && ix.tried) return State::Absent;
  ix.tried = true;
  VKdbase::HeaderInfo info;
  if (!VKdbase::GetHeaderInfo(ix.database, info)) return State::Failed;
  auto dir = std::make_unique<VKdbase::SoundDirectory>();
  if (info.words[VKdbase::kSoundDirectoryWord] != 0) {
    if (!VKdbase::GetSoundDirectory(ix.database, *dir)) return State::Failed;
    if (Depth(*dir) > kMaxDepth) {
      Basics::SetError(-56, "VKsound.Load: directory depth above 10");
      return State::Failed;
    }
    ix.mask = (1u << Depth(*dir)) - 1;
    ix.changed = false;
    ix.directory = std::move(dir);
    return State::Loaded;
  }
  // A file of version 130 has no word in its header for a directory.
  if (!create || info.version < 131) return State::Absent;
  // A new index has depth 0 and mask 0, so a single page takes every code. The directory goes to
  // the file before the page's position is known; changed is set so that Flush writes entry 0
  // later. ix.directory is assigned last, so a failure leaves the index unloaded.
  dir->fill(0);
  if (!VKdbase::SetSoundDirectory(ix.database, *dir)) return State::Failed;
  VKdbase::SoundPage empty{};
  uint32_t page = VKdbase::AddSoundPage(ix.database, empty);
  if (page == 0) return State::Failed;
  SetDirectoryEntry(*dir, 0, page);
  ix.mask = 0;
  ix.changed = true;
  ix.directory = std::move(dir);
  return State::Loaded;
}

}  // namespace

bool Load(SoundAsIndex& ix, bool create) { return LoadState(ix, create) == State::Loaded; }

bool Add(SoundAsIndex& ix, std::string_view name, NodeId node) {
  if (!gOption) return true;
  uint32_t code = Code(name);
  if (code == 0) return true;
  State state = LoadState(ix, true);
  if (state != State::Loaded) return state == State::Absent;
  return Insert(ix, code, node);
}

// Does not look at the option, so entries made earlier are still removed while it is off. A
// missing entry is no error, and one call removes one matching entry. Pages are never merged and
// the directory never shrinks.
bool Remove(SoundAsIndex& ix, std::string_view name, NodeId node) {
  uint32_t code = Code(name);
  if (code == 0) return true;
  State state = LoadState(ix, false);
  if (state != State::Loaded) return state == State::Absent;
  uint32_t position = DirectoryEntry(*ix.directory, code & ix.mask);
  if (!ReadPage(ix, position, ix.page, "VKsound.Remove")) return false;
  uint8_t* page = ix.page.data();
  uint32_t m = Count(page);
  for (uint32_t j = FirstNotAbove(page, m, code); j < m && CodeAt(page, j) == code; ++j) {
    if (NodeAt(page, j) != node) continue;
    std::memmove(EntryAt(page, j), EntryAt(page, j + 1), kEntrySize * (m - 1 - j));
    std::memset(EntryAt(page, m - 1), 0, kEntrySize);
    SetCount(page, m - 1);
    return VKdbase::SetSoundPage(ix.database, position, ix.page);
  }
  return true;
}

// Gives one node per call; the caller repeats it with the same cursor and name until it returns
// false. The cursor owns a copy of the page, so additions and removals between calls neither
// disturb the walk nor show up in it. FreePage must come before a search for another name, since
// an active cursor does not look up the directory again.
bool Lookup(SoundAsIndex& ix, SoundCursor& cursor, std::string_view name, NodeId& node) {
  node = 0;
  uint32_t code = Code(name);
  if (code == 0) return false;
  if (!cursor.active) {
    if (!Load(ix, false)) return false;
    if (!cursor.page) cursor.page = std::make_unique<VKdbase::SoundPage>();
    uint32_t position = DirectoryEntry(*ix.directory, code & ix.mask);
    if (!ReadPage(ix, position, *cursor.page, "VKsound.Lookup")) return false;
    cursor.next = FirstNotAbove(cursor.page->data(), Count(cursor.page->data()), code);
    cursor.active = true;
  }
  const uint8_t* page = cursor.page->data();
  if (cursor.next >= Count(page) || CodeAt(page, cursor.next) != code) return false;
  node = NodeAt(page, cursor.next++);
  return true;
}

void FreePage(SoundCursor& cursor) {
  cursor.active = false;
  cursor.next = 0;
  cursor.page.reset();
}

bool Flush(SoundAsIndex& ix) {
  if (!ix.directory || !ix.changed) return true;
  if (!VKdbase::SetSoundDirectory(ix.database, *ix.directory)) return false;
  // Cleared only after a successful write, so that a failed flush can be repeated.
  ix.changed = false;
  return true;
}

void InstallTrace(const Trace& trace) { gTrace = trace; }

void Statistics(SoundAsIndex& ix) {
  if (Load(ix, false)) {
    if (gTrace.writeInteger != nullptr) {
      gTrace.writeInteger("SoundAs depth", Depth(*ix.directory));
      gTrace.writeInteger("      entries", static_cast<int64_t>(ix.mask) + 1);
    }
  } else if (gTrace.writeLine != nullptr) {
    gTrace.writeLine("No SoundAs index");
  }
}

// Gathers problems, at most 100, instead of stopping at the first. It uses its own page and leaves
// ix.page alone. When the index cannot be loaded, the report comes back with present not set.
CheckReport Check(SoundAsIndex& ix, std::vector<Entry>* entries) {
  CheckReport report;
  if (entries != nullptr) entries->clear();
  auto problem = [&](const char* format, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    if (report.problems.size() >= 100) return;
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    report.problems.emplace_back(text);
  };
  if (!Load(ix, false)) return report;
  report.present = true;
  const VKdbase::SoundDirectory& dir = *ix.directory;
  uint32_t depth = Depth(dir);
  report.depth = depth;
  if (ix.mask != (1u << depth) - 1) problem("mask %X for depth %u", ix.mask, depth);
  std::map<uint32_t, std::vector<uint32_t>> users;  // page -> directory indexes
  for (uint32_t i = 0; i < (1u << depth); ++i) users[DirectoryEntry(dir, i)].push_back(i);
  VKdbase::SoundPage page;
  for (const auto& [position, indexes] : users) {
    ++report.pages;
    if (!VKdbase::GetSoundPage(ix.database, position, page)) {
      // The unreadable page is recorded in the report, so the error must not remain set for the
      // caller.
      Basics::ClearError();
      problem("directory entry %u: page %X unreadable", indexes[0], position);
      continue;
    }
    const uint8_t* p = page.data();
    uint32_t l = p[0], m = Count(p);
    if (l > depth) {
      problem("page %X: local depth %u above the global depth %u", position, l, depth);
      continue;
    }
    uint32_t low = (1u << l) - 1, residue = indexes[0] & low;
    // A page of local depth l must be reached from 2^(depth - l) directory entries: with depth 3
    // and l = 1 that is 4, for example 1, 3, 5 and 7, which all have residue 1.
    if (indexes.size() != (1u << (depth - l))) {
      problem("page %X: %u directory entries lead to it, expected %u", position,
              static_cast<uint32_t>(indexes.size()), 1u << (depth - l));
    }
    for (uint32_t i : indexes) {
      if ((i & low) != residue) problem("page %X: directory entry %u does not belong to it", position, i);
    }
    if (m > kPageEntries) {
      problem("page %X holds %u entries", position, m);
      continue;
    }
    uint32_t run = 0;
    for (uint32_t j = 0; j < m; ++j) {
      uint32_t code = CodeAt(p, j);
      if ((code & low) != residue) problem("page %X entry %u: code %u belongs elsewhere", position, j, code);
      if (j > 0 && code > CodeAt(p, j - 1)) problem("page %X entry %u: code %u out of order", position, j, code);
      // Counts neighbours with equal codes, starting again at 1 on each page, to verify the limit
      // that Insert keeps.
      run = j > 0 && code == CodeAt(p, j - 1) ? run + 1 : 1;
      if (run > kMaxEqualCodes) problem("page %X: more than %u entries of code %u", position, kMaxEqualCodes, code);
      if (entries != nullptr) entries->push_back({code, NodeAt(p, j)});
    }
    report.entries += m;
  }
  return report;
}

}  // namespace VKsound
