#include "vm/VMclient.h"

#include "platform/Folders.h"

namespace VMclient {
namespace {

Hooks hooks;

}  // namespace

void InstallHooks(const Hooks& installed) { hooks = installed; }

int32_t ProjectNumber(const ClientRecord* client) {
  return hooks.projectNumber != nullptr ? hooks.projectNumber(client) : 0;
}

AccessLevel Access(const ClientRecord* client) {
  return hooks.accessLevel != nullptr ? hooks.accessLevel(client) : kReadWrite;
}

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
    VKmodel::Release(model);
  }
}

}  // namespace VMclient
