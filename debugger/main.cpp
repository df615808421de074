// The program debugger: on the display when there is one, else headless.
#include "debugger/Debugger.h"
#include "platform/ui/core/Resources.h"
#ifdef VARN_WITH_QT
#include "platform/ui/qt/QtDisplay.h"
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
