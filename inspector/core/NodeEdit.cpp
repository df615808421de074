#include "inspector/core/NodeEdit.h"

#include "inspector/core/NameDialog.h"
#include "inspector/core/Task.h"

namespace NodeEdit {

namespace {

bool Ask(const NameDialog::Asker& asker, std::string& text, std::string_view title) {
  return asker ? asker(text, title) : NameDialog::Ask(text, title);
}

}  // namespace

bool Rename(const NodeQuery::ModelRef& model, Delver::NodeItem& node, const NameDialog::Asker& asker) {
  Delver::NodeItem current = node;
  if (!NodeQuery::GetNode(model, current)) return false;
  std::string name = current.name;
  // An emptied edit would take the node's name away: it is no new name.
  if (!Ask(asker, name, "Change...") || name.empty()) return false;
  if (!NodeQuery::ChangeName(model, current, name)) return false;
  current.name = name;
  node = current;
  return true;
}

bool NewNodes(const NodeQuery::ModelRef& model, const Delver::NodeItem& parent, int* made,
              const NameDialog::Asker& asker) {
  int count = 0;
  for (;;) {
    std::string name;
    if (!Ask(asker, name, "New...") || name.empty()) break;
    if (NodeQuery::Run("System", "newNode",
                       {NodeQuery::ModelParam(model), NodeQuery::NodeParam(parent), NodeQuery::TextParam(name)},
                       nullptr)) {
      ++count;
    } else if (Task::FailureCount() > 0) {
      break;  // the connection is gone: no name could be sent any more
    }
  }
  if (made != nullptr) *made = count;
  return count > 0;
}

}  // namespace NodeEdit
