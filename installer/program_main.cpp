// What Setup and the Remover do around their own work: the program's start
// of the window framework, and the rich-text box their dialogs show.
#include "installer/ProgramMain.h"

#include "platform/ui/core/RichEditControl.h"
#include "winframe/program/ProgramMain.h"

int RunInstallerProgram(int argc, char** argv, const char* resourceFile, int (*program)()) {
  return RunProgram(argc, argv, resourceFile, [program] {
    ui::RegisterRichEditClass();  // the rich-text box, as a program loads it at start
    return program();
  });
}
