/*
 * Runs Setup::Main through the shared start-up, which registers the rich-text box class first.
 */
#include "installer/ProgramMain.h"
#include "installer/Setup.h"

int main(int argc, char** argv) { return RunInstallerProgram(argc, argv, "setup.res", Setup::Main); }
