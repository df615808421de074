// Module files for tests: built record by record through the writer, shown
// in hexadecimal, and every one of them (Build keeps each; tests keep the
// damaged variants they make) taken through vvmdump and vvmasm at the end
// of the test, which must give back the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <sys/wait.h>
#include <span>
#include <string>
#include <vector>

#include "platform/tests/FileTestSupport.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

namespace moduletest {

// Module files and libraries made by the running test.
inline std::set<std::vector<uint8_t>>& Kept() {
  static std::set<std::vector<uint8_t>> files;
  return files;
}

inline std::vector<uint8_t> Keep(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  Kept().insert(file);
  return file;
}

inline std::string ToolPath(const char* name) {
  return std::string(VARN_BINARY_DIR) + "/tools/" + name;
}

// Dumps and assembles every kept file with the tools.
class RoundTrip : public testing::Environment {
 public:
  void TearDown() override {
    if (Kept().empty()) return;
    filetest::TempFolder dir;
    int n = 0;
    for (const std::vector<uint8_t>& file : Kept()) {
      const std::string in = dir / ("in" + std::to_string(n)), listing = in + ".lst",
                        out = in + ".out";
      ++n;
      filetest::WriteFile(in, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
      const std::string dump = ToolPath("vvmdump") + " " + in + " >" + listing + " 2>/dev/null";
      const int status = std::system(dump.c_str());
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << dump;
      const std::string assemble = ToolPath("vvmasm") + " " + listing + " " + out;
      ASSERT_EQ(std::system(assemble.c_str()), 0) << assemble << "\n" << filetest::ReadFile(listing);
      EXPECT_EQ(filetest::ReadFile(out), filetest::ReadFile(in)) << filetest::ReadFile(listing);
    }
    Kept().clear();
  }
};

inline testing::Environment* const kRoundTrip = testing::AddGlobalTestEnvironment(new RoundTrip);

struct R {
  int32_t opcode;
  int32_t kind;
  std::string operand;
};

inline std::vector<uint8_t> Build(std::initializer_list<R> records) {
  ModuleFile::Writer writer;
  for (const R& r : records) writer.Add(r.opcode, r.kind, r.operand);
  return Keep(writer.Bytes());
}

// MODULE name, CLIENT TASK T, END TASK T, END MODULE.
inline std::vector<uint8_t> Small(const std::string& name = "M") {
  using namespace Opcodes;
  return Build({{kModule, kModuleName, name},
                {kClientTask, kTaskName, "T"},
                {kEndTask, kTaskName, "T"},
                {kEndModule, kNoOperand, ""}});
}

inline std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace moduletest
