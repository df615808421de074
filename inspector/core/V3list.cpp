/*
 * Keeps one flat vector of items as two trees that grow away from a centre item, parents upwards
 * and children downwards. Listings come from the callbacks in list.source; Insert puts them in and
 * Erase takes them out, both adjusting the shown counts, the centre index and the selection.
 * SetCentre builds the list, and the commands then work from list.selected. Inserting or erasing
 * shifts indexes and invalidates item references, so those taken before must not be used
 * afterwards. DisplayText stands apart: it reduces a name with XML markup to its text.
 */
#include "inspector/core/V3list.h"

#include <algorithm>
#include <cassert>

namespace V3list {

namespace {

// Debug and sanitizer builds check the invariant after every change.
void Checked(const TreeList& list) {
#ifndef NDEBUG
  std::string fault = CheckInvariant(list);
  assert(fault.empty() && "tree list invariant");
  (void)fault;
#else
  (void)list;
#endif
}

// The box of an item: 12 pixels wide at 16 pixels per level.
constexpr int32_t kLevelWidth = 16;
constexpr int32_t kBoxSize = 12;  // the expand box fits the 16-pixel level step

// Packs both halves of an identifier into one map key: model 1, position 2 gives
// 0x0000000100000002. The casts to uint32_t keep a negative position from spreading its sign bits
// over the model half.
uint64_t Key(const Ident& id) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(id.model)) << 32) | static_cast<uint32_t>(id.position);
}

// Clear leaves centre at 0, so without the empty test index 0 of an empty list would pass for the
// centre.
bool IsCentre(const TreeList& list, int32_t index) { return !list.items.empty() && index == list.centre; }

bool Valid(const TreeList& list, int32_t index) { return index >= 0 && index < Count(list); }

// Items [first, last) leave the list; the centre and the selection follow.
void Erase(TreeList& list, int32_t first, int32_t last) {
  if (first >= last) return;
  // The counts drop while the items still exist, as their identifiers are read here. An entry that
  // reaches 0 must go, because Find takes its presence as "listed" and CheckInvariant compares the
  // whole map.
  for (int32_t i = first; i < last; ++i) {
    auto it = list.shown.find(Key(list.items[static_cast<size_t>(i)].node.id));
    if (it != list.shown.end() && --it->second == 0) list.shown.erase(it);
  }
  list.items.erase(list.items.begin() + first, list.items.begin() + last);
  int32_t n = last - first;
  // With items [3, 5) gone, a centre at 7 becomes 5 and a selection at 6 becomes 4. A selection
  // inside the range falls back to 2, which for a child-side run is the item that listed it.
  if (list.centre >= last) list.centre -= n;
  if (list.selected >= last) {
    list.selected -= n;
  } else if (list.selected >= first) {
    list.selected = first > 0 ? first - 1 : (Count(list) > 0 ? 0 : -1);
  }
}

// The contiguous run of items deeper than the item at index on its side:
// [first, last).
void Run(const TreeList& list, int32_t index, bool parentSide, int32_t& first, int32_t& last) {
  const int32_t level = list.items[static_cast<size_t>(index)].level;
  const bool centre = IsCentre(list, index);
  // The scan goes away from the centre and stops at the first item that is not deeper. For the
  // centre the level test is skipped, since its direct items have level 0 like itself; its run is
  // the whole side.
  if (parentSide) {
    last = index;
    first = index;
    while (first > 0 && (centre || list.items[static_cast<size_t>(first - 1)].level > level)) --first;
  } else {
    first = index + 1;
    last = first;
    while (last < Count(list) && (centre || list.items[static_cast<size_t>(last)].level > level)) ++last;
  }
}

