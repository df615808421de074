#include "inspector/BrowserWindow.h"

#include <cstdlib>
#include <string>

#include "inspector/LinkViews.h"
#include "inspector/NodeDialogs.h"
#include "inspector/Toolbars.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/WinUtil.h"

namespace BrowserWindow {

namespace {

constexpr std::string_view kClassName = "Delver:Browser";
constexpr std::string_view kRecordProperty = "Browser";
constexpr int kViewMenu = 1;

// The drawing of an item: 16 pixels per level, a 12-pixel box, the text
// 17 pixels right of the box's left edge.
constexpr int32_t kLevelWidth = 16;
constexpr int32_t kBox = 12;
constexpr int32_t kTextOffset = 17;
constexpr ui::COLORREF kBoxColour = ui::RGB(255, 255, 0);
constexpr ui::COLORREF kGrey = ui::RGB(128, 128, 128);
constexpr ui::COLORREF kRed = ui::RGB(255, 0, 0);

// Dragging a node to another parent: a press held for 200 ms starts it;
// moves of more than 7 pixels up or down select the item under the
// pointer; the release drops the node there.
constexpr uintptr_t kDragTimer = 1;
constexpr uint32_t kDragDelay = 200;
constexpr int32_t kHysteresis = 7;
constexpr std::string_view kListProcProperty = "ListProc";
constexpr std::string_view kImagesProperty = "Images";
constexpr std::string_view kLanguageProperty = "LanguageMenu";  // set once the menu has it
constexpr int kToolbarId = 101;

struct Drag {
  bool down = false;      // the left button is pressed in a list
  bool dragging = false;
  int32_t dragged = -1;   // index of the dragged item
  int32_t lastY = 0;
  bool moved = false;     // lastY holds a handled position
  ui::POINT press;        // where the button went down, in the list
};

struct ModuleState {
  ui::HFONT font = 0;
  Drag drag;
};

ModuleState& M() {
  // Lives for the process: the lists' font (SetFont) and the drag under way, which ends with the button.
  static ModuleState state;
  return state;
}

BrowserRec* Record(ui::HWND window) {
  return reinterpret_cast<BrowserRec*>(ui::GetProp(window, kRecordProperty));
}

int32_t RowHeight(ui::HWND list) {
  ui::HDC dc = ui::GetDC(list);
  ui::HGDIOBJ old = M().font != 0 ? ui::SelectObject(dc, M().font) : 0;
  ui::TEXTMETRIC metrics;
  ui::GetTextMetrics(dc, metrics);
  if (old != 0) ui::SelectObject(dc, old);
  ui::ReleaseDC(list, dc);
  return metrics.tmHeight + metrics.tmExternalLeading;
}

// The height of the browser's toolbar, above its list.
int32_t ToolbarHeight(ui::HWND window) {
  ui::HWND toolbar = ui::GetDlgItem(window, kToolbarId);
  return toolbar != 0 ? WinUtil::ToolbarHeight(toolbar) : 0;
}

void Line(ui::HDC dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  ui::MoveToEx(dc, x1, y1, nullptr);
  ui::LineTo(dc, x2, y2);
}

// The caption: "Browser - model".
void SetCaption(BrowserRec& browser) {
  ui::HWND window = Window(browser);
  if (window != 0) ui::SetWindowText(window, "Browser - " + browser.model.name);
}

void BuildLanguageMenu(BrowserRec& browser) {
  ui::HWND window = Window(browser);
  if (window == 0 || browser.languages.empty()) return;
  ui::HMENU view = ui::GetSubMenu(ui::GetMenu(window), kViewMenu);
  ui::HMENU languages = ui::CreatePopupMenu();
  for (size_t i = 0; i < browser.languages.size(); ++i) {
    uint32_t id = V3browser::kFirstLanguage + static_cast<uint32_t>(i);
    ui::AppendMenu(languages, ui::MF_STRING | (id == browser.checkedLanguage ? ui::MF_CHECKED : 0), id,
                   browser.languages[i]);
  }
  ui::AppendMenu(view, ui::MF_SEPARATOR, 0, "");
  ui::AppendMenu(view, ui::MF_POPUP, static_cast<uintptr_t>(languages), "&Language");
}

void CheckLanguage(BrowserRec& browser) {
  ui::HWND window = Window(browser);
  if (window == 0) return;
  for (size_t i = 0; i < browser.languages.size(); ++i) {
    uint32_t id = V3browser::kFirstLanguage + static_cast<uint32_t>(i);
    ui::CheckMenuItem(ui::GetMenu(window), id,
                      ui::MF_BYCOMMAND | (id == browser.checkedLanguage ? ui::MF_CHECKED : ui::MF_UNCHECKED));
  }
}

// The progress of long listings: the modeless "PROGRESS" dialog with the
// main window and the browser disabled.
void InstallProgress(BrowserRec& browser) {
  BrowserRec* b = &browser;
  auto dialog = std::make_shared<Dialog::DialogBox*>(nullptr);
  browser.list.progress.begin = [b, dialog](size_t count) {
    if (!Dialog::CreateModeless(*dialog, Window(*b), "PROGRESS")) return;
    Dialog::DisableClose(*dialog);
    Dialog::Execute(*dialog);
    ui::SendMessage(Dialog::GetItem(**dialog, 200), ui::PBM_SETRANGE, 0,
                    ui::MAKELPARAM(0, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count)));
    ui::EnableWindow(MainWindow::Handle(), false);
    ui::EnableWindow(Window(*b), false);
  };
  browser.list.progress.step = [dialog] {
    if (*dialog != nullptr) ui::SendMessage(Dialog::GetItem(**dialog, 200), ui::PBM_DELTAPOS, 1, 0);
    return true;
  };
  browser.list.progress.end = [b, dialog] {
    if (*dialog == nullptr) return;
    ui::EnableWindow(MainWindow::Handle(), true);
    ui::EnableWindow(Window(*b), true);
    Dialog::End(*dialog, true);
    *dialog = nullptr;
    ui::SetFocus(List(*b));
  };
}

// Expand branch under the modeless "STOPEXPAND" dialog: each expanded
// item steps its bar, pending messages run, "Stop" ends the walk.
void ExpandBranch(BrowserRec& browser) {
  Dialog::DialogBox* dialog = nullptr;
  bool stop = false;
  V3list::Progress saved = browser.list.progress;
  if (Dialog::CreateModeless(dialog, Window(browser), "STOPEXPAND")) {
    Dialog::OnCommandSimple(*dialog, 3, [&stop] { stop = true; });
    Dialog::Execute(dialog);
    ui::EnableWindow(MainWindow::Handle(), false);
    ui::EnableWindow(Window(browser), false);
  }
  browser.list.progress = V3list::Progress{};
  browser.list.progress.step = [&stop, &dialog] {
    if (dialog != nullptr) {
      ui::SendMessage(Dialog::GetItem(*dialog, 200), ui::PBM_DELTAPOS, 1, 0);
      Dialog::PumpMessages(dialog);
    }
    return !stop;
  };
  V3list::ExpandBranch(browser.list);
  browser.list.progress = saved;
  if (dialog != nullptr) {
    ui::EnableWindow(MainWindow::Handle(), true);
    ui::EnableWindow(Window(browser), true);
    Dialog::End(dialog, true);
  }
}

// The window's placement becomes the one for the next browser.
void Placed(ui::HWND window, BrowserRec& browser) {
  ui::RECT r;
  if (ui::GetWindowRect(window, r)) {
    BrowserOpen::Placed(browser, Delver::Placement{r.left, r.top, r.right - r.left, r.bottom - r.top});
  }
}

// The list's own procedure, watched for the left button.
ui::LRESULT ListProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto proc = reinterpret_cast<ui::WNDPROC>(ui::GetProp(list, kListProcProperty));
  if (message == ui::WM_LBUTTONDOWN) {
    M().drag.down = true;
    M().drag.press.x = static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lParam)));
    M().drag.press.y = static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lParam)));
    ui::SetTimer(ui::GetParent(list), kDragTimer, kDragDelay, nullptr);
  } else if (message == ui::WM_LBUTTONUP) {
    M().drag.down = false;
  }
  return proc != nullptr ? ui::CallWindowProc(proc, list, message, wParam, lParam)
                         : ui::DefWindowProc(list, message, wParam, lParam);
}

