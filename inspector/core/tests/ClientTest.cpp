// The query client against the real server over loopback: the login, a
// plain and a secure project (a key sent encrypted with the user's public
// key from projects.xml, and one sent in clear), the key that cannot be
// read, error replies and their texts, refused parameters, the connection
// going down, host forms, and a local server started through Home.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"
#include "platform/Socket.h"

namespace {

std::vector<std::string> Texts(NListRec* list) {
  std::vector<std::string> texts;
  for (NListItem* item = list != nullptr ? list->first : nullptr; item != nullptr; item = item->next) {
    texts.push_back(Text::ToString(item->text));
  }
  return texts;
}

// Runs a built-in command or a task; the reply's texts, or "failed".
std::vector<std::string> Ask(std::string_view task, std::vector<std::string> texts = {},
                             std::string_view module = "") {
  Query* query = nullptr;
  if (!Task::BeginQuery(query, task, module)) return {"not begun"};
  for (const std::string& text : texts) Task::AddParameter(query, Task::kText, Basics::kZeroId, text);
  NListRec* reply = nullptr;
  std::vector<std::string> answer = {"failed"};
  if (Task::ExecuteList(reply, query)) answer = Texts(reply);
  NList::Dispose(reply);
  Task::EndQuery(query);
  return answer;
}

class Client : public ::testing::Test {
 protected:
  void SetUp() override { delver_test::ResetClient(); }
  void TearDown() override { delver_test::ResetClient(); }

  void Start() { ASSERT_TRUE(server_.Start()); }
  bool LogIn(const std::string& user, const std::string& project) {
    return Connection::Open(server_.Host(), false) && Connection::Login("INTERNAL", user, "Delver") &&
           Connection::SelectProject(project);
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
};

TEST_F(Client, LoginToAPlainProjectThenBuiltInCommands) {
  Start();
  ASSERT_TRUE(LogIn("writer", "Open"));
  ServerConnection* connection = Connection::Current();
  ASSERT_NE(connection, nullptr);
  EXPECT_STREQ(connection->user, "writer");
  EXPECT_STREQ(connection->project, "Open");
  EXPECT_TRUE(connection->xmlConform);
  EXPECT_FALSE(connection->session->encrypted);
  EXPECT_EQ(Ask("getProjects", {"writer"}), (std::vector<std::string>{"Open"}));
  std::vector<std::string> version = Ask("version");
  ASSERT_EQ(version.size(), 1u);
  EXPECT_FALSE(version[0].empty());
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Client, ARefusedProjectLeavesTheLoginWithoutAProject) {
  Start();
  ASSERT_TRUE(Connection::Open(server_.Host(), false));
  ASSERT_TRUE(Connection::Login("INTERNAL", "writer", "Delver"));
  EXPECT_FALSE(Connection::SelectProject("Nowhere"));
  EXPECT_EQ(Connection::LastResult(), -20);
  ASSERT_NE(Connection::Current(), nullptr);
  EXPECT_STREQ(Connection::Current()->project, "");
  EXPECT_EQ(Ask("getProjects"), (std::vector<std::string>{"Open"}));  // still answered
}

TEST_F(Client, ASecureProjectKeysTheSessionWithTheKeyFromProjectsXml) {
  home_.WriteClientKey();
  Start();
  ASSERT_TRUE(LogIn("keyed", "Vault"));
  SessionRec* session = Connection::Current()->session;
  EXPECT_TRUE(session->encrypted);
  // Requests and replies now go encrypted; the key proven, the user has
  // the project's administrator rights (another user's projects).
  EXPECT_EQ(Ask("getProjects", {"writer"}), (std::vector<std::string>{"Vault"}));
  EXPECT_EQ(Ask("version").size(), 1u);
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Client, AKeySentInClearOnLoopbackKeysTheSessionToo) {
  Start();
  ASSERT_TRUE(LogIn("plain", "Vault"));
  EXPECT_TRUE(Connection::Current()->session->encrypted);
  EXPECT_EQ(Ask("version").size(), 1u);
}

TEST_F(Client, AnEncryptedKeyWithoutAUsablePrivateKeyClosesTheConnection) {
  // No key file, and a key file others may read: neither is used.
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "key file open to others" : "no key file");
    delver_test::ResetClient();
    if (withFile) home_.WriteClientKey(delver_test::kPrivateKey, 0644);
    if (!withFile) Start();
    EXPECT_FALSE(LogIn("keyed", "Vault"));
    EXPECT_EQ(Connection::LastResult(), -22);
    EXPECT_EQ(Connection::Current(), nullptr);
    EXPECT_EQ(Task::FailureCount(), 0);  // no request failed: the project did
    if (withFile) {
      EXPECT_NE(ClientKey::Problem().find("may be read by others"), std::string::npos);
    }
  }
}