// The duplicate marks of a node about to be inserted at insertAt, after
// batch[0, k) (the items of this listing already made, which will stand
// at insertAt, insertAt + 1, ...). Parents are searched from the start of
// the list, children from behind the centre.
uint16_t DuplicateMarks(const TreeList& list, const Ident& id, const std::vector<Item>& batch, int32_t insertAt,
                        bool parentSide, bool centreListed) {
  // The count spares the scans for an identifier not yet listed. Insert counts each item as soon
  // as it is made, so a node that comes twice in one answer gets past this test and is found in
  // batch.
  auto it = list.shown.find(Key(id));
  if (it == list.shown.end() || it->second == 0) return 0;
  // A child that also stands among the parents, or is the centre itself, is therefore not marked
  // and can still be expanded.
  int32_t start = parentSide || !centreListed ? 0 : list.centre + 1;
  // Existing items before the insertion place.
  for (int32_t i = start; i < insertAt && i < Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.id == id) return kDuplicate | kOtherAbove;
  }
  for (const Item& item : batch) {
    if (item.node.id == id) return kDuplicate | kOtherAbove;
  }
  for (int32_t i = std::max(start, insertAt); i < Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.id == id) return kDuplicate | kOtherBelow;
  }
  return 0;
}

// Lists nodes under the item at index (the centre: level 0) on its side;
// answers how many items were inserted.
int32_t Insert(TreeList& list, int32_t index, bool parentSide, const Nodes& nodes, bool withProgress) {
  const bool centre = IsCentre(list, index);
  // This reference is valid only until items.insert below, so the owner's level, mask and flags
  // are dealt with before it.
  Item& owner = list.items[static_cast<size_t>(index)];
  const int32_t level = centre ? 0 : owner.level + 1;
  uint32_t mask = 0;
  if (!centre) {
    // The new items inherit the owner's lines, less the owner's own line when it is the last of
    // its level, plus one for their level. Under an owner at level 1 with mask 1, items at level 2
    // get mask 3, or 2 if the owner is last.
    mask = owner.lineMask;
    if ((owner.flags & kLast) != 0 && owner.level > 0) mask &= ~(1u << (owner.level - 1));
    if (level >= 1 && level <= 32) mask |= 1u << (level - 1);
    // An empty answer marks the owner kNothing, which stops ExpandAt from asking again until
    // NodesAdded or a relisting clears the mark. The centre carries neither mark.
    owner.flags = static_cast<uint16_t>(owner.flags | (nodes.empty() ? kNothing : kExpanded));
  }
  const int32_t insertAt = parentSide ? index : index + 1;
  const bool progress = withProgress && !parentSide && nodes.size() > kProgressAbove && list.progress.begin;
  if (progress) list.progress.begin(nodes.size());
  std::vector<Item> batch;
  batch.reserve(nodes.size());
  for (const NodeItem& node : nodes) {
    Item item;
    item.level = level;
    item.lineMask = mask;
    item.node = node;
    item.flags = parentSide ? kParentSide : kChildSide;
    if (list.source.defaultHierarchy &&
        (node.flags & (parentSide ? Delver::kNoParents : Delver::kNoChildren)) != 0) {
      item.flags |= kNothing;
    }
    item.flags = static_cast<uint16_t>(
        item.flags | DuplicateMarks(list, node.id, batch, insertAt, parentSide, !list.items.empty()));
    ++list.shown[Key(node.id)];
    batch.push_back(std::move(item));
    if (progress && list.progress.step) list.progress.step();
  }
  // The last item is the one farthest from the centre: the first of a parent batch, the final one
  // of a child batch.
  if (!batch.empty()) (parentSide ? batch.front() : batch.back()).flags |= kLast;
  const int32_t n = static_cast<int32_t>(batch.size());
  list.items.insert(list.items.begin() + insertAt, std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
  if (list.centre >= insertAt && !(centre && !parentSide)) list.centre += n;
  // A selected parent-side owner moves down as its listing goes in above it: from 4 to 7 with
  // three parents. A child-side owner at 4 has insertAt 5 and stays.
  if (list.selected >= insertAt) list.selected += n;
  if (progress && list.progress.end) list.progress.end();
  return n;
}

// A callback that is not set counts as a failed request.
bool Ask(const TreeList& list, const NodeItem& node, bool parentSide, Nodes& nodes) {
  const auto& ask = parentSide ? list.source.parents : list.source.children;
  return ask && ask(node, nodes);
}

// One level under the item at index; -1 when nothing was listed.
int32_t ExpandAt(TreeList& list, int32_t index, bool withProgress) {
  if (!Valid(list, index) || IsCentre(list, index)) return -1;
  Item& item = list.items[static_cast<size_t>(index)];
  // A refusal or failed request gives -1, while 0 means the source answered with no nodes.
  // Refusing duplicates also keeps a cyclic hierarchy from being expanded without end.
  if ((item.flags & (kNothing | kExpanded | kDuplicate)) != 0) return -1;
  bool parentSide = (item.flags & kParentSide) != 0;
  if (!parentSide && (item.flags & kChildSide) == 0) return -1;
  Nodes nodes;
  // The source is asked before anything changes, so a failure leaves the item unexpanded and open
  // to another try.
  if (!Ask(list, item.node, parentSide, nodes)) return -1;
  list.redraw = false;
  int32_t n = Insert(list, index, parentSide, nodes, withProgress);
  list.redraw = true;
  Checked(list);
  return n;
}

// The index must be valid; the callers check it. Every deeper level goes with the run, so
// expanding again asks the source anew and shows one level. A parent-side item moves up by the
// number of items removed above it.
bool CollapseAt(TreeList& list, int32_t index) {
  Item& item = list.items[static_cast<size_t>(index)];
  if ((item.flags & kExpanded) == 0) return false;
  item.flags = static_cast<uint16_t>(item.flags & ~kExpanded);
  int32_t first = 0, last = 0;
  Run(list, index, (item.flags & kParentSide) != 0, first, last);
  list.redraw = false;
  Erase(list, first, last);
  list.redraw = true;
  Checked(list);
  return true;
}

// The item that lists the one at index, looking away from it.
int32_t SiblingScan(const TreeList& list, int32_t index, int32_t step) {
  // Finds the next sibling in the direction of step. Deeper items belong to some sibling's listing
  // and are passed over; a shallower item or the centre ends this listing, giving -1.
  if (!Valid(list, index) || IsCentre(list, index)) return -1;
  const Item& item = list.items[static_cast<size_t>(index)];
  for (int32_t j = index + step; Valid(list, j); j += step) {
    if (IsCentre(list, j)) return -1;
    const Item& other = list.items[static_cast<size_t>(j)];
    if (other.level < item.level) return -1;
    if (other.level == item.level) return ((other.flags ^ item.flags) & (kParentSide | kChildSide)) == 0 ? j : -1;
  }
  return -1;
}

void SelectNodeUnder(TreeList& list, int32_t parent, bool parentSide, const Ident& id) {
  int32_t first = 0, last = 0;
  // Move calls this right after Relist, when the run holds only the parent's direct children.
  // Without a match the selection stays as it is.
  Run(list, parent, parentSide, first, last);
  for (int32_t i = first; i < last; ++i) {
    if (list.items[static_cast<size_t>(i)].node.id == id) {
      list.selected = i;
      return;
    }
  }
}

bool Move(TreeList& list, bool up) {
  int32_t i = list.selected;
  if (!Valid(list, i) || (list.items[static_cast<size_t>(i)].flags & kChildSide) == 0) return false;
  int32_t parent = ParentItem(list, i);
  if (parent < 0 || !list.source.moveBefore) return false;
  // Both nodes are copied because Relist replaces the items, and node.id is needed afterwards to
  // find the moved node again.
  const NodeItem node = list.items[static_cast<size_t>(i)].node;
  const NodeItem parentNode = list.items[static_cast<size_t>(parent)].node;
  NodeItem successor;
  bool hasSuccessor = false;
  // With siblings A, B, C, moving C up names B as successor, moving A down names C, and moving B
  // down passes nullptr.
  if (up) {
    int32_t previous = PreviousSibling(list, i);
    if (previous < 0) return false;  // already first
    successor = list.items[static_cast<size_t>(previous)].node;
    hasSuccessor = true;
  } else {
    // After the next sibling: before the one following it, else last. The
    // last child goes last again (a nil successor).
    int32_t next = NextSibling(list, i);
    int32_t afterNext = next >= 0 ? NextSibling(list, next) : -1;
    if (afterNext >= 0) {
      successor = list.items[static_cast<size_t>(afterNext)].node;
      hasSuccessor = true;
    }
  }
  if (!list.source.moveBefore(node, hasSuccessor ? &successor : nullptr, parentNode)) return false;
  // The parent stays where it is: only items below it are listed anew.
  if (!Relist(list, parent)) return true;
  SelectNodeUnder(list, parent, false, node.id);
  return true;
}

}  // namespace