void StartDrag(ui::HWND window, BrowserRec& browser) {
  ui::KillTimer(window, kDragTimer);
  Drag& drag = M().drag;
  if (!drag.down || drag.dragging || browser.list.selected < 0) return;
  drag.dragging = true;
  drag.dragged = browser.list.selected;
  drag.moved = false;
  ui::EnableWindow(ui::GetDlgItem(window, kListId), false);
  ui::SetCapture(window);
}

void DragTo(ui::HWND window, BrowserRec& browser, int32_t y) {
  Drag& drag = M().drag;
  if (drag.moved && std::abs(y - drag.lastY) <= kHysteresis) return;
  drag.lastY = y;
  drag.moved = true;
  ui::HWND list = ui::GetDlgItem(window, kListId);
  int32_t height = RowHeight(list);
  if (height <= 0 || y < 0) return;
  y -= ToolbarHeight(window);  // the pointer relative to the list
  if (y < 0) return;
  int32_t index = static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETTOPINDEX, 0, 0)) + y / height;
  if (index >= V3list::Count(browser.list)) return;
  browser.list.selected = index;
  ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
}

void EndDrag(ui::HWND window, BrowserRec& browser) {
  Drag& drag = M().drag;
  drag.down = false;
  if (!drag.dragging) return;
  drag.dragging = false;
  ui::ReleaseCapture();
  ui::HWND list = ui::GetDlgItem(window, kListId);
  ui::EnableWindow(list, true);
  ui::SetFocus(list);
  if (browser.list.selected != drag.dragged) V3browser::Drop(browser, drag.dragged, browser.list.selected);
  Refresh(browser);
}

