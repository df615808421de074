// The program's window in one process: what other programs send to it
// while a query is under way waits until the query is over.
#include <gtest/gtest.h>

#include <string>

#include "platform/Socket.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "server/VARN.h"
#include "server/VKlistener.h"
#include "server/VKquery.h"
#include "server/VKqueryInt.h"
#include "server/VKxml.h"
#include "server/tests/FrontServer.h"
#include "winframe/AWindow.h"
#include "winframe/Framework.h"
#include "winframe/MainWindow.h"

namespace servertest {
namespace {

struct Seen {
  bool windowDuringQuery = false;
};

Seen& Observed() {
  static Seen seen;
  return seen;
}

// A task that, as a wait for the Debugger would, serves a close sent to
// the server's window by another program.
void TaskServingMessages(ClientRecord*, std::string_view, std::string_view, NListRec*, NListRec* answers) {
  ui::HWND window = MainWindow::Handle();
  ui::SendMessage(window, ui::WM_CLOSE, 0, 0);
  ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Observed().windowDuringQuery = ui::IsWindow(window);
  AddText(answers, "done");
}

class ProgramWindow : public FrontTest {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::AddString(ui::kProgramInstance, 1, "VARNMenu");
    ui::AddString(ui::kProgramInstance, 2, "VARNWClass");
    ui::AddString(ui::kProgramInstance, 3, "VARN");
    Framework::Start();
    VKlistener::Options options;
    options.address = platform::kLoopbackAddress;
    options.port = 0;
    VKlistener::SetOptions(options);
    VKlistener::SetServerMode(true);
    VKxml::Install(VKclients::WireHandlers(VKquery::Dispatch));
    VKquery::SetTaskRunnerForTesting(TaskServingMessages);
  }
  void TearDown() override {
    VKquery::SetTaskRunnerForTesting(nullptr);
    VKlistener::CloseAll();
    VKlistener::Close();
    VKlistener::SetOptions({});
    VKlistener::SetServerMode(false);
    VKxml::Install({});
    Framework::Stop();
  }
  testing_support::ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
};

TEST_F(ProgramWindow, MessagesFromOtherProgramsWaitForTheQuery) {
  int client = -1;
  // Once the loop runs: a client asks for the task.
  ui::Loop().AddTimer(0, [&] {
    client = platform::ConnectTcp(platform::kLoopbackAddress, VKlistener::Port(), platform::DeadlineAfter(5000));
    std::string request = "<VARN><Query module=\"M\" task=\"t\"></Query></VARN>";
    platform::SendAll(client, request.data(), request.size(), platform::DeadlineAfter(5000));
  });
  // The close that came during the query ends the program after it.
  ASSERT_TRUE(VARN::ServerMain());
  EXPECT_TRUE(Observed().windowDuringQuery);
  ASSERT_GE(client, 0);
  std::string answer;
  char piece[256];
  for (long n; platform::WaitReadable(client, platform::DeadlineAfter(5000)) == platform::WaitResult::kReady &&
               (n = platform::ReceiveSome(client, piece, sizeof piece)) > 0;) {
    answer.append(piece, static_cast<size_t>(n));
    if (answer.find("</VARN>") != std::string::npos) break;
  }
  EXPECT_EQ(answer, "<VARN><Reply module=\"M\" task=\"t\"><Text>done</Text></Reply></VARN>");
  platform::CloseSocket(client);
}

}  // namespace
}  // namespace servertest
