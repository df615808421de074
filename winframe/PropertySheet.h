// Property sheets: one dialog with a page per tab, each page a dialog of
// its own (kind page) with its handler tables; OK applies every page,
// Cancel resets them. The pages hear PSN_SETACTIVE, PSN_KILLACTIVE,
// PSN_APPLY and PSN_RESET through their page handlers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "winframe/Dialog.h"

namespace PropertySheet {

// Show's flags.
inline constexpr uint32_t kCancelToClose = 1;  // Cancel reads "Close"
inline constexpr uint32_t kPropTitle = 2;      // "Properties for " before the caption

struct PageRec {
  Dialog::DialogBox* dialog = nullptr;
  std::string title;
  std::string icon;
  ui::HWND window = 0;  // while the sheet shows
};

struct SheetRec {
  uint32_t size = 0;  // capacity * 4 + 24, as the record's first word
  int capacity = 0;
  int count = 0;
  uint32_t flags = 0;
  std::vector<PageRec> pages;
  int start = 0;
  int current = -1;
  ui::HWND window = 0;
};

bool Create(SheetRec*& sheet, int capacity);
// A page of the template; false (and no record) when the sheet is full.
bool AddPage(SheetRec& sheet, Dialog::DialogBox*& dialog, std::string_view templateName, std::string_view title,
             std::string_view icon);
// Runs the sheet modally from startPage; captionId names a string resource
// of the caption (0: caption itself). True when it ended with OK.
bool Show(SheetRec& sheet, std::string_view caption, int startPage, uint32_t flags, uint32_t captionId = 0);
// Frees every page record, then the sheet.
void Dispose(SheetRec*& sheet);

}  // namespace PropertySheet