int32_t Count(const TreeList& list) { return static_cast<int32_t>(list.items.size()); }

void Clear(TreeList& list) {
  list.items.clear();
  list.shown.clear();
  list.centre = 0;
  list.selected = -1;
}

void SetCentre(TreeList& list, const NodeItem& node) {
  Nodes parents, children;
  // Both sides are asked before Clear, so if either request fails the old list stays whole.
  if (!Ask(list, node, true, parents) || !Ask(list, node, false, children)) return;
  list.redraw = false;
  Clear(list);
  Item centre;
  centre.node = node;
  // The centre first; its parents are inserted above it, its children
  // below.
  list.items.push_back(centre);
  ++list.shown[Key(node.id)];
  // Inserting the parents moves list.centre from 0 to their number. With three parents it is 3,
  // and the next call puts the children at 4, so this order and the fresh read of list.centre
  // matter.
  Insert(list, 0, true, parents, false);
  Insert(list, list.centre, false, children, true);
  list.selected = list.centre;
  list.redraw = true;
  Checked(list);
}

bool ExpandOne(TreeList& list) { return ExpandAt(list, list.selected, true) >= 0; }

bool ExpandBranch(TreeList& list) {
  int32_t index = list.selected;
  if (!Valid(list, index) || IsCentre(list, index)) return false;
  const Item& start = list.items[static_cast<size_t>(index)];
  // Level and side are copied here because the first expansion may invalidate start.
  const int32_t level = start.level;
  const bool parentSide = (start.flags & kParentSide) != 0;
  list.redraw = false;
  for (;;) {
    const Item& item = list.items[static_cast<size_t>(index)];
    // Items already expanded are not asked again, but the walk still goes through their listings
    // and expands what is closed there.
    if ((item.flags & (kNothing | kDuplicate | kExpanded)) == 0) {
      int32_t n = ExpandAt(list, index, false);
      // The new parents went in above the item and pushed it down. With index 2 and three parents
      // it is now at 5, and the step of -1 below reaches 4, the nearest new parent.
      if (parentSide && n > 0) index += n;
    }
    if (list.progress.step && !list.progress.step()) break;
    index += parentSide ? -1 : 1;
    // An item at the starting level or above it no longer belongs to the branch.
    if (!Valid(list, index) || IsCentre(list, index) || list.items[static_cast<size_t>(index)].level <= level) break;
  }
  list.redraw = true;
  return true;
}

