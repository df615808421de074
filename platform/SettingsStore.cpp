#include "platform/SettingsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/NameFold.h"
#include "platform/SettingsStoreInt.h"

namespace platform {
namespace {

// How long a writer waits for the file lock. A writer holds it for one
// read-modify-write of a small file (milliseconds); one that holds it longer
// is stuck, and the write fails rather than hang the caller's loop.
constexpr uint64_t kLockWaitMs = 3000;

int crashPoint = 0;

// ---- names ----

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldNameByte(c);
  return out;
}

bool HasControl(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// The names of a key path, without empty ones.
std::vector<std::string_view> KeyNames(std::string_view key) {
  std::vector<std::string_view> names;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) names.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string JoinKey(const std::vector<std::string_view>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '\\';
    out += names[i];
  }
  return out;
}

// ---- the document ----

struct Entry {
  bool named = false;  // a value line: name and folded are set
  bool kept = false;   // a line kept as it is (not understood, or a value of an unknown kind)
  std::string name;    // as first written
  std::string folded;
  std::string line;    // a kept line
  Setting value;
};

struct Section {
  std::string path;    // as first written, names joined by '\'
  std::string folded;  // for comparing
  std::vector<Entry> entries;
};

struct Document {
  std::vector<std::string> preamble;  // lines before the first section
  std::vector<Section> sections;

  Section* Find(const std::string& folded) {
    for (Section& s : sections)
      if (s.folded == folded) return &s;
    return nullptr;
  }
};

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Reads a quoted text starting at line[i] == '"'; i ends after the closing
// quote. False when there is none.
bool ReadQuoted(std::string_view line, size_t& i, std::string& out) {
  out.clear();
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\' && i + 1 < line.size()) {
      char n = line[i + 1];
      if (n == '\\' || n == '"') {
        out += n;
        ++i;
        continue;
      }
      if (n == 'x' && i + 3 < line.size() && IsHex(line[i + 2]) && IsHex(line[i + 3])) {
        out += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
        i += 3;
        continue;
      }
    }
    out += c;
  }
  return false;
}

void WriteQuoted(std::string& out, std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// A value line: "name"=... or @=...; false for anything else. A value of a
// kind the store does not know keeps its name, so that writing that name
// replaces the line.
bool ParseValue(std::string_view line, Entry& entry) {
  size_t i = 0;
  if (line.empty()) return false;
  if (line[0] == '@') {
    entry.name.clear();
    i = 1;
  } else if (line[0] == '"') {
    if (!ReadQuoted(line, i, entry.name)) return false;
  } else {
    return false;
  }
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  std::string_view rest = line.substr(i);
  entry.named = true;
  entry.folded = Folded(entry.name);
  if (!rest.empty() && rest[0] == '"') {
    size_t j = 0;
    std::string text;
    if (ReadQuoted(rest, j, text) && j == rest.size()) {
      entry.value.kind = SettingKind::Text;
      entry.value.text = std::move(text);
      return true;
    }
  } else if (rest.starts_with("dword:") && rest.size() > 6 && rest.size() <= 14) {
    uint32_t n = 0;
    bool ok = true;
    for (char c : rest.substr(6)) {
      if (!IsHex(c)) ok = false;
      n = n * 16 + static_cast<uint32_t>(IsHex(c) ? HexValue(c) : 0);
    }
    if (ok) {
      entry.value.kind = SettingKind::Number;
      entry.value.number = n;
      return true;
    }
  }
  entry.kept = true;
  entry.line = std::string(line);
  return true;
}

void Parse(std::string_view bytes, Document& doc) {
  Section* current = nullptr;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      std::string path = JoinKey(KeyNames(line.substr(1, line.size() - 2)));
      std::string folded = Folded(path);
      current = doc.Find(folded);  // a repeated section adds to the first
      if (current == nullptr) {
        doc.sections.push_back({path, folded, {}});
        current = &doc.sections.back();
      }
      continue;
    }
    if (current == nullptr) {
      doc.preamble.emplace_back(line);
      continue;
    }
    Entry entry;
    if (!ParseValue(line, entry)) {
      entry = Entry{};
      entry.kept = true;
      entry.line = std::string(line);
      current->entries.push_back(std::move(entry));
      continue;
    }
    // A repeated name: the later line wins, at the earlier one's place.
    Entry* earlier = nullptr;
    for (Entry& e : current->entries)
      if (e.named && e.folded == entry.folded) earlier = &e;
    if (earlier != nullptr) {
      *earlier = std::move(entry);
    } else {
      current->entries.push_back(std::move(entry));
    }
  }
}

