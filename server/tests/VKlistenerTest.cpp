// The listener over real loopback sockets: accepting, serving without ever
// waiting for one client, deadlines, limits, timers and the records.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "foundation/DateTime.h"
#include "platform/SettingsStore.h"
#include "server/VKclientsInt.h"
#include "server/tests/FrontServer.h"
#include "vm/VMexec.h"

namespace {

using servertest::ListenerTest;

const std::string kVersion = "<VARN><Query task=\"version\"></Query></VARN>";
const std::string kVersionAnswer = "<VARN><Reply task=\"version\"><Text>6.0.0</Text></Reply></VARN>";

TEST_F(ListenerTest, SlowAndSilentClientsHoldOnlyTheirOwnConnection) {
  Start(true);
  int slow = Connect();
  int silent = Connect();
  int quick = Connect();
  Send(slow, "<VARN><Query task=\"ver");  // and then nothing for a while
  Settle();
  EXPECT_EQ(Ask(quick, kVersion), kVersionAnswer);
  // A request that comes a few bytes at a time is served once complete.
  for (size_t at = 0; at < kVersion.size(); at += 5) {
    Send(quick, kVersion.substr(at, 5));
    Settle();
  }
  EXPECT_EQ(Answer(quick), kVersionAnswer);
  EXPECT_EQ(Take(slow), "");

  // The slow request is cut at its deadline: read as far as it came (no
  // answer element: "OK") and the connection closed. The silent client,
  // which began no request, has no deadline.
  NextTimer();
  bool closed = false;
  EXPECT_EQ(Take(slow, &closed), "OK");
  EXPECT_TRUE(ClosedByServer(slow));
  EXPECT_EQ(VKlistener::ConnectionCount(), 2u);
  EXPECT_EQ(Ask(silent, kVersion), kVersionAnswer);
}

TEST_F(ListenerTest, AClientClosingMidRequestLosesNothingOfOthers) {
  Start(true);
  int leaving = Connect();
  int staying = Connect();
  Send(staying, "<VARN><Client>one</Client><Query task=\"who");
  Send(leaving, "<VARN><Client>gone</Client><Query task=\"whoami\"><Text>cut");
  platform::CloseSocket(leaving);
  sockets.erase(sockets.begin());
  Settle();
  EXPECT_EQ(VKlistener::ConnectionCount(), 1u);
  Send(staying, "ami\"></Query></VARN>");
  EXPECT_EQ(Answer(staying), "<VARN><Reply task=\"whoami\"><Text>UNKNOWN</Text><Text>1</Text><Text></Text></Reply>"
                             "</VARN>");
}

TEST_F(ListenerTest, ConnectionsBeyondTheMaximumAreRefusedAndLogged) {
  VKlog::Open();
  VKlistener::Options options;
  options.maxClients = 2;
  options.maxPerAddress = 2;
  Start(true, options);
  int first = Connect();
  int second = Connect();
  int third = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
  ASSERT_GE(third, 0);
  sockets.push_back(third);
  EXPECT_TRUE(ClosedByServer(third));
  EXPECT_EQ(VKlistener::ConnectionCount(), 2u);
  EXPECT_EQ(Ask(second, "<VARN><Client>c2</Client>" + kVersion.substr(6)), kVersionAnswer);
  platform::CloseSocket(first);
  sockets.erase(sockets.begin());
  Pump([] { return VKlistener::ConnectionCount() == 1; });
  Connect();  // the next client: UID 3, although client 1 has left
  ClientRecord* client = nullptr;
  ASSERT_TRUE(VKclients::FirstClient(client));
  EXPECT_EQ(client->uid, 2u);
  ASSERT_TRUE(VKclients::NextClient(client));
  EXPECT_EQ(client->uid, 3u);
  EXPECT_EQ(client->source, "127.0.0.1");
  VKlog::Close();
  std::string log = testing_support::ReadFile(Home() + "varn.log");
  EXPECT_NE(log.find("\t0\tVARN started listening on\t" + std::to_string(port) + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t2\tConnection refused: too many clients\t127.0.0.1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t2\tClient\tc2\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t1\tClosed\tUNKNOWN\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t3\tConnected\t127.0.0.1\r\n"), std::string::npos) << log;
}

// An answer the client does not read waits in the server, which goes on
// serving others; the client is closed when the answer is not gone in time.
TEST_F(ListenerTest, AClientThatDoesNotReadItsAnswerHoldsNothingButItself) {
  Start(true);
  int reader = Connect();
  int stuck = Connect();
  int small = 4096;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  Send(stuck, "<VARN><Query task=\"big\"><Text>12000</Text></Query></VARN>");
  Settle();
  EXPECT_EQ(Ask(reader, kVersion), kVersionAnswer);
  EXPECT_EQ(Ask(reader, kVersion), kVersionAnswer);
  std::string part = Take(stuck);
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), 12000u * 1000u);
  NextTimer();  // its send deadline: dropped
  EXPECT_EQ(VKlistener::ConnectionCount(), 1u);
  EXPECT_EQ(Ask(reader, kVersion), kVersionAnswer);
}

// An answer that leaves in several turns is sent whole, and the client's
// next request is read after it.
TEST_F(ListenerTest, ALargeAnswerLeavesWholeAsTheClientReadsIt) {
  Start(false);
  int client = Connect();
  std::string answer = Ask(client, "<VARN><Query task=\"big\"><Text>3000</Text></Query></VARN>");
  EXPECT_EQ(answer.size(), 3000u * (1000 + 13) + 39);
  EXPECT_EQ(answer.substr(answer.size() - 15), "</Reply></VARN>");
  EXPECT_EQ(Ask(client, kVersion), kVersionAnswer);
}

TEST_F(ListenerTest, AnOversizedRequestIsAnsweredAndItsConnectionClosed) {
  Start(true);
  VKxml::SetLimits({2000, 30000, 10010});
  int client = Connect();
  Send(client, "<VARN><Query task=\"version\"><Text>" + std::string(5000, 'x'));
  EXPECT_EQ(Answer(client), "<VARN><Reply result=\"-5\"><Text>Request too large</Text></Reply></VARN>");
  EXPECT_TRUE(ClosedByServer(client));
}

// Halves of large requests on many connections hold no more than what all
// requests together may: the connection whose request would go past it is
// answered -5 and closed, small requests are served all along, and a
// request that is served gives its memory back for the next.
TEST_F(ListenerTest, HalvesOfRequestsOnManyConnectionsHoldNoMoreThanTheTotal) {
  Start(true);
  VKxml::Limits limits;
  limits.maxRequestTotal = 80000;
  limits.requestFloor = 4000;
  VKxml::SetLimits(limits);
  const std::string half = "<VARN><Query task=\"version\"><Text>" + std::string(30000, 'x');
  int a = Connect();
  int b = Connect();
  for (int s : {a, b}) {
    Send(s, half);
    Settle();
  }
  EXPECT_GE(VKxml::HeldRequestTotal(), 2 * half.size());
  EXPECT_LE(VKxml::HeldRequestTotal(), limits.maxRequestTotal);
  int c = Connect();
  Send(c, half);
  EXPECT_EQ(Answer(c), "<VARN><Reply result=\"-5\"><Text>Request too large</Text></Reply></VARN>");
  EXPECT_TRUE(ClosedByServer(c));
  EXPECT_LE(VKxml::HeldRequestTotal(), limits.maxRequestTotal);
  int small = Connect();
  EXPECT_EQ(Ask(small, kVersion), kVersionAnswer);

  Send(a, "</Text></Query></VARN>");
  EXPECT_EQ(Answer(a), kVersionAnswer);
  int d = Connect();
  Send(d, half);
  Settle();
  EXPECT_EQ(Take(d), "");  // held, waiting for the rest
  EXPECT_EQ(VKlistener::ConnectionCount(), 4u);
  EXPECT_GE(VKxml::HeldRequestTotal(), 2 * half.size());
  Send(d, "</Text></Query></VARN>");
  EXPECT_EQ(Answer(d), kVersionAnswer);
  VKlistener::CloseAll();
  EXPECT_EQ(VKxml::HeldRequestTotal(), 0u);
}

DateTimeRec clockNow;
void TestClock(DateTimeRec& now) { now = clockNow; }

TEST_F(ListenerTest, ClientsOverTheirInactivityLimitAreClosedOnePerTick) {
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project inactivityLimit=\"1\"><Name>Short</Name><Home>s</Home>"
                "</Project></Projects>");
  clockNow = DateTimeRec{};
  clockNow.year = 2024;
  clockNow.month = 5;
  clockNow.day = 1;
  clockNow.hour = 23;
  clockNow.minute = 59;
  VKclients::SetClockForTesting(TestClock);
  VKlistener::Options options;
  options.idleLimit = 0;  // the listener's own limit for clients without a project: none here
  Start(true, options);
  int a = Connect();
  int b = Connect();
  int free = Connect();  // no project: 86400 s, never reached
  EXPECT_EQ(Ask(a, "<VARN><Project>Short</Project></VARN>"), "OK");
  EXPECT_EQ(Ask(b, "<VARN><Project>Short</Project></VARN>"), "OK");
  // Idle time counts across midnight within the day: 23:59:00 -> 00:01:30.
  clockNow.hour = 0;
  clockNow.minute = 1;
  clockNow.second = 30;
  NextTimer();  // timer 2
  EXPECT_EQ(VKlistener::ConnectionCount(), 2u);
  EXPECT_TRUE(ClosedByServer(a));
  NextTimer();
  EXPECT_EQ(VKlistener::ConnectionCount(), 1u);
  EXPECT_TRUE(ClosedByServer(b));
  NextTimer();
  EXPECT_EQ(VKlistener::ConnectionCount(), 1u);
  EXPECT_EQ(Ask(free, kVersion), kVersionAnswer);
  VKclients::SetClockForTesting(nullptr);
}

