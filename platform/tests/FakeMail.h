// Test helpers for sending mail: a stand-in for the mail transfer program,
// and a Python reader run over the message it received.
#pragma once

#include <cstdio>
#include <string>

#include "platform/tests/ScratchFolder.h"

namespace testing_support {

// The stand-in for sendmail: records its arguments ("args") and standard
// input ("message") beside itself; exits with VARN_FAKE_MAIL_EXIT, or hangs
// when VARN_FAKE_MAIL_HANG is set.
inline constexpr const char* kFakeSendmail = R"(#!/bin/sh
here="${0%/*}"
[ -n "$VARN_FAKE_MAIL_HANG" ] && exec /bin/sleep 30
printf '%s\n' "$@" > "$here/args"
/bin/cat > "$here/message"
exit ${VARN_FAKE_MAIL_EXIT:-0}
)";

// What a Python reader script (written into the folder as reader.py) prints
// for a message file.
inline std::string RunMailReader(const ScratchFolder& folder, const char* reader, const std::string& message) {
  WriteFile(folder / "reader.py", reader);
  std::string command = std::string(VARN_PYTHON3) + " " + (folder / "reader.py") + " " + message;
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace testing_support
