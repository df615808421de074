// The program debugger: on the display when there is one, else headless.
#include "debugger/Debugger.h"
#include "platform/ui/core/Resources.h"
#ifdef VARN_WITH_QT
#include "platform/ui/qt/QtDisplay.h"
#endif

#if defined(VARN_SANITIZED) && defined(VARN_WITH_QT)
// The libraries below Qt keep some storage to the end of the process (the
// font configuration's caches, the message bus): not ours, so not reported
// by the leak check of the sanitizer build.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif

int main() {
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
#ifdef VARN_WITH_QT
  uiqt::Attach();
#endif
  int code = Debugger::Main();
#ifdef VARN_WITH_QT
  uiqt::Detach();
#endif
  return code;
}
