#include "server/VKcommands.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/DateRec.h"
#include "foundation/DateTime.h"
#include "foundation/FileDateTime.h"
#include "foundation/NList.h"
#include "foundation/RandomFile.h"
#include "foundation/Session.h"
#include "foundation/StringUtil.h"
#include "foundation/Text.h"
#include "foundation/VersionInfo.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKmodel.h"
#include "modelstore/VKtext.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "network/VKmatcher.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "server/VKclients.h"
#include "server/VKprojects.h"
#include "vm/VKcode.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/code/Opcodes.h"

namespace VKcommands {
namespace {

using VKmodel::Handle;

// Error codes of the commands.
constexpr int32_t kFailed = -2;
constexpr int32_t kSystemNode = -11;
constexpr int32_t kInvalidProject = -20;
constexpr int32_t kNoAccess = -50;
constexpr int32_t kFileMissing = -54;
constexpr int32_t kNotWritable = -55;
constexpr int32_t kCopyFailed = -64;
constexpr int32_t kDeleteFailed = -65;
constexpr int32_t kModelOpen = -67;
constexpr int32_t kBackupFailed = -68;
constexpr int32_t kRestoreFailed = -69;
constexpr int32_t kMissing = -100;
constexpr int32_t kUnknownWord = -101;
constexpr int32_t kNoModel = -102;
constexpr int32_t kNoNode = -150;
constexpr int32_t kNoLinkClass = -151;
constexpr int32_t kNoQualifier = -152;
constexpr int32_t kNameUsed = -153;

// Widths of the text arguments (characters).
constexpr size_t kWord = 10;
constexpr size_t kName = 40;
constexpr size_t kUser = 120;
constexpr size_t kSwitch = 20;
constexpr size_t kPath = 260;
constexpr size_t kSearch = 400;
constexpr size_t kTaskText = 256;   // one enumTasks answer
constexpr size_t kDateText = 40;
constexpr size_t kAnyLength = static_cast<size_t>(-1);  // no cut: the value is taken whole

// The walk of enumModels over a Models or Archives folder: sub-folders at
// most this deep, and at most this many entries looked at in all (each
// costs a look at the disk on the server's one thread, and each listed one
// an item of a Reply). Symbolic links to folders are not followed, so the
// walk can neither leave the folder nor come round to it again.
constexpr int kMaxFolderDepth = 32;
// Entries one enumModels looks at: bounds how long a huge tree holds the server's one thread.
constexpr size_t kMaxListedEntries = 65536;

// ---- Arguments ----

std::string ItemText(const NListItem* item, size_t width) {
  if (item == nullptr || item->text == nullptr) return std::string();
  std::string_view text = Text::View(item->text);
  return std::string(text.substr(0, std::min(width, text.size())));
}

// The request's arguments, read front to back.
class Arguments {
 public:
  explicit Arguments(NListRec* list) : next_(list != nullptr ? list->first : nullptr) {}
  const NListItem* Next() {
    const NListItem* item = next_;
    if (item != nullptr) next_ = item->next;
    return item;
  }
  const NListItem* Peek() const { return next_; }
  bool Text(std::string& text, size_t width) {
    const NListItem* item = Next();
    text = ItemText(item, width);
    return item != nullptr;
  }

