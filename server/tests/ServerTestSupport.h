// Helpers of the server's front-end tests: a scratch program folder with
// its projects.xml, key blobs made by hand, and the modules' states reset
// around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "platform/tests/ScratchFolder.h"
#include "server/VKclients.h"
#include "server/VKclientsInt.h"
#include "server/VKlog.h"
#include "server/VKprojects.h"

namespace servertest {

// The hexadecimal "RSA1" blob of a public key with a modulus of nBits bits
// (a multiple of 32; any odd number will do where only its size matters)
// and the exponent e.
inline std::string KeyBlob(int nBits, uint32_t e) {
  std::vector<uint8_t> blob = {'R', 'S', 'A', '1'};
  auto put16 = [&](uint32_t v) {
    blob.push_back(static_cast<uint8_t>(v));
    blob.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put16(static_cast<uint32_t>(nBits));
  put16(32);
  for (int i = 0; i < nBits / 32; ++i) put32(i == 0 ? 0x87654321u : 0x9ABCDEF1u);
  put32(e);
  std::string hex;
  char digits[3];
  for (uint8_t b : blob) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  return hex;
}

// A program folder of its own (VARN_HOME) with the modules' states reset.
class FrontTest : public testing::Test {
 protected:
  FrontTest() {
    VKprojects::FreeProjects();
    VKclients::ResetForTesting();
    VKclients::SetOptions(VKclients::Options{});
    Basics::ClearError();
  }
  ~FrontTest() override {
    VKclients::ResetForTesting();
    VKclients::InstallHooks(VKclients::Hooks{});
    VKprojects::FreeProjects();
    VKlog::Close();
  }
  void WriteProjects(const std::string& xml) { testing_support::WriteFile(Home() + "projects.xml", xml); }
  std::string ReadProjects() { return testing_support::ReadFile(Home() + "projects.xml"); }
  std::string Home() const { return dir.Path() + "/"; }
  // A client record as the listener makes one, without a connection.
  ClientRecord* Client(const std::string& user, bool loopback = true) {
    ClientRecord* client = nullptr;
    EXPECT_TRUE(VKclients::NewClient(client, loopback ? "127.0.0.1" : "192.0.2.7",
                                     loopback ? 0x7F000001u : 0xC0000207u));
    VKclients::SetUser(user, client);
    return client;
  }

  testing_support::ScratchFolder dir;
  testing_support::ScopedEnvironment home{"VARN_HOME", dir.Path() + "/"};
};

}  // namespace servertest