std::string Serialize(const Document& doc) {
  std::string out;
  for (const std::string& line : doc.preamble) {
    out += line;
    out += '\n';
  }
  for (const Section& s : doc.sections) {
    if (!out.empty()) out += '\n';
    out += '[';
    out += s.path;
    out += "]\n";
    for (const Entry& e : s.entries) {
      if (e.kept) {
        out += e.line;
      } else {
        if (e.name.empty()) {
          out += '@';
        } else {
          WriteQuoted(out, e.name);
        }
        out += '=';
        if (e.value.kind == SettingKind::Number) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "dword:%08x", e.value.number);
          out += hex;
        } else {
          WriteQuoted(out, e.value.text);
        }
      }
      out += '\n';
    }
  }
  return out;
}

// ---- files ----

std::string UserFolder() {
  if (const char* v = std::getenv("VARN_USER_SETTINGS"); v != nullptr && *v != '\0') return v;
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr && *v == '/') {
    return std::string(v) + "/varn";
  }
  if (const char* v = std::getenv("HOME"); v != nullptr && *v != '\0') {
    return std::string(v) + "/.config/varn";
  }
  return "";
}

std::string MachineFolder() {
  if (const char* v = std::getenv("VARN_MACHINE_SETTINGS"); v != nullptr && *v != '\0') return v;
  return "/etc/varn";
}

// Makes a folder and the ones above it that are missing.
bool MakeFolders(const std::string& folder, mode_t mode) {
  if (folder.empty()) return false;
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), mode)) {
    return false;
  }
  return ::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST;
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  timespec changed{};
  bool operator==(const Identity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct Cached {
  Identity identity;
  Document doc;
};

// Parsed files by path; a file is parsed again only when it changed.
std::map<std::string, Cached>& Cache() {
  // Lives for the process; an entry is parsed again when its file changed.
  static std::map<std::string, Cached> cache;
  return cache;
}

// Reads and parses a file. A missing file is an empty document; false only
// when the file exists and cannot be read.
bool Load(const std::string& path, Document& doc, Identity* identity) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        bytes.resize(done);  // shorter than it said: take what is there
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  if (!ok) return false;
  if (identity != nullptr) *identity = {st.st_dev, st.st_ino, st.st_size, st.st_ctim};
  Parse(bytes, doc);
  return true;
}

// The document of a file for reading: from the cache when the file is the
// one parsed last. Null when it cannot be read.
const Document* Current(uint32_t root) {
  static const Document kEmpty;
  std::string path = SettingsFile(root);
  if (path.empty()) return root == kPerformanceData ? &kEmpty : nullptr;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    Cache().erase(path);
    return errno == ENOENT ? &kEmpty : nullptr;
  }
  Identity now{st.st_dev, st.st_ino, st.st_size, st.st_ctim};
  auto found = Cache().find(path);
  if (found != Cache().end() && found->second.identity == now) return &found->second.doc;
  Cached fresh;
  if (!Load(path, fresh.doc, &fresh.identity)) return nullptr;
  return &(Cache()[path] = std::move(fresh)).doc;
}

class LockFile {
 public:
  explicit LockFile(const std::string& path, mode_t mode) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (fd_ < 0) return;
    uint64_t deadline = SteadyMilliseconds() + kLockWaitMs;
    // Tried every millisecond: a writer that writes many times in a row
    // frees the lock only for microseconds between its writes, and longer
    // pauses would let it keep the lock until our wait ran out.
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (SteadyMilliseconds() >= deadline) return;
      timespec t{0, 1000000L};
      ::nanosleep(&t, nullptr);
    }
  }
  ~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Replaces path by a file holding bytes: a new file beside it, synced, then
