#include "network/VKnaming.h"

#include <cstdio>

#include "foundation/Basics.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"

namespace VKnaming {
namespace {

// Cloak names hold the names of their link's ends, which can be cloak nodes
// themselves; this bounds the nesting that damaged data could make endless.
constexpr int kMaxNesting = 8;
// Depth of naming calls under way: back to 0 when each returns.
int nesting = 0;

// The namespace context. A model and its byte copy share an identifier, so
// the model's handle is remembered too.
struct Context {
  bool known = false;
  const ClientRecord* client = nullptr;
  Handle model = 0;
  uint32_t modelId = 0;
  NodeId nameSpace = 0;
};
// The naming cache: lives for the process, emptied by Reset (on every
// change of name space and by tests).
Context context;

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// The name of a node's class c (see WriteClassName).
bool ClassNameOf(std::string& text, NodeId node, NodeId c, Handle model);
// The display name of a node from its record, read before.
bool WriteNameOf(std::string& text, NodeId node, const NodeRecord& record, Handle model, NodeId nameSpace);

NodeId ContextNameSpace(Handle model, ClientRecord* client) {
  SetContext(client, model);
  return context.nameSpace;
}

}  // namespace

void SetContext(ClientRecord* client, Handle model) {
  const uint32_t id = VKmodel::GetId(model);
  if (context.known && context.client == client && context.model == model && context.modelId == id) return;
  context.known = true;
  context.client = client;
  context.model = model;
  context.modelId = id;
  context.nameSpace = 0;
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  if (client == nullptr || hooks.clientNameSpace == nullptr || !VKmodel::IsOpen(model)) return;
  std::string text = hooks.clientNameSpace(client);
  if (text.empty() || text == kInternal) return;
  // Looking it up must not leave an error behind: a missing namespace is
  // simply none.
  const ErrorState saved = Basics::State();
  context.nameSpace = VKmodel::FindInNameSpace(model, text, 0);
  Basics::State() = saved;
}

void Reset() { context = Context(); }

void NameSpace(NodeId& node, Handle model, ClientRecord* client) { node = ContextNameSpace(model, client); }

bool WriteName(std::string& text, NodeId node, Handle model, ClientRecord* client) {
  return WriteNameIn(text, node, model, ContextNameSpace(model, client));
}

bool WriteName(std::string& text, NodeId node, const NodeRecord& record, Handle model, ClientRecord* client) {
  text.clear();
  return node != 0 && WriteNameOf(text, node, record, model, ContextNameSpace(model, client));
}

bool WriteNameIn(std::string& text, NodeId node, Handle model, NodeId nameSpace) {
  text.clear();
  if (node == 0) return false;
  // One read of the record serves the kind and both name lookups.
  NodeRecord record;
  if (!VKnode::GetRecord(model, node, record)) return WriteClassName(text, node, model);
  return WriteNameOf(text, node, record, model, nameSpace);
}

namespace {

bool WriteNameOf(std::string& text, NodeId node, const NodeRecord& record, Handle model, NodeId nameSpace) {
  if (record.flags & VKnode::kCloak) {
    if (nesting >= kMaxNesting) {
      text = "CLOAK";
      return true;
    }
    ++nesting;
    bool ok = VKrelation::CloakName(node, model, text);
    --nesting;
    return ok;
  }
  if (nameSpace != 0 && VKnode::WriteKindOrName(text, nameSpace, record, model)) return true;
  if (VKnode::WriteKindOrName(text, 0, record, model) && !text.empty()) return true;
  // The class word is the class unless it holds a base list.
  text.clear();
  return VKdbase::HasBaseList(record.flags) ? WriteClassName(text, node, model)
                                            : ClassNameOf(text, node, record.classWord, model);
}

}  // namespace

bool WriteClassName(std::string& text, NodeId node, Handle model) {
  text.clear();
  return ClassNameOf(text, node, VKnode::Class(model, node), model);
}

namespace {

bool ClassNameOf(std::string& text, NodeId node, NodeId c, Handle model) {
  if (c == 0 || c == VKmodel::SystemNode(model, VKbasic::kTopText)) return false;
  std::string name;
  VKnode::WriteKindOrName(name, 0, c, model);
  if (VKshortterm::IsShortTerm(node)) {
    text = "[" + name + ": " + Hex(node) + "]";
  } else {
    text = name;
  }
  return !text.empty();
}

}  // namespace

void NodeName(std::vector<std::string>& list, NodeId node, Handle model, ClientRecord* client) {
  const size_t before = list.size();
  std::string text;
  if (VKnode::Flags(model, node) & VKnode::kCloak) {
    if (VKrelation::CloakName(node, model, text)) list.push_back(text);
    return;
  }
  const NodeId nameSpace = ContextNameSpace(model, client);
  if (!(nameSpace != 0 && VKnode::CollectNames(list, nameSpace, node, model))) {
    VKnode::CollectNames(list, 0, node, model);
  }
  if (list.size() == before && WriteClassName(text, node, model)) list.push_back(text);
}

bool SetName(const std::string& text, NodeId node, Handle model, ClientRecord* client) {
  const NodeId nameSpace = ContextNameSpace(model, client);
  return nameSpace != 0 ? VKnode::SetNameIn(model, node, text, nameSpace) : VKnode::SetName(model, node, text);
}

bool FindNode(NodeId& node, const std::string& name, Handle model, ClientRecord* client) {
  const NodeId nameSpace = ContextNameSpace(model, client);
  node = nameSpace != 0 ? VKmodel::FindInNameSpace(model, name, nameSpace) : 0;
  if (node == 0) node = VKmodel::FindInNameSpace(model, name, 0);
  return node != 0;
}

std::string ErrorName(NodeId nameSpace, Handle model, NodeId node) {
  // Called while an error is being set: reading the names must not change it.
  const ErrorState saved = Basics::State();
  std::string text;
  if (VKmodel::IsOpen(model)) WriteNameIn(text, node, model, nameSpace);
  Basics::State() = saved;
  if (text.empty()) text = Hex(model) + ":" + Hex(node);
  return text;
}

}  // namespace VKnaming
