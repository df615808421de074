// The model database file and its record access.
//
// A model file is a byte-addressed heap of records behind a small header:
// node, link, text, base-list and B+tree node records, each behind a
// 10-byte prefix (u16 body size, u32 previous, u32 next; previous -1 marks
// a freed record), and the SoundAs directory and bucket pages. A record is
// known by the position at which it begins; these positions are the NodeId
// and LinkId values the whole server passes around. All numbers are
// little-endian.
//
// Header (a new file is version 134 and 75 bytes; versions 130 and 131 have
// the shorter layouts and keep them when written back):
//   0 "VARN3" ("v" in byte 0 while changes are not closed off), 5 version u16,
//   then (132 and up) a reserved word at 7 and sixteen words from 11:
//   nodes, links, first node, first link, model identifier, last node,
//   last link, free base lists, free nodes, free links, free texts, B+tree
//   root, first B+tree node, last B+tree node, free B+tree nodes, SoundAs
//   directory. Version 131 has no reserved word (the words begin at 7);
//   version 130 also lacks the SoundAs directory word.
//
// Every procedure takes a database handle: a 32-bit table index with a
// generation count, so that a handle of a closed database is refused with
// -58 "Invalid model!" rather than reaching freed memory. Every position
// that reaches a procedure is checked before use: it must lie behind the
// header and inside the file, the prefix must give the kind's size and not
// the freed mark, and for chained kinds the previous record (or the chain's
// first) must lead to it. Positions above 0x40000000 are served by the
// short-term store.
//
// Changes are made in memory pages and reach the file only when the
// database is closed (or its file closed before a backup); the first change
// writes "v" to byte 0 of the file at once, so a file left in that state by
// a crash is recognisable, and the rollback journal of the paged file
// brings it back to its last closed state when it is opened next.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/RandomFile.h"
#include "modelstore/Records.h"
#include "modelstore/VKshortterm.h"

struct TextRec;

namespace VKdbase {

using Handle = uint32_t;  // 0 = none

constexpr uint16_t kVersion = 134;
constexpr uint16_t kOldestVersion = 130;
constexpr uint32_t kPrefixSize = 10;  // the prefix every record carries; fixed by the file format
constexpr uint32_t kNodeBody = 20;
constexpr uint32_t kLinkBody = 28;
constexpr uint32_t kBNodeBody = 2095;
constexpr uint32_t kSoundDirectorySize = 4097;  // depth byte and 1024 words
constexpr uint32_t kSoundPageSize = 8195;  // depth, count and 1024 entries of two words
constexpr uint32_t kDeleted = 0xFFFFFFFF;
constexpr uint32_t kAliasBase = 0x80000000;
// A model file stays below this size (the paged file's limit); positions
// above it are short-term.
constexpr uint32_t kFileLimit = static_cast<uint32_t>(RandomFile::kFileLimit);
static_assert(VKshortterm::kBase == kFileLimit, "short-term positions begin where model files end");
constexpr uint32_t kMaxTextLength = 0xFFFF - 10;  // characters of a text with a language
constexpr uint32_t kMaxBases = (0xFFFF - 4) / 4;  // positions in a base-list record

// Node flags read by the store.
constexpr uint32_t kShortTermFlag = 0x20;
constexpr uint32_t kValueNodeFlag = 0x100000;
constexpr uint32_t kBaseListFlags = 0x400000 | 0x800000;

using BNodeBody = std::array<uint8_t, kBNodeBody>;
using SoundDirectory = std::array<uint8_t, kSoundDirectorySize>;
using SoundPage = std::array<uint8_t, kSoundPageSize>;

// The header words, in file order after the reserved word.
enum Word : int {
  kNodes, kLinks, kFirstNode, kFirstLink, kModelId, kLastNode, kLastLink,
  kFreeBaseLists, kFreeNodes, kFreeLinks, kFreeTexts,
  kBTreeRoot, kFirstBNode, kLastBNode, kFreeBNodes, kSoundDirectoryWord,
  kWordCount
};

}  // namespace VKdbase

// The state behind a database handle (modelstore/VKdbaseInt.h).
struct ModelDatabase;

