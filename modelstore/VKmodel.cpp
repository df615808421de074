#include "modelstore/VKmodel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/Basics.h"
#include "foundation/RandomFile.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace VKmodel {
namespace {

// Handles: 16 bits of table index, 16 bits of generation. The index stays
// below 0xFFFF so that no handle is the nil word 0xFFFFFFFF.
constexpr uint32_t kMaxModels = 0xFFFE;

struct Slot {
  std::unique_ptr<ModelRecord> record;
  uint16_t generation = 1;
};

struct State {
  std::vector<Slot> table = std::vector<Slot>(1);  // slot 0 is never used
  std::vector<internal::Entry> entries = std::vector<internal::Entry>(1);  // by table index, for Get
  std::vector<Handle> order;                       // open models in the order of opening
  NetworkHooks network;
  Trace trace;
  bool terminationChained = false;
  // Once the table is gone, lookups find no model.
  ~State() { internal::entryCount = 0; }
};

State& Models() {
  // The table of open models: lives for the process; CloseAll empties it.
  static State state;
  return state;
}

Handle AddToTable(std::unique_ptr<ModelRecord> record) {
  State& s = Models();
  size_t index = 1;
  while (index < s.table.size() && s.table[index].record) ++index;
  if (index == s.table.size()) {
    if (index > kMaxModels) {
      Basics::SetError(-57, record->name);
      return 0;
    }
    s.table.emplace_back();
    s.entries.emplace_back();
  }
  Slot& slot = s.table[index];
  Handle handle = (static_cast<uint32_t>(slot.generation) << 16) | static_cast<uint32_t>(index);
  record->handle = handle;
  record->system.model = handle;
  s.entries[index] = internal::Entry{record.get(), handle};
  internal::entries = s.entries.data();
  internal::entryCount = static_cast<uint32_t>(s.entries.size());
  slot.record = std::move(record);
  s.order.push_back(handle);
  return handle;
}

void RemoveFromTable(Handle handle) {
  State& s = Models();
  Slot& slot = s.table[handle & 0xFFFF];
  s.entries[handle & 0xFFFF] = internal::Entry();
  slot.record.reset();
  if (++slot.generation == 0) slot.generation = 1;
  s.order.erase(std::remove(s.order.begin(), s.order.end(), handle), s.order.end());
}

// Closes the components in the order the model needs: the indexes write
// back their changes into the database's pages before the database is
// closed. The record stays in the table.
void MakeComponents(ModelRecord& m);

// Writes the indexes back and closes the database. When the write-back
// fails the store keeps the file open with its changes: the indexes are made
// again from the pages, so the model stays usable and a later close can store
// what the failed one could not (the error state says why). Returns whether
// the model is closed.
bool CloseComponents(ModelRecord& m) {
  // A model whose file could not be reopened has nothing to write back.
  bool writeBack = m.database != 0;
  if (m.names && writeBack) VKbtree::Close(m.names);
  m.names.reset();
  m.cache.reset();
  if (m.sounds && writeBack) VKsound::Close(m.sounds);
  m.sounds.reset();
  if (writeBack && !VKdbase::Close(m.database)) {
    int32_t code = Basics::ErrorCode();
    std::string text(Basics::ErrorText());
    MakeComponents(m);
    Basics::SetError(code, text);
    return false;
  }
  m.transit.reset();
  m.system = SystemNodes();
  m.texts = TextModel();
  m.subModels.clear();
  m.parents.clear();
  m.parentCount = 0;
  return true;
}

// Makes the indexes and caches of a record whose database is open.
void MakeComponents(ModelRecord& m) {
  m.names = VKbtree::New(m.database);
  m.cache = VKcache::New(m.database);
  m.sounds = VKsound::New(m.database);
  m.texts = TextModel();
  m.texts.database = m.database;
  m.texts.names = m.names.get();
  m.texts.sounds = m.sounds.get();
}

// Enters a model whose database is open into the table, with its indexes
// and caches made and one reference; 0 when the table is full.
Handle AddModel(const std::string& name, VKdbase::Handle db) {
  auto record = std::make_unique<ModelRecord>();
  record->name = name;
  record->path = platform::ResolvePath(name);
  platform::GetFileIdentity(name, record->identity);
  record->database = db;
  MakeComponents(*record);
  record->references = 1;
  return AddToTable(std::move(record));
}

// Removes a record that failed while being made; the error state is kept.
void Discard(Handle handle) {
  ModelRecord* m = Get(handle);
  if (m == nullptr) return;
  int32_t code = Basics::ErrorCode();
  std::string text(Basics::ErrorText());
  CloseComponents(*m);
  RemoveFromTable(handle);
  if (code < 0) Basics::SetError(code, text);
}

// The end of the program: the models still open, except those given up.
void TerminateModels() {
  for (Handle h : std::vector<Handle>(Models().order)) {
    ModelRecord* m = Get(h);
    if (m == nullptr || m->givenUp) continue;
    m->closing = true;
    if (CloseComponents(*m)) {
      RemoveFromTable(h);
    } else {
      m->closing = false;
    }
  }
}

}  // namespace