// A connection from 127.0.0.2, another address of this machine.
int ConnectFromSecondAddress(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F000002);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(platform::kLoopbackAddress);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ADD_FAILURE() << "no connection from 127.0.0.2";
  }
  return s;
}

// One address holds no more than its share of the places (half of them by
// default), so that the others stay for everybody else.
TEST_F(ListenerTest, OneAddressTakesNoMoreThanItsShareOfThePlaces) {
  EXPECT_EQ(VKlistener::PlacesPerAddress(), 128u);
  VKlog::Open();
  VKlistener::Options options;
  options.maxClients = 5;
  Start(true, options);
  EXPECT_EQ(VKlistener::PlacesPerAddress(), 2u);
  int first = Connect();
  Connect();
  int third = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
  ASSERT_GE(third, 0);
  sockets.push_back(third);
  EXPECT_TRUE(ClosedByServer(third));
  EXPECT_EQ(VKlistener::ConnectionCount(), 2u);
  int other = ConnectFromSecondAddress(port);
  sockets.push_back(other);
  Pump([] { return VKlistener::ConnectionCount() == 3; });
  EXPECT_EQ(Ask(other, kVersion), kVersionAnswer);
  // A place the address gave up can be taken again.
  platform::CloseSocket(first);
  sockets.erase(sockets.begin());
  Pump([] { return VKlistener::ConnectionCount() == 2; });
  EXPECT_EQ(Ask(Connect(), kVersion), kVersionAnswer);
  EXPECT_EQ(VKlistener::ConnectionCount(), 3u);
  VKlog::Close();
  std::string log = testing_support::ReadFile(Home() + "varn.log");
  EXPECT_NE(log.find("\t2\tConnection refused: too many from this address\t127.0.0.1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t3\tConnected\t127.0.0.2\r\n"), std::string::npos) << log;
}

