/*
 * Keeps the project list of projects.xml as one document in memory, decides from it which
 * projects, rights, keys and folders a client gets, and edits the file. The document, the resolved
 * default folders, the refused keys and the list walks share one State, filled by LoadProjects on
 * first use. Lookups walk the document anew and hand out pointers into it, which a refused edit or
 * FreeProjects makes stale. An edit runs through Edit: the document is kept as text, changed and
 * saved, or parsed back from that text when a step fails. Projects are numbered by position, so
 * adding or deleting one is followed by VKclients::FollowProjects.
 */
#include "server/VKprojects.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Crypto.h"
#include "foundation/Session.h"
#include "foundation/List.h"
#include "foundation/RSA.h"
#include "foundation/Text.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "server/VKclients.h"
#include "server/VKlog.h"

namespace VKprojects {
namespace {

// Also the code of edits refused for other reasons: a project or user that exists already or is
// missing, or an unknown action.
constexpr int32_t kWriteFailed = -2;
constexpr int32_t kBadValue = -100;
constexpr int32_t kMissingFolder = -70;
constexpr int32_t kModelNotFound = -54;
constexpr int64_t kMaxLimitSeconds = INT32_MAX;  // a longer limit is no limit anybody reaches

// When loaded is set while document is null and failed is false, there was no file; the first edit
// then starts a new document. The four folders are full folder texts ending in "/".
struct State {
  XmlDoc* document = nullptr;
  bool loaded = false;
  bool failed = false;  // the file could not be read: never written over
  std::string home, archives, models, system;
  // User and Admin elements whose key was refused at loading.
  std::set<const XmlElement*> refusedKeys;
  // The walks of FirstProjectName / FirstUserName.
  size_t projectWalk = 0;
  // Copied out when the walk starts, so that NextUserName touches no element and the document may
  // change between its calls.
  std::vector<std::string> userNames;
  size_t userWalk = 0;
};

State& Module() {
  // The projects document: lives for the process; FreeProjects drops it.
  static State state;
  return state;
}

// ---- The document -----------------------------------------------------------------------

XmlElement* Root() { return XMLDocument::Root(Module().document); }

// The child elements without the text between them, so that positions such as "first child" do not
// depend on white space in the file. The list is a copy: a caller may dispose of a child while it
// holds the list. Callers also pass null, for a missing document or Users element, and count on an
// empty list.
std::vector<XmlElement*> Children(const XmlElement* element) {
  std::vector<XmlElement*> children;
  for (XmlElement* child : XMLelement::Children(element)) {
    if (!XMLelement::IsText(child)) children.push_back(child);
  }
  return children;
}

// False for null, so the result of Child can be tested without a check of its own.
bool Is(const XmlElement* element, std::string_view name) {
  return element != nullptr && XMLelement::TypeNameView(element) == name;
}

std::string TextOf(const XmlElement* element) {
  Text::Holder text(Text::Create(0));
  XMLelement::GetText(text.get(), element);
  return Text::ToString(text.get());
}

// The result tells a missing attribute from an empty one; value is emptied when it is missing, so
// no earlier text remains in it.
bool Attribute(std::string& value, XmlElement* element, std::string_view name) {
  Text::Holder text(Text::Create(0));
  bool found = XMLelement::GetAttribute(text.get(), name, element);
  value = found ? Text::ToString(text.get()) : std::string();
  return found;
}

// For callers to whom a missing attribute and an empty one mean the same.
std::string AttributeOf(XmlElement* element, std::string_view name) {
  std::string value;
  Attribute(value, element, name);
  return value;
}

// A project's name: the text of its first child when that is Name.
bool ProjectName(std::string& name, const XmlElement* project) {
  if (!Is(project, "Project")) return false;
  std::vector<XmlElement*> children = Children(project);
  // Name has to be the first element. A project with another element before it has no name here,
  // and no lookup by name finds it.
  if (children.empty() || !Is(children[0], "Name")) return false;
  name = TextOf(children[0]);
  return true;
}

// The first direct child of that type, or null; further ones of the same type are passed over.
XmlElement* Child(const XmlElement* element, std::string_view name) {
  for (XmlElement* child : Children(element)) {
    if (Is(child, name)) return child;
  }
  return nullptr;
}

// ---- Folders ------------------------------------------------------------------------------

bool IsFullPath(std::string_view text) {
  // A colon in second place is enough: "C:models" counts as full although no separator follows.
  return !text.empty() && (text[0] == '\\' || text[0] == '/' || (text.size() >= 2 && text[1] == ':'));
}

// TMPDIR counts when it begins with "/"; unset, empty or relative, it gives way to "/tmp".
std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
}

// Gives the form the other functions build on: "/" as separator and at the end, so that a name can
// be appended directly. "data\plant" becomes "data/plant/", and an empty text becomes "/".
std::string AsFolder(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A folder text of projects.xml resolved against its base.
std::string Resolve(std::string_view text, const std::string& base, std::string_view name) {
  // "%TEMP%\varn" with TMPDIR unset: the rest is "\varn", loses its leading separator and gives
  // "/tmp/varn/". The prefix is compared without regard to case.
  constexpr std::string_view kTemp = "%TEMP%";
  if (text.size() >= kTemp.size() && platform::SameNameIgnoringCase(text.substr(0, kTemp.size()), kTemp)) {
    std::string_view rest = text.substr(kTemp.size());
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    return AsFolder(AsFolder(TemporaryFolder()) + std::string(rest));
  }
  // An empty text means the folder called name in base: base "/srv/" and name "Models" give
  // "/srv/Models/". With an empty name the result is base itself.
  if (text.empty()) return AsFolder(base + std::string(name));
  if (IsFullPath(text)) return AsFolder(std::string(text));
  // A leading ".\" or "./" is dropped once, so ".\data" and "data" give the same folder text;
  // DataFolders compares such texts.
  if (text.size() >= 2 && text[0] == '.' && (text[1] == '\\' || text[1] == '/')) text.remove_prefix(2);
  return AsFolder(base + std::string(text));
}

// An empty result of ResolvePath counts as a missing folder.
bool FolderExists(const std::string& folder) {
  std::string native = platform::ResolvePath(folder);
  return !native.empty() && platform::IsFolder(native);
}

// The folder-exists test every lookup ends with.
bool Existing(const std::string& folder) {
  // A missing folder sets the error but leaves the folder text as it is, so the caller can still
  // use it.
  if (FolderExists(folder)) return true;
  Basics::SetError(kMissingFolder, folder);
  return false;
}

// ---- Keys ------------------------------------------------------------------------------

bool IsHex(std::string_view text) {
  // True for an empty text as well; callers that give emptiness a meaning of its own test for it
  // first.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  });
}

// A key text the server can use: the blob of a key whose exponent is at
// least 65537 (a smaller one lets the session key be read from what is
// sent) and whose modulus has at most 4096 bits and more than the session
// key's (a shorter one could not carry it whole).
bool AcceptableKey(std::string_view text) {
  // Two digits make a byte, so an odd number of digits cannot be a whole blob.
  if (!IsHex(text) || text.size() % 2 != 0) return false;
  RSA::KeyHolder key(RSA::CreateKey());
  if (!RSA::KeyFromHex(text, key.get())) return false;
  int32_t bits = Crypto::BitLength(key->n);
  return bits <= kMaximumKeyBits && bits > Session::kKeyBits &&
         Crypto::CompareWord(key->e, static_cast<uint32_t>(kMinimumExponent)) != 0;
}

// An empty text is not a refused key: it means the entry has none. A refused element is remembered
// by its address, so its entry must leave refusedKeys before the element is disposed of; a new
// element at the same address would otherwise count as refused.
void CheckKey(XmlElement* element, bool log) {
  std::string text = TextOf(element);
  if (text.empty() || AcceptableKey(text)) return;
  Module().refusedKeys.insert(element);
  if (log) VKlog::WriteLine(AttributeOf(element, "name"), "Refused user key", 0);
}

// The keys of every Admin and User element; with log, a refused one is
// logged (at loading).
void CheckKeys(bool log) {
  // Admin elements stand directly under the root, User elements in the Users element of a project.
  for (XmlElement* child : Children(Root())) {
    if (Is(child, "Admin")) CheckKey(child, log);
    if (!Is(child, "Project")) continue;
    for (XmlElement* user : Children(Child(child, "Users"))) {
      if (Is(user, "User")) CheckKey(user, log);
    }
  }
}

// ---- Values written into the file ---------------------------------------------------------

// Nothing that markup, a quote or a control character could make of it.
bool CleanValue(std::string_view value) {
  // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative and fall
  // below 0x20. As it stands they pass, while "A&B" is refused.
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'';
  });
}

