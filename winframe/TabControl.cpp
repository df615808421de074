/*
 * Runs a window class that draws a row of tabs and keeps one of them current. TabProc finds the
 * window's State in a shared map, which WM_CREATE fills and WM_DESTROY empties, and answers
 * messages from it. Clicks and arrow keys go through Choose, which asks and tells the parent by
 * WM_NOTIFY, while TCM_SETCURSEL changes the tab without telling it. Tab positions are not stored:
 * painting, hit tests and TCM_GETITEMRECT measure them afresh with TabRect. Register must run
 * before such a window can be created.
 */
#include "winframe/TabControl.h"

#include <map>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"

namespace TabControl {
namespace {

struct Tab {
  std::string text;
  ui::LPARAM value = 0;
};

// The current index is -1 exactly while there are no tabs; the insert and delete messages keep it
// so.
struct State {
  std::vector<Tab> tabs;
  int32_t current = -1;
};

// The state of every tab control, by window (handles are never reused).
std::map<ui::HWND, State>& States() {
  // Lives for the process: each tab control's entry from its WM_CREATE to its WM_DESTROY.
  static std::map<ui::HWND, State> states;
  return states;
}

State* StateOf(ui::HWND window) {
  auto found = States().find(window);
  return found != States().end() ? &found->second : nullptr;
}

int32_t Count(const State& s) { return static_cast<int32_t>(s.tabs.size()); }

// The width of a tab: its text measured in the control's font, padded.
int32_t TabWidth(ui::HWND window, const std::string& text) {
  ui::HDC dc = ui::GetDC(window);
  ui::HGDIOBJ old = ui::SelectObject(dc, ui::GetStockObject(ui::DEFAULT_GUI_FONT));
  ui::SIZE size;
  // A text that cannot be measured counts as zero wide, which leaves a tab of 12 pixels; a text of
  // 30 pixels gives 30 + 2 * 6 = 42.
  if (!ui::GetTextExtentPoint(dc, text, size)) size.cx = 0;
  ui::SelectObject(dc, old);
  ui::ReleaseDC(window, dc);
  return size.cx + 2 * kPadding;
}

// The rectangle of tab index in the row; false for an index without a tab.
bool TabRect(ui::HWND window, const State& s, int32_t index, ui::RECT& rect) {
  if (index < 0 || index >= Count(s)) return false;
  int32_t left = 0;
  // Tabs lie side by side from 0, so the left edge is the sum of the widths before it: with widths
  // 42 and 50, tab 1 spans 42 to 92.
  for (int32_t i = 0; i < index; ++i) left += TabWidth(window, s.tabs[static_cast<size_t>(i)].text);
  rect = ui::RECT{left, 0, left + TabWidth(window, s.tabs[static_cast<size_t>(index)].text), kRowHeight};
  return true;
}

// The display area of a window rectangle, and the reverse.
void Adjust(bool larger, ui::RECT& rect) {
  // A window rectangle {0, 0, 200, 100} gives the display area {2, 22, 198, 98}, and the larger
  // branch turns that back into the first.
  if (larger) {
    rect.left -= kBorder;
    rect.top -= kRowHeight + kBorder;
    rect.right += kBorder;
    rect.bottom += kBorder;
  } else {
    rect.left += kBorder;
    rect.top += kRowHeight + kBorder;
    rect.right -= kBorder;
    rect.bottom -= kBorder;
  }
}

ui::LRESULT Notify(ui::HWND window, int32_t code) {
  ui::NMHDR hdr;
  hdr.hwndFrom = window;
  hdr.idFrom = static_cast<uintptr_t>(ui::GetWindowLong(window, ui::GWL_ID));
  hdr.code = code;
  // SendMessage returns after the parent has handled the notification, so the header on the stack
  // outlives its use.
  return ui::SendMessage(ui::GetParent(window), ui::WM_NOTIFY, hdr.idFrom, reinterpret_cast<ui::LPARAM>(&hdr));
}

// The user chose a tab: asked, changed, told.
void Choose(ui::HWND window, int32_t index) {
  State* s = StateOf(window);
  // An index without a tab is ignored, which lets the arrow keys pass current - 1 or current + 1
  // unchecked and stop at the ends.
  if (s == nullptr || index < 0 || index >= Count(*s) || index == s->current) return;
  if (Notify(window, TCN_SELCHANGING) != 0) return;
  s = StateOf(window);  // the parent may have changed the tabs meanwhile
  if (s == nullptr || index >= Count(*s)) return;
  s->current = index;
  ui::InvalidateRect(window, nullptr, true);
  // Nothing may use s after this, as the parent can destroy the control while it is being told.
  Notify(window, TCN_SELCHANGE);
}

void Paint(ui::HWND window, const State& s) {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(window, ps);
  if (dc == 0) return;
  ui::RECT client;
  ui::GetClientRect(window, client);
  ui::FillRect(dc, client, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
  ui::HGDIOBJ oldFont = ui::SelectObject(dc, ui::GetStockObject(ui::DEFAULT_GUI_FONT));
  ui::HPEN dark = ui::CreatePen(ui::PS_SOLID, 1, ui::GetSysColor(ui::COLOR_BTNSHADOW));
  ui::HGDIOBJ oldPen = ui::SelectObject(dc, dark);
  auto line = [dc](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    ui::MoveToEx(dc, x1, y1, nullptr);
    ui::LineTo(dc, x2, y2);
  };
  // The frame of the display area, open under the current tab.
  ui::RECT current{0, 0, 0, 0};
  // Without a current tab the rectangle keeps its zeros, and the two lines below join into an
  // unbroken one.
  TabRect(window, s, s.current, current);
  line(0, kRowHeight, current.left, kRowHeight);
  line(current.right, kRowHeight, client.right - 1, kRowHeight);
  line(client.right - 1, kRowHeight, client.right - 1, client.bottom - 1);
  line(client.right - 1, client.bottom - 1, 0, client.bottom - 1);
  line(0, client.bottom - 1, 0, kRowHeight);
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_BTNTEXT));
  for (int32_t i = 0; i < Count(s); ++i) {
    ui::RECT r;
    TabRect(window, s, i, r);
    // The current tab stands two pixels higher than the others.
    int32_t top = i == s.current ? 0 : 2;
    line(r.left, kRowHeight, r.left, top);
    line(r.left, top, r.right - 1, top);
    line(r.right - 1, top, r.right - 1, kRowHeight);
    ui::RECT text{r.left, top, r.right, kRowHeight};
    ui::DrawText(dc, s.tabs[static_cast<size_t>(i)].text, text, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
  }
  // The pen must be out of the device context before it is deleted.
  ui::SelectObject(dc, oldPen);
  ui::DeleteObject(dark);
  ui::SelectObject(dc, oldFont);
  ui::EndPaint(window, ps);
}

ui::LRESULT TabProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  State* s = StateOf(window);
  switch (message) {
    case ui::WM_CREATE:
      // s was looked up before this entry existed, so it is null here and the map has to be used.
      States()[window] = State{};
      return 0;
    case ui::WM_DESTROY:
      States().erase(window);
      return 0;
    default:
      break;
  }
  if (s == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case TCM_GETITEMCOUNT:
      return Count(*s);
    case TCM_INSERTITEM: {
      const auto* item = reinterpret_cast<const TCITEM*>(lParam);
      if (item == nullptr) return -1;
      auto index = static_cast<int32_t>(wParam);
      if (index < 0) return -1;
      // An index past the end appends; a negative one was refused above.
      if (index > Count(*s)) index = Count(*s);
      Tab tab;
      if (item->mask & TCIF_TEXT) tab.text = item->text;
      if (item->mask & TCIF_PARAM) tab.value = item->lParam;
      s->tabs.insert(s->tabs.begin() + index, tab);
      if (s->current < 0) {
        s->current = 0;
      } else if (index <= s->current) {
        // A tab inserted at or before the current one pushes it right: with tab 1 current,
        // inserting at 1 makes it tab 2, so the same tab stays current.
        ++s->current;
      }
      ui::InvalidateRect(window, nullptr, true);
      return index;
    }
    case TCM_GETITEM:
    case TCM_SETITEM: {
      auto* item = reinterpret_cast<TCITEM*>(lParam);
      auto index = static_cast<int32_t>(wParam);
      if (item == nullptr || index < 0 || index >= Count(*s)) return 0;
      Tab& tab = s->tabs[static_cast<size_t>(index)];
      if (message == TCM_GETITEM) {
        if (item->mask & TCIF_TEXT) item->text = tab.text;
        if (item->mask & TCIF_PARAM) item->lParam = tab.value;
      } else {
        if (item->mask & TCIF_TEXT) tab.text = item->text;
        if (item->mask & TCIF_PARAM) tab.value = item->lParam;
        ui::InvalidateRect(window, nullptr, true);
      }
      return 1;
    }
    case TCM_DELETEITEM: {
      auto index = static_cast<int32_t>(wParam);
      if (index < 0 || index >= Count(*s)) return 0;
      s->tabs.erase(s->tabs.begin() + index);
      if (s->tabs.empty()) {
        s->current = -1;
      } else if (index < s->current || s->current >= Count(*s)) {
        // Deleting before the current tab moves its index down by one, and deleting a current last
        // tab picks the one before it: of three tabs with 2 current, deleting 2 leaves 1. Deleting
        // a current tab elsewhere keeps the index, so its right neighbour becomes current.
        --s->current;
      }
      ui::InvalidateRect(window, nullptr, true);
      return 1;
    }
    case TCM_DELETEALLITEMS:
      s->tabs.clear();
      s->current = -1;
      ui::InvalidateRect(window, nullptr, true);
      return 1;
    case TCM_GETCURSEL:
      return s->current;
    case TCM_SETCURSEL: {
      auto index = static_cast<int32_t>(wParam);
      if (index < 0 || index >= Count(*s)) return -1;
      int32_t previous = s->current;
      // There is no Notify on this path, so a parent can send the message from its own WM_NOTIFY
      // handler without being called again.
      s->current = index;
      if (previous != index) ui::InvalidateRect(window, nullptr, true);
      return previous;
    }
    case TCM_GETITEMRECT: {
      auto* rect = reinterpret_cast<ui::RECT*>(lParam);
      return rect != nullptr && TabRect(window, *s, static_cast<int32_t>(wParam), *rect) ? 1 : 0;
    }
    case TCM_ADJUSTRECT: {
      auto* rect = reinterpret_cast<ui::RECT*>(lParam);
      if (rect != nullptr) Adjust(wParam != 0, *rect);
      return 0;
    }
    case ui::WM_PAINT:
      Paint(window, *s);
      return 0;
    case ui::WM_LBUTTONDOWN: {
      ui::SetFocus(window);
      const int32_t x = static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lParam)));
      const int32_t y = static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lParam)));
      for (int32_t i = 0; i < Count(*s); ++i) {
        ui::RECT r;
        if (TabRect(window, *s, i, r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
          // The loop has to end here, because the parent's handlers may have changed or removed
          // the state s points to.
          Choose(window, i);
          break;
        }
      }
      return 0;
    }
    case ui::WM_KEYDOWN:
      if (wParam == ui::VK_LEFT) Choose(window, s->current - 1);
      if (wParam == ui::VK_RIGHT) Choose(window, s->current + 1);
      return 0;
    case ui::WM_GETDLGCODE:
      return 0x0001;  // DLGC_WANTARROWS
    default:
      break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

void Register() {
  ui::WindowClass info;
  // A class that is already there is left alone, so a second call does nothing.
  if (ui::GetClassInfo(kClassName, info)) return;
  info = ui::WindowClass{};
  info.className = kClassName;
  info.proc = TabProc;
  info.background = ui::COLOR_BTNFACE + 1;
  info.cursor = "ARROW";
  ui::RegisterClass(info);
}

}  // namespace TabControl