bool Collapse(TreeList& list) { return Valid(list, list.selected) && CollapseAt(list, list.selected); }

bool Centre(TreeList& list) {
  if (!Valid(list, list.selected) || IsCentre(list, list.selected)) return false;
  // SetCentre takes a reference and empties list.items before it reads the node, so it must get a
  // copy.
  NodeItem node = list.items[static_cast<size_t>(list.selected)].node;
  SetCentre(list, node);
  return true;
}

bool MoveUp(TreeList& list) { return Move(list, true); }
bool MoveDown(TreeList& list) { return Move(list, false); }

namespace {

// The listing of the item at parent on the given side, asked anew.
bool RelistSide(TreeList& list, int32_t parent, bool parentSide) {
  if (!Valid(list, parent)) return false;
  Nodes nodes;
  // Asked before the old run is erased, so a failed request leaves the listing as it was.
  if (!Ask(list, list.items[static_cast<size_t>(parent)].node, parentSide, nodes)) return false;
  int32_t first = 0, last = 0;
  Run(list, parent, parentSide, first, last);
  list.redraw = false;
  // Erase may pull the selection to another item, so the index is saved and put back below, cut to
  // the new end of the list. It restores the position, not the node; Move and Retract choose their
  // own selection afterwards.
  int32_t selected = list.selected;
  Erase(list, first, last);
  // The run stood above the parent, which moves up with its removal: with [2, 5) erased, a parent
  // at 5 is now at 2.
  if (parentSide) parent -= last - first;
  Item& again = list.items[static_cast<size_t>(parent)];
  // Insert only adds flags. Without this an item whose new listing is empty would stay kExpanded,
  // and one marked kNothing would keep that mark beside kExpanded.
  again.flags = static_cast<uint16_t>(again.flags & ~(kExpanded | kNothing));
  Insert(list, parent, parentSide, nodes, true);
  list.selected = std::min(selected, Count(list) - 1);
  list.redraw = true;
  Checked(list);
  return true;
}

}  // namespace

