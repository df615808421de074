// The SoundAs index of a model: finds the nodes whose names sound alike.
//
// Every name entered is reduced to a Soundex code made into a number (the
// code R163 is 82163: the first letter's character code, then the three
// digits). The index maps codes to nodes by extendible hashing: a directory
// page of 1024 bucket positions of which the first 2^d are in use (d, the
// global depth, 0 to 10), and bucket pages of up to 1024 entries (code,
// node) in descending order of code, each with its local depth. A code's
// bucket is directory entry (code AND 2^d - 1). A full bucket splits in two
// by the next bit of the codes, doubling the directory when needed; one
// sound code holds at most 100 entries.
//
// Directory page (4097 bytes): global depth, then 1024 words. Bucket page
// (8195 bytes): local depth, 16-bit count, then 1024 entries of two words.
// Both are written without a record prefix and never freed. A model file of
// version 130 has no SoundAs index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKdbase.h"

namespace VKsound {

constexpr uint32_t kPageEntries = 1024;  // entries of a directory or bucket page; fixed by the file format
constexpr uint32_t kMaxDepth = 10;  // 2^10 directory entries fill the directory page
constexpr uint32_t kMaxEqualCodes = 100;  // a split cannot part equal codes: their entries stop here
constexpr uint32_t kNameCharacters = 80;  // characters of a name that count

}  // namespace VKsound

struct SoundAsIndex {
  VKdbase::Handle database = 0;
  bool tried = false;    // loading was attempted
  bool changed = false;  // the directory differs from the file
  uint32_t mask = 0;     // 2^d - 1
  std::unique_ptr<VKdbase::SoundDirectory> directory;
  VKdbase::SoundPage page;  // work page of Add and Remove
};

// A lookup in progress: its own copy of the bucket page.
struct SoundCursor {
  bool active = false;
  uint32_t next = 0;  // the next entry to look at
  std::unique_ptr<VKdbase::SoundPage> page;
};

namespace VKsound {

// The SoundAs reasoning option: names are entered only while it is on
// (off at start; the virtual machine sets it for each task).
void SetOption(bool on);
bool Option();

// The Soundex code of a name ("R163"), empty for an empty name.
std::string CodeText(std::string_view name);
// The code as a number (82163); 0 for an empty name.
uint32_t Code(std::string_view name);

std::unique_ptr<SoundAsIndex> New(VKdbase::Handle database);
// Writes back a changed directory and frees the index.
bool Close(std::unique_ptr<SoundAsIndex>& index);

// Reads the directory (once); with create, makes an empty index in a
// file that has none. False when there is no index.
bool Load(SoundAsIndex& index, bool create);
// Enters (code of the name, node) while the option is on, making the
// index when the file has none. Nothing is entered for an empty name, in a
// file without an index (version 130), or when 100 entries of the code
// exist. False only when it failed (the error state tells why): a bucket
// that cannot split any further (its 1024 codes agree in their low 10
// bits) refuses the entry with -2.
bool Add(SoundAsIndex& index, std::string_view name, NodeId node);
// Removes the entry (code of the name, node) when there is one. False
// only when it failed.
bool Remove(SoundAsIndex& index, std::string_view name, NodeId node);
// The nodes whose names have the code of the name, one per call: the first
// call (cursor not active) reads the bucket page into the cursor, later
// calls go on through it while the code still matches. False at the end.
bool Lookup(SoundAsIndex& index, SoundCursor& cursor, std::string_view name, NodeId& node);
// Ends a lookup and frees its page.
void FreePage(SoundCursor& cursor);
// Writes the directory back when it changed.
bool Flush(SoundAsIndex& index);

// Lines of the trace. The virtual machine installs its trace writer; until
// then nothing is written.
struct Trace {
  void (*writeInteger)(std::string_view label, int64_t value) = nullptr;
  void (*writeLine)(std::string_view text) = nullptr;
};
void InstallTrace(const Trace& trace);
// "SoundAs depth" with the global depth and "      entries" with the
// directory entries in use, or "No SoundAs index".
void Statistics(SoundAsIndex& index);

// A check of the directory and every bucket page: depths, the directory
// entries that lead to each page, entry order and counts, each entry in the
// bucket its code leads to.
struct CheckReport {
  std::vector<std::string> problems;
  bool present = false;
  uint32_t depth = 0, pages = 0, entries = 0;
  bool Sound() const { return problems.empty(); }
};
struct Entry {
  uint32_t code = 0;
  NodeId node = 0;
};
CheckReport Check(SoundAsIndex& index, std::vector<Entry>* entries = nullptr);

}  // namespace VKsound
