// The inside of a model database handle, for VKdbase itself and its tests.
// Callers hold handles (VKdbase.h); nothing else reaches this state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RandomFile.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "platform/File.h"

// The state behind a database handle.
//
// Invariant (VKdbase::StateSound, asserted at every transition of the file
// and after every change of a chain): the header size is the version's;
// the end lies behind the header and below the file limit; the file is
// open exactly while fileOpen, with a paged file over it, for writing when
// the handle is; each chain has both anchors or none, inside the file; a
// marked file has its journal open, and a file waiting for its rollback is
// not marked; a file without its name yet is never marked and its write-backs
// keep no journal.
struct ModelDatabase {
  platform::File file;
  std::string name;   // as the caller gave it: the text of the open errors
  std::string path;   // the name it resolved to: every file operation's
  std::unique_ptr<PagedFile> paged;
  uint16_t version = 0;
  bool changed = false;   // set by the first change, cleared by a header write
  // The file on the disk carries the mark of changes not written back (its
  // first byte reads "v"), under the journal that holds what the mark
  // replaced. Set when a change marks the file; cleared when a write-back
  // completes or is rolled back (the rollback restores the clean byte), so
  // that the next change or write-back marks the file again first.
  bool marked = false;
  // A failed write-back whose rollback could not be completed: the file
  // keeps its mark and its journal, which must be played back before a new
  // journal may begin (a new one would replace it).
  bool rollbackPending = false;
  // The file has its name. A new database lives in a temporary file beside
  // it (named as the file layer names its temporaries, so that a start
  // removes one an ended process left) until its first write-back, which
  // writes it whole and only then gives it its name: nobody ever finds a
  // new model under its name without all that was made with it.
  bool published = true;
  bool writable = false;
  bool fileWritable = false;  // the file is open for writing
  bool fileOpen = false;      // false between CloseFile and Reopen
  uint32_t headerSize = 0;
  uint32_t end = 0;       // next append position
  uint32_t reserved = 0;
  uint32_t words[VKdbase::kWordCount] = {};
  uint32_t nodeScan = 0;
  uint32_t linkScan = 0;
  // A walk along the node chain (NextNode): the node it gave last and its
  // number in the walk, the nodes in front of it (by their numbers, modulo
  // the ring's size), and the lists of those nodes being fetched: for each
  // list, the record asked for last, in its loaded page, with the number
  // of the node whose list it is and where its next word lies (hints only,
  // never read for a result; see WalkAhead). The lists in fetch form a
  // queue in the order their records were asked for.
  static constexpr uint32_t kWalkRing = 64;
  struct WalkList {
    const uint8_t* record = nullptr;
    uint32_t owner = 0;
    uint32_t nextAt = 0;
  };
  static constexpr uint32_t kWalkLists = 2 * kWalkRing;
  uint32_t walkAt = 0;
  uint32_t walkNumber = 0;
  uint32_t walkRing[kWalkRing] = {};
  uint32_t walkAfter = 0;  // the node after the last one taken in, by its prefix
  WalkList walkLists[kWalkLists] = {};
  uint32_t walkListsFrom = 0;  // the queue's first entry and its end (counted on, taken modulo)
  uint32_t walkListsTo = 0;
  // The lists a caller follows: where the outgoing and the incoming list go
  // on from the record read last, which of them the last step took (1
  // outgoing, 2 incoming, 3 not known yet), and for how many more nodes of
  // a walk its lists are fetched without another step along one.
  uint32_t nextOut = 0;
  uint32_t nextIn = 0;
  uint8_t walkFollows = 3;
  uint8_t walkTrust = 0;
  uint64_t recordsRead = 0;  // node and link records read or stepped over
  std::unique_ptr<ShortTermStore> shortTerm;
  VKdbase::Handle handle = 0;
  std::vector<uint8_t> scratch;  // record bodies read for checking
};

namespace VKdbase {

bool StateSound(const ModelDatabase& db);

}  // namespace VKdbase
