/*
 * Turns bracketed command texts into folders, desktop entries and menu files, and describes a
 * group on request. Execute takes one command at a time off the text with NextCommand and hands it
 * to Run, which picks the helper that changes the disk. The path functions check the group name
 * and give an empty string for one that cannot be used, which the helpers treat as failure. The
 * state kept between commands is the current group, which AddItem and DeleteItem need, so a
 * CreateGroup or ShowGroup has to succeed before them.
 */
#include "platform/ProgramGroups.h"

#include "platform/DesktopEntry.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/InstallFiles.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "platform/ShellFolders.h"

namespace platform {
namespace {

// Group and item names become file names with a suffix of up to 15 bytes
// (".directory", ".desktop", "varn-"), which must stay within the 255
// bytes a file name may have.
constexpr size_t kMaxName = 240;
// Used to build an item's file name, to list a group's items and to cut the suffix off again in
// Request, so the three stay in step.
constexpr std::string_view kEntrySuffix = ".desktop";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Drops one pair of enclosing quotes. The size check keeps a lone quote from counting as both the
// opening and the closing one.
std::string Unquote(std::string_view argument) {
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
    argument = argument.substr(1, argument.size() - 2);
  }
  return std::string(argument);
}

// A name that can be a file name of its own.
bool UsableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// The category that ties a group's items to its menu.
std::string Category(std::string_view group) {
  // CreateGroup writes this into the menu file and AddItem into each item, and the two must be
  // equal for the item to show up in the menu. "My Tools" gives "X-VARN-My-Tools".
  std::string id = "X-VARN-";
  for (char c : group) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    id += plain ? c : '-';
  }
  return id;
}

std::string XmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Creates the folder and every missing folder above it.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  size_t slash = path.find_last_of('/');
  // The recursion climbs until it meets a folder that exists, then creates the missing ones on the
  // way back down. A slash at position 0 ends the climb, as only the root is above it.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  // The second check accepts a folder that something else created after the first one.
  return CreateFolder(path) || IsFolder(path);
}

bool WriteText(const std::string& path, std::string_view text) {
  File file;
  if (!file.CreateUnpublished(path, 0644)) return false;
  if (!file.WriteAt(0, text.data(), text.size())) return false;
  // Publishing comes last, once the contents and the mode are set.
  return SetFileMode(file, 0644) && file.Publish(true);
}

// Reads one "[Name(arguments)]" from the front of text; false when the
// text does not start with a well-formed command.
bool NextCommand(std::string_view& text, std::string& name, std::vector<std::string>& arguments) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return false;
  size_t i = 1;
  // A command may come without parentheses: for "[Name]" the first hit is the "]" and the
  // arguments stay empty.
  size_t open = text.find_first_of("(]", i);
  if (open == std::string_view::npos) return false;
  name = std::string(Trim(text.substr(i, open - i)));
  arguments.clear();
  i = open;
  if (text[i] == '(') {
    std::string current;
    bool quoted = false;
    bool closed = false;
    for (++i; i < text.size() && !closed; ++i) {
      char c = text[i];
      // The quotes stay in the argument, because AddItem needs them to split its command line;
      // names lose them later in Unquote. From [AddItem("C:\x y\t.exe" --fast,Tool)] come the
      // arguments "C:\x y\t.exe" --fast and Tool.
      if (c == '"') quoted = !quoted;
      if (!quoted && (c == ',' || c == ')')) {
        arguments.emplace_back(Trim(current));
        current.clear();
        closed = c == ')';
        continue;
      }
      current += c;
    }
    if (!closed) return false;
    // "Name()" leaves one empty argument behind, which means none at all. Empty arguments among
    // several are kept, since their positions count.
    if (arguments.size() == 1 && arguments[0].empty()) arguments.clear();
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != ']') return false;
  }
  // i stands on the "]" here, so the text now begins after this command and the next call reads
  // the one that follows.
  text.remove_prefix(i + 1);
  return !name.empty();
}

std::string ItemFile(std::string_view group, std::string_view item) {
  std::string folder = GroupFolder(group);
  if (folder.empty() || !UsableName(item)) return {};
  return folder + "/" + TextAsUtf8(item) + std::string(kEntrySuffix);
}

bool CreateGroup(std::string_view group) {
  std::string folder = GroupFolder(group);
  std::string directory = GroupDirectoryFile(group);
  std::string menu = GroupMenuFile(group);
  if (folder.empty() || directory.empty() || menu.empty()) return false;
  // The three files lie in different folder trees, and on a new account none of these may exist
  // yet.
  if (!MakeFolders(folder) || !MakeFolders(FolderContaining(directory)) ||
      !MakeFolders(FolderContaining(menu))) {
    return false;
  }
  DesktopEntry entry;
  entry.type = "Directory";
  entry.name = std::string(group);
  std::string name = XmlText(TextAsUtf8(group));
  // The menu names the directory file without its folder, since the desktop looks it up in its own
  // desktop-directories folders.
  std::string directoryName = directory.substr(directory.find_last_of('/') + 1);
  std::string text =
      "<Menu>\n"
      "  <Name>Applications</Name>\n"
      "  <Menu>\n"
      "    <Name>" + name + "</Name>\n"
      "    <Directory>" + XmlText(directoryName) + "</Directory>\n"
      "    <Include><Category>" + Category(group) + "</Category></Include>\n"
      "  </Menu>\n"
      "</Menu>\n";
  return WriteDesktopEntry(directory, entry, 0644) && WriteText(menu, text);
}

