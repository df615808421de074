// A browser's tree list: the centre node with its parents above and its
// children below, each item expandable further in its own direction.
// This is the list's model; the view draws its items (V3item) and hands
// it the user's commands on the selected item.
//
// Invariant: items[centre] is the centre item (level 0, neither parent-
// nor child-side) whenever the list is not empty; items above it are
// parent-side (8), items below child-side (0x10); an expanded item's
// listing stands as one contiguous run of deeper items directly above it
// (parent side) or below it (child side). CheckInvariant tests it.
//
// Parents and children come from the browser's node source (the server's
// System tasks, or a table in tests). With the default hierarchy a parent
// that is a top node (node flag 2) and a child without children (node
// flag 1) get item flag 4: nothing to expand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Basics.h"
#include "inspector/core/Delver.h"

namespace V3list {

using Delver::NodeItem;
using Nodes = std::vector<NodeItem>;

// Item flags.
enum : uint16_t {
  kExpanded = 0x1,
  kDuplicate = 0x2,     // shown elsewhere in the list, not expanded further
  kNothing = 0x4,       // nothing more to expand
  kParentSide = 0x8,
  kChildSide = 0x10,
  kLast = 0x20,         // last item of its level
  kOtherAbove = 0x40,
  kOtherBelow = 0x80,
  kGrey = 0x100,
  kRed = 0x200,
  kStockBrush = 0x400,
  kNoBox = 0x800,
};

struct Item {
  int32_t level = 0;
  int32_t image = 0;     // 1 to 10, 0 none
  uint16_t flags = 0;
  uint32_t lineMask = 0;  // bit n-1: a connector line continues at level n
  NodeItem node;
};

// Where the list's nodes come from.
struct NodeSource {
  std::function<bool(const NodeItem& node, Nodes& parents)> parents;
  std::function<bool(const NodeItem& node, Nodes& children)> children;
  // The node under a new parent before successor (nullptr: last).
  std::function<bool(const NodeItem& node, const NodeItem* successor, const NodeItem& parent)> moveBefore;
  std::function<bool(const NodeItem& node)> retract;
  // The model's "topNode", looked up by name without error reports.
  std::function<bool(NodeItem& top)> topNode;
  bool defaultHierarchy = true;
};

// Progress of long listings: begin(count), step() per item (false: stop),
// end(). Child listings of more than kProgressAbove items outside a branch
// expansion report through it; a branch expansion reports every item it
// expands.
inline constexpr size_t kProgressAbove = 30;
struct Progress {
  std::function<void(size_t count)> begin;
  std::function<bool()> step;
  std::function<void()> end;
};

struct TreeList {
  NodeSource source;
  Progress progress;
  std::vector<Item> items;
  int32_t centre = 0;     // index of the centre item
  int32_t selected = -1;  // index of the selected item, -1 none
  bool redraw = true;     // switched off during bulk changes
  // How often each identifier is listed: the duplicate search runs only
  // for identifiers already shown, so a listing of n new nodes costs O(n).
  std::unordered_map<uint64_t, uint32_t> shown;
};

int32_t Count(const TreeList& list);
// Rebuilds the list around the node.
void SetCentre(TreeList& list, const NodeItem& node);
void Clear(TreeList& list);
// Commands on the selected item (nothing without one). False when nothing
// was done (or a request failed).
bool ExpandOne(TreeList& list);
bool ExpandBranch(TreeList& list);
bool Collapse(TreeList& list);
bool Centre(TreeList& list);
bool MoveUp(TreeList& list);
bool MoveDown(TreeList& list);
bool Retract(TreeList& list);
// A click at x (relative to the list) in the selected item's row: inside
// its 12-pixel box toggles it (collapse or expand one level).
bool ToggleAtClick(TreeList& list, int32_t x);
// A double click: toggles without the box test.
bool Toggle(TreeList& list);
// After a rename: the selected item's name.
void Rename(TreeList& list, std::string_view name);
// After new nodes under the selected item: the centre, an expanded item
// or one marked 4 is listed anew (the mark cleared).
void NodesAdded(TreeList& list);
// The list of the item's parent (the item it was listed under: the
// centre for level 0), listed anew.
bool Relist(TreeList& list, int32_t parent);

bool SelectedNode(const TreeList& list, NodeItem& node);
// Index of the item listed under (the centre for level-0 items), -1 for
// the centre itself.
int32_t ParentItem(const TreeList& list, int32_t index);
// The sibling before or after the item (same side, same level, same
// parent item), -1 when none.
int32_t PreviousSibling(const TreeList& list, int32_t index);
int32_t NextSibling(const TreeList& list, int32_t index);
// Index of the first item showing the identifier, -1 when none.
int32_t Find(const TreeList& list, const Ident& id);

// Every item: as many tabs as its level, its name, CR LF (clipboard text).
std::string CopyList(const TreeList& list);
// The text drawn for a name: the text content of a well-formed XML
// fragment with the entities amp, apos, quot, lt, gt decoded; any other
// name unchanged.
std::string DisplayText(std::string_view name);

// Empty when the invariant holds, else what is wrong.
std::string CheckInvariant(const TreeList& list);

}  // namespace V3list
