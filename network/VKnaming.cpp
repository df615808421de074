#include "network/VKnaming.h"

#include <cstdio>

#include "foundation/Basics.h"
#include "modelstore/VKshortterm.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"

namespace VKnaming {
namespace {

// Cloak names hold the names of their link's ends, which can be cloak nodes
// themselves; this bounds the nesting that damaged data could make endless.
constexpr int kMaxNesting = 8;
int nesting = 0;

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

bool WriteName(std::string& text, NodeId node, Handle model, NodeId nameSpace) {
  text.clear();
  if (node == 0) return false;
  uint32_t flags = VKnode::Flags(model, node);
  if (flags & VKnode::kCloak) {
    if (nesting >= kMaxNesting) {
      text = "CLOAK";
      return true;
    }
    ++nesting;
    bool ok = VKrelation::CloakName(node, model, text);
    --nesting;
    return ok;
  }
  if (nameSpace != 0 && VKnode::WriteKindOrName(text, nameSpace, node, model)) return true;
  if (VKnode::WriteKindOrName(text, 0, node, model) && !text.empty()) return true;
  return WriteClassName(text, node, model);
}

bool WriteClassName(std::string& text, NodeId node, Handle model) {
  text.clear();
  NodeId c = VKnode::Class(model, node);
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

std::string ErrorName(NodeId nameSpace, Handle model, NodeId node) {
  // Called while an error is being set: reading the names must not change it.
  const ErrorState saved = Basics::State();
  std::string text;
  if (VKmodel::IsOpen(model)) WriteName(text, node, model, nameSpace);
  Basics::State() = saved;
  if (text.empty()) text = Hex(model) + ":" + Hex(node);
  return text;
}

}  // namespace VKnaming
