/*
 * Brackets the program's work with set-up and tear-down. The steps that can report an error come
 * before Framework::Start, so a failure returns 2 with neither the framework started nor the
 * program run.
 */
#include "winframe/program/ProgramMain.h"

#include <cstdio>
#include <string>

#include "foundation/TextFile.h"
#include "platform/CommandLine.h"
#include "platform/ui/core/AnswerScript.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/Framework.h"
#ifdef VARN_WITH_QT
#include "platform/ui/qt/QtDisplay.h"
#endif

int RunProgram(int argc, char** argv, const char* resourceFile, const std::function<int()>& program) {
  platform::SetArguments(argc, argv);
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
#ifdef VARN_WITH_QT
  bool display = uiqt::Attach();
#else
  bool display = false;
#endif
  std::string error;
  // With a display attached the && skips the script, so the environment is not consulted.
  if (!display && !ui::UseAnswerScriptFromEnvironment(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  if (!ui::LoadResourceFile(resourceFile, ui::kProgramInstance, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  TextFile::Init();
  Framework::Start();
  // The code is held back until the framework has stopped.
  int code = program();
  Framework::Stop();
#ifdef VARN_WITH_QT
  uiqt::Detach();
#endif
  return code;
}
