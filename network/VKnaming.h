// Names of nodes as the network shows them, and the namespace context of
// the current request.
//
// A client may work in a namespace: its request names a namespace node of
// the model (by its plain name), and names are then read and written as the
// node's texts in that namespace, falling back to the plain names. The
// context is computed for one client and one open model at a time and kept
// until either changes or the request ends (Reset). "INTERNAL", no client,
// or a name the model does not have mean no namespace. The client's
// namespace text comes from the server through VKbasic's hooks.
//
// Display names: a cloak node shows as the link it stands for, an alias node
// as "ALIAS", any other node as its text in the namespace, else its plain
// name, else a name made from its class.
#pragma once

#include <string>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

struct ClientRecord;

namespace VKnaming {

using VKmodel::Handle;

// The namespace text that means "no namespace".
constexpr const char* kInternal = "INTERNAL";

// The context: looked up again when the client, the model or the model's
// identifier differs from the ones remembered.
void SetContext(ClientRecord* client, Handle model);
// Forgets the context (before every request).
void Reset();
// The namespace node of the context (0: none).
void NameSpace(NodeId& node, Handle model, ClientRecord* client);

// The display name in the client's namespace.
bool WriteName(std::string& text, NodeId node, Handle model, ClientRecord* client);
// The display name in the namespace node (0: plain names).
bool WriteNameIn(std::string& text, NodeId node, Handle model, NodeId nameSpace);
// WriteName for a node whose record the caller has read (VKnode::GetRecord).
bool WriteName(std::string& text, NodeId node, const NodeRecord& record, Handle model, ClientRecord* client);
// For a node whose class is set and is not topText: a short-term node
// "[" + class name + ": " + position in hexadecimal + "]", any other the
// class's name. False otherwise.
bool WriteClassName(std::string& text, NodeId node, Handle model);
// All names of the node, appended: its cloak name; else all its texts in
// the namespace (or "CLOAK"/"ALIAS"); else all its plain names; else, when
// the list is still empty, the class name.
void NodeName(std::vector<std::string>& list, NodeId node, Handle model, ClientRecord* client);
// Sets the node's name in the client's namespace, or its plain name.
bool SetName(const std::string& text, NodeId node, Handle model, ClientRecord* client);
// The node of that name in the client's namespace, else of that plain name
// (0: none).
bool FindNode(NodeId& node, const std::string& name, Handle model, ClientRecord* client);

// The node namer of the error state: the model is a VKmodel::Handle, the
// node and the namespace NodeIds.
std::string ErrorName(NodeId nameSpace, Handle model, NodeId node);

}  // namespace VKnaming
