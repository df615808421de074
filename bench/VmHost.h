// The virtual machine set up for a benchmark as the server sets it up: a
// project folder of its own with System and Models, the symbol table and
// the code store ready, and modules compiled from source into System.
#pragma once

#include <errno.h>  // program_invocation_short_name
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bench/Harness.h"
#include "compiler/WFcompiler.h"
#include "network/VKbasic.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/code/ModuleFile.h"

namespace bench {

// The project folder of this process's virtual machine.
inline std::string vmFolder;

// Makes <temp>/varn-<name>-<pid>/{System,Models} and starts the machine
// with every client's folders there.
inline void StartVm(const std::string& name) {
  vmFolder = (std::filesystem::temp_directory_path() / ("varn-" + name + "-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(vmFolder + "/System");
  std::filesystem::create_directories(vmFolder + "/Models");
  VKbasic::Init();
  VKsymbol::Init();
  VKcode::Init();
  VMexec::Init();
  VMclient::Hooks hooks;
  hooks.systemFolder = [](const ClientRecord*) { return vmFolder + "/System/"; };
  hooks.defaultSystemFolder = [] { return vmFolder + "/System/"; };
  hooks.modelsFolder = [](const ClientRecord*) { return vmFolder + "/Models/"; };
  VMclient::InstallHooks(hooks);
}

// Compiles `source` (with the debug records when `debug`) into
// System/<module>.vvm; dies when it does not compile or cannot be written.
inline void InstallModule(const std::string& module, std::string_view source, bool debug = false) {
  WFcompiler::SetIncludeDebug(debug);
  std::string bytes;
  const bool compiled = WFcompiler::CompileToBytes(source, "/bench/" + module + ".kdl", bytes);
  WFcompiler::SetIncludeDebug(false);
  if (!compiled) Die(program_invocation_short_name, "the module " + module + " does not compile");
  if (!ModuleFile::SaveFile(vmFolder + "/System/" + module + ".vvm",
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) {
    Die(program_invocation_short_name, "cannot write the module file " + module + ".vvm");
  }
}

}  // namespace bench
