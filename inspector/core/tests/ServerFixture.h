// The real server for the inspector's tests: a program folder of its own
// (projects.xml, the compiled knowledge modules, the demonstration model,
// settings, a runtime folder), and the program varn started in it, read
// until it says where it listens.
//
// Projects: "Open" (plain; users "writer" and "reader", who may only
// read) and "Vault" (secure; the user "keyed" has the public half of the
// test key below, and "plain" has no key). The test process shares the
// folder's settings and runtime folder, so the inspector's client finds
// the server's window and reads its private key from the user settings.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/tests/ScratchFolder.h"
#include "platform/tests/ServerProgram.h"

namespace delver_test {

// A 1024-bit RSA key made for these tests only: its private blob goes into
// the client's key file, its public blob into projects.xml.
inline const char* kPrivateKey =
    "5253413200042000000400020002000055E5F3A14C3CED1E20559C6EE6EC17E23576D2F86B3FA394B3F27F186925B32D"
    "A0E417EAECF2CB2699BAEB6730EC3AB9857C62506CEE58F94085AD489B7F5B584CB382DB3620909ED5BF90A89244DB95"
    "6B5D3F0BC3300B5056CBF31761A5E1FC4D0EA8A64542A61A2381BEA9E2D9CC400F063169DCC06C952B1FDEE13F2F47CF"
    "0100010085CE777F2A29485922760D1A90859C1B97013918AD26584A0945692AB36A279FE402244CC8836D80BCA53648"
    "2C74C8A2D0312A691486F6FDD253978AA8E96C665175DD4723D3C08ECC45CB6ADA9490403A2E2314884C7DC87487E92F"
    "00149F2E578E181D1BED4AB976ACB491F203B77024D5FC66B3A826FD7FD23B3D3329E7BBCFD575BC60411CAFA3507161"
    "E437FA3D339FA148ABB5481D2BE0CC0EEF16C59E2E2772B13BBDA3BE152B58AA9FC56F7C44D7B4C6CD05CADFDA7337C8"
    "766F9AF99BBF0A1EAA3D15E47144A20447CEE66F9844F92C3A4F4D563FE6934A7BA651CEA0306A777041F49ED6BD0D13"
    "F15B8306B5210F115CA9C89401CB3752481197D4";
inline const char* kPublicKey =
    "525341310004200055E5F3A14C3CED1E20559C6EE6EC17E23576D2F86B3FA394B3F27F186925B32DA0E417EAECF2CB26"
    "99BAEB6730EC3AB9857C62506CEE58F94085AD489B7F5B584CB382DB3620909ED5BF90A89244DB956B5D3F0BC3300B50"
    "56CBF31761A5E1FC4D0EA8A64542A61A2381BEA9E2D9CC400F063169DCC06C952B1FDEE13F2F47CF01000100";

inline std::string BuiltFile(const std::string& relative) { return std::string(VARN_BINARY_DIR) + "/" + relative; }

// Whether the knowledge modules were compiled at build time: the tests
// against the real server skip without them.
inline bool ModulesBuilt() { return std::filesystem::exists(BuiltFile("modules/System/System.vvm")); }

inline void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program folder, with the environment of this process pointing at it.
class ServerHome {
 public:
  ServerHome()
      : home_("VARN_HOME", dir_.Path() + "/"),
        machine_("VARN_MACHINE_SETTINGS", dir_ / "settings"),
        user_("VARN_USER_SETTINGS", dir_ / "user"),
        runtime_("VARN_RUNTIME_DIR", dir_ / "run") {
    namespace fs = std::filesystem;
    for (const char* folder : {"Models", "Archives", "System", "settings", "user", "vault/Models", "vault/System",
                               "vault/Archives"}) {
      fs::create_directories(dir_ / folder);
    }
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& entry : fs::directory_iterator(BuiltFile("modules/System"))) {
      fs::copy_file(entry.path(), dir_ / ("System/" + entry.path().filename().string()));
    }
    fs::copy_file(BuiltFile("modules/Models/Demo.vdb"), dir_ / "Models/Demo.vdb");
    fs::copy_file(BuiltFile("modules/Models/Demo.vdb"), dir_ / "vault/Models/Demo.vdb");
    WriteFile(dir_ / "projects.xml", std::string("<?xml version=\"1.0\"?>\n<Projects>\n") +
                                         "\t<Admin name=\"boss\"></Admin>\n"
                                         "\t<Project>\n\t\t<Name>Open</Name>\n\t\t<Home>.\\</Home>\n"
                                         "\t\t<Users><User name=\"writer\"></User>"
                                         "<User name=\"reader\" access=\"read\"></User></Users>\n"
                                         "\t</Project>\n"
                                         "\t<Project secure=\"yes\">\n\t\t<Name>Vault</Name>\n\t\t<Home>vault</Home>\n"
                                         "\t\t<Users><User name=\"keyed\" access=\"admin\">" +
                                         kPublicKey +
                                         "</User><User name=\"plain\" access=\"admin\"></User></Users>\n"
                                         "\t</Project>\n</Projects>\n");
    SetPort(0);
  }

  // The port the server listens on (0: the system picks one), and Home.
  void SetPort(uint16_t port) {
    char number[16];
    std::snprintf(number, sizeof number, "%08x", port);
    WriteFile(dir_ / "settings/machine.reg", std::string("[Software\\Fenmoor\\VARN]\n\"Port\"=dword:") + number +
                                                 "\n\"Home\"=\"" + dir_.Path() + "/\"\n");
  }

  // The client's key file (mode 0600 unless told otherwise).
  void WriteClientKey(const std::string& blob = kPrivateKey, unsigned mode = 0600) {
    std::string path = dir_ / "user/client.key";
    WriteFile(path, blob + "\n");
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode),
                                 std::filesystem::perm_options::replace);
  }

  // The server program as "varn" in the folder, for starts through Home.
  void LinkServerProgram() { std::filesystem::create_symlink(BuiltFile("server/varn"), dir_ / "varn"); }

  std::string Path() const { return dir_.Path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  testing_support::ScratchFolder dir_;
  testing_support::ScopedEnvironment home_, machine_, user_, runtime_;
};

// The program varn running in the home (VARN_HOME, as ServerHome sets it),
// in the foreground.
class Server : public testing_support::ServerProgram {
 public:
  // Starts it with the switches; true once it said where it listens.
  bool Start(const std::vector<std::string>& switches = {"-server", "-log"}) {
    const char* home = std::getenv("VARN_HOME");
    return ServerProgram::Start(home != nullptr ? home : ".", switches);
  }
};

}  // namespace delver_test
