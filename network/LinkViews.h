// The links of a node as the link search reads them, kept in memory per
// model: for each node asked for, its outgoing and incoming links, each as
// (link, class, qualifier, other end, flags) with the cloak resolved, the
// leading isSubclassOf links (its direct supers and subs) apart; and for
// the link classes and qualifiers a search meets, their flags and class
// word. A search that meets a node again (in this search or a later one)
// reads these instead of the records.
//
// A node's two lists are read separately, each when a search first asks
// for it, and the leading isSubclassOf links of the incoming list (the
// direct subs) can be read alone: a heads search reads the outgoing lists
// of the nodes it passes and no more than the first incoming link of the
// nodes it finds, so a node with a long incoming list (the top of a large
// hierarchy, a hub) costs it nothing extra.
//
// What is kept of a node is dropped whenever its lists, one of its links,
// its flags or its class word change: the network's procedures that enter,
// take out or rewrite links (VKbasic, VKrelation) and that set flags and
// class words (VKnode) call Forget for the nodes concerned, so every such
// change must go through them. Short-term nodes are never kept (their store
// is emptied wholesale).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Prefetch.h"
#include "platform/MappedBlock.h"

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/FlatMap.h"

struct ViewEntry {
  LinkId link = 0;
  NodeId linkClass = 0;
  NodeId qualifier = 0;
  NodeId far = 0;      // the head of an outgoing link, the tail of an incoming one
  uint32_t flags = 0;  // the link's flags
};

// Where a node's entries lie in the store's array: its outgoing list (the
// leading isSubclassOf links to its direct supers, then the others) in one
// run, its incoming list (the leading isSubclassOf links from its direct
// subs, then the others) in another, each present once read.
struct NodeViews {
  enum Part : uint8_t {
    kOut = 1,   // the outgoing list
    kSubs = 2,  // the leading isSubclassOf links of the incoming list
    kIn = 4,    // the whole incoming list (with kSubs)
  };
  uint32_t outFirst = 0;  // index of the first outgoing entry
  uint32_t supersCount = 0;
  uint32_t outCount = 0;
  uint32_t inFirst = 0;  // index of the first incoming entry
  uint32_t subsCount = 0;
  uint32_t inCount = 0;
  LinkId firstOut = 0, firstIn = 0;  // the heads of the lists (read from the node record)
  uint8_t parts = 0;                 // Part bits: what has been read
  bool Has(uint8_t wanted) const { return (parts & wanted) == wanted; }
  uint32_t Supers() const { return outFirst; }
  uint32_t Out() const { return outFirst + supersCount; }
  uint32_t OutEnd() const { return Out() + outCount; }
  uint32_t Subs() const { return inFirst; }
  uint32_t In() const { return inFirst + subsCount; }
  uint32_t End() const { return In() + inCount; }
  bool HasSubs() const { return subsCount != 0; }
};

// Blocks of a search's stores from a size on are taken from the system in
// huge pages: a model's first searches fill them, and touching a new page
// costs a fault each, many times the cost of reading what goes into it.
namespace ViewMemory {
constexpr size_t kLarge = 256u << 10;  // bytes from which a block is mapped
constexpr size_t kHugePage = 2u << 20;
// A zero-filled block of at least `bytes` (rounded up to huge pages),
// aligned for them; throws std::bad_alloc when the system has no memory.
std::unique_ptr<platform::MappedBlock> Map(size_t bytes);
}  // namespace ViewMemory

