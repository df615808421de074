// The built-in commands: the queries without a module whose task word is
// one of these (compared exactly, in this order):
//   version client language getProjects setProject setUser allNames
//   statistics special copyModel deleteModel deleteModelAndSubs backupModel
//   restoreModel findNode matchNode changeNode enumTasks enumModels
//   getModelInfo enumVVMs reloadVVMs inspectLinkClass inspectQualifier
//
// Arguments are read front to back: a text argument is the next item's text
// cut to the argument's width; a missing one sets -100 unless a command says
// otherwise. Answers are Text items unless a command says otherwise.
// Failures set the error state (a code and a text naming the object).
//
// Who may do what:
// - Model items (statistics, findNode, matchNode, changeNode, the inspect
//   commands) must name a model the client uses (or a sub-model of one),
//   else -102: a client never reads or renames nodes of another client's
//   models.
// - Model files (copy, delete, backup, restore, getModelInfo, enumModels)
//   stay inside the client project's Models and Archives folders: a name is
//   relative and has no ".." part, and the file it names still lies inside
//   once the symbolic links on its way are followed (a link planted in a
//   project's folder leads nowhere); a full path is taken only from a main
//   administrator (and for restoreModel, a path inside the Archives folder
//   stands for its part behind that folder). Changing files needs write
//   access (-50), a backup too.
// - "client" refuses a secure project on a connection without a session
//   key (-20): such a project is selected with the Project element, which
//   makes the key.
// - A main administrator is a user named by an Admin element whose right
//   holds for the client (VKprojects::ProvenMainAdmin: a key-less one from this
//   machine, a keyed one once it proved its key), with or without a
//   project selected; getProjects and setProject take it alike.
// - getProjects answers for the client's own user; the argument names
//   another user only for a main administrator.
// - setProject "get" needs a main administrator, or the named project's
//   administrator; "add", "change" and "delete" a main administrator (-50).
//   setUser needs an administrator level (-50).
// - reloadVVMs unloads the modules of every client: it needs an
//   administrator level or a main administrator (-50).
// - "special classifier" needs a main administrator (-50); the switch it
//   sets is server-wide.
#pragma once

#include <string_view>

struct ClientRecord;
struct NListRec;

namespace VKcommands {

// Runs the command of that word; false when the word names none.
bool Run(std::string_view word, NListRec* answer, NListRec* arguments, ClientRecord* client);

void Version(NListRec* answer, NListRec* arguments, ClientRecord* client);
void Client(NListRec* answer, NListRec* arguments, ClientRecord* client);
void Language(NListRec* answer, NListRec* arguments, ClientRecord* client);
void GetProjects(NListRec* answer, NListRec* arguments, ClientRecord* client);
void SetProject(NListRec* answer, NListRec* arguments, ClientRecord* client);
void SetUser(NListRec* answer, NListRec* arguments, ClientRecord* client);
void AllNames(NListRec* answer, NListRec* arguments, ClientRecord* client);
void Statistics(NListRec* answer, NListRec* arguments, ClientRecord* client);
void Special(NListRec* answer, NListRec* arguments, ClientRecord* client);
void CopyModel(NListRec* answer, NListRec* arguments, ClientRecord* client);
void DeleteModel(NListRec* answer, NListRec* arguments, ClientRecord* client);
void DeleteModelAndSubs(NListRec* answer, NListRec* arguments, ClientRecord* client);
void BackupModel(NListRec* answer, NListRec* arguments, ClientRecord* client);
void RestoreModel(NListRec* answer, NListRec* arguments, ClientRecord* client);
void FindNode(NListRec* answer, NListRec* arguments, ClientRecord* client);
void MatchNode(NListRec* answer, NListRec* arguments, ClientRecord* client);
void ChangeNode(NListRec* answer, NListRec* arguments, ClientRecord* client);
void EnumTasks(NListRec* answer, NListRec* arguments, ClientRecord* client);
void EnumModels(NListRec* answer, NListRec* arguments, ClientRecord* client);
void GetModelInfo(NListRec* answer, NListRec* arguments, ClientRecord* client);
void EnumVVMs(NListRec* answer, NListRec* arguments, ClientRecord* client);
void ReloadVVMs(NListRec* answer, NListRec* arguments, ClientRecord* client);
void InspectLinkClass(NListRec* answer, NListRec* arguments, ClientRecord* client);
void InspectQualifier(NListRec* answer, NListRec* arguments, ClientRecord* client);

}  // namespace VKcommands
