// The server's front end as the program runs it, for the tests: a window
// whose socket message and timers go to the listener, the client records
// as the request reader's handlers, and a stub dispatcher. Clients connect
// over real loopback sockets.
//
// Tasks of the stub dispatcher: "version" answers one Text; "whoami" the
// user, the access level in force and the project; "big" as many 1000-byte
// Texts as its argument says; anything else nothing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "platform/Socket.h"
#include "platform/ui/core/Window.h"
#include "server/VKclients.h"
#include "server/VKlistener.h"
#include "server/VKxml.h"
#include "server/tests/ServerTestSupport.h"

namespace servertest {

inline int& CloseRequests() {
  static int count = 0;
  return count;
}

inline ui::LRESULT FrontWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case VKlistener::kSocketMessage:
      VKlistener::OnSocketMessage(wParam, lParam);
      return 0;
    case ui::WM_TIMER:
      VKlistener::OnTimer(wParam);
      return 0;
    case ui::WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == ui::SC_CLOSE) ++CloseRequests();
      return 0;
    default:
      return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

inline void AddText(NListRec* answer, const std::string& text) {
  Text::Holder item(Text::FromString(text));
  NList::Add(answer, item.get(), Basics::kZeroId, 0, NList::kText, false);
}

inline int32_t StubDispatch(NListRec* answer, NListRec* arguments, std::string_view task, std::string_view,
                            ClientRecord* client) {
  Basics::ClearError();
  if (task == "version") {
    AddText(answer, "6.0.0");
  } else if (task == "whoami") {
    AddText(answer, client->user);
    AddText(answer, std::to_string(client->access));
    AddText(answer, client->project);
  } else if (task == "big" && arguments->first != nullptr) {
    int n = std::stoi(Text::ToString(arguments->first->text));
    for (int i = 0; i < n; ++i) AddText(answer, std::string(1000, 'b'));
  }
  return 0;
}

class ListenerTest : public FrontTest {
 protected:
  // virtualTime: timers run when the test advances the clock, not by waiting.
  void Start(bool virtualTime, VKlistener::Options options = {}) {
    ui::Reset();
    if (virtualTime) ui::Loop().UseVirtualTime(1000);
    CloseRequests() = 0;
    ui::WindowClass c;
    c.proc = FrontWindowProc;
    c.className = "VARNTestWClass";
    ASSERT_TRUE(ui::RegisterClass(c));
    window = ui::CreateWindow("VARNTestWClass", "VARN", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);
    options.address = platform::kLoopbackAddress;
    if (options.port < 0) options.port = 0;
    VKlistener::SetOptions(options);
    VKxml::Install(VKclients::WireHandlers(StubDispatch));
    ASSERT_TRUE(VKlistener::Open(window));
    port = VKlistener::Port();
  }
  void TearDown() override {
    VKlistener::CloseAll();
    VKlistener::Close();
    VKlistener::SetOptions({});
    VKlistener::SetServerMode(false);
    VKxml::Install({});
    VKxml::SetLimits({});
    for (int s : sockets) platform::CloseSocket(s);
    ui::Reset();
  }

  // Serves until the condition holds (false when it never does).
  bool Pump(const std::function<bool()>& done, int turns = 4000) {
    for (int i = 0; i < turns; ++i) {
      ui::PumpMessages();
      if (done()) return true;
      ui::Loop().RunOnce(5);
    }
    return false;
  }
  // Lets the next timer come (virtual time), then serves what it caused.
  void NextTimer() {
    ui::Loop().RunOnce(-1);
    Settle();
  }
  // Serves everything that is ready now.
  void Settle() {
    for (int i = 0; i < 50; ++i) {
      ui::PumpMessages();
      ui::Loop().RunOnce(0);
    }
  }

  int Connect() {
    int s = platform::ConnectTcp(platform::kLoopbackAddress, port, platform::DeadlineAfter(5000));
    EXPECT_GE(s, 0);
    sockets.push_back(s);
    // Accepted and selected before the test goes on.
    size_t before = VKlistener::ConnectionCount();
    Pump([&] { return VKlistener::ConnectionCount() > before; }, 200);
    return s;
  }
  void Send(int s, const std::string& bytes) {
    ASSERT_TRUE(platform::SendAll(s, bytes.data(), bytes.size(), platform::DeadlineAfter(5000)));
  }
  // Whatever the client has received now.
  std::string Take(int s, bool* closed = nullptr) {
    std::string bytes;
    char piece[65536];
    for (;;) {
      long n = platform::ReceiveSome(s, piece, sizeof piece);
      if (n == 0 && closed != nullptr) *closed = true;
      if (n <= 0) break;
      bytes.append(piece, static_cast<size_t>(n));
    }
    return bytes;
  }
  // The whole answer to a request ("OK" or a document).
  std::string Answer(int s) {
    std::string answer;
    Pump([&] {
      answer += Take(s);
      return answer == "OK" || answer.find("</VARN>") != std::string::npos;
    });
    return answer;
  }
  std::string Ask(int s, const std::string& request) {
    Send(s, request);
    return Answer(s);
  }
  // True when the server closed the client's connection.
  bool ClosedByServer(int s) {
    bool closed = false;
    Pump([&] {
      Take(s, &closed);
      return closed;
    }, 400);
    return closed;
  }

  ui::HWND window = 0;
  uint16_t port = 0;
  std::vector<int> sockets;
};

}  // namespace servertest