// A growing array of plain records in one block: on the heap while small
// (growing in place where it can), then in mapped huge pages.
template <typename T>
class GrowArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowArray() = default;
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  ~GrowArray() {
    if (mapped_ == nullptr) {
      void* block = data_;
      Memory::Deallocate(0, block, capacity_ * sizeof(T));
    }
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  void push_back(const T& value) {
    if (size_ == capacity_) Grow();
    data_[size_++] = value;
  }
  // Only shrinks (the records beyond are dropped).
  void resize(size_t size) {
    if (size < size_) size_ = size;
  }
  void clear() { size_ = 0; }

 private:
  [[gnu::noinline]] void Grow() {
    const size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
    if (capacity * sizeof(T) < ViewMemory::kLarge) {
      void* block = data_;
      Memory::Reallocate(block, capacity * sizeof(T));
      data_ = static_cast<T*>(block);
      capacity_ = capacity;
      return;
    }
    std::unique_ptr<platform::MappedBlock> mapped = ViewMemory::Map(capacity * sizeof(T));
    T* data = reinterpret_cast<T*>(mapped->Data());
    if (size_ != 0) std::memcpy(static_cast<void*>(data), data_, size_ * sizeof(T));
    if (mapped_ == nullptr) {
      void* block = data_;
      Memory::Deallocate(0, block, capacity_ * sizeof(T));
    }
    mapped_ = std::move(mapped);
    data_ = data;
    capacity_ = mapped_->Size() / sizeof(T);
  }

  T* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
  std::unique_ptr<platform::MappedBlock> mapped_;  // the block once mapped
};

// The nodes kept: node -> its NodeViews. The table holds only the node and
// the place of its views (8 bytes a slot, open addressing with linear
// probing, at most half full); the views lie in an array in the order the
// nodes were first read. A node forgotten leaves its views unused until
// the store is next emptied.
class ViewIndex {
 public:
  size_t Size() const { return size_; }
  size_t Unused() const { return views_.size() - size_; }

  // The views kept of the node (nullptr: none). Read only: Keep changes
  // them.
  [[gnu::always_inline]] const NodeViews* Find(NodeId node) const {
    const Slot* s = SlotOf(node);
    return s != nullptr ? &views_[s->at & kPlace] : nullptr;
  }

  // Whether the node has direct subs, from its slot alone: 1 yes, 0 no, -1
  // not known yet (its subs were not read).
  [[gnu::always_inline]] int Subs(NodeId node) const {
    const Slot* s = SlotOf(node);
    if (s == nullptr || !(s->at & kSubsRead)) return -1;
    return (s->at & kHasSubs) ? 1 : 0;
  }

  // Asks for the cache line of the node's first slot (a hint: a search
  // that is about to meet several nodes asks for all of their slots first).
  [[gnu::always_inline]] void Fetch(NodeId node) const {
    if (size_ != 0) Prefetch::Line(&slots_[Home(node)]);
  }

