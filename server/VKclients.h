// The server's clients: one ClientRecord per connection, from accept to
// close. A record says who the client is (client program, user, peer),
// which project and models it uses, its rights, its namespace and its
// session (the connection's transport, with the session key).
//
// Rights. A client without a project works with the default level: read-
// write for a peer on the loopback address, Options::remoteAccess (read-
// only unless set) for others. Selecting a project grants the level that
// projects.xml gives the user (main administrator, project administrator,
// read-write or read-only), but a claimed user name proves nothing:
// - A user with a public key gets the granted level only once the client
//   has shown that it holds the private key: the session key was sent
//   encrypted with that public key, and a later request was read under the
//   session key (KeyProven). Until then its level is no more than the
//   default (and stays so on a project without a session key).
// - A user without a key gets administrator levels only from the loopback
//   address unless Options::remoteAdmins allows it; elsewhere an
//   administrator entry counts as an ordinary (read-write) user, and a main
//   administrator is no administrator at all.
// - A User element after a project was chosen drops the project (and its
//   level, key and limits): the new user must select it again. A refused
//   project leaves the client without one, at the default level.
// - A session key goes out in clear only to a key-less user on the loopback
//   address (or anywhere when Options::remotePlainKeys allows it); such a
//   request from another peer is refused as an invalid project. The log
//   says whenever a key went out in clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/RSA.h"
#include "modelstore/VKmodel.h"
#include "server/VKxml.h"
#include "vm/VMclient.h"

namespace VKbasic {
struct Hooks;
}

struct SessionRec;

namespace VKclients {

enum AccessLevel : uint8_t {
  kReadOnly = 0,
  kReadWrite = 1,
  kMainAdministrator = 2,
  kProjectAdministrator = 3,
};

constexpr int32_t kNoInactivityLimit = 86400;  // the start value: never reached (see the listener)

}  // namespace VKclients

// A model the client uses, with the number of its uses.
struct ClientModel {
  uint32_t uses = 0;
  VKmodel::Handle model = 0;
};

struct ClientRecord {
  // Widths of the texts (longer values are cut).
  static constexpr size_t kSourceSize = 20;
  static constexpr size_t kStartedSize = 20;  // a date and time text, 19 characters
  static constexpr size_t kNameSize = 40;  // the name width the clients and tools share
  static constexpr size_t kUserSize = 120;  // a user name as projects.xml holds it
  static constexpr size_t kModelNameSize = 320;  // a model's path within its project's folders

  uint32_t uid = 0;             // 1 for the first client since the start
  std::string source;           // the peer's address as text
  std::string started;          // date and time of the connection
  std::string clientName = "UNKNOWN";
  std::string user = "UNKNOWN";
  std::string project;          // empty: none chosen
  std::string language = "INTERNAL";  // the namespace names are read and written in
  std::vector<ClientModel> models;
  RSA::KeyHolder userKey;       // the user's public key from projects.xml, or none
  SessionRec* session = nullptr;  // owned: closed with the record
  DateTimeRec lastActivity;     // the start, and the end of every request
  bool secure = false;          // the project asks for a session key
  int32_t projectNumber = 0;    // 10000 + the project's position; 0: none
  int32_t activeTasks = 0;
  int32_t inactivityLimit = VKclients::kNoInactivityLimit;  // seconds; 0: none
  int32_t idleSeconds = 0;      // refreshed by the inactivity check
  int32_t lastResult = 0;       // code of the last query
  bool connected = true;
  bool allNames = false;        // answers give all names of each node
  bool unquote = false;         // text instances lose their quotes in answers
  uint8_t access = VKclients::kReadWrite;  // the level in force

  // Where the rights come from (see the top of this file).
  uint32_t address = 0;         // the peer's IPv4 address
  bool loopback = false;        // the peer is on 127.0.0.0/8
  uint8_t grantedAccess = VKclients::kReadWrite;  // what the project gives the user
  std::string userKeyText;      // the user's key as projects.xml holds it
  std::string keyProofFor;      // the user key the session key was sent under ("": in clear or none)
  bool keyProven = false;       // a request was read under the session key
};