 private:
  const NListItem* next_;
};

bool Missing(std::string_view text = "") {
  Basics::SetError(kMissing, text);
  return false;
}

bool Refuse(int32_t code, std::string_view text) {
  Basics::SetError(code, text);
  return false;
}

// ---- Answers ----

void AnswerText(NListRec* answer, std::string_view text, const ClientRecord* client) {
  Text::Holder item(Text::FromString(text));
  NList::Add(answer, item.get(), Basics::kZeroId, 0, NList::kText, client->unquote);
}

Ident IdOf(Handle model, NodeId node) {
  return Ident{static_cast<int32_t>(model), static_cast<int32_t>(node)};
}

void AnswerNode(NListRec* answer, Handle model, NodeId node, int32_t type, int32_t flags, std::string_view text,
                const ClientRecord* client) {
  Text::Holder item(Text::FromString(text));
  NList::Add(answer, item.get(), IdOf(model, node), flags, type, client->unquote);
}

// ---- Rights ----

bool MayWrite(const ClientRecord* client) { return client->access != VKclients::kReadOnly; }

bool IsAdministrator(const ClientRecord* client) {
  return client->access == VKclients::kMainAdministrator || client->access == VKclients::kProjectAdministrator;
}

// The model is one the client uses, or a sub-model (at any depth) of one.
bool UsesModel(const ClientRecord* client, Handle model) {
  if (model == 0 || !VKmodel::IsOpen(model)) return false;
  std::vector<Handle> todo{model};
  std::vector<Handle> seen;
  while (!todo.empty()) {
    Handle m = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
    seen.push_back(m);
    for (const ClientModel& entry : client->models) {
      if (entry.model == m) return true;
    }
    for (const auto& [parent, node] : VKmodel::Parents(m)) todo.push_back(parent);
  }
  return false;
}

// The model an item names (the model itself for node 0, else the sub-model
// the node stands for); -102 naming the identifier when it is none of the
// client's.
Handle ItemModel(const NListItem* item, ClientRecord* client) {
  GraphPair pair{static_cast<uint32_t>(item->id.model), static_cast<uint32_t>(item->id.position)};
  Handle model = UsesModel(client, pair.model) ? VMbuiltins::ResolveNodePair(pair) : 0;
  if (model == 0) Refuse(kNoModel, Basics::IdToText(item->id));
  return model;
}

bool NodeExists(Handle model, NodeId node) {
  NodeRecord record;
  bool found = node != 0 && VKdbase::GetNode(VKmodel::Database(model), node, record);
  if (!found) Basics::ClearError();
  return found;
}

// The node of an item: by its identifier (in the model, or in another model
// of the client's that the identifier names), else by its text as a name.
bool ItemNode(const NListItem* item, Handle& model, NodeId& node, ClientRecord* client) {
  node = 0;
  Ident id = item->id;
  if (id.position != 0 && id.position != -1) {
    Handle in = id.model == 0 ? model : static_cast<Handle>(id.model);
    if (in != model && !UsesModel(client, in)) return false;
    if (!NodeExists(in, static_cast<NodeId>(id.position))) return false;
    model = in;
    node = static_cast<NodeId>(id.position);
    return true;
  }
  std::string name = ItemText(item, kSearch);
  if (name.empty()) return false;
  bool found = VKnaming::FindNode(node, name, model, client) && node != 0;
  if (!found) Basics::ClearError();
  return found;
}

std::string NameOf(NodeId node, Handle model, ClientRecord* client) {
  std::string text;
  VKnaming::WriteName(text, node, model, client);
  return text;
}

// The flags byte of a node item: 0x10 cardinality ONE, 0x08 abstract, 0x04
// system node, 0x02 topNode, else 0x01 without subclasses.
int32_t NodeItemFlags(Handle model, NodeId node) {
  uint32_t flags = VKnode::Flags(model, node);
  int32_t byte = 0;
  if (flags & VKnode::kCardinalityOne) byte |= 0x10;
  if (flags & VKnode::kAbstract) byte |= 0x08;
  if (flags & VKnode::kSystem) byte |= 0x04;
  if (node == VKmodel::SystemNode(model, VKbasic::kTopNode)) {
    byte |= 0x02;
  } else if (!VKnet::HasSubs(node, model)) {
    byte |= 0x01;
  }
  return byte;
}

// The kind a node is answered as.
int32_t NodeKind(Handle model, NodeId node) {
  uint32_t flags = VKnode::Flags(model, node);
  if (flags & VKnode::kLinkClass) return NList::kLinkClass;
  if (flags & VKnode::kQualifier) return NList::kQualifier;
  if (flags & VKnode::kValue) return NList::kInstance;
  return NList::kNode;
}

// ---- Paths ----

bool IsFullPath(std::string_view name) {
  return (!name.empty() && (name[0] == '\\' || name[0] == '/')) || (name.size() >= 2 && name[1] == ':');
}

// A relative name that stays inside its folder: not empty, no ".." part.
bool IsContained(std::string_view name) {
  if (name.empty() || IsFullPath(name)) return false;
  while (!name.empty()) {
    size_t end = name.find_first_of("\\/");
    if (name.substr(0, end) == "..") return false;
    name = end == std::string_view::npos ? std::string_view() : name.substr(end + 1);
  }
  return true;
}

std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool Exists(const std::string& path) { return platform::FileExists(platform::ResolvePath(path)); }

// The rollback journal beside a model file belongs to the model store: it
// is no model of its own, and deleting or replacing it would lose what it
// protects. The commands treat it as a file that is not there.
bool IsJournal(const std::string& path) {
  const std::string suffix = RandomFile::JournalPath("");
  return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         Exists(path.substr(0, path.size() - suffix.size()));
}

// A file in the client project's Archives folder, as ModelFilePath gives
// one in its Models folder (inside it also once links are followed).
bool ArchiveFilePath(std::string_view given, std::string& path, const ClientRecord* client) {
  if (IsFullPath(given)) {
    if (client->access != VKclients::kMainAdministrator) return Refuse(kFileMissing, given);
    path = Slashed(std::string(given));
  } else if (std::string folder = VKprojects::FolderFor("Archives", client);
             IsContained(given) && platform::LiesInside(folder + std::string(given), folder)) {
    path = Slashed(folder + std::string(given));
  } else {
    return Refuse(kFileMissing, given);
  }
  return !IsJournal(path) || Refuse(kFileMissing, given);
}

bool ModelFilePath(std::string_view given, std::string& name, std::string& path, const ClientRecord* client) {
  if (!VKprojects::ModelFilePath(name, given, path, client)) return false;
  return !IsJournal(path) || Refuse(kFileMissing, given);
}

bool SameFile(const std::string& a, const std::string& b) {
  return platform::ResolvePath(a) == platform::ResolvePath(b);
}

// Makes the folders of a file's path.
void MakeFolders(const std::string& path) {
  std::string native = platform::ResolvePath(path);
  for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
    std::string folder = native.substr(0, at);
    if (!platform::IsFolder(folder)) platform::CreateFolder(folder);
  }
}

// Copies a model file over another. A journal left beside the destination
// by a write-back that never finished belongs to the file being replaced:
// it goes first, so that opening the new file never plays it back.
bool CopyFileOver(const std::string& from, const std::string& to) {
  std::string target = platform::ResolvePath(to);
  std::string journal = RandomFile::JournalPath(target);
  if (platform::FileExists(journal) && !platform::RemoveFile(journal)) return false;
  return platform::CopyFile(platform::ResolvePath(from), target);
}

// The namespace files of a model: the names of its namespace nodes that
// are files beside it (names that stay beside it only).
std::vector<std::string> NameSpaceFiles(Handle model) {
  std::vector<std::string> names;
  std::vector<NodeId> nodes;
  if (!VKbasic::CollectNameSpaces(model, nodes)) return names;
  for (NodeId node : nodes) {
    std::string name;
    if (VKnaming::WriteNameIn(name, node, model, 0) && IsContained(name) &&
        name.find_first_of("\\/") == std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

std::string Beside(const std::string& path, const std::string& name) {
  return platform::FolderContaining(platform::ResolvePath(path)) + "/" + name;
}

// A namespace file beside a model, unless it is a link leading elsewhere.
bool BesideFile(const std::string& path, const std::string& name) {
  std::string file = Beside(path, name);
  return platform::FileExists(file) && platform::LiesInside(file, platform::FolderContaining(file));
}

// Copy(source, destination): the source model file with the namespace
// files found beside it. failure is the code of a failed copy.
bool Copy(const std::string& source, const std::string& destination, std::string_view sourceText, int32_t failure,
          const ClientRecord* client) {
  if (!MayWrite(client)) return Refuse(kNoAccess, sourceText);
  if (!Exists(source)) return Refuse(kFileMissing, sourceText);
  if (SameFile(source, destination)) return Refuse(failure, sourceText);
  // An open destination would be replaced under the model that uses it.
  if (VKmodel::Find(destination) != 0) return Refuse(kModelOpen, destination);
  // The namespace nodes are read first; opening also plays back a write-back
  // that a crash left unfinished, so the file copied is a closed state.
  Handle model = VKmodel::Open(source);
  if (model == 0) return false;
  std::vector<std::string> names = NameSpaceFiles(model);
  VKmodel::Release(model);
  VKmodel::CloseFiles();
  MakeFolders(destination);
  bool ok = true;
  for (const std::string& name : names) {
    std::string to = Beside(destination, name);
    if (BesideFile(source, name) && platform::LiesInside(to, platform::FolderContaining(to))) {
      ok = CopyFileOver(Beside(source, name), to) && ok;
    }
  }
  ok = ok && CopyFileOver(source, destination);
  VKmodel::ReopenFiles();
  if (!ok) return Refuse(failure, sourceText);
  return true;
}

bool Delete(NListRec* arguments, ClientRecord* client, bool withSubs) {
  Arguments args(arguments);
  std::string given, name, path;
  if (!args.Text(given, kPath)) return Missing();
  if (!MayWrite(client)) return Refuse(kNoAccess, given);
  if (!ModelFilePath(given, name, path, client)) return false;
  if (!Exists(path)) return Refuse(kFileMissing, path);
  if (VKmodel::Find(path) != 0) return Refuse(kModelOpen, given);
  Handle model = VKmodel::Open(path);
  std::vector<std::string> names;
  if (model != 0) {
    if (!VKmodel::IsWritable(model)) {
      VKmodel::Release(model);
      return Refuse(kNotWritable, given);
    }
    if (withSubs) names = NameSpaceFiles(model);
    VKmodel::Release(model);
  }
  for (const std::string& sub : names) {
    if (BesideFile(path, sub)) platform::RemoveFile(Beside(path, sub));
  }
  if (!platform::RemoveFile(platform::ResolvePath(path))) return Refuse(kDeleteFailed, given);
  Basics::ClearError();
  return true;
}

// ---- findNode and matchNode ----

struct Lookup {
  Handle model = 0;
  NodeId classFilter = 0;
  std::vector<NodeId> classes;
  int32_t kind = 0;  // 0 any, 1 plain node, 4 link class, 5 qualifier
  std::string search;
  NodeId nameSpace = 0;
  uint32_t limit = 0xFFFFFFFF;  // none
  uint32_t matches = 0;
  NListRec* answer = nullptr;
  ClientRecord* client = nullptr;
  std::unordered_set<NodeId> offered;
};

// Arguments 1 to 4 of findNode and matchNode.
bool ReadLookup(Arguments& args, Lookup& lookup, ClientRecord* client) {
  lookup.client = client;
  const NListItem* item = args.Next();
  if (item == nullptr) return Missing();
  lookup.model = ItemModel(item, client);
  if (lookup.model == 0) return false;
  // The kind filter: a class by identifier, a kind word, or a class name.
  if (const NListItem* kind = args.Next()) {
    Handle model = lookup.model;
    NodeId node = 0;
    std::string word = ItemText(kind, kSearch);
    if (kind->id.position != 0 && kind->id.position != -1) {
      if (ItemNode(kind, model, node, client) && model == lookup.model) lookup.classFilter = node;
    } else if (word == "LINKCLASS") {
      lookup.kind = NList::kLinkClass;
    } else if (word == "QUALIFIER") {
      lookup.kind = NList::kQualifier;
    } else if (word == "NODECLASS") {
      lookup.kind = NList::kNode;
    } else if (word == "NODE") {
      lookup.kind = 0;
    } else if (ItemNode(kind, model, node, client)) {
      lookup.classFilter = node;
    }
  }
  // Further classes, then the search text.
  for (;;) {
    const NListItem* item = args.Next();
    if (item == nullptr || (item->type != NList::kNode && item->type != NList::kText)) return Missing();
    if (item->type == NList::kText) {
      lookup.search = ItemText(item, kSearch);
      break;
    }
    Handle model = lookup.model;
    NodeId node = 0;
    if (ItemNode(item, model, node, client) && model == lookup.model) lookup.classes.push_back(node);
  }
  // The namespace: the client's, none, or a namespace node.
  const NListItem* space = args.Next();
  std::string spaceText = ItemText(space, kName);
  if (space == nullptr || (spaceText.empty() && Basics::IsZeroId(space->id))) {
    VKnaming::NameSpace(lookup.nameSpace, lookup.model, client);
  } else if (spaceText == VKnaming::kInternal) {
    lookup.nameSpace = 0;
  } else if (space->id.position != 0 && space->id.position != -1 &&
             NodeExists(lookup.model, static_cast<NodeId>(space->id.position))) {
    lookup.nameSpace = static_cast<NodeId>(space->id.position);
  } else {
    TextModel* texts = VKmodel::Texts(lookup.model);
    lookup.nameSpace = texts != nullptr ? VKtext::FindNamed(spaceText, *texts) : 0;
    if (lookup.nameSpace == 0) return Refuse(kNoNode, spaceText);
  }
  return true;
}

// Offers a node: answered when it passes the filters. False when the
// limit is reached (the walk ends).
bool Offer(Lookup& lookup, NodeId node, const std::string& name) {
  if (!lookup.offered.insert(node).second) return true;
  Handle model = lookup.model;
  int32_t kind = NodeKind(model, node);
  if (lookup.classFilter != 0 || !lookup.classes.empty()) {
    bool below = lookup.classFilter != 0 && VKnet::IsSubclassOf(lookup.classFilter, node, model);
    for (NodeId c : lookup.classes) below = below || VKnet::IsSubclassOf(c, node, model);
    if (!below) return true;
  } else if (lookup.kind != 0 && lookup.kind != kind) {
    return true;
  }
  AnswerNode(lookup.answer, model, node, kind, NodeItemFlags(model, node), name, lookup.client);
  ++lookup.matches;
  return lookup.matches < lookup.limit;
}

// The names of the model's name index that can match the search text, from
// its literal prefix on ("*" alone: every name).
void WalkNames(Lookup& lookup) {
  NameIndex* index = VKmodel::NameIndex(lookup.model);
  VKdbase::Handle db = VKmodel::Database(lookup.model);
  if (index == nullptr) return;
  const std::string& pattern = lookup.search;
  std::string prefix = pattern.substr(0, pattern.find_first_of("*?"));
  std::string upper;
  VKbtree::UpperCase(prefix, upper);
  NameCursor cursor;
  uint32_t record = upper.empty() ? VKbtree::First(*index, cursor) : VKbtree::FindFirst(*index, prefix, cursor);
  for (; record != 0; record = VKbtree::Next(*index, cursor)) {
    if (!upper.empty() && cursor.text.compare(0, upper.size(), upper) != 0) break;
    TextHeader header;
    std::string_view text;
    if (!VKdbase::ViewText(db, record, header, text)) continue;
    std::string name;
    if (lookup.offered.count(header.node) != 0 ||
        !VKnaming::WriteNameIn(name, header.node, lookup.model, lookup.nameSpace) ||
        !Text::MatchChars(name, pattern)) {
      continue;
    }
    if (!Offer(lookup, header.node, name)) break;
  }
  Basics::ClearError();  // a damaged record read on the way is passed over
}

// ---- setProject and setUser ----

std::string AccessWord(uint8_t access) {
  switch (access) {
    case VKclients::kReadOnly: return "read";
    case VKclients::kMainAdministrator: return "adminMain";
    case VKclients::kProjectAdministrator: return "adminProject";
    default: return "write";
  }
}

std::string StampText(const DateTimeRec& time) {
  char text[ClientRecord::kStartedSize + 1];
  DateTime::StampTextOf(text, sizeof text, ':', '-', DateTime::kYearFirst, time);
  return text;
}

// ---- The command table ----

using Handler = void (*)(NListRec*, NListRec*, ClientRecord*);

struct Command {
  std::string_view word;
  Handler handler;
};

// Each command with what one call costs: what it reads and what it writes
// (n: items answered; m: the model's nodes or links; k: a folder's entries).
constexpr Command kCommands[] = {
    {"version", Version},          // reads the program's version text; writes one item
    {"client", Client},            // reads the projects in memory; writes the client record
    {"language", Language},        // writes the client's name space and empties the naming cache
    {"getProjects", GetProjects},  // reads the projects in memory; writes n items
    {"setProject", SetProject},    // reads the projects in memory; a change writes projects.xml whole
    {"setUser", SetUser},          // reads the project's users or the client table; a change writes projects.xml whole
    {"allNames", AllNames},        // writes one flag of the client record
    {"statistics", Statistics},    // reads two counts of the model's header (opens the model when closed)
    {"special", Special},          // writes one server-wide or session flag
    {"copyModel", CopyModel},      // opens the model once; copies its file and its name space files whole
    {"deleteModel", DeleteModel},  // opens the model once (to check it is writable); removes its file
    {"deleteModelAndSubs", DeleteModelAndSubs},  // as deleteModel, and removes its name space files
    {"backupModel", BackupModel},    // reads the model file whole; writes its copy in Archives
    {"restoreModel", RestoreModel},  // reads the archived file whole; writes it over the model's
    {"findNode", FindNode},          // one name index descent, then one text read and naming per key walked
    {"matchNode", MatchNode},        // reads the names the sound index gives for the pattern; n items
    {"changeNode", ChangeNode},      // one name lookup, then the old name's key out of the index and the new one in
    {"enumTasks", EnumTasks},        // loads the module once (then cached); one pass over its code
    {"enumModels", EnumModels},      // lists the Models or Archives folder tree: at most 65536 entries
    {"getModelInfo", GetModelInfo},  // reads the stamps of two files
    {"enumVVMs", EnumVVMs},          // lists the System folder's module files
    {"reloadVVMs", ReloadVVMs},      // unloads every module of every client (each loads again on its next use)
    {"inspectLinkClass", InspectLinkClass},  // reads the node, its outgoing links and its supers' (m links at most)
    {"inspectQualifier", InspectQualifier},  // reads the node and its class node
};

}  // namespace

bool Run(std::string_view word, NListRec* answer, NListRec* arguments, ClientRecord* client) {
  for (const Command& command : kCommands) {
    if (command.word == word) {
      command.handler(answer, arguments, client);
      return true;
    }
  }
  return false;
}

void Version(NListRec* answer, NListRec*, ClientRecord* client) {
  char version[64] = {};
  if (!VersionInfo::GetValue(version, sizeof version, "FileVersion")) std::snprintf(version, sizeof version, ">4.00.00");
  AnswerText(answer, version, client);
}

void Client(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string name, project;
  if (!args.Text(name, kName) || !args.Text(project, kName)) {
    Missing();
    return;
  }
  VKclients::SetClientName(name, client);
  if (!VKclients::SetProject(project, client)) {
    Refuse(kInvalidProject, project);
    return;
  }
  // A secure project needs the session key that only the Project element
  // makes: without one its traffic would go in clear.
  if (client->secure && (client->session == nullptr || !Session::HasKey(client->session))) {
    VKclients::DropProject(client);
    Refuse(kInvalidProject, project);
  }
}

void Language(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string nameSpace;
  if (!args.Text(nameSpace, kName)) {
    Missing();
    return;
  }
  VKclients::SetLanguage(nameSpace, client);
  VKnaming::Reset();
}

void GetProjects(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string user;
  args.Text(user, kUser);
  bool admin = VKprojects::ProvenMainAdmin(client);
  // Another user's view only for a main administrator; a claimed
  // administrator name alone sees the projects that admit it.
  if (!admin || user.empty()) user = client->user;
  std::string name;
  for (bool more = VKprojects::FirstProjectName(name, user, admin); more;
       more = VKprojects::NextProjectName(name, user, admin)) {
    AnswerText(answer, name, client);
  }
}

void SetProject(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string action;
  VKprojects::ProjectInfo info;
  if (!args.Text(action, kWord) || !args.Text(info.name, kName) || !args.Text(info.home, kName) ||
      !args.Text(info.archives, kPath) || !args.Text(info.models, kPath) || !args.Text(info.system, kPath) ||
      !args.Text(info.security, kSwitch) || !args.Text(info.limit, kWord)) {
    Missing();
    return;
  }
  // A main administrator as getProjects takes one: named by an Admin
  // element, with its right in force (key-less: from this machine).
  bool main = VKprojects::ProvenMainAdmin(client);
  if (action == "get") {
    XmlElement* admin = nullptr;
    bool projectAdmin = client->access == VKclients::kProjectAdministrator &&
                        (info.name.empty() || VKprojects::IsProjectAdmin(admin, client->user, info.name));
    VKprojects::ProjectInfo found;
    if ((!main && !projectAdmin) || !VKprojects::GetProject(found, info.name)) {
      Refuse(kNoAccess, info.name);
      return;
    }
    for (const std::string* text : {&found.name, &found.home, &found.archives, &found.models, &found.system,
                                    &found.security, &found.limit}) {
      AnswerText(answer, *text, client);
    }
    return;
  }
  if (!main) {
    Refuse(kNoAccess, info.name);
    return;
  }
  if (!VKprojects::EditProject(action, info)) {
    if (!Basics::Failed()) Refuse(kFailed, info.name);
    return;
  }
  AnswerText(answer, info.name, client);
}

void SetUser(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string action, user, key, access;
  if (!args.Text(action, kWord) || !args.Text(user, kUser) || !args.Text(key, kAnyLength) ||
      !args.Text(access, kSwitch)) {
    Missing();
    return;
  }
  if (!IsAdministrator(client)) {
    Refuse(kNoAccess, user);
    return;
  }
  const std::string& project = client->project;
  if (action == "getAll") {
    std::string name;
    for (bool more = VKprojects::FirstUserName(name, project); more; more = VKprojects::NextUserName(name)) {
      AnswerText(answer, name, client);
    }
  } else if (action == "active") {
    bool all = client->access == VKclients::kMainAdministrator;
    DateTimeRec now;
    VKclients::Now(now);
    ClientRecord* other = nullptr;
    for (bool more = VKclients::FirstClient(other); more; more = VKclients::NextClient(other)) {
      if (!all && other->projectNumber != client->projectNumber) continue;
      int32_t idle = 0;
      DateTime::SecondsSince(idle, other->lastActivity, now);
      for (const std::string& text :
           {std::to_string(other->uid), other->clientName, other->user, other->source, other->project,
            other->language, other->started, AccessWord(other->access), std::to_string(other->inactivityLimit),
            std::to_string(idle), StampText(other->lastActivity)}) {
        AnswerText(answer, text, client);
      }
    }
  } else if (action == "get") {
    std::string word, keyText;
    if (!VKprojects::GetUser(word, keyText, user, project)) {
      Refuse(kFailed, user);
      return;
    }
    AnswerText(answer, word, client);
    AnswerText(answer, keyText, client);
  } else {
    if (!VKprojects::EditUser(action, user, key, access, project)) {
      if (!Basics::Failed()) Refuse(kFailed, user);
      return;
    }
    AnswerText(answer, user, client);
  }
}

void AllNames(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string word;
  if (!args.Text(word, kSwitch)) {
    Missing();
    return;
  }
  VKclients::SetAllNames(word == "on", client);
}

void Statistics(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  const NListItem* item = args.Next();
  if (item == nullptr) {
    Missing();
    return;
  }
  Handle model = ItemModel(item, client);
  if (model == 0) return;
  VKdbase::Handle db = VKmodel::Database(model);
  AnswerText(answer, std::to_string(VKdbase::NumberOfNodes(db)), client);
  AnswerText(answer, std::to_string(VKdbase::NumberOfLinks(db)), client);
}

void Special(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string what, value;
  if (!args.Text(what, kSwitch) || !args.Text(value, kSwitch)) {
    Missing();
    return;
  }
  if (what == "classifier") {
    // Server-wide: it changes how every client's concepts are classified.
    if (client->access != VKclients::kMainAdministrator) {
      Refuse(kNoAccess, what);
      return;
    }
    VKcomposite::SetExtended(value == "extended");
  } else if (what == "communication") {
    SessionRec* session = client->session;
    if (value == "legacy") {
      if (session != nullptr) Session::SetUtf8(false, session);
      if (session != nullptr) Session::SetXmlConform(false, session);
    } else if (value == "XMLconform") {
      if (session != nullptr) Session::SetXmlConform(true, session);
    } else if (value == "UTF8") {
      if (session != nullptr) Session::SetUtf8(true, session);
    } else if (value == "unquote") {
      client->unquote = true;
    } else if (value == "quote") {
      client->unquote = false;
    }
  } else {
    Refuse(kUnknownWord, what);
  }
}

void CopyModel(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string from, to, name, source, destination;
  if (!args.Text(from, kPath) || !args.Text(to, kPath)) {
    Missing();
    return;
  }
  if (!MayWrite(client)) {
    Refuse(kNoAccess, from);
    return;
  }
  if (!ModelFilePath(from, name, source, client) || !ModelFilePath(to, name, destination, client)) return;
  Copy(source, destination, from, kCopyFailed, client);
}

void DeleteModel(NListRec*, NListRec* arguments, ClientRecord* client) { Delete(arguments, client, false); }

void DeleteModelAndSubs(NListRec*, NListRec* arguments, ClientRecord* client) { Delete(arguments, client, true); }

void BackupModel(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string given, name, source, destination;
  if (!args.Text(given, kPath)) return;  // nothing to back up
  if (!ModelFilePath(given, name, source, client)) return;
  if (!Exists(source)) {
    Refuse(kFileMissing, given);
    return;
  }
  // A full path keeps only its file name in the Archives folder.
  std::string_view relative = IsFullPath(given) ? std::string_view(name) : std::string_view(given);
  if (!ArchiveFilePath(relative, destination, client)) return;
  Copy(source, destination, given, kBackupFailed, client);
}

void RestoreModel(NListRec*, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string given;
  if (!args.Text(given, kPath)) return;  // nothing to restore
  if (!MayWrite(client)) {
    Refuse(kNoAccess, given);
    return;
  }
  // A path inside the Archives folder stands for its part behind it.
  std::string relative = Slashed(given);
  std::string archives = Slashed(VKprojects::FolderFor("Archives", client));
  std::string upperGiven, upperArchives;
  VKbtree::UpperCase(relative, upperGiven);
  VKbtree::UpperCase(archives, upperArchives);
  if (IsFullPath(relative) && upperGiven.compare(0, upperArchives.size(), upperArchives) == 0) {
    relative = relative.substr(archives.size());
  }
  std::string backup = archives + relative;
  std::string models = Slashed(VKprojects::FolderFor("Models", client));
  std::string target = models + relative;
  if (!IsContained(relative) || !platform::LiesInside(backup, archives) || !platform::LiesInside(target, models) ||
      IsJournal(backup) || IsJournal(target)) {
    Refuse(kFileMissing, given);
    return;
  }
  if (VKmodel::Find(target) != 0) {
    Refuse(kModelOpen, given);
    return;
  }
  if (!Exists(backup)) {
    Refuse(kFileMissing, backup);
    return;
  }
  MakeFolders(target);
  if (!CopyFileOver(backup, target)) Refuse(kRestoreFailed, given);
}

void FindNode(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  Lookup lookup;
  lookup.answer = answer;
  if (!ReadLookup(args, lookup, client)) return;
  std::string limit;
  if (args.Text(limit, kWord) && !limit.empty()) {
    uint32_t value = 0;
    for (char c : limit) {
      if (c < '0' || c > '9') break;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    lookup.limit = value;
  } else if (lookup.search == "*") {
    lookup.limit = 50;
  }
  WalkNames(lookup);
  if (lookup.matches == 0) Refuse(kNoNode, lookup.search);
}

void MatchNode(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  Lookup lookup;
  lookup.answer = answer;
  if (!ReadLookup(args, lookup, client)) return;
  std::vector<NodeId> nodes;
  VKmatcher::Match(nodes, lookup.search, lookup.nameSpace, lookup.model);
  for (NodeId node : nodes) {
    std::string name;
    VKnaming::WriteNameIn(name, node, lookup.model, lookup.nameSpace);
    Offer(lookup, node, name);
  }
  if (lookup.matches == 0) Refuse(kNoNode, lookup.search);
}

void ChangeNode(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  const NListItem* modelItem = args.Next();
  const NListItem* nodeItem = args.Next();
  std::string name;
  if (modelItem == nullptr || nodeItem == nullptr || !args.Text(name, kSearch)) {
    Missing();
    return;
  }
  if (!MayWrite(client)) {
    Refuse(kNoAccess, name);
    return;
  }
  Handle model = ItemModel(modelItem, client);
  if (model == 0) return;
  NodeId node = 0;
  if (!ItemNode(nodeItem, model, node, client)) {
    Refuse(kNoNode, ItemText(nodeItem, kSearch));
    return;
  }
  if (VKnode::Flags(model, node) & VKnode::kSystem) {
    Refuse(kSystemNode, ItemText(nodeItem, kSearch));
    return;
  }
  NodeId existing = 0;
  if (VKnaming::FindNode(existing, name, model, client) && existing != 0 && existing != node) {
    Refuse(kNameUsed, name);
    return;
  }
  Basics::ClearError();
  if (!VKnaming::SetName(name, node, model, client)) return;
  AnswerNode(answer, model, node, NList::kNode, 0, NameOf(node, model, client), client);
}

void EnumTasks(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string name;
  if (!args.Text(name, kName)) {
    Missing(name);
    return;
  }
  int32_t module = -1;
  if (!VKcode::LoadModule(client, name, module)) return;
  int32_t index = 0, array = 0;
  VKsymbol::GetValue(module, index, array);
  std::span<const VKcode::Slot> slots = VKcode::Slots(array);
  // Tasks in the order of their declarations, each with the parameter
  // records that follow it.
  for (size_t i = 1; i < slots.size(); ++i) {
    if (slots[i].opcode != Opcodes::kClientTask) continue;
    std::string text(VKsymbol::Name(slots[i].operand));
    for (size_t p = i + 1; p < slots.size(); ++p) {
      if (slots[p].opcode == Opcodes::kParamIn) {
        text += " " + std::string(VKsymbol::Name(slots[p].operand));
      } else if (slots[p].opcode == Opcodes::kParamOut) {
        text += " :" + std::string(VKsymbol::Name(slots[p].operand));
      } else {
        break;
      }
    }
    AnswerText(answer, text.substr(0, kTaskText), client);
  }
}

namespace {

// Where a walk of enumModels stands.
struct ModelWalk {
  NListRec* answer = nullptr;
  const ClientRecord* client = nullptr;
  std::string_view pattern;
  std::string root;   // the searched folder
  size_t looked = 0;  // entries looked at
};

void ListModels(ModelWalk& walk, const std::string& folder, const std::string& relative, int depth) {
  std::vector<platform::FolderEntry> entries;
  if (depth > kMaxFolderDepth || !platform::ListFolder(platform::ResolvePath(folder), "*", entries)) return;
  for (const platform::FolderEntry& entry : entries) {
    if (++walk.looked > kMaxListedEntries) return;
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.link) {
      // A file reached through a link is listed only when it lies in the
      // folder; a link to a folder is never followed.
      if (entry.folder || !platform::LiesInside(folder + entry.name, walk.root)) continue;
    }
    if (entry.folder) {
      ListModels(walk, folder + entry.name + "/", relative + entry.name + "/", depth + 1);
    } else if (platform::WildcardMatch(entry.name, walk.pattern) && !IsJournal(folder + entry.name)) {
      AnswerText(walk.answer, relative + entry.name, walk.client);
    }
  }
}

}  // namespace

void EnumModels(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string argument;
  if (!args.Text(argument, kPath) || argument.empty()) argument = "*";
  std::string folder, pattern;
  if (argument.find("Archives") != std::string::npos) {
    folder = VKprojects::FolderFor("Archives", client);
    size_t dot = argument.find_last_of('.');
    pattern = dot == std::string::npos ? "*" : argument.substr(dot + 1);
  } else {
    folder = VKprojects::FolderFor("Models", client);
    pattern = argument;
  }
  const std::string wildcard = "*." + pattern;
  ModelWalk walk;
  walk.answer = answer;
  walk.client = client;
  walk.pattern = wildcard;
  walk.root = Slashed(folder);
  ListModels(walk, walk.root, "", 0);
}

void GetModelInfo(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Arguments args(arguments);
  std::string given, name, model, archive;
  if (!args.Text(given, kPath)) {
    Missing();
    return;
  }
  bool inModels = ModelFilePath(given, name, model, client);
  bool inArchives = ArchiveFilePath(IsFullPath(given) ? std::string_view(name) : std::string_view(given), archive,
                                    client);
  Basics::ClearError();  // a missing or refused file answers nothing
  for (auto [found, path] : {std::pair{inModels, &model}, std::pair{inArchives, &archive}}) {
    platform::FileStamp stamp;
    if (!found || !platform::GetFileStamp(platform::ResolvePath(*path), stamp)) continue;
    DateRec date;
    StoreDate(date, static_cast<uint64_t>(stamp.year), static_cast<uint64_t>(stamp.month),
              static_cast<uint64_t>(stamp.day), static_cast<uint64_t>(stamp.hour), static_cast<uint64_t>(stamp.minute),
              static_cast<uint64_t>(stamp.second));
    if (date.hour == 0) date.hour = FileDateTime::kNoTime;  // midnight: the date alone
    char text[kDateText + 1];
    StringUtil::DateTimeText(text, sizeof text, date);
    AnswerText(answer, text, client);
  }
}

void EnumVVMs(NListRec* answer, NListRec*, ClientRecord* client) {
  VKfiles::ForEachModuleFile([&](std::string_view name) { AnswerText(answer, name, client); }, client);
  Basics::ClearError();  // a missing System folder lists nothing
}

// Every module of the server is unloaded, for every client: an
// administrator's command.
void ReloadVVMs(NListRec*, NListRec*, ClientRecord* client) {
  if (!IsAdministrator(client) && !VKprojects::ProvenMainAdmin(client)) {
    Refuse(kNoAccess, "reloadVVMs");
    return;
  }
  VMexec::ReloadModules();
}

namespace {

// The node that inspectLinkClass and inspectQualifier describe.
struct Inspected {
  Handle model = 0;
  NodeId node = 0;
  uint32_t flags = 0;
  std::string name;
};

// The model item and the node item (by identifier, else by name; -102 when
// either is not found), and the node must have the kind's flag (else
// wrongKind with its name).
bool ReadInspected(NListRec* arguments, ClientRecord* client, uint32_t kindFlag, int32_t wrongKind, Inspected& it) {
  Arguments args(arguments);
  const NListItem* modelItem = args.Next();
  const NListItem* nodeItem = args.Next();
  if (modelItem == nullptr || nodeItem == nullptr) return Missing();
  it.model = ItemModel(modelItem, client);
  if (it.model == 0) return false;
  if (!ItemNode(nodeItem, it.model, it.node, client)) return Refuse(kNoModel, ItemText(nodeItem, kSearch));
  it.flags = VKnode::Flags(it.model, it.node);
  it.name = NameOf(it.node, it.model, client);
  return (it.flags & kindFlag) != 0 || Refuse(wrongKind, it.name);
}

}  // namespace

void InspectLinkClass(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Inspected it;
  if (!ReadInspected(arguments, client, VKnode::kLinkClass, kNoLinkClass, it)) return;
  Handle model = it.model;
  NodeId node = it.node;
  uint32_t flags = it.flags;
  const std::string& name = it.name;
  AnswerText(answer, name, client);
  NodeId inverse = VKnode::Class(model, node);
  bool hasInverse = inverse != 0 && NodeExists(model, inverse);
  AnswerText(answer, hasInverse ? NameOf(inverse, model, client) : "-", client);
  std::string cardinality = (flags & VKnode::kCardinalityOne) ? "ONE" : "MANY";
  if (hasInverse) cardinality += (VKnode::Flags(model, inverse) & VKnode::kCardinalityOne) ? " ONE" : " MANY";
  AnswerText(answer, cardinality, client);
  AnswerText(answer, VKbasic::PropertyWords(flags), client);
  // The heads of its transits links, an end mark, then the supers that
  // have such links.
  NodeId transits = VKmodel::SystemNode(model, VKbasic::kTransits);
  VKdbase::Handle db = VKmodel::Database(model);
  auto transitHeads = [&](NodeId from, std::vector<NodeId>& heads) {
    LinkRecord link;
    for (LinkId l = VKnode::FirstOut(model, from); l != 0 && VKdbase::GetLink(db, l, link); l = link.nextOut) {
      if (link.linkClass == transits) heads.push_back(link.head);
    }
  };
  std::vector<NodeId> heads;
  transitHeads(node, heads);
  for (NodeId head : heads) {
    AnswerNode(answer, model, head, NList::kLinkClass, NodeItemFlags(model, head), NameOf(head, model, client), client);
  }
  NList::Add(answer, nullptr, Basics::kZeroId, 0, NList::kEndOfLine, false);
  std::vector<NodeId> supers;
  VKnet::GetAllSupers(supers, node, model);
  for (NodeId super : supers) {
    std::vector<NodeId> superHeads;
    transitHeads(super, superHeads);
    if (superHeads.empty()) continue;
    AnswerNode(answer, model, super, NList::kLinkClass, NodeItemFlags(model, super), NameOf(super, model, client),
               client);
  }
  Basics::ClearError();
}

void InspectQualifier(NListRec* answer, NListRec* arguments, ClientRecord* client) {
  Inspected it;
  if (!ReadInspected(arguments, client, VKnode::kQualifier, kNoQualifier, it)) return;
  Handle model = it.model;
  NodeId node = it.node;
  uint32_t flags = it.flags;
  const std::string& name = it.name;
  AnswerText(answer, name, client);
  NodeId classNode = VKnode::Class(model, node);
  AnswerText(answer, classNode != 0 && NodeExists(model, classNode) ? NameOf(classNode, model, client) : "", client);
  AnswerText(answer, VKbasic::InheritanceWord(flags), client);
  AnswerText(answer, VKbasic::PropertyWords(flags), client);
}

}  // namespace VKcommands
