// The program's settings and the login: defaults and their normalisation,
// the two settings keys, the host list, command routing and the caption;
// command-line and dialog logins against the real server (a plain and a
// secure project, a refused project, the Project dialog), and a server
// that drops the connection during the login, which is a failed login and
// not a missing project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspector/core/Delver.h"
#include "inspector/core/Login.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/FakeServer.h"
#include "inspector/core/tests/ServerFixture.h"
#include "foundation/Session.h"
#include "platform/Account.h"
#include "winframe/Registry.h"

namespace {

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    delver_test::ResetClient();
    Delver::Reset();
  }
  void TearDown() override {
    delver_test::ResetClient();
    Delver::Reset();
    Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  }
  static std::string Value(std::string_view maker, std::string_view program, std::string_view sub,
                           std::string_view name) {
    Registry::SetProgram(maker, program);
    std::string text;
    Registry::ReadSetting(sub, name, "(none)", text);
    Registry::SetProgram(Delver::kMaker, Delver::kTitle);
    return text;
  }

  delver_test::ServerHome home_;
  delver_test::Alerts alerts_;
};

TEST_F(Settings, DefaultsAndNormalisedFontSizes) {
  Delver::ReadSettings();
  const Delver::Settings& s = Delver::S().settings;
  EXPECT_EQ(s.window, (Delver::Placement{80, 0, 300, 76}));
  EXPECT_EQ(s.browser, (Delver::Placement{80, 80, 300, 320}));
  EXPECT_EQ(s.links.placement, (Delver::Placement{80, 400, 300, 200}));
  EXPECT_EQ(s.sanctions.placement, (Delver::Placement{380, 400, 300, 200}));
  EXPECT_EQ(s.script.placement, (Delver::Placement{380, 80, 300, 320}));
  EXPECT_TRUE(s.links.visible && s.sanctions.visible && s.script.visible && s.local);
  EXPECT_EQ(s.language, "INTERNAL");
  EXPECT_EQ(s.fontName, "Courier New");
  EXPECT_EQ(s.fontSize, 16);
  for (auto [stored, used] : std::vector<std::pair<int32_t, int32_t>>{
           {100, -13}, {0, -13}, {-65, -13}, {64, 64}, {-64, -64}, {12, 12}}) {
    EXPECT_EQ(Delver::NormaliseFontSize(stored), used) << stored;
  }
  Registry::SetProgram("Fenmoor", "VARN");  // the key's other spelling
  Registry::WriteIntegerSetting("Font", "Size", 100);
  Delver::ReadSettings();
  EXPECT_EQ(Delver::S().settings.fontSize, -13);
}

TEST_F(Settings, WrittenUnderTheTwoKeysAndReadBack) {
  Delver::Settings& s = Delver::S().settings;
  s.browser = {10, 20, 400, 500};
  s.sanctions.visible = false;
  s.language = "Dutch";
  s.project = "Open";
  s.server = "far:4000";
  s.local = false;
  s.fontName = "Mono";
  Delver::WriteSettings();
  EXPECT_EQ(Value("Morvane", "Delver", "", "Browser"), "10 20 400 500");
  EXPECT_EQ(Value("Morvane", "Delver", "Sanctions", "Visible"), "No");
  EXPECT_EQ(Value("fenmoor", "VARN", "", "Server"), "far:4000");
  EXPECT_EQ(Value("fenmoor", "VARN", "", "User"), "(none)");  // empty: not written
  EXPECT_EQ(Value("fenmoor", "VARN", "Font", "Name"), "Mono");
  Delver::Reset();
  Delver::ReadSettings();
  EXPECT_EQ(Delver::S().settings.browser, (Delver::Placement{10, 20, 400, 500}));
  EXPECT_FALSE(Delver::S().settings.sanctions.visible);
  EXPECT_EQ(Delver::S().settings.language, "Dutch");
  EXPECT_FALSE(Delver::S().settings.local);
}

TEST_F(Settings, HostListKeepsValueZeroAndFiveMore) {
  std::vector<std::string> six = {"a", "b", "c", "d", "e", "f"};
  Login::StoreHosts(six, "c");
  EXPECT_EQ(Value("Morvane", "Delver", "Hosts", "0"), "c");
  EXPECT_EQ(Value("Morvane", "Delver", "Hosts", "1"), "a");
  EXPECT_EQ(Value("Morvane", "Delver", "Hosts", "4"), "e");  // "c" is value 0
  EXPECT_EQ(Value("Morvane", "Delver", "Hosts", "5"), "(none)");
  Login::StoreHosts({"x", "a", "b", "c", "d", "e"}, "new");
  EXPECT_EQ(Value("Morvane", "Delver", "Hosts", "5"), "d");  // the first five entries only
  EXPECT_EQ(Login::ReadHosts(), (std::vector<std::string>{"new", "x", "a", "b", "c"}));
  // A shorter list leaves no values of the longer one behind.
  Login::StoreHosts({"x"}, "x");
  EXPECT_EQ(Login::ReadHosts(), (std::vector<std::string>{"x"}));
}

