// A program that registers itself (its version block says so). Each run
// appends a line to the file $VARN_TEST_REGLOG: its own file name and its
// arguments. The tests also install it as the registration program.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VersionBlock.h"

[[gnu::section(".varn_version"), gnu::used]] const std::array<uint8_t, testhelper::BlockSize()> kVersionBlock =
    testhelper::BuildBlock();

int main(int argc, char** argv) {
  const char* log = std::getenv("VARN_TEST_REGLOG");
  if (log == nullptr) return 1;
  std::FILE* out = std::fopen(log, "a");
  if (out == nullptr) return 1;
  const char* name = std::strrchr(argv[0], '/');
  std::fputs(name != nullptr ? name + 1 : argv[0], out);
  for (int i = 1; i < argc; ++i) std::fprintf(out, " %s", argv[i]);
  std::fputc('\n', out);
  std::fclose(out);
  return 0;
}