bool Relist(TreeList& list, int32_t parent) {
  // The centre relists its children; any other item its own side.
  return Valid(list, parent) &&
         RelistSide(list, parent, (list.items[static_cast<size_t>(parent)].flags & kParentSide) != 0);
}

bool Retract(TreeList& list) {
  int32_t i = list.selected;
  if (!Valid(list, i) || !list.source.retract) return false;
  const Item item = list.items[static_cast<size_t>(i)];
  if (!list.source.retract(item.node)) return false;
  if (IsCentre(list, i)) {
    if (list.centre > 0) {
      SetCentre(list, list.items[static_cast<size_t>(list.centre - 1)].node);
    } else {
      NodeItem top;
      if (list.source.topNode && list.source.topNode(top)) {
        SetCentre(list, top);
      } else {
        Clear(list);
      }
    }
    return true;
  }
  // The item's siblings are listed anew; the selection stays at the old
  // index (on the child side one less when the item was the last).
  const bool parentSide = (item.flags & kParentSide) != 0;
  RelistSide(list, ParentItem(list, i), parentSide);
  // With unexpanded children at 3, 4 and 5, retracting 4 leaves 4 selected, now the next sibling,
  // and retracting 5 selects 4.
  int32_t index = parentSide || (item.flags & kLast) == 0 ? i : i - 1;
  list.selected = std::clamp(index, 0, Count(list) - 1);
  return true;
}

bool Toggle(TreeList& list) {
  if (!Valid(list, list.selected)) return false;
  if ((list.items[static_cast<size_t>(list.selected)].flags & kExpanded) != 0) return Collapse(list);
  return ExpandOne(list);
}

bool ToggleAtClick(TreeList& list, int32_t x) {
  if (!Valid(list, list.selected)) return false;
  // At level 2 the box covers x from 32 to 43; the 4 pixels up to the next level step do not
  // toggle.
  int32_t left = list.items[static_cast<size_t>(list.selected)].level * kLevelWidth;
  if (x < left || x >= left + kBoxSize) return false;
  return Toggle(list);
}

void Rename(TreeList& list, std::string_view name) {
  // Only the name changes. The identifier stays, so the shown counts need no update.
  if (Valid(list, list.selected)) list.items[static_cast<size_t>(list.selected)].node.name = std::string(name);
}

