// The Debugger's record handling without a window: what each record writes,
// the module table, stray line numbers, names and fields read within their
// bounds, the lock of the shared object, and the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "debugger/DebugObject.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "platform/SharedObject.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;
using testing_support::WriteFile;

// The output as lines of text.
class Lines final : public DebugObject::Output {
 public:
  void Write(std::string_view text) override { lines.back() += text; }
  void WriteLn() override { lines.emplace_back(); }
  void Clear() override { lines.assign(1, ""); }
  void CaretToEnd() override { ++caretMoves; }
  void Busy(bool on) override { busy.push_back(on); }
  void Run(bool on) override { runs.push_back(on); }
  // The lines ended since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> done(lines.begin() + static_cast<long>(taken), lines.end() - 1);
    taken = lines.size() - 1;
    return done;
  }
  std::vector<std::string> lines{""};
  size_t taken = 0;
  int caretMoves = 0;
  std::vector<bool> busy;
  std::vector<bool> runs;
};

using Strings = std::vector<std::string>;

class DebugObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DebugObject::Init());
    DebugObject::SetOutput(&out);
  }
  void TearDown() override {
    DebugObject::Terminate();
    DebugObject::SetOutput(nullptr);
  }
  // A source of lines "L<n>" for n from 0 to count - 1, the first ones
  // "MODULE <name>;" and a line indented by two blanks.
  std::string Source(const std::string& file, const std::string& name, int count) {
    std::string text = "MODULE " + name + ";\r\n";
    for (int i = 1; i < count; ++i) text += (i % 2 == 0 ? "  L" : "L") + std::to_string(i) + "\r\n";
    WriteFile(dir / file, text);
    return dir / file;
  }
  void Text(const std::string& text) {
    DebugObject::DebugRecord r;
    r.kind = DebugObject::kTextRecord;
    r.text = text;
    DebugObject::HandleRecord(r);
  }
  void Line(int32_t module, int32_t line) {
    DebugObject::DebugRecord r;
    r.kind = DebugObject::kLineRecord;
    r.module = module;
    r.line = line;
    DebugObject::HandleRecord(r);
  }
  void SourceRecord(int32_t module, const std::string& path) {
    DebugObject::DebugRecord r;
    r.kind = DebugObject::kSourceRecord;
    r.module = module;
    r.path = path;
    DebugObject::HandleRecord(r);
  }

  ScratchFolder dir;
  ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
  Lines out;
};

TEST_F(DebugObjectTest, LineReportsShowThePassedLinesMarkedAndIndentTheTraceLikeTheReachedLine) {
  std::string path = Source("Demo.kdl", "Demo", 20);
  SourceRecord(7, path);
  EXPECT_EQ(out.Take(), Strings({"7 " + path}));
  EXPECT_EQ(out.busy, std::vector<bool>({true, false}));  // the wait cursor while it loads
  Line(7, 10);  // the first report: only the reached line, and the module named
  EXPECT_EQ(out.Take(), Strings({"Line MODULE Demo;", "Find line 10 -1", "  L10", "done"}));
  Text("a trace");
  DebugObject::DebugRecord variable;
  variable.kind = DebugObject::kVariableRecord;
  variable.name = "$x";
  variable.value = "'y'";
  DebugObject::HandleRecord(variable);
  EXPECT_EQ(out.Take(), Strings({"  a trace", "  $x = 'y'"}));
  Line(7, 14);  // 11, 12 and 13 passed
  EXPECT_EQ(out.Take(), Strings({"Line Find line 14 11", "-11", "- L12", "-13", "  L14", "done"}));
  Line(7, 12);  // a loop going back: only the reported line
  EXPECT_EQ(out.Take(), Strings({"Line Find line 12 15", "  L12", "done"}));
  Text("-leaves the loop");  // no indentation, and the last line forgotten
  EXPECT_EQ(out.Take(), Strings({"-leaves the loop"}));
  Line(7, 16);
  EXPECT_EQ(out.Take(), Strings({"Line Find line 16 -1", "  L16", "done"}));
  // Unknown kinds write nothing; every record puts the caret at the end.
  DebugObject::DebugRecord other;
  other.kind = 9;
  DebugObject::HandleRecord(other);
  EXPECT_EQ(out.Take(), Strings());
  EXPECT_EQ(out.caretMoves, 9);
}

