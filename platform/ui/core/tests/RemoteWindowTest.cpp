// Windows of other programs: found by class, messaged with integers only,
// only between processes of one user, and gone with their program.
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/RuntimeFolderInt.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using namespace ui;
using coretest::CoreTest;
using coretest::TestProc;

using RemoteWindow = CoreTest;

LRESULT PeerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_USER + 1:
      return static_cast<LRESULT>(wp) + lp;
    case WM_USER + 2:
      PostQuitMessage(0);
      return 0;
    case WM_USER + 3:  // asks the first program back while it waits for this answer
      return SendMessage(FindWindow("TestWindow", ""), WM_USER + 4, wp, 0) + 1;
    case WM_SETTEXT:
      return 99;  // never reached from outside: a pointer message
    default:
      return DefWindowProc(w, m, wp, lp);
  }
}

// A child process with a published "PeerWClass" window; it says "r" on the
// pipe once findable, then serves until told to quit (or dies at once).
pid_t StartPeer(bool dieAfterPublishing) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    core::RestartAfterForkForTesting();
    WindowClass c;
    c.proc = PeerProc;
    c.className = "PeerWClass";
    RegisterClass(c);
    HWND w = CreateWindow("PeerWClass", "peer", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
    bool published = PublishWindow(w);
    if (::write(ready[1], published ? "r" : "x", 1) != 1) ::_exit(2);
    if (dieAfterPublishing) ::raise(SIGKILL);
    MSG msg;
    while (GetMessage(msg, 0)) DispatchMessage(msg);
    ::_exit(0);
  }
  char c = 0;
  ::close(ready[1]);
  if (::read(ready[0], &c, 1) != 1 || c != 'r') pid = -1;
  ::close(ready[0]);
  return pid;
}

TEST_F(RemoteWindow, IntegersTravelBothWaysAndTheWindowGoesWithItsProgram) {
  HWND self = Make("self");
  ASSERT_TRUE(PublishWindow(self));
  TestProc() = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_USER + 4 ? static_cast<LRESULT>(wp) * 2 : DefWindowProc(w, m, wp, lp);
  };
  pid_t peer = StartPeer(false);
  ASSERT_GT(peer, 0);
  HWND h = FindWindow("peerwclass", "");
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(IsRemoteWindow(h));
  EXPECT_TRUE(IsWindow(h));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 40, -2), 38);
  EXPECT_EQ(SendMessage(h, WM_USER + 3, 5, 0), 11);  // its question was served meanwhile
  // Pointers never leave the process, and the other side refuses messages
  // whose parameters could be taken for its own pointers.
  char text[] = "x";
  EXPECT_EQ(SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)), 0);
  EXPECT_EQ(SendMessage(h, WM_SETTEXT, 0, 5), 0);
  EXPECT_EQ(FindWindow("PeerWClass", ""), h);  // the same connection again

  EXPECT_TRUE(PostMessage(h, WM_USER + 2, 0, 0));
  int status = 0;
  ::waitpid(peer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(SendMessage(h, WM_USER + 1, 1, 1), 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(FindWindow("PeerWClass", ""), 0u);
}

TEST_F(RemoteWindow, ACrashedProgramsSocketReadsAsNoWindow) {
  pid_t peer = StartPeer(true);
  ASSERT_GT(peer, 0);
  int status = 0;
  ::waitpid(peer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  struct stat st;
  EXPECT_EQ(::stat((dir / "run/peerwclass.sock").c_str(), &st), 0);  // left behind
  EXPECT_EQ(FindWindow("PeerWClass", ""), 0u);
  // And a new program takes the name over.
  WindowClass c;
  c.proc = PeerProc;
  c.className = "PeerWClass";
  ASSERT_TRUE(RegisterClass(c));
  HWND mine = CreateWindow("PeerWClass", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr);
  EXPECT_TRUE(PublishWindow(mine));
}

TEST_F(RemoteWindow, OnlyProgramsOfTheSameUserAreFound) {
  pid_t peer = StartPeer(false);
  ASSERT_GT(peer, 0);
  platform::SetPeerUserForTesting(static_cast<long>(::geteuid()) + 1);
  EXPECT_EQ(FindWindow("PeerWClass", ""), 0u);
  platform::SetPeerUserForTesting(-1);
  HWND h = FindWindow("PeerWClass", "");
  ASSERT_NE(h, 0u);
  PostMessage(h, WM_USER + 2, 0, 0);
  int status = 0;
  ::waitpid(peer, &status, 0);
}

}  // namespace