// Returns false so that a caller can set the error and leave in one statement.
bool Refuse(int32_t code, std::string_view what) {
  Basics::SetError(code, what);
  return false;
}

// Edits need a document: a new one when there was no file, none when the
// file could not be read.
bool Editable() {
  LoadProjects();
  State& s = Module();
  if (s.failed) return Refuse(kWriteFailed, ProjectsPath());
  // Reached without a document when there was no file. The new document needs its root at once,
  // because the lookups and edits start from it.
  if (s.document == nullptr) {
    s.document = XMLDocument::Create();
    XMLDocument::AddElement("", "Projects", nullptr, s.document);
  }
  return true;
}

// Three cases: an empty value leaves the child alone, "default" removes it, anything else replaces
// it. The new child goes to the end of the project, which keeps Name and Home in their first two
// places; LookupIn finds the others by type wherever they stand after those.
void ReplaceChild(XmlElement* project, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  if (XmlElement* old = Child(project, name)) XMLelement::Dispose(old, project);
  if (value != "default") XMLDocument::AddElement(value, name, project, Module().document);
}

// The old attribute is removed first, so that the element ends up with one of that name.
void SetAttribute(XmlElement* element, std::string_view name, std::string_view value) {
  XMLelement::RemoveAttribute(name, element);
  XMLelement::SetAttribute(name, value, element);
}

