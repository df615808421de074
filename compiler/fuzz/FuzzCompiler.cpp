// libFuzzer target for the scanner and the parser: any input must end in a
// compile of its own (no crash, no hang), and whatever module it compiles
// to must pass the loader's checks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compiler/WFcompiler.h"
#include "vm/code/ModuleFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte picks the switches, the rest is the source.
  uint8_t switches = size > 0 ? data[0] : 0;
  if (size > 0) text.remove_prefix(1);
  WFcompiler::SetSkipDebug((switches & 2) != 0);
  WFcompiler::SetIncludeDebug((switches & 1) != 0);
  std::string bytes;
  if (WFcompiler::CompileToBytes(text, "/fuzz/F.kdl", bytes)) {
    ModuleFile::Image image;
    ModuleFile::Fault fault;
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!ModuleFile::Parse(b, image, fault)) std::abort();
  }
  return 0;
}