// renamed over it and the folder synced.
bool Replace(const std::string& path, const std::string& bytes, mode_t mode) {
  File file;
  if (!file.CreateUnpublished(path, mode)) return false;
  if (crashPoint == 2) {
    file.WriteAt(0, bytes.data(), bytes.size() / 2);
    ::_exit(3);
  }
  bool ok = file.WriteAt(0, bytes.data(), bytes.size());
  if (ok && crashPoint == 1 && file.Sync()) ::_exit(3);
  return ok && file.Publish(true);  // a file not published is removed when closed
}

// New files are made only under the lock, so one found while holding it
// was left by a writer that crashed: it goes.
void RemoveLeftovers(const std::string& path) {
  std::string folder = FolderContaining(path);
  std::string prefix = TemporaryNamePrefix(path);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// One read-modify-write of a root's file under its lock. change returns
// whether it changed the document; result tells the caller's answer.
template <typename Change>
bool Modify(uint32_t root, Change change) {
  std::string path = SettingsFile(root);
  if (path.empty()) return false;
  bool user = root == kCurrentUser;
  mode_t fileMode = user ? 0600 : 0644;
  if (!MakeFolders(FolderContaining(path), user ? 0700 : 0755)) return false;
  LockFile lock(path + ".lock", fileMode);
  if (!lock.Held()) return false;
  RemoveLeftovers(path);
  Cached fresh;
  // A file that exists but cannot be read is never overwritten.
  if (!Load(path, fresh.doc, nullptr)) return false;
  bool result = false;
  if (!change(fresh.doc, result)) return result;
  if (!Replace(path, Serialize(fresh.doc), fileMode)) return false;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    fresh.identity = {st.st_dev, st.st_ino, st.st_size, st.st_ctim};
    Cache()[path] = std::move(fresh);
  }
  return result;
}

Section& MakeSection(Document& doc, const std::vector<std::string_view>& names) {
  std::string path = JoinKey(names);
  std::string folded = Folded(path);
  if (Section* s = doc.Find(folded)) return *s;
  doc.sections.push_back({path, folded, {}});
  return doc.sections.back();
}

bool ValidKey(const std::vector<std::string_view>& names) {
  for (std::string_view n : names)
    if (HasControl(n) || n.find(']') != std::string_view::npos) return false;
  return true;
}

bool Below(const std::string& folded, const std::string& key) {
  return key.empty() || folded == key ||
         (folded.size() > key.size() && folded.starts_with(key) && folded[key.size()] == '\\');
}

}  // namespace

void SetSettingsCrashPointForTesting(int point) { crashPoint = point; }

std::string SettingsFile(uint32_t root) {
  std::string folder;
  const char* name;
  switch (root) {
    case kCurrentUser: folder = UserFolder(), name = "/user.reg"; break;
    case kLocalMachine: folder = MachineFolder(), name = "/machine.reg"; break;
    case kClassesRoot: folder = MachineFolder(), name = "/classes.reg"; break;
    case kUsers: folder = MachineFolder(), name = "/users.reg"; break;
    default: return "";
  }
  return folder.empty() ? "" : folder + name;
}

bool ReadSetting(uint32_t root, std::string_view key, std::string_view name, Setting& value) {
  value = Setting{};
  const Document* doc = Current(root);
  if (doc == nullptr) return false;
  std::string folded = Folded(JoinKey(KeyNames(key)));
  std::string foldedName = Folded(name);
  for (const Section& s : doc->sections) {
    if (s.folded != folded) continue;
    for (const Entry& e : s.entries) {
      if (e.named && e.folded == foldedName) {
        if (e.kept) return false;  // a kind this store does not read
        value = e.value;
        return true;
      }
    }
    return false;
  }
  return false;
}

