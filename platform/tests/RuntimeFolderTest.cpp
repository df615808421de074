// The runtime folder and its endpoints.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/RuntimeFolder.h"
#include "platform/RuntimeFolderInt.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using namespace platform;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;

// Reads the mode with lstat, so a symbolic link reports itself and not the folder it points to. A
// missing path gives 0, which an existing file cannot give because its type bits are set; the
// check for the stale socket file below relies on that.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(RuntimeFolder, IsAPrivateFolderOfThisUserOrNothing) {
  ScratchFolder dir;
  {
    ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
    EXPECT_EQ(RuntimeFolder(), dir / "run");
    EXPECT_EQ(ModeOf(dir / "run") & 0777, 0700u);
    ::chmod((dir / "run").c_str(), 0755);  // loosened by someone: tightened again
    EXPECT_EQ(RuntimeFolder(), dir / "run");
    EXPECT_EQ(ModeOf(dir / "run") & 0777, 0700u);
  }
  // The link leads to the very folder that was just accepted, so the refusal that follows comes
  // from the link and not from wrong mode bits or a wrong owner.
  ASSERT_EQ(::symlink((dir / "run").c_str(), (dir / "link").c_str()), 0);
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "link");
  EXPECT_EQ(RuntimeFolder(), "");
  EXPECT_EQ(ConnectEndpoint("Any"), -1);
}

TEST(RuntimeFolder, EndpointNamesAreFileNamesIgnoringCase) {
  EXPECT_EQ(EndpointFileName("VARNWClass"), "varnwclass");
  EXPECT_EQ(EndpointFileName("WrenfoldWClass:DOC"), "wrenfoldwclass%3Adoc");
  // The first dot is escaped and the second kept, the slash becomes %2F and the space %20, so the
  // result is one file name that cannot lead out of the folder.
  EXPECT_EQ(EndpointFileName("../x y"), "%2E.%2Fx%20y");
  // Case is folded beyond ASCII too: in Latin-1 the bytes C9 and E9 are the capital and small form
  // of one letter.
  EXPECT_EQ(EndpointFileName("\xC9t\xE9"), EndpointFileName("\xE9T\xC9"));
}

TEST(RuntimeFolder, OneLiveOwnerPerNameAndStaleSocketsReadAsNobody) {
  ScratchFolder dir;
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
  EndpointListener first;
  ASSERT_TRUE(first.Open("VARNWClass"));
  EndpointListener second;
  EXPECT_FALSE(second.Open("varnwclass"));  // owned by a live listener

  int client = ConnectEndpoint("VARNWCLASS");
  ASSERT_GE(client, 0);
  int served = first.Accept();
  ASSERT_GE(served, 0);
  EXPECT_EQ(first.Accept(), -1);  // nobody else waiting
  ASSERT_EQ(::send(client, "ping", 4, MSG_NOSIGNAL), 4);
  char got[8] = {};
  EXPECT_EQ(::recv(served, got, sizeof got, 0), 4);  // one packet, as sent
  ::close(client);
  ::close(served);
  first.Close();
  EXPECT_EQ(ConnectEndpoint("VARNWClass"), -1);

  // A program that dies without closing leaves its socket file behind.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, which runs no destructors, so this listener is never closed.
    // The exit code carries the result of Open to the parent.
    EndpointListener crashed;
    ::_exit(crashed.Open("DebuggerWClass") ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(ModeOf(dir / "run/debuggerwclass.sock") != 0);
  EXPECT_EQ(ConnectEndpoint("DebuggerWClass"), -1);
  EXPECT_TRUE(second.Open("DebuggerWClass"));
}

TEST(RuntimeFolder, PeersOfAnotherUserAreRefusedAtBothEnds) {
  ScratchFolder dir;
  ScopedEnvironment env("VARN_RUNTIME_DIR", dir / "run");
  EndpointListener listener;
  ASSERT_TRUE(listener.Open("SetupWClass"));
  // An id one above the real one, 1001 for user 1000, makes this process's own sockets count as
  // foreign without a second account; -1 ends that.
  SetPeerUserForTesting(static_cast<long>(::geteuid()) + 1);
  EXPECT_EQ(ConnectEndpoint("SetupWClass"), -1);  // the listener is not that user
  SetPeerUserForTesting(-1);
  int client = ConnectEndpoint("SetupWClass");
  ASSERT_GE(client, 0);
  SetPeerUserForTesting(static_cast<long>(::geteuid()) + 1);
  EXPECT_EQ(listener.Accept(), -1);  // the client is not that user
  SetPeerUserForTesting(-1);
  char byte;
  EXPECT_EQ(::recv(client, &byte, 1, 0), 0);  // its connection was closed
  ::close(client);
}

}  // namespace
