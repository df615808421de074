// The compiler's commands on the active source window: compile it (with
// the Errors dialog for its messages), compile it for Make, the listing
// switch with its check mark, and writing the module's definition into a
// new window.
#pragma once

#include <string>

#include "compiler/WFcompiler.h"

namespace EditorCompile {

// Module start: the compiler's reserved words, its hooks into the windows.
void Init();

// Command 41.
void CompileCommand();
// Compiles the active source window; kNotCompiled without one or for an
// untitled one (no message then).
WFcompiler::Outcome CompileCurrent(std::string& moduleName);
// True when the list holds no error and the module file was written.
bool CompileForMake(std::string& moduleName);
// Command 43 and its check mark.
void ToggleListing();
// Command 46.
void WriteDefinitionCommand();

}  // namespace EditorCompile
