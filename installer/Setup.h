// Setup: installs the package that lies beside the program, as its
// "Setup.ini" describes it. A full-screen title window; an agreement the
// user must accept; the program group and the install folder asked for;
// then the files copied (or expanded from their compressed form) group by
// group under a two-bar progress indicator, with program-group items,
// desktop launchers, shared-file counts and self-registration; and an
// uninstall record of everything really installed, which the Remover reads.
//
// Paths are texts in which '\' and '/' both separate folders; the ones
// Setup builds use '/'. The rules on them (the "." rule of group folders, a
// separator appended, the program-files prefix, absolute paths) work on
// that form: a path is absolute when it holds ':' or starts with '/'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace Setup {

// Program start: runs the whole installation in the title window's loop;
// the program's exit code.
int Main();

// Locates Setup.ini beside the program, reads the title and runs the
// version check; false ends Setup (message 501 for a missing file).
bool OpenSetupIni();
// [Windows] Version against the shell's version; false when the user
// declines the warning.
bool CheckWindowsVersion();
// Whether machine-wide settings may be written.
bool HasAdminRights();
// The rights test, then the agreement dialog when [Setup] License names an
// existing file; true to go on.
bool ShowAgreement();
// Directories, group, record, files, indicator: the installation proper.
void Install();

// The proposed install folder from [Setup] Directory.
void DefaultDirectory(std::string& directory);
// name: the entry up to its first ";" (replaced by the name of the
// expanded form when only a compressed form lies beside Setup); shared: the
// rest, blanks dropped, is "SHARED"; entry: name, plus ";SHARED" when
// shared.
void ParseFileEntry(bool& shared, std::string& name, std::string& entry);
// Copies source to target, or expands source's compressed form; messages
// 505 to 508 and the newer-copy question 510. True when target was
// written (and registered when it registers itself).
bool CopyInstallFile(const std::string& source, const std::string& target);
// The program-group item Item_<j> of section for the installed target.
void AddGroupItem(int j, const std::string& target, const std::string& section);
// One more count on the shared file target, unless the package counted it
// already (see SetupInt.h).
void AddSharedDllRef(const std::string& target, bool fresh);
// Runs the file's self-registration when its version values ask for it.
void RegisterServer(const std::string& file);
// Installs the Remover beside the record and writes the record's head;
// true when the record is new (a first install). See Remover.h.
bool WriteUninstallRecord();
// A desktop launcher at linkPath for target.
bool CreateShellLink(std::string_view description, const std::string& linkPath,
                     const std::string& workingDirectory, std::string_view arguments,
                     const std::string& target);

// The agreement dialog: loads the file into the rich-text box, plain or
// (a name ending in ".html") formatted.
void LoadAgreementText(const std::string& file, ui::HWND box);
// Prints the open agreement dialog's text, up to 120 characters a line,
// where the print dialog says (a printer, or a PDF file); a printing
// failure is shown with the spooler's error text.
void PrintAgreement();

}  // namespace Setup
