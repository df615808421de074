// The select dialog ("SEARCHNODE"): the user picks one node of a class
// ("NODE", "NODECLASS", "LINKCLASS" or "QUALIFIER") by searching the
// model for a name pattern, or one node of a given list (or below one of
// its nodes). Its list shows nodes as the browsers do (V3list items),
// each expandable to its children (System.subs).
//
// Select is the dialog's state, worked on by the procedures below; the
// view shows it after each of them (edit text, list, "Ok" enabled, the
// default button, the focus). The window that runs it is the view's: it
// installs the runner, and until then (and in tests) nothing is chosen.
//
// A search is silent about "Node class not found!" (-150: nothing has
// that name); every other failed request is reported by the query client.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/core/NodeQuery.h"
#include "inspector/core/V3list.h"

namespace NodeSearch {

using Delver::NodeItem;
using NodeQuery::Nodes;

// Controls of the dialog.
enum : int32_t {
  kOk = 1,
  kCancel = 2,
  kList = 110,
  kSearch = 111,
  kMatch = 112,
  kEdit = 200,
  kSupers = 235,
};

// Picks one of several found nodes (the answer dialog titled "Found");
// false when the user picked none.
using FoundPicker = std::function<bool(const Nodes& found, std::string_view title, NodeItem& picked)>;

struct Select {
  // Set before Start.
  NodeQuery::ModelRef model;
  std::string className{"NODE"};
  std::string caption;      // "Select node...", "Select linkclass..." or a given title
  std::string proposal;
  bool overList = false;    // choosing from given, not searching the model
  Nodes given;

  // What the view shows.
  std::string edit;
  std::vector<V3list::Item> items;
  int32_t selected = -1;
  bool hasChosen = false;
  NodeItem chosen;
  bool okEnabled = false;
  bool supersShown = true;
  int32_t defaultButton = kOk;
  int32_t focus = kEdit;
  bool selectEdit = false;  // the edit's text selected with the focus
};

// The runner shows the dialog over the state (Start first) and answers
// true when it ended with a chosen node ("Ok" or a double click).
using Runner = std::function<bool(Select& select)>;
// Installs a procedure; answers the one installed before.
Runner InstallRunner(Runner runner);
FoundPicker InstallFoundPicker(FoundPicker picker);

// The caption for a class without a given title.
std::string Caption(std::string_view className, std::string_view title);

// The dialog's start: over a given list the list shows it and its first
// node is chosen; by search, a proposal other than "" and "*" is searched
// at once.
void Start(Select& select);
// "&Search" with the edit's text; nothing is sent for an empty text.
// False when nothing was found (or sent).
bool Search(Select& select);
// "&Match": the tokens dialog on the edit's text; its choice becomes the
// edit's text.
bool Match(Select& select);
// "Su&pers": the parents of the chosen node fill the list.
bool Supers(Select& select);
// A list item selected: its node is the chosen one, its name the edit's.
void SelectItem(Select& select, int32_t index);
// The item's children listed below it (flag 4: none), or taken away again.
bool Expand(Select& select, int32_t index);
bool Collapse(Select& select, int32_t index);
bool Toggle(Select& select, int32_t index);
// A click at x (relative to the list) in the item's row: inside its box it
// toggles it.
bool ClickAt(Select& select, int32_t index, int32_t x);
// A character typed in the list: "+" and "-" expand and collapse the
// selected item; any other (but control characters) replaces the edit's
// text and makes "&Search" the default button.
void TypedInList(Select& select, char c);
// The edit got the focus: "&Search" is the default button.
void EditFocused(Select& select);

// The dialog for a class; true with the chosen node. title may be empty.
bool SelectNode(NodeItem& node, std::string_view proposal, std::string_view className,
                const NodeQuery::ModelRef& model, std::string_view title = "");
// The same over a given list, without searching the model.
bool SelectFromList(NodeItem& node, const Nodes& list, std::string_view proposal, std::string_view title,
                    const NodeQuery::ModelRef& model);
// System.getNode for the node (identifier and name); its answer offered
// with SelectFromList under the node's name and "..." as the title.
bool SelectByName(NodeItem& node, const NodeItem& named, const NodeQuery::ModelRef& model);

}  // namespace NodeSearch