bool Saved() {
  if (SaveProjects()) return true;
  return Refuse(kWriteFailed, ProjectsPath());
}

// The document as it was before an edit, put back when the edit is refused
// (projects.xml could not be saved, or the edit itself failed), so that a
// refused edit changes nothing: what the file holds is what the server
// goes by.
struct Before {
  bool document = false;
  std::string bytes;  // as a save writes them
};

// Loads first, so that the copy is of the file's document and not of the state before loading.
// With no document the flag stays false, and PutBack then leaves none either.
Before Keep() {
  LoadProjects();
  Before before;
  if (XmlDoc* document = Module().document) {
    before.document = true;
    Text::Holder text(Text::Create(4096));
    XMLDocument::WriteText(text.get(), "", false, document);
    before.bytes = Text::ToString(text.get());
  }
  return before;
}

void PutBack(const Before& before) {
  State& s = Module();
  // The refused edit's error is held over the restoring and set again at the end, so the caller
  // learns why the edit failed.
  int32_t code = Basics::ErrorCode();
  std::string text(Basics::ErrorText());
  XMLDocument::Dispose(s.document);
  // The set points to elements of the document just disposed of. CheckKeys fills it again for the
  // newly parsed elements, without logging, since loading has logged the refused keys already.
  s.refusedKeys.clear();
  if (before.document) {
    s.document = XMLDocument::Create();
    if (XMLDocument::ParseBytes(before.bytes, s.document) == 0 && Root() != nullptr) {
      CheckKeys(false);
    } else {
      XMLDocument::Dispose(s.document);  // cannot happen to what the writer wrote; then edits stop
      s.failed = true;
    }
  }
  Basics::SetError(code, text);
}

// One edit: made in the document and saved, or refused with nothing changed.
template <typename Change>
bool Edit(Change change) {
  // Keep has to come before Editable, which may create a document: after a refused first edit
  // there is then none again, as before. The steps stop at the first that fails, so nothing is
  // saved after a refused change.
  Before before = Keep();
  if (Editable() && change() && Saved()) return true;
  // With failed set, Editable refused before anything was changed, so there is nothing to put
  // back.
  if (!Module().failed) PutBack(before);
  return false;
}

}  // namespace

// ---- Loading ----------------------------------------------------------------------------

std::string ProjectsPath() { return platform::ProgramFolder() + "projects.xml"; }

void LoadProjects() {
  State& s = Module();
  if (s.loaded) return;
  // Set before the work, so a file that cannot be read is tried once and not at each lookup;
  // FreeProjects clears it.
  s.loaded = true;
  std::string path = ProjectsPath();
  if (platform::FileExists(platform::ResolvePath(path))) {
    s.document = XMLDocument::Create();
    int32_t code = XMLDocument::ParseFile(path, s.document);
    // A file that parses but has no root element counts as unreadable too. failed then keeps
    // Editable and SaveProjects from writing over it.
    if (code != 0 || Root() == nullptr) {
      Basics::SetError(-19, code != 0 ? XMLlint::ErrorMessage(code) : std::string_view("no root element"));
      XMLDocument::Dispose(s.document);
      s.failed = true;
    } else {
      CheckKeys(true);
    }
  }
  std::string program = platform::ProgramFolder();
  s.home = program;
  XmlElement* defaults = nullptr;
  // The folders are worked out without a document as well: home is then the program folder and the
  // others lie in it under their own names.
  if (Root() != nullptr) {
    if (XmlElement* home = Child(Root(), "Home")) {
      std::string text = TextOf(home);
      if (!text.empty()) s.home = Resolve(text, program, "");
    }
    defaults = Child(Root(), "Default");
  }
  s.home = AsFolder(s.home);
  // Home must be settled before these three, which are resolved against it. With home "/srv/varn/"
  // and no Default element, archives becomes "/srv/varn/Archives/".
  s.archives = Resolve(defaults != nullptr ? TextOf(Child(defaults, "Archives")) : "", s.home, "Archives");
  s.models = Resolve(defaults != nullptr ? TextOf(Child(defaults, "Models")) : "", s.home, "Models");
  s.system = Resolve(defaults != nullptr ? TextOf(Child(defaults, "System")) : "", s.home, "System");
}

