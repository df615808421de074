/*
 * Turns a task's answer, a linked list, into a flat vector of tree items in display order, where
 * an item's children are the deeper items right after it. Build walks the list once and inserts
 * each head at the end of its parent's branch. Later insertions can change which item is last at
 * its level, so SetLines derives marks and lines only when the vector is complete.
 */
#include "inspector/core/AnswerList.h"

#include "foundation/NList.h"
#include "foundation/Text.h"

namespace AnswerList {

namespace {

Delver::NodeItem NodeOf(const NListItem& item) {
  return Delver::NodeItem{item.id, item.flags, item.type, Text::ToString(item.text)};
}

bool IsNode(const NListItem* item) {
  return item != nullptr && (item->type == NList::kNode || item->type == kInstanceType);
}

// A link class, a qualifier and a node start at item.
bool IsTriple(const NListItem* item) {
  return item != nullptr && (item->flags & kLinkClassFlag) != 0 && item->next != nullptr &&
         item->next->type == kQualifierType && IsNode(item->next->next);
}

// The end of the item's branch: the index after its last deeper item.
size_t BranchEnd(const std::vector<V3list::Item>& items, size_t index) {
  size_t end = index + 1;
  while (end < items.size() && items[end].level > items[index].level) ++end;
  return end;
}

// The index of the first item showing this node, or items.size().
size_t Listed(const std::vector<V3list::Item>& items, const Delver::NodeItem& node) {
  for (size_t i = 0; i < items.size(); ++i) {
    // Heads are stored with link class and qualifier in front of their name, so a plain node name
    // normally does not match them: a tail seen before only as a head gets a top item of its own.
    if (items[i].node.id == node.id && items[i].node.name == node.name) return i;
  }
  return items.size();
}

V3list::Item TopItem(const Delver::NodeItem& node) {
  V3list::Item item;
  item.node = node;
  return item;
}

// Last-of-level marks and connector lines, as the browser draws them.
void SetLines(std::vector<V3list::Item>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    V3list::Item& item = items[i];
    item.flags = V3list::kNoBox;
    size_t j = i + 1;
    while (j < items.size() && items[j].level > item.level) ++j;
    if (j == items.size() || items[j].level < item.level) item.flags |= V3list::kLast;
  }
  std::vector<uint32_t> masks;  // by level: the mask of the last item seen there
  for (V3list::Item& item : items) {
    // The mask has 32 bits; a deeper level would shift past its end.
    if (item.level <= 0 || item.level > 32) {
      item.lineMask = 0;
    } else {
      // Levels 0, 1, 2, 1 give the masks 0, 1, 3, 1: bit level - 1 is the item's own, the others
      // come from its parent, which stands before it and has already filled masks[level - 1].
      const size_t parent = static_cast<size_t>(item.level - 1);
      uint32_t mask = parent < masks.size() ? masks[parent] : 0;
      item.lineMask = mask | (1u << (item.level - 1));
    }
    // What the item's own children inherit: its bit cleared when it is last.
    uint32_t inherited = item.lineMask;
    if ((item.flags & V3list::kLast) != 0 && item.level > 0 && item.level <= 32) {
      inherited &= ~(1u << (item.level - 1));
    }
    const size_t level = static_cast<size_t>(item.level < 0 ? 0 : item.level);
    if (masks.size() <= level) masks.resize(level + 1, 0);
    masks[level] = inherited;
  }
}

}  // namespace

std::vector<V3list::Item> Build(const NListRec& answer) {
  std::vector<V3list::Item> items;
  const NListItem* current = answer.first;
  while (current != nullptr) {
    // Tested before the triple check, so an end of line never becomes a tail.
    if (current->type == kEndOfLine) {
      current = current->next;
      continue;
    }
    if (!IsTriple(current->next)) {
      items.push_back(TopItem(NodeOf(*current)));
      current = current->next;
      continue;
    }
    Delver::NodeItem tail = NodeOf(*current);
    size_t parent = Listed(items, tail);
    // Listed's not-found answer is the very index push_back gives the tail, so parent is right
    // either way.
    if (parent == items.size()) items.push_back(TopItem(tail));
    const NListItem* link = current->next;
    while (IsTriple(link)) {
      const NListItem* qualifier = link->next;
      const NListItem* head = qualifier->next;
      V3list::Item item;
      item.level = items[parent].level + 1;
      item.node = NodeOf(*head);
      item.node.name = Text::ToString(link->text) + " " + Text::ToString(qualifier->text) + " " + item.node.name;
      // With A at 0 and its head B at 1, a second link of A gives at = 2 and level 1. The
      // insertion lies behind parent, whose index stays valid.
      size_t at = BranchEnd(items, parent);
      items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
      parent = at;
      link = head->next;
    }
    current = link;
  }
  SetLines(items);
  return items;
}

std::string CopyText(const std::vector<V3list::Item>& items) {
  V3list::TreeList list;
  list.items = items;
  return V3list::CopyList(list);
}

int32_t Preselect(const std::vector<V3list::Item>& items, std::string_view name) {
  if (items.empty()) return -1;
  if (!name.empty()) {
    for (size_t i = 0; i < items.size(); ++i) {
      // A head matches only by its whole composed text, not by its bare node name.
      if (items[i].node.name == name) return static_cast<int32_t>(i);
    }
  }
  return 0;
}

}  // namespace AnswerList
