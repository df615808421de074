/*
 * Finds the program's folders from environment variables with fallbacks, and lists or creates
 * folders through resolved paths. The fallbacks nest: SystemFolder builds on WindowsFolder, which
 * builds on ProgramFolder, so with nothing set a program in /opt/app/ yields
 * /opt/app/windows/system32/. Nothing is cached, so a changed variable takes effect at the next
 * call.
 */
#include "platform/Folders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/Path.h"

namespace platform {
namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset; the empty result tells callers to use their
  // fallback.
  return value != nullptr && *value != '\0' ? WithSlash(value) : std::string();
}

// Sort key: letters folded the same way as in file lookups.
std::string OrderKey(const std::string& name) {
  std::string key;
  key.reserve(name.size());
  // Folding to upper case puts '_' (0x5F) after Z (0x5A), so "ab" sorts before "a_"; folding to
  // lower case would reverse them.
  for (char c : name) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return key;
}

}  // namespace

std::string ProgramFolder() {
  std::string folder;
  if (const char* home = std::getenv("VARN_HOME"); home != nullptr && *home != '\0') {
    folder = home;
  } else {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the count it returns sets the string's length.
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      folder.assign(path, static_cast<size_t>(n));
      folder.erase(folder.find_last_of('/') + 1);
    } else {
      folder = "./";
    }
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool ListFolder(const std::string& folder, std::string_view pattern,
                std::vector<FolderEntry>& entries) {
  entries.clear();
  std::string native = folder.empty() ? std::string(".") : ResolvePath(folder);
  if (native.empty()) return false;
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return false;
  std::string prefix = WithSlash(native);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(name, pattern)) continue;
    bool isFolder;
    bool isLink = entry->d_type == DT_LNK;
    if (entry->d_type == DT_DIR) {
      isFolder = true;
    } else if (entry->d_type == DT_REG) {
      isFolder = false;
    } else {
      std::string path = prefix + entry->d_name;
      struct stat st;
      // Some file systems report no type, so lstat looks at the name itself. The stat below
      // follows links, so a dangling link is listed as a link but not a folder.
      if (entry->d_type == DT_UNKNOWN) isLink = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      isFolder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(FolderEntry{InternalName(name), isFolder, isLink});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    std::string ka = OrderKey(a.name), kb = OrderKey(b.name);
    // Names that differ only in case have equal keys; comparing their bytes keeps the order
    // independent of readdir's.
    return ka != kb ? ka < kb : a.name < b.name;
  });
  return true;
}

bool CreateFolder(const std::string& path) {
  std::string native = ResolvePath(path);
  return !native.empty() && ::mkdir(native.c_str(), 0755) == 0;
}

std::string WindowsFolder() {
  std::string folder = FromEnvironment("VARN_WINDOWS_DIR");
  return folder.empty() ? ProgramFolder() + "windows/" : folder;
}

std::string SystemFolder() {
  std::string folder = FromEnvironment("VARN_SYSTEM_DIR");
  return folder.empty() ? WindowsFolder() + "system32/" : folder;
}

}  // namespace platform