TEST_F(Client, AnErrorReplyIsReportedWithModuleTaskAndTexts) {
  Start();
  ASSERT_TRUE(LogIn("writer", "Open"));
  // Demo.fail raises -150 with its text after answering.
  Query* query = nullptr;
  ASSERT_TRUE(Task::BeginQuery(query, "fail", "Demo"));
  Task::AddParameter(query, Task::kText, Basics::kZeroId, "no such node");
  EXPECT_FALSE(Task::Execute(query));
  EXPECT_EQ(query->result, -150);
  EXPECT_EQ(Basics::ErrorCode(), -150);
  std::string text;
  Task::ErrorText(text, query);
  EXPECT_EQ(text.rfind("Demo.fail||Node class not found!||", 0), 0u) << text;
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text, text);
  Task::EndQuery(query);

  // Silenced: no reporting at all, or not for -150.
  for (bool allErrors : {true, false}) {
    Basics::State().reportErrors = !allErrors;
    Basics::State().reportNotFound = false;
    EXPECT_EQ(Ask("fail", {"quiet"}, "Demo"), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(Basics::ErrorCode(), -150);
  }
  EXPECT_EQ(alerts_.shown.size(), 1u);

  // An error procedure that clears the error: the request succeeds after all.
  Basics::State().reportErrors = true;
  Basics::State().reportNotFound = true;
  Task::ErrorProc old = Task::SetErrorProcedure([](Query*) { Basics::ClearError(); });
  std::vector<std::string> answer = Ask("fail", {"cleared"}, "Demo");
  ASSERT_FALSE(answer.empty());
  EXPECT_NE(answer[0], "failed");
  Task::SetErrorProcedure(old);
}

TEST_F(Client, AParameterThatWouldEndItsElementIsNeverSent) {
  Start();
  ASSERT_TRUE(LogIn("writer", "Open"));
  for (std::string text : {"a</Text><Query task=\"deleteModel\">", "<Node>", "x<//Node>y", "</Text>"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Task::SafeParameterText(text));
    EXPECT_EQ(Ask("getProjects", {text}), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(Basics::ErrorCode(), -5);
  }
  ASSERT_EQ(alerts_.shown.size(), 4u);
  EXPECT_NE(alerts_.shown[0].text.find("nothing was sent"), std::string::npos) << alerts_.shown[0].text;
  // Markup that ends nothing goes as it is, and the connection is sound.
  for (std::string text : {"a<b>c</b>", "<Texts>", "1 < 2"}) EXPECT_TRUE(Task::SafeParameterText(text)) << text;
  EXPECT_EQ(Ask("getProjects", {"writer"}), (std::vector<std::string>{"Open"}));
  EXPECT_EQ(Task::FailureCount(), 0);
}

TEST_F(Client, AModuleOrTaskNameThatWouldChangeTheRequestIsNeverSent) {
  Start();
  ASSERT_TRUE(LogIn("writer", "Open"));
  for (auto [task, module] : {std::pair<std::string, std::string>{"getProjects\" task=\"x", ""},
                              {"subs", "System\"><Query task=\"deleteModel"},
                              {"a<b", "System"}}) {
    SCOPED_TRACE(task + " " + module);
    EXPECT_EQ(Ask(task, {}, module), (std::vector<std::string>{"failed"}));
    EXPECT_EQ(Basics::ErrorCode(), -5);
  }
  ASSERT_EQ(alerts_.shown.size(), 3u);
  EXPECT_NE(alerts_.shown[0].text.find("nothing was sent"), std::string::npos) << alerts_.shown[0].text;
  EXPECT_EQ(Ask("getProjects", {"writer"}), (std::vector<std::string>{"Open"}));
  EXPECT_EQ(Task::FailureCount(), 0);
}

TEST_F(Client, AfterTheConnectionWentDownTheUserIsAskedOnceAndNothingMoreIsBegun) {
  Start();
  ASSERT_TRUE(LogIn("writer", "Open"));
  bool closed = false;
  Task::InstallCloseProgram([&] { closed = true; });
  alerts_.answers = {platform::BoxAnswer::Yes};
  server_.Stop();
  EXPECT_EQ(Ask("version"), (std::vector<std::string>{"failed"}));
  EXPECT_EQ(Basics::ErrorCode(), -8);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text,
            "The connection with the VARN server is down!||You should probably close Delver and re-start it.||"
            "Choose Yes to close Delver.");
  EXPECT_TRUE(closed);
  EXPECT_EQ(Connection::Current(), nullptr);
  EXPECT_EQ(Task::FailureCount(), 1);
  EXPECT_EQ(Ask("version"), (std::vector<std::string>{"not begun"}));
  EXPECT_EQ(alerts_.shown.size(), 1u);
}

