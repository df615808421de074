// The start of a program built on the window framework, linked into the
// program beside its own main: the arguments, the files compiled into the
// program, the display (or, without one, the answers of the answer script
// the environment names), the resource file and the framework's modules;
// then the program's own work, and everything torn down again.
#pragma once

#include <functional>

// Runs program between the start and the end; its exit code, or 2 (with
// the reason on standard error) when the answer script or the resource
// file cannot be read.
int RunProgram(int argc, char** argv, const char* resourceFile, const std::function<int()>& program);
