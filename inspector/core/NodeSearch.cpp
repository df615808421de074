/*
 * Keeps the select dialog's state consistent while the user searches, browses and picks.
 * SelectNode and SelectFromList fill a fresh Select and hand it to the installed runner, which has
 * to call Start before it lets the user act; the result comes back in chosen, valid only while
 * hasChosen is set. The tree is a flat vector in display order: an item's branch is the run of
 * deeper items right behind it. Expand and Collapse insert and erase such runs and must keep
 * selected pointing at the same item.
 */
#include "inspector/core/NodeSearch.h"

#include <algorithm>

#include "foundation/Basics.h"
#include "inspector/core/Task.h"
#include "inspector/core/TokensDialog.h"

namespace NodeSearch {

namespace {

constexpr int32_t kNotFound = -150;
// The box of an item: 12 pixels wide at 16 pixels per level.
constexpr int32_t kLevelWidth = 16;
constexpr int32_t kBoxSize = 12;  // the expand box fits the 16-pixel level step

struct Hooks {
  Runner runner;
  FoundPicker foundPicker;
};

Hooks& H() {
  // Lives for the process: the runner and picker installed last (tests install their own).
  static Hooks hooks;
  return hooks;
}

// A search is silent about names that are not there (-150); the flag is
// given back however the request ends, and the -150 it left behind is no
// error of the dialog's.
class QuietNotFound {
 public:
  QuietNotFound() : old_(Basics::State().reportNotFound) { Basics::State().reportNotFound = false; }
  // Only -150 is cleared; another error code stays in the state for whoever reads it next.
  ~QuietNotFound() {
    if (Basics::State().code == kNotFound) Basics::ClearError();
    Basics::State().reportNotFound = old_;
  }
  QuietNotFound(const QuietNotFound&) = delete;
  QuietNotFound& operator=(const QuietNotFound&) = delete;