// A click that selected an item inside its box toggles it.
void ClickInBox(ui::HWND list, BrowserRec& browser) {
  if (!M().drag.down || browser.list.selected < 0) return;
  const ui::POINT& point = M().drag.press;
  ui::RECT rect;
  ui::SendMessage(list, ui::LB_GETITEMRECT, static_cast<ui::WPARAM>(browser.list.selected),
                  reinterpret_cast<ui::LPARAM>(&rect));
  if (point.y < rect.top || point.y >= rect.bottom) return;
  if (V3list::ToggleAtClick(browser.list, point.x)) Refresh(browser);
}

ui::LRESULT BrowserProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  BrowserRec* browser = Record(window);
  switch (message) {
    case ui::WM_SIZE: {
      ui::HWND list = ui::GetDlgItem(window, kListId);
      int32_t top = ToolbarHeight(window);
      if (list != 0) ui::MoveWindow(list, 0, top, ui::LOWORD(lParam), ui::HIWORD(lParam) - top, true);
      if (browser != nullptr && wParam == ui::SIZE_RESTORED) Placed(window, *browser);
      return 0;
    }
    case ui::WM_MOVE:
      if (browser != nullptr && !ui::IsIconic(window) && !ui::IsZoomed(window)) Placed(window, *browser);
      return 0;
    case ui::WM_ACTIVATE:
      if (browser != nullptr && ui::LOWORD(wParam) != ui::WA_INACTIVE) {
        ui::SetFocus(ui::GetDlgItem(window, kListId));
        BrowserOpen::Activated(*browser);
      }
      return 0;
    case ui::WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
      measure->itemHeight = static_cast<ui::UINT>(RowHeight(ui::GetDlgItem(window, kListId)));
      return 1;
    }
    case ui::WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
      if (browser == nullptr || draw->itemID >= browser->list.items.size()) return 1;
      ui::HDC dc = static_cast<ui::HDC>(draw->hDC);
      ui::HGDIOBJ old = M().font != 0 ? ui::SelectObject(dc, M().font) : 0;
      DrawItem(dc, draw->rcItem, browser->list.items[draw->itemID], (draw->itemState & ui::ODS_SELECTED) != 0);
      if (old != 0) ui::SelectObject(dc, old);
      return 1;
    }
    case ui::WM_INITMENUPOPUP: {
      if (browser == nullptr) break;
      bool system = Delver::S().hasFocus && (Delver::S().focus.flags & Delver::kSystemNode) != 0;
      for (uint32_t id : {217u, 218u, 219u, 241u, 242u}) {
        ui::EnableMenuItem(ui::GetMenu(window), id, ui::MF_BYCOMMAND | (system ? ui::MF_GRAYED : ui::MF_ENABLED));
      }
      return 0;
    }
    case ui::WM_COMMAND:
      if (browser == nullptr) break;
      if (ui::LOWORD(wParam) == kListId) {
        ui::HWND list = ui::GetDlgItem(window, kListId);
        if (ui::HIWORD(wParam) == ui::LBN_SELCHANGE) {
          browser->list.selected = static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0));
          BrowserOpen::Activated(*browser);
          ClickInBox(list, *browser);
        } else if (ui::HIWORD(wParam) == ui::LBN_DBLCLK) {
          V3list::Toggle(browser->list);
          Refresh(*browser);
        }
        return 0;
      }
      Command(*browser, ui::LOWORD(wParam));
      return 0;
    case ui::WM_NOTIFY: {
      const auto* notification = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (notification != nullptr && WinUtil::HandleToolNotify(*notification, ui::GetDlgItem(window, kToolbarId))) {
        return 0;
      }
      break;
    }
    case ui::WM_TIMER:
      if (browser != nullptr && wParam == kDragTimer) StartDrag(window, *browser);
      return 0;
    case ui::WM_MOUSEMOVE:
      if (browser != nullptr && M().drag.dragging) {
        DragTo(window, *browser, static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lParam))));
      }
      return 0;
    case ui::WM_LBUTTONUP:
      if (browser != nullptr) EndDrag(window, *browser);
      return 0;
    case ui::WM_CLOSE:
      if (browser != nullptr) {
        BrowserOpen::Close(browser);
        return 0;
      }
      break;
    default:
      break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