// The next LoadProjects reads the file again. Element pointers obtained earlier are invalid
// afterwards, and both walks start over.
void FreeProjects() {
  State& s = Module();
  XMLDocument::Dispose(s.document);
  s = State{};
}

// ---- Lookups -------------------------------------------------------------------------------

bool FindProject(XmlElement*& element, int32_t& number, std::string_view name) {
  LoadProjects();
  element = nullptr;
  number = kFirstProjectNumber;
  std::string found;
  for (XmlElement* child : Children(Root())) {
    ++number;
    if (ProjectName(found, child) && found == name) {
      element = child;
      return true;
    }
  }
  number = 0;
  return false;
}

bool UsersElement(XmlElement*& element, XmlElement* project) {
  element = Child(project, "Users");
  return element != nullptr;
}

// An entry with the user's own name wins even when a "*" entry stands before it; otherwise the
// first "*" entry serves. A project without a Users element admits everybody: the result is true
// and element null, so callers that need an entry must test both. An empty Users element admits
// nobody.
bool FindUser(XmlElement*& element, std::string_view user, XmlElement* project) {
  element = nullptr;
  XmlElement* users = nullptr;
  if (!UsersElement(users, project)) return project != nullptr;
  XmlElement* anybody = nullptr;
  for (XmlElement* child : Children(users)) {
    if (!Is(child, "User")) continue;
    std::string name = AttributeOf(child, "name");
    if (name == user) {
      element = child;
      return true;
    }
    if (name == "*" && anybody == nullptr) anybody = child;
  }
  element = anybody;
  return anybody != nullptr;
}

// Takes exact names; the "*" of project users has no such meaning here.
bool FindAdmin(XmlElement*& element, std::string_view user) {
  LoadProjects();
  element = nullptr;
  for (XmlElement* child : Children(Root())) {
    if (Is(child, "Admin") && AttributeOf(child, "name") == user) {
      element = child;
      return true;
    }
  }
  return false;
}

bool IsProjectAdmin(XmlElement*& element, std::string_view user, std::string_view projectName) {
  XmlElement* project = nullptr;
  int32_t number = 0;
  element = nullptr;
  // element has to be tested because FindUser also succeeds, with null, for a project without a
  // Users element.
  return FindProject(project, number, projectName) && FindUser(element, user, project) && element != nullptr &&
         AttributeOf(element, "access") == "admin";
}

// ---- Selecting a project ---------------------------------------------------------------------

bool SelectProject(int32_t& number, std::string_view name, ClientRecord* client) {
  XmlElement* project = nullptr;
  if (!FindProject(project, number, name)) return false;
  XmlElement* admin = nullptr;
  // A main administrator without a key is only a claimed name: it counts
  // where the peer is this machine (or where a setting trusts all peers).
  if (FindAdmin(admin, client->user) && TextOf(admin).empty() && !client->loopback &&
      !VKclients::GetOptions().remoteAdmins) {
    // The client is then treated like any other user and can still come in through the project's
    // own list.
    admin = nullptr;
  }
  XmlElement* user = nullptr;
  bool admitted = FindUser(user, client->user, project);
  if (admin == nullptr && !admitted) return false;
  client->projectNumber = number;
  // The Admin entry goes before a User entry of the same name, so its rights and its key apply.
  if (!SetAccess(admin != nullptr ? admin : user, project, client)) return false;
  SetInactivityLimit(project, client);
  return true;
}