TEST_F(DebugObjectTest, StrayLineNumbersNeverRunOnAndAnUnreadableSourceShowsEmptyLines) {
  std::string path = Source("M.kdl", "M", 20);
  SourceRecord(1, path);
  Line(1, 17);
  out.Take();
  // A negative line is ignored: nothing is written and nothing forgotten.
  Line(1, -1);
  Line(1, INT32_MIN);
  EXPECT_EQ(out.Take(), Strings());
  // A huge line marks only the lines the source holds, then the reached
  // one (beyond the source: empty).
  Line(1, INT32_MAX);
  EXPECT_EQ(out.Take(), Strings({"Line Find line 2147483647 18", "- L18", "-19", "", "done"}));
  Line(1, INT32_MAX);  // again: it stays the reached line, no wrap-around
  EXPECT_EQ(out.Take(), Strings({"Line Find line 2147483647 2147483647", "", "done"}));
  Line(1, 3);
  EXPECT_EQ(out.Take(), Strings({"Line Find line 3 2147483647", "L3", "done"}));

  // A source that cannot be read: an empty store whose lines show empty.
  SourceRecord(2, dir / "missing.kdl");
  Line(2, 5);
  Line(2, 8);
  EXPECT_EQ(out.Take(), Strings({"2 " + dir / "missing.kdl", "Line MODULE ", "Find line 5 -1", "", "done",
                                 "Line Find line 8 6", "", "done"}));
}

TEST_F(DebugObjectTest, TheModuleNameFollowsTheFirstModuleWordWithinItsLine) {
  struct Case {
    std::string first;  // the source's lines before "END"
    std::string name;
  } cases[] = {
      {"MODULE Demo;", "Demo;"},
      {"  MODULE   Spaced  tail", "Spaced"},
      {"// a comment\r\nMODULE Second", "Second"},
      {"MODULE", ""},        // ends with the word
      {"MODULE ", ""},       // ... or one blank after it
      {"XMODULE Y", "Y"},     // the word anywhere in the line
      {"MODULE " + std::string(60, 'n'), std::string(40, 'n')},
      {"no word here", ""},
  };
  int32_t module = 0;
  for (const Case& c : cases) {
    DebugObject::OnClear();
    WriteFile(dir / "n.kdl", c.first + "\r\nEND\r\n");
    SourceRecord(++module, dir / "n.kdl");
    ASSERT_EQ(DebugObject::Modules().size(), 1u);
    EXPECT_EQ(DebugObject::Modules()[0].name, c.name) << c.first;
  }
  // Source lines are kept up to 256 characters; a longer one does not
  // shift the lines after it.
  DebugObject::OnClear();
  WriteFile(dir / "long.kdl", "MODULE L;\n" + std::string(300, 'x') + "\nnext\n");
  SourceRecord(1, dir / "long.kdl");
  const auto& lines = DebugObject::Modules()[0].lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], std::string(256, 'x'));
  EXPECT_EQ(lines[2], "next");
}

