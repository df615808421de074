// Printing: the print dialog and printer device contexts.
//
// A printer context is drawn on as any other (text, lines, fills, bitmaps)
// in device pixels of the page, page by page between StartPage and
// EndPage; EndDoc prints the pages. With a display the display prints them
// (to a desktop printer, or to a PDF file); without one the core writes the
// PDF file itself (texts, lines and fills). A PDF file is written whole to
// a temporary file beside it and renamed over it, so a failed print leaves
// an older file of that name as it was.
//
// Pages are A4 at 300 dots per inch; the default font of a printer
// context is the dialog font scaled to that resolution.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace ui {

// Print-dialog flags.
inline constexpr uint32_t PD_NOSELECTION = 0x4;
inline constexpr uint32_t PD_NOPAGENUMS = 0x8;
inline constexpr uint32_t PD_RETURNDC = 0x100;
inline constexpr uint32_t PD_HIDEPRINTTOFILE = 0x100000;

// The print dialog's record. The device settings and names are the printer
// chosen (empty: none chosen yet); the context comes back in hDC with
// PD_RETURNDC, and belongs to the caller (DeleteDC).
struct PRINTDLG {
  uint32_t lStructSize = 66;
  HWND hwndOwner = 0;
  bool hasDevMode = false;
  bool hasDevNames = false;
  PrintTarget devNames;
  HDC hDC = 0;
  uint32_t Flags = 0;
  uint16_t nFromPage = 0;
  uint16_t nToPage = 0;
  uint16_t nMinPage = 0;
  uint16_t nMaxPage = 0;
  uint16_t nCopies = 0;
  HINSTANCE hInstance = 0;
};

struct DOCINFO {
  std::string lpszDocName;
  std::string lpszOutput;  // empty: where the context prints
};

// Spooler results (StartDoc, StartPage, EndPage, EndDoc).
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
inline constexpr int SP_USERABORT = -3;
inline constexpr int SP_OUTOFDISK = -4;
inline constexpr int SP_OUTOFMEMORY = -5;

// Page geometry of printer contexts.
inline constexpr int32_t kPrinterDpi = 300;
inline constexpr int32_t kPageWidth = 2480;   // 210 mm
inline constexpr int32_t kPageHeight = 3508;  // 297 mm

// The chooser of kind Print; on a choice the device names hold the target
// and, with PD_RETURNDC, hDC a context for it. False when cancelled.
bool PrintDlg(PRINTDLG& dialog);
// A printer context for a target (0 for an empty one).
HDC CreatePrinterDC(const PrintTarget& target);
bool IsPrinterDC(HDC dc);

// A job id (> 0) or SP_ERROR (not a printer context, a document already
// started).
int StartDoc(HDC dc, const DOCINFO& info);
int StartPage(HDC dc);
int EndPage(HDC dc);
// Prints the pages ended so far: > 0, or an SP_ error.
int EndDoc(HDC dc);
int AbortDoc(HDC dc);

// What a display prints.
struct PrintJob {
  PrintTarget target;
  std::string name;
  int32_t pageWidth = kPageWidth;  // device pixels
  int32_t pageHeight = kPageHeight;
  int32_t dpi = kPrinterDpi;
  std::vector<std::vector<DrawOp>> pages;
};

// The PDF file of a job's pages as the core writes it (texts in the
// standard fonts Helvetica and Courier, lines and fills); bitmaps are left
// out.
std::string PdfDocument(const PrintJob& job);

}  // namespace ui