// Rights and key are reset first, so that nothing of an earlier selection stays with the client.
// Returns false when the entry has a key that cannot be used: the client is turned away and not
// let in without a key.
bool SetAccess(XmlElement* user, XmlElement* project, ClientRecord* client) {
  client->grantedAccess = VKclients::kReadWrite;
  client->userKey.reset();
  client->userKeyText.clear();
  client->secure = AttributeOf(project, "secure") == "yes";
  // A project without a Users element gives no entry: its clients may read and write and have no
  // key. The secure flag above is the project's and holds for them too.
  if (user == nullptr) return true;
  if (Is(user, "Admin")) {
    client->grantedAccess = VKclients::kMainAdministrator;
  } else {
    std::string access = AttributeOf(user, "access");
    if (access == "read") client->grantedAccess = VKclients::kReadOnly;
    if (access == "admin") client->grantedAccess = VKclients::kProjectAdministrator;
  }
  std::string key = TextOf(user);
  if (key.empty()) {
    // Without a key the administrator is a claimed name, as in SelectProject. From another machine
    // it keeps read-write access unless the remoteAdmins option is set.
    if (client->grantedAccess == VKclients::kProjectAdministrator && !client->loopback &&
        !VKclients::GetOptions().remoteAdmins) {
      client->grantedAccess = VKclients::kReadWrite;
    }
    return true;
  }
  if (Module().refusedKeys.count(user) != 0) return false;
  // Read anew for this client, which owns its key object; it does not depend on the document's
  // elements afterwards.
  RSA::KeyHolder read(RSA::CreateKey());
  if (!RSA::KeyFromHex(key, read.get())) return false;
  client->userKey = std::move(read);
  client->userKeyText = key;
  return true;
}

// Turns the attribute's minutes into the seconds kept with the client: "15" gives 900, "12x" and
// an empty text give 0. A missing attribute is a case of its own, kNoInactivityLimit.
void SetInactivityLimit(XmlElement* project, ClientRecord* client) {
  std::string minutes;
  if (!Attribute(minutes, project, "inactivityLimit")) {
    client->inactivityLimit = VKclients::kNoInactivityLimit;
    return;
  }
  int64_t value = 0;
  for (char c : minutes) {
    if (c < '0' || c > '9') {
      value = 0;  // an invalid number counts as 0
      break;
    }
    // Capped at each digit, so a long row of digits cannot overflow: the largest step is
    // 2147483647 * 10 + 9, well inside 64 bits. The cap after the multiplication by 60 makes the
    // result fit int32_t.
    value = std::min<int64_t>(value * 10 + (c - '0'), kMaxLimitSeconds);
  }
  client->inactivityLimit = static_cast<int32_t>(std::min(value * 60, kMaxLimitSeconds));
}

// ---- Folders ---------------------------------------------------------------------------------

std::string DefaultFolder(std::string_view name) {
  LoadProjects();
  State& s = Module();
  if (name == "Archives") return s.archives;
  if (name == "Models") return s.models;
  if (name == "System") return s.system;
  return s.home;
}

namespace {

// The folder of a project (true) or the default one (false).
bool LookupIn(std::string& folder, std::string_view name, std::string_view projectName) {
  XmlElement* project = nullptr;
  int32_t number = 0;
  bool found = !projectName.empty() && FindProject(project, number, projectName);
  std::vector<XmlElement*> children = Children(project);
  // Home counts only as the second element, right after Name. Without it the default folders
  // apply, though the result is still true because the project was found.
  if (!found || children.size() < 2 || !Is(children[1], "Home")) {
    folder = DefaultFolder(name);
    return found;
  }
  // With the default home "/srv/" and a project Home of "plant", home is "/srv/plant/". Models is
  // then "/srv/plant/Models/", or "/srv/plant/m/" when the project has a Models element with the
  // text "m".
  std::string home = Resolve(TextOf(children[1]), DefaultFolder("Home"), "");
  folder = home + std::string(name) + "/";
  for (size_t i = 2; i < children.size(); ++i) {
    if (Is(children[i], name)) {
      folder = Resolve(TextOf(children[i]), home, name);
      break;
    }
  }
  return true;
}

// The folder of the client's project (true) or the default one (false).
bool Lookup(std::string& folder, std::string_view name, const ClientRecord* client) {
  return LookupIn(folder, name, client != nullptr ? std::string_view(client->project) : std::string_view());
}

}  // namespace

