// Naming nodes: a node renamed through the name dialog (the built-in
// changeNode), and new nodes made one after another under a parent
// (System.newNode) for as long as the user types names.
#pragma once

#include "inspector/core/NameDialog.h"
#include "inspector/core/NodeQuery.h"

namespace NodeEdit {

// System.getNode, the name dialog titled "Change..." with the node's name,
// then changeNode. True when renamed: the node then has the new name (and
// the identifier and flags getNode answered). Cancel, an empty name and a
// failed request (reported by the query client) leave it as it was.
// asker stands for the name dialog (empty: NameDialog::Ask).
bool Rename(const NodeQuery::ModelRef& model, Delver::NodeItem& node, const NameDialog::Asker& asker = {});

// The name dialog titled "New..." with an empty text, again and again
// until "Cancel" or an empty name; each name becomes a new node under the
// parent. A refused name (reported by the query client) is asked again;
// the loop ends when the connection is gone. True when at least one node
// was made; made (when given) counts them.
bool NewNodes(const NodeQuery::ModelRef& model, const Delver::NodeItem& parent, int* made = nullptr,
              const NameDialog::Asker& asker = {});

}  // namespace NodeEdit
