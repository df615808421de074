// The Debugger on a real desktop, started by the server as a task of a
// module compiled with debug information runs: the trace arrives in its
// window while the client waits for the answer, and shows the module, the
// trace text and the variable's values.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "platform/tests/DesktopServer.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/ServerProgram.h"
#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Window;

const std::string kBuild = VARN_BINARY_DIR;

// A trace text, then a loop that shows its variable at each turn.
constexpr const char* kModule =
    "MODULE Dbg;\r\n"
    "CLIENT TASK Count $limit :$result;\r\n"
    "DEFINE $t;\r\n"
    "BEGIN\r\n"
    "  #debug 'counting';\r\n"
    "  $t := 'x';\r\n"
    "  WHILE NOT $t EQUALS $limit DO\r\n"
    "    $t := $t + 'x';\r\n"
    "    #debug $t;\r\n"
    "  ENDWHILE;\r\n"
    "  $result := $t;\r\n"
    "END Count;\r\n"
    "END Dbg\r\n";

class DebuggerTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    home = desk.Folder() + "/server/";
    for (const char* sub : {"System", "Models"}) {
      std::filesystem::create_directories(home + sub);
    }
    testing_support::WriteFile(home + "projects.xml",
          "<?xml version=\"1.0\"?>\r\n<Projects>\r\n\t<Admin name=\"boss\"></Admin>\r\n\t<Project>\r\n"
          "\t\t<Name>Open</Name>\r\n\t\t<Home>.\\</Home>\r\n\t\t<Users><User name=\"writer\"></User></Users>\r\n"
          "\t</Project>\r\n</Projects>\r\n");
    // The server starts the Debugger from its own folder.
    std::filesystem::copy_file(kBuild + "/debugger/debugger", home + "debugger");
    testing_support::WriteFile(home + "Dbg.kdl", kModule);
    std::string output;
    ASSERT_EQ(desktop::RunCommand({kBuild + "/tools/kdlc", "-g", home + "Dbg.kdl"}, output), 0) << output;
  }
  void TearDown() override {
    if (HasFailure() && server.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("end") << "\nserver's output:\n" << server.Log() << std::endl;
    }
  }

  desktop::Desktop desk;
  testing_support::DesktopServer server;
  std::string home;
};

TEST_F(DebuggerTrace, ATraceArrivesWhileATaskRuns) {
  ASSERT_TRUE(server.Start(desk, {home, home + "machine", home + "user", home + "run"}))
      << "the server did not start:\n" << server.Log();
  const uint16_t port = server.Port();

  // The client's connection stays open to the end: the server clears the
  // Debugger's window when its client goes.
  testing_support::QueryConnection connection(port);
  ASSERT_TRUE(connection.Ok());
  std::string login, answer;
  std::atomic<bool> answered{false};
  std::thread client([&] {
    login = connection.Exchange("<User>writer</User><Project>Open</Project>");
    answer = connection.Exchange("<Query module=\"Dbg\" task=\"Count\"><Text>xxxx</Text></Query>");
    answered = true;
  });
  Window debugger = desk.WaitWindow("Debugger");
  EXPECT_TRUE(desk.WaitUntil([&] { return answered.load(); }, 60)) << "the task did not end";
  client.join();
  EXPECT_EQ(login, "OK");
  EXPECT_EQ(answer, "<VARN><Reply module=\"Dbg\" task=\"Count\"><Text>xxxx</Text></Reply></VARN>");
  // The end of the trace shows (the window follows it): the variable's
  // last value and the task's last line, in the fixed-pitch font.
  if (debugger.Ok()) {
    for (const char* text : {"$t = 'xxxx'", "$result := $t;", "END Count;"}) {
      EXPECT_TRUE(desk.WaitUntil([&] {
        for (int pixels : {11, 12, 13}) {
          if (desktop::ShowsText(desk.Shot(), debugger.rect, text, desktop::TextStyle{pixels, false, true})) return true;
        }
        return false;
      }, 10)) << text << " does not show (screenshot " << desk.SaveShot("trace") << ")";
    }
  }
  connection.Close();
  ASSERT_TRUE(debugger.Ok());
}

}  // namespace
