#include "platform/Profile.h"

#include <cerrno>
#include <vector>

#include "platform/File.h"
#include "platform/NameFold.h"

namespace platform {
namespace {

// Profile files are small (a package description, an uninstall record);
// a larger one is refused rather than read into memory whole.
constexpr int64_t kMaxProfileSize = 16 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldNameByte(a[i]) != FoldNameByte(b[i])) return false;
  return true;
}

// The file's lines without their line ends (CR LF or LF). A missing file
// reads as no lines; false when it exists but cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  File file;
  if (!file.Open(path, OpenMode::Read)) return errno == ENOENT || errno == ENOTDIR;
  int64_t size = file.Size();
  if (size < 0 || size > kMaxProfileSize) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !file.ReadAt(0, bytes.data(), bytes.size())) return false;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    if (end > start && bytes[end - 1] == '\r') --end;
    lines.emplace_back(bytes, start, end - start);
    start = next;
  }
  return true;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  File file;
  if (!file.CreateReplacing(path)) return false;
  if (!bytes.empty() && !file.WriteAt(0, bytes.data(), bytes.size())) return false;
  return file.Commit();
}

// The section name of a header line ("[name]"), false for another line.
bool HeaderName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

// The key and value of an entry line, false for a remark or another line.
bool Entry(std::string_view line, std::string_view& key, std::string_view& value) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return false;
  size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return false;
  key = Trim(trimmed.substr(0, equals));
  value = Trim(trimmed.substr(equals + 1));
  return true;
}

// Where a section and a key are: the header's line (npos: no such section),
// the end of the section (the line after its last entry, or after the
// header when it has none) and the key's line (npos: no such key).
struct Place {
  size_t header = std::string::npos;
  size_t end = 0;
  size_t key = std::string::npos;
};

Place Find(const std::vector<std::string>& lines, std::string_view section, std::string_view key) {
  Place place;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines[i], name)) {
      if (place.header != std::string::npos) break;  // the section ended
      if (SameName(name, section)) {
        place.header = i;
        place.end = i + 1;
      }
      continue;
    }
    if (place.header == std::string::npos) continue;
    std::string_view k, v;
    if (Entry(lines[i], k, v)) {
      place.end = i + 1;
      if (place.key == std::string::npos && SameName(k, key)) place.key = i;
    } else if (!Trim(lines[i]).empty()) {
      place.end = i + 1;  // a remark belongs to the section
    }
  }
  return place;
}

bool HasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string Cut(std::string_view s, size_t width) { return std::string(s.substr(0, width)); }

}  // namespace

std::string ReadProfileString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view def, size_t width) {
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) return Cut(def, width);
  Place place = Find(lines, section, key);
  if (place.key == std::string::npos) return Cut(def, width);
  std::string_view k, value;
  Entry(lines[place.key], k, value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return Cut(value, width);
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value) {
  if (HasLineEnd(section) || HasLineEnd(key) || HasLineEnd(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
      Trim(key).empty()) {
    return false;
  }
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) return false;
  Place place = Find(lines, section, key);
  std::string entry = std::string(Trim(key)) + "=" + std::string(value);
  if (place.key != std::string::npos) {
    lines[place.key] = entry;
  } else if (place.header != std::string::npos) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.end), entry);
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(Trim(section)) + "]");
    lines.push_back(entry);
  }
  return WriteLines(file, lines);
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
  std::vector<std::string> lines;
  if (!ReadLines(file, lines)) return false;
  Place place = Find(lines, section, key);
  if (place.key == std::string::npos) return true;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(place.key));
  return WriteLines(file, lines);
}

}  // namespace platform
