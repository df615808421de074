/*
 * Answers the machine's questions about a client through installed function pointers, or with a
 * default where a pointer is null. Each pointer is tested on its own, so a partly filled Hooks
 * mixes installed answers with defaults. Most functions just pass the question on; IsClientModel
 * also searches upward through the parents of a model.
 */
#include "vm/VMclient.h"

#include <unordered_set>
#include <vector>

#include "platform/Folders.h"

namespace VMclient {
namespace {

// Lives for the process: installed once by the server (InstallHooks).
Hooks hooks;

}  // namespace

// Replaces the whole set: a hook left null here goes back to its default.
void InstallHooks(const Hooks& installed) { hooks = installed; }

int32_t ProjectNumber(const ClientRecord* client) {
  return hooks.projectNumber != nullptr ? hooks.projectNumber(client) : 0;
}

AccessLevel Access(const ClientRecord* client) {
  return hooks.accessLevel != nullptr ? hooks.accessLevel(client) : kReadWrite;
}

// Every level except kReadOnly may write, the two administrator levels included.
bool MayWrite(const ClientRecord* client) { return Access(client) != kReadOnly; }

std::string SystemFolder(const ClientRecord* client) {
  return hooks.systemFolder != nullptr ? hooks.systemFolder(client) : DefaultSystemFolder();
}

std::string DefaultSystemFolder() {
  return hooks.defaultSystemFolder != nullptr ? hooks.defaultSystemFolder()
                                              : platform::ProgramFolder() + "System/";
}

std::string ModelsFolder(const ClientRecord* client) {
  return hooks.modelsFolder != nullptr ? hooks.modelsFolder(client)
                                       : platform::ProgramFolder() + "Models/";
}

void ModelOpened(VKmodel::Handle model, ClientRecord* client) {
  if (hooks.modelOpened != nullptr) hooks.modelOpened(model, client);
}

void ModelClosed(VKmodel::Handle model, ClientRecord* client) {
  if (hooks.modelClosed != nullptr) {
    hooks.modelClosed(model, client);
  } else {
    // Only without a hook: an installed one decides itself when the last use is over, and the
    // model must not be released here as well.
    VKmodel::Release(model);
  }
}

bool AllNames(const ClientRecord* client) { return hooks.allNames != nullptr && hooks.allNames(client); }

bool Unquote(const ClientRecord* client) { return hooks.unquote != nullptr && hooks.unquote(client); }

// Cost: one hook call per model on the way up from the sub-model to a
// model the client uses; the parents are few.
bool IsClientModel(const ClientRecord* client, VKmodel::Handle model) {
  if (!VKmodel::IsOpen(model)) return false;
  if (hooks.usesModel == nullptr) return true;
  // With C a sub-model of B, B of A, and only A in use, the hook is asked for C, B and A in turn,
  // and the answer is true.
  std::vector<VKmodel::Handle> pending{model};
  std::unordered_set<VKmodel::Handle> seen;
  while (!pending.empty()) {
    const VKmodel::Handle m = pending.back();
    pending.pop_back();
    if (!seen.insert(m).second) continue;  // sub-models may form cycles
    if (hooks.usesModel(client, m)) return true;
    for (const auto& [parent, node] : VKmodel::Parents(m)) pending.push_back(parent);
  }
  return false;
}

VKmodel::Handle FirstModel(const ClientRecord* client) {
  if (hooks.firstModel != nullptr) return hooks.firstModel(client);
  VKmodel::Handle model = 0;
  return VKmodel::First(model) ? model : 0;
}

}  // namespace VMclient