bool WriteSetting(uint32_t root, std::string_view key, std::string_view name,
                  const Setting& value) {
  if (value.kind == SettingKind::Missing) return false;
  auto names = KeyNames(key);
  if (!ValidKey(names)) return false;
  return Modify(root, [&](Document& doc, bool& result) {
    result = true;
    Section& s = MakeSection(doc, names);
    std::string folded = Folded(name);
    for (Entry& e : s.entries) {
      if (!e.named || e.folded != folded) continue;
      bool changed = e.kept || e.value.kind != value.kind || e.value.text != value.text ||
                     e.value.number != value.number;
      e.kept = false;
      e.line.clear();
      e.value = value;
      return changed;
    }
    Entry e;
    e.named = true;
    e.name = std::string(name);
    e.folded = std::move(folded);
    e.value = value;
    s.entries.push_back(std::move(e));
    return true;
  });
}

bool WriteTextSetting(uint32_t root, std::string_view key, std::string_view name,
                      std::string_view text) {
  Setting value;
  value.kind = SettingKind::Text;
  value.text = std::string(text);
  return WriteSetting(root, key, name, value);
}

bool WriteNumberSetting(uint32_t root, std::string_view key, std::string_view name,
                        uint32_t number) {
  Setting value;
  value.kind = SettingKind::Number;
  value.number = number;
  return WriteSetting(root, key, name, value);
}

bool DeleteSetting(uint32_t root, std::string_view key, std::string_view name) {
  std::string folded = Folded(JoinKey(KeyNames(key)));
  std::string foldedName = Folded(name);
  return Modify(root, [&](Document& doc, bool& result) {
    Section* s = doc.Find(folded);
    if (s == nullptr) return false;
    auto removed = std::erase_if(
        s->entries, [&](const Entry& e) { return e.named && e.folded == foldedName; });
    result = removed > 0;
    return result;
  });
}

bool CreateSettingsKey(uint32_t root, std::string_view key) {
  auto names = KeyNames(key);
  if (!ValidKey(names)) return false;
  return Modify(root, [&](Document& doc, bool& result) {
    result = true;
    std::string folded = Folded(JoinKey(names));
    for (const Section& s : doc.sections)
      if (Below(s.folded, folded)) return false;  // exists already
    MakeSection(doc, names);
    return true;
  });
}

bool DeleteSettingsKey(uint32_t root, std::string_view key) {
  std::string folded = Folded(JoinKey(KeyNames(key)));
  if (folded.empty()) return false;  // never the whole root
  return Modify(root, [&](Document& doc, bool& result) {
    result = std::erase_if(doc.sections, [&](const Section& s) { return Below(s.folded, folded); }) > 0;
    return result;
  });
}

bool SettingsKeyExists(uint32_t root, std::string_view key) {
  const Document* doc = Current(root);
  if (doc == nullptr) return false;
  std::string folded = Folded(JoinKey(KeyNames(key)));
  for (const Section& s : doc->sections)
    if (Below(s.folded, folded)) return true;
  return folded.empty();
}

bool ListSettings(uint32_t root, std::string_view key, std::vector<std::string>& names) {
  names.clear();
  if (!SettingsKeyExists(root, key)) return false;
  const Document* doc = Current(root);
  std::string folded = Folded(JoinKey(KeyNames(key)));
  for (const Section& s : doc->sections) {
    if (s.folded != folded) continue;
    for (const Entry& e : s.entries)
      if (e.named) names.push_back(e.name);
  }
  return true;
}

bool ListSettingsKeys(uint32_t root, std::string_view key, std::vector<std::string>& names) {
  names.clear();
  if (!SettingsKeyExists(root, key)) return false;
  const Document* doc = Current(root);
  std::string folded = Folded(JoinKey(KeyNames(key)));
  std::vector<std::string> seen;
  for (const Section& s : doc->sections) {
    if (!Below(s.folded, folded) || s.folded == folded) continue;
    size_t from = folded.empty() ? 0 : folded.size() + 1;
    size_t end = s.folded.find('\\', from);
    std::string child = s.folded.substr(from, end - from);
    bool known = false;
    for (const std::string& k : seen) known = known || k == child;
    if (known) continue;
    seen.push_back(child);
    names.push_back(s.path.substr(from, child.size()));
  }
  return true;
}

}  // namespace platform
