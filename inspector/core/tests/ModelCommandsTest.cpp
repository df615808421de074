// The model commands against the real server with the knowledge modules
// compiled at build time: counts, the table of count texts, the histogram
// walk (a node of three parents counted once, Stop in the middle), New
// with the replace question, the chooser's list, delete and names, Open,
// Backup, Restore, the recent list, and the Test task dialog's lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/ModelCommands.h"
#include "inspector/core/ModelRequests.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/FakeServer.h"
#include "inspector/core/tests/ServerFixture.h"
#include "winframe/RecentFiles.h"

namespace {

using ModelCommands::Chooser;
using ModelCommands::Statistics;

TEST(ParseCount, DecimalTextsAndEverythingElse) {
  struct Case {
    const char* text;
    uint32_t count;
  };
  const Case cases[] = {
      {"0", 0},           {"42", 42},         {"  42", 42},       {"\t7", 7},         {"007", 7},
      {"4294967295", 4294967295u},            {"4294967296", 31415},                  {"99999999999999999999", 31415},
      {"", 31415},        {"   ", 31415},     {"12a", 31415},     {"12 ", 31415},     {"-1", 31415},
      {"+5", 31415},      {"1.5", 31415},     {"31415", 31415},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelRequests::ParseCount(c.text), c.count) << '"' << c.text << '"';
}

TEST(ChooserNames, AnExtensionOnlyForAPatternAndANameWithoutOne) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* result;
  };
  const Case cases[] = {
      {"demo", "*", "demo"},           {"demo", "vdb", "demo.vdb"},      {"demo.x", "vdb", "demo.x"},
      {"dir.d/demo", "vdb", "dir.d/demo.vdb"}, {"dir.d\\demo", "vdb", "dir.d\\demo.vdb"},
      {"dir/demo.", "vdb", "dir/demo."}, {"demo", "", "demo"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModelCommands::WithExtension(c.name, c.pattern), c.result) << c.name;
}

// The counts as the server sends them, read by ParseCount.
TEST(StatisticsAnswer, CountsThatAreNoNumbersShow31415) {
  delver_test::ResetClient();
  delver_test::Alerts alerts;
  delver_test::FakeServer server([](const std::string& request) {
    std::string usual = delver_test::FakeServer::Usual(request);
    if (!usual.empty()) return usual;
    return std::string("<VARN><Reply result=\"0\"><Text>12 nodes</Text><Text>77</Text></Reply></VARN>");
  });
  ASSERT_TRUE(Connection::Open(server.Host(), true));
  ASSERT_TRUE(Connection::Login("INTERNAL", "writer", "Delver"));
  Statistics s;
  ASSERT_TRUE(ModelCommands::Count(NodeQuery::ModelRef{Ident{3, 0}, "M"}, s));
  EXPECT_EQ(s.nodes, 31415u);
  EXPECT_EQ(s.links, 77u);
  EXPECT_NE(server.Requests().back().find("task=\"statistics\"><Model id=\"3:0\"></Model></Query>"),
            std::string::npos)
      << server.Requests().back();
  delver_test::ResetClient();
}

class ModelCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    delver_test::ResetClient();
    Delver::Reset();
    BrowserOpen::Reset();
    RecentFiles::Terminate();
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), true));
    Delver::S().settings.user = "writer";
    Delver::S().settings.project = "Open";
  }
  void TearDown() override {
    BrowserOpen::Reset();
    RecentFiles::Terminate();
    delver_test::ResetClient();
    Delver::Reset();
  }

  // A model of the project made by the vknet tool from its commands.
  void MakeModel(const std::string& name, const std::string& commands) {
    std::string file = home_ / ("Models/" + name);
    std::string script = home_ / (name + ".vknet");
    delver_test::WriteFile(script, commands);
    std::string tool = delver_test::BuiltFile("tools/vknet");
    std::string run = "'" + tool + "' create '" + file + "' >/dev/null && '" + tool + "' script '" + file + "' '" +
                      script + "' >/dev/null";
    ASSERT_EQ(std::system(run.c_str()), 0) << run;
  }

  NodeQuery::ModelRef Open(const std::string& name) {
    NodeQuery::ModelRef model;
    EXPECT_TRUE(NodeQuery::OpenModel(name, model)) << name;
    return model;
  }

  // The chooser as a user who types or picks name.
  static ModelCommands::ChooseProc Typing(const std::string& name) {
    return [name](Chooser& chooser) {
      chooser.Start();
      return chooser.Finish(name);
    };
  }

  std::string LastShown() const { return alerts_.shown.empty() ? std::string() : alerts_.shown.back().text; }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
};

