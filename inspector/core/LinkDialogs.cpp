/*
 * Fills a link from chosen or listed nodes and sends it to the server as a System task. A dialog
 * starts with StartAdd or StartChange, the setters replace single parts, and Add or ChangeLink
 * then sends the result. The requests need the link's model set beforehand, which the two start
 * functions do.
 */
#include "inspector/core/LinkDialogs.h"

#include "inspector/core/NodeQuery.h"

namespace LinkDialogs {

namespace {

void Set(NodeItem& part, const NodeItem& node, size_t size) {
  part = node;
  part.name = Delver::Cut(node.name, size);
}

// Both are compared because parts with a zero identifier are told apart by name alone; flags and
// type do not count.
bool Same(const NodeItem& a, const NodeItem& b) { return a.id == b.id && a.name == b.name; }

// Link class, qualifier, tail, head, as the System tasks take a link.
void AddLinkParams(std::vector<NodeQuery::Param>& params, const Link& link) {
  // The tasks take parameters by position, and this order differs from Text, which puts the tail
  // first.
  for (const NodeItem* part : {&link.linkClass, &link.qualifier, &link.tail, &link.head}) {
    params.push_back(NodeQuery::NodeParam(*part));
  }
}

}  // namespace

Link& Current() {
  // Lives for the process: the link kept from one dialog to the next; tests empty it.
  static Link link;
  return link;
}

std::string Text(const Link& link) {
  return link.tail.name + " . " + link.linkClass.name + " . " + link.qualifier.name + " . " + link.head.name;
}

bool OkEnabled(const Link& link) {
  return !link.tail.name.empty() && !link.linkClass.name.empty() && !link.qualifier.name.empty() &&
         !link.head.name.empty();
}

void SetTail(Link& link, const NodeItem& node) { Set(link.tail, node, kEndNameSize); }
void SetLinkClass(Link& link, const NodeItem& node) { Set(link.linkClass, node, kClassNameSize); }
void SetQualifier(Link& link, const NodeItem& node) { Set(link.qualifier, node, kClassNameSize); }
void SetHead(Link& link, const NodeItem& node) { Set(link.head, node, kEndNameSize); }

void StartAdd(Link& link, const Ident& model, const NodeItem& focus) {
  // Must be tested before link.model is overwritten below. The tail is not in the loop because
  // SetTail replaces it whole, identifier included.
  if (link.model != model) {
    // Identifiers name nodes of one model only.
    for (NodeItem* part : {&link.linkClass, &link.qualifier, &link.head}) part->id = Basics::kZeroId;
  }
  link.model = model;
  SetTail(link, focus);
}

void StartChange(Link& link, const Ident& model, const LinksWindow::Link& listed) {
  link.model = model;
  SetTail(link, listed.tail);
  SetLinkClass(link, listed.linkClass);
  SetQualifier(link, listed.qualifier);
  SetHead(link, listed.head);
}

bool Add(const Link& link) {
  std::vector<NodeQuery::Param> params{NodeQuery::ModelParam({link.model, ""})};
  AddLinkParams(params, link);
  return NodeQuery::Run("System", "addLink", params, nullptr);
}

bool Delete(const Link& link) {
  std::vector<NodeQuery::Param> params{NodeQuery::ModelParam({link.model, ""})};
  AddLinkParams(params, link);
  return NodeQuery::Run("System", "deleteLink", params, nullptr);
}

Change ChangeLink(const Link& former, const Link& changed) {
  // The tail takes no part, so a different tail alone gives Unchanged. Names are compared as
  // stored: one cut to size and one left long count as different.
  if (Same(former.linkClass, changed.linkClass) && Same(former.qualifier, changed.qualifier) &&
      Same(former.head, changed.head)) {
    return Change::Unchanged;
  }
  // The request carries nine parameters: the model, four former parts, four new ones. The model
  // comes from former; the one in changed is not read.
  std::vector<NodeQuery::Param> params{NodeQuery::ModelParam({former.model, ""})};
  AddLinkParams(params, former);
  AddLinkParams(params, changed);
  return NodeQuery::Run("System", "changeLink", params, nullptr) ? Change::Changed : Change::Failed;
}

}  // namespace LinkDialogs