std::vector<std::string> DataFolders() {
  LoadProjects();
  // The empty name stands for the default folders, which therefore come first.
  std::vector<std::string> projects{""};
  std::string name;
  for (XmlElement* child : Children(Root())) {
    if (ProjectName(name, child)) projects.push_back(name);
  }
  std::vector<std::string> folders;
  for (const std::string& project : projects) {
    for (std::string_view kind : {"Models", "Archives"}) {
      std::string folder;
      LookupIn(folder, kind, project);
      // Projects without a Home share the default folders, so the same text can turn up
      // repeatedly; the first place is kept.
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
  }
  return folders;
}

// The result says whether the folder is the project's or the default one, not whether it exists; a
// missing folder shows in the error set by Existing.
bool ProjectFolder(std::string& folder, std::string_view name, const ClientRecord* client) {
  bool found = Lookup(folder, name, client);
  Existing(folder);
  return found;
}

// The same lookup as ProjectFolder, without the test that the folder exists.
std::string FolderFor(std::string_view name, const ClientRecord* client) {
  std::string folder;
  Lookup(folder, name, client);
  return folder;
}

bool ModelsFolder(std::string& folder, const ClientRecord* client) { return ProjectFolder(folder, "Models", client); }

bool ArchivesFolder(std::string& folder, const ClientRecord* client) {
  return ProjectFolder(folder, "Archives", client);
}

bool ProjectSystemDir(std::string& folder, const ClientRecord* client) {
  return ProjectFolder(folder, "System", client);
}

// Unlike in ProjectFolder, the result here says whether the folder exists.
bool DefaultSystemDir(std::string& folder) {
  folder = DefaultFolder("System");
  return Existing(folder);
}

// Turns the model name a client gave into a path; name receives its last part, also when the path
// is refused. A full path is taken as given from a main administrator and refused for others; a
// relative one is looked up in the client's Models folder.
bool ModelFilePath(std::string& name, std::string_view given, std::string& path, const ClientRecord* client) {
  size_t cut = given.find_last_of("\\/");
  name = std::string(cut == std::string_view::npos ? given : given.substr(cut + 1));
  if (IsFullPath(given)) {
    if (client != nullptr && client->access == VKclients::kMainAdministrator) {
      path = std::string(given);
      std::replace(path.begin(), path.end(), '\\', '/');
      return true;
    }
    return Refuse(kModelNotFound, given);
  }
  // Relative names stay inside the folder.
  std::string_view rest = given;
  // Whole parts are compared, split at either separator: "sub\..\x" is refused at its second part,
  // while "a..b" passes.
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, end);
    if (part == "..") return Refuse(kModelNotFound, given);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // An empty name would give the path of the folder itself.
  if (given.empty()) return Refuse(kModelNotFound, given);
  std::string folder;
  ModelsFolder(folder, client);
  path = folder + std::string(given);
  std::replace(path.begin(), path.end(), '\\', '/');
  // A link planted in the folder does not lead out of it.
  if (!platform::LiesInside(path, folder)) return Refuse(kModelNotFound, given);
  return true;
}

// ---- Lists -------------------------------------------------------------------------------------

bool NextProjectName(std::string& name, std::string_view user, bool adminSeesAll) {
  State& s = Module();
  std::vector<XmlElement*> children = Children(Root());
  XmlElement* admin = nullptr;
  bool isAdmin = adminSeesAll && FindAdmin(admin, user);
  while (s.projectWalk < children.size()) {
    XmlElement* child = children[s.projectWalk++];
    XmlElement* element = nullptr;
    if (ProjectName(name, child) && (isAdmin || FindUser(element, user, child))) return true;
  }
  name.clear();
  return false;
}

bool FirstProjectName(std::string& name, std::string_view user, bool adminSeesAll) {
  LoadProjects();
  Module().projectWalk = 0;
  return NextProjectName(name, user, adminSeesAll);
}

// A client counts as main administrator by the access it has, by a keyless Admin entry from this
// machine (or from any with remoteAdmins), or by having proven the entry's key.
bool ProvenMainAdmin(const ClientRecord* client) {
  if (client->access == VKclients::kMainAdministrator) return true;
  XmlElement* admin = nullptr;
  if (!FindAdmin(admin, client->user)) return false;
  std::string key = TextOf(admin);
  if (key.empty()) return client->loopback || VKclients::GetOptions().remoteAdmins;
  // The proof is tied to the key text it was given for: once the entry holds another key, an
  // earlier proof no longer matches.
  return client->keyProven && client->keyProofFor == key;
}

