/*
 * Turns each browser request into one query and its reply into plain nodes. The named requests
 * build their parameters with the small Param makers and pass them to Run, which begins the query,
 * adds the parameters in the order given, executes it and releases both reply and query. Requests
 * that want a single node go through First, which treats an empty answer as failure; those that
 * want a list pass the caller's vector straight to Run.
 */
#include "inspector/core/NodeQuery.h"

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/core/Task.h"

namespace NodeQuery {

// Copies the items, so the nodes outlive the reply, which Run disposes of right afterwards. A null
// reply gives an empty list.
void ToNodes(NListRec* reply, Nodes& nodes) {
  nodes.clear();
  if (reply == nullptr) return;
  nodes.reserve(static_cast<size_t>(reply->count));
  for (NListItem* item = reply->first; item != nullptr; item = item->next) {
    nodes.push_back(NodeItem{item->id, item->flags, item->type, Text::ToString(item->text)});
  }
}

bool Run(std::string_view module, std::string_view task, const std::vector<Param>& params, Nodes* answer) {
  Query* query = nullptr;
  if (!Task::BeginQuery(query, task, module)) return false;
  for (const Param& param : params) Task::AddParameter(query, param.type, param.id, param.text);
  NListRec* reply = nullptr;
  bool ok = Task::ExecuteList(reply, query);
  // Converted only on success, so a failed request leaves the caller's vector untouched; the reply
  // and the query are released either way.
  if (ok && answer != nullptr) ToNodes(reply, *answer);
  NList::Dispose(reply);
  Task::EndQuery(query);
  return ok;
}

// The server reads a model by its identifier alone and refuses a Model
// element with content.
Param ModelParam(const ModelRef& model) { return Param{Task::kModel, model.id, ""}; }
Param NodeParam(const NodeItem& node) {
  // Only these three types are sent as they are; a node of another type goes out as a plain node.
  int32_t type = node.type == Task::kLinkClass || node.type == Task::kQualifier || node.type == Task::kInstance
                     ? node.type
                     : Task::kNode;
  return Param{type, node.id, node.name};
}
Param NodeByName(std::string_view name) { return Param{Task::kNode, Basics::kZeroId, std::string(name)}; }
Param NilNode() { return Param{Task::kNode, Basics::kNilId, ""}; }
Param TextParam(std::string_view text) { return Param{Task::kText, Basics::kZeroId, std::string(text)}; }

namespace {

// The first item of an answer as a node.
bool First(bool ok, const Nodes& answer, NodeItem& node) {
  // The answer comes in by reference: callers pass the Run call and its output vector in one
  // argument list, and Run has filled the vector before this body reads it.
  if (!ok || answer.empty()) return false;
  node = answer.front();
  return true;
}

}  // namespace

bool OpenModel(std::string_view name, ModelRef& model) {
  Nodes answer;
  NodeItem first;
  if (!First(Run("System", "openModel", {TextParam(name)}, &answer), answer, first)) return false;
  model.id = first.id;
  // An answer without a text keeps the name that was asked for.
  model.name = first.name.empty() ? std::string(name) : first.name;
  return true;
}

bool CloseModel(const ModelRef& model) { return Run("System", "closeModel", {ModelParam(model)}, nullptr); }

bool Parents(const ModelRef& model, const NodeItem& node, const Ident& linkClass, Nodes& nodes) {
  // Nil and zero both mean the default hierarchy here; Children makes the same test.
  if (Basics::IsNilId(linkClass) || Basics::IsZeroId(linkClass)) return Run("System", "supers", {ModelParam(model), NodeParam(node)}, &nodes);
  return Run("System", "getHeads",
             {ModelParam(model), NodeParam(node), Param{Task::kNode, linkClass, ""}}, &nodes);
}

bool Children(const ModelRef& model, const NodeItem& node, const Ident& linkClass, Nodes& nodes) {
  if (Basics::IsNilId(linkClass) || Basics::IsZeroId(linkClass)) return Run("System", "subs", {ModelParam(model), NodeParam(node)}, &nodes);
  return Run("System", "getTails",
             {ModelParam(model), NodeParam(node), Param{Task::kNode, linkClass, ""}}, &nodes);
}

bool GetNode(const ModelRef& model, NodeItem& node) {
  Nodes answer;
  return First(Run("System", "getNode", {ModelParam(model), NodeParam(node)}, &answer), answer, node);
}

bool FindNode(const ModelRef& model, std::string_view name, NodeItem& node) {
  Nodes answer;
  return First(Run("", "findNode",
                   {ModelParam(model), NodeByName("NODE"), TextParam(name), TextParam("INTERNAL"), TextParam("1")},
                   &answer),
               answer, node);
}

bool MoveBefore(const ModelRef& model, const NodeItem& node, const NodeItem* successor, const NodeItem& parent) {
  // A null successor is sent as the nil node, so the parent keeps its position as the fourth
  // parameter.
  return Run("System", "moveBefore",
             {ModelParam(model), NodeParam(node), successor != nullptr ? NodeParam(*successor) : NilNode(),
              NodeParam(parent)},
             nullptr);
}

bool MoveNode(const ModelRef& model, const NodeItem& node, const NodeItem& oldParent, const NodeItem& newParent) {
  return Run("System", "moveNode", {ModelParam(model), NodeParam(node), NodeParam(oldParent), NodeParam(newParent)},
             nullptr);
}

bool Retract(const ModelRef& model, const NodeItem& node) {
  return Run("System", "retract", {ModelParam(model), NodeParam(node)}, nullptr);
}

bool ChangeName(const ModelRef& model, const NodeItem& node, std::string_view name) {
  return Run("", "changeNode", {ModelParam(model), NodeParam(node), TextParam(name)}, nullptr);
}

bool SubsumptionPath(const ModelRef& model, const NodeItem& top, const NodeItem& node, Nodes& path) {
  // Success with an empty path also answers true, so callers have to test path themselves.
  return Run("System", "getSubsumptionPath", {ModelParam(model), NodeParam(top), NodeParam(node)}, &path);
}

bool NameSpaces(const ModelRef& model, std::vector<std::string>& names) {
  // Collected in a local vector first, so names is cleared only once the request has succeeded.
  Nodes answer;
  if (!Run("NameSpace", "get", {ModelParam(model)}, &answer)) return false;
  names.clear();
  for (NodeItem& item : answer) names.push_back(std::move(item.name));
  return true;
}

}  // namespace NodeQuery
