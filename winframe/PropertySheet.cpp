/*
 * Shows several dialog pages in one modal sheet, built in memory from buttons that serve as tabs,
 * OK and Cancel. The order is Create, AddPage for each page, Show, then Dispose. Show lays out the
 * sheet and stores it in Showing, where SheetProc finds it; SheetProc creates the page windows,
 * and Select switches between them. Pages take part through notifications, whose answers can stop
 * a page change or the closing with OK.
 */
#include "winframe/PropertySheet.h"

#include <algorithm>

#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"

namespace PropertySheet {
namespace {

// Layout in dialog units: the tab row above the pages, the buttons below.
constexpr int32_t kMargin = 7;
constexpr int32_t kTabHeight = 14;
constexpr int32_t kTabWidth = 50;
constexpr int32_t kButtonWidth = 50;
constexpr int32_t kButtonHeight = 14;
// The tabs' control ids: kFirstTab + page number.
constexpr int kFirstTab = 0x3000;

SheetRec*& Showing() {
  // The sheet being shown: set for the life of its dialog, null otherwise.
  static SheetRec* sheet = nullptr;
  return sheet;
}

// A page's answer to a notification (DWL_MSGRESULT).
intptr_t Notify(SheetRec& sheet, int page, int32_t code) {
  // A current page of -1 ends here with 0, which callers read as no objection.
  if (page < 0 || page >= sheet.count) return 0;
  ui::HWND w = sheet.pages[static_cast<size_t>(page)].window;
  if (!ui::IsWindow(w)) return 0;
  ui::NMHDR hdr;
  hdr.hwndFrom = sheet.window;
  hdr.code = code;
  // Cleared first, so a page that does not answer counts as 0 and not as its previous answer.
  ui::SetWindowLong(w, ui::DWL_MSGRESULT, 0);
  ui::SendMessage(w, ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&hdr));
  return ui::IsWindow(w) ? ui::GetWindowLong(w, ui::DWL_MSGRESULT) : 0;
}

void Select(SheetRec& sheet, int page) {
  if (page == sheet.current || page < 0 || page >= sheet.count) return;
  if (sheet.current >= 0) {
    if (Notify(sheet, sheet.current, ui::PSN_KILLACTIVE) != 0) return;  // the page keeps the focus
    ui::ShowWindow(sheet.pages[static_cast<size_t>(sheet.current)].window, ui::SW_HIDE);
  }
  sheet.current = page;
  ui::ShowWindow(sheet.pages[static_cast<size_t>(page)].window, ui::SW_SHOWNA);
  Notify(sheet, page, ui::PSN_SETACTIVE);
}

intptr_t SheetProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM) {
  SheetRec* sheet = Showing();
  if (sheet == nullptr) return 0;
  if (message == ui::WM_INITDIALOG) {
    sheet->window = window;
    ui::RECT tabRow{0, 0, 0, kMargin + kTabHeight + 2};
    ui::MapDialogRect(window, tabRow);
    for (int i = 0; i < sheet->count; ++i) {
      PageRec& page = sheet->pages[static_cast<size_t>(i)];
      ui::DialogTemplate t;
      if (!ui::FindDialogResource(ui::ResourceInstance(), page.dialog->templateName, t)) continue;
      // As a child, the page is placed relative to the sheet: 7 units in and 7 + 14 + 2 = 23 units
      // down, below the tabs.
      t.style |= ui::WS_CHILD;
      t.x = kMargin;
      t.y = kMargin + kTabHeight + 2;
      page.window = ui::CreateDialogIndirectParam(t, window, Dialog::PageManager,
                                                  static_cast<ui::LPARAM>(page.dialog->id));
    }
    Select(*sheet, sheet->start);
    return 1;
  }
  if (message != ui::WM_COMMAND) return 0;
  int id = ui::LOWORD(wParam);
  // Tab ids map back to pages by subtraction: 0x3002 is page 2, the third tab.
  if (id >= kFirstTab && id < kFirstTab + sheet->count) {
    Select(*sheet, id - kFirstTab);
    return 1;
  }
  if (id == ui::IDOK) {
    // The current page alone is asked and can refuse OK. After that every page gets PSN_APPLY, and
    // the answers are ignored.
    if (Notify(*sheet, sheet->current, ui::PSN_KILLACTIVE) != 0) return 1;
    for (int i = 0; i < sheet->count; ++i) Notify(*sheet, i, ui::PSN_APPLY);
    ui::EndDialog(window, 1);
    return 1;
  }
  if (id == ui::IDCANCEL) {
    for (int i = 0; i < sheet->count; ++i) Notify(*sheet, i, ui::PSN_RESET);
    ui::EndDialog(window, 0);
    return 1;
  }
  return 0;
}

}  // namespace

bool Create(SheetRec*& sheet, int capacity) {
  sheet = nullptr;
  if (capacity <= 0) return false;
  sheet = new SheetRec;
  sheet->capacity = capacity;
  sheet->size = static_cast<uint32_t>(capacity) * 4 + 24;
  return true;
}

