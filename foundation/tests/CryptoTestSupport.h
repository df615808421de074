// Helpers of the big-number, cipher and key tests: running the outside
// programs that check our results, and a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Crypto.h"

namespace crypto_test {

// Runs a shell command line and answers what it wrote to standard output;
// status gets its exit status.
inline std::string Run(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  status = pclose(pipe);
  return output;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

inline std::string Python() { return Quote(VARN_PYTHON3); }

inline std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(separator, start);
    if (end == std::string::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A number from hexadecimal text; the test fails when the text is invalid.
inline Crypto::NumberHolder Hex(const std::string& text) {
  Crypto::NumberHolder x(Crypto::NewNumber(1));
  EXPECT_TRUE(Crypto::NumberFromHex(x.get(), text)) << text;
  return x;
}

// A temporary folder under VARN_TEST_TMP (or the system's), removed at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("VARN_TEST_TMP");
    std::filesystem::path root = base != nullptr ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / "crypto-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  bool Valid() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace crypto_test
