/*
 * Keeps the table of connected clients and decides the access level each one works at. A
 * connection enters through NewClient, requests then set its name, user, project and models, and
 * CloseClient gives everything back. The level in force is derived: project selection leaves a
 * granted level in the record, and ApplyGrant turns it into the working level according to what
 * has been proven about the user's key. The virtual machine, the network layer and the request
 * reader reach these records through sets of callbacks built near the end. All functions share one
 * module state, and record pointers stay valid until their client is closed.
 */
#include "server/VKclients.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/Session.h"
#include "platform/Clock.h"
#include "network/VKbasic.h"
#include "server/VKclientsInt.h"
#include "server/VKlog.h"
#include "server/VKprojects.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"

namespace VKclients {
namespace {

// Records are held by pointer so that growing or erasing the vector never moves them, and a
// ClientRecord* handed out stays good. now and nowUntil belong together: the first may be served
// only while the steady clock is below the second.
struct State {
  std::vector<std::unique_ptr<ClientRecord>> clients;  // in connection order
  uint32_t lastUid = 0;
  Options options;
  Hooks hooks;
  ClockProc clock = nullptr;
  DateTimeRec now;         // the last reading of the local time
  uint64_t nowUntil = 0;   // steady milliseconds until its second ends
};

State& Module() {
  // The client table: lives for the process; CloseClient frees each record,
  // ResetForTesting closes them all.
  static State state;
  return state;
}

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// A pointer that is not in the table, null included, gives the table's size. Callers test for that
// value before using the index.
size_t IndexOf(const ClientRecord* client) {
  auto& clients = Module().clients;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i].get() == client) return i;
  }
  return clients.size();
}

// The level in force: what the project grants, except that a user with a
// key gets no more than the default until the client proved it holds it.
void ApplyGrant(ClientRecord* client) {
  if (client->userKey == nullptr || (client->keyProven && client->keyProofFor == client->userKeyText)) {
    client->access = client->grantedAccess;
  } else {
    // The minimum works because the default is 0 or 1 unless an option raises it, and both
    // administrator levels have higher numbers. A remote main administrator (2) under the default
    // 0 works at 0 until the proof arrives, on the loopback address at 1. A user granted read-only
    // (0) stays at 0 in either case.
    client->access = std::min(client->grantedAccess, DefaultAccess(client));
  }
}

void DropLoadedModules() {
  if (Module().hooks.dropModules != nullptr) {
    Module().hooks.dropModules();
  } else {
    VMexec::ReloadModules();
  }
}

}  // namespace

void SetOptions(const Options& options) { Module().options = options; }

const Options& GetOptions() { return Module().options; }

void InstallHooks(const Hooks& hooks) { Module().hooks = hooks; }

void SetClockForTesting(ClockProc clock) { Module().clock = clock; }

void Now(DateTimeRec& now) {
  State& s = Module();
  if (s.clock != nullptr) {
    s.clock(now);
    return;
  }
  // Every request stamps its client, and reading the local time costs a
  // look at the time-zone file: the reading is kept until the steady clock
  // says the wall clock's second has changed.
  uint64_t steady = platform::SteadyMilliseconds();
  if (steady >= s.nowUntil) {
    DateTime::Now(s.now);
    // With the steady clock at 5000 and the wall clock 250 ms into its second, the reading serves
    // until 5750. The steady clock is read first, so a delay between the two readings ends the
    // period early, not late. The clamp keeps the period between 1 and 1000 ms. Callers within it
    // get identical times, milliseconds included.
    s.nowUntil = steady + static_cast<uint64_t>(1000 - std::clamp(s.now.milliseconds, 0, 999));
  }
  now = s.now;
}

void ResetForTesting() {
  while (!Module().clients.empty()) {
    // CloseClient sets the pointer it is given to null, so it gets a local copy and not the
    // table's own entry. It also erases that entry, which is what ends this loop.
    ClientRecord* client = Module().clients.front().get();
    CloseClient(client);
  }
  Module().lastUid = 0;
}

// Options are read at every call, so changing them affects the next grant or dropped project,
// while a level already stored in a record stays as it is.
uint8_t DefaultAccess(const ClientRecord* client) {
  return client->loopback ? static_cast<uint8_t>(kReadWrite) : Module().options.remoteAccess;
}

