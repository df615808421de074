// What the Links and Sanctions windows show, and the state of the
// Connection dialog, without a display.
//
// The windows follow the focus node (the current browser's selected
// node): the Links window lists the links with the node as head
// (Delver.inLinks) and as tail (Delver.outLinks), the Sanctions window the
// sanctions stored on the node (Delver.localSanctions) and those it
// inherits (Delver.sanctions). Each link is one line, the names of tail,
// link class, qualifier and head joined by ".". A line keeps the four
// answer items it was made from, so that the change dialog is opened on
// those nodes and never on a re-reading of the text (a name may hold ".").
//
// Answer shape: the items form groups read in order. A group starts with
// its first unread item T:
//   - T a node (type 1; for the Links window also an instance, type 15):
//     T and the next three items are tail, link class, qualifier, head;
//   - else, when the next item is a link class (type 4): T is the tail (a
//     value) and the next three are link class, qualifier, head;
//   - else T is the link class, the next the qualifier and the one after
//     it the head; the tail is the head of the previous group (nil with an
//     empty name for the first group).
// A group cut short by the end of the answer is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Basics.h"
#include "inspector/core/Delver.h"
#include "inspector/core/NodeQuery.h"

namespace LinksWindow {

using Delver::NodeItem;

enum class Kind { Links, Sanctions };

// One link: its four nodes as the answer gave them.
struct Link {
  NodeItem tail, linkClass, qualifier, head;
};

// A line of a window: a heading ("---incoming---") or a link.
struct Line {
  std::string text;
  bool isLink = false;
  Link link;
};

// The links of an answer (see the top of this file).
std::vector<Link> Group(const NodeQuery::Nodes& items, Kind kind);
// tail "." link class "." qualifier "." head.
std::string LineText(const Link& link);

// What one window shows.
struct View {
  explicit View(Kind k) : kind(k) {}
  Kind kind;
  Ident shown = Basics::kNilId;  // the node shown; nil at start
  std::string shownName;         // its name and flags as shown (a rename
  uint32_t shownFlags = 0;       // keeps the node but changes the title)
  std::string title;
  std::vector<Line> lines;
};

// The window's title: "Links" or "Sanctions", then " - " and the node's
// name when there is a node, and " (abstract)" for an abstract node in
// the Links window.
std::string Title(Kind kind, const NodeItem* node);

// One idle pass of a window: while it is visible and the focus node is
// not the one shown (another node, or the same one renamed), the title and
// lines are made anew from the current model and the focus node. True when
// the view changed.
bool Refresh(View& view, bool visible);
// The next refresh makes the lines anew even for the same focus node
// (after a change of the links shown).
void Invalidate(View& view);

// ---- The Connection dialog ---------------------------------------------------

// One of the four parts of a search: an identifier (nil: any) and a name
// ("*" for any).
struct Part {
  Ident id = Basics::kNilId;
  std::string name{"*"};
  bool Any() const { return Basics::IsNilId(id); }
};

inline constexpr size_t kEndNameSize = 400;  // tail and head names
inline constexpr size_t kClassNameSize = 40;  // link class and qualifier names

struct Search {
  Ident model = Basics::kNilId;  // the model the parts belong to
  Part tail, linkClass, qualifier, head;
};

// The dialog's state, kept between openings.
Search& CurrentSearch();
// The dialog opens: for another model than before, link class and
// qualifier become any and tail and head the focus node (any without one).
void Start(Search& search, const Ident& model, const NodeItem* focus);
// A part set to a chosen node, or to any ("Ignore" checked).
void SetPart(Part& part, const NodeItem& node, size_t size);
void Ignore(Part& part);
void Swap(Search& search);
// tail " . " link class " . " qualifier " . " head.
std::string Text(const Search& search);

// The question asked before a search for every link of the model.
inline constexpr std::string_view kAllLinksQuestion =
    "Are you sure? Because you've specified that you want all links in the model. This may take a long time and "
    "possibly crash the system!";
// System.findLink (or findRelation) with the current model and the four
// parts (tail, link class, qualifier, head; nil for any). When all four
// are any the user is asked first; No sends nothing. True with the answer
// (the caller owns it) when the request succeeded.
bool Find(const Search& search, bool relation, NListRec*& answer);

}  // namespace LinksWindow