bool AddItem(std::string_view group, const std::vector<std::string>& arguments) {
  if (group.empty() || arguments.empty()) return false;
  std::vector<std::string> command = SplitCommandLine(arguments[0]);
  if (command.empty() || command[0].empty()) return false;
  std::string name = arguments.size() > 1 ? Unquote(arguments[1]) : std::string();
  if (name.empty()) {
    std::string program = command[0];
    program = program.substr(program.find_last_of("/\\") + 1);
    // The default name ends at the first dot: C:\x\setup.old.exe gives "setup".
    name = program.substr(0, program.find('.'));
  }
  std::string file = ItemFile(group, name);
  // An item never creates its group: the folder must already be there.
  if (file.empty() || !IsFolder(GroupFolder(group))) return false;
  DesktopEntry entry;
  entry.name = name;
  // Only the program is turned into a Linux path; its arguments are passed on as written.
  command[0] = ResolvePath(command[0]);
  entry.command = command;
  // Counting from 0, the folder comes after command, name, icon, index, x and y.
  if (arguments.size() > 6) {
    std::string folder = Unquote(arguments[6]);
    if (!folder.empty()) entry.folder = ResolvePath(folder);
  }
  // Desktop entries end each element of a list with a semicolon.
  entry.categories = Category(group) + ";";
  return WriteDesktopEntry(file, entry, 0644);
}

bool DeleteGroup(std::string_view group) {
  std::string folder = GroupFolder(group);
  if (folder.empty() || !IsFolder(folder)) return false;
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, "*" + std::string(kEntrySuffix), entries)) return false;
  for (const FolderEntry& e : entries)
    if (!e.folder) RemoveFile(folder + "/" + NativePath(e.name));
  // The results of these removals are ignored, so a file that is already gone does not stop the
  // rest. The folder goes last because its items must be out of it first.
  RemoveFile(GroupDirectoryFile(group));
  RemoveFile(GroupMenuFile(group));
  return RemoveEmptyFolder(folder);
}

}  // namespace

std::string GroupFolder(std::string_view group) {
  std::string data = DataHomeFolder();
  // The name is checked before it becomes part of a path, so a group such as ".." or "a/b" cannot
  // lead out of the applications folder.
  if (data.empty() || !UsableName(group)) return {};
  return data + "/applications/" + TextAsUtf8(group);
}

std::string GroupDirectoryFile(std::string_view group) {
  std::string data = DataHomeFolder();
  if (data.empty() || !UsableName(group)) return {};
  return data + "/desktop-directories/varn-" + TextAsUtf8(group) + ".directory";
}

std::string GroupMenuFile(std::string_view group) {
  std::string config = ConfigHomeFolder();
  if (config.empty() || !UsableName(group)) return {};
  return config + "/menus/applications-merged/varn-" + TextAsUtf8(group) + ".menu";
}

bool ProgramManager::Execute(std::string_view commands) {
  std::string name;
  std::vector<std::string> arguments;
  bool any = false;
  while (!Trim(commands).empty()) {
    // Commands that ran before the failing one keep their effect; nothing is rolled back.
    if (!NextCommand(commands, name, arguments) || !Run(name, arguments)) return false;
    any = true;
  }
  // A text that is empty or blank holds no command and gives false.
  return any;
}

bool ProgramManager::Run(std::string_view name, const std::vector<std::string>& arguments) {
  auto is = [&](std::string_view command) { return SameNameIgnoringCase(name, command); };
  if (is("CreateGroup")) {
    if (arguments.empty()) return false;
    std::string group = Unquote(arguments[0]);
    if (!CreateGroup(group)) return false;
    // Set only after success, so a failed CreateGroup leaves the earlier group current.
    current_ = group;
    return true;
  }
  if (is("ShowGroup")) {
    if (arguments.empty()) return false;
    std::string group = Unquote(arguments[0]);
    std::string folder = GroupFolder(group);
    if (folder.empty() || !IsFolder(folder)) return false;
    current_ = group;
    return true;
  }
  if (is("AddItem")) return AddItem(current_, arguments);
  if (is("DeleteItem")) {
    if (arguments.empty() || current_.empty()) return false;
    std::string file = ItemFile(current_, Unquote(arguments[0]));
    return !file.empty() && RemoveFile(file);
  }
  if (is("DeleteGroup")) {
    if (arguments.empty()) return false;
    std::string group = Unquote(arguments[0]);
    if (!DeleteGroup(group)) return false;
    // Without this, later items would be aimed at a group that is gone. With no current group,
    // AddItem and DeleteItem fail until another is made or shown.
    if (SameNameIgnoringCase(group, current_)) current_.clear();
    return true;
  }
  return false;
}

bool ProgramManager::Request(std::string_view group, std::string& data) const {
  data.clear();
  std::string name = Unquote(Trim(group));
  std::string folder = GroupFolder(name);
  std::vector<FolderEntry> entries;
  if (folder.empty() || !IsFolder(folder) ||
      !ListFolder(folder, "*" + std::string(kEntrySuffix), entries)) {
    return false;
  }
  std::vector<std::string> items;
  // The listing pattern lets through only names that end in the suffix, so the subtraction cannot
  // go below zero.
  for (const FolderEntry& e : entries)
    if (!e.folder) items.push_back(e.name.substr(0, e.name.size() - kEntrySuffix.size()));
  std::string shownFolder = InternalName(folder);
  // Commas separate the fields of the first line, so a folder that holds one is quoted. A group G
  // with items A and B gives "G",<folder>,2 and then the lines "A" and "B".
  if (shownFolder.find(',') != std::string::npos) shownFolder = "\"" + shownFolder + "\"";
  data = "\"" + name + "\"," + shownFolder + "," + std::to_string(items.size()) + "\r\n";
  for (const std::string& item : items) data += "\"" + item + "\"\r\n";
  return true;
}

}  // namespace platform
