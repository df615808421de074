/*
 * Carries out a browser's commands by sending NodeQuery requests and bringing the tree list into
 * line with the answers. Attach hands the list callbacks that read the browser's model and
 * hierarchy; SetModel runs it and then settles the name space. Showing, moving and renaming nodes
 * change the list, and SelectionChanged copies the selected node into the state shared through
 * Delver::S(). The name space belongs to the current connection, so it is switched before nodes
 * are requested in another language.
 */
#include "inspector/core/V3browser.h"

#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/NodeEdit.h"

namespace V3browser {

namespace {

constexpr std::string_view kTopNode = "topNode";
constexpr std::string_view kDefaultHierarchy = "isSubclassOf";

// Requests whose failure is expected and not shown (a missing top node).
class Silent {
 public:
  Silent() : old_(Basics::State().reportErrors) { Basics::State().reportErrors = false; }
  // Restores the saved flag rather than setting true, so nested use works. The error state is
  // cleared as well, so that an expected failure leaves nothing behind.
  ~Silent() {
    Basics::State().reportErrors = old_;
    Basics::ClearError();
  }
  Silent(const Silent&) = delete;
  Silent& operator=(const Silent&) = delete;

 private:
  bool old_;
};

bool DefaultHierarchy(const BrowserRec& browser) {
  return Basics::IsNilId(browser.hierarchy.id) || Basics::IsZeroId(browser.hierarchy.id);
}

void SwitchNameSpace(std::string_view nameSpace) {
  ServerConnection* connection = Connection::Current();
  if (connection != nullptr && nameSpace != connection->nameSpace) Connection::SetNameSpace(nameSpace);
}

}  // namespace

// The callbacks keep the address of browser, so the record must stay where it is while its list is
// in use; a copied record needs its own Attach. Model and hierarchy are read at each call, but
// defaultHierarchy is a stored flag that must be set again when the hierarchy changes.
void Attach(BrowserRec& browser) {
  V3list::NodeSource& source = browser.list.source;
  BrowserRec* b = &browser;
  source.defaultHierarchy = DefaultHierarchy(browser);
  source.parents = [b](const Delver::NodeItem& node, V3list::Nodes& nodes) {
    return NodeQuery::Parents(b->model, node, b->hierarchy.id, nodes);
  };
  source.children = [b](const Delver::NodeItem& node, V3list::Nodes& nodes) {
    return NodeQuery::Children(b->model, node, b->hierarchy.id, nodes);
  };
  source.moveBefore = [b](const Delver::NodeItem& node, const Delver::NodeItem* successor,
                          const Delver::NodeItem& parent) {
    return NodeQuery::MoveBefore(b->model, node, successor, parent);
  };
  source.retract = [b](const Delver::NodeItem& node) { return NodeQuery::Retract(b->model, node); };
  source.topNode = [b](Delver::NodeItem& top) {
    Silent silent;
    return NodeQuery::FindNode(b->model, kTopNode, top);
  };
}

void SetModel(BrowserRec& browser, const NodeQuery::ModelRef& model) {
  browser.model = model;
  Delver::S().currentModel = model.id;
  Delver::S().modelName = model.name;
  V3list::Clear(browser.list);
  Attach(browser);
  BuildLanguageMenu(browser);
  // Comes after BuildLanguageMenu, which may have replaced browser.nameSpace.
  SwitchNameSpace(browser.nameSpace);
}

void BuildLanguageMenu(BrowserRec& browser) {
  browser.languages.clear();
  browser.checkedLanguage = 0;
  std::vector<std::string> names;
  // A failed request and an empty answer end alike: no menu, no checked command and the default
  // name space. ChooseLanguage then refuses every command.
  if (!NodeQuery::NameSpaces(browser.model, names) || names.empty()) {
    browser.nameSpace = std::string(Delver::kDefaultNameSpace);
    return;
  }
  browser.languages.push_back(std::string(Delver::kDefaultNameSpace));
  // At most 97 name spaces have a command; the rest are left out.
  for (const std::string& name : names) {
    // The limit is 598 - 501 = 97: at 97 entries one more is added, at 98 the loop stops, so the
    // last entry has command 598.
    if (browser.languages.size() > kLastLanguage - kFirstLanguage) break;
    browser.languages.push_back(name);
  }
  for (size_t i = 0; i < browser.languages.size(); ++i) {
    if (browser.languages[i] == browser.nameSpace) browser.checkedLanguage = kFirstLanguage + static_cast<uint32_t>(i);
  }
  // The browser's former name space is not offered by this model, so the first of the model's own
  // is taken. Entry 1 exists because names is not empty here.
  if (browser.checkedLanguage == 0) {
    browser.checkedLanguage = kFirstLanguage + 1;
    browser.nameSpace = browser.languages[1];
  }
}

// The node is taken by value, so it can be filled in without touching the caller's. A node with
// both identifier and name is used as it is, with no lookup; if a lookup fails, list and root stay
// unchanged.
bool ShowNode(BrowserRec& browser, Delver::NodeItem node, bool asRoot) {
  bool found = true;
  if (Basics::IsNilId(node.id) || Basics::IsZeroId(node.id)) {
    found = NodeQuery::FindNode(browser.model, node.name, node);
  } else if (node.name.empty()) {
    found = NodeQuery::GetNode(browser.model, node);
  }
  if (!found) return false;
  V3list::SetCentre(browser.list, node);
  if (asRoot) {
    browser.root = node;
    browser.hasRoot = true;
  }
  BrowserOpen::Activated(browser);
  return true;
}

void Activate(BrowserRec& browser) {
  Delver::State& s = Delver::S();
  s.currentModel = browser.model.id;
  s.modelName = browser.model.name;
  s.settings.language = browser.nameSpace;
  SwitchNameSpace(browser.nameSpace);
  SelectionChanged(browser);
}

void SelectionChanged(BrowserRec& browser) {
  Delver::State& s = Delver::S();
  s.hasFocus = V3list::SelectedNode(browser.list, s.focus);
}

bool ChooseLanguage(BrowserRec& browser, uint32_t command) {
  // With three entries, 501 to 503 are accepted and 504 is refused.
  if (command < kFirstLanguage || command - kFirstLanguage >= browser.languages.size()) return false;
  browser.checkedLanguage = command;
  browser.nameSpace = browser.languages[command - kFirstLanguage];
  Delver::S().settings.language = browser.nameSpace;
  SwitchNameSpace(browser.nameSpace);
  Delver::NodeItem node;
  if (!V3list::SelectedNode(browser.list, node)) return true;
  // Without a name ShowNode must fetch the node again, which brings its name in the new name
  // space; otherwise the old name would be kept.
  node.name.clear();
  return ShowNode(browser, node, false);
}

void SetHierarchy(BrowserRec& browser, const Delver::NodeItem& linkClass) {
  browser.hierarchy = linkClass;
  // The default hierarchy is held as the nil identifier, which DefaultHierarchy tests for.
  if (linkClass.name == kDefaultHierarchy) browser.hierarchy = Delver::NodeItem{Basics::kNilId, 0, 4, ""};
  browser.list.source.defaultHierarchy = DefaultHierarchy(browser);
  Delver::NodeItem node;
  if (V3list::SelectedNode(browser.list, node)) ShowNode(browser, node, false);
}

bool FromTop(BrowserRec& browser) {
  if (!browser.hasRoot) return false;
  Delver::NodeItem focus;
  // Read before SetCentre, which makes the root the centre and so gives up the old selection.
  bool hasFocus = V3list::SelectedNode(browser.list, focus);
  V3list::TreeList& list = browser.list;
  V3list::SetCentre(list, browser.root);
  if (!hasFocus) return true;
  int32_t at = V3list::Find(list, focus.id);
  if (at < 0) {
    NodeQuery::Nodes path;
    if (!NodeQuery::SubsumptionPath(browser.model, browser.root, focus, path)) return false;
    // Down the path: each node's item among the children of the one
    // before, expanded in turn.
    int32_t current = list.centre;
    for (const Delver::NodeItem& step : path) {
      // The path may begin with the root itself, which is already current.
      if (step.id == list.items[static_cast<size_t>(current)].node.id) continue;
      int32_t found = -1;
      for (int32_t i = current + 1; i < V3list::Count(list); ++i) {
        const V3list::Item& item = list.items[static_cast<size_t>(i)];
        // Leaves the subtree of current: with current on level 2, the next item on level 2 or less
        // ends the search. For the centre the bound is -1. The ParentItem test below then passes
        // over deeper descendants with the same node.
        if (i != current + 1 && item.level <= (current == list.centre ? -1 : list.items[static_cast<size_t>(current)].level)) {
          break;
        }
        if (item.node.id == step.id && V3list::ParentItem(list, i) == current) {
          found = i;
          break;
        }
      }
      if (found < 0) break;
      current = found;
      if (step.id == focus.id) break;
      // ExpandOne gets only the list, so the item to expand must be selected first. The index in
      // current is used again afterwards and relies on the item keeping its place.
      list.selected = current;
      V3list::ExpandOne(list);
    }
    at = V3list::Find(list, focus.id);
  }
  // If the walk ended early, the selection stays on the last item expanded.
  if (at >= 0) list.selected = at;
  SelectionChanged(browser);
  return true;
}

bool Drop(BrowserRec& browser, int32_t dragged, int32_t target) {
  V3list::TreeList& list = browser.list;
  if (dragged == target || dragged < 0 || target < 0 || dragged >= V3list::Count(list) ||
      target >= V3list::Count(list)) {
    return false;
  }
  // Only a child-side item has an old parent of its own in the list.
  if ((list.items[static_cast<size_t>(dragged)].flags & V3list::kChildSide) == 0) return false;
  int32_t oldParent = V3list::ParentItem(list, dragged);
  if (oldParent < 0) return false;
  // The three nodes are copies, because Relist changes the items they come from.
  const Delver::NodeItem node = list.items[static_cast<size_t>(dragged)].node;
  const Delver::NodeItem from = list.items[static_cast<size_t>(oldParent)].node;
  const Delver::NodeItem to = list.items[static_cast<size_t>(target)].node;
  if (!NodeQuery::MoveNode(browser.model, node, from, to)) return false;
  // Both listings anew, the later one first so that the earlier index
  // stays where it is. A target on the parent side shows no children.
  auto relist = [&list](int32_t index) {
    if (index == list.centre || (list.items[static_cast<size_t>(index)].flags & V3list::kChildSide) != 0) {
      V3list::Relist(list, index);
    }
  };
  relist(std::max(oldParent, target));
  relist(std::min(oldParent, target));
  // The target is looked up by identifier, as its index may have shifted. The same node can be
  // listed in several places, so only the item whose parent is the target is selected.
  int32_t to_at = V3list::Find(list, to.id);
  for (int32_t i = to_at + 1; to_at >= 0 && i < V3list::Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.id == node.id && V3list::ParentItem(list, i) == to_at) {
      list.selected = i;
      break;
    }
  }
  SelectionChanged(browser);
  return true;
}

bool Rename(BrowserRec& browser, const NameDialog& nameDialog) {
  Delver::NodeItem node;
  if (!V3list::SelectedNode(browser.list, node)) return false;
  // Adapts the argument order: NodeEdit passes the name first, nameDialog takes the title first.
  // The leading :: is needed because NameDialog alone means the function type of this namespace.
  auto ask = [&nameDialog](std::string& name, std::string_view title) {
    return nameDialog ? nameDialog(title, name) : ::NameDialog::Ask(name, title);
  };
  if (!NodeEdit::Rename(browser.model, node, ask)) return false;
  V3list::Rename(browser.list, node.name);
  SelectionChanged(browser);
  return true;
}

std::string CopyItem(const BrowserRec& browser) {
  Delver::NodeItem node;
  if (!V3list::SelectedNode(browser.list, node)) return "";
  return node.name + "\r\n";
}

}  // namespace V3browser