uint32_t Sum(const std::array<uint32_t, ModelCommands::kRows>& rows) {
  return std::accumulate(rows.begin(), rows.end(), 0u);
}

// The same model with and without a node below three parents (and a leaf
// below that): the difference is exactly what the new nodes add, and the
// node reached three times is counted once.
TEST_F(ModelCommandsTest, CountsAndHistogramsOfTheHierarchy) {
  MakeModel("Base.vdb", "class A\nclass B\nclass C\n");
  MakeModel("Stats.vdb", "class A\nclass B\nclass C\nclass Kid A B C\nclass Leaf Kid\n");
  Statistics base, stats;
  NodeQuery::ModelRef baseModel = Open("Base.vdb");
  ASSERT_TRUE(ModelCommands::Count(baseModel, base));
  int steps = 0;
  ASSERT_TRUE(ModelCommands::Walk(baseModel, base, [&steps](const Statistics&, int, int) { return ++steps > 0; }));
  NodeQuery::ModelRef statsModel = Open("Stats.vdb");
  ASSERT_TRUE(ModelCommands::Count(statsModel, stats));
  std::vector<std::pair<int, int>> rows;
  ASSERT_TRUE(ModelCommands::Walk(statsModel, stats, [&rows](const Statistics&, int parentRow, int childRow) {
    rows.emplace_back(parentRow, childRow);
    return true;
  }));
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();

  EXPECT_TRUE(stats.counted);
  EXPECT_EQ(stats.nodes, base.nodes + 2);
  EXPECT_EQ(stats.links, base.links + 4);  // Kid's three isSubclassOf links and Leaf's
  EXPECT_GT(base.nodes, 30u);              // the system nodes
  // One step per node reached, each counted once.
  EXPECT_EQ(Sum(base.parents), static_cast<uint32_t>(steps));
  EXPECT_EQ(Sum(base.children), static_cast<uint32_t>(steps));
  EXPECT_EQ(Sum(stats.parents), Sum(base.parents) + 2);
  EXPECT_EQ(rows.size(), static_cast<size_t>(Sum(stats.parents)));
  // Parents: Kid has three, Leaf one.
  for (int row = 0; row < ModelCommands::kRows; ++row) {
    uint32_t added = row == 3 ? 1 : row == 1 ? 1 : 0;
    EXPECT_EQ(stats.parents[static_cast<size_t>(row)], base.parents[static_cast<size_t>(row)] + added) << row;
  }
  // Children: A, B and C from none to one, Kid one, Leaf none.
  EXPECT_EQ(stats.children[0], base.children[0] - 3 + 1);
  EXPECT_EQ(stats.children[1], base.children[1] + 3 + 1);
  for (int row = 2; row < ModelCommands::kRows; ++row) {
    EXPECT_EQ(stats.children[static_cast<size_t>(row)], base.children[static_cast<size_t>(row)]) << row;
  }
  // topNode first: no parents.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().first, 0);
}

TEST_F(ModelCommandsTest, StopEndsTheWalkAndKeepsTheCountersSoFar) {
  NodeQuery::ModelRef model = Open("Demo.vdb");
  Statistics s;
  int steps = 0;
  EXPECT_FALSE(ModelCommands::Walk(model, s, [&steps](const Statistics& now, int, int) {
    EXPECT_EQ(Sum(now.parents), static_cast<uint32_t>(steps + 1));
    return ++steps < 3;
  }));
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(Sum(s.parents), 3u);
  EXPECT_EQ(Sum(s.children), 3u);
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
}

