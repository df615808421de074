#include "platform/NewFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string FolderContaining(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

NewFile::~NewFile() { Abandon(); }

bool NewFile::Begin(const std::string& path) {
  Abandon();
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".new-%ld-%u", static_cast<long>(::getpid()),
                  counter.fetch_add(1));
    std::string temp = path + suffix;
    if (file_.Open(temp, OpenMode::CreateNew, 0666)) {
      path_ = path;
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool NewFile::Publish() {
  if (!file_.IsOpen()) return false;
  if (!file_.Sync()) {
    Abandon();
    return false;
  }
  file_.Close();
  // An exclusive rename; a hard link does the same where the file system
  // cannot rename without replacing.
  int rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
    rc = ::link(temp_.c_str(), path_.c_str());
    if (rc == 0) ::unlink(temp_.c_str());
  }
  if (rc != 0) {
    int saved = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    errno = saved;
    return false;
  }
  temp_.clear();
  return SyncFolder(FolderContaining(path_));
}

void NewFile::Abandon() {
  file_.Close();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace platform
