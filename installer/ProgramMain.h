// The start of the installer's programs (program_main.cpp, linked into each
// program beside its own main): sets everything up, runs program, tears
// down; the exit code.
#pragma once

int RunInstallerProgram(int argc, char** argv, const char* resourceFile, int (*program)());