bool NewClient(ClientRecord*& client, std::string_view source, uint32_t address) {
  State& s = Module();
  auto record = std::make_unique<ClientRecord>();
  record->uid = ++s.lastUid;
  record->source = Cut(source, ClientRecord::kSourceSize);
  record->address = address;
  record->loopback = (address >> 24) == 127;
  record->access = record->grantedAccess = DefaultAccess(record.get());
  DateTimeRec now;
  Now(now);
  record->lastActivity = now;
  char started[ClientRecord::kStartedSize + 1];
  DateTime::StampTextOf(started, sizeof started, ':', '-', DateTime::kYearFirst, now);
  record->started = started;
  client = record.get();
  s.clients.push_back(std::move(record));
  VKlog::WriteLine(client->source, "Connected", client->uid);
  return true;
}

// The order matters: the log line needs the record's texts, the session and models are given back
// while the record still exists, and the erase then frees it. Any other pointer to this client
// dangles afterwards. A null client is ignored.
void CloseClient(ClientRecord*& client) {
  if (client == nullptr) return;
  State& s = Module();
  VKlog::WriteLine(client->clientName, "Closed", client->uid);
  client->userKey.reset();
  Session::Close(client->session);
  for (const ClientModel& entry : client->models) {
    // One release for every counted use: a model opened three times and closed once has uses 2 and
    // is released twice here. This bypasses ModelClosed, so no "Model closed" lines are logged.
    for (uint32_t i = 0; i < entry.uses; ++i) VKmodel::Release(entry.model);
  }
  client->models.clear();
  size_t at = IndexOf(client);
  if (at < s.clients.size()) s.clients.erase(s.clients.begin() + static_cast<std::ptrdiff_t>(at));
  client = nullptr;
  DropLoadedModules();
}

bool AnyClient() { return !Module().clients.empty(); }

bool FirstClient(ClientRecord*& client) {
  client = Module().clients.empty() ? nullptr : Module().clients.front().get();
  return client != nullptr;
}

// The position is searched anew each time. A closed client's pointer has become null, which ends
// the walk, so a loop that closes clients must fetch the next one before closing the current one.
bool NextClient(ClientRecord*& client) {
  size_t at = IndexOf(client);
  auto& clients = Module().clients;
  client = at + 1 < clients.size() ? clients[at + 1].get() : nullptr;
  return client != nullptr;
}

void SetClientName(std::string_view text, ClientRecord* client) {
  client->clientName = Cut(text, ClientRecord::kNameSize);
  VKlog::WriteLine(client->clientName, "Client", client->uid);
}

void SetUser(std::string_view text, ClientRecord* client) {
  client->user = Cut(text, ClientRecord::kUserSize);
  VKlog::WriteLine(client->user, "User", client->uid);
  // The rights came with the user: the new one selects the project again.
  if (!client->project.empty()) DropProject(client);
}

void SetLanguage(std::string_view text, ClientRecord* client) {
  client->language = Cut(text, ClientRecord::kNameSize);
}

// keyProven and keyProofFor are kept, because the session key belongs to the connection and
// outlives the project. If the same user key comes back with a later selection, the earlier proof
// still counts; with a different key ApplyGrant finds a mismatch and holds the level at the
// default.
void DropProject(ClientRecord* client) {
  client->project.clear();
  client->projectNumber = 0;
  client->grantedAccess = DefaultAccess(client);
  client->access = client->grantedAccess;
  client->userKey.reset();
  client->userKeyText.clear();
  client->secure = false;
  client->inactivityLimit = kNoInactivityLimit;
}

bool SetProject(std::string_view text, ClientRecord* client) {
  std::string name = Cut(text, ClientRecord::kNameSize);
  if (name.empty()) {
    DropProject(client);
    return true;
  }
  int32_t number = 0;
  // The selection gets the record because the checks below read the secure flag and user key it
  // leaves there. A refusal after this point must therefore clear the record again, even if
  // another project was in use before.
  bool accepted = VKprojects::SelectProject(number, name, client);
  // A key in clear goes only to this machine, unless a setting allows more.
  if (accepted && client->secure && !Session::HasKey(client->session) && client->userKey == nullptr &&
      !client->loopback && !Module().options.remotePlainKeys) {
    // A session that already has a key passes, since no key needs to be sent then.
    accepted = false;
  }
  if (!accepted) {
    VKlog::WriteLine(name, "Invalid Project", client->uid);
    DropProject(client);
    return false;
  }
  VKlog::WriteLine(name, "Project", client->uid);
  client->project = name;
  client->projectNumber = number;
  ApplyGrant(client);
  return true;
}

void SetAllNames(bool flag, ClientRecord* client) { client->allNames = flag; }