void CreateView(BrowserRec& browser) {
  const Delver::Placement& p = browser.placement;
  ui::HWND window = ui::CreateWindow(kClassName, "Browser", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, p.x, p.y,
                                     p.w, p.h, MainWindow::Handle(), 0, ui::kProgramInstance, nullptr);
  if (window == 0) return;
  browser.view = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
  ui::HIMAGELIST images = 0;
  ui::HWND toolbar = Toolbars::Create(window, {{"Find", 215}, {"Centre", 221}, {"Spawn", 220}}, images);
  if (toolbar != 0) ui::SetWindowLong(toolbar, ui::GWL_ID, kToolbarId);
  ui::SetProp(window, kImagesProperty, static_cast<intptr_t>(images));
  ui::RECT r;
  ui::GetClientRect(window, r);
  int32_t top = ToolbarHeight(window);
  ui::HWND list = ui::CreateWindow(
      "LISTBOX", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | ui::LBS_NOTIFY | ui::LBS_OWNERDRAWVARIABLE, 0,
      top, r.right, r.bottom - top, window, kListId, ui::kProgramInstance, nullptr);
  if (list != 0) {
    intptr_t old = ui::SetWindowLong(list, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(&ListProc));
    ui::SetProp(list, kListProcProperty, old);
  }
  InstallProgress(browser);
  ui::ShowWindow(window, ui::SW_SHOW);
  // The record from now on: the moves and sizes of the window's making
  // are not the user's, and do not become the next browser's placement.
  ui::SetProp(window, kRecordProperty, reinterpret_cast<intptr_t>(&browser));
}

void ActivateView(BrowserRec& browser) {
  ui::HWND window = Window(browser);
  if (window == 0) return;
  if (ui::IsIconic(window)) ui::ShowWindow(window, ui::SW_RESTORE);
  ui::SetForegroundWindow(window);
  Refresh(browser);
}

void DestroyView(BrowserRec& browser) {
  ui::HWND window = Window(browser);
  browser.view = nullptr;
  if (window == 0) return;
  ui::RemoveProp(window, kRecordProperty);
  ui::RemoveProp(window, kLanguageProperty);
  auto images = static_cast<ui::HIMAGELIST>(ui::RemoveProp(window, kImagesProperty));
  ui::DestroyWindow(window);
  if (images != 0) ui::ImageList_Destroy(images);
}

}  // namespace

