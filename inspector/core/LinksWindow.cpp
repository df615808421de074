/*
 * Turns the focus node into the lines of a Links or Sanctions window, and runs the Connection
 * dialog's searches. Refresh compares the focus with what the view last showed, and on a
 * difference sends two requests, whose answers Group splits into links and AddLines appends under
 * their headings. The search side keeps one Search for the process, which Start resets for another
 * model and Find sends as a query.
 */
#include "inspector/core/LinksWindow.h"

#include "foundation/NList.h"
#include "inspector/core/Task.h"
#include "winframe/Alert.h"

namespace LinksWindow {

namespace {

// A group starts with a node: for the Links window an instance too.
bool StartsWithNode(const NodeItem& item, Kind kind) {
  return item.type == Task::kNode || (kind == Kind::Links && item.type == Task::kInstance);
}

NodeQuery::ModelRef CurrentModel() {
  const Delver::State& s = Delver::S();
  return NodeQuery::ModelRef{s.currentModel, s.modelName};
}

// The lines of one task's answer after their heading; a failed request has
// been reported and adds no lines.
void AddLines(View& view, std::string_view heading, std::string_view task, const NodeQuery::ModelRef& model,
              const NodeItem& node) {
  view.lines.push_back(Line{std::string(heading), false, {}});
  NodeQuery::Nodes answer;
  if (!NodeQuery::Run("Delver", task, {NodeQuery::ModelParam(model), NodeQuery::NodeParam(node)}, &answer)) return;
  for (Link& link : Group(answer, view.kind)) {
    // The text is built before the link is moved into the line, since the names cannot be relied
    // on after the move.
    std::string text = LineText(link);
    view.lines.push_back(Line{std::move(text), true, std::move(link)});
  }
}

NodeQuery::Param PartParam(const Part& part) {
  // The identifier alone decides: for a nil one the name, such as "*", is not sent.
  if (part.Any()) return NodeQuery::NilNode();
  return NodeQuery::Param{Task::kNode, part.id, part.name};
}

}  // namespace

// Walks the answer once, taking four items for a group with its own tail and three for one that
// reuses the previous head. For example, seven items (node, link class, qualifier, head, link
// class, qualifier, head) give two links: the first uses items 0 to 3, the second uses items 4 to
// 6 and takes item 3 as its tail. With only six items the second group is dropped.
std::vector<Link> Group(const NodeQuery::Nodes& items, Kind kind) {
  std::vector<Link> links;
  NodeItem previousHead{Basics::kNilId, 0, Task::kNode, ""};
  const size_t count = items.size();
  size_t i = 0;
  while (i < count) {
    const NodeItem& first = items[i];
    bool ownTail = StartsWithNode(first, kind) || (i + 1 < count && items[i + 1].type == Task::kLinkClass);
    size_t size = ownTail ? 4 : 3;
    // i is below count here, so the unsigned subtraction cannot wrap. Once passed, this check
    // covers the reads up to items[i + 2], also after the step over an own tail.
    if (count - i < size) break;  // cut short: nothing beyond the end is read
    Link link;
    if (ownTail) {
      link.tail = first;
      ++i;
    } else {
      link.tail = previousHead;
    }
    link.linkClass = items[i];
    link.qualifier = items[i + 1];
    link.head = items[i + 2];
    i += 3;
    previousHead = link.head;
    links.push_back(std::move(link));
  }
  return links;
}

std::string LineText(const Link& link) {
  return link.tail.name + "." + link.linkClass.name + "." + link.qualifier.name + "." + link.head.name;
}

std::string Title(Kind kind, const NodeItem* node) {
  std::string title = kind == Kind::Links ? "Links" : "Sanctions";
  if (node == nullptr) return title;
  title += " - " + node->name;
  if (kind == Kind::Links && (node->flags & Delver::kAbstract) != 0) title += " (abstract)";
  return title;
}

// A hidden window records nothing, so its first pass after being shown catches up with the focus
// in one go.
bool Refresh(View& view, bool visible) {
  if (!visible) return false;
  const Delver::State& s = Delver::S();
  const Ident focus = s.hasFocus ? s.focus.id : Basics::kNilId;
  const std::string name = s.hasFocus ? s.focus.name : std::string();
  const uint32_t flags = s.hasFocus ? s.focus.flags : 0;
  if (focus == view.shown && name == view.shownName && flags == view.shownFlags) return false;
  // Recorded before the requests go out, so a failed one is not repeated on each idle pass; the
  // headings stand alone until the focus changes or Invalidate is called.
  view.shown = focus;
  view.shownName = name;
  view.shownFlags = flags;
  view.lines.clear();
  if (Basics::IsNilId(focus)) {
    view.title = Title(view.kind, nullptr);
    return true;
  }
  const NodeItem node = s.focus;
  view.title = Title(view.kind, &node);
  const NodeQuery::ModelRef model = CurrentModel();
  if (view.kind == Kind::Links) {
    AddLines(view, "---incoming---", "inLinks", model, node);
    AddLines(view, "---outgoing---", "outLinks", model, node);
  } else {
    AddLines(view, "---local---", "localSanctions", model, node);
    AddLines(view, "---inherited---", "sanctions", model, node);
  }
  return true;
}

// An identifier no focus node has: the next refresh differs from it.
void Invalidate(View& view) { view.shown = Ident{-2, -2}; }

// ---- The Connection dialog ---------------------------------------------------

Search& CurrentSearch() {
  // Lives for the process: the Connection dialog's search, begun afresh for another model (Start).
  static Search search;
  return search;
}

void SetPart(Part& part, const NodeItem& node, size_t size) {
  part.id = node.id;
  part.name = Delver::Cut(node.name, size);
}

void Ignore(Part& part) { part = Part{}; }

// For the same model the search stays as it was and focus is ignored. Otherwise the parts start as
// any, and a given focus node then fills both tail and head.
void Start(Search& search, const Ident& model, const NodeItem* focus) {
  if (search.model == model) return;
  search = Search{};
  search.model = model;
  if (focus != nullptr) {
    SetPart(search.tail, *focus, kEndNameSize);
    SetPart(search.head, *focus, kEndNameSize);
  }
}

void Swap(Search& search) { std::swap(search.tail, search.head); }

std::string Text(const Search& search) {
  return search.tail.name + " . " + search.linkClass.name + " . " + search.qualifier.name + " . " + search.head.name;
}

bool Find(const Search& search, bool relation, NListRec*& answer) {
  answer = nullptr;
  // The question is reached only when all four parts are any, because the tests stop at the first
  // one that is set.
  if (search.tail.Any() && search.linkClass.Any() && search.qualifier.Any() && search.head.Any() &&
      !Alert::Ask(kAllLinksQuestion)) {
    return false;
  }
  Query* query = nullptr;
  if (!Task::BeginQuery(query, relation ? "findRelation" : "findLink", "System")) return false;
  const NodeQuery::ModelRef model{search.model, ""};
  // Parameters go by position: model, tail, link class, qualifier, head. The link dialogs' tasks
  // take the tail after the qualifier instead, so the two orders must not be mixed.
  for (const NodeQuery::Param& p : {NodeQuery::ModelParam(model), PartParam(search.tail), PartParam(search.linkClass),
                                    PartParam(search.qualifier), PartParam(search.head)}) {
    Task::AddParameter(query, p.type, p.id, p.text);
  }
  bool ok = Task::ExecuteList(answer, query);
  // Ends the query whether or not it succeeded; the early returns above have no open query to end.
  Task::EndQuery(query);
  return ok;
}

}  // namespace LinksWindow
