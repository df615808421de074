// Open models: the server's list of open model files. A ModelRecord bundles
// what belongs to one open model: its database, name index, node cache,
// SoundAs index, the network's transit cache and its system nodes.
//
// A model is known everywhere by its handle: a 32-bit word (table index in
// the low 16 bits, generation count in the high 16 bits) that node
// identifiers carry as their model word. Every procedure checks the handle;
// the handle of a model that has been closed is refused with -58
// "Invalid model!", it never reaches freed memory. 0 is no model, and no
// handle is ever 0xFFFFFFFF (the nil word of identifiers).
//
// Models are shared. Open finds a model that is already open by the
// identity of its file (device and inode, after the name has been resolved
// case-insensitively), so every spelling of one file's path, and a symbolic
// link to it, gives the same record with one more reference, never a
// second image of its pages. Names are never matched as patterns.
//
// A model can hold other models as sub-models, reached through one of its
// nodes. Invariant: after a release the reference count is at least the
// number of parents, so a model that is somebody's sub-model is not closed
// by its own users; a sub-model closes when its last parent releases it.
// Cycles of sub-models (a model in itself, or A in B in A) never close by
// releases; CloseAll closes them.
//
// The network sits above this module: it installs hooks that make and find
// the system nodes and make the transit cache (InstallNetwork). Without
// them a model has no system nodes and no transit cache.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKcache.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKsound.h"
#include "modelstore/VKtext.h"
#include "platform/FileIdentity.h"

struct ClientRecord;  // the server's client record
struct TransitCache;  // the network's cache of transit answers

namespace VKmodel {

using Handle = uint32_t;  // 0 = none

// The system nodes every model carries, by index 1 to 31.
constexpr int kSystemNodeCount = 31;

}  // namespace VKmodel

struct SystemNodes {
  VKmodel::Handle model = 0;
  NodeId nodes[VKmodel::kSystemNodeCount + 1] = {};  // index 0 unused
};

struct ModelRecord {
  VKmodel::Handle handle = 0;
  std::string name;            // as the caller gave it
  std::string path;            // the file it resolved to
  platform::FileIdentity identity;
  SystemNodes system;
  VKdbase::Handle database = 0;
  std::unique_ptr<NodeCache> cache;
  std::unique_ptr<NameIndex> names;
  std::unique_ptr<SoundAsIndex> sounds;
  std::shared_ptr<TransitCache> transit;
  TextModel texts;             // the database and indexes as node texts use them
  std::vector<VKmodel::Handle> subModels;
  std::vector<std::pair<VKmodel::Handle, NodeId>> parents;  // (parent, node of the parent)
  int32_t references = 0;
  int32_t parentCount = 0;
  bool closing = false;        // being closed: further releases do nothing
  bool givenUp = false;        // CloseAll could not write it back: the end of the program leaves it
};

