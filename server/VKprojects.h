// Projects and users of the server (VKprojects; the network's nodes are
// VKnode, in network/VKnode.h). projects.xml in the program folder
// says which projects exist, where each keeps its models, backups and
// compiled modules, which users may work in it with which rights, whether
// its connections use a session key, and after how many minutes an idle
// client is disconnected.
//
// projects.xml (names case-sensitive; the root's name is not looked at):
//   <Projects>
//     <Home>folder</Home>                      the default home
//     <Default><Archives/><Models/><System/></Default>   default folders
//     <Admin name="user">KEY</Admin>           a main administrator
//     <Project secure="yes" inactivityLimit="minutes">
//       <Name>name</Name>                      must be the first child
//       <Home>folder</Home>                    must be the second child
//       <Archives/> <Models/> <System/>        optional
//       <Users><User name="user|*" access="read|admin|...">KEY</User></Users>
//     </Project>
//   </Projects>
// KEY is a user's public key as the hexadecimal "RSA1" key blob (may be
// empty). A project's number is 10000 + the position of its element among
// all children of the root, counted from 1.
//
// Folder texts: "%TEMP%" stands for the temporary folder; a text that
// begins with "\" or "/" or has ":" as its second character is a full path;
// any other text is relative to its base (a leading ".\" dropped); an empty
// text is base + the element's name. Folders are given with "/" between
// their parts and at their end.
//
// The file is read once, at the first lookup. A file that cannot be read
// leaves no projects (error -19 with the reader's text) and is never
// written over: every edit is refused (-2) until the server restarts.
// Edits are written back at once, to a new file renamed over the old one.
// Values with markup, quotes or control characters are refused (-100), and
// so are key texts that are no acceptable key.
//
// Keys: a user key whose exponent is below 65537, whose modulus has more
// than 4096 bits, or whose modulus is too short to carry a session key, is
// refused when projects.xml is loaded (a log line names the user): that
// user cannot select a project with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ClientRecord;
struct XmlElement;

namespace VKprojects {

constexpr int32_t kFirstProjectNumber = 10000;
constexpr int32_t kMinimumExponent = 65537;
constexpr int32_t kMaximumKeyBits = 4096;  // 1024 hexadecimal digits of key text

// Loads projects.xml once (later calls do nothing).
void LoadProjects();
// Frees the document: the termination procedure (and for tests, which may
// then load another file).
void FreeProjects();
// The file's path: the program folder + "projects.xml".
std::string ProjectsPath();

// Lookups (after LoadProjects). Elements belong to the document.
bool FindProject(XmlElement*& element, int32_t& number, std::string_view name);
// The user's element of the project: a User of that name, else one named
// "*". A project without Users admits everybody (element nullptr, true).
bool FindUser(XmlElement*& element, std::string_view user, XmlElement* project);
bool FindAdmin(XmlElement*& element, std::string_view user);
bool IsProjectAdmin(XmlElement*& element, std::string_view user, std::string_view projectName);
bool UsersElement(XmlElement*& element, XmlElement* project);

// Selects the project for the client: the project must exist and the user
// be a main administrator or admitted. Sets the client's number, granted
// level, user key, secure flag and inactivity limit (see VKclients.h for
// how the granted level takes effect).
bool SelectProject(int32_t& number, std::string_view name, ClientRecord* client);
bool SetAccess(XmlElement* user, XmlElement* project, ClientRecord* client);
void SetInactivityLimit(XmlElement* project, ClientRecord* client);

// Folders of the client's project, or the defaults when it has none (or
// its second child is no Home). True when the client's project was found;
// a folder that does not exist sets error -70 with its path.
bool ProjectFolder(std::string& folder, std::string_view name, const ClientRecord* client);
// The same folder without the existence test (and without an error).
std::string FolderFor(std::string_view name, const ClientRecord* client);
bool ModelsFolder(std::string& folder, const ClientRecord* client);
bool ArchivesFolder(std::string& folder, const ClientRecord* client);
bool ProjectSystemDir(std::string& folder, const ClientRecord* client);
// The default System folder; false (error -70 with the path) when missing.
bool DefaultSystemDir(std::string& folder);
// The default home, archives, models and system folders.
std::string DefaultFolder(std::string_view name);
// Every folder where the server writes models and backups: the default
// Models and Archives folders and those of every project, each once.
std::vector<std::string> DataFolders();
// The file of a model: a relative name (without ".." parts) in the client's
// Models folder, where it must still lie once the links on its way are
// followed; a full path only for a main administrator. name becomes the
// file name part. False (error -54 with the name) for any other name.
bool ModelFilePath(std::string& name, std::string_view given, std::string& path, const ClientRecord* client);

// The projects a user sees: all for a main administrator (unless
// adminSeesAll is false), else those that admit the user. One walk at a time.
bool FirstProjectName(std::string& name, std::string_view user, bool adminSeesAll = true);
bool NextProjectName(std::string& name, std::string_view user, bool adminSeesAll = true);
// True when the client's user is a main administrator whose right holds
// for this client: the level is in force, or the Admin entry has no key and
// the peer is this machine (or a setting trusts all peers), or it has a key
// that the client proved it holds.
bool ProvenMainAdmin(const ClientRecord* client);
// The names of a project's users (the name of every child of its Users).
bool FirstUserName(std::string& name, std::string_view project);
bool NextUserName(std::string& name);

// A project as setProject "get", "add" and "change" give it: texts as the
// file holds them ("default" for a folder the project does not set),
// security "secure" or "notsecure", the limit in minutes ("0": none).
struct ProjectInfo {
  std::string name, home, archives, models, system, security, limit;
};
// "get"; an empty name gives the defaults. False when there is no such project.
bool GetProject(ProjectInfo& info, std::string_view name);
// "add", "change" or "delete", then saved. False with the error state set:
// -100 a value with markup, quotes or control characters; -2 anything else
// (no such project, one that exists already, an unknown action, a file
// that failed to load, folders or the file that could not be written).
bool EditProject(std::string_view action, const ProjectInfo& info);
// setUser "get": the access word ("read" when none) and key text of the
// user's element in the project (a "*" user answers for everybody).
bool GetUser(std::string& access, std::string& key, std::string_view user, std::string_view project);
// setUser "add", "change" or "delete" in the project, then saved. Errors as
// EditProject, and -100 for a key text that is no acceptable key.
bool EditUser(std::string_view action, std::string_view user, std::string_view key, std::string_view access,
              std::string_view project);
// Creates the home folder and "Models", "Archives", "System" in it.
bool CreateProjectFolders(const std::string& home);
bool SaveProjects();

}  // namespace VKprojects
