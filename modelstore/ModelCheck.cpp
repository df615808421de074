/*
 * Walks the record chains of an open model by raw reads and gathers what is wrong as lines of
 * text, going on past most faults so that one run shows many. Run drives it: the node, link and
 * B+tree chains come first, because the later checks look positions up in the vectors they fill.
 * The walks also note the bytes their records cover as extents, and Tiling, which comes last,
 * sorts these to find overlaps and unclaimed bytes. A full check adds texts, base lists, link
 * lists and the SoundAs pages between the two.
 */
#include "modelstore/ModelCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/LittleEndian.h"

namespace ModelCheck {
namespace {

using namespace VKdbase;
using LittleEndian::Get16;
using LittleEndian::Get32;

// A stretch of the file claimed by one record. The length counts the prefix where the record has
// one. The name is a borrowed pointer, so pass string literals.
struct Extent {
  uint32_t position;
  uint32_t length;
  const char* what;
};

// The state of a single check. The walks append to the vectors and to the report, so a second Run
// on the same object would count everything twice.
struct Checker {
  Handle db;
  Scope scope;
  HeaderInfo info;
  Report report;
  std::vector<Extent> extents;
  std::vector<uint32_t> nodes, links, bnodes;  // sorted after the walks

  // The arguments go to snprintf unchecked by the template, so they must match the format. Text
  // beyond 199 characters is cut off.
  template <typename... A>
  void Problem(const char* format, A... args) {
    char text[200];
    std::snprintf(text, sizeof text, format, args...);
    report.problems.push_back(text);
  }

  // Reads body size, previous and next, and succeeds if prefix and body both end within the file.
  // The position is compared with the end before it is subtracted, since the unsigned difference
  // would wrap otherwise. When the body runs too far, the outputs are already set although the
  // result is false.
  bool Prefix(uint32_t position, uint32_t& size, uint32_t& prev, uint32_t& next) {
    uint8_t b[kPrefixSize];
    if (position < info.headerSize || position > info.end || info.end - position < kPrefixSize ||
        !ReadRaw(db, position, b, kPrefixSize)) {
      return false;
    }
    size = Get16(b);
    prev = Get32(b + 2);
    next = Get32(b + 6);
    return info.end - position - kPrefixSize >= size;
  }

  // Leaves the word untouched on failure, so callers set it to 0 beforehand.
  bool ReadWord(uint32_t position, uint32_t& word) {
    uint8_t b[4];
    if (!ReadRaw(db, position, b, 4)) return false;
    word = Get32(b);
    return true;
  }

  // A chain of one kind from the header's first to its last.
  void Chain(const char* what, uint32_t body, Word first, Word last, int count,
             std::vector<uint32_t>& found) {
    // The expected previous of the first record is 0, and an empty chain needs 0 as the header's
    // last word too.
    uint32_t expectedPrev = 0, position = info.words[first], previous = 0;
    // The file has no room for more records of this size than this, so a longer walk must be going
    // in circles.
    const uint64_t bound = info.end / (kPrefixSize + body) + 1;
    while (position != 0) {
      uint32_t size, prev, next;
      if (found.size() > bound) {
        Problem("%s chain does not end", what);
        return;
      }
      if (!Prefix(position, size, prev, next)) {
        Problem("%s %X: outside the file or inside the header", what, position);
        return;
      }
      // A wrong size is reported but the walk goes on, and the extent takes the size found in the
      // record.
      if (size != body) Problem("%s %X: size %u, not %u", what, position, size, body);
      if (prev != expectedPrev) {
        Problem("%s %X: previous is %X, not %X", what, position, prev, expectedPrev);
      }
      found.push_back(position);
      extents.push_back({position, kPrefixSize + size, what});
      previous = position;
      expectedPrev = position;
      position = next;
    }
    if (previous != info.words[last]) {
      Problem("%s chain ends at %X, the header says %X", what, previous, info.words[last]);
    }
    // A negative count means the caller has no header word to compare with, as for the B+tree
    // nodes.
    if (count >= 0 && found.size() != info.words[count]) {
      Problem("%s count is %u, the chain holds %zu", what, info.words[count], found.size());
    }
  }

