// What the virtual machine needs to know of the client a task runs for.
//
// The client record belongs to the server (its listener keeps one per
// connection); the machine never sees inside it. The server installs these
// hooks at start; until it does, every client is a read-write client
// without a project whose folders are "System" and "Models" in the
// program folder, and a model whose use ends is simply released.
//
// Folder texts are given as projects.xml writes them ("\" or "/" between
// folders, with or without a trailing separator); the machine resolves them
// through the platform layer.
#pragma once

#include <cstdint>
#include <string>

#include "modelstore/VKmodel.h"

struct ClientRecord;

namespace VMclient {

enum AccessLevel : int {
  kReadOnly = 0,
  kReadWrite = 1,
  kMainAdministrator = 2,
  kProjectAdministrator = 3,
};

// The lookup scope of the modules of the server's default System folder;
// a project's number is 10000 + the position of its element (from 1).
constexpr int32_t kDefaultScope = 10000;

// Every hook that takes a client is also called with nullptr: a task run
// without a client (tools, tests) is a client without a project.
struct Hooks {
  // The client's project number; 0 when it has chosen no project.
  int32_t (*projectNumber)(const ClientRecord* client) = nullptr;
  AccessLevel (*accessLevel)(const ClientRecord* client) = nullptr;
  // The System folder of the client's project: its "System" entry in
  // projects.xml relative to the project's home, or "System" under the
  // home; the default System folder when the client has no project.
  std::string (*systemFolder)(const ClientRecord* client) = nullptr;
  // The server's default System folder.
  std::string (*defaultSystemFolder)() = nullptr;
  // The Models folder of the client's project (the default one without).
  std::string (*modelsFolder)(const ClientRecord* client) = nullptr;
  // The client starts or ends its use of a model (the server keeps the
  // models each client uses; the end of the last use releases the model).
  void (*modelOpened)(VKmodel::Handle model, ClientRecord* client) = nullptr;
  void (*modelClosed)(VKmodel::Handle model, ClientRecord* client) = nullptr;
  // How answers are written: all names of each node, and text instances
  // without their quotes (both off when not installed).
  bool (*allNames)(const ClientRecord* client) = nullptr;
  bool (*unquote)(const ClientRecord* client) = nullptr;
  // The client uses the model (opened it, and has not closed it since);
  // the first model it uses (0: none). Without these every open model
  // counts as the client's, in the order of opening.
  bool (*usesModel)(const ClientRecord* client, VKmodel::Handle model) = nullptr;
  VKmodel::Handle (*firstModel)(const ClientRecord* client) = nullptr;
};
void InstallHooks(const Hooks& hooks);

// The hooks, or the defaults above.
int32_t ProjectNumber(const ClientRecord* client);
AccessLevel Access(const ClientRecord* client);
bool MayWrite(const ClientRecord* client);
std::string SystemFolder(const ClientRecord* client);
std::string DefaultSystemFolder();
std::string ModelsFolder(const ClientRecord* client);
void ModelOpened(VKmodel::Handle model, ClientRecord* client);
void ModelClosed(VKmodel::Handle model, ClientRecord* client);
bool AllNames(const ClientRecord* client);
bool Unquote(const ClientRecord* client);
// A model of the client: one it uses, or a sub-model (at any depth) of one.
bool IsClientModel(const ClientRecord* client, VKmodel::Handle model);
VKmodel::Handle FirstModel(const ClientRecord* client);

}  // namespace VMclient
