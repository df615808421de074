/*
 * Lets one instance through, makes its frame and leaves the rest to the frame's WM_CREATE handler,
 * where open decides between the start command and the end of the program.
 */
#include "installer/ProgramWindow.h"

#include <utility>

#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/MainWindow.h"

namespace ProgramWindow {

AWindow::FrameWindow* Create(uint32_t startCommand, std::function<bool()> open, int& exitCode) {
  exitCode = 0;
  if (!AWindow::IsFirstInstance()) {
    AWindow::ActivateRunningInstance();
    return nullptr;
  }
  // Stays 1 on success too; the code has a meaning only beside a nullptr result.
  exitCode = 1;
  AWindow::FrameWindow* frame = AWindow::Create(0, 0, MainWindow::Title());
  if (frame == nullptr) return nullptr;
  MainWindow::SetFrame(frame);
  AWindow::OnMessage(*frame, ui::WM_CREATE, [startCommand, open = std::move(open)] {
    MainWindow::Update();
    if (open()) {
      ui::PostMessage(MainWindow::Handle(), ui::WM_COMMAND, startCommand, 0);
    } else {
      ui::PostQuitMessage(0);
    }
  });
  return frame;
}

void Close() {
  if (ui::IsWindow(MainWindow::Handle())) ui::DestroyWindow(MainWindow::Handle());
  MainWindow::SetFrame(nullptr);
  MainWindow::Clear();
}

}  // namespace ProgramWindow