  // Keeps the views of a node (not 0), in place of those kept before. The
  // pointers Find answered before are valid until the next node is added.
  void Keep(NodeId node, const NodeViews& views) {
    const uint32_t marks = (views.Has(NodeViews::kSubs) ? kSubsRead : 0) | (views.HasSubs() ? kHasSubs : 0);
    if (Slot* s = const_cast<Slot*>(SlotOf(node))) {
      views_[s->at & kPlace] = views;
      s->at = (s->at & kPlace) | marks;
      return;
    }
    if (views_.size() > kPlace) return;  // beyond what a slot can name: not kept
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Home(node);
    while (slots_[i].node != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{node, static_cast<uint32_t>(views_.size()) | marks};
    views_.push_back(views);
    ++size_;
  }

  bool Erase(NodeId node) {
    if (size_ == 0) return false;
    size_t i = Home(node);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].node == 0) return false;
      if (slots_[i].node == node) break;
    }
    // Backward shift: move up every later slot of the run that may sit in
    // the freed one.
    for (size_t j = (i + 1) & mask_; slots_[j].node != 0; j = (j + 1) & mask_) {
      const size_t home = Home(slots_[j].node);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --size_;
    return true;
  }

  void Clear() {
    if (size_ != 0 || !views_.empty()) std::fill(slots_.begin(), slots_.end(), Slot{});
    views_.clear();
    size_ = 0;
  }

 private:
  // A slot's place: the index in views_ and two marks, so that the search
  // asks whether a node has subs without reading its views.
  static constexpr uint32_t kSubsRead = 0x80000000u, kHasSubs = 0x40000000u, kPlace = 0x3FFFFFFFu;
  struct Slot {
    NodeId node = 0;  // 0: empty
    uint32_t at = 0;  // index in views_ | marks
  };

  [[gnu::always_inline]] const Slot* SlotOf(NodeId node) const {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(node);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.node == 0) return nullptr;  // also for node 0, which is never kept
      if (s.node == node) return &s;
    }
  }

  size_t Home(NodeId node) const {
    return static_cast<size_t>((static_cast<uint64_t>(node) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  // The slots in a zero-filled block (empty slots are zeros).
  class Slots {
   public:
    size_t size() const { return size_; }
    Slot& operator[](size_t i) { return data_[i]; }
    const Slot& operator[](size_t i) const { return data_[i]; }
    Slot* begin() { return data_; }
    Slot* end() { return data_ + size_; }
    // Empty slots for `size`; `old` (the table being replaced, read after
    // this) lends its mapped block when the new slots fit in it beside its
    // own: a table grows in one block of huge pages for as long as it can,
    // so that a model's first searches touch one block of fresh memory for
    // their index, not one for each size on the way.
    void Make(size_t size, Slots& old) {
      const size_t bytes = size * sizeof(Slot);
      if (bytes < ViewMemory::kLarge) {
        heap_.assign(size, Slot{});
        mapped_.reset();
        data_ = heap_.data();
      } else if (Slot* at = old.RoomBeside(size)) {
        mapped_ = std::move(old.mapped_);  // old's slots stay readable there
        heap_ = std::vector<Slot>();
        data_ = at;
        std::fill(data_, data_ + size, Slot{});  // earlier tables may have used the place
      } else {
        mapped_ = ViewMemory::Map(bytes);
        heap_ = std::vector<Slot>();
        data_ = reinterpret_cast<Slot*>(mapped_->Data());
      }
      size_ = size;
    }
    void Swap(Slots& other) {
      std::swap(data_, other.data_);
      std::swap(size_, other.size_);
      heap_.swap(other.heap_);
      mapped_.swap(other.mapped_);
    }

   private:
    // A place for `size` slots in this table's mapped block that does not
    // overlap its slots (before them, else after them); nullptr when none.
    Slot* RoomBeside(size_t size) const {
      if (!mapped_) return nullptr;
      Slot* const base = reinterpret_cast<Slot*>(mapped_->Data());
      const size_t capacity = mapped_->Size() / sizeof(Slot);
      const size_t from = static_cast<size_t>(data_ - base), to = from + size_;
      if (size <= from) return base;
      if (capacity - to >= size) return base + to;
      return nullptr;
    }

    Slot* data_ = nullptr;
    size_t size_ = 0;
    std::vector<Slot> heap_;
    std::unique_ptr<platform::MappedBlock> mapped_;
  };

  [[gnu::noinline]] void Grow() {
    Slots old;
    old.Swap(slots_);
    const size_t capacity = old.size() == 0 ? 1024 : old.size() * 2;
    slots_.Make(capacity, old);
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const Slot& s : old) {
      if (s.node == 0) continue;
      size_t i = Home(s.node);
      while (slots_[i].node != 0) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  Slots slots_;
  GrowArray<NodeViews> views_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t size_ = 0;
};

namespace LinkViews {
constexpr size_t kReadMany = 8;   // lists ReadMany reads side by side
constexpr size_t kInFlight = 32;  // lists ReadAround reads side by side
constexpr size_t kSubsMany = 32;  // nodes ReadSubsMany reads side by side
}

struct LinkViewStore {
  LinkViewStore();
  // Raised whenever something kept is forgotten (Forget, ForgetAll): what
  // a reader derived from the views holds while it is the same. It starts
  // in a series of its own (the upper half), so that a store and its count
  // name one state of one store, also when a later store takes the place
  // of a dropped one.
  uint64_t changes;
  FlatMap<uint64_t> info;         // node -> flags | class word << 32
  ViewIndex index;                // node -> its entries
  GrowArray<ViewEntry> entries;   // of all nodes kept, each node's together
  size_t unused = 0;              // entries of nodes forgotten since
  std::vector<ViewEntry> scratch[LinkViews::kInFlight];  // ReadAround's lists while they are read
  std::vector<NodeId> queue;                             // ReadAround's nodes to read
};

namespace LinkViews {

using VKmodel::Handle;

// A new store (made with the model's transit cache).
std::unique_ptr<LinkViewStore> New();
// The views of the node with at least the parts asked for (NodeViews::Part
// bits; kIn brings kSubs), read when not kept; false when the node or one
// of the links of a part asked for cannot be read (the error state then
// tells why); the parts read stay kept all the same. The entries stay in
// the store's array, at the same indexes, until something is forgotten (a
// search forgets nothing; the array may move as it grows).
bool Get(Handle model, NodeId node, uint8_t parts, NodeViews& views);
// The same for a caller that holds the model's record and store.
bool Read(LinkViewStore& store, ModelRecord& model, NodeId node, uint8_t parts, NodeViews& views);
inline bool Get(LinkViewStore& store, ModelRecord& model, NodeId node, uint8_t parts, NodeViews& views) {
  // Kept already: one probe of the index (inline, for the search's loops).
  const NodeViews* known = store.index.Find(node);
  if (known != nullptr && known->Has(parts)) {
    views = *known;
    return true;
  }
  return Read(store, model, node, parts, views);
}
// Reads the outgoing lists (out) or the incoming lists of up to kReadMany
// of the nodes, those not kept yet, side by side so that their reads
// overlap, and keeps them; a node or a list that cannot be read is left
// out (the ordinary read meets it again and tells why). A search calls it
// for the nodes it is about to expand.
void ReadMany(LinkViewStore& store, ModelRecord& model, const NodeId* nodes, size_t count, bool out);
// Whether ReadAround reads on from a link to the list of the node at its
// other end.
using Follow = bool (*)(void* context, const ViewEntry& entry);
// ReadMany for up to `budget` lists: those of the nodes given (not kept
// yet), and breadth first those of the nodes at the other ends of the links
// read that `follow` (when given) takes, up to kInFlight of them side by
// side: a list that ends makes room for the next at once, so that a long
// list does not hold up the others. The nodes whose lists were read and
// kept are appended to `read` (when given). A walk calls it for the nodes
// it is about to expand and those it will reach from them.
void ReadAround(LinkViewStore& store, ModelRecord& model, const NodeId* nodes, size_t count, bool out, Follow follow,
                void* context, size_t budget, std::vector<NodeId>* read);
// Reads whether each of up to kSubsMany of the nodes has subs (the leading
// links of its incoming list, as HasSubs does), those not known yet,
// side by side: their records first, then the first links of their lists
// asked for together, so that the reads of different nodes overlap. A node
// or a link that cannot be read is left out (the ordinary read meets it
// again and tells why). A search calls it for the far ends it is about to
// offer.
void ReadSubsMany(LinkViewStore& store, ModelRecord& model, const NodeId* nodes, size_t count);
// The node's flags and class word (0 and 0 when it cannot be read).
void Info(Handle model, NodeId node, uint32_t& flags, NodeId& classWord);
void ReadInfo(LinkViewStore& store, ModelRecord& model, NodeId node, uint32_t& flags, NodeId& classWord);
inline void Info(LinkViewStore& store, ModelRecord& model, NodeId node, uint32_t& flags, NodeId& classWord) {
  if (const uint64_t* known = store.info.Find(node)) {
    flags = static_cast<uint32_t>(*known);
    classWord = static_cast<NodeId>(*known >> 32);
    return;
  }
  ReadInfo(store, model, node, flags, classWord);
}
// Whether the node has subs (a direct sub): from what is kept of it, or
// from the leading links of its incoming list (kept as that part); false
// with the error state when the node or such a link cannot be read.
bool HasSubs(LinkViewStore& store, ModelRecord& model, NodeId node, bool& has);
// The same for an open model by its handle: kept like the views, so a node
// that a search has just met is answered without reading it again.
bool HasSubs(Handle model, NodeId node);
// Drops what is kept of the node (and of the two ends of a link).
void Forget(Handle model, NodeId node);
void ForgetLink(Handle model, const LinkRecord& link);
void ForgetAll(Handle model);

}  // namespace LinkViews
