// The program itself: started with a file, found by its window class from
// another program, closed by it; its settings and recent files stay.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/File.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Window.h"
#include "winframe/Registry.h"

namespace {

TEST(WrenfoldRun, StartsWithAFileAndClosesWhenAskedFromOutside) {
  std::string program = std::string(VARN_BINARY_DIR) + "/ide/wrenfold";
  if (!platform::FileExists(program)) GTEST_SKIP() << "no program " << program;
  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings{dir, dir.Path()};
  std::string file = dir / "A.kdl";
  std::ofstream(file) << "MODULE A;\r\nEND A\r\n";
  ui::Reset();
  std::atomic<bool> done{false};
  int status = -1;
  std::thread run([&] {
    status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' '" + file +
                          "' 2>/dev/null").c_str());
    done = true;
  });
  // The program's window shows up under its class (bounded: the program
  // starts in far less than the turns given here).
  ui::HWND other = 0;
  for (int turn = 0; turn < 3000 && other == 0 && !done; ++turn) {
    other = ui::FindWindow("WrenfoldWClass", "");
    if (other == 0) ui::Loop().RunOnce(10);
  }
  EXPECT_NE(other, 0u);
  EXPECT_TRUE(ui::IsRemoteWindow(other));
  if (other != 0) ui::SendMessage(other, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  while (!done) ui::Loop().RunOnce(10);
  run.join();
  EXPECT_EQ(status, 0);
  Registry::SetProgram("Morvane", "Wrenfold");
  std::string recent, placement;
  Registry::ReadSetting("Recent File List", "1", "", recent);
  Registry::ReadSetting("", "Window", "", placement);
  EXPECT_EQ(recent, file);
  EXPECT_FALSE(placement.empty());
  ui::Reset();
}

}  // namespace