// New: a name without extension is sent as it is; an existing model is
// replaced only on Yes, and No leaves its file as it was.
TEST_F(ModelCommandsTest, NewAsksBeforeReplacingAnExistingModel) {
  RecentFiles::Load(false);
  ASSERT_TRUE(ModelCommands::New(Typing("fresh")));
  EXPECT_TRUE(alerts_.shown.empty()) << LastShown();
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/fresh"));
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  EXPECT_EQ(Delver::S().modelName, "fresh");
  std::string recent;
  EXPECT_TRUE(RecentFiles::Get(1, recent));
  EXPECT_EQ(recent, "fresh");
  EXPECT_EQ(Delver::S().modelProposal, "fresh");
  // A marker node, then the model closed with its browser (written out).
  NodeQuery::ModelRef model = BrowserOpen::All().front()->model;
  Delver::NodeItem top;
  ASSERT_TRUE(NodeQuery::FindNode(model, "topNode", top));
  ASSERT_TRUE(NodeQuery::Run("System", "newNode",
                             {NodeQuery::ModelParam(model), NodeQuery::NodeParam(top), NodeQuery::TextParam("Marker")},
                             nullptr));
  BrowserOpen::CloseAll();
  std::string before = delver_test::ReadFile(home_ / "Models/fresh");
  ASSERT_FALSE(before.empty());

  // No: nothing replaced, no browser; the question named the model.
  EXPECT_FALSE(ModelCommands::New(Typing("fresh")));
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[0].text, "Do you want to replace the existing model 'fresh'?");
  EXPECT_EQ(alerts_.shown[1].text, Basics::ErrorMessage(-63));  // the connection's last error
  EXPECT_TRUE(BrowserOpen::All().empty());
  EXPECT_EQ(delver_test::ReadFile(home_ / "Models/fresh"), before);
  EXPECT_TRUE(Basics::State().reportErrors);

  // Yes: deleted and made anew, without the marker.
  alerts_.shown.clear();
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  ASSERT_TRUE(ModelCommands::New(Typing("fresh")));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  Delver::NodeItem marker;
  Basics::State().reportErrors = false;
  EXPECT_FALSE(NodeQuery::FindNode(BrowserOpen::All().front()->model, "Marker", marker));
  Basics::State().reportErrors = true;
  EXPECT_TRUE(Basics::State().reportErrors);
}

// Another failure of createModel: its error text, then the last error.
TEST_F(ModelCommandsTest, NewWithAnUnusableNameWarnsAndOpensNothing) {
  EXPECT_FALSE(ModelCommands::New(Typing("../outside")));
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[0].text.rfind("System.createModel||", 0), 0u) << alerts_.shown[0].text;
  EXPECT_TRUE(BrowserOpen::All().empty());
  EXPECT_FALSE(std::filesystem::exists(home_ / "outside"));
  EXPECT_TRUE(Basics::State().reportErrors);
}

TEST_F(ModelCommandsTest, TheChooserListsSelectsDeletesAndRemembers) {
  MakeModel("Alpha.vdb", "class A\n");
  MakeModel("Beta.vdb", "class B\n");
  // No proposal yet: the first entry.
  Chooser chooser;
  chooser.Start();
  EXPECT_TRUE(chooser.okEnabled);
  ASSERT_EQ(chooser.models, (std::vector<std::string>{"Alpha.vdb", "Beta.vdb", "Demo.vdb"}));
  EXPECT_EQ(chooser.selected, 0);
  EXPECT_EQ(chooser.name, "Alpha.vdb");
  chooser.Edited("");
  EXPECT_FALSE(chooser.okEnabled);
  EXPECT_FALSE(chooser.Finish(""));
  EXPECT_TRUE(chooser.Finish("Beta.vdb"));
  // The remembered name is selected next time.
  Chooser next;
  next.Start();
  EXPECT_EQ(next.selected, 1);
  EXPECT_EQ(next.name, "Beta.vdb");

  // Delete: No keeps it; Yes deletes it and selects the entry now there.
  EXPECT_FALSE(next.Delete());
  EXPECT_EQ(alerts_.shown.back().text, "Are you sure you want to delete||Beta.vdb");
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/Beta.vdb"));
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  EXPECT_TRUE(next.Delete());
  EXPECT_FALSE(std::filesystem::exists(home_ / "Models/Beta.vdb"));
  EXPECT_EQ(next.models, (std::vector<std::string>{"Alpha.vdb", "Demo.vdb"}));
  EXPECT_EQ(next.selected, 1);
  EXPECT_EQ(next.name, "Demo.vdb");

  // An open model cannot be deleted: the chooser's own warning.
  NodeQuery::ModelRef demo = Open("Demo.vdb");
  alerts_.shown.clear();
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  EXPECT_FALSE(next.Delete());
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[1].text, ModelCommands::kDeleteOpenModel);
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/Demo.vdb"));
  EXPECT_TRUE(Basics::State().reportErrors);
}

TEST_F(ModelCommandsTest, DeleteWithoutWriteAccessSaysSo) {
  Connection::Disconnect();
  ASSERT_TRUE(Connection::Open(server_.Host(), true));
  ASSERT_TRUE(Connection::Login("INTERNAL", "reader", "Delver"));
  ASSERT_TRUE(Connection::SelectProject("Open"));
  Chooser chooser;
  chooser.Start();
  ASSERT_EQ(chooser.name, "Demo.vdb");
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  EXPECT_FALSE(chooser.Delete());
  EXPECT_EQ(LastShown(), ModelCommands::kDeleteNeedsWrite);
  EXPECT_TRUE(std::filesystem::exists(home_ / "Models/Demo.vdb"));
}