void NodesAdded(TreeList& list) {
  int32_t i = list.selected;
  if (!Valid(list, i)) return;
  Item& item = list.items[static_cast<size_t>(i)];
  if (IsCentre(list, i)) {
    NodeItem node = item.node;
    SetCentre(list, node);
    return;
  }
  // An item with neither mark has not been listed yet; its first expansion will fetch the new
  // nodes anyway.
  if ((item.flags & (kExpanded | kNothing)) == 0) return;
  if ((item.flags & kExpanded) != 0) CollapseAt(list, i);
  // Collapsing a parent-side item moves it up, and Erase has adjusted the selection, so the index
  // is read again.
  i = list.selected;
  // ExpandAt refuses an item still marked kNothing.
  list.items[static_cast<size_t>(i)].flags &= static_cast<uint16_t>(~kNothing);
  ExpandAt(list, i, true);
}

bool SelectedNode(const TreeList& list, NodeItem& node) {
  if (!Valid(list, list.selected)) return false;
  node = list.items[static_cast<size_t>(list.selected)].node;
  return true;
}

int32_t ParentItem(const TreeList& list, int32_t index) {
  if (!Valid(list, index) || IsCentre(list, index)) return -1;
  const Item& item = list.items[static_cast<size_t>(index)];
  // The owner lies towards the centre: below a parent-side item, above a child-side one. The
  // centre needs its own test because level-0 items are not deeper than it. For child levels 0, 1,
  // 2, 1 the last item passes 2 and 1 and finds the 0.
  int32_t step = (item.flags & kParentSide) != 0 ? 1 : -1;
  for (int32_t j = index + step; Valid(list, j); j += step) {
    if (IsCentre(list, j) || list.items[static_cast<size_t>(j)].level < item.level) return j;
  }
  return -1;
}

int32_t PreviousSibling(const TreeList& list, int32_t index) { return SiblingScan(list, index, -1); }
int32_t NextSibling(const TreeList& list, int32_t index) { return SiblingScan(list, index, 1); }

int32_t Find(const TreeList& list, const Ident& id) {
  // The map answers for an identifier not listed without a scan. With several occurrences the
  // topmost is returned, so one on the parent side comes before one on the child side.
  if (list.shown.find(Key(id)) == list.shown.end()) return -1;
  for (int32_t i = 0; i < Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.id == id) return i;
  }
  return -1;
}

std::string CopyList(const TreeList& list) {
  std::string text;
  for (const Item& item : list.items) {
    // Names are copied as stored, with any markup. The centre has no tabs, just like its direct
    // parents and children.
    text.append(static_cast<size_t>(std::max(item.level, 0)), '\t');
    text += item.node.name;
    text += "\r\n";
  }
  return text;
}

namespace {

// The five entities; at most 8 characters from '&' to ';'.
bool Entity(std::string_view text, size_t at, char& c, size_t& length) {
  static constexpr struct {
    std::string_view name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"apos", '\''}, {"quot", '"'}, {"lt", '<'}, {"gt", '>'}};
  // For "&lt;" at position 0 the semicolon is at 3, so length becomes 4 and c '<'. Numeric
  // references such as "&#65;" match no entry and give false.
  size_t end = text.find(';', at);
  if (end == std::string_view::npos || end - at + 1 > 8) return false;
  std::string_view name = text.substr(at + 1, end - at - 1);
  for (const auto& entity : kEntities) {
    if (name == entity.name) {
      c = entity.c;
      length = end - at + 1;
      return true;
    }
  }
  return false;
}

bool NameChar(char c, bool first) {
  // Bytes from 0x80 up count as letters, so accented names pass. The cast is needed because char
  // may be signed and would then never reach 0x80.
  bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
                static_cast<unsigned char>(c) >= 0x80;
  return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
}

}  // namespace

