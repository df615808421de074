// What the command scripts of the model tools (vkmodel, vknet) share: the
// printing of the error state, a line's "NAME =" and "expect CODE" prefixes,
// the judging of a command's outcome, the reading of a script's lines and
// where a script comes from.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/Basics.h"

namespace ToolScript {

using Args = std::vector<std::string>;

// The error state: code, message and error text.
inline void PrintError() {
  std::printf("error %d: %s (%s)\n", Basics::ErrorCode(), Basics::ErrorMessage(Basics::ErrorCode()).c_str(),
              std::string(Basics::ErrorText()).c_str());
}

// Takes "NAME =" (keep the command's result under NAME) and "expect CODE"
// (the command must fail with error CODE) off the front of a line's words;
// false, said on standard output, when "expect" lacks its code or command.
inline bool TakePrefixes(Args& words, int lineNumber, std::string& keep, int32_t& expected) {
  if (words.size() >= 3 && words[1] == "=") {
    keep = words[0];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (!words.empty() && words[0] == "expect") {
    if (words.size() < 3 ||
        std::from_chars(words[1].data(), words[1].data() + words[1].size(), expected).ec != std::errc()) {
      std::printf("line %d: expect CODE COMMAND...\n", lineNumber);
      return false;
    }
    words.erase(words.begin(), words.begin() + 2);
  }
  return true;
}

// Whether a line passed: one that expects an error passes when its command
// failed with that code, any other when its command succeeded. A line that
// did not pass is said on standard output (with its number when it has one).
inline bool Judge(bool ok, int32_t expected, int lineNumber, const std::string& command) {
  if (expected != 0) {
    if (!ok && Basics::ErrorCode() == expected) {
      std::printf("expected error %d\n", expected);
      return true;
    }
    std::printf("line %d: expected error %d, got %d\n", lineNumber, expected, Basics::ErrorCode());
    return false;
  }
  if (!ok) {
    if (lineNumber > 0) std::printf("line %d: %s failed\n", lineNumber, command.c_str());
    if (Basics::Failed()) PrintError();
    return false;
  }
  return true;
}

// Runs a script line by line ('#' starts a comment, a line without words is
// passed over): split makes a line's words, run(words, lineNumber) runs
// them. The number of lines that failed.
template <typename Split, typename Run>
int RunLines(std::istream& in, Split split, Run run) {
  std::string line;
  int number = 0, failures = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    Args words = split(line);
    if (!words.empty() && !run(words, number)) ++failures;
  }
  return failures;
}

// The script of "TOOL script FILE [SCRIPT]": the file SCRIPT, or standard
// input when it is missing or "-", handed to run; 2 when it cannot be read.
template <typename Run>
int RunScriptArgument(int argc, char** argv, Run run) {
  if (argc > 3 && std::strcmp(argv[3], "-") != 0) {
    std::ifstream in(argv[3]);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[3]);
      return 2;
    }
    return run(in);
  }
  return run(std::cin);
}

}  // namespace ToolScript