// An unknown project or one without a Users element gives an empty list and so false at once. The
// list is shared: starting a walk for another project ends the one before.
bool FirstUserName(std::string& name, std::string_view project) {
  State& s = Module();
  s.userNames.clear();
  s.userWalk = 0;
  XmlElement* element = nullptr;
  int32_t number = 0;
  XmlElement* users = nullptr;
  if (FindProject(element, number, project) && UsersElement(users, element)) {
    for (XmlElement* user : Children(users)) s.userNames.push_back(AttributeOf(user, "name"));
  }
  return NextUserName(name);
}

// The end is told by the result and not by an empty name, which a User element without a name
// attribute gives as well.
bool NextUserName(std::string& name) {
  State& s = Module();
  if (s.userWalk >= s.userNames.size()) {
    name.clear();
    return false;
  }
  name = s.userNames[s.userWalk++];
  return true;
}

// ---- Reading and editing ------------------------------------------------------------------------

bool GetProject(ProjectInfo& info, std::string_view name) {
  LoadProjects();
  info = ProjectInfo{};
  info.name = std::string(name);
  info.security = "notsecure";
  info.limit = "0";
  if (name.empty()) {
    info.home = DefaultFolder("Home");
    info.archives = DefaultFolder("Archives");
    info.models = DefaultFolder("Models");
    info.system = DefaultFolder("System");
    return true;
  }
  XmlElement* project = nullptr;
  int32_t number = 0;
  if (!FindProject(project, number, name)) return false;
  info.archives = info.models = info.system = "default";
  for (XmlElement* child : Children(project)) {
    std::string_view type = XMLelement::TypeNameView(child);
    if (type == "Home") info.home = TextOf(child);
    if (type == "Archives") info.archives = TextOf(child);
    if (type == "Models") info.models = TextOf(child);
    if (type == "System") info.system = TextOf(child);
  }
  if (AttributeOf(project, "secure") == "yes") info.security = "secure";
  std::string limit;
  if (Attribute(limit, project, "inactivityLimit")) info.limit = limit;
  return true;
}

bool EditProject(std::string_view action, const ProjectInfo& info) {
  // Checked before Edit begins, so a bad value costs no copy of the document and no restoring.
  for (const std::string* value : {&info.name, &info.home, &info.archives, &info.models, &info.system,
                                   &info.security, &info.limit}) {
    if (!CleanValue(*value)) return Refuse(kBadValue, *value);
  }
  bool done = Edit([&] {
    State& s = Module();
    XmlElement* project = nullptr;
    int32_t number = 0;
    bool exists = FindProject(project, number, info.name);
    if (action == "add") {
      if (exists || info.name.empty()) return Refuse(kWriteFailed, info.name);
      // The folders come before the element, so a project whose folders cannot be made is not
      // entered. PutBack concerns the document alone.
      if (!CreateProjectFolders(Resolve(info.home, DefaultFolder("Home"), ""))) return false;
      project = XMLDocument::AddElement("", "Project", nullptr, s.document);
      if (info.security == "secure") XMLelement::SetAttribute("secure", "yes", project);
      if (!info.limit.empty()) XMLelement::SetAttribute("inactivityLimit", info.limit, project);
      // Name first and Home second: ProjectName and LookupIn go by these positions.
      XMLDocument::AddElement(info.name, "Name", project, s.document);
      XMLDocument::AddElement(info.home, "Home", project, s.document);
      // "default" is expressed by leaving the element out; LookupIn then takes the folder of that
      // name in the project's home.
      if (info.archives != "default") XMLDocument::AddElement(info.archives, "Archives", project, s.document);
      if (info.models != "default") XMLDocument::AddElement(info.models, "Models", project, s.document);
      if (info.system != "default") XMLDocument::AddElement(info.system, "System", project, s.document);
    } else if (action == "change") {
      if (!exists) return Refuse(kWriteFailed, info.name);
      // A change leaves Name and Home as they are; info.home is not used here.
      ReplaceChild(project, "Archives", info.archives);
      ReplaceChild(project, "Models", info.models);
      ReplaceChild(project, "System", info.system);
      if (info.security == "notsecure") XMLelement::RemoveAttribute("secure", project);
      if (info.security == "secure") SetAttribute(project, "secure", "yes");
      // "0" removes the limit and an empty text leaves the present one.
      if (info.limit == "0") {
        XMLelement::RemoveAttribute("inactivityLimit", project);
      } else if (!info.limit.empty()) {
        SetAttribute(project, "inactivityLimit", info.limit);
      }
    } else if (action == "delete") {
      if (!exists) return Refuse(kWriteFailed, info.name);
      // The elements go with the project, so their addresses have to leave the set first.
      for (XmlElement* user : Children(Child(project, "Users"))) s.refusedKeys.erase(user);
      XMLelement::Dispose(project, Root());
    } else {
      return Refuse(kWriteFailed, action);
    }
    return true;
  });
  if (!done) return false;
  // Numbers are positions: clients and loaded modules follow the names.
  if (action != "change") VKclients::FollowProjects();
  return true;
}

