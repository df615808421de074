// Test helper: the folders a program finds each other's windows and keeps
// its settings in, pointed at folders of the test's own for the length of
// a scope, so that tests running side by side never share them.
#pragma once

#include <optional>
#include <string>

#include "platform/tests/ScratchFolder.h"

namespace testing_support {

// VARN_RUNTIME_DIR = <folder>/run, VARN_USER_SETTINGS = <folder>/user and
// VARN_MACHINE_SETTINGS = <folder>/machine; with a home, VARN_HOME = home
// too (the program folder). The folders themselves are made by whoever
// uses them, as in a real run.
class SettingsEnvironment {
 public:
  explicit SettingsEnvironment(const ScratchFolder& folder)
      : runtime_("VARN_RUNTIME_DIR", folder / "run"),
        user_("VARN_USER_SETTINGS", folder / "user"),
        machine_("VARN_MACHINE_SETTINGS", folder / "machine") {}
  SettingsEnvironment(const ScratchFolder& folder, const std::string& home)
      : SettingsEnvironment(folder) {
    home_.emplace("VARN_HOME", home);
  }
  SettingsEnvironment(const SettingsEnvironment&) = delete;
  SettingsEnvironment& operator=(const SettingsEnvironment&) = delete;

 private:
  ScopedEnvironment runtime_, user_, machine_;
  std::optional<ScopedEnvironment> home_;
};

}  // namespace testing_support
