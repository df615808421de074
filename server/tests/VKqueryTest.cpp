// The dispatcher around the commands and tasks, the status dump, the
// profiler, and the switches with the registration.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Window.h"
#include "server/VKlistener.h"
#include "server/VKqueryInt.h"
#include "server/VKstartup.h"
#include "server/VKxml.h"
#include "server/tests/CommandTestSupport.h"
#include "server/tests/FrontServer.h"
#include "vm/DebugSink.h"
#include "vm/VMtrace.h"

namespace servertest {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A task that answers two texts, then fails as its argument says.
void AnswerThenFail(ClientRecord*, std::string_view, std::string_view task, NListRec* arguments, NListRec* answers) {
  // Both texts are added before the fault or the error is raised, so finding them in an answer
  // shows that a failing task keeps the items it had already added.
  AddText(answers, "first");
  AddText(answers, "second");
  if (task == "throw") throw std::runtime_error("fault inside a task");
  // The first argument's text becomes the error text, so a request chooses what stands after the
  // items. Without arguments the task succeeds.
  if (arguments->first != nullptr) Basics::SetError(-150, Text::ToString(arguments->first->text));
}

class Dispatcher : public ListenerTest {
 protected:
  void SetUp() override { VKquery::SetTaskRunnerForTesting(AnswerThenFail); }
  void TearDown() override {
    VKquery::SetTaskRunnerForTesting(nullptr);
    ListenerTest::TearDown();
  }
};

TEST_F(Dispatcher, AFailingTaskKeepsItsItemsAndAnswersItsRealResult) {
  Start(false);
  VKxml::Install(VKclients::WireHandlers(VKquery::Dispatch));
  int s = Connect();
  EXPECT_EQ(Ask(s, "<VARN><Query module=\"M\" task=\"t\"><Text>Rex</Text></Query></VARN>"),
            "<VARN><Reply module=\"M\" task=\"t\" result=\"-150\"><Text>first</Text><Text>second</Text>"
            "<Text>Rex</Text></Reply></VARN>");
  EXPECT_EQ(Ask(s, "<VARN><Query module=\"M\" task=\"t\"></Query></VARN>"),
            "<VARN><Reply module=\"M\" task=\"t\"><Text>first</Text><Text>second</Text></Reply></VARN>");
  // A fault inside a query answers -3 (after what the task answered) and
  // frees the lock for the next one.
  EXPECT_EQ(Ask(s, "<VARN><Query module=\"M\" task=\"throw\"></Query></VARN>"),
            "<VARN><Reply module=\"M\" task=\"throw\" result=\"-3\"><Text>first</Text><Text>second</Text>"
            "<Text></Text></Reply></VARN>");
  EXPECT_FALSE(VKquery::Busy());
  // Six is the length of "<VARN>", so the Reply is the first element of the answer; the version
  // text itself is left open.
  EXPECT_EQ(Ask(s, "<VARN><Query task=\"version\"></Query></VARN>").find("<Reply task=\"version\"><Text>"), 6u);
  // An empty module attribute names a built-in command too.
  EXPECT_THAT(Ask(s, "<VARN><Query module=\"\" task=\"allNames\"><Text>on</Text></Query></VARN>"), "OK");
}

// The trace as the Debugger gets it.
class TraceFile {
 public:
  TraceFile() {
    EXPECT_TRUE(sink_.Open(dir_ / "trace.txt"));
    VMtrace::InstallSink(&sink_);
  }
  // The destructor body runs before the members are destroyed, so the tracer lets go of sink_
  // while it still exists.
  ~TraceFile() { VMtrace::InstallSink(nullptr); }
  // Reads the whole file at each call, so a later call returns the earlier lines too. Keeps just
  // the lines that begin with "TEXT " and cuts those five characters off.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::ReadFile(dir_ / "trace.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("TEXT ", 0) == 0) lines.push_back(line.substr(5));
    }
    return lines;
  }

 private:
  testing_support::ScratchFolder dir_;
  FileDebugSink sink_;
};