// There is one entry per model, and repeated opens only raise its count. New entries go to the
// end, so the front is the longest-held model, which the firstModel hook returns.
void ModelOpened(VKmodel::Handle model, ClientRecord* client) {
  VKlog::WriteLine(Cut(VKmodel::GetName(model), ClientRecord::kModelNameSize), "Model opened", client->uid);
  for (ClientModel& entry : client->models) {
    if (entry.model == model) {
      ++entry.uses;
      return;
    }
  }
  client->models.push_back(ClientModel{1, model});
}

// Each close that finds an entry releases the model once, not just the last one. After two opens,
// the first close leaves uses at 1 and the model still counts as used; the second removes the
// entry. The name is logged first, while the model is sure to be held.
void ModelClosed(VKmodel::Handle& model, ClientRecord* client) {
  VKlog::WriteLine(Cut(VKmodel::GetName(model), ClientRecord::kModelNameSize), "Model closed", client->uid);
  for (auto entry = client->models.begin(); entry != client->models.end(); ++entry) {
    if (entry->model != model) continue;
    if (entry->uses <= 1) client->models.erase(entry);
    else --entry->uses;
    VKmodel::Release(model);
    return;
  }
}

// keyText and keyEncrypted carry an answer only with kKeyMade. A project that is not secure, a
// client without a session, or a connection that already has a key ends in kAccepted with both
// untouched.
VKxml::ProjectAnswer SelectProject(ClientRecord* client, std::string_view project, std::string& keyText,
                                   bool& keyEncrypted) {
  if (!SetProject(project, client)) return VKxml::ProjectAnswer::kRefused;
  if (!client->secure || client->session == nullptr || Session::HasKey(client->session)) {
    return VKxml::ProjectAnswer::kAccepted;
  }
  // The key must exist before its text can be written. If either step fails the project is
  // dropped, so the client cannot go on working in a secure project without a key.
  if (!Session::NewKey(client->session) || !Session::KeyText(keyText, client->userKey.get(), client->session)) {
    VKlog::WriteLine(client->project, "Invalid Project", client->uid);
    DropProject(client);
    return VKxml::ProjectAnswer::kRefused;
  }
  keyEncrypted = client->userKey != nullptr;
  // The key is bound to the user key it was sent under: only a client that
  // holds that user's private key can read requests under it.
  client->keyProofFor = client->userKeyText;
  client->keyProven = false;
  if (!keyEncrypted) VKlog::WriteLine(client->project, "Session key sent in clear", client->uid);
  // SetProject has already applied the grant, but on the old proof. Now that the proof is reset, a
  // user with a key falls back to at most the default level until KeyProven is called.
  ApplyGrant(client);
  return VKxml::ProjectAnswer::kKeyMade;
}

// The flag is set even without a project, so that a later selection under the same user key takes
// effect at its full level.
void KeyProven(ClientRecord* client) {
  client->keyProven = true;
  if (!client->project.empty()) ApplyGrant(client);
}

// Only the number is refreshed; the granted level and key stay as they were at selection. Deleting
// a project ahead of the client's own lowers the number by one, for example from 10003 to 10002.
void FollowProjects() {
  for (auto& record : Module().clients) {
    ClientRecord* client = record.get();
    if (client->project.empty()) continue;
    XmlElement* element = nullptr;
    int32_t number = 0;
    if (VKprojects::FindProject(element, number, client->project)) {
      client->projectNumber = number;
    } else {
      DropProject(client);
    }
  }
  DropLoadedModules();
}

// A null client stands for work done without one: project number 0, read-write access and no
// models.
VMclient::Hooks MachineHooks() {
  VMclient::Hooks h;
  h.projectNumber = [](const ClientRecord* client) { return client != nullptr ? client->projectNumber : 0; };
  h.accessLevel = [](const ClientRecord* client) {
    // The cast carries the number over unchanged, so the two AccessLevel enums must agree value by
    // value.
    return static_cast<VMclient::AccessLevel>(client != nullptr ? client->access : uint8_t{kReadWrite});
  };
  h.systemFolder = [](const ClientRecord* client) { return VKprojects::FolderFor("System", client); };
  h.defaultSystemFolder = [] { return VKprojects::DefaultFolder("System"); };
  h.modelsFolder = [](const ClientRecord* client) { return VKprojects::FolderFor("Models", client); };
  h.modelOpened = [](VKmodel::Handle model, ClientRecord* client) {
    if (client != nullptr) ModelOpened(model, client);
  };
  h.modelClosed = [](VKmodel::Handle model, ClientRecord* client) {
    if (client != nullptr) {
      ModelClosed(model, client);
    } else {
      // Without a client no use was counted when the model opened, so it is released directly.
      VKmodel::Release(model);
    }
  };
  h.allNames = [](const ClientRecord* client) { return client != nullptr && client->allNames; };
  h.unquote = [](const ClientRecord* client) { return client != nullptr && client->unquote; };
  // Only models in the client's own list count here; their sub-models do not.
  h.usesModel = [](const ClientRecord* client, VKmodel::Handle model) {
    if (client == nullptr) return false;
    for (const ClientModel& entry : client->models) {
      if (entry.model == model) return true;
    }
    return false;
  };
  h.firstModel = [](const ClientRecord* client) {
    return client != nullptr && !client->models.empty() ? client->models.front().model : VKmodel::Handle{0};
  };
  return h;
}