// Open, Backup of the current model, Restore refused while it is open,
// then restored and opened again; the recent list follows.
TEST_F(ModelCommandsTest, OpenBackupRestoreAndRecent) {
  RecentFiles::Load(false);
  EXPECT_FALSE(ModelCommands::Backup());  // no model yet
  ASSERT_TRUE(ModelCommands::Open(Typing("Demo.vdb")));
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  ASSERT_TRUE(ModelCommands::Backup()) << LastShown() << " " << Delver::S().modelName;
  EXPECT_EQ(delver_test::ReadFile(home_ / "Archives/Demo.vdb"), delver_test::ReadFile(home_ / "Models/Demo.vdb"));

  // Restoring the open model is refused: the query client's box, then the
  // last error.
  EXPECT_FALSE(ModelCommands::Restore(Typing("Demo.vdb")));
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[1].text, Basics::ErrorMessage(-67));
  BrowserOpen::CloseAll();

  // Restored; No to opening it.
  alerts_.shown.clear();
  EXPECT_TRUE(ModelCommands::Restore(Typing("Demo.vdb")));
  EXPECT_EQ(alerts_.Texts(), (std::vector<std::string>{"Do you want to open the restored model||Demo.vdb"}));
  EXPECT_TRUE(BrowserOpen::All().empty());
  // Yes: opened in a browser.
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  EXPECT_TRUE(ModelCommands::Restore(Typing("Demo.vdb")));
  ASSERT_EQ(BrowserOpen::All().size(), 1u);
  BrowserOpen::CloseAll();

  // The recent list: Demo.vdb first; entry 1 opens it.
  std::string first;
  ASSERT_TRUE(RecentFiles::Get(1, first));
  EXPECT_EQ(first, "Demo.vdb");
  EXPECT_FALSE(RecentFiles::Get(2, first));
  EXPECT_TRUE(ModelCommands::OpenRecent(1));
  EXPECT_EQ(BrowserOpen::All().size(), 1u);
  EXPECT_FALSE(ModelCommands::OpenRecent(2));
  EXPECT_EQ(alerts_.shown.size(), 2u) << LastShown();  // the two questions
}

// A model opened again while it has a browser keeps that one browser and
// gives the second use back: once the browser closes, nothing holds it.
TEST_F(ModelCommandsTest, OpeningABrowsedModelAgainLeavesNoUseBehind) {
  ASSERT_TRUE(ModelCommands::Open(Typing("Demo.vdb")));
  ASSERT_TRUE(ModelCommands::Open(Typing("Demo.vdb")));
  EXPECT_EQ(BrowserOpen::All().size(), 1u);
  BrowserOpen::CloseAll();
  EXPECT_TRUE(ModelRequests::DeleteModel("Demo.vdb")) << LastShown();
  EXPECT_FALSE(std::filesystem::exists(home_ / "Models/Demo.vdb"));
}

TEST_F(ModelCommandsTest, TheTestTaskDialogListsProjectsModulesAndTasks) {
  ModelCommands::TestTask t;
  t.Start();
  EXPECT_EQ(t.projects, (std::vector<std::string>{"Open"}));
  EXPECT_EQ(t.project, "Open");
  ASSERT_FALSE(t.modules.empty());
  EXPECT_EQ(t.module, 0);
  EXPECT_FALSE(t.tasks.empty());
  EXPECT_FALSE(t.OkEnabled());
  int system = -1;
  for (size_t i = 0; i < t.modules.size(); ++i) {
    if (t.modules[i] == "System") system = static_cast<int>(i);
  }
  ASSERT_GE(system, 0) << t.modules.front() << " of " << t.modules.size();
  t.ChooseModule(system);
  EXPECT_EQ(t.module, system);
  ASSERT_GE(t.tasks.size(), 2u);
  EXPECT_EQ(t.tasks[0].rfind("createModel", 0), 0u) << t.tasks[0];
  EXPECT_EQ(t.tasks[1].rfind("openModel", 0), 0u) << t.tasks[1];
  t.task = 1;
  EXPECT_TRUE(t.OkEnabled());

  // A project the user may not enter: refused, none current, lists anew.
  EXPECT_FALSE(t.ChooseProject("Vault"));
  EXPECT_EQ(t.project, "");
  EXPECT_EQ(Delver::S().settings.project, "");
  EXPECT_EQ(t.task, -1);
  EXPECT_FALSE(t.OkEnabled());
}

}  // namespace