class Tools : public CommandTest {
 protected:
  void TearDown() override {
    // ToggleProfiler flips the state, so it is called only while the profiler is on; an
    // unconditional call could switch profiling on for the next test.
    if (VKstartup::ProfilerOn()) VKstartup::ToggleProfiler();
    VKstartup::SetTickForTesting(nullptr);
    VKquery::SetTaskRunnerForTesting(nullptr);
    CommandTest::TearDown();
  }
  // The fake millisecond clock. It is static so that the captureless lambdas handed to the tick
  // and task hooks share it. Its value carries over between tests, so a test that uses it sets its
  // own start.
  static uint32_t& Tick() {
    static uint32_t tick = 0;
    return tick;
  }
};

TEST_F(Tools, StatusDumpListsClientsAndModels) {
  TraceFile trace;
  VKquery::StatusDump();
  EXPECT_THAT(trace.Lines(), ElementsAre("---Current clients---", "No clients", "", "", "", ""));
  ClientRecord* c = InProject("boss", "Open");
  VKclients::SetClientName("inspector", c);
  c->unquote = true;
  VKmodel::Handle model = VKmodel::Open(Home() + "Models/Demo.vdb");
  ASSERT_NE(model, 0u);
  VKclients::ModelOpened(model, c);
  // Takes over from the first sink, so the second dump lands in a file of its own and the line
  // indexes below count from 0.
  TraceFile again;
  VKquery::StatusDump();
  std::vector<std::string> lines = again.Lines();
  ASSERT_GE(lines.size(), 20u);
  EXPECT_EQ(lines[0], "---Current clients---");
  EXPECT_EQ(lines[1], "UID: 1");
  EXPECT_EQ(lines[2], "  name: inspector");
  EXPECT_EQ(lines[3], "  unquote text instances");
  EXPECT_EQ(lines[4], "  main administrator access");
  EXPECT_EQ(lines[5], "  close connection after 86400 seconds of inactivity");
  EXPECT_THAT(lines[6], HasSubstr("  no activity during last "));
  EXPECT_EQ(lines[10], "  user:     boss");
  EXPECT_EQ(lines[11], "  project:  Open");
  char id[16];
  std::snprintf(id, sizeof id, "%X", model);
  EXPECT_EQ(lines[14], "    " + VKmodel::GetName(model) + " (id: " + id + ", refs: 1)");
  EXPECT_EQ(lines[15], "  #active tasks: 0");
  EXPECT_THAT(lines[18], HasSubstr("Model: "));
  EXPECT_FALSE(VMtrace::On());  // the trace switch is back as it was
}

TEST_F(Tools, TheProfilerTimesQueriesAndPrintsPastASecond) {
  VKstartup::SetTickForTesting([] { return Tick(); });
  VKquery::SetTaskRunnerForTesting([](ClientRecord*, std::string_view, std::string_view, NListRec*, NListRec*) {
    Tick() += 400;  // each task takes 400 ms
  });
  // This is 256 short of the 32-bit wrap: the first 400 ms task moves the tick to 144, and 144 -
  // 0xFFFFFF00 is 400 only in unsigned 32-bit arithmetic.
  Tick() = 0xFFFFFF00u;  // the tick wraps around on the way
  ClientRecord* c = Client("writer");
  Ask(c, "version");  // not timed: the profiler is off
  EXPECT_TRUE(VKstartup::Profile().empty());
  VKstartup::ToggleProfiler();
  ASSERT_TRUE(VKstartup::ProfilerOn());
  TraceFile trace;
  Ask(c, "go", {}, "Demo");
  Ask(c, "version");
  Ask(c, "go", {}, "Demo");
  EXPECT_TRUE(trace.Lines().empty());  // 800 ms measured
  Ask(c, "go", {}, "Demo");           // 1200 ms: the table
  EXPECT_THAT(trace.Lines(),
              ElementsAre("Task                                    Calls   Time    Mean",
                          "Demo.go                                 3       1200    400",
                          ".version                                1       0       0", ""));
  ASSERT_EQ(VKstartup::Profile().size(), 2u);
  EXPECT_EQ(VKstartup::Profile()[0].calls, 0u);  // kept, with counters back at 0
  // Off drops the table without printing it.
  Ask(c, "go", {}, "Demo");
  VKstartup::ToggleProfiler();
  EXPECT_FALSE(VKstartup::ProfilerOn());
  EXPECT_TRUE(VKstartup::Profile().empty());
  // Still the header, two rows and the empty line from before: neither the fourth 400 ms query nor
  // switching off has written more.
  EXPECT_EQ(trace.Lines().size(), 4u);
}