// After success the sheet holds the dialog record and Dispose frees it, so the caller must not
// free it too.
bool AddPage(SheetRec& sheet, Dialog::DialogBox*& dialog, std::string_view templateName, std::string_view title,
             std::string_view icon) {
  dialog = nullptr;
  if (!Dialog::Create(dialog, 0, templateName)) return false;
  if (sheet.count >= sheet.capacity) {
    Dialog::Dispose(dialog, false);  // full: the page record goes at once
    return false;
  }
  dialog->kind = Dialog::kPage;
  dialog->help = true;
  PageRec page;
  page.dialog = dialog;
  page.title = std::string(title);
  page.icon = std::string(icon);
  // count must match the number of entries in pages, because the loops index pages by it.
  sheet.pages.push_back(page);
  ++sheet.count;
  return true;
}

bool Show(SheetRec& sheet, std::string_view caption, int startPage, uint32_t flags, uint32_t captionId) {
  // One sheet at a time: SheetProc knows its sheet only through Showing, so a second one would
  // take over the first one's messages.
  if (sheet.count == 0 || Showing() != nullptr) return false;
  sheet.flags = flags;
  std::string title;
  if (captionId != 0) ui::LoadString(ui::ResourceInstance(), captionId, title);
  if (title.empty()) title = std::string(caption);
  if (flags & kPropTitle) title = "Properties for " + title;
  // The sheet: as wide and high as its largest page, tabs above, buttons below.
  int32_t width = kTabWidth * sheet.count, height = 0;
  for (const PageRec& page : sheet.pages) {
    ui::DialogTemplate t;
    if (!ui::FindDialogResource(ui::ResourceInstance(), page.dialog->templateName, t)) continue;
    width = std::max(width, t.cx);
    height = std::max(height, t.cy);
  }
  ui::DialogTemplate sheetTemplate;
  sheetTemplate.caption = title;
  sheetTemplate.style = ui::WS_SYSMENU;
  sheetTemplate.cx = width + 2 * kMargin;
  // With a largest page height of 100 this is 7 + 14 + 2 + 100 + 7 + 14 + 7 = 151; the buttons
  // then start at 151 - 7 - 14 = 130, 7 units below the page.
  sheetTemplate.cy = kMargin + kTabHeight + 2 + height + kMargin + kButtonHeight + kMargin;
  for (int i = 0; i < sheet.count; ++i) {
    ui::DialogItemTemplate tab;
    tab.className = ui::kButtonClass;
    tab.text = sheet.pages[static_cast<size_t>(i)].title;
    tab.id = kFirstTab + i;
    tab.style = ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_PUSHBUTTON;
    tab.x = kMargin + i * kTabWidth;
    tab.y = kMargin;
    tab.cx = kTabWidth;
    tab.cy = kTabHeight;
    sheetTemplate.items.push_back(tab);
  }
  int32_t buttonsY = sheetTemplate.cy - kMargin - kButtonHeight;
  auto button = [&](std::string text, int id, uint32_t style, int32_t x) {
    ui::DialogItemTemplate b;
    b.className = ui::kButtonClass;
    b.text = std::move(text);
    b.id = id;
    b.style = ui::WS_VISIBLE | ui::WS_TABSTOP | style;
    b.x = x;
    b.y = buttonsY;
    b.cx = kButtonWidth;
    b.cy = kButtonHeight;
    sheetTemplate.items.push_back(std::move(b));
  };
  // Placed from the right edge: at a sheet width of 214, OK starts at 214 - 2 * 57 = 100 and the
  // second button at 214 - 50 - 7 = 157.
  button("OK", ui::IDOK, ui::WS_GROUP | ui::BS_DEFPUSHBUTTON, sheetTemplate.cx - 2 * (kButtonWidth + kMargin));
  button((flags & kCancelToClose) ? "Close" : "Cancel", ui::IDCANCEL, ui::BS_PUSHBUTTON,
         sheetTemplate.cx - kButtonWidth - kMargin);

  Showing() = &sheet;
  // Set to -1 so that Select does not take the start page for one already shown.
  sheet.current = -1;
  sheet.start = std::clamp(startPage, 0, sheet.count - 1);
  ui::HWND owner = MainWindow::Handle();
  intptr_t result = ui::DialogBoxIndirectParam(sheetTemplate, owner, SheetProc, 0);
  // The dialog is over, so its handles are cleared; the page records stay, and the sheet can be
  // shown again.
  Showing() = nullptr;
  for (PageRec& page : sheet.pages) page.window = 0;
  sheet.window = 0;
  sheet.current = -1;
  return result == 1;
}

void Dispose(SheetRec*& sheet) {
  if (sheet == nullptr) return;
  for (PageRec& page : sheet->pages) Dialog::Dispose(page.dialog, false);
  delete sheet;
  sheet = nullptr;
}

}  // namespace PropertySheet
