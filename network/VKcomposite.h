// Classification: places composite concepts in the class hierarchy.
//
// A composite concept is given by its bases (classes) and its criteria:
// links qualified by the category "criterion" or a qualifier below it, such
// as "defining". Classify makes a class node for the concept, gives it the
// criteria as links, and finds where it belongs: an existing equivalent
// class is used instead of a new one; the new class goes below the classes
// it specialises and above the classes that specialise it, and is named
// "(" + base + " which < " + link class + " " + head + ... + " >)".
// Reclassify adds a "conventional" link to a node and places it again.
//
// The category nodes "TopCategory", "grammatical", "sensible", "criterion",
// "defining" and "conventional" (and the optional "_hasBaseConcept") are
// looked up by name in the model; without the six nothing is classified
// (-152).
//
// Links are made and nodes deleted through the virtual machine's routines
// where it installed them (VKbasic::Hooks: createLink with its link tests,
// deleteNode); the sanction mechanism of the reasoning options
// (VKbasic::Options) is set to none for the calls the classification makes
// without sanctions. What it does can be followed through a trace hook the
// virtual machine installs. The extended pass (re-placing the subs of a
// changed class) is a server-wide switch (the server's "special" command).
//
// Helpers for meta models: a meta model holds other models as sub-models,
// and stands for their nodes by alias nodes (meta nodes) named by the
// sub-model's identifier and the node position.
#pragma once

#include <cstdint>
#include <string_view>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKgraph.h"

struct ClientRecord;

namespace VKcomposite {

using VKmodel::Handle;

// Classifications nest (a ONE-cardinality criterion classifies its head);
// deeper than this they end with -305 instead of exhausting the stack.
constexpr int kMaxNesting = 32;

// The concept graph holds the bases as vertices; the concept vertex (the
// first vertex with edges) holds the criteria as edges (label: link class,
// second label: qualifier) to the heads. On success the class is the new or
// the equivalent existing class; a concept with one base and no criteria
// gives that base and makes no node.
bool Classify(NodeId& classNode, const Graph* conceptGraph, Handle model, ClientRecord* client);
// With the qualifier "conventional" only: adds the link from the node to
// the head and places the node again; -301 when the link was implied.
bool Reclassify(NodeId node, NodeId head, NodeId qualifier, NodeId linkClass, Handle model, ClientRecord* client);

// The server-wide switch of the extended pass.
void SetExtended(bool on);
bool Extended();

// Lines of the trace (the virtual machine installs its writer).
struct Trace {
  void (*writeLine)(std::string_view text) = nullptr;
};
void InstallTrace(const Trace& trace);

// Meta models. The meta node of (sub-model, node) in the meta model; -71
// when the meta model does not hold the sub-model.
bool FindMetaNode(NodeId& node, GraphPair pair, Handle meta);
// The same, made (as an alias node) when missing; 0 on failure.
NodeId MetaNode(GraphPair pair, Handle meta);
// A link from a's meta node to b's (fast linking on for it).
bool AddMetaLink(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta, ClientRecord* client);
bool FindMetaLink(LinkId& link, GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta);
// Deletes the meta link; the checked form refuses (-50) a client that may
// not change the meta model. A missing link is no error.
bool DeleteMetaLinkChecked(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta,
                           ClientRecord* client);
bool DeleteMetaLink(GraphPair a, GraphPair b, NodeId linkClass, NodeId qualifier, Handle meta);
// Deletes the meta node of the pair with its links.
bool DeleteMetaNode(GraphPair pair, Handle meta, ClientRecord* client);
// The (model, node) an alias node stands for: the open model with the
// alias's model identifier (a sub-model of the alias's model first).
bool ResolveAlias(GraphPair& node, NodeId alias, Handle model);
// The node through which the parent holds the sub-model (0: none).
NodeId SubModelNode(Handle sub, Handle parent);

}  // namespace VKcomposite