 private:
  bool old_;
};

bool Valid(const Select& s, int32_t index) { return index >= 0 && index < static_cast<int32_t>(s.items.size()); }

V3list::Item MakeItem(const NodeItem& node, int32_t level, uint32_t lineMask) {
  V3list::Item item;
  item.level = level;
  item.lineMask = lineMask;
  item.node = node;
  item.flags = V3list::kChildSide;
  // A node already known to have no children is marked at once, so Expand sends no request for it.
  if ((node.flags & Delver::kNoChildren) != 0) item.flags |= V3list::kNothing;
  return item;
}

// The list shows the nodes, nothing chosen yet.
void Fill(Select& s, const Nodes& nodes) {
  s.items.clear();
  for (const NodeItem& node : nodes) s.items.push_back(MakeItem(node, 0, 0));
  if (!s.items.empty()) s.items.back().flags |= V3list::kLast;
  s.selected = -1;
}

// The index must be valid. The edit's text stays as it is; SelectItem is the variant that also
// copies the name there.
void Choose(Select& s, int32_t index) {
  s.selected = index;
  s.chosen = s.items[static_cast<size_t>(index)].node;
  s.hasChosen = true;
  s.okEnabled = true;
}

// Drops an earlier choice too, so "Ok" cannot return a node that is no longer listed, and puts the
// user back in the edit with its text selected for another try.
void NothingFound(Select& s) {
  s.selected = -1;
  s.hasChosen = false;
  s.chosen = NodeItem{};
  s.okEnabled = false;
  s.focus = kEdit;
  s.selectEdit = true;
  s.defaultButton = kSearch;
}

// A listing of nodes as the search's answer: the first chosen, or none.
void Answered(Select& s, const Nodes& nodes) {
  Fill(s, nodes);
  if (s.items.empty()) {
    NothingFound(s);
    return;
  }
  Choose(s, 0);
  s.focus = kList;
  s.selectEdit = false;
}

// The index of the item listed directly under parent with the identifier.
int32_t ChildItem(const Select& s, int32_t parent, const Ident& id) {
  const int32_t level = s.items[static_cast<size_t>(parent)].level;
  // The first item at the parent's level or above ends its branch; deeper descendants are passed
  // over because only level + 1 counts as a direct child.
  for (int32_t i = parent + 1; Valid(s, i) && s.items[static_cast<size_t>(i)].level > level; ++i) {
    const V3list::Item& item = s.items[static_cast<size_t>(i)];
    if (item.level == level + 1 && item.node.id == id) return i;
  }
  return -1;
}

// The path from a given node down to the picked one, each step expanded;
// the index of the deepest item reached, -1 when the path starts at none
// of the listed nodes.
int32_t ShowPath(Select& s, const Nodes& path) {
  if (path.empty()) return -1;
  int32_t at = -1;
  for (int32_t i = 0; Valid(s, i); ++i) {
    if (s.items[static_cast<size_t>(i)].level == 0 && s.items[static_cast<size_t>(i)].node.id == path.front().id) {
      at = i;
      break;
    }
  }
  // path[0] is the top item found above, so the walk starts at step 1. Expand inserts behind at,
  // which therefore stays valid. When a step is not among the children, the deepest item reached
  // is returned, and the caller has to compare its identifier with the node it wanted.
  for (size_t step = 1; at >= 0 && step < path.size(); ++step) {
    if ((s.items[static_cast<size_t>(at)].flags & V3list::kExpanded) == 0) Expand(s, at);
    int32_t next = ChildItem(s, at, path[step].id);
    if (next < 0) break;
    at = next;
  }
  return at;
}

// Search over the given list: one of the nodes found below them is picked
// and shown where it stands under them.
bool SearchGiven(Select& s) {
  std::vector<NodeQuery::Param> params{NodeQuery::ModelParam(s.model)};
  for (const NodeItem& node : s.given) params.push_back(NodeQuery::Param{Task::kNode, node.id, ""});
  params.push_back(NodeQuery::TextParam(s.edit));
  params.push_back(NodeQuery::TextParam("INTERNAL"));
  Nodes found;
  {
    QuietNotFound quiet;
    if (!NodeQuery::Run("", "findNode", params, &found)) found.clear();
  }
  if (found.empty()) {
    NothingFound(s);
    return false;
  }
  NodeItem picked = found.front();
  // Leaving the picker without a choice returns with the list, the edit and the earlier choice
  // unchanged.
  if (found.size() > 1) {
    // Without the answer dialog the first one found is taken.
    if (H().foundPicker && !H().foundPicker(found, "Found", picked)) return false;
  }
  int32_t at = -1;
  // The picked node may stand below any of the given ones, so each is tried as the top until a
  // path can be shown in the list.
  for (const NodeItem& top : s.given) {
    Nodes path;
    if (NodeQuery::SubsumptionPath(s.model, top, picked, path) && !path.empty()) {
      at = ShowPath(s, path);
      if (at >= 0) break;
    }
  }
  if (at >= 0 && s.items[static_cast<size_t>(at)].node.id == picked.id) {
    Choose(s, at);
  } else {
    // Found, but not to be shown under the list: chosen all the same.
    s.selected = -1;
    s.chosen = picked;
    s.hasChosen = true;
    s.okEnabled = true;
  }
  s.edit = picked.name;
  s.defaultButton = kOk;
  s.focus = kList;
  s.selectEdit = false;
  return true;
}

bool Run(Select& s, NodeItem& node) {
  if (!H().runner) return false;
  // The runner's true is not enough: without a chosen node the caller's node stays unwritten.
  if (!H().runner(s) || !s.hasChosen) return false;
  node = s.chosen;
  return true;
}

}  // namespace

Runner InstallRunner(Runner runner) {
  // The old procedure is handed back so that a caller can install it again later.
  Runner old = std::move(H().runner);
  H().runner = std::move(runner);
  return old;
}

FoundPicker InstallFoundPicker(FoundPicker picker) {
  FoundPicker old = std::move(H().foundPicker);
  H().foundPicker = std::move(picker);
  return old;
}

std::string Caption(std::string_view className, std::string_view title) {
  if (!title.empty()) return std::string(title);
  return className == "LINKCLASS" ? "Select linkclass..." : "Select node...";
}

void Start(Select& s) {
  s.edit = s.proposal;
  s.okEnabled = false;
  s.hasChosen = false;
  s.defaultButton = kOk;
  s.focus = kEdit;
  s.selectEdit = false;
  s.items.clear();
  s.selected = -1;
  if (s.overList) {
    s.supersShown = false;
    Fill(s, s.given);
    if (!s.items.empty()) {
      Choose(s, 0);
      s.focus = kList;
    }
    return;
  }
  s.supersShown = true;
  // Search settles focus, buttons and choice itself, so its result is not needed here; an empty
  // proposal or "*" leaves the list empty until the user searches.
  if (!s.proposal.empty() && s.proposal != "*") Search(s);
}

bool Search(Select& s) {
  if (s.edit.empty()) return false;
  if (s.overList) return SearchGiven(s);
  Nodes found;
  {
    QuietNotFound quiet;
    if (!NodeQuery::Run("", "findNode",
                        {NodeQuery::ModelParam(s.model), NodeQuery::NodeByName(s.className),
                         NodeQuery::TextParam(s.edit), NodeQuery::TextParam("INTERNAL"), NodeQuery::TextParam("")},
                        &found)) {
      found.clear();
    }
  }
  Answered(s, found);
  return !found.empty();
}

bool Match(Select& s) {
  // Match works on a copy, so the edit keeps its text when no choice was made.
  std::string text = s.edit;
  if (!TokensDialog::Match(text, s.model)) return false;
  s.edit = text;
  s.focus = kSearch;
  s.defaultButton = kSearch;
  s.selectEdit = false;
  return true;
}

bool Supers(Select& s) {
  if (!s.hasChosen) return false;
  Nodes parents;
  if (!NodeQuery::Run("System", "supers", {NodeQuery::ModelParam(s.model), NodeQuery::NodeParam(s.chosen)},
                      &parents)) {
    return false;
  }
  // The parents replace the whole list and the first becomes the chosen node, so repeated calls
  // climb the hierarchy. A model-wide answer without parents clears the choice, while a failed
  // request above leaves everything as it was.
  Answered(s, parents);
  return !parents.empty();
}

void SelectItem(Select& s, int32_t index) {
  if (!Valid(s, index)) return;
  Choose(s, index);
  s.edit = s.chosen.name;
}

bool Expand(Select& s, int32_t index) {
  if (!Valid(s, index)) return false;
  V3list::Item& owner = s.items[static_cast<size_t>(index)];
  if ((owner.flags & (V3list::kExpanded | V3list::kNothing)) != 0) return false;
  Nodes children;
  // A failed request returns before any flag is set, so the item can be expanded again later.
  if (!NodeQuery::Children(s.model, owner.node, Basics::kNilId, children)) return false;
  V3list::Item& item = s.items[static_cast<size_t>(index)];
  const int32_t level = item.level + 1;
  uint32_t mask = item.lineMask;
  // Bit level - 1 stands for the line at that level. An item at level 1 with mask 1 gives its
  // children mask 3, but mask 2 when it is the last of its siblings, as its own line does not run
  // on past it.
  if ((item.flags & V3list::kLast) != 0 && item.level > 0) mask &= ~(1u << (item.level - 1));
  if (level <= 32) mask |= 1u << (level - 1);
  // An empty answer marks the item as having nothing below it, which stops further requests for
  // it.
  item.flags = static_cast<uint16_t>(item.flags | (children.empty() ? V3list::kNothing : V3list::kExpanded));
  std::vector<V3list::Item> batch;
  batch.reserve(children.size());
  for (const NodeItem& node : children) batch.push_back(MakeItem(node, level, mask));
  if (!batch.empty()) batch.back().flags |= V3list::kLast;
  s.items.insert(s.items.begin() + index + 1, batch.begin(), batch.end());
  // Items behind the insertion move down by the size of the batch, and the selection moves with
  // them.
  if (s.selected > index) s.selected += static_cast<int32_t>(batch.size());
  return !batch.empty();
}

bool Collapse(Select& s, int32_t index) {
  if (!Valid(s, index)) return false;
  V3list::Item& item = s.items[static_cast<size_t>(index)];
  if ((item.flags & V3list::kExpanded) == 0) return false;
  item.flags = static_cast<uint16_t>(item.flags & ~V3list::kExpanded);
  // last becomes the index just past the branch. With index 2 and last 5, items 3 and 4 go, and a
  // selection at 6 becomes 6 - (5 - 2 - 1) = 4.
  int32_t last = index + 1;
  while (Valid(s, last) && s.items[static_cast<size_t>(last)].level > item.level) ++last;
  s.items.erase(s.items.begin() + index + 1, s.items.begin() + last);
  if (s.selected >= last) {
    s.selected -= last - index - 1;
  } else if (s.selected > index) {
    SelectItem(s, index);  // the selected item went with the branch
  }
  return true;
}

bool Toggle(Select& s, int32_t index) {
  if (!Valid(s, index)) return false;
  if ((s.items[static_cast<size_t>(index)].flags & V3list::kExpanded) != 0) return Collapse(s, index);
  return Expand(s, index);
}

bool ClickAt(Select& s, int32_t index, int32_t x) {
  if (!Valid(s, index)) return false;
  const int32_t left = s.items[static_cast<size_t>(index)].level * kLevelWidth;
  // The right edge is exclusive: at level 2 the box covers x from 32 to 43.
  if (x < left || x >= left + kBoxSize) return false;
  return Toggle(s, index);
}

void TypedInList(Select& s, char c) {
  if (c == '+') {
    // With nothing selected the index is -1, which Expand and Collapse refuse.
    Expand(s, s.selected);
  } else if (c == '-') {
    // The cast keeps characters from 0x80 up from comparing as negative where char is signed, so
    // they count as text.
    Collapse(s, s.selected);
  } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {  // not a control key
    s.edit = std::string(1, c);
    s.defaultButton = kSearch;
  }
}

void EditFocused(Select& s) { s.defaultButton = kSearch; }

bool SelectNode(NodeItem& node, std::string_view proposal, std::string_view className,
                const NodeQuery::ModelRef& model, std::string_view title) {
  Select s;
  s.model = model;
  s.className = std::string(className);
  s.caption = Caption(className, title);
  s.proposal = std::string(proposal);
  return Run(s, node);
}

bool SelectFromList(NodeItem& node, const Nodes& list, std::string_view proposal, std::string_view title,
                    const NodeQuery::ModelRef& model) {
  Select s;
  s.model = model;
  s.caption = Caption("NODE", title);
  s.proposal = std::string(proposal);
  // With overList set, Start lists the given nodes and puts the proposal in the edit without
  // searching for it.
  s.overList = true;
  s.given = list;
  return Run(s, node);
}

bool SelectByName(NodeItem& node, const NodeItem& named, const NodeQuery::ModelRef& model) {
  Nodes answer;
  if (!NodeQuery::Run("System", "getNode", {NodeQuery::ModelParam(model), NodeQuery::NodeParam(named)}, &answer)) {
    return false;
  }
  return SelectFromList(node, answer, named.name, named.name + "...", model);
}

}  // namespace NodeSearch
