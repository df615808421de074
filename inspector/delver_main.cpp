// Delver: the model inspector. Its arguments (srv:, usr:, prj:) lead to
// the login; without a display the program answers its dialogs from the
// answer script the environment names.
#include <string>
#include <vector>

#include "inspector/MainFrame.h"
#include "winframe/program/ProgramMain.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, "delver.res", [argc, argv] {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return MainFrame::Run(arguments);
  });
}
