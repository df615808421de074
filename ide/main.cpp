// The development environment wrenfold.
#include "ide/Wrenfold.h"
#include "platform/ui/core/Resources.h"
#if defined(VARN_WITH_QT)
#include "platform/ui/qt/QtDisplay.h"
#endif

int main(int argc, char** argv) {
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
#if defined(VARN_WITH_QT)
  uiqt::Attach();
#endif
  // The exit code is kept so that Detach can still run after Main and before the process ends.
  int code = Wrenfold::Main(argc, argv);
#if defined(VARN_WITH_QT)
  uiqt::Detach();
#endif
  return code;
}
