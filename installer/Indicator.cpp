#include "installer/Indicator.h"

#include "installer/IndicatorInt.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"

namespace Indicator {
namespace {

ui::LRESULT FrameProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_PAINT) return ui::DefWindowProc(window, message, wParam, lParam);
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(window, ps);
  ui::RECT r;
  ui::GetClientRect(window, r);
  ui::HGDIOBJ pen = ui::SelectObject(dc, ui::GetStockObject(ui::BLACK_PEN));
  ui::HGDIOBJ brush = ui::SelectObject(dc, ui::GetStockObject(ui::NULL_BRUSH));
  ui::Rectangle(dc, 0, 0, r.right, r.bottom);
  ui::SelectObject(dc, brush);
  ui::SelectObject(dc, pen);
  ui::EndPaint(window, ps);
  return 0;
}

void RegisterFrameClass() {
  ui::WindowClass info;
  if (ui::GetClassInfo(kFrameClass, info)) return;
  info = ui::WindowClass{};
  info.className = kFrameClass;
  info.proc = FrameProc;
  info.background = ui::COLOR_BTNFACE + 1;
  info.cursor = "ARROW";
  ui::RegisterClass(info);
}

void Reset(Bar& bar, int n) {
  bar.n = n;
  bar.k = 0;
  bar.y = S().height - 2;
}

// One step: the lines from the bar's top down to the new target height
// are drawn with the frame's pen, and the display shows them at once (the
// installation does not return to the message loop until it ends).
void Step(Bar& bar, int frameId) {
  State& s = S();
  if (bar.k >= bar.n || s.window == 0) return;
  ++bar.k;
  int32_t target = s.height - bar.k * s.height / bar.n;
  ui::HWND frame = ui::GetDlgItem(s.window, frameId);
  ui::HDC dc = ui::GetDC(frame);
  for (; bar.y > target; --bar.y) {
    ui::MoveToEx(dc, 1, bar.y, nullptr);
    ui::LineTo(dc, s.width - 1, bar.y);
  }
  ui::ReleaseDC(frame, dc);
  ui::Loop().RunOnce(0);
}

}  // namespace

State& S() {
  // Lives for the process: the indicator's window and bars; Open starts them afresh, Close forgets the window.
  static State state;
  return state;
}

void Open() {
  State& s = S();
  if (s.window != 0 && ui::IsWindow(s.window)) return;
  s = State{};
  RegisterFrameClass();
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, MainWindow::Handle(), "INDICATOR")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    ui::RECT r;
    ui::GetClientRect(Dialog::GetItem(self, kGroupFrame), r);
    S().height = r.bottom;
    S().width = r.right;
  });
  if (Dialog::Execute(d)) s.window = Dialog::Window(*d);
  ui::Loop().RunOnce(0);
}

void SetGroups(int n) { Reset(S().groups, n); }

void StepGroup() { Step(S().groups, kGroupFrame); }

void SetFiles(int n) {
  State& s = S();
  Reset(s.files, n);
  if (s.window == 0) return;
  ui::HWND frame = ui::GetDlgItem(s.window, kFileFrame);
  ui::HDC dc = ui::GetDC(frame);
  ui::FillRect(dc, ui::RECT{1, 1, s.width - 1, s.height - 1}, ui::GetStockObject(ui::LTGRAY_BRUSH));
  ui::ReleaseDC(frame, dc);
}

void StepFile() { Step(S().files, kFileFrame); }

void Close() { S().window = 0; }

}  // namespace Indicator