TEST_F(DebugObjectTest, EachModuleIsNamedWhenItBecomesCurrentAndTheTableHoldsTen) {
  std::string a = Source("A.kdl", "A", 5), b = Source("B.kdl", "B", 5);
  SourceRecord(1, a);
  SourceRecord(2, b);
  out.Take();
  Line(1, 1);
  Line(2, 1);
  Line(1, 2);
  Strings modules;
  for (const std::string& line : out.Take())
    if (line.rfind("Line MODULE", 0) == 0) modules.push_back(line);
  EXPECT_EQ(modules, Strings({"Line MODULE A;", "Line MODULE B;", "Line MODULE A;"}));

  // A module reset names the module when it becomes current and forgets
  // its last line.
  DebugObject::OnModuleReset(2);
  EXPECT_EQ(out.Take(), Strings({"MODULE B;"}));
  EXPECT_EQ(DebugObject::Modules()[1].lastLine, -1);
  DebugObject::OnModuleReset(99);
  EXPECT_EQ(out.Take(), Strings());

  for (int32_t m = 3; m <= 11; ++m) SourceRecord(m, a);
  EXPECT_EQ(DebugObject::Modules().size(), 10u);
  Strings taken = out.Take();
  EXPECT_EQ(taken.back(), "Out of debug space!");
  Line(11, 1);
  EXPECT_EQ(out.Take(), Strings({"Line Source not found, module 11"}));

  // A clear forgets every module and the current one.
  DebugObject::OnClear();
  EXPECT_EQ(out.lines, Strings({""}));
  out.taken = 0;
  EXPECT_TRUE(DebugObject::Modules().empty());
  EXPECT_EQ(DebugObject::CurrentModule(), -1);
  EXPECT_EQ(DebugObject::CurrentLine(), "");
  SourceRecord(1, a);
  Line(1, 0);
  EXPECT_EQ(out.Take(), Strings({"1 " + a, "Line MODULE A;", "Find line 0 -1", "MODULE A;", "done"}));
}

// Every field of a record is read within its width: a server that filled
// the whole area without a single 0 gives texts cut at their widths.
TEST_F(DebugObjectTest, RecordFieldsAreReadWithinTheirWidths) {
  uint8_t area[DebugObject::kUserAreaSize];
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) area[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  DebugObject::DebugRecord r;
  std::memset(area, 'a', sizeof area);
  put32(0, DebugObject::kTextRecord);
  DebugObject::ReadRecord(area, r);
  EXPECT_EQ(r.text, std::string(512, 'a'));
  put32(0, DebugObject::kVariableRecord);
  DebugObject::ReadRecord(area, r);
  EXPECT_EQ(r.name, std::string(40, 'a'));
  EXPECT_EQ(r.value, std::string(256, 'a'));
  put32(0, DebugObject::kSourceRecord);
  put32(4, -5);
  DebugObject::ReadRecord(area, r);
  EXPECT_EQ(r.module, -5);
  EXPECT_EQ(r.path, std::string(255, 'a'));
  put32(0, DebugObject::kLineRecord);
  put32(8, -1);
  DebugObject::ReadRecord(area, r);
  EXPECT_EQ(r.line, -1);
  // A 0 ends a text early.
  std::memset(area, 'a', sizeof area);
  put32(0, DebugObject::kTextRecord);
  area[7] = 0;
  DebugObject::ReadRecord(area, r);
  EXPECT_EQ(r.text, "aaa");
}