namespace {

// Eight digits and the end mark are the most a 32-bit value needs, so 12 characters suffice. 10007
// gives "2717".
std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

void DumpClient(ClientRecord* client) {
  auto line = [](const std::string& text) { VMtrace::WriteLine(text); };
  line("UID: " + Hex(client->uid));
  line("  name: " + client->clientName);
  if (client->secure) {
    line(client->userKey != nullptr ? "  secure connection with authenticated user" : "  secure connection");
  }
  if (client->session != nullptr && Session::IsUtf8(client->session)) line("  UTF8 communication");
  if (client->session != nullptr && Session::IsXmlConform(client->session)) line("  XML conformant");
  if (client->unquote) line("  unquote text instances");
  switch (client->access) {
    case kReadOnly: line("  read-only access"); break;
    case kMainAdministrator: line("  main administrator access"); break;
    case kProjectAdministrator: line("  project administrator access"); break;
    default: line("  read-write access"); break;
  }
  if (client->inactivityLimit != 0) {
    line("  close connection after " + std::to_string(client->inactivityLimit) + " seconds of inactivity");
  }
  DateTimeRec now;
  Now(now);
  // The dump also stores the fresh idle time in the record, so it changes the client and cannot
  // take it as const.
  DateTime::SecondsSince(client->idleSeconds, client->lastActivity, now);
  line("  no activity during last " + std::to_string(client->idleSeconds) + " seconds");
  char last[ClientRecord::kStartedSize + 1];
  DateTime::StampTextOf(last, sizeof last, ':', '-', DateTime::kYearFirst, client->lastActivity);
  line(std::string("  last activity: ") + last);
  line("  started:  " + client->started);
  line("  source:   " + client->source);
  line("  user:     " + client->user);
  line("  project:  " + client->project);
  line("  language: " + client->language);
  if (client->allNames) line("  returns all names of each node");
  if (client->connected) {
    line("  uses the following models:");
    for (const ClientModel& entry : client->models) {
      line("    " + VKmodel::GetName(entry.model) + " (id: " + Hex(entry.model) +
           ", refs: " + std::to_string(entry.uses) + ")");
      for (VKmodel::Handle sub : VKmodel::SubModels(entry.model)) {
        line("      " + VKmodel::GetName(sub) + " (id: " + Hex(sub) + ")");
      }
    }
  } else {
    line("  disconnected, but still has active tasks!");
  }
  line("  #active tasks: " + std::to_string(client->activeTasks));
}

void FillNetworkHooks(VKbasic::Hooks& hooks) {
  hooks.clientNameSpace = [](const ClientRecord* client) {
    return client != nullptr ? client->language : std::string();
  };
  hooks.mayWrite = [](const ClientRecord* client, VKmodel::Handle) {
    // Work without a client may write, in line with the read-write level that MachineHooks reports
    // for it.
    return client == nullptr || client->access != kReadOnly;
  };
}

VKxml::Handlers WireHandlers(decltype(VKxml::Handlers::dispatch) dispatch) {
  VKxml::Handlers h;
  h.setClientName = [](ClientRecord* client, std::string_view name) { SetClientName(name, client); };
  h.setUser = [](ClientRecord* client, std::string_view user) { SetUser(user, client); };
  h.setLanguage = [](ClientRecord* client, std::string_view nameSpace) { SetLanguage(nameSpace, client); };
  // The project goes through SelectProject and not SetProject, because only the former makes the
  // session key a secure project needs. It and KeyProven fit the handler types directly; the
  // others need a wrapper that swaps the arguments.
  h.setProject = SelectProject;
  h.dispatch = dispatch;
  h.keyProven = KeyProven;
  return h;
}

}  // namespace VKclients