// A connection without a project that sends nothing for the idle limit is
// closed; every request starts the limit anew; a client in a project has
// its project's limit instead.
TEST_F(ListenerTest, ConnectionsWithoutAProjectAreClosedWhenSilentTooLong) {
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project><Name>Open</Name><Home>o</Home></Project></Projects>");
  VKlog::Open();
  VKlistener::Options options;
  options.idleLimit = 60000;
  Start(true, options);
  int silent = Connect();
  int chatty = Connect();
  int member = Connect();
  EXPECT_EQ(Ask(member, "<VARN><Project>Open</Project></VARN>"), "OK");
  ui::Loop().AdvanceVirtualTime(40000);
  EXPECT_EQ(Ask(chatty, kVersion), kVersionAnswer);
  NextTimer();  // 60 s after the start
  EXPECT_TRUE(ClosedByServer(silent));
  EXPECT_EQ(VKlistener::ConnectionCount(), 2u);
  NextTimer();  // 60 s after chatty's request
  EXPECT_TRUE(ClosedByServer(chatty));
  EXPECT_EQ(VKlistener::ConnectionCount(), 1u);
  EXPECT_EQ(Ask(member, kVersion), kVersionAnswer);
  VKlog::Close();
  std::string log = testing_support::ReadFile(Home() + "varn.log");
  EXPECT_NE(log.find("\t1\tClient exceeded limit of inactivity, and is disconnected\t\r\n"), std::string::npos)
      << log;
}