  // Freed records are linked through next alone, as previous holds the freed mark. With exact set
  // the body must have the given size; otherwise that size is the least allowed, for records of
  // varying length.
  void FreeChain(const char* what, Word head, uint32_t body, bool exact) {
    uint32_t position = info.words[head];
    uint64_t steps = 0;
    const uint64_t bound = info.end / kPrefixSize + 1;
    while (position != 0) {
      uint32_t size, prev, next;
      if (++steps > bound) {
        Problem("free %s chain does not end", what);
        return;
      }
      if (!Prefix(position, size, prev, next)) {
        Problem("free %s %X: outside the file or inside the header", what, position);
        return;
      }
      if (prev != kDeleted) Problem("free %s %X: not marked freed", what, position);
      if (exact ? size != body : size < body) {
        Problem("free %s %X: size %u does not fit", what, position, size);
      }
      extents.push_back({position, kPrefixSize + size, "free record"});
      ++report.freeRecords;
      position = next;
    }
  }

  // A binary search, so valid only after Run has sorted the vectors.
  static bool Has(const std::vector<uint32_t>& sorted, uint32_t position) {
    return std::binary_search(sorted.begin(), sorted.end(), position);
  }

  void Texts(uint32_t node, uint32_t first) {
    uint32_t position = first, expectedPrev = 0, lastLanguage = 0;
    uint64_t steps = 0;
    while (position != 0) {
      uint32_t size, prev, next;
      // The prefix fields take 10 bytes and the smallest body accepted below takes 6, so a text
      // needs at least 16 bytes of file.
      if (++steps > info.end / 16 + 1) {
        Problem("texts of node %X do not end", node);
        return;
      }
      if (!Prefix(position, size, prev, next) || size < 6) {
        Problem("text %X of node %X: not a text record", position, node);
        return;
      }
      std::vector<uint8_t> body(size);
      ReadRaw(db, position + kPrefixSize, body.data(), size);
      uint32_t owner = Get32(body.data());
      // Values above 128 carry an extra 128 on top of the kind: 131 is kind 3. In that kind a
      // four-byte language stands at offset 5 and pushes the text to 9.
      uint8_t kind = body[4] > 128 ? body[4] - 128 : body[4];
      uint32_t at = kind == 3 ? 9 : 5;
      uint32_t language = kind == 3 && size >= 9 ? Get32(body.data() + 5) : 0;
      if (prev == kDeleted) Problem("text %X of node %X: freed", position, node);
      if (prev != expectedPrev) {
        Problem("text %X of node %X: previous is %X, not %X", position, node, prev, expectedPrev);
      }
      if (owner != node) Problem("text %X of node %X: belongs to %X", position, node, owner);
      // The size test must come first, or size - at would wrap. A kind 3 body of 7 bytes stops
      // here, as 7 is less than 10.
      if (size < at + 1 || std::memchr(body.data() + at, 0, size - at) == nullptr) {
        Problem("text %X of node %X: no end inside the record", position, node);
      }
      // Languages may repeat but not fall. A text without one counts as 0, so it has to stand
      // before those that have one.
      if (language < lastLanguage) {
        Problem("text %X of node %X: language %X after %X", position, node, language, lastLanguage);
      }
      lastLanguage = language;
      extents.push_back({position, kPrefixSize + size, "text"});
      ++report.texts;
      expectedPrev = position;
      position = next;
    }
  }