namespace VKclients {

// Settings of the rights; see the top of this file.
struct Options {
  uint8_t remoteAccess = kReadOnly;  // default level of a peer not on the loopback address
  bool remoteAdmins = false;         // key-less administrators also from other peers
  bool remotePlainKeys = false;      // session keys in clear also to other peers
};
void SetOptions(const Options& options);
const Options& GetOptions();

// What closing a client and renumbering the projects also do: drop every
// loaded compiled module, empty the module symbol table and clear the
// Debugger window; the virtual machine's reload (VMexec::ReloadModules)
// unless another procedure is installed.
struct Hooks {
  void (*dropModules)() = nullptr;
};
void InstallHooks(const Hooks& hooks);

// What the virtual machine asks of a task's client (VMclient::InstallHooks):
// project number, level in force, folders and the models it uses, from
// these records and projects.xml.
VMclient::Hooks MachineHooks();

// What the network asks of a client (VKbasic::InstallHooks): its namespace
// text (the request's NameSpace) and whether it may change models (not at
// the read-only level). The other hooks are left as they are.
void FillNetworkHooks(VKbasic::Hooks& hooks);

// A new record at the end of the client list (logged "Connected"): UID the
// next number, the default texts, access the default level of the peer.
// The caller makes its session. False when no record could be made.
bool NewClient(ClientRecord*& client, std::string_view source, uint32_t address);
// Logs "Closed", closes the session (and its socket), releases every model
// once per use, removes the record and drops the loaded modules. client
// becomes nullptr.
void CloseClient(ClientRecord*& client);
bool AnyClient();
// The client list in connection order; Next after the last gives false.
bool FirstClient(ClientRecord*& client);
bool NextClient(ClientRecord*& client);

void SetClientName(std::string_view text, ClientRecord* client);
void SetUser(std::string_view text, ClientRecord* client);
void SetLanguage(std::string_view text, ClientRecord* client);
// Empty: accepted at once (no project). Else the project must exist and
// admit the user (projects.xml); accepted: logged "Project", the level, key,
// secure flag and inactivity limit set; refused: logged "Invalid Project",
// the client back without a project. No session key is made here.
bool SetProject(std::string_view text, ClientRecord* client);
void SetAllNames(bool flag, ClientRecord* client);

// Models a task opened or closed for the client (the virtual machine's
// hooks): counted uses; the last close releases the model once.
void ModelOpened(VKmodel::Handle model, ClientRecord* client);
void ModelClosed(VKmodel::Handle& model, ClientRecord* client);

// The default level of the client's peer.
uint8_t DefaultAccess(const ClientRecord* client);
// Back to no project at the default level (no key, no limit).
void DropProject(ClientRecord* client);
// The Project element of a request: SetProject, and on a secure project a
// session key when the connection has none yet.
VKxml::ProjectAnswer SelectProject(ClientRecord* client, std::string_view project, std::string& keyText,
                                   bool& keyEncrypted);
// A request was read under the session key (see the top of this file).
void KeyProven(ClientRecord* client);
// After projects were added or deleted: every client's project number is
// found again by its project's name (a client whose project is gone is
// left without one), and the loaded modules are dropped, since their
// scopes are project numbers.
void FollowProjects();
// The request reader's handlers of these, with dispatch as the query hook
// (the language handler does not reset the network's naming cache: a
// dispatcher that needs it wraps it).
VKxml::Handlers WireHandlers(decltype(VKxml::Handlers::dispatch) dispatch);

// The clock of activity times (local time of day).
void Now(DateTimeRec& now);

// The client's block of the status dump, one trace line each: UID, name,
// connection, rights, activity, start, peer, user, project, language and the
// models it uses.
void DumpClient(ClientRecord* client);

}  // namespace VKclients
