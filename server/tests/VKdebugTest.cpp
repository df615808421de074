// The debug link: the record layout as the Debugger reads it, finding or
// starting the Debugger, and a Debugger that is missing, closed or hung.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Process.h"
#include "platform/SharedObject.h"
#include "platform/Socket.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Window.h"
#include "server/VKdebug.h"
#include "server/VKdebugInt.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;

std::vector<std::string>& Seen() {
  static std::vector<std::string> seen;
  return seen;
}

int32_t Int32At(const uint8_t* area, size_t at) {
  return static_cast<int32_t>(area[at] | (area[at + 1] << 8) | (area[at + 2] << 16) |
                              (static_cast<uint32_t>(area[at + 3]) << 24));
}

std::string TextAt(const uint8_t* area, size_t at) { return reinterpret_cast<const char*>(area + at); }

// A Debugger window in this process: it reads each record through a mapping
// of its own, under the object's lock, at the offsets the Debugger uses.
ui::LRESULT DebuggerProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case 1025: {
      platform::SharedObject object;
      if (!object.Open("DebugObject", 1028) || !object.Lock(1000)) return 0;
      const uint8_t* area = object.UserArea();
      switch (Int32At(area, 0)) {
        case 1: Seen().push_back("TEXT " + TextAt(area, 4)); break;
        case 2: Seen().push_back("VARIABLE " + TextAt(area, 4) + "=" + TextAt(area, 45)); break;
        case 3: Seen().push_back("SOURCE " + std::to_string(Int32At(area, 4)) + " " + TextAt(area, 8)); break;
        case 4:
          Seen().push_back("LINE " + std::to_string(Int32At(area, 4)) + " " + std::to_string(Int32At(area, 8)));
          break;
      }
      object.Unlock();
      return 1;
    }
    case 1026: Seen().push_back("CLEAR"); return 1;
    case 1027: Seen().push_back("RESET " + std::to_string(static_cast<int32_t>(wParam))); return 1;
    case 1028: Seen().push_back("TIME"); return 1;
    default: return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