TEST(Program, CommandsCaptionAndArguments) {
  Delver::Reset();
  EXPECT_EQ(Delver::Caption("Open"), "Delver - Open");
  EXPECT_EQ(Delver::Caption(""), "Delver");
  using R = Delver::Route;
  for (auto [id, route] : std::vector<std::pair<uint32_t, R>>{
           {1, R::Main}, {8, R::Main}, {9, R::Main}, {10, R::Browser}, {16, R::Main}, {17, R::Browser},
           {99, R::Main}, {600, R::Query}, {603, R::Query}, {604, R::Browser}, {241, R::Browser}}) {
    EXPECT_EQ(Delver::RouteCommand(id, 603), route) << id;
  }
  EXPECT_EQ(Delver::RouteCommand(600, 599), R::Browser);  // no queries
  EXPECT_FALSE(Delver::CommandEnabled(13));
  EXPECT_FALSE(Delver::CommandEnabled(16));
  Delver::S().currentModel = Ident{1, 0};
  EXPECT_TRUE(Delver::CommandEnabled(13));

  Login::Options options = Login::ParseArguments({"prj:Open", "ignored", "SRV:no", "usr:%UserName%.x"});
  EXPECT_TRUE(options.given);
  EXPECT_EQ(options.project, "Open");
  EXPECT_EQ(options.host, "");  // prefixes match with case
  std::string login = platform::LoginName();
  for (char& c : login) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(options.user, login + ".x");
  EXPECT_FALSE(Login::ParseArguments({}).given);
  EXPECT_EQ(Login::ParseArguments({"prj:" + std::string(400, 'p')}).project.size(), 40u);
}

class LoginRun : public Settings {
 protected:
  // serverWindow false: this server's window is not looked for, so waiting
  // for the local server to leave ends at once instead of waiting it out.
  void Start(bool serverWindow = true) {
    ASSERT_TRUE(server_.Start());
    Connection::Platform platform = Connection::DefaultPlatform();
    uint16_t port = server_.Port();
    // The local server is this one.
    platform.servicePort = [port](std::string_view, uint16_t& p) {
      p = port;
      return true;
    };
    if (!serverWindow) platform.serverWindowExists = [] { return false; };
    Connection::InstallPlatform(platform);
  }
  // A dialog that is never shown (false: Cancel).
  std::function<bool(Login::LoginDialog&)> NoDialog() {
    return [this](Login::LoginDialog&) {
      ++dialogs_;
      return false;
    };
  }
  delver_test::Server server_;
  int dialogs_ = 0;
};

TEST_F(LoginRun, CommandLineToAPlainAndToASecureProject) {
  Start();
  ASSERT_TRUE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:writer", "prj:Open"}, NoDialog()));
  EXPECT_EQ(dialogs_, 0);
  EXPECT_STREQ(Connection::Current()->project, "Open");
  EXPECT_STREQ(Connection::Current()->client, "Delver");
  EXPECT_FALSE(Delver::S().settings.local);
  Connection::Disconnect();

  // The secure project: the key arrives encrypted for "keyed" and is read
  // with the client's private key; every later document is encrypted.
  home_.WriteClientKey();
  ASSERT_TRUE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:keyed", "prj:Vault"}, NoDialog()));
  ServerConnection* connection = Connection::Current();
  ASSERT_NE(connection, nullptr);
  EXPECT_STREQ(connection->project, "Vault");
  EXPECT_TRUE(connection->session->encrypted);
  std::vector<std::string> projects;
  ASSERT_TRUE(Delver::Projects("keyed", projects));
  EXPECT_EQ(projects, (std::vector<std::string>{"Vault"}));
  EXPECT_FALSE(Delver::ServerVersion().empty());
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;

  // Only the project: the local server.
  Connection::Disconnect();
  ASSERT_TRUE(Login::Run("Delver", {"prj:Open", "usr:reader"}, NoDialog()));
  EXPECT_TRUE(Delver::S().settings.local);
  EXPECT_STREQ(Connection::Current()->project, "Open");
}

