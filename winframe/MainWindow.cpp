#include "winframe/MainWindow.h"

#include "platform/ui/core/Menu.h"
#include "winframe/AWindow.h"

namespace MainWindow {
namespace {

// Title and class name fields: 40 characters.
constexpr size_t kNameSize = 40;

struct Module {
  AWindow::FrameWindow* frame = nullptr;
  ui::HWND window = 0;
  ui::HMENU menu = 0;
  std::string title;
  std::string className;
  bool componentsStarted = false;
};

Module& M() {
  // Lives for the process: the main frame and its names; Reset (through Init) forgets the frame.
  static Module module;
  return module;
}

}  // namespace

void Init() {
  Reset();
  M().componentsStarted = true;  // nothing to start on this system; it never fails
}

void Reset() {
  Module& m = M();
  ui::LoadString(ui::kProgramInstance, 3, m.title);
  ui::LoadString(ui::kProgramInstance, 2, m.className);
  if (m.title.size() > kNameSize) m.title.resize(kNameSize);
  if (m.className.size() > kNameSize) m.className.resize(kNameSize);
  m.frame = nullptr;
  m.window = 0;
  m.menu = 0;
}

void Update() {
  Module& m = M();
  if (m.frame == nullptr) return;
  m.window = AWindow::Handle(*m.frame);
  m.menu = AWindow::Menu(*m.frame);
}

void Clear() { M().window = 0; }

void SetFrame(AWindow::FrameWindow* frame) { M().frame = frame; }
AWindow::FrameWindow* Frame() { return M().frame; }
ui::HWND Handle() { return M().window; }
ui::HMENU Menu() { return M().menu; }
const std::string& Title() { return M().title; }
const std::string& ClassName() { return M().className; }
bool ComponentsStarted() { return M().componentsStarted; }

}  // namespace MainWindow
