/*
 * Checks the TCP helpers with real sockets on the loopback address: setup, transfer, loss of the
 * peer, deadlines, port reuse, and the conversion of addresses and service names. Three of the
 * tests start from a Connection, which holds a listener, a client and the accepted server end in
 * one process. One thread can play both ends because the sockets do not block. Setup that fails
 * leaves -1 in the server descriptor, so those tests assert on it before using the connection.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "platform/Socket.h"

namespace {

using platform::WaitResult;

// Close-on-exec is a flag of the descriptor and non-blocking a flag of the open file, so two
// different queries are needed.
bool CloseOnExecAndNonBlocking(int s) {
  return (::fcntl(s, F_GETFD) & FD_CLOEXEC) != 0 && (::fcntl(s, F_GETFL) & O_NONBLOCK) != 0;
}

// A listener on a free loopback port with one accepted connection.
struct Connection {
  // Port 0 lets the system choose a free port, which is then read back for the client. The connect
  // can finish before the accept because the system queues the connection at the listener; the
  // wait is needed because accepting does not block.
  Connection() {
    listener = platform::ListenTcp(platform::kLoopbackAddress, 0);
    uint16_t port = 0;
    if (listener < 0 || !platform::LocalPort(listener, port)) return;
    client = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
    if (platform::WaitReadable(listener, platform::DeadlineAfter(5000)) != WaitResult::kReady) return;
    server = platform::AcceptTcp(listener, peerAddress, peerPort);
  }
  ~Connection() {
    // A test that closes one of these itself must set it to -1, or the number would be closed a
    // second time, perhaps after the system has given it to another file.
    for (int s : {listener, client, server}) platform::CloseSocket(s);
  }
  int listener = -1, client = -1, server = -1;
  uint32_t peerAddress = 0;
  uint16_t peerPort = 0;
};

TEST(Socket, ListenConnectAcceptAndTransfer) {
  Connection c;
  ASSERT_GE(c.server, 0);
  ASSERT_GE(c.client, 0);
  for (int s : {c.listener, c.client, c.server}) EXPECT_TRUE(CloseOnExecAndNonBlocking(s));
  EXPECT_EQ(c.peerAddress, platform::kLoopbackAddress);
  uint16_t clientPort = 0;
  ASSERT_TRUE(platform::LocalPort(c.client, clientPort));
  EXPECT_EQ(c.peerPort, clientPort);

  // Nothing waiting: accept and receive do not block.
  uint32_t a;
  uint16_t p;
  EXPECT_EQ(platform::AcceptTcp(c.listener, a, p), -1);
  char buffer[8];
  EXPECT_EQ(platform::ReceiveSome(c.server, buffer, sizeof buffer), platform::kWouldBlock);
  EXPECT_EQ(platform::WaitReadable(c.server, platform::DeadlineAfter(1)), WaitResult::kTimedOut);

  // A transfer larger than the socket buffers, read while it is sent.
  std::vector<char> big(4 << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::vector<char> got;
  size_t sent = 0;
  // Sending and receiving take turns, since sending all 4 MiB first would fill the buffers and get
  // no further. When a send would block, the position stays and the same bytes are offered again
  // after the next receive.
  while (got.size() < big.size()) {
    if (sent < big.size()) {
      long n = platform::SendSome(c.client, big.data() + sent, big.size() - sent);
      ASSERT_TRUE(n > 0 || n == platform::kWouldBlock);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    char piece[65536];
    long n = platform::ReceiveSome(c.server, piece, sizeof piece);
    ASSERT_TRUE(n > 0 || n == platform::kWouldBlock);
    if (n > 0) got.insert(got.end(), piece, piece + n);
  }
  EXPECT_EQ(got, big);
}

TEST(Socket, PeerGoneEndsWaitsAndSendsWithoutSignals) {
  Connection c;
  ASSERT_GE(c.server, 0);
  platform::ShutdownSocket(c.client);
  platform::CloseSocket(c.client);
  c.client = -1;
  EXPECT_EQ(platform::WaitReadable(c.server, platform::DeadlineAfter(5000)), WaitResult::kReady);
  char buffer[8];
  EXPECT_EQ(platform::ReceiveSome(c.server, buffer, sizeof buffer), 0);
  // Sending to the closed peer fails (SIGPIPE would end this test program).
  std::string data(1 << 16, 'x');
  bool ok = true;
  // The first sends may succeed, because the system takes the bytes before it learns that the peer
  // is gone; hence up to 50 tries.
  for (int i = 0; i < 50 && ok; ++i) ok = platform::SendAll(c.server, data.data(), data.size(), platform::DeadlineAfter(5000));
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::WaitReadable(-1, platform::DeadlineAfter(1)), WaitResult::kFailed);
}

TEST(Socket, SendAllGivesUpAtTheDeadlineWhenThePeerDoesNotRead) {
  int a, b;
  ASSERT_TRUE(platform::SocketPair(a, b));
  std::string data(16 << 20, 'x');
  EXPECT_FALSE(platform::SendAll(a, data.data(), data.size(), platform::DeadlineAfter(20)));
  platform::CloseSocket(a);
  platform::CloseSocket(b);
}

TEST(Socket, ConnectToAClosedPortFails) {
  int listener = platform::ListenTcp(platform::kLoopbackAddress, 0);
  uint16_t port = 0;
  ASSERT_TRUE(platform::LocalPort(listener, port));
  platform::CloseSocket(listener);
  EXPECT_EQ(platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000)), -1);
}

TEST(Socket, ReuseAddressLetsARestartBindThePortAgain) {
  uint16_t port = 0;
  {
    Connection c;
    ASSERT_GE(c.server, 0);
    ASSERT_TRUE(platform::LocalPort(c.listener, port));
    platform::CloseSocket(c.server);  // the server side closes first: its end waits in TIME_WAIT
    c.server = -1;
  }
  // The old connection's end in TIME_WAIT would make a plain bind to this port fail; address reuse
  // permits it.
  int again = platform::ListenTcp(platform::kLoopbackAddress, port);
  EXPECT_GE(again, 0);
  platform::CloseSocket(again);
}

TEST(Socket, AddressesAndServices) {
  EXPECT_EQ(platform::AddressText(platform::kLoopbackAddress), "127.0.0.1");
  // Addresses are plain numbers with the first part in the highest byte: C0 A8 0A 01 is
  // 192.168.10.1.
  EXPECT_EQ(platform::AddressText(0xC0A80A01), "192.168.10.1");
  uint32_t address = 0;
  EXPECT_TRUE(platform::ResolveHost("10.1.2.3", address));
  EXPECT_EQ(address, 0x0A010203u);
  EXPECT_TRUE(platform::ResolveHost("localhost", address));
  EXPECT_EQ(address >> 24, 127u);
  EXPECT_FALSE(platform::ResolveHost("", address));
  uint16_t port = 0;
  EXPECT_FALSE(platform::ServicePort("no-such-service-here", port));
  if (platform::ServicePort("http", port)) {
    EXPECT_EQ(port, 80);
  }
}

}  // namespace
