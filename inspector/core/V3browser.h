// A model browser: one open model shown around a centre node in a tree
// list (V3list), with its root node, hierarchy, name space and language
// menu. This is the browser's model; the window (the view) holds one and
// hands it the user's commands. Several browsers of one model form a
// spawn chain; BrowserOpen.h opens, spawns and closes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Basics.h"
#include "inspector/core/Delver.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/V3list.h"

struct BrowserRec {
  NodeQuery::ModelRef model;
  Delver::NodeItem root;  // the model's top node
  bool hasRoot = false;
  Delver::NodeItem hierarchy{Basics::kNilId, 0, 4, ""};  // link class; nil: the default hierarchy
  std::string nameSpace{Delver::kDefaultNameSpace};
  // The language menu: "INTERNAL" (501) and the model's name spaces (502
  // onwards); empty when the model has none. checkedLanguage is the
  // checked command.
  std::vector<std::string> languages;
  uint32_t checkedLanguage = 0;
  BrowserRec* previous = nullptr;  // spawn chain of the same model
  BrowserRec* next = nullptr;
  Delver::Placement placement;
  bool active = false;
  V3list::TreeList list;
  void* view = nullptr;  // the window of the view, if any
};

namespace V3browser {

// Language menu commands: "INTERNAL", then at most 97 name spaces.
inline constexpr uint32_t kFirstLanguage = 501;
inline constexpr uint32_t kLastLanguage = 598;

// The browser's node source: its model and hierarchy.
void Attach(BrowserRec& browser);
// The model becomes the browser's (and the current model); the language
// menu is built, and its name space is switched to when it yields one.
void SetModel(BrowserRec& browser, const NodeQuery::ModelRef& model);
// The language menu from NameSpace.get.
void BuildLanguageMenu(BrowserRec& browser);
// Fills the node in (by name with findNode when it has no identifier,
// with System.getNode when it has no name) and makes it the centre (and
// the root, when asked); the browser becomes current. False when not
// found.
bool ShowNode(BrowserRec& browser, Delver::NodeItem node, bool asRoot);
// The browser is activated: current browser, model, focus node, name space.
void Activate(BrowserRec& browser);
// The list's selection changed: the browser is current, the selected
// node the focus node.
void SelectionChanged(BrowserRec& browser);
// A language command (501 to 598).
bool ChooseLanguage(BrowserRec& browser, uint32_t command);
// A hierarchy link class ("isSubclassOf": back to the default one); the
// selected node is shown again as centre.
void SetHierarchy(BrowserRec& browser, const Delver::NodeItem& linkClass);
// The root is the centre again; the path down to the focus node is
// expanded unless it is listed, and its item selected.
bool FromTop(BrowserRec& browser);
// A drag from item dragged to item target: the dragged node (a child-side
// item: the item it is listed under is its old parent) is moved under the
// target's node (System.moveNode); both listings are made anew and the
// moved item selected. The centre and parent-side items are not moved.
bool Drop(BrowserRec& browser, int32_t dragged, int32_t target);
// Rename of the selected item's node (NodeEdit::Rename: fetched anew, the
// name dialog titled "Change..." with its current name, then the built-in
// changeNode); on success the item shows the new name. An empty nameDialog
// stands for NameDialog::Ask.
using NameDialog = std::function<bool(std::string_view title, std::string& name)>;
bool Rename(BrowserRec& browser, const NameDialog& nameDialog);
// The selected item's name and a line end (Copy Item).
std::string CopyItem(const BrowserRec& browser);

}  // namespace V3browser