std::string DisplayText(std::string_view name) {
  // Without a '<' the name is no markup and even its entities stay as written: "A &amp; B" is
  // drawn unchanged. Past this test, a syntax error at any point gives back the whole original
  // name, never a partly converted one.
  if (name.find('<') == std::string_view::npos) return std::string(name);
  std::string text;
  std::vector<std::string_view> open;
  bool element = false;
  size_t i = 0;
  while (i < name.size()) {
    char c = name[i];
    if (c == '&') {
      char decoded = 0;
      size_t length = 0;
      if (!Entity(name, i, decoded, length)) return std::string(name);
      text += decoded;
      i += length;
      continue;
    }
    if (c != '<') {
      text += c;
      ++i;
      continue;
    }
    bool closing = i + 1 < name.size() && name[i + 1] == '/';
    size_t at = i + (closing ? 2 : 1);
    size_t start = at;
    while (at < name.size() && NameChar(name[at], at == start)) ++at;
    // A '<' without a tag name behind it, as in "a < b" or "<!--", makes the name plain text.
    if (at == start) return std::string(name);
    std::string_view tag = name.substr(start, at - start);
    if (closing) {
      while (at < name.size() && name[at] == ' ') ++at;
      // Elements must close in reverse order of opening; open holds the tags still waiting, as
      // views into name.
      if (at >= name.size() || name[at] != '>' || open.empty() || open.back() != tag) return std::string(name);
      open.pop_back();
      i = at + 1;
      continue;
    }
    // Attributes: name="value" or name='value'.
    bool selfClosing = false;
    for (;;) {
      while (at < name.size() && name[at] == ' ') ++at;
      if (at >= name.size()) return std::string(name);
      if (name[at] == '>') break;
      if (name[at] == '/') {
        if (at + 1 >= name.size() || name[at + 1] != '>') return std::string(name);
        selfClosing = true;
        ++at;
        break;
      }
      size_t attribute = at;
      while (at < name.size() && NameChar(name[at], at == attribute)) ++at;
      if (at == attribute || at + 1 >= name.size() || name[at] != '=') return std::string(name);
      char quote = name[at + 1];
      if (quote != '"' && quote != '\'') return std::string(name);
      // The value runs to the matching quote and is skipped whole, so a '>' or '/' inside it does
      // not end the tag.
      size_t close = name.find(quote, at + 2);
      if (close == std::string_view::npos) return std::string(name);
      at = close + 1;
    }
    element = true;
    if (!selfClosing) open.push_back(tag);
    // Both ways out of the attribute loop leave at on the '>', so reading goes on right behind it.
    i = at + 1;
  }
  if (!element || !open.empty()) return std::string(name);
  return text;
}

std::string CheckInvariant(const TreeList& list) {
  const int32_t n = Count(list);
  if (n == 0) return list.shown.empty() ? "" : "identifiers counted in an empty list";
  if (list.centre < 0 || list.centre >= n) return "centre outside the list";
  if (list.selected < -1 || list.selected >= n) return "selection outside the list";
  std::unordered_map<uint64_t, uint32_t> counted;
  for (int32_t i = 0; i < n; ++i) {
    const Item& item = list.items[static_cast<size_t>(i)];
    ++counted[Key(item.node.id)];
    uint16_t side = item.flags & (kParentSide | kChildSide);
    if (i == list.centre && (side != 0 || item.level != 0)) return "centre item with a side or level";
    if (i < list.centre && side != kParentSide) return "item above the centre not parent-side";
    if (i > list.centre && side != kChildSide) return "item below the centre not child-side";
    if (i != list.centre) {
      int32_t towards = i < list.centre ? i + 1 : i - 1;
      // Depth may grow by at most one per step away from the centre: next to an item of level 2,
      // level 3 passes and 4 fails. The centre counts as -1, so its neighbours must have level 0.
      int32_t ownerLevel = towards == list.centre ? -1 : list.items[static_cast<size_t>(towards)].level;
      if (item.level > ownerLevel + 1) return "item deeper than its listing allows at " + std::to_string(i);
    }
  }
  if (counted != list.shown) return "identifier counts differ from the items";
  return "";
}

}  // namespace V3list
