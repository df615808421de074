// The compiler's outer face: compiling one module (with the modules it
// imports) from a source's lines into its module file, the compile switches,
// and the entry point of Make. Everything here is free of windows; the
// development environment hands in its source window's lines, the
// command-line compiler a file's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/WFlexer.h"

namespace WFcompiler {

// The symbol table with the reserved words; called once at program start
// (the compile entry points call it when it was not).
void Init();

// The compile switches (include debug and skip #debug exclude each other:
// switching one on switches the other off).
void SetIncludeDebug(bool on);
void SetSkipDebug(bool on);

enum class Outcome {
  kNotCompiled,  // no source file name: an untitled window is not compiled
  kErrors,       // the error list holds errors; nothing was written
  kWritten,      // the module file was written (the list may hold warnings)
  kWriteFailed,  // no errors, but the module file could not be written
};

// Compiles the module whose lines source gives; sourcePath names the source
// (messages, the source record, and the module file "System/<module>.vvm"
// beside it). moduleName receives the module's name. The error list holds
// the messages afterwards.
Outcome CompileCurrent(WFlexer::LineSource& source, std::string_view sourcePath,
                       std::string& moduleName);
// True when the list holds no error and the module file was written.
bool CompileForMake(WFlexer::LineSource& source, std::string_view sourcePath,
                    std::string& moduleName);
// CompileCurrent on a file's lines; kNotCompiled when it cannot be read.
Outcome CompileFile(const std::string& sourcePath, std::string& moduleName);
// Compiles a source text without writing anything: bytes receives the
// module file's bytes. False when the source has errors. For tests and tools
// that want a module in memory; imports are found as for any compile.
bool CompileToBytes(std::string_view text, std::string_view sourcePath, std::string& bytes);

// The file the last compile wrote (or would have written).
const std::string& ModuleFile();

// Called with an imported source's file when its import failed, once per
// compile (the development environment opens it in a window).
using ImportFailedHook = void (*)(std::string_view file);
void InstallImportFailedHook(ImportFailedHook hook);

// The parser's entry points (used by the compile above).
void CompileModule(std::string& name, int32_t expected);
bool CompileImport(const WFlexer::TokenRecord& name, int32_t module);
void CompileDeclarations(bool main);

}  // namespace WFcompiler