void InstallNetwork(const NetworkHooks& hooks) { Models().network = hooks; }
void InstallTrace(const Trace& trace) { Models().trace = trace; }

void Init() {
  State& s = Models();
  if (s.terminationChained) return;
  s.terminationChained = true;
  std::atexit(TerminateModels);
}

// ---------------------------------------------------------------- records

namespace internal {

const Entry* entries = nullptr;
uint32_t entryCount = 0;

ModelRecord* Missing(const char* procedure) {
  Basics::SetError(-58, procedure);
  return nullptr;
}

}  // namespace internal

// --------------------------------------------------------------- creation

// A model that failed while being made: its database goes without writing
// anything back, so that its file, which has no name yet, goes with it.
void Abandon(Handle handle) {
  ModelRecord* m = Get(handle);
  if (m == nullptr) return;
  VKdbase::Discard(m->database);
  Discard(handle);
}

// The first write-back of a new model: the indexes into the pages, then the
// database, which gets its name with it.
bool Publish(ModelRecord& m) {
  return (!m.names || VKbtree::FlushNodes(*m.names)) && (!m.sounds || VKsound::Flush(*m.sounds)) &&
         VKdbase::Publish(m.database);
}

Handle Create(const std::string& name, ClientRecord* client) {
  // The model is made whole in a file without its name, and named only
  // once its system nodes are written: a crash or a full disk on the way
  // never leaves a file under the name that no open would accept.
  VKdbase::Handle db = VKdbase::CreateUnpublished(name);
  if (db == 0) return 0;
  Handle handle = AddModel(name, db);
  if (handle == 0) {
    VKdbase::Discard(db);
    return 0;
  }
  ModelRecord* m = Get(handle);
  if (const NetworkHooks& net = Models().network; net.newTransit != nullptr) {
    m->transit = net.newTransit(handle);
  }
  if (const NetworkHooks& net = Models().network;
      net.newSystemNodes != nullptr && !net.newSystemNodes(handle, client)) {
    if (!Basics::Failed()) Basics::SetError(-2, name);
    Abandon(handle);
    return 0;
  }
  m = Get(handle);
  if (!Publish(*m)) {
    Abandon(handle);
    return 0;
  }
  platform::GetFileIdentity(name, m->identity);  // the file has its name now
  return handle;
}

Handle Open(const std::string& name) {
  if (Handle open = Find(name); open != 0) {
    AddReference(open);
    return open;
  }
  VKdbase::Handle db = VKdbase::Open(name);
  if (db == 0) return 0;
  Handle handle = AddModel(name, db);
  if (handle == 0) {
    VKdbase::Close(db);
    return 0;
  }
  ModelRecord* m = Get(handle);
  const NetworkHooks& net = Models().network;
  if (net.newTransit != nullptr) m->transit = net.newTransit(handle);
  if (net.openSystemNodes != nullptr) {
    bool readOnly = false;
    if (!net.openSystemNodes(handle, readOnly)) {
      if (!Basics::Failed()) Basics::SetError(-58, name);
      Discard(handle);
      return 0;
    }
    if (readOnly) VKdbase::SetReadOnly(m->database);
  }
  return handle;
}

void AddReference(Handle model) {
  if (ModelRecord* m = Use(model, "VKmodel.AddReference")) ++m->references;
}

void Release(Handle model) {
  ModelRecord* m = Use(model, "VKmodel.Release");
  if (m == nullptr || m->closing) return;
  --m->references;
  if (m->references < m->parentCount) m->references = m->parentCount;
  VARN_CHECK(m->references >= m->parentCount &&
             m->parentCount == static_cast<int32_t>(m->parents.size()));
  if (m->references > 0) return;
  m->closing = true;
  ReleaseSubModels(model);
  DetachFromParents(model);
  m = Get(model);
  if (m == nullptr) return;
  if (!CloseComponents(*m)) {
    // Kept open with its changes, unreferenced: a later Open finds it again
    // and CloseAll tries once more.
    m->closing = false;
    return;
  }
  RemoveFromTable(model);
}

bool CloseAll(const CloseFailure& failed) {
  State& s = Models();
  std::vector<Handle> open = s.order;
  std::vector<Handle> closed;
  bool all = true;
  for (Handle h : open) {
    if (ModelRecord* m = Get(h)) {
      m->closing = true;
      if (CloseComponents(*m)) {
        closed.push_back(h);
      } else {
        m->closing = false;  // kept with its changes; the error state says why
        m->givenUp = true;
        all = false;
        if (failed) failed(h, Basics::ErrorCode(), Basics::ErrorText());
      }
    }
  }
  for (Handle h : closed) {
    if (Get(h) != nullptr) RemoveFromTable(h);
  }
  return all;
}

// ------------------------------------------------------ lookup, iteration

Handle Find(const std::string& name) {
  platform::FileIdentity identity;
  bool known = platform::GetFileIdentity(name, identity);
  std::string path = known ? std::string() : platform::ResolvePath(name);
  for (Handle h : Models().order) {
    ModelRecord* m = Get(h);
    if (m == nullptr || m->closing) continue;
    // A file that cannot be found now (removed or renamed meanwhile) is
    // still told by the path it was opened under.
    if (known ? m->identity.Known() && m->identity == identity : m->path == path) return h;
  }
  return 0;
}

bool First(Handle& model) {
  const std::vector<Handle>& order = Models().order;
  model = order.empty() ? 0 : order.front();
  return model != 0;
}

void ForEach(const std::function<bool(Handle)>& procedure) {
  std::vector<Handle> open = Models().order;
  for (Handle h : open) {
    if (Get(h) != nullptr && !procedure(h)) return;
  }
}

std::vector<Handle> OpenModels() { return Models().order; }

bool IsWritable(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr && VKdbase::IsWritable(m->database);
}

VKdbase::Handle Database(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->database : 0;
}

::NodeCache* Cache(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->cache.get() : nullptr;
}

::NameIndex* NameIndex(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->names.get() : nullptr;
}

::SoundAsIndex* SoundIndex(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->sounds.get() : nullptr;
}

::TransitCache* Transit(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->transit.get() : nullptr;
}

TextModel* Texts(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? &m->texts : nullptr;
}

std::string GetName(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->name : std::string();
}

uint32_t GetId(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? VKdbase::GetModelId(m->database) : 0;
}

uint16_t GetVersion(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? VKdbase::GetVersion(m->database) : 0;
}

NodeId SystemNode(Handle model, int index) {
  ModelRecord* m = Get(model);
  if (m == nullptr || index < 1 || index > kSystemNodeCount) return 0;
  return m->system.nodes[index];
}

NodeId FindInNameSpace(Handle model, std::string_view name, NodeId nameSpace) {
  ModelRecord* m = Use(model, "VKmodel.FindInNameSpace");
  if (m == nullptr || !m->names) return 0;
  return VKbtree::Find(*m->names, name, nameSpace);
}

// ------------------------------------------------------------- sub-models

