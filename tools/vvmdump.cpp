// vvmdump FILE: prints a compiled module file or a module library as a
// listing (the form vvmasm reads back), then checks every module as the
// loader does. Exit status 0 when all are sound; 1 when one is not, with
// "<code> <error text>: <module>: <where>" on standard error for each;
// 2 when the file cannot be read.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/ModuleListing.h"

namespace {

bool Check(const std::string& name, std::span<const uint8_t> bytes) {
  ModuleFile::Image image;
  ModuleFile::Fault fault;
  if (ModuleFile::Parse(bytes, image, fault)) return true;
  std::fprintf(stderr, "%d %s: %s: %s\n", fault.code, Basics::ErrorMessage(fault.code).c_str(),
               name.c_str(), fault.detail.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vvmdump FILE\n");
    return 2;
  }
  const std::string path = argv[1];
  std::string listing;
  if (!ModuleListing::DumpFile(path, listing)) {
    std::fprintf(stderr, "vvmdump: cannot read %s\n", path.c_str());
    return 2;
  }
  std::fwrite(listing.data(), 1, listing.size(), stdout);

  bool sound = true;
  std::vector<uint8_t> bytes;
  std::vector<ModuleFile::Member> members;
  ModuleFile::ReadFile(path, bytes);
  if (ModuleFile::IsLibrary(bytes) && ModuleFile::ReadLibrary(path, members)) {
    for (const ModuleFile::Member& m : members) sound = Check(m.name, m.bytes) && sound;
  } else {
    sound = Check(path, bytes);
  }
  return sound ? 0 : 1;
}
