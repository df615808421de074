// projects.xml: numbering, lookups, rights, folders, keys, edits.
#include <gtest/gtest.h>

#include <string>

#include "foundation/XMLDocument.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "server/tests/ServerTestSupport.h"

namespace {

using servertest::KeyBlob;

class VKprojectsTest : public servertest::FrontTest {};

// Children of the root are numbered from 10001 by position, whatever their element: Home 10001,
// Open 10002, Admin 10003, Team 10004. Moving or adding an element here changes the numbers the
// tests expect. The projects differ in the order of their children, their Users and their limits,
// and each difference is used by a case below.
const std::string kProjects =
    "<?xml version=\"1.0\"?>\r\n"
    "<Projects>\r\n"
    "\t<Home>data</Home>\r\n"
    "\t<Project><Name>Open</Name><Home>open</Home></Project>\r\n"
    "\t<Admin name=\"boss\"></Admin>\r\n"
    "\t<Project secure=\"yes\" inactivityLimit=\"10\"><Name>Team</Name><Home>team</Home><Models>m</Models>\r\n"
    "\t\t<Users><User name=\"ann\" access=\"admin\"></User><User name=\"rob\" access=\"read\"></User>"
    "<User name=\"kim\"></User></Users></Project>\r\n"
    "\t<Project inactivityLimit=\"x\"><Name>Guests</Name><Models>g</Models><Home>guests</Home>"
    "<Users><User name=\"*\" access=\"read\"/></Users></Project>\r\n"
    "\t<Project inactivityLimit=\"99999999999\"><Home>h</Home><Name>Nameless</Name></Project>\r\n"
    "\t<Project><Name>Closed</Name><Home>c</Home><Users/></Project>\r\n"
    "\t<Project><Name>Work</Name><Home>w</Home><Users><User name=\"ann\" access=\"admin\"/></Users></Project>\r\n"
    "</Projects>\r\n";

TEST_F(VKprojectsTest, ProjectsAreNumberedByPositionAndFoundByTheirFirstChild) {
  WriteProjects(kProjects);
  XmlElement* element = nullptr;
  int32_t number = 0;
  EXPECT_TRUE(VKprojects::FindProject(element, number, "Open"));
  EXPECT_EQ(number, 10002);
  EXPECT_TRUE(VKprojects::FindProject(element, number, "Team"));
  EXPECT_EQ(number, 10004);  // the Admin element counts
  EXPECT_FALSE(VKprojects::FindProject(element, number, "Nameless"));  // Name is not its first child
  // Names are compared with their case.
  EXPECT_FALSE(VKprojects::FindProject(element, number, "team"));

  std::string name;
  std::vector<std::string> seen;
  for (bool more = VKprojects::FirstProjectName(name, "rob"); more; more = VKprojects::NextProjectName(name, "rob")) {
    seen.push_back(name);
  }
  // Open has no Users and takes everybody, Team lists rob, and Guests has the "*" user. Closed and
  // Work do not admit him, and Nameless is passed over because Home comes before its Name.
  EXPECT_EQ(seen, (std::vector<std::string>{"Open", "Team", "Guests"}));
  seen.clear();
  for (bool more = VKprojects::FirstProjectName(name, "boss"); more; more = VKprojects::NextProjectName(name, "boss")) {
    seen.push_back(name);
  }
  // An Admin of the root sees the projects without being listed in them, even Closed with its
  // empty Users. Nameless stays hidden from him too.
  EXPECT_EQ(seen, (std::vector<std::string>{"Open", "Team", "Guests", "Closed", "Work"}));
  seen.clear();
  for (bool more = VKprojects::FirstUserName(name, "Team"); more; more = VKprojects::NextUserName(name)) {
    seen.push_back(name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ann", "rob", "kim"}));
}

TEST_F(VKprojectsTest, SelectingAProjectGrantsTheUsersLevelAndLimit) {
  WriteProjects(kProjects);
  // One selection and the state it must leave in the client, also when it is refused. The limit is
  // in seconds while the file gives minutes: Team's 10 becomes 600, and a project without the
  // attribute gives 86400. A client refused for where it connects from ends read-only; one refused
  // for lack of a matching user or project keeps read-write.
  struct Case {
    const char* user;
    const char* project;
    bool loopback;
    bool accepted;
    int access;
    int32_t limit;
  };
  const Case cases[] = {
      {"anyone", "Open", true, true, VKclients::kReadWrite, 86400},  // no Users: everybody, read-write
      {"ann", "Team", true, true, VKclients::kProjectAdministrator, 600},
      {"ann", "Work", false, true, VKclients::kReadWrite, 86400},  // a key-less administrator from elsewhere
      {"ann", "Team", false, false, VKclients::kReadOnly, 86400},  // its session key would go out in clear
      {"rob", "Team", true, true, VKclients::kReadOnly, 600},
      {"kim", "Team", true, true, VKclients::kReadWrite, 600},
      {"eve", "Team", true, false, VKclients::kReadWrite, 86400},
      {"eve", "Guests", true, true, VKclients::kReadOnly, 0},  // "*": everybody read-only; "x" counts as 0
      {"boss", "Closed", true, true, VKclients::kMainAdministrator, 86400},
      {"boss", "Closed", false, false, VKclients::kReadOnly, 86400},  // a claimed main administrator
      {"eve", "Closed", true, false, VKclients::kReadWrite, 86400},  // an empty Users admits nobody
      {"eve", "Missing", true, false, VKclients::kReadWrite, 86400},
  };
  for (const Case& c : cases) {
    // A new client for each case, so that rights and limit left by one selection cannot pass for
    // the result of the next.
    ClientRecord* client = Client(c.user, c.loopback);
    EXPECT_EQ(VKclients::SetProject(c.project, client), c.accepted) << c.user << " " << c.project;
    EXPECT_EQ(client->access, c.access) << c.user << " " << c.project;
    EXPECT_EQ(client->inactivityLimit, c.limit) << c.user << " " << c.project;
    EXPECT_EQ(client->project, c.accepted ? c.project : "") << c.user;
    // Number 0 stands for no project; real numbers start above 10000.
    EXPECT_EQ(client->projectNumber != 0, c.accepted) << c.user;
    VKclients::CloseClient(client);
  }
}

TEST_F(VKprojectsTest, FoldersResolveAgainstTheirBases) {
  WriteProjects(kProjects);
  // Parents come before their subfolders. data/System and data/team/Archives are left out on
  // purpose: they are the missing folders that must give -70 below.
  for (const char* folder : {"data", "data/open", "data/open/Models", "data/team", "data/team/m", "data/Models"}) {
    platform::CreateFolder(Home() + folder);
  }
  EXPECT_EQ(VKprojects::DefaultFolder("Home"), Home() + "data/");
  // DefaultFolder only builds the path. It names data/System/ although no such folder exists;
  // DefaultSystemDir is the one that checks, and reports the path as the error text.
  EXPECT_EQ(VKprojects::DefaultFolder("System"), Home() + "data/System/");
  std::string folder;
  EXPECT_FALSE(VKprojects::DefaultSystemDir(folder));
  EXPECT_EQ(Basics::ErrorCode(), -70);
  EXPECT_EQ(Basics::ErrorText(), Home() + "data/System/");

  ClientRecord* client = Client("ann");
  // The -70 of the System folder is still set and would spoil the check for 0 after the next call.
  Basics::ClearError();
  // False means that the folder is not taken from a project, not that the call failed: the default
  // path is filled in and no error is set.
  EXPECT_FALSE(VKprojects::ModelsFolder(folder, client));  // no project: the default
  EXPECT_EQ(folder, Home() + "data/Models/");
  EXPECT_EQ(Basics::ErrorCode(), 0);
  ASSERT_TRUE(VKclients::SetProject("Team", client));
  EXPECT_TRUE(VKprojects::ModelsFolder(folder, client));
  EXPECT_EQ(folder, Home() + "data/team/m/");
  // Team names no Archives, so the folder is "Archives" under its home. The result is true
  // although the folder is missing; only the error code tells.
  EXPECT_TRUE(VKprojects::ArchivesFolder(folder, client));
  EXPECT_EQ(folder, Home() + "data/team/Archives/");
  EXPECT_EQ(Basics::ErrorCode(), -70);  // missing

  ClientRecord* guest = Client("eve");
  ASSERT_TRUE(VKclients::SetProject("Guests", guest));
  // The result is true because the client has a project, yet the path is the default one. Guests
  // has Models as its second child, so its own Models text "g" is not used either.
  EXPECT_TRUE(VKprojects::ModelsFolder(folder, guest));  // Home is not its second child: the defaults
  EXPECT_EQ(folder, Home() + "data/Models/");

  std::string name, path;
  // Backslashes become slashes, the path is put under the project's models folder, and name
  // receives the last part alone.
  EXPECT_TRUE(VKprojects::ModelFilePath(name, "sub\\x.vkm", path, client));
  EXPECT_EQ(path, Home() + "data/team/m/sub/x.vkm");
  EXPECT_EQ(name, "x.vkm");
  // A path that climbs out with ".." or starts at the root is refused with -54 instead of being
  // resolved.
  EXPECT_FALSE(VKprojects::ModelFilePath(name, "..\\..\\secret", path, client));
  EXPECT_FALSE(VKprojects::ModelFilePath(name, "/etc/passwd", path, client));
  EXPECT_EQ(Basics::ErrorCode(), -54);
}

TEST_F(VKprojectsTest, TempAndFullPathFolderTexts) {
  // Set before the lookups, since %TEMP% in a folder text is replaced by this folder.
  testing_support::ScopedEnvironment tmp("TMPDIR", dir.Path());
  WriteProjects("<?xml version=\"1.0\"?><P><Default><Archives>%TEMP%\\arch</Archives><Models>\\abs\\models</Models>"
                "<System>.\\sys</System></Default></P>");
  // The three texts show the three bases: %TEMP% gives the temporary folder, a leading backslash a
  // full path, and ".\" the server's home. Each result has forward slashes and one at its end.
  EXPECT_EQ(VKprojects::DefaultFolder("Archives"), dir.Path() + "/arch/");
  EXPECT_EQ(VKprojects::DefaultFolder("Models"), "/abs/models/");
  EXPECT_EQ(VKprojects::DefaultFolder("System"), Home() + "sys/");
}

TEST_F(VKprojectsTest, UnusableUserKeysAreRefusedAtLoadingWithALogLine) {
  // Opened before the file is written and loaded, because the refusals are logged at loading.
  VKlog::Open();
  // Each bad key differs from the good one, 1024 bits with exponent 65537, in one respect: small-e
  // in its exponent, huge and short in their size. junk is not hex at all.
  WriteProjects("<?xml version=\"1.0\"?><P><Admin name=\"small-e\">" + KeyBlob(1024, 3) + "</Admin>"
                "<Project><Name>K</Name><Home>k</Home><Users>"
                "<User name=\"good\">" + KeyBlob(1024, 65537) + "</User>"
                "<User name=\"huge\">" + KeyBlob(4128, 65537) + "</User>"
                "<User name=\"short\">" + KeyBlob(192, 65537) + "</User>"
                "<User name=\"junk\">NOTHEX</User></Users></Project></P>");
  ClientRecord* good = Client("good");
  EXPECT_TRUE(VKclients::SetProject("K", good));
  EXPECT_NE(good->userKey, nullptr);
  for (const char* user : {"small-e", "huge", "short", "junk"}) {
    ClientRecord* client = Client(user);
    // A user whose key is refused is not admitted as a user without a key. This holds for small-e
    // too, who is an Admin of the root.
    EXPECT_FALSE(VKclients::SetProject("K", client)) << user;
    EXPECT_EQ(client->userKey, nullptr);
  }
  VKlog::Close();
  std::string log = testing_support::ReadFile(Home() + "varn.log");
  for (const char* user : {"small-e", "huge", "short", "junk"}) {
    EXPECT_NE(log.find(std::string("Refused user key\t") + user), std::string::npos) << user << log;
  }
  EXPECT_EQ(log.find("Refused user key\tgood"), std::string::npos);
}

TEST_F(VKprojectsTest, AFileThatFailedToLoadIsNeverWrittenOver) {
  const std::string broken = "<Projects><Project><Name>A</Name></Projec></Projects>";
  WriteProjects(broken);
  // Loads explicitly, so that the error of loading itself is seen: the closing tag "Projec" does
  // not match its element and gives -19.
  VKprojects::LoadProjects();
  EXPECT_EQ(Basics::ErrorCode(), -19);
  XmlElement* element = nullptr;
  int32_t number = 0;
  EXPECT_FALSE(VKprojects::FindProject(element, number, "A"));
  // The values are acceptable; the edit fails only because no projects are loaded. Writing now
  // would replace the file's contents with a document that lacks them.
  EXPECT_FALSE(VKprojects::EditProject("add", {"B", "b", "default", "default", "default", "notsecure", ""}));
  EXPECT_EQ(Basics::ErrorCode(), -2);
  EXPECT_FALSE(VKprojects::EditUser("add", "u", "", "", "A"));
  EXPECT_EQ(ReadProjects(), broken);
}

TEST_F(VKprojectsTest, EditsAreWrittenBackAndValuesWithMarkupAreRefused) {
  WriteProjects(kProjects);
  // A new project: its folders made, its element appended, the file written.
  ASSERT_TRUE(VKprojects::EditProject("add", {"New", "new", "default", "mod", "default", "secure", "5"}));
  EXPECT_TRUE(platform::IsFolder(Home() + "data/new/Archives"));
  VKprojects::ProjectInfo info;
  ASSERT_TRUE(VKprojects::GetProject(info, "New"));
  EXPECT_EQ(info.home, "new");
  EXPECT_EQ(info.archives, "default");
  EXPECT_EQ(info.models, "mod");
  EXPECT_EQ(info.security, "secure");
  EXPECT_EQ(info.limit, "5");
  EXPECT_FALSE(VKprojects::EditProject("add", {"New", "x", "", "", "", "", ""}));  // exists

  ASSERT_TRUE(VKprojects::EditProject("change", {"New", "", "arch", "default", "", "notsecure", "0"}));
  ASSERT_TRUE(VKprojects::GetProject(info, "New"));
  EXPECT_EQ(info.archives, "arch");
  EXPECT_EQ(info.models, "default");
  EXPECT_EQ(info.security, "notsecure");
  EXPECT_EQ(info.limit, "0");

  ASSERT_TRUE(VKprojects::EditUser("add", "zoe", KeyBlob(1024, 65537), "admin", "New"));
  std::string access, key;
  ASSERT_TRUE(VKprojects::GetUser(access, key, "zoe", "New"));
  EXPECT_EQ(access, "admin");
  EXPECT_EQ(key, KeyBlob(1024, 65537));
  // A change replaces both access and key. Leaving the key empty removes the stored one; it does
  // not keep it.
  ASSERT_TRUE(VKprojects::EditUser("change", "zoe", "", "", "New"));
  ASSERT_TRUE(VKprojects::GetUser(access, key, "zoe", "New"));
  EXPECT_EQ(access, "read");  // none given: read as "read"
  EXPECT_EQ(key, "");
  EXPECT_FALSE(VKprojects::EditUser("add", "anybody", "", "", "Guests"));  // the "*" user answers for all

  // What the server wrote, it reads back the same.
  std::string written = ReadProjects();
  // rfind from position 0 can match only at the start, so this checks what the file begins with.
  EXPECT_EQ(written.rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u);
  // Team was not edited; its attributes, tab and line end come through the rewriting as they were.
  EXPECT_NE(written.find("\t<Project secure=\"yes\" inactivityLimit=\"10\">\r\n"), std::string::npos) << written;
  // Drops the loaded projects, so that the next lookups read the file just written and not what is
  // still in memory.
  VKprojects::FreeProjects();
  ASSERT_TRUE(VKprojects::GetProject(info, "New"));
  EXPECT_EQ(info.archives, "arch");
  ASSERT_TRUE(VKprojects::GetUser(access, key, "zoe", "New"));

  // Markup, quotes and control characters never reach the file.
  for (std::string bad : {"<Admin name=\"x\"/>", "a\"b", "it's", "a&amp;", "line\r\nbreak"}) {
    // The same bad text is tried as a user name and as a project name, and both edits give -100. A
    // key with exponent 3 is refused with the same code after the loop.
    EXPECT_FALSE(VKprojects::EditUser("add", bad, "", "", "New")) << bad;
    EXPECT_EQ(Basics::ErrorCode(), -100);
    EXPECT_FALSE(VKprojects::EditProject("add", {bad, "x", "", "", "", "", ""})) << bad;
    EXPECT_EQ(Basics::ErrorCode(), -100);
  }
  EXPECT_FALSE(VKprojects::EditUser("add", "weak", KeyBlob(1024, 3), "", "New"));
  EXPECT_EQ(Basics::ErrorCode(), -100);
  // Compares the whole file with its state before the refused edits, so even one that reported
  // failure but still wrote would be noticed.
  EXPECT_EQ(ReadProjects(), written);

  ASSERT_TRUE(VKprojects::EditUser("delete", "zoe", "", "", "New"));
  ASSERT_TRUE(VKprojects::GetProject(info, "New"));
  XmlElement* project = nullptr;
  int32_t number = 0;
  ASSERT_TRUE(VKprojects::FindProject(project, number, "New"));
  XmlElement* users = nullptr;
  // Matters for who gets in: a project without Users admits everybody, as Open does, while an
  // empty Users admits nobody, as in Closed.
  EXPECT_FALSE(VKprojects::UsersElement(users, project));  // the empty Users went with its last user
}

// After a delete the numbers of later projects shift: connected clients
// follow their project by name, and the loaded modules are dropped.
TEST_F(VKprojectsTest, ClientsFollowTheirProjectByNameAfterADelete) {
  WriteProjects(kProjects);
  // Static because the hook is a lambda without captures; set to 0 by hand because a static keeps
  // its value if the test runs again in the same process.
  static int dropped = 0;
  dropped = 0;
  VKclients::InstallHooks({[] { ++dropped; }});
  // kim is listed in Team, and Open takes everybody, so one name can hold both projects.
  ClientRecord* team = Client("kim");
  ClientRecord* open = Client("kim");
  ASSERT_TRUE(VKclients::SetProject("Team", team));
  ASSERT_TRUE(VKclients::SetProject("Open", open));
  EXPECT_EQ(team->projectNumber, 10004);
  ASSERT_TRUE(VKprojects::EditProject("delete", {"Open", "", "", "", "", "", ""}));
  // Open was 10002; with it gone each later element moves down by one, and Team goes from 10004 to
  // 10003. The client's number must move along, or it would point at the next project, Guests.
  EXPECT_EQ(team->projectNumber, 10003);
  EXPECT_EQ(open->project, "");  // its project is gone
  EXPECT_EQ(open->projectNumber, 0);
  EXPECT_EQ(dropped, 1);
  ASSERT_TRUE(VKprojects::EditProject("add", {"Later", "later", "", "", "", "", ""}));
  // A new project is appended at the end, so Team keeps its number, but the hook runs after this
  // edit as well.
  EXPECT_EQ(team->projectNumber, 10003);
  EXPECT_EQ(dropped, 2);
}

}  // namespace
