// The independent python client (wire_client.py) against our transport and
// request reader over a real TCP connection, with and without HTTP framing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/Session.h"
#include "platform/Socket.h"
#include "server/VKxml.h"
#include "server/tests/WireTestServer.h"

namespace {

// The whole exchange runs twice, first over the bare socket and then inside HTTP. Each round has
// its own listener, client process and session, and the test plays the server's part in its own
// thread.
TEST(WireClient, PythonClientExchangesEncryptedRequestsAndAnswers) {
  for (const char* mode : {"plain", "http"}) {
    // Port 0 lets the system pick a free port, which LocalPort must read back before the client's
    // command line can name it.
    int listener = platform::ListenTcp(platform::kLoopbackAddress, 0);
    uint16_t port = 0;
    ASSERT_TRUE(platform::LocalPort(listener, port));
    std::string command = std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/server/tests/wire_client.py " +
                          std::to_string(port) + " " + mode + " 2>&1";
    FILE* client = ::popen(command.c_str(), "r");
    ASSERT_NE(client, nullptr);

    // The bounded wait makes a client that never connects fail the test instead of hanging it in
    // the accept.
    ASSERT_EQ(platform::WaitReadable(listener, platform::DeadlineAfter(30000)), platform::WaitResult::kReady);
    uint32_t address = 0;
    uint16_t peerPort = 0;
    int socket = platform::AcceptTcp(listener, address, peerPort);
    ASSERT_GE(socket, 0);
    SessionRec* session = Session::Create(socket, "", std::string(mode) == "http");
    // The recorder outlives a round, so it is emptied here. The session goes in before any
    // request, because the project handler installs the key on it.
    wiretest::Recorded() = wiretest::Recorder{};
    wiretest::Recorded().session = session;
    VKxml::Install(wiretest::RecordingHandlers());
    // As the listener does: one request per readable event, the encrypted
    // flag brought up to date after each.
    for (int request = 0; request < 3; ++request) {
      ASSERT_EQ(platform::WaitReadable(socket, platform::DeadlineAfter(30000)), platform::WaitResult::kReady);
      EXPECT_TRUE(VKxml::ServeRequest(nullptr, session)) << mode << " request " << request;
      Session::UpdateEncrypted(session);
    }
    std::string output;
    char line[512];
    while (std::fgets(line, sizeof line, client) != nullptr) output += line;
    // The pipe was read to its end first, so the client cannot block on a full pipe while pclose
    // waits for it.
    int status = ::pclose(client);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("ok encrypted OK"), std::string::npos) << output;
    ASSERT_EQ(wiretest::Recorded().calls.size(), 4u);
    EXPECT_EQ(wiretest::Recorded().calls[2],
              "query:Py/echo 2:0:0:0=caf\xE9 &amp; more 14:1:2:0= 15:3:4A:31='x' 16:0:0:0=");
    Session::Close(session);
    VKxml::Install(VKxml::Handlers{});
    platform::CloseSocket(listener);
  }
}

}  // namespace