// Through FindUser, a name without an entry of its own gets the data of the "*" entry. A project
// without a Users element gives false.
bool GetUser(std::string& access, std::string& key, std::string_view user, std::string_view project) {
  XmlElement* element = nullptr;
  int32_t number = 0;
  XmlElement* found = nullptr;
  access.clear();
  key.clear();
  if (!FindProject(element, number, project) || !FindUser(found, user, element) || found == nullptr) return false;
  access = AttributeOf(found, "access");
  if (access.empty()) access = "read";
  key = TextOf(found);
  return true;
}

bool EditUser(std::string_view action, std::string_view user, std::string_view key, std::string_view access,
              std::string_view project) {
  for (std::string_view value : {user, key, access, project}) {
    if (!CleanValue(value)) return Refuse(kBadValue, value);
  }
  // An empty key is allowed and means an entry without one. Others must pass the same test as at
  // loading, so an edit cannot store a key that loading would refuse.
  if (!key.empty() && !AcceptableKey(key)) return Refuse(kBadValue, key);
  return Edit([&] {
    State& s = Module();
    XmlElement* element = nullptr;
    int32_t number = 0;
    if (!FindProject(element, number, project)) return Refuse(kWriteFailed, project);
    XmlElement* found = nullptr;
    // FindUser is also true, with no entry, for a project without a Users element; that is not a
    // known user.
    bool known = FindUser(found, user, element) && found != nullptr;
    if (action == "add") {
      if (known) return Refuse(kWriteFailed, user);  // so a "*" user blocks every add
      XmlElement* users = nullptr;
      // The first user brings the Users element with it, and from then on the project admits the
      // listed users and no longer everybody.
      if (!UsersElement(users, element)) users = XMLDocument::AddElement("", "Users", element, s.document);
      XmlElement* added = XMLDocument::AddElement(key, "User", users, s.document);
      XMLelement::SetAttribute("name", user, added);
      if (!access.empty()) XMLelement::SetAttribute("access", access, added);
    } else if (action == "change") {
      if (!known) return Refuse(kWriteFailed, user);
      if (!XMLelement::SetText(key, found)) return Refuse(kWriteFailed, user);
      // The new key was tested above or is empty. Left in the set, the element would still make
      // SetAccess turn the user away.
      s.refusedKeys.erase(found);
      XMLelement::RemoveAttribute("access", found);
      if (!access.empty()) XMLelement::SetAttribute("access", access, found);
    } else if (action == "delete") {
      if (!known) return Refuse(kWriteFailed, user);
      XmlElement* users = nullptr;
      UsersElement(users, element);
      s.refusedKeys.erase(found);
      XMLelement::Dispose(found, users);
      // An empty Users element would admit nobody; without the element FindUser admits everybody
      // again.
      if (Children(users).empty()) XMLelement::Dispose(users, element);
    } else {
      return Refuse(kWriteFailed, action);
    }
    return true;
  });
}

// Makes the project's home and its three standard folders. home must end in "/", as Resolve
// returns it, because the names are appended directly.
bool CreateProjectFolders(const std::string& home) {
  for (std::string folder : {home, home + "Models/", home + "Archives/", home + "System/"}) {
    // Every missing part of the path, from the top down.
    std::string native = platform::NativePath(folder);
    if (native.empty()) return Refuse(kWriteFailed, folder);
    // Starting at 1 skips the leading "/". "/srv/p/Models/" gives "/srv", "/srv/p" and
    // "/srv/p/Models" in turn, so each parent is there before its child.
    for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
      std::string part = native.substr(0, at);
      // The second IsFolder covers a folder that something else created between the first test and
      // CreateFolder.
      if (!platform::IsFolder(part) && !platform::CreateFolder(part) && !platform::IsFolder(part)) {
        return Refuse(kWriteFailed, folder);
      }
    }
  }
  return true;
}

// Does not load by itself: before LoadProjects there is no document and the result is false. It is
// false as well after a failed load, which leaves the unreadable file as it is.
bool SaveProjects() {
  State& s = Module();
  if (s.failed || s.document == nullptr) return false;
  return XMLDocument::WriteFile(ProjectsPath(), s.document);
}

}  // namespace VKprojects
