// The per-user runtime folder and the local endpoints in it, through which
// one program finds another's window by its class name.
//
// The folder is $VARN_RUNTIME_DIR when set (tests), else
// $XDG_RUNTIME_DIR/varn, else /tmp/varn-<uid>. It must be a folder (not a
// link) owned by this user with mode 0700; one that is not is never used.
//
// An endpoint is a Unix SOCK_SEQPACKET socket "<name>.sock" beside a lock
// file "<name>.lock" that its owner holds locked for as long as it listens.
// The lock decides who owns a name: a socket left by a crashed program is
// found unlocked and replaced, and connecting to it is refused, so it reads
// as "nobody there". Both ends check that the peer runs as the same user.
// Names are matched ignoring case (they are window class names).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The folder without a trailing '/', made when missing; "" when no usable
// folder can be had.
std::string RuntimeFolder();

// The file name an endpoint name stands for, without ".sock": lower case,
// with bytes other than letters, digits, '.', '_' and '-' as "%XX".
std::string EndpointFileName(std::string_view name);

class EndpointListener {
 public:
  EndpointListener() = default;
  ~EndpointListener() { Close(); }
  EndpointListener(const EndpointListener&) = delete;
  EndpointListener& operator=(const EndpointListener&) = delete;

  // Takes the name and listens on it (non-blocking, close-on-exec). False
  // when another live process owns the name, or the folder or socket cannot
  // be had.
  bool Open(std::string_view name);
  // Stops listening, removes the socket file and gives the name up.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // One waiting connection (non-blocking, close-on-exec), or -1 when none is
  // waiting or its peer runs as another user (that connection is closed).
  int Accept();

 private:
  int fd_ = -1;
  int lock_ = -1;
  std::string socketPath_;
};

// A connection (non-blocking, close-on-exec) to the live listener of a
// name run by this user, or -1.
int ConnectEndpoint(std::string_view name);

// True when the peer of a connected Unix socket runs as the user the
// endpoints expect (this process's effective user).
bool PeerIsSameUser(int fd);

}  // namespace platform
