// Test helper: the server program (build/server/varn -server) run on a
// test's desktop (see platform/ui/qt/tests/harness/Desktop.h) on a free
// port, and the wait until it listens. The desktop keeps its output; the
// port is the one it says it listens on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/tests/ScratchFolder.h"
#include "platform/tests/ServerProgram.h"
#include "platform/ui/qt/tests/harness/Desktop.h"

namespace testing_support {

class DesktopServer {
 public:
  // Where the server runs: its program folder (VARN_HOME, also its working
  // folder), its machine and user settings and its runtime folder.
  struct Folders {
    std::string home;
    std::string machineSettings;
    std::string userSettings;
    std::string runtime;
  };

  // Makes the settings and runtime folders, writes machine settings that
  // name port 0 (the server takes a free port and says which), starts the
  // server on desk and waits up to 30 s until it says where it listens.
  // False when it did not: Log() says why.
  bool Start(desktop::Desktop& desk, const Folders& folders) {
    for (const std::string& folder : {folders.machineSettings, folders.userSettings, folders.runtime}) {
      std::filesystem::create_directories(folder);
    }
    std::filesystem::permissions(folders.runtime, std::filesystem::perms::owner_all);
    WriteFile(folders.machineSettings + "/machine.reg", "[Software\\Fenmoor\\VARN]\n\"Port\"=dword:00000000\n");
    program_ = desk.Start(std::string(VARN_BINARY_DIR) + "/server/varn", {"-server"},
                          {{"VARN_HOME", folders.home},
                           {"VARN_MACHINE_SETTINGS", folders.machineSettings},
                           {"VARN_USER_SETTINGS", folders.userSettings},
                           {"VARN_RUNTIME_DIR", folders.runtime}},
                          folders.home);
    port_ = 0;
    return desk.WaitUntil([&] { return ListeningPort(program_.Log(), port_); }, 30);
  }

  bool Started() const { return program_.Started(); }
  // What it wrote so far.
  std::string Log() const { return program_.Log(); }
  uint16_t Port() const { return port_; }

 private:
  desktop::Program program_;  // stopped at the end
  uint16_t port_ = 0;
};

}  // namespace testing_support