TEST_F(LoginRun, ARefusedProjectIsReportedAndTheLoginStays) {
  Start();
  ASSERT_TRUE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:writer", "prj:Nowhere"}, NoDialog()));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text, "The project 'Nowhere' does not exist.");
  EXPECT_EQ(Delver::S().settings.project, "");
  ASSERT_NE(Connection::Current(), nullptr);

  // The Project dialog's choice: refused, then accepted.
  EXPECT_FALSE(Delver::ChooseProject("Vault"));  // writer is no user of it
  EXPECT_EQ(Delver::Caption(Delver::S().settings.project), "Delver");
  Delver::S().modelName = "Demo";
  EXPECT_TRUE(Delver::ChooseProject("Open"));
  EXPECT_EQ(Delver::Caption(Delver::S().settings.project), "Delver - Open");
  EXPECT_EQ(Delver::S().modelName, "");
}

// A session key the client cannot read (no private key): no missing
// project, a failed login, and the dialog instead.
TEST_F(LoginRun, AnUnreadableSessionKeyIsAFailedLogin) {
  Start();
  EXPECT_FALSE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:keyed", "prj:Vault"}, NoDialog()));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_EQ(Connection::Current(), nullptr);
  ASSERT_FALSE(alerts_.shown.empty());
  for (const std::string& text : alerts_.Texts()) EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;
}

TEST_F(LoginRun, TheDialogConnectsFillsProjectsAndStores) {
  Start(false);  // reached by its address; the server stays
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  Login::StoreHosts({"elsewhere"}, server_.Host());
  Delver::S().settings.local = false;
  Delver::S().settings.user = "writer";
  bool ran = Login::Run("Delver", {}, [this](Login::LoginDialog& dialog) {
    dialog.Start();
    EXPECT_FALSE(dialog.connected);  // the box was not checked: no attempt
    EXPECT_EQ(dialog.hostText, server_.Host());
    EXPECT_FALSE(dialog.OkEnabled());
    dialog.Connect();
    EXPECT_TRUE(dialog.connected);
    EXPECT_TRUE(dialog.OkEnabled() && dialog.OkIsDefault());
    EXPECT_EQ(dialog.projects, (std::vector<std::string>{"Open"}));
    dialog.UserChanged("plain");
    EXPECT_EQ(dialog.projects, (std::vector<std::string>{"Vault"}));
    dialog.UserChanged("");
    EXPECT_FALSE(dialog.OkEnabled());
    dialog.UserChanged("writer");
    dialog.project = "Open";
    // A second Connect closes the first connection and makes a new one.
    dialog.Connect();
    EXPECT_TRUE(dialog.connected);
    dialog.Ok();
    return true;
  });
  ASSERT_TRUE(ran);
  EXPECT_STREQ(Connection::Current()->project, "Open");
  EXPECT_EQ(Login::ReadHosts(), (std::vector<std::string>{server_.Host(), "elsewhere"}));
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Settings, TheDefaultServerBoxIsClearedQuietlyWhenNoServerAnswers) {
  Connection::Platform platform;
  platform.serverWindowExists = [] { return false; };
  platform.startProgram = [](const std::string&) { return false; };
  platform.servicePort = [](std::string_view, uint16_t& port) {
    port = 1;  // nothing listens there
    return true;
  };
  Connection::InstallPlatform(platform);
  Delver::S().settings.local = true;
  Login::LoginDialog dialog;
  dialog.Start();
  EXPECT_FALSE(dialog.defaultServer);
  EXPECT_FALSE(dialog.connected);
  EXPECT_TRUE(alerts_.shown.empty());
  // A later attempt is not quiet.
  dialog.defaultServer = true;
  dialog.Connect();
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text, Connection::kNoConnection);
}

// The connection goes down when the project document is sent: that is no
// missing project. The command line falls back to the dialog.
TEST_F(Settings, AConnectionLostDuringTheLoginIsAFailedLogin) {
  delver_test::FakeServer server([](const std::string& request) {
    if (request.find("<Project>") != std::string::npos) return std::string("close");
    return delver_test::FakeServer::Usual(request);
  });
  int dialogs = 0;
  bool ok = Login::Run("Delver", {"srv:" + server.Host(), "usr:writer", "prj:Open"},
                       [&dialogs](Login::LoginDialog&) {
                         ++dialogs;
                         return false;
                       });
  EXPECT_FALSE(ok);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(Connection::Current(), nullptr);
  for (const std::string& text : alerts_.Texts()) EXPECT_EQ(text.find("does not exist"), std::string::npos) << text;
  ASSERT_FALSE(alerts_.shown.empty());
  EXPECT_EQ(alerts_.shown.back().text, Connection::kNoConnection);
}

}  // namespace