TEST_F(ListenerTest, WithoutClientsAndServerModeTheProgramIsAskedToClose) {
  for (bool serverMode : {false, true}) {
    Start(true);
    VKlistener::SetServerMode(serverMode);
    int client = Connect();
    platform::CloseSocket(client);
    sockets.clear();
    Pump([] { return VKlistener::ConnectionCount() == 0; });
    // A new client within the two seconds stops the timer.
    int again = Connect();
    platform::CloseSocket(again);
    sockets.clear();
    Pump([] { return VKlistener::ConnectionCount() == 0; });
    NextTimer();  // timer 1
    EXPECT_EQ(servertest::CloseRequests(), serverMode ? 0 : 1) << serverMode;
    TearDown();
  }
}

// The python client: its own framing and Blowfish, a user key from
// projects.xml, the rights that follow proof of the key.
TEST_F(ListenerTest, PythonClientRunsAnEncryptedSessionUnderAUserKey) {
  std::string key = Home() + "user.pem";
  ASSERT_EQ(std::system(("openssl genrsa -out " + key + " 1024 2>/dev/null").c_str()), 0);
  std::string blobCommand =
      std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/tools/rsa_key_blob.py --public " + key;
  FILE* blobOut = ::popen(blobCommand.c_str(), "r");
  ASSERT_NE(blobOut, nullptr);
  char blob[4096] = {};
  ASSERT_NE(std::fgets(blob, sizeof blob, blobOut), nullptr);
  ASSERT_EQ(::pclose(blobOut), 0);
  std::string blobText(blob);
  while (!blobText.empty() && (blobText.back() == '\n' || blobText.back() == '\r')) blobText.pop_back();
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project secure=\"yes\"><Name>Vault</Name><Home>v</Home><Users>"
                "<User name=\"keyed\" access=\"admin\">" + blobText + "</User></Users></Project></Projects>");
  Start(false);
  std::string command = std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/server/tests/front_client.py " +
                        std::to_string(port) + " " + key + " 2>&1";
  FILE* client = ::popen(command.c_str(), "r");
  ASSERT_NE(client, nullptr);
  int fd = ::fileno(client);
  std::string output;
  bool ended = false;
  auto watch = ui::Loop().Watch(fd, platform::EventLoop::kReadable, [&](uint32_t) {
    char piece[512];
    long n = ::read(fd, piece, sizeof piece);
    if (n > 0) output.append(piece, static_cast<size_t>(n));
    else ended = true;
  });
  ASSERT_NE(watch, 0u);
  Pump([&] { return ended; }, 100000);
  ui::Loop().Unwatch(watch);
  EXPECT_EQ(::pclose(client), 0) << output;
  EXPECT_NE(output.find("ok encrypted OK"), std::string::npos) << output;
}

}  // namespace

namespace {

TEST(ListenerSettings, AreReadFromTheMachineSettings) {
  testing_support::ScratchFolder dir;
  testing_support::ScopedEnvironment machine("VARN_MACHINE_SETTINGS", dir.Path());
  const char* key = "Software\\Fenmoor\\VARN";
  ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, key, "ListenAddress", "127.0.0.1"));
  ASSERT_TRUE(platform::WriteNumberSetting(platform::kLocalMachine, key, "MaxClients", 3));
  ASSERT_TRUE(platform::WriteNumberSetting(platform::kLocalMachine, key, "MaxClientsPerAddress", 2));
  ASSERT_TRUE(platform::WriteNumberSetting(platform::kLocalMachine, key, "IdleLimit", 30));
  ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, key, "TaskTimeLimit", "5"));
  ASSERT_TRUE(platform::WriteTextSetting(platform::kLocalMachine, key, "RemoteAdmins", "1"));
  ASSERT_TRUE(platform::WriteNumberSetting(platform::kLocalMachine, key, "RemoteAccess", 1));
  VKlistener::ReadSettings();
  EXPECT_EQ(VKlistener::GetOptions().address, platform::kLoopbackAddress);
  EXPECT_EQ(VKlistener::GetOptions().maxClients, 3u);
  EXPECT_EQ(VKlistener::GetOptions().maxPerAddress, 2u);
  EXPECT_EQ(VKlistener::GetOptions().idleLimit, 30000u);
  EXPECT_EQ(VMexec::GetTaskLimits().timeLimitMs, 5000u);
  EXPECT_TRUE(VKclients::GetOptions().remoteAdmins);
  EXPECT_FALSE(VKclients::GetOptions().remotePlainKeys);
  EXPECT_EQ(VKclients::GetOptions().remoteAccess, VKclients::kReadWrite);
  VKlistener::SetOptions({});
  VKclients::SetOptions({});
  VMexec::SetTaskLimits({});
}

}  // namespace