// The record comes through the shared object, under its lock; a lock whose
// holder has died is taken over, so the record is not lost.
TEST_F(DebugObjectTest, RecordsAreReadThroughTheObjectAndALockOfADeadHolderIsTakenOver) {
  platform::SharedObject server;
  ASSERT_TRUE(server.Open("DebugObject", DebugObject::kUserAreaSize));
  struct stat st;
  ASSERT_EQ(::stat(server.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  uint8_t* area = server.UserArea();
  std::memset(area, 0, DebugObject::kUserAreaSize);
  area[0] = 1;
  std::memcpy(area + 4, "from the server", 15);
  DebugObject::OnRecord();
  EXPECT_EQ(out.Take(), Strings({"from the server"}));
  DebugObject::OnRecord();  // taken: never shown twice
  EXPECT_EQ(out.Take(), Strings());
  // A holder that no longer exists: a thread id beyond any the system gives.
  uint32_t* header = reinterpret_cast<uint32_t*>(server.Base());
  header[0] = 0x7FFFFFF0;
  header[1] = 1;
  header[2] = 1;
  area[0] = 1;
  std::memcpy(area + 4, "after a crash\0", 14);
  DebugObject::OnRecord();
  EXPECT_EQ(out.Take(), Strings({"after a crash"}));
  EXPECT_EQ(header[0], 0u);  // given back
}

// A server that knows the ring puts its records there; one message takes
// them all, in order, as one run of the output. The ring wraps around.
TEST_F(DebugObjectTest, TheRecordsOfTheRingAreTakenInOrderAsOneRun) {
  platform::SharedObject server;
  ASSERT_TRUE(server.Open("DebugObject", DebugObject::kObjectUserSize));
  uint32_t* header = reinterpret_cast<uint32_t*>(server.Base());
  EXPECT_EQ(header[DebugObject::kRingReaderAt / 4], DebugObject::kRingSlots);  // the Debugger reads a ring
  auto send = [&](const std::string& text) {
    uint32_t written = header[DebugObject::kRingWrittenAt / 4];
    uint8_t* slot = server.UserArea() + DebugObject::kUserAreaSize * (1 + written % DebugObject::kRingSlots);
    std::memset(slot, 0, DebugObject::kUserAreaSize);
    slot[0] = 1;
    std::memcpy(slot + 4, text.data(), text.size());
    header[DebugObject::kRingWrittenAt / 4] = written + 1;
  };
  header[DebugObject::kRingWrittenAt / 4] = header[DebugObject::kRingTakenAt / 4] = 0xFFFFFFF0;  // about to wrap
  for (int i = 0; i < 40; ++i) send("record " + std::to_string(i));
  out.busy.clear();
  DebugObject::OnRecord();
  Strings lines = out.Take();
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "record 0");
  EXPECT_EQ(lines.back(), "record 39");
  EXPECT_EQ(out.runs, std::vector<bool>({true, false}));
  EXPECT_EQ(header[DebugObject::kRingTakenAt / 4], 0x18u);
  // Nothing waits: a message finds nothing more; the messages of the server
  // take what waits first.
  DebugObject::OnRecord();
  EXPECT_EQ(out.Take(), Strings());
  send("before the time");
  DebugObject::TakeWaiting();
  DebugObject::OnTime();
  lines = out.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "before the time");
  // A Debugger that ends says it reads no ring any more.
  DebugObject::Terminate();
  EXPECT_EQ(header[DebugObject::kRingReaderAt / 4], 0u);
  ASSERT_TRUE(DebugObject::Init());
}

TEST_F(DebugObjectTest, TimeAndNumbers) {
  DebugObject::OnTime();
  Strings lines = out.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("Time: [0-2][0-9]:[0-5][0-9]:[0-6][0-9]:[0-9]{3}"))) << lines[0];
  DebugObject::WriteNumber(0);
  DebugObject::WriteText(" ");
  DebugObject::WriteNumber(-2147483648LL);
  DebugObject::WriteLn();
  EXPECT_EQ(out.Take(), Strings({"0 -2147483648"}));
}

TEST_F(DebugObjectTest, WithToFileTheRecordsGoToTheLogAndTheWindowSaysSo) {
  std::string folder = platform::CurrentFolder();
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  std::string path = Source("T.kdl", "T", 4);
  DebugObject::SetToFile(true);
  DebugObject::NewOutput();
  EXPECT_TRUE(DebugObject::LogOpen());
  SourceRecord(4, path);
  Line(4, 2);
  Text("x");
  DebugObject::OnTime();
  EXPECT_EQ(out.lines, Strings({"Writing debug information to Debugger.log file", ""}));
  std::string log = ReadFile(dir / "Debugger.log");
  EXPECT_EQ(log.substr(0, log.find("Time: ")), "4 " + path + "\r\nLine MODULE T;\r\nFind line 2 -1\r\n  L2\r\ndone\r\n  x\r\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "Debugger.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // trace texts and values are the user's own
  // Off again: New closes the log, and the output has the records.
  DebugObject::SetToFile(false);
  DebugObject::NewOutput();
  EXPECT_FALSE(DebugObject::LogOpen());
  Text("y");
  EXPECT_EQ(out.lines, Strings({"y", ""}));
  // A log that cannot be made (a folder has its name): the window keeps
  // the output.
  ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "closed/Debugger.log").c_str(), 0700), 0);
  ASSERT_EQ(::chdir((dir / "closed").c_str()), 0);
  DebugObject::SetToFile(true);
  DebugObject::NewOutput();
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  EXPECT_FALSE(DebugObject::LogOpen());
  Text("z");
  EXPECT_EQ(out.lines, Strings({"z", ""}));
}

}  // namespace
