#include "platform/RuntimeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/NameFold.h"
#include "platform/RuntimeFolderInt.h"

namespace platform {
namespace {

// The user peers must run as; a test may name another to see a refusal.
bool peerUserSet = false;
uid_t peerUser = 0;

uid_t ExpectedPeer() { return peerUserSet ? peerUser : ::geteuid(); }

// Makes the folder when missing, then accepts it only as a real folder of
// this user that nobody else may enter.
bool UsableFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

void SetPeerUserForTesting(long uid) {
  peerUserSet = uid >= 0;
  peerUser = static_cast<uid_t>(uid);
}

std::string RuntimeFolder() {
  std::string folder;
  if (const char* v = std::getenv("VARN_RUNTIME_DIR"); v != nullptr && *v != '\0') {
    folder = v;
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x != nullptr && *x == '/') {
    folder = std::string(x) + "/varn";
  } else {
    folder = "/tmp/varn-" + std::to_string(::geteuid());
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return UsableFolder(folder) ? folder : "";
}

std::string EndpointFileName(std::string_view name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    c = FoldNameByte(c);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      if (c == '.' && out.empty()) {
        out += "%2E";  // never a hidden file, never "." or ".."
        continue;
      }
      out += c;
    } else {
      auto b = static_cast<uint8_t>(c);
      out += '%';
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
  }
  return out;
}

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
  return cred.uid == ExpectedPeer();
}

bool EndpointListener::Open(std::string_view name) {
  Close();
  std::string folder = RuntimeFolder();
  if (folder.empty() || name.empty()) return false;
  std::string base = folder + "/" + EndpointFileName(name);
  sockaddr_un address;
  if (!SocketAddress(base + ".sock", address)) return false;

  int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return false;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {  // a live owner
    ::close(lock);
    return false;
  }
  // Whatever socket file is there was left by an owner that is gone.
  ::unlink(address.sun_path);
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    if (fd >= 0) ::close(fd);
    ::close(lock);
    return false;
  }
  fd_ = fd;
  lock_ = lock;
  socketPath_ = address.sun_path;
  return true;
}

void EndpointListener::Close() {
  if (fd_ >= 0) {
    ::unlink(socketPath_.c_str());  // before the lock goes, so no new owner's file is removed
    ::close(fd_);
    fd_ = -1;
  }
  if (lock_ >= 0) {
    ::close(lock_);
    lock_ = -1;
  }
  socketPath_.clear();
}

int EndpointListener::Accept() {
  if (fd_ < 0) return -1;
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return -1;
    }
    if (PeerIsSameUser(fd)) return fd;
    ::close(fd);  // another user: refused, and the next waiting one is looked at
  }
}

int ConnectEndpoint(std::string_view name) {
  std::string folder = RuntimeFolder();
  if (folder.empty() || name.empty()) return -1;
  sockaddr_un address;
  if (!SocketAddress(folder + "/" + EndpointFileName(name) + ".sock", address)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  // A full backlog (EAGAIN) counts as nobody there: never wait for it.
  if (rc != 0 || !PeerIsSameUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform
