/*
 * Turns a dialog control into a clickable link by swapping its window procedure. Create makes a
 * heap record, Subclass ties it to the control, and LinkProc then finds it again through the
 * window property on each message, painting and opening the target itself and leaving the rest to
 * the previous procedure. The property holds a bare pointer, so the record must stay alive and in
 * place until Restore or Dispose has unhooked it.
 */
#include "winframe/button.h"

#include <algorithm>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/ShellOpen.h"
#include "winframe/WinMessage.h"

namespace button {
namespace {

// Longest link text and target.
constexpr size_t kTextSize = 260;

BitmapButton* Info(ui::HWND window) { return reinterpret_cast<BitmapButton*>(ui::GetProp(window, "INFO")); }

void PaintLink(ui::HWND window, BitmapButton&) {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(window, ps);
  if (dc == 0) return;
  ui::RECT client;
  ui::GetClientRect(window, client);
  ui::FillRect(dc, client, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
  std::string text = ui::GetWindowText(window);
  if (text.size() > kTextSize) text.resize(kTextSize);
  ui::LOGFONT lf;
  lf.lfHeight = 13;
  lf.lfFaceName = "MS Sans Serif";
  ui::HFONT font = ui::CreateFontIndirect(lf);
  ui::HGDIOBJ oldFont = ui::SelectObject(dc, font);
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::SetTextColor(dc, kLinkColor);
  ui::TextOut(dc, 0, 0, text);
  ui::SIZE size;
  ui::GetTextExtentPoint(dc, text, size);
  ui::HGDIOBJ oldPen = ui::SelectObject(dc, WinMessage::RedPen());
  ui::MoveToEx(dc, 0, size.cy, nullptr);
  // LineTo leaves out its end point, hence the + 1: a text 40 wide is underlined from 0 to 40.
  ui::LineTo(dc, size.cx + 1, size.cy);
  // The old objects go back first, because GDI cannot properly delete a font still selected into a
  // device context.
  ui::SelectObject(dc, oldPen);
  ui::SelectObject(dc, oldFont);
  ui::DeleteObject(font);
  ui::EndPaint(window, ps);
}

}  // namespace

BitmapButton* Create(int kind, int id, bool enabled, std::string_view bitmap, std::string_view secondBitmap) {
  auto* b = new BitmapButton;
  b->kind = kind;
  b->id = id;
  b->enabled = enabled;
  if (kind == kLink) {
    b->target = std::string(bitmap.substr(0, kTextSize));
  } else {
    if (!bitmap.empty()) b->normal = ui::LoadBitmap(ui::ResourceInstance(), bitmap);
    if (!secondBitmap.empty()) b->second = ui::LoadBitmap(ui::ResourceInstance(), secondBitmap);
  }
  return b;
}

ui::LRESULT LinkProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  BitmapButton* b = Info(window);
  // Subclass installs this procedure before it sets the property, so a message may arrive with no
  // record yet.
  if (b == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_PAINT:
      PaintLink(window, *b);
      return 0;
    case ui::WM_MOUSEMOVE:
      ui::SetCursor(ui::LoadCursor(0, ui::IDC_HAND));
      return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_UI_CLICK: {
      // An empty target is resolved at click time, so the link follows later changes of the
      // control's text.
      std::string target = b->target.empty() ? ui::GetWindowText(window) : b->target;
      ShellOpen::Open(target);
      return 0;
    }
    default:
      return ui::CallWindowProc(b->previous, window, message, wParam, lParam);
  }
}

bool Subclass(ui::HWND dialogWindow, BitmapButton& record) {
  ui::HWND control = ui::GetDlgItem(dialogWindow, record.id);
  // Kinds other than kLink are refused even when the control exists, and the record stays
  // unchanged.
  if (control == 0 || record.kind != kLink) return false;
  record.control = control;
  record.dialog = dialogWindow;
  record.previous = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLong(control, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(&LinkProc)));
  ui::SetProp(control, "INFO", reinterpret_cast<intptr_t>(&record));
  ui::RECT client;
  ui::GetClientRect(control, client);
  ui::BITMAP size;
  // A bitmap smaller both ways is centred: 20 x 10 in a client area of 100 x 40 gives 40, 15, 20,
  // 10. Otherwise the whole client area is used.
  if (record.normal != 0 && ui::GetBitmapSize(record.normal, size) && size.bmWidth < client.right &&
      size.bmHeight < client.bottom) {
    record.bitmap = ui::RECT{(client.right - size.bmWidth) / 2, (client.bottom - size.bmHeight) / 2, size.bmWidth,
                             size.bmHeight};
  } else {
    record.bitmap = ui::RECT{0, 0, client.right, client.bottom};
  }
  ui::InvalidateRect(control, nullptr, true);
  return true;
}

void Restore(BitmapButton& record) {
  // Does nothing for a record never attached or a control already destroyed, so Dispose can call
  // it in any state.
  if (record.control == 0 || !ui::IsWindow(record.control)) return;
  if (record.previous != nullptr) {
    ui::SetWindowLong(record.control, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(record.previous));
  }
  ui::RemoveProp(record.control, "INFO");
  record.control = 0;
}

void Dispose(BitmapButton*& record) {
  if (record == nullptr) return;
  // Must come before the delete, or LinkProc would follow the property to freed memory.
  Restore(*record);
  if (record->normal != 0) ui::DeleteObject(record->normal);
  if (record->second != 0) ui::DeleteObject(record->second);
  delete record;
  record = nullptr;
}

ui::HBRUSH SystemColorBrush(int index) { return ui::GetSysColorBrush(index); }

}  // namespace button
