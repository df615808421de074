// Delver: the model inspector. Its arguments (srv:, usr:, prj:) lead to
// the login; without a display the program answers its dialogs from the
// answer script the environment names.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/TextFile.h"
#include "inspector/MainFrame.h"
#include "platform/CommandLine.h"
#include "platform/ui/core/AnswerScript.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/Registry.h"
#include "winframe/WinUtil.h"
#ifdef VARN_WITH_QT
#include "platform/ui/qt/QtDisplay.h"
#endif

int main(int argc, char** argv) {
  platform::SetArguments(argc, argv);
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
#ifdef VARN_WITH_QT
  bool display = uiqt::Attach();
#else
  bool display = false;
#endif
  std::string error;
  if (!display && !ui::UseAnswerScriptFromEnvironment(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!ui::LoadResourceFile("delver.res", ui::kProgramInstance, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  TextFile::Init();
  AWindow::Init(ui::kProgramInstance);
  MainWindow::Init();
  Alert::Init();
  Message::Init();
  Dialog::Init();
  WinUtil::Init();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  int code = MainFrame::Run(arguments);
  Dialog::Terminate();
  ui::Reset();
#ifdef VARN_WITH_QT
  uiqt::Detach();
#endif
  AWindow::Terminate();
  return code;
}
