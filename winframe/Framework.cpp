/*
 * Starts the window modules in order and stops them, dialogs first.
 */
#include "winframe/Framework.h"

#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/WinUtil.h"

namespace Framework {

void Start(ui::HINSTANCE instance) {
  AWindow::Terminate();
  AWindow::Init(instance);
  MainWindow::Init();
  Alert::Init();
  Message::Init();
  Dialog::Init();
  WinUtil::Init();
}

// Dialogs end while their windows still exist; ui::Reset then removes every window.
void Stop() {
  Dialog::Terminate();
  ui::Reset();
  AWindow::Terminate();
}

}  // namespace Framework