void AddSubModel(Handle parent, Handle sub, NodeId node) {
  ModelRecord* p = Use(parent, "VKmodel.AddSubModel");
  ModelRecord* s = Use(sub, "VKmodel.AddSubModel");
  if (p == nullptr || s == nullptr) return;
  for (const auto& entry : s->parents) {
    if (entry.first == parent) return;
  }
  s->parents.emplace_back(parent, node);
  ++s->parentCount;
  VARN_CHECK(s->parentCount == static_cast<int32_t>(s->parents.size()));
  p->subModels.push_back(sub);
}

bool FindParent(Handle parent, Handle sub, NodeId& node) {
  node = 0;
  ModelRecord* s = Get(sub);
  if (s == nullptr) return false;
  for (const auto& entry : s->parents) {
    if (entry.first == parent) {
      node = entry.second;
      return true;
    }
  }
  return false;
}

void RemoveSubModel(Handle parent, Handle sub) {
  ModelRecord* s = Get(sub);
  if (s == nullptr) return;
  auto entry = std::find_if(s->parents.begin(), s->parents.end(),
                            [parent](const auto& e) { return e.first == parent; });
  if (entry == s->parents.end()) return;
  s->parents.erase(entry);
  --s->parentCount;
  VARN_CHECK(s->parentCount == static_cast<int32_t>(s->parents.size()));
  if (ModelRecord* p = Get(parent)) {
    auto it = std::find(p->subModels.begin(), p->subModels.end(), sub);
    if (it != p->subModels.end()) p->subModels.erase(it);
  }
}

std::vector<Handle> SubModels(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->subModels : std::vector<Handle>();
}

std::vector<std::pair<Handle, NodeId>> Parents(Handle model) {
  ModelRecord* m = Get(model);
  return m != nullptr ? m->parents : std::vector<std::pair<Handle, NodeId>>();
}

void ReleaseSubModels(Handle model) {
  std::vector<Handle> subs = SubModels(model);
  for (Handle sub : subs) {
    RemoveSubModel(model, sub);
    if (sub != model) Release(sub);
  }
}

void DetachFromParents(Handle model) {
  std::vector<std::pair<Handle, NodeId>> parents = Parents(model);
  for (const auto& entry : parents) RemoveSubModel(entry.first, model);
}

// ------------------------------------------------------------------ files

bool CloseFiles() {
  bool ok = true;
  for (Handle h : Models().order) {
    ModelRecord* m = Get(h);
    if (m == nullptr || m->database == 0 || !VKdbase::IsOpen(m->database)) continue;
    if (m->names && !VKbtree::FlushNodes(*m->names)) ok = false;
    if (m->sounds && !VKsound::Flush(*m->sounds)) ok = false;
    if (!VKdbase::CloseFile(m->database)) ok = false;
  }
  return ok;
}

bool ReopenFiles() {
  bool ok = true;
  for (Handle h : Models().order) {
    ModelRecord* m = Get(h);
    if (m == nullptr || m->database == 0) continue;
    if (!VKdbase::Reopen(m->database)) ok = false;  // the handle is now 0: -58 from here on
  }
  return ok;
}

// ------------------------------------------------------------------ trace

void Report(Handle model) {
  const Trace& t = Models().trace;
  ModelRecord* m = Get(model);
  if (m == nullptr || t.writeText == nullptr || t.writeInteger == nullptr || t.writeLine == nullptr) {
    return;
  }
  char handle[16];
  std::snprintf(handle, sizeof handle, "%X", m->handle);
  t.writeText("Model", m->name + " (" + handle + ")");
  t.writeInteger("Outstanding references", m->references);
  t.writeLine("Contains the sub-models: ");
  for (Handle sub : m->subModels) t.writeLine("  " + GetName(sub));
  t.writeLine("Sub-model in: ");
  for (const auto& entry : m->parents) t.writeLine("  " + GetName(entry.first));
  t.writeInteger("Number of nodes", VKdbase::NumberOfNodes(m->database));
  t.writeInteger("          links", VKdbase::NumberOfLinks(m->database));
  if (m->sounds) VKsound::Statistics(*m->sounds);
  t.writeLine("");
}

}  // namespace VKmodel
