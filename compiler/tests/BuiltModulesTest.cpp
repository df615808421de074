// The knowledge modules compiled at build time (the server's default
// System folder): each one is sound, loads in the virtual machine and goes
// through the dump-and-assemble round trip like every module of the tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compiler/tests/CompilerTestSupport.h"
#include "platform/tests/FileTestSupport.h"

namespace {

TEST(BuiltModules, EachIsSoundLoadsAndRoundTrips) {
  const std::filesystem::path folder = std::filesystem::path(VARN_BINARY_DIR) / "modules" / "System";
  int modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".vvm") continue;
    ++modules;
    const std::string bytes = filetest::ReadFile(entry.path().string());
    EXPECT_EQ(kdltest::Validate(bytes), "") << entry.path();
    EXPECT_EQ(kdltest::LoadError(bytes, entry.path().stem().string()), "") << entry.path();
    moduletest::Keep(kdltest::Bytes(bytes));
  }
  EXPECT_GE(modules, 5);
}

}  // namespace
