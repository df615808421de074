// Delver driven as a user drives it on a real desktop, against a server of
// the test's own found as the machine's default server: log in, open a
// model, rename a node, run a script, change a link the model does not
// sanction, ask for help; each step checked on the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/tests/DesktopServer.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/qt/tests/harness/Desktop.h"

namespace {

using desktop::Rect;
using desktop::Window;

const std::string kBuild = VARN_BINARY_DIR;

class DelverUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desk.Ok()) GTEST_SKIP() << desk.Why();
    home = desk.Folder() + "/server/";
    client = desk.Folder() + "/client/";
    for (const std::string& sub :
         {home + "Models", home + "Archives", home + "System", client + "run", client + "user"}) {
      std::filesystem::create_directories(sub);
    }
    std::filesystem::permissions(client + "run", std::filesystem::perms::owner_all);
    for (const auto& module : std::filesystem::directory_iterator(kBuild + "/modules/System")) {
      std::filesystem::copy_file(module.path(), home + "System/" + module.path().filename().string());
    }
    std::filesystem::copy_file(kBuild + "/modules/Models/Demo.vdb", home + "Models/Demo.vdb");
    // A project name no other server on this machine has.
    testing_support::WriteFile(home + "projects.xml",
          "<?xml version=\"1.0\"?>\r\n<Projects>\r\n\t<Admin name=\"admin\"></Admin>\r\n\t<Project>\r\n"
          "\t\t<Name>Menagerie</Name>\r\n\t\t<Home>.\\</Home>\r\n\t</Project>\r\n</Projects>\r\n");
    // The server takes a free port; the machine's settings then name that
    // port, as they would name the one it was set up with.
    ASSERT_TRUE(server.Start(desk, {home, home + "settings", home + "settings", home + "run"}))
        << "the server did not start:\n" << server.Log();
    char number[16];
    std::snprintf(number, sizeof number, "%08x", static_cast<unsigned>(server.Port()));
    testing_support::WriteFile(home + "settings/machine.reg", std::string("[Software\\Fenmoor\\VARN]\n\"Port\"=dword:") + number + "\n");
    testing_support::WriteFile(client + "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + client + "opened.txt'\n");
    std::filesystem::permissions(client + "opener.sh", std::filesystem::perms::owner_all);
  }

  void TearDown() override {
    if (HasFailure() && delver.Started()) {
      std::cout << "screenshot: " << desk.SaveShot("delver-user") << "\ndelver's output:\n" << delver.Log() << std::endl;
    }
  }

  Rect Screen() const { return Rect{0, 0, desk.ScreenWidth(), desk.ScreenHeight()}; }

  // Waits for a message box (titled after the program) showing text.
  bool BoxShows(const std::string& text) {
    return desk.WaitUntil([&] {
      Window box = desk.Find("Delver");
      return box.Ok() && desktop::ShowsText(desk.Shot(), box.rect, text);
    }, 20);
  }

  // Types into the search text of the select dialog (left of "Search").
  void TypeSearch(const Window& select, const std::string& text) {
    Rect search = desk.WaitText(select.rect, "Search");
    desk.Click((select.rect.x + search.x) / 2, search.CenterY());
    desk.Key("End");
    desk.Xdotool({"key", "--repeat", "40", "BackSpace"});
    desk.Type(text);
  }

  desktop::Desktop desk;
  testing_support::DesktopServer server;
  desktop::Program delver;
  std::string home, client;
};

