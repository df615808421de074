/*
 * Turns a DesktopEntry into the text of a launcher file and reads single values back out of such
 * text. A value passes through its steps in a fixed order: TextAsUtf8 settles the encoding,
 * DesktopExecLine quotes the command's arguments, and EscapeValue escapes the finished value.
 * DesktopEntryValue undoes just the last step, so an Exec value comes back with its quotes and
 * doubled "%" still in it.
 */
#include "platform/DesktopEntry.h"

#include "platform/File.h"
#include "platform/InstallFiles.h"
#include "platform/Path.h"

namespace platform {
namespace {

// Characters that make the format quote an argument.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string QuoteArgument(std::string_view argument) {
  std::string out;
  // An empty argument needs quotes too: without them it would vanish between two blanks and later
  // arguments would move up.
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    // EscapeValue later doubles the backslash added here, so the argument a$b becomes "a\$b" in
    // the command line and "a\\$b" in the file.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// A value of the file's string type: backslashes and control characters
// escaped, a leading blank kept.
std::string EscapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string TextAsUtf8(std::string_view text) {
  // NativePath changes only the encoding of a text that holds neither a
  // backslash nor a drive's colon, so the text goes through it in pieces.
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t stop = text.find_first_of("\\:", start);
    out += NativePath(text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    if (stop == std::string_view::npos) return out;
    out += text[stop];
    start = stop + 1;
  }
}

std::string DesktopExecLine(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& argument : command) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(argument);
  }
  return line;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry, unsigned mode) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=" + entry.type + "\n";
  text += "Name=" + EscapeValue(TextAsUtf8(entry.name)) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + EscapeValue(TextAsUtf8(entry.comment)) + "\n";
  if (!entry.command.empty()) {
    std::vector<std::string> command;
    for (const std::string& argument : entry.command) command.push_back(TextAsUtf8(argument));
    text += "Exec=" + EscapeValue(DesktopExecLine(command)) + "\n";
  }
  if (!entry.folder.empty()) text += "Path=" + EscapeValue(TextAsUtf8(entry.folder)) + "\n";
  if (!entry.categories.empty()) text += "Categories=" + EscapeValue(entry.categories) + "\n";
  File file;
  if (!file.CreateUnpublished(path, mode)) return false;
  // A return before Publish leaves the file at path as it was, as File's destructor removes the
  // temporary one.
  if (!file.WriteAt(0, text.data(), text.size())) return false;
  // The umask may have taken bits from the mode given at creation.
  return SetFileMode(file, mode) && file.Publish(true);
}

std::string DesktopEntryValue(std::string_view contents, std::string_view key) {
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The "=" must follow the key directly, so the key Name does not match "Name[de]=". The size
    // test keeps line[key.size()] in range. The first match counts, whatever group it stands in.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
      return UnescapeValue(line.substr(key.size() + 1));
    }
    start = end + 1;
  }
  return {};
}

}  // namespace platform