  // A base list stands alone, with neither previous nor next. Its body is a 16-bit count followed
  // by the bases, and must hold 4 + 4 * count bytes: three bases need 16. The condition relies on
  // its order, since the count is read only once the prefix has proved good.
  void BaseList(uint32_t node, uint32_t position) {
    uint32_t size, prev, next, count = 0;
    uint8_t c[2];
    if (!Prefix(position, size, prev, next) || prev != 0 || next != 0 || size < 4 ||
        !ReadRaw(db, position + kPrefixSize, c, 2) || 4 + 4 * (count = Get16(c)) > size) {
      Problem("node %X: base list %X is not a base-list record", node, position);
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t base = 0;
      if (ReadWord(position + kPrefixSize + 2 + 4 * i, base) && !Has(nodes, base)) {
        Problem("node %X: base %X is not a node", node, base);
      }
    }
    extents.push_back({position, kPrefixSize + size, "base list"});
    ++report.baseLists;
  }

  // Walks a node's incoming or outgoing list; counts each link's visits.
  void LinkList(uint32_t node, uint32_t first, bool outgoing, std::vector<uint8_t>& seen) {
    uint32_t link = first;
    uint64_t steps = 0;
    while (link != 0) {
      // The index found here is also the link's index in seen, so links must stay sorted and
      // unchanged while the lists are walked.
      auto it = std::lower_bound(links.begin(), links.end(), link);
      if (it == links.end() || *it != link) {
        Problem("node %X: %s list holds %X, not a link", node, outgoing ? "outgoing" : "incoming",
                link);
        return;
      }
      if (++steps > links.size()) {
        Problem("node %X: %s list does not end", node, outgoing ? "outgoing" : "incoming");
        return;
      }
      uint8_t b[kLinkBody] = {};
      ReadRaw(db, link + kPrefixSize, b, kLinkBody);
      // An outgoing list follows the link's tail at 12 and next at 24, an incoming one the head at
      // 16 and next at 20. A link with the wrong end is reported, yet still counted and followed.
      uint32_t end = Get32(b + (outgoing ? 12 : 16));
      if (end != node) {
        Problem("link %X in the %s list of %X has %s %X", link, outgoing ? "outgoing" : "incoming",
                node, outgoing ? "tail" : "head", end);
      }
      ++seen[it - links.begin()];
      link = Get32(b + (outgoing ? 24 : 20));
    }
  }

  void Sound() {
    uint32_t directory = info.words[kSoundDirectoryWord];
    if (directory == 0) return;
    if (directory < info.headerSize || info.end - directory < kSoundDirectorySize) {
      Problem("SoundAs directory %X lies outside the file", directory);
      return;
    }
    // SoundAs records have no prefix, so the extent is the bare size.
    extents.push_back({directory, kSoundDirectorySize, "SoundAs directory"});
    uint8_t depth = 0;
    ReadRaw(db, directory, &depth, 1);
    if (depth > 10) {
      Problem("SoundAs depth %u", depth);
      return;
    }
    std::vector<uint32_t> pages;
    // The directory holds 2 to the power of depth entries after the depth byte: depth 3 gives 8,
    // the last at offset 29.
    for (uint32_t i = 0; i < (1u << depth); ++i) {
      uint32_t page = 0;
      ReadWord(directory + 1 + 4 * i, page);
      if (page < info.headerSize || page > info.end || info.end - page < kSoundPageSize) {
        Problem("SoundAs entry %u: page %X outside the file", i, page);
        continue;
      }
      pages.push_back(page);
    }
    // Several entries may share a page. Without removing the repeats, Tiling would report such a
    // page as overlapping itself.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (uint32_t page : pages) extents.push_back({page, kSoundPageSize, "SoundAs page"});
    report.soundPages = static_cast<uint32_t>(pages.size());
  }

  // Overlaps are problems, gaps just a note. With a 100-byte header and an end at 170, extents
  // 100+30, 120+20 and 150+10 give one overlap at 120 and 10 + 10 unclaimed bytes.
  void Tiling() {
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.position < b.position; });
    uint64_t at = info.headerSize;
    uint64_t gaps = 0;
    for (const Extent& e : extents) {
      if (e.position < at) {
        Problem("%s %X overlaps the record before it", e.what, e.position);
      } else {
        gaps += e.position - at;
      }
      // The furthest end so far is kept, since a short record may lie inside a longer one. The sum
      // is taken in 64 bits so that it cannot wrap.
      at = std::max<uint64_t>(at, static_cast<uint64_t>(e.position) + e.length);
    }
    if (at < info.end) gaps += info.end - at;
    if (at > info.end) Problem("records run past the end of the file");
    if (gaps > 0) {
      char text[80];
      std::snprintf(text, sizeof text, "%llu bytes belong to no record",
                    static_cast<unsigned long long>(gaps));
      report.notes.push_back(text);
    }
  }

