// The program manager: program groups and their items, kept as desktop
// entries in the XDG folders so that the desktop's menus show them, and
// driven by the command texts installers send it.
//
// A group "G" is
//   <data>/applications/G/                   the group's folder
//   <data>/applications/G/<item>.desktop      one file per item
//   <data>/desktop-directories/varn-G.directory   the group's menu entry
//   <config>/menus/applications-merged/varn-G.menu  its place in the menu
// with <data> and <config> the XDG data and configuration folders (see
// ShellFolders.h). Items carry the category "X-VARN-G" (letters and digits
// kept, anything else "-") by which the menu file takes them in.
//
// Commands: one or more "[Name(argument,...)]", names ignoring case. An
// argument is the text up to the next "," or ")" outside double quotes, its
// blanks at either end dropped; a name argument in double quotes loses
// them. The program manager keeps a current group: the last one made by
// CreateGroup or shown by ShowGroup.
//   CreateGroup(group[,common])       makes the group (an existing one is
//                                     kept) and makes it current
//   ShowGroup(group,show[,common])    makes an existing group current
//   AddItem(command[,name[,icon[,index[,x,y[,folder[,...]]]]]])
//                                     an item of the current group: command
//                                     is a command line by the Windows
//                                     rules ("C:\x y\t.exe" --fast), name
//                                     the program's name when missing, an
//                                     item of the same name is replaced
//   DeleteItem(name)                  removes an item of the current group
//   DeleteGroup(group[,common])       removes the group with its items
// A command that fails (unknown, malformed, a missing group or item, a name
// that cannot be a file name, a file that cannot be written) ends the text:
// the commands after it are not run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProgramManager {
 public:
  // Runs the commands; true when all of them succeeded.
  bool Execute(std::string_view commands);
  // The description of a group: "\"<group>\",<folder>,<item count>" and
  // then one line per item (its name in double quotes), lines ending with
  // CR LF; false when the group does not exist.
  bool Request(std::string_view group, std::string& data) const;
  const std::string& CurrentGroup() const { return current_; }

 private:
  bool Run(std::string_view name, const std::vector<std::string>& arguments);
  std::string current_;
};

// Where a group's files are (Linux paths); empty when the XDG folders are
// unknown or the group's name cannot be a file name.
std::string GroupFolder(std::string_view group);
std::string GroupDirectoryFile(std::string_view group);
std::string GroupMenuFile(std::string_view group);

}  // namespace platform