TEST_F(Client, HostFormsChooseHostPortAndTheLocalServer) {
  // The platform of this test: a service port of 5555, no server window,
  // and program starts recorded and refused.
  std::vector<std::string> started;
  Connection::Platform fake;
  fake.serverWindowExists = [] { return false; };
  fake.startProgram = [&](const std::string& program) {
    started.push_back(program);
    return false;
  };
  fake.servicePort = [](std::string_view service, uint16_t& port) {
    port = 5555;
    return service == "varn";
  };
  Connection::InstallPlatform(fake);
  EXPECT_EQ(Task::ServicePort("name:4000"), 4000);
  EXPECT_EQ(Task::ServicePort("name"), 5555);
  fake.servicePort = nullptr;
  Connection::InstallPlatform(fake);
  EXPECT_EQ(Task::ServicePort("name"), 3800);
  EXPECT_EQ(Task::ServicePort(":80"), 80);

  // A program path is taken whole, whether it begins with '/' or with a
  // drive; an empty host asks Home (here there is none: no start).
  ServerConnection* connection = nullptr;
  EXPECT_FALSE(Connection::Connect(connection, "/opt/varn/varn", true));
  EXPECT_FALSE(Connection::Connect(connection, "C:\\VARN\\varn", true));
  home_.SetPort(0);
  std::string machine = delver_test::ReadFile(home_ / "settings/machine.reg");
  delver_test::WriteFile(home_ / "settings/machine.reg", machine.substr(0, machine.find("\"Home\"")));
  uint16_t free = 0;
  int probe = platform::ListenTcp(platform::kLoopbackAddress, 0);
  ASSERT_TRUE(platform::LocalPort(probe, free));
  platform::CloseSocket(probe);
  EXPECT_FALSE(Connection::Connect(connection, ":" + std::to_string(free), false));
  EXPECT_EQ(started, (std::vector<std::string>{"/opt/varn/varn", "/VARN/varn"}));
  EXPECT_EQ(connection, nullptr);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text, Connection::kNoConnection);

  // A running server is connected to without a start, by either form.
  Start();
  for (std::string host : {":" + std::to_string(server_.Port()), server_.Host()}) {
    ASSERT_TRUE(Connection::Connect(connection, host, true)) << host;
    EXPECT_EQ(connection->local, host[0] == ':');
    EXPECT_FALSE(Session::IsHttp(connection->session));
    Session::Close(connection->session);
    delete connection;
  }
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(Client, ALocalServerIsStartedFromHomeAndGoneAfterTheLastClient) {
  home_.LinkServerProgram();
  uint16_t port = 0;
  int probe = platform::ListenTcp(platform::kLoopbackAddress, 0);
  ASSERT_TRUE(platform::LocalPort(probe, port));
  platform::CloseSocket(probe);
  home_.SetPort(port);
  ASSERT_FALSE(Connection::DefaultPlatform().serverWindowExists());
  ASSERT_TRUE(Connection::Open(":" + std::to_string(port), false)) << alerts_.shown.size();
  EXPECT_TRUE(Connection::Current()->local);
  ASSERT_TRUE(Connection::Login("INTERNAL", "writer", "Delver"));
  ASSERT_TRUE(Connection::SelectProject("Open"));
  EXPECT_EQ(Ask("getProjects", {"writer"}), (std::vector<std::string>{"Open"}));
  EXPECT_TRUE(Connection::DefaultPlatform().serverWindowExists());
  // Without clients the server closes itself after two seconds.
  int steps = 0;
  EXPECT_FALSE(Connection::WaitServerGone([&] { ++steps; }));
  EXPECT_EQ(Connection::Current(), nullptr);
  EXPECT_GE(steps, 10);
  EXPECT_LE(steps, 100);
}

}  // namespace

namespace {

// The server of this machine is found where its machine settings make it
// listen, not at the service's port: with the server started on a port of
// its own, an empty host (the login's "Default VARN Server") reaches it.
TEST_F(Client, TheDefaultServerIsFoundAtThePortOfTheMachineSettings) {
  Start();
  home_.SetPort(server_.Port());
  uint16_t elsewhere = 0;  // a port nobody listens on stands for the service's
  int probe = platform::ListenTcp(platform::kLoopbackAddress, 0);
  ASSERT_TRUE(platform::LocalPort(probe, elsewhere));
  platform::CloseSocket(probe);
  Connection::Platform platform;
  platform.serverWindowExists = [] { return false; };
  platform.startProgram = [](const std::string&) { return false; };
  platform.servicePort = [elsewhere](std::string_view, uint16_t& port) {
    port = elsewhere;
    return true;
  };
  Connection::InstallPlatform(platform);
  ServerConnection* connection = nullptr;
  ASSERT_TRUE(Connection::Connect(connection, "", false));
  EXPECT_TRUE(connection->local);
  Session::Close(connection->session);
  delete connection;
  // Decimal text serves as well; an unusable value leaves the service's.
  for (const char* value : {"\"Port\"=\"%u\"", "\"Port\"=\"0\"", "\"Port\"=\"12x\""}) {
    char line[64];
    std::snprintf(line, sizeof line, value, static_cast<unsigned>(server_.Port()));
    delver_test::WriteFile(home_ / "settings/machine.reg", std::string("[Software\\Fenmoor\\VARN]\n") + line + "\n");
    bool usable = std::string(value).find("%u") != std::string::npos;
    EXPECT_EQ(Connection::Connect(connection, "", true), usable) << line;
    if (connection != nullptr) {
      Session::Close(connection->session);
      delete connection;
      connection = nullptr;
    }
  }
  EXPECT_TRUE(alerts_.shown.empty());
}

}  // namespace