  void Run() {
    if (!GetHeaderInfo(db, info)) {
      report.problems.push_back("not an open model");
      return;
    }
    Chain("node", kNodeBody, kFirstNode, kLastNode, kNodes, nodes);
    Chain("link", kLinkBody, kFirstLink, kLastLink, kLinks, links);
    Chain("B+tree node", kBNodeBody, kFirstBNode, kLastBNode, -1, bnodes);
    report.nodes = static_cast<uint32_t>(nodes.size());
    report.links = static_cast<uint32_t>(links.size());
    report.bnodes = static_cast<uint32_t>(bnodes.size());
    FreeChain("node", kFreeNodes, kNodeBody, true);
    FreeChain("link", kFreeLinks, kLinkBody, true);
    FreeChain("B+tree node", kFreeBNodes, kBNodeBody, true);
    FreeChain("text", kFreeTexts, 6, false);
    FreeChain("base list", kFreeBaseLists, 4, false);
    // The per-node checks below follow the chain's own order, while lookups need the sorted
    // vectors.
    std::vector<uint32_t> chainOrder = nodes;
    std::sort(nodes.begin(), nodes.end());
    std::sort(links.begin(), links.end());
    std::sort(bnodes.begin(), bnodes.end());
    if (info.words[kBTreeRoot] != 0 && !Has(bnodes, info.words[kBTreeRoot])) {
      Problem("B+tree root %X is not a B+tree node", info.words[kBTreeRoot]);
    }
    // In this scope live texts, base lists and SoundAs pages have no extents, so their bytes show
    // up in the note on gaps.
    if (scope == Scope::Records) {
      Tiling();
      return;
    }
    std::vector<uint8_t> seenOut(links.size()), seenIn(links.size());
    for (uint32_t node : chainOrder) {
      uint8_t b[kNodeBody] = {};
      ReadRaw(db, node + kPrefixSize, b, kNodeBody);
      uint32_t flags = Get32(b + 4);
      // Cloak nodes hold a link and alias nodes a node in the first-text word.
      if ((flags & 0x40000000) == 0 && (flags & 0x8) == 0) Texts(node, Get32(b));
      if (HasBaseList(flags) && !(flags & kShortTermFlag)) BaseList(node, Get32(b + 16));
      LinkList(node, Get32(b + 8), false, seenIn);
      LinkList(node, Get32(b + 12), true, seenOut);
    }
    // A sound link is counted once among the outgoing and once among the incoming lists. A count
    // of 0 means no walk reached it, 2 that it was met twice.
    for (size_t i = 0; i < links.size(); ++i) {
      uint8_t b[kLinkBody] = {};
      ReadRaw(db, links[i] + kPrefixSize, b, kLinkBody);
      uint32_t tail = Get32(b + 12), head = Get32(b + 16);
      if (!Has(nodes, tail)) Problem("link %X: tail %X is not a node", links[i], tail);
      if (!Has(nodes, head)) Problem("link %X: head %X is not a node", links[i], head);
      if (seenOut[i] != 1) Problem("link %X is %u times in its tail's list", links[i], seenOut[i]);
      if (seenIn[i] != 1) Problem("link %X is %u times in its head's list", links[i], seenIn[i]);
    }
    Sound();
    Tiling();
  }
};

}  // namespace

// The braces fill the fields by position, so a field added to Checker in the middle needs its
// place here too.
Report Check(Handle db, Scope scope) {
  Checker checker{db, scope, {}, {}, {}, {}, {}, {}};
  checker.Run();
  return checker.report;
}

}  // namespace ModelCheck