class VKdebugTest : public testing::Test {
 protected:
  VKdebugTest() {
    ui::Reset();
    Seen().clear();
    VKdebug::Options options;
    options.startWaitMs = 100;
    options.startWaits = 50;
    VKdebug::SetOptions(options);
  }
  ~VKdebugTest() override {
    VKdebug::Terminate();
    VKdebug::SetOptions({});
    ui::SetRemoteTimeout(2000);
    ui::Reset();
  }
  // The stand-in Debugger as the program "debugger" of the program folder.
  void InstallFakeDebugger() {
    testing_support::WriteFile(dir / "debugger",
                               std::string("#!/bin/sh\nexec '") + VARN_PYTHON3 + "' '" + VARN_SOURCE_DIR +
                                   "/server/tests/fake_debugger.py'\n",
                               0755);
  }
  std::vector<std::string> FakeLog() {
    std::string text = ReadFile(dir / "fake.log");
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  ScratchFolder dir;
  ScopedEnvironment home{"VARN_HOME", dir.Path() + "/"};
  ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
  ScopedEnvironment log{"FAKE_DEBUGGER_LOG", dir / "fake.log"};
};

TEST_F(VKdebugTest, RecordsArriveInTheLayoutTheDebuggerReadsCutToTheirFields) {
  ui::WindowClass c;
  c.proc = DebuggerProc;
  c.className = "DebuggerWClass";
  ASSERT_TRUE(ui::RegisterClass(c));
  ASSERT_NE(ui::CreateWindow("DebuggerWClass", "Debugger", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);

  VKdebug::SendText(std::string(600, 't'));
  VKdebug::SendVariable(std::string(50, 'n'), std::string(300, 'v'));
  VKdebug::SendSource(std::string(300, 'p'), 7);
  VKdebug::Sink().SendLine(7, 42);  // the virtual machine's way in
  VKdebug::SendText(std::string("nul\0after", 9));
  VKdebug::PostClear();
  VKdebug::PostModuleReset(-1);
  VKdebug::Sink().PostTime();
  EXPECT_EQ(Seen(), (std::vector<std::string>{
                        "TEXT " + std::string(512, 't'),
                        "VARIABLE " + std::string(40, 'n') + "=" + std::string(256, 'v'),
                        "SOURCE 7 " + std::string(255, 'p'),
                        "LINE 7 42",
                        "TEXT nul",
                        "CLEAR",
                        "RESET -1",
                        "TIME",
                    }));
  // The object is a private file of the runtime folder.
  struct stat st;
  ASSERT_EQ(::stat((dir / "run/DebugObject_SM_MEM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A Debugger window in this process that reads the ring: each 1025 takes
// every waiting record (or none, while takeNothing is set).
bool takeNothing = false;
int ringMessages = 0;
ui::LRESULT RingProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != 1025) return ui::DefWindowProc(window, message, wParam, lParam);
  ++ringMessages;
  if (takeNothing) return 1;
  platform::SharedObject object;
  if (!object.Open("DebugObject", VKdebug::kObjectUserSize) || !object.Lock(1000)) return 0;
  auto* header = reinterpret_cast<uint32_t*>(object.Base());
  uint32_t& written = header[VKdebug::kRingWrittenAt / 4];
  uint32_t& taken = header[VKdebug::kRingTakenAt / 4];
  for (; taken != written; ++taken) {
    Seen().push_back(TextAt(object.UserArea() + VKdebug::kUserAreaSize * (1 + taken % VKdebug::kRingSlots), 4));
  }
  object.Unlock();
  return 1;
}

TEST_F(VKdebugTest, ARingReaderGetsTheRecordsWithoutWaitsUntilTheRingIsFull) {
  ui::WindowClass c;
  c.proc = RingProc;
  c.className = "DebuggerWClass";
  ASSERT_TRUE(ui::RegisterClass(c));
  ASSERT_NE(ui::CreateWindow("DebuggerWClass", "Debugger", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0u);
  platform::SharedObject object;
  ASSERT_TRUE(object.Open("DebugObject", VKdebug::kObjectUserSize));
  reinterpret_cast<uint32_t*>(object.Base())[VKdebug::kRingReaderAt / 4] = VKdebug::kRingSlots;
  takeNothing = false;
  ringMessages = 0;
  // One post when the first record goes into the empty ring; one sent
  // message when it is full; one post for the record after it.
  for (int i = 0; i < 300; ++i) VKdebug::SendText("r" + std::to_string(i));
  EXPECT_EQ(ringMessages, 1);
  EXPECT_EQ(Seen().size(), 256u);
  ui::PumpMessages();
  EXPECT_EQ(ringMessages, 3);
  ASSERT_EQ(Seen().size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Seen()[i], "r" + std::to_string(i));
  // A reader that takes nothing when the ring is full costs the record,
  // never a wait without end.
  takeNothing = true;
  for (int i = 0; i < 256; ++i) VKdebug::SendText("s" + std::to_string(i));
  VKdebug::SendText("dropped");
  takeNothing = false;
  ui::PumpMessages();
  ASSERT_EQ(Seen().size(), 556u);
  EXPECT_EQ(Seen().back(), "s255");
}

TEST_F(VKdebugTest, WithoutADebuggerNothingIsSentAndNothingStarted) {
  EXPECT_EQ(VKdebug::ProgramPath(), "");
  VKdebug::PostClear();
  VKdebug::SendText("dropped");
  EXPECT_FALSE(VKdebug::Connect());
  // With the program there, the messages without a record still start nothing.
  InstallFakeDebugger();
  VKdebug::Terminate();  // forgets that the program was missing
  VKdebug::PostClear();
  VKdebug::PostTime();
  EXPECT_EQ(VKdebug::StartedProcessForTesting(), -1);
  EXPECT_FALSE(platform::FileExists(dir / "fake.log"));
}

TEST_F(VKdebugTest, TheFirstRecordStartsTheDebuggerAndOneClosedIsStartedAgain) {
  InstallFakeDebugger();
  EXPECT_EQ(VKdebug::ProgramPath(), dir / "debugger");
  VKdebug::SendSource("C:\\kdl\\demo.kdl", 3);
  int first = VKdebug::StartedProcessForTesting();
  ASSERT_GT(first, 0);
  VKdebug::SendLine(3, 12);
  VKdebug::SendVariable("x", "'y'");
  VKdebug::PostModuleReset(3);
  // The user closes it: the next record starts it again.
  ui::SendMessage(ui::FindWindow("DebuggerWClass", ""), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  for (int i = 0; i < 5000 && platform::ChildRunning(first); ++i) platform::SleepMilliseconds(1);
  EXPECT_FALSE(platform::ChildRunning(first));  // ended and collected
  VKdebug::SendText("again");
  int second = VKdebug::StartedProcessForTesting();
  EXPECT_NE(second, first);
  // At the end the server closes the Debugger it started.
  VKdebug::Terminate();
  for (int i = 0; i < 5000 && platform::ChildRunning(second); ++i) platform::SleepMilliseconds(1);
  EXPECT_FALSE(platform::ChildRunning(second));
  EXPECT_EQ(FakeLog(), (std::vector<std::string>{"SOURCE 3 C:\\kdl\\demo.kdl", "LINE 3 12", "VARIABLE x='y'",
                                                  "RESET 3", "CLOSE", "TEXT again", "CLOSE"}));
}

TEST_F(VKdebugTest, AHungDebuggerCostsOneBoundedWaitAndIsThenLeftAlone) {
  InstallFakeDebugger();
  ScopedEnvironment hang("FAKE_DEBUGGER_HANG", "1");
  ui::SetRemoteTimeout(200);
  VKdebug::SendText("one");
  int child = VKdebug::StartedProcessForTesting();
  ASSERT_GT(child, 0);
  VKdebug::SendText("two");
  VKdebug::SendLine(1, 2);
  VKdebug::PostClear();
  EXPECT_EQ(FakeLog(), (std::vector<std::string>{"HUNG"}));
  ::kill(child, SIGKILL);
  for (int i = 0; i < 5000 && platform::ChildRunning(child); ++i) platform::SleepMilliseconds(1);
}

}  // namespace
