// A fresh folder for one test's files, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/tests/ScratchFolder.h"

namespace filetest {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("VARN_TEST_TMP");
    std::filesystem::path root =
        base != nullptr && *base != '\0' ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "varn-XXXXXX").string();
    // mkdtemp writes the final name over the X's in pattern. If it fails, path_ stays empty and
    // the destructor removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to go would delete the folder under
  // the other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

using testing_support::ReadFile;
using testing_support::WriteFile;

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace filetest