bool Init() {
  ui::WindowClass info;
  if (!ui::GetClassInfo(kClassName, info)) {
    info = ui::WindowClass{};
    info.className = kClassName;
    info.proc = BrowserProc;
    info.style = ui::CS_DBLCLKS;
    info.menuName = "BrowserMenu";
    info.instance = ui::kProgramInstance;
    info.background = ui::COLOR_WINDOW + 1;
    info.cursor = "ARROW";
    if (!ui::RegisterClass(info)) {
      Alert::Warning("Model browser could not be registered!");
      return false;
    }
  }
  BrowserOpen::InstallViews(BrowserOpen::Views{CreateView, ActivateView, DestroyView});
  NodeDialogs::Init();
  return true;
}

ui::HWND Window(const BrowserRec& browser) {
  return static_cast<ui::HWND>(reinterpret_cast<uintptr_t>(browser.view));
}

ui::HWND List(const BrowserRec& browser) {
  ui::HWND window = Window(browser);
  return window != 0 ? ui::GetDlgItem(window, kListId) : 0;
}

void SetFont(ui::HFONT font) { M().font = font; }

void Refresh(BrowserRec& browser) {
  ui::HWND list = List(browser);
  if (list == 0) return;
  SetCaption(browser);
  ui::HWND window = Window(browser);
  if (!browser.languages.empty() && ui::GetProp(window, kLanguageProperty) == 0) {
    BuildLanguageMenu(browser);
    ui::SetProp(window, kLanguageProperty, 1);
  }
  CheckLanguage(browser);
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < browser.list.items.size(); ++i) {
    ui::SendMessage(list, ui::LB_ADDSTRING, 0, static_cast<ui::LPARAM>(i));
  }
  ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(browser.list.selected), 0);
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
}

bool Command(BrowserRec& browser, uint32_t id) {
  // The link dialogs and the Connection dialog.
  if (LinkViews::Command(id)) return true;
  V3list::TreeList& list = browser.list;
  bool done = true;
  switch (id) {
    case 212:
    case 213: {
      std::string text = id == 212 ? V3browser::CopyItem(browser) : V3list::CopyList(list);
      if (ui::OpenClipboard(Window(browser))) {
        ui::EmptyClipboard();
        ui::SetClipboardText(text);
        ui::CloseClipboard();
      }
      return true;
    }
    // Node dialogs.
    case 215: done = NodeDialogs::Find(browser); break;
    case 216: done = NodeDialogs::NewNodes(browser); break;
    case 217: done = NodeDialogs::Rename(browser); break;
    case 225: done = NodeDialogs::Hierarchy(browser); break;
    case 218: done = V3list::Retract(list); break;
    case 220: {
      BrowserRec* spawned = BrowserOpen::Spawn(browser);
      if (spawned != nullptr) Refresh(*spawned);
      return true;
    }
    case 221: done = V3list::Centre(list); break;
    case 222: done = V3list::ExpandOne(list); break;
    case 223: ExpandBranch(browser); break;
    case 224: done = V3list::Collapse(list); break;
    case 226: done = V3browser::FromTop(browser); break;
    case 241: done = V3list::MoveUp(list); break;
    case 242: done = V3list::MoveDown(list); break;
    case 19: {
      BrowserRec* b = &browser;
      BrowserOpen::Close(b);
      return true;
    }
    default:
      if (id >= V3browser::kFirstLanguage && id <= V3browser::kLastLanguage) {
        done = V3browser::ChooseLanguage(browser, id);
        break;
      }
      return false;
  }
  V3browser::SelectionChanged(browser);
  Refresh(browser);
  return done;
}

