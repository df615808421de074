// Names of nodes as the network shows them: a node's text in a namespace,
// else its plain name, else a name made from its class. Cloak nodes show as
// the cloaked link, alias nodes as "ALIAS".
#pragma once

#include <string>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

namespace VKnaming {

using VKmodel::Handle;

// The display name of a node in the namespace node (0: plain names).
bool WriteName(std::string& text, NodeId node, Handle model, NodeId nameSpace);
// For a node whose class is set and is not topText: a short-term node
// "[" + class name + ": " + position in hexadecimal + "]", any other the
// class's name. False otherwise.
bool WriteClassName(std::string& text, NodeId node, Handle model);
// The node namer of the error state: the model is a VKmodel::Handle, the
// node and the namespace NodeIds.
std::string ErrorName(NodeId nameSpace, Handle model, NodeId node);

}  // namespace VKnaming
