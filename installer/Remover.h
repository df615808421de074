// The Remover: undoes an installation from the uninstall record Setup
// wrote beside it, in a fixed order: the program group shown, the package's
// uninstall entry deleted, every recorded file removed (shared files
// counted down), their program-group items and desktop launchers removed,
// emptied group folders removed, the program group deleted when empty, the
// record deleted, and the user told what is left. It never removes a file
// that Setup did not record, never the install folder itself, and never a
// folder that still holds anything.
//
// The record (<install folder>Setup/<Name>.ini), as Setup writes it:
//   [Setup]       Title, Folder, Directory (ending in a separator), Name,
//                 Groups
//   [Install_i]   Files, Directory (as in Setup.ini: a leading "." means
//                 the install folder), and per installed file j: File_j
//                 (its name, ";SHARED" for a shared file), Item_j (its
//                 program-group item), Desk_j (its desktop launcher)
// When some recorded file cannot be removed, the record is kept with just
// those files (and the uninstall entry with it), so a second run can
// finish, and the closing message names them.
#pragma once

#include <string>

namespace Remover {

// Program start: the hidden window and its loop; the exit code.
int Main();

// Finds the record named by the first word of the arguments, relative to
// the Remover's folder; without arguments offers the system's software
// settings instead. True when there is a record to work on.
bool OpenUninstallRecord();
// Everything in the order above.
void Uninstall();
// Removes one installed file (a shared one only when no other package
// counts it); true when it is gone or still counted by others.
bool RemoveInstalledFile(const std::string& path, bool shared);
// Runs the file's self-unregistration when its version values ask for it.
void UnregisterServer(const std::string& path);
// Deletes the program group when it holds no item any more.
void DeleteGroupIfEmpty();

}  // namespace Remover