TEST_F(DelverUser, LogInAtTheDefaultServerOpenRenameRunAScriptAndChangeALink) {
  // The program folder is the build's, where its help page lies; the
  // machine's settings are the server's.
  delver = desk.Start(kBuild + "/inspector/delver", {},
                      {{"VARN_HOME", ""},
                       {"VARN_RUNTIME_DIR", client + "run"},
                       {"VARN_USER_SETTINGS", client + "user"},
                       {"VARN_MACHINE_SETTINGS", home + "settings"},
                       {"VARN_OPENER", client + "opener.sh"}},
                      client);

  // The login: "Default VARN Server" reaches the test's server on its own
  // (the project list fills for the user), so Ok logs in.
  Window login = desk.WaitWindow("Login...");
  ASSERT_TRUE(login.Ok());
  desk.WaitSteady();
  Rect user = desk.WaitText(login.rect, "User:");
  ASSERT_GT(user.width, 0);
  desk.Click(user.Right() + 60, user.CenterY());
  desk.Type("admin");
  desk.WaitSteady();
  Rect project = desk.WaitText(login.rect, "Project:");
  ASSERT_GT(project.width, 0);
  // The project list drops down with the project in it; Return takes it.
  desk.Click(project.Right() + 60, project.CenterY());
  ASSERT_TRUE(desk.WaitUntil([&] { return !desk.Popups().empty(); }, 10)) << "the project list does not open";
  desk.WaitSteady();
  desk.Key("Return");
  desk.WaitUntil([&] { return desk.Popups().empty(); }, 5);
  ASSERT_GT(desk.WaitText(login.rect, "Menagerie").width, 0) << "the project list is empty";
  ASSERT_TRUE(desk.ClickText(login.rect, "Ok"));
  Window main = desk.WaitWindow("Delver - Menagerie");
  ASSERT_TRUE(main.Ok()) << "the login did not reach the default server";
  desk.WaitSteady();

  // A model opened shows at once: its name in the caption, its top node.
  ASSERT_TRUE(desk.ClickText(main.rect, "File"));
  ASSERT_TRUE(desk.ClickText(Screen(), "Open..."));
  Window models = desk.WaitWindow("Remote...");
  ASSERT_TRUE(models.Ok());
  desk.WaitText(models.rect, "Demo.vdb");
  ASSERT_TRUE(desk.ClickText(models.rect, "Ok"));
  Window browser = desk.WaitWindow("Browser - Demo.vdb");
  ASSERT_TRUE(browser.Ok());
  EXPECT_GT(desk.WaitText(browser.rect, "topNodeClass").width, 0) << "the browser shows nothing";

  // Rename a node: the Links and Sanctions windows name it anew.
  Rect classes = desk.WaitText(browser.rect, "topNodeClass");
  desk.DoubleClick(classes.CenterX(), classes.CenterY());
  ASSERT_TRUE(desk.ClickText(browser.rect, "Animal"));
  ASSERT_TRUE(desk.WaitWindow("Links - Animal").Ok());
  desk.Key("ctrl+m");
  Window name = desk.WaitWindow("Change...");
  ASSERT_TRUE(name.Ok());
  desk.Key("ctrl+a");
  desk.Type("Beast");
  desk.Key("Return");
  EXPECT_TRUE(desk.WaitWindow("Links - Beast").Ok());
  EXPECT_TRUE(desk.WaitWindow("Sanctions - Beast").Ok());

  // A built-in command in the Script window: its answer titled by its name.
  Window script = desk.WaitWindow("Script");
  ASSERT_TRUE(script.Ok());
  desk.Click(script.rect.CenterX(), script.rect.Bottom() - 30);
  desk.Type("version;");
  ASSERT_TRUE(desk.ClickText(script.rect, "Execute!"));
  Window answer = desk.WaitWindow("version");
  EXPECT_TRUE(answer.Ok()) << "the answer of version is not titled version";
  EXPECT_FALSE(desk.Find(".version").Ok());
  if (answer.Ok()) desk.ClickText(answer.rect, "Ok");
  desk.WaitGone("version");
  // New asks about the changed script, which has no file: none is named.
  desk.Click(script.rect.CenterX(), script.rect.Bottom() - 30);
  desk.Key("ctrl+n");
  EXPECT_TRUE(BoxShows("The script has changed!")) << "the question names something else";
  desk.Key("Escape");
  desk.WaitSteady();

  // A link changed to one the model does not sanction: refused, the
  // refused link named, the former one kept.
  desk.Click(browser.rect.CenterX(), browser.rect.Bottom() - 20);
  desk.Key("ctrl+f");
  Window select = desk.WaitWindow("Select node...");
  ASSERT_TRUE(select.Ok());
  TypeSearch(select, "Dog");
  desk.Key("Return");
  desk.WaitText(select.rect, "Dog");
  ASSERT_TRUE(desk.ClickText(select.rect, "Ok"));
  Window links = desk.WaitWindow("Links - Dog");
  ASSERT_TRUE(links.Ok());
  Rect line = desk.WaitText(links.rect, "Dog.chases.usually.Cat");
  ASSERT_GT(line.width, 0);
  desk.DoubleClick(line.CenterX(), line.CenterY());
  Window link = desk.WaitWindow("Link...");
  ASSERT_TRUE(link.Ok());
  ASSERT_TRUE(desk.ClickText(link.rect, "Head..."));
  select = desk.WaitWindow("Select node...");
  ASSERT_TRUE(select.Ok());
  desk.WaitSteady();
  TypeSearch(select, "Penguin");
  desk.Key("Return");
  desk.WaitText(select.rect, "Penguin");
  ASSERT_TRUE(desk.ClickText(select.rect, "Ok"));
  desk.WaitGone("Select node...");
  ASSERT_TRUE(desk.ClickText(desk.WaitWindow("Link...").rect, "Ok"));
  EXPECT_TRUE(BoxShows("Dog.chases.usually.Penguin")) << "the warning does not name the refused link";
  desk.Key("Return");
  desk.WaitSteady();
  links = desk.WaitWindow("Links - Dog");
  desk.ClickText(links.rect, "---incoming---");  // the link's line no longer highlighted
  EXPECT_GT(desk.WaitText(links.rect, "Dog.chases.usually.Cat").width, 0) << "the former link is gone";

  // Online Help opens the page beside the program.
  main = desk.WaitWindow("Delver - Menagerie");
  ASSERT_TRUE(desk.ClickText(main.rect, "Help"));
  ASSERT_TRUE(desk.ClickText(Screen(), "Online Help"));
  EXPECT_TRUE(desk.WaitUntil([&] { return !testing_support::ReadFile(client + "opened.txt").empty(); }, 10));
  EXPECT_EQ(testing_support::ReadFile(client + "opened.txt"), kBuild + "/inspector/help/delver.htm\n");
}

}  // namespace
