/*
 * Runs Remover::Main through the start-up shared with Setup, using remover.res as resource file.
 */
#include "installer/ProgramMain.h"
#include "installer/Remover.h"

int main(int argc, char** argv) { return RunInstallerProgram(argc, argv, "remover.res", Remover::Main); }