namespace VKdbase {

// Files. The path is resolved once (either separator, names found in any
// case); the file, its journal and every removal and rename use the name
// it resolved to. Create fails without an error code when the name exists,
// else with -62; Open reports -54, -53, -56, -52 and -51 (the file's name
// is the error text; for -56, what was found damaged follows it); a second
// open of a file this or another process holds is refused with -53. On
// failure nothing stays open and the result is 0.
Handle Create(const std::string& path);
// A new database that gets its name only at its first write-back (Publish,
// CloseFile or Close): until then it lives in a temporary file beside the
// name, which a crash leaves behind only under its temporary name (a start
// of the server removes it). So a file made with more than its header (a
// model with its system nodes) never appears under its name without them.
// Refusals as Create; the write-back that names it reports -6 when a write
// fails (a full disk, a file-size limit) and -63 when the name was taken
// meanwhile, and leaves the database unnamed with its changes.
Handle CreateUnpublished(const std::string& path);
bool Publish(Handle db);
// Releases the handle without writing anything back (db := 0): a database
// without its name leaves nothing behind; the file of one with its name
// stays as its last write-back left it (the journal of changes begun since
// is played back when it is opened next).
void Discard(Handle& db);
Handle Open(const std::string& path);
// Header and pages written back, file closed, handle released (db := 0).
// When writing back fails (a full disk, an input/output error) nothing is
// lost: Close reports -6 and the model stays open with its changes (db is
// kept), the file as it was at the last write-back, so that the caller can
// close again later.
bool Close(Handle& db);
// Header and pages written back and the file closed; the handle keeps its
// header values and pages for Reopen.
bool CloseFile(Handle db);
// Opens the file again in its earlier mode; on failure the handle is
// released (db := 0).
bool Reopen(Handle& db);
// Writes the header into the pages when the database changed since the
// last header write.
bool FlushHeader(Handle db);
// Sets the changed mark on the first change (writes "v" to the file).
bool MarkModified(Handle db);

bool IsOpen(Handle db);
bool IsWritable(Handle db);
void SetReadOnly(Handle db);
uint16_t GetVersion(Handle db);
uint32_t GetModelId(Handle db);  // 0 for a handle that is not open
uint32_t NumberOfNodes(Handle db);
uint32_t NumberOfLinks(Handle db);
// How many node and link records have been read (or stepped over in a
// chain walk) since the database was opened: what a search touched shows
// as the difference (short-term records are not counted).
uint64_t RecordsRead(Handle db);

// Nodes. A record whose flags have 0x20 goes to the short-term store.
NodeId AddNode(Handle db, const NodeRecord& record);
bool GetNode(Handle db, NodeId node, NodeRecord& record);
bool SetNode(Handle db, NodeId node, const NodeRecord& record);
// Also frees the node's base-list record when it has one.
bool DeleteNode(Handle db, NodeId node);
// Walks along the chains: the next record must lead back to the one
// before it (its previous word), else the chain is damaged and the walk
// ends with 0 and -56, naming the record and the check.
NodeId FirstNode(Handle db);
NodeId NextNode(Handle db, NodeId node);
// The whole node chain at once, appended to `nodes`: what FirstNode and
// NextNode give one by one until 0, with the same checks and errors (a
// damaged chain leaves the nodes before the damage, and false). The
// database is found once and each record is checked against the next one
// in place, so a step costs one prefix read.
bool NodeChain(Handle db, std::vector<NodeId>& nodes);

// Frees every short-term record of the database (DELETE SHORTTERM).
bool FreeShortTerm(Handle db);

// Links.
LinkId AddLink(Handle db, const LinkRecord& record);
bool GetLink(Handle db, LinkId link, LinkRecord& record);
bool SetLink(Handle db, LinkId link, const LinkRecord& record);
// GetLink for a position that may no longer hold a live link (a link
// remembered from earlier): false without an error when it does not.
bool TryGetLink(Handle db, LinkId link, LinkRecord& record);
bool DeleteLink(Handle db, LinkId link);
LinkId FirstLink(Handle db);
LinkId NextLink(Handle db, LinkId link);
// Advances the link scan position (from the first link when it is 0).
LinkId ScanNextLink(Handle db);

// Texts. AddText places a record (best fit among freed texts) with the
// header's kind, neighbours, node and language; texts longer than the
// 16-bit record size allows are refused with -2.
uint32_t AddText(Handle db, const TextHeader& header, std::string_view text);
bool GetText(Handle db, uint32_t position, TextHeader& header, std::string& text);
bool GetText(Handle db, uint32_t position, TextHeader& header, TextRec* text);
// GetText's checks and errors, the characters as a view: in the record's
// page, or in a buffer of the database when the record runs over a page
// boundary. Valid until the database is next read or changed, or closed.
bool GetTextView(Handle db, uint32_t position, TextHeader& header, std::string_view& text);
NodeId GetTextNode(Handle db, uint32_t position);
NodeId GetTextLanguage(Handle db, uint32_t position);
uint32_t GetTextNext(Handle db, uint32_t position);
bool SetTextPrev(Handle db, uint32_t position, uint32_t prev);
bool SetTextNext(Handle db, uint32_t position, uint32_t next);
// Frees the record and unlinks it from its neighbours.
bool DeleteText(Handle db, uint32_t position);

// Base lists: a node with several bases holds the position of its
// base-list record in its class word and has flags 0x400000 and 0x800000.
bool AddBases(Handle db, NodeId node, const std::vector<NodeId>& bases);
bool GetBases(Handle db, NodeId node, std::vector<NodeId>& bases);
// Bits 0x400000 and 0x800000 on a node that is not a value node. The class
// word is still only taken as a base list when it names a base-list record.
bool HasBaseList(uint32_t flags);

// B+tree nodes (2095-byte bodies; the parent is the body's first word).
uint32_t GetBTreeRoot(Handle db);
bool SetBTreeRoot(Handle db, uint32_t root);
uint32_t AddBNode(Handle db, const BNodeBody& body);
bool GetBNode(Handle db, uint32_t position, BNodeBody& body);
// Reads in place for the searches of the name index, without a copy: the
// body of a B+tree node (copied into spare only when the record runs over a
// page boundary), and a text record's fields and characters. The prefix is
// checked (inside the file, the kind's size, not freed), not the record's
// place in its chain nor a text's node; changes go through the procedures
// above. Valid until the next change, or the next read of a text that runs
// over a page boundary; nullptr or false with -61 or -59 on failure.
// ViewBNode asks for the cache lines of the first `fetch` bytes of the
// body at once with the prefix's (a search reads keys all over a node).
const uint8_t* ViewBNode(Handle db, uint32_t position, BNodeBody& spare, uint32_t fetch = 0);
bool ViewText(Handle db, uint32_t position, TextHeader& header, std::string_view& text);
// Asks for the cache lines of the first n bytes at a position (a record
// about to be read) when its page is loaded: a hint, which never reads, sets
// no error and ignores any position.
void Fetch(Handle db, uint32_t position, uint32_t n);
// The same for the lines that reading the node or link record at a
// position reads (with the prefix of the record before it).
void FetchNode(Handle db, NodeId node);
void FetchLink(Handle db, LinkId link);
bool SetBNode(Handle db, uint32_t position, const BNodeBody& body);
bool SetBNodeParent(Handle db, uint32_t position, uint32_t parent);
bool DeleteBNode(Handle db, uint32_t position);

// SoundAs pages (no prefix). GetSoundDirectory is false without an error
// when the file has none. SetSoundDirectory writes at the header's position
// or appends and records it; a file of version 130 has no place for it and
// gets false without an error.
bool GetSoundDirectory(Handle db, SoundDirectory& directory);
bool SetSoundDirectory(Handle db, const SoundDirectory& directory);
uint32_t AddSoundPage(Handle db, const SoundPage& page);
bool GetSoundPage(Handle db, uint32_t position, SoundPage& page);
bool SetSoundPage(Handle db, uint32_t position, const SoundPage& page);

// A live node, link or B+tree node record, or a short-term record; no
// error is set.
bool IsValidPosition(Handle db, uint32_t position);

// Sets the error of a position: the code with the procedure, " node #",
// the handle and the position in hexadecimal, and where damage was found,
// the check that failed after ": ". Always false.
bool PositionError(int32_t code, std::string_view procedure, Handle db, uint32_t position,
                   std::string_view check = {});
// The most records of a size that fit into the file: the bound of every
// walk along a chain, which cannot hold more records than fit in the file
// (a damaged chain that runs in a circle is stopped there). No bound for a
// handle that is not open, whose every step fails anyway.
uint32_t RecordLimit(Handle db, uint32_t recordSize);

// Diagnosis (model file tool and tests): the header as held in memory and
// raw bytes of the file as the pages hold them.
struct HeaderInfo {
  uint16_t version = 0;
  uint32_t headerSize = 0;
  uint32_t end = 0;
  uint32_t reserved = 0;
  uint32_t words[kWordCount] = {};
  bool writable = false;
  bool changed = false;
};
bool GetHeaderInfo(Handle db, HeaderInfo& info);
bool ReadRaw(Handle db, uint32_t position, void* buffer, uint32_t n);
// The header size of a version (75, 71 or 67).
uint32_t HeaderSizeOf(uint16_t version);
// The model identifier of a local date and time (DOS-packed).
uint32_t PackModelId(int year, int month, int day, int hour, int minute, int second);

}  // namespace VKdbase