void DrawItem(ui::HDC dc, const ui::RECT& rect, const V3list::Item& item, bool selected) {
  const int32_t height = rect.bottom - rect.top;
  const int32_t middle = rect.top + height / 2;
  ui::COLORREF background = ui::GetSysColor(selected ? ui::COLOR_HIGHLIGHT : ui::COLOR_WINDOW);
  ui::HBRUSH fill = ui::CreateSolidBrush(background);
  ui::FillRect(dc, rect, fill);
  ui::DeleteObject(fill);
  ui::HPEN pen = ui::CreatePen(ui::PS_SOLID, 1, ui::GetSysColor(ui::COLOR_WINDOWTEXT));
  ui::HGDIOBJ oldPen = ui::SelectObject(dc, pen);
  const bool parentSide = (item.flags & V3list::kParentSide) != 0;
  // Connector lines of the levels above the item's own, then its own.
  for (int32_t level = 1; level < item.level && level <= 32; ++level) {
    if ((item.lineMask & (1u << (level - 1))) == 0) continue;
    int32_t x = kLevelWidth * (level - 1) + kBox / 2;
    Line(dc, x, rect.top, x, rect.bottom);
  }
  if (item.level > 0) {
    int32_t x = kLevelWidth * (item.level - 1) + kBox / 2;
    bool last = (item.flags & V3list::kLast) != 0;
    if (last) {
      Line(dc, x, parentSide ? rect.bottom : rect.top, x, middle);
    } else {
      Line(dc, x, rect.top, x, rect.bottom);
    }
    Line(dc, x, middle, kLevelWidth * item.level, middle);
  }
  // The box.
  const int32_t boxX = kLevelWidth * item.level;
  const int32_t boxY = middle - kBox / 2;
  if ((item.flags & V3list::kNoBox) == 0) {
    ui::HBRUSH brush = (item.flags & V3list::kStockBrush) != 0
                           ? static_cast<ui::HBRUSH>(ui::GetStockObject(ui::WHITE_BRUSH))
                           : ui::CreateSolidBrush(kBoxColour);
    ui::HGDIOBJ oldBrush = ui::SelectObject(dc, brush);
    ui::Rectangle(dc, boxX, boxY, boxX + kBox, boxY + kBox);
    ui::SelectObject(dc, oldBrush);
    if ((item.flags & V3list::kStockBrush) == 0) ui::DeleteObject(brush);
    const int32_t cx = boxX + kBox / 2;
    const int32_t cy = boxY + kBox / 2;
    if ((item.flags & V3list::kExpanded) != 0) {
      Line(dc, boxX + 3, cy, boxX + kBox - 3, cy);
    } else if ((item.flags & (V3list::kOtherAbove | V3list::kOtherBelow)) != 0) {
      int32_t tip = (item.flags & V3list::kOtherAbove) != 0 ? boxY + 2 : boxY + kBox - 3;
      int32_t tail = (item.flags & V3list::kOtherAbove) != 0 ? boxY + kBox - 3 : boxY + 2;
      int32_t head = (item.flags & V3list::kOtherAbove) != 0 ? tip + 3 : tip - 3;
      Line(dc, cx, tail, cx, tip);
      Line(dc, cx - 3, head, cx, tip);
      Line(dc, cx + 3, head, cx, tip);
    } else if ((item.flags & V3list::kNothing) != 0) {
      Line(dc, boxX + 3, boxY + 3, boxX + kBox - 3, boxY + kBox - 3);
      Line(dc, boxX + kBox - 4, boxY + 3, boxX + 2, boxY + kBox - 3);
    } else if ((item.flags & (V3list::kParentSide | V3list::kChildSide)) != 0) {
      Line(dc, boxX + 3, cy, boxX + kBox - 3, cy);
      Line(dc, cx, boxY + 3, cx, boxY + kBox - 3);
    }
  }
  ui::SelectObject(dc, oldPen);
  ui::DeleteObject(pen);
  // The text.
  ui::COLORREF text = ui::GetSysColor(selected ? ui::COLOR_HIGHLIGHTTEXT : ui::COLOR_WINDOWTEXT);
  if (!selected && (item.flags & V3list::kGrey) != 0) text = kGrey;
  if (!selected && (item.flags & V3list::kRed) != 0) text = kRed;
  ui::SetTextColor(dc, text);
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::TextOut(dc, boxX + kTextOffset, rect.top, V3list::DisplayText(item.node.name));
}

int32_t DialogRowHeight(ui::HWND list) {
  ui::HDC dc = ui::GetDC(list);
  ui::TEXTMETRIC metrics;
  ui::GetTextMetrics(dc, metrics);
  ui::ReleaseDC(list, dc);
  return metrics.tmHeight + metrics.tmExternalLeading;
}

void DrawDialogItem(ui::LPARAM lParam, const std::vector<V3list::Item>& items) {
  const auto* draw = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
  if (draw->itemID >= items.size()) return;
  DrawItem(static_cast<ui::HDC>(draw->hDC), draw->rcItem, items[draw->itemID],
           (draw->itemState & ui::ODS_SELECTED) != 0);
}

}  // namespace BrowserWindow