namespace VKmodel {

// Hooks of the network (installed once at start).
struct NetworkHooks {
  // Creates the system nodes of a new model into its record; false with -2.
  bool (*newSystemNodes)(Handle model, ClientRecord* client) = nullptr;
  // Finds the system nodes of an opened model into its record; false with
  // -58. readOnly is set when the model must not be changed.
  bool (*openSystemNodes)(Handle model, bool& readOnly) = nullptr;
  // Makes the model's transit cache.
  std::shared_ptr<TransitCache> (*newTransit)(Handle model) = nullptr;
};
void InstallNetwork(const NetworkHooks& hooks);

// Lines of the trace (the virtual machine installs its writer; until then
// Report writes nothing).
struct Trace {
  void (*writeText)(std::string_view label, std::string_view text) = nullptr;
  void (*writeInteger)(std::string_view label, int64_t value) = nullptr;
  void (*writeLine)(std::string_view text) = nullptr;
};
void InstallTrace(const Trace& trace);

// Arranges for the models still open to be closed when the program ends
// (once), except those that a CloseAll could not write back: the program
// was told about them, and another try at its very end would only fail
// again.
void Init();

// Creation and release. Create makes a new model file with its system
// nodes (the file must not exist: no error code then; -62 when it cannot
// be made; -2 when the system nodes fail; -6 when it cannot be written, on
// a full disk or over a file-size limit; -63 when another writer took the
// name meanwhile). The file gets its name only once the model is written
// whole: a failure, or a crash on the way, leaves no file under the name.
// Open opens a model file, or gives the open record of the same file with
// one more reference; -51 to -56 as the database reports them, -58 when
// system nodes are missing. On failure the result is 0 and nothing stays
// open.
Handle Create(const std::string& name, ClientRecord* client);
Handle Open(const std::string& name);
void AddReference(Handle model);
// One reference less, but never below the number of parents. At 0 the
// model's sub-models are released, it is detached from its parents and
// closed (indexes written back before the database).
void Release(Handle model);
// Closes every open model without looking at reference counts. A model
// whose write-back fails stays open with its changes (its file is as the
// last completed write-back left it), and failed is called with it and the
// error; true when every model was closed.
using CloseFailure = std::function<void(Handle model, int32_t code, std::string_view text)>;
bool CloseAll(const CloseFailure& failed = {});

// Lookup and iteration.
// The open model of the file the name resolves to (by file identity); 0
// when none.
Handle Find(const std::string& name);

// The lookup of a handle, read inline: every procedure of the store, the
// network and the machine looks its model up, many times a query. Each
// table index has its entry: the record and the whole handle it answers
// to (0 for an index without a model, and for index 0, which is never
// used), kept by the table as models are added and removed.
namespace internal {
struct Entry {
  ModelRecord* record = nullptr;
  Handle handle = 0;
};
extern const Entry* entries;
extern uint32_t entryCount;
[[gnu::cold]] ModelRecord* Missing(const char* procedure);
}  // namespace internal

// The record of an open model (nullptr when the handle is not open); valid
// until the model is closed. Use sets -58 with the procedure's name.
inline ModelRecord* Get(Handle model) {
  const uint32_t index = model & 0xFFFF;
  if (index >= internal::entryCount) return nullptr;
  const internal::Entry& entry = internal::entries[index];
  return entry.handle == model ? entry.record : nullptr;
}
inline ModelRecord* Use(Handle model, const char* procedure) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m : internal::Missing(procedure);
}
inline bool IsOpen(Handle model) { return Get(model) != nullptr; }
// The first open model (in the order of opening); false when none.
bool First(Handle& model);
// Calls the procedure for every open model in order until it returns
// false. Models closed by the procedure meanwhile are passed over.
void ForEach(const std::function<bool(Handle)>& procedure);
std::vector<Handle> OpenModels();
bool IsWritable(Handle model);

// Accessors (nullptr or 0 for a handle that is not open).
VKdbase::Handle Database(Handle model);
::NodeCache* Cache(Handle model);
::NameIndex* NameIndex(Handle model);
::SoundAsIndex* SoundIndex(Handle model);
::TransitCache* Transit(Handle model);
TextModel* Texts(Handle model);
std::string GetName(Handle model);
uint32_t GetId(Handle model);
uint16_t GetVersion(Handle model);
// The system node of an index (1 to 31); 0 when unknown.
NodeId SystemNode(Handle model, int index);
// The node whose text in the namespace node equals the name (0: none).
NodeId FindInNameSpace(Handle model, std::string_view name, NodeId nameSpace);

// Sub-models. The reference count is not touched by these.
void AddSubModel(Handle parent, Handle sub, NodeId node);
// The node through which the parent holds the sub-model; false when it
// does not.
bool FindParent(Handle parent, Handle sub, NodeId& node);
void RemoveSubModel(Handle parent, Handle sub);
std::vector<Handle> SubModels(Handle model);
std::vector<std::pair<Handle, NodeId>> Parents(Handle model);
void ReleaseSubModels(Handle model);
void DetachFromParents(Handle model);

// Files of all open models, for backups and copies: CloseFiles writes back
// every name index and SoundAs directory, then the database, and closes
// the file (the models stay open); ReopenFiles opens them again. A model
// whose file cannot be reopened answers -58 from then on.
bool CloseFiles();
bool ReopenFiles();

// Writes the model's description to the trace.
void Report(Handle model);

}  // namespace VKmodel