TEST(Switches, AnyLeadingCharacterAndAnyCase) {
  // One character is dropped whatever it is, and the whole rest must equal the word. So
  // "REGSERVER" fails as "EGSERVER", "--regserver" fails as "-regserver", and an empty argument
  // has no character to drop.
  for (auto [argument, word, match] : {std::tuple{"/regserver", "REGSERVER", true},
                                       std::tuple{"-RegServer", "REGSERVER", true},
                                       std::tuple{"xREGSERVER", "REGSERVER", true},
                                       std::tuple{"REGSERVER", "REGSERVER", false},
                                       std::tuple{"--regserver", "REGSERVER", false},
                                       std::tuple{"-service", "SERVICE", true},
                                       std::tuple{"-services", "SERVICE", false},
                                       std::tuple{"", "LOG", false}}) {
    EXPECT_EQ(VKstartup::IsSwitch(argument, word), match) << argument;
  }
}

// A word that is no switch is no command line the program runs with.
TEST(Switches, OnlySwitchesMakeACommandLine) {
  // One word that is no switch spoils the line wherever it stands, and an empty word counts as
  // such; a line with no words at all is valid.
  struct Case {
    std::vector<const char*> arguments;
    bool valid;
  } cases[] = {
      {{}, true},
      {{"-server", "/LOG", "xdebug"}, true},
      {{"-service"}, true},
      {{"-regserver", "-UNREGSERVER"}, true},
      {{"--help"}, false},
      {{"-server", "help"}, false},
      {{"server"}, false},
      {{"-servers"}, false},
      {{"-log", ""}, false},
  };
  for (const Case& c : cases) {
    // Slot 0 holds the program name, which is not judged: "varn" is no switch, yet the case
    // without arguments is valid.
    std::vector<const char*> argv{"varn"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    VKstartup::SetArguments(static_cast<int>(argv.size()), argv.data());
    // Calling back() on an empty vector is undefined, so the case without arguments needs its own
    // label.
    EXPECT_EQ(VKstartup::OnlySwitches(), c.valid) << (c.arguments.empty() ? "" : c.arguments.back());
  }
  const char* none[] = {"varn"};
  VKstartup::SetArguments(1, none);
  EXPECT_NE(VKstartup::Usage().find("-regserver"), std::string::npos);
}

TEST(Registration, WritesTheTypesAndTheHomeAndUnregistersTheServersPart) {
  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings(dir, dir.Path() + "/");
  const char* arguments[] = {"varn", "-unregserver", "/RegServer"};
  VKstartup::SetArguments(3, arguments);
  // Both start at the opposite of what is expected, so the checks show that ParseFirst has written
  // them.
  bool service = true, ok = false;
  ASSERT_TRUE(VKstartup::ParseFirst(service, ok));  // registration wins
  EXPECT_TRUE(ok);
  EXPECT_FALSE(service);
  // The "(none)" marker keeps a missing setting apart from one that exists with an empty text.
  auto text = [](uint32_t root, std::string_view key, std::string_view name) {
    platform::Setting setting;
    return platform::ReadSetting(root, key, name, setting) ? setting.text : std::string("(none)");
  };
  EXPECT_EQ(text(platform::kLocalMachine, "Software\\Fenmoor\\VARN", "Home"), dir.Path() + "/");
  EXPECT_NE(text(platform::kLocalMachine, "Software\\Fenmoor\\VARN", "Version"), "(none)");
  EXPECT_EQ(text(platform::kClassesRoot, ".vvm", ""), "vvmfile");
  EXPECT_EQ(text(platform::kClassesRoot, "vvmfile\\DefaultIcon", ""), dir.Path() + "/varn,1");
  EXPECT_EQ(text(platform::kClassesRoot, "vlibfile", ""), "VARN Library");
  ASSERT_TRUE(VKstartup::Unregister());
  EXPECT_FALSE(platform::SettingsKeyExists(platform::kLocalMachine, "Software\\Fenmoor\\VARN"));
  EXPECT_FALSE(platform::SettingsKeyExists(platform::kClassesRoot, "vvmfile"));
  EXPECT_EQ(text(platform::kClassesRoot, ".vlib", ""), "vlibfile");  // the library types stay
  // Cuts the stored command line back to the program name, so that no registration switch is left
  // for a later test.
  VKstartup::SetArguments(1, arguments);
}

}  // namespace
}  // namespace servertest
