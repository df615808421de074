// Rights of clients: granted levels wait for proof of the user's key, a
// proof counts only for the key the session key was sent under, and keys
// in clear go only where they may.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Session.h"
#include "server/tests/ServerTestSupport.h"

namespace {

using servertest::KeyBlob;

class VKclientsTest : public servertest::FrontTest {
 protected:
  ClientRecord* Connected(const std::string& user, bool loopback = true) {
    ClientRecord* client = Client(user, loopback);
    client->session = Session::NewContext(-1, false);
    return client;
  }
  VKxml::ProjectAnswer Select(ClientRecord* client, const std::string& project) {
    key.clear();
    encrypted = false;
    return VKclients::SelectProject(client, project, key, encrypted);
  }
  std::string key;
  bool encrypted = false;
};

TEST_F(VKclientsTest, AGrantedLevelWaitsForProofOfTheKeyItWasSentUnder) {
  // Two administrators with keys of their own (moduli of the right size;
  // only their difference matters here).
  std::string keyA = KeyBlob(1024, 65537);
  std::string keyB = KeyBlob(1056, 65537);
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project secure=\"yes\"><Name>Vault</Name><Home>v</Home><Users>"
                "<User name=\"a\" access=\"admin\">" + keyA + "</User>"
                "<User name=\"b\" access=\"admin\">" + keyB + "</User></Users></Project></Projects>");
  ClientRecord* client = Connected("a");
  EXPECT_EQ(Select(client, "Vault"), VKxml::ProjectAnswer::kKeyMade);
  EXPECT_TRUE(encrypted);
  EXPECT_EQ(client->access, VKclients::kReadWrite);  // claimed only
  EXPECT_EQ(client->grantedAccess, VKclients::kProjectAdministrator);
  VKclients::KeyProven(client);
  EXPECT_EQ(client->access, VKclients::kProjectAdministrator);

  // Another user on the same connection: the project goes, and the session
  // key (sent under a's key) proves nothing of b.
  VKclients::SetUser("b", client);
  EXPECT_EQ(client->project, "");
  EXPECT_EQ(client->access, VKclients::kReadWrite);
  EXPECT_EQ(Select(client, "Vault"), VKxml::ProjectAnswer::kAccepted);  // the connection has its key
  VKclients::KeyProven(client);
  EXPECT_EQ(client->access, VKclients::kReadWrite);

  // a again: proven before, its level at once.
  VKclients::SetUser("a", client);
  EXPECT_EQ(Select(client, "Vault"), VKxml::ProjectAnswer::kAccepted);
  EXPECT_EQ(client->access, VKclients::kProjectAdministrator);

  // A refused project leaves the client at the default level, without key.
  EXPECT_EQ(Select(client, "Missing"), VKxml::ProjectAnswer::kRefused);
  EXPECT_EQ(client->project, "");
  EXPECT_EQ(client->access, VKclients::kReadWrite);
  EXPECT_EQ(client->userKey, nullptr);
}

TEST_F(VKclientsTest, KeysInClearGoOnlyToThisMachineUnlessASettingAllowsMore) {
  VKlog::Open();
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project secure=\"yes\"><Name>S</Name><Home>s</Home></Project>"
                "</Projects>");
  ClientRecord* local = Connected("x");
  EXPECT_EQ(Select(local, "S"), VKxml::ProjectAnswer::kKeyMade);
  EXPECT_FALSE(encrypted);
  EXPECT_EQ(key.size(), 56u);  // 224 bits, 8 digits per word
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  ClientRecord* remote = Connected("x", false);
  EXPECT_EQ(remote->access, VKclients::kReadOnly);  // the default of other machines
  EXPECT_EQ(Select(remote, "S"), VKxml::ProjectAnswer::kRefused);
  VKclients::Options options;
  options.remotePlainKeys = true;
  VKclients::SetOptions(options);
  EXPECT_EQ(Select(remote, "S"), VKxml::ProjectAnswer::kKeyMade);
  std::string second = key;
  EXPECT_NE(second, std::string());
  // Keys come from the system's random source: never the same twice.
  ClientRecord* other = Connected("y");
  EXPECT_EQ(Select(other, "S"), VKxml::ProjectAnswer::kKeyMade);
  EXPECT_NE(key, second);
  VKlog::Close();
  std::string log = testing_support::ReadFile(Home() + "varn.log");
  EXPECT_NE(log.find("\t2\tInvalid Project\tS\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t2\tSession key sent in clear\tS\r\n"), std::string::npos) << log;
}

TEST_F(VKclientsTest, TheVirtualMachineSeesTheClientsProjectLevelAndFolders) {
  WriteProjects("<?xml version=\"1.0\"?><Projects><Project><Name>P</Name><Home>p</Home><System>sys</System>"
                "</Project></Projects>");
  VMclient::Hooks hooks = VKclients::MachineHooks();
  ClientRecord* client = Connected("u", false);
  ASSERT_TRUE(VKclients::SetProject("P", client));
  Basics::ClearError();
  EXPECT_EQ(hooks.projectNumber(client), 10001);
  EXPECT_EQ(hooks.accessLevel(client), VMclient::kReadWrite);  // the project grants it (the default elsewhere: read-only)
  EXPECT_EQ(hooks.systemFolder(client), Home() + "p/sys/");
  EXPECT_EQ(hooks.modelsFolder(client), Home() + "p/Models/");
  EXPECT_EQ(Basics::ErrorCode(), 0);  // folders that do not exist are the machine's to report
  EXPECT_EQ(hooks.projectNumber(nullptr), 0);
  EXPECT_EQ(hooks.accessLevel(nullptr), VMclient::kReadWrite);
  EXPECT_EQ(hooks.systemFolder(nullptr), Home() + "System/");
  EXPECT_EQ(hooks.defaultSystemFolder(), Home() + "System/");
}

}  // namespace
