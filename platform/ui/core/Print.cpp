// The print dialog, printer documents and the core's own PDF writer.
#include "platform/ui/core/Print.h"

#include <cstdio>
#include <utility>

#include "platform/File.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Headless.h"

namespace ui {
namespace core {

// A printer context's document: the target, and the pages ended so far.
struct PrinterDoc {
  // Chosen when the context is created and kept for all its documents; StartDoc copies it into
  // pages, where one document may override it.
  PrintTarget target;
  bool started = false;
  // True only between StartPage and EndPage, and so only while started is true.
  bool inPage = false;
  int job = 0;
  PrintJob pages;
};

namespace {

int& LastJob() {
  // Lives for the process: the number of the last print job started; never reset.
  static int job = 0;
  return job;
}

// ---- the PDF writer ----

// Page coordinates are device pixels from the top left; PDF's are points
// from the bottom left.
constexpr double kPointsPerPixel = 72.0 / kPrinterDpi;

// The trailing space separates this operand from whatever follows, so callers can append the next
// number or an operator directly.
void Number(std::string& out, double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f ", v);
  out += buffer;
}

// The operator decides the use: "rg" sets the fill colour and "RG" the stroke colour. Red 255,
// green 128, blue 0 with "rg" becomes "1.00 0.50 0.00 rg".
void Color(std::string& out, COLORREF c, const char* op) {
  Number(out, GetRValue(c) / 255.0);
  Number(out, GetGValue(c) / 255.0);
  Number(out, GetBValue(c) / 255.0);
  out += op;
  out += '\n';
}

// A literal string of Windows-1252 bytes (the standard fonts' WinAnsi
// encoding is that code page).
void Literal(std::string& out, std::string_view text) {
  out += '(';
  for (char c : text) {
    // Taken as unsigned so that bytes from 0x80 up print as three octal digits; byte 0xE9 becomes
    // \351. A plain char may be negative and would print as a much longer number.
    auto b = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    } else {
      out += c;
    }
  }
  out += ')';
}

std::string PageContent(const std::vector<DrawOp>& ops, int32_t pageHeight) {
  std::string out;
  auto x = [](int32_t v) { return v * kPointsPerPixel; };
  // Flips the axis: pixel row 0 lands at the full page height in points, and row pageHeight lands
  // at 0.
  auto y = [&](int32_t v) { return (pageHeight - v) * kPointsPerPixel; };
  for (const DrawOp& op : ops) {
    const RECT& r = op.rect;
    switch (op.kind) {
      case DrawOp::Fill:
        Color(out, op.color, "rg");
        Number(out, x(r.left));
        // A PDF rectangle starts at its lower left corner, hence the bottom edge here and a
        // positive height from top minus bottom below.
        Number(out, y(r.bottom));
        Number(out, x(r.right) - x(r.left));
        Number(out, y(r.top) - y(r.bottom));
        out += "re f\n";
        break;
      case DrawOp::Frame:
      case DrawOp::Lines:
      case DrawOp::Polygon: {
        std::vector<POINT> points = op.points;
        if (op.kind == DrawOp::Frame) {
          // Right and bottom lie just outside the rectangle, so the outline runs one pixel inside
          // them: 0,0 to 10,5 gives the corners (0,0), (9,0), (9,4) and (0,4).
          points = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
        }
        if (points.size() < 2) break;
        bool closed = op.kind != DrawOp::Lines;
        bool fill = closed && op.filled;
        bool stroke = op.penStyle != PS_NULL;
        if (!fill && !stroke) break;
        if (fill) Color(out, op.color, "rg");
        if (stroke) {
          Color(out, op.penColor, "RG");
          Number(out, op.penWidth * kPointsPerPixel);
          out += "w\n";
        }
        for (size_t i = 0; i < points.size(); ++i) {
          Number(out, x(points[i].x));
          Number(out, y(points[i].y));
          out += i == 0 ? "m\n" : "l\n";
        }
        // The operators in turn: b closes, fills and strokes; f only fills; s closes and strokes;
        // S strokes an open line. Exactly one must end the path begun with "m".
        out += fill && stroke ? "b\n" : fill ? "f\n" : closed ? "s\n" : "S\n";
        break;
      }
      case DrawOp::Text: {
        if (op.text.empty()) break;
        bool fixed = op.font.face == "Courier New";
        // The size the display's fonts draw a height of this many pixels at.
        double size = std::abs(op.font.height) * 11.0 / 13.0 * kPointsPerPixel;
        // PDF places text by its baseline, taken as 0.8 of the font height below the top of the
        // rectangle: top 100 and height -20 give 116. The sign of the height is ignored.
        double baseline = op.rect.top + std::abs(op.font.height) * 0.8;
        Color(out, op.color, "rg");
        out += "BT /";
        // These names must agree with the font order in PdfDocument: F1 Helvetica, F2 Courier, F3
        // and F4 their bold forms. Weights from 600 up use bold, and faces other than Courier New
        // fall back to Helvetica.
        out += fixed ? (op.font.weight >= 600 ? "F4" : "F2") : (op.font.weight >= 600 ? "F3" : "F1");
        out += ' ';
        Number(out, size);
        out += "Tf ";
        Number(out, x(r.left));
        Number(out, (pageHeight - baseline) * kPointsPerPixel);
        out += "Td ";
        Literal(out, op.text);
        out += " Tj ET\n";
        break;
      }
      case DrawOp::Image:
      case DrawOp::Pixel:
        break;
    }
  }
  return out;
}

}  // namespace
}  // namespace core

using namespace core;

std::string PdfDocument(const PrintJob& job) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;  // of objects 1, 2, ...
  // An object's number is its place in the order of calls, and its offset is noted before its text
  // is added. The references elsewhere are fixed numbers, so adding or moving a call here means
  // renumbering them.
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  size_t pages = job.pages.size();
  // 1 catalog, 2 page tree, 3..6 fonts, 7 information, then each page and
  // its contents.
  const size_t firstPage = 8;
  std::string kids;
  // Each page takes two numbers, itself and its contents: two pages are objects 8 and 10, with
  // contents 9 and 11.
  for (size_t i = 0; i < pages; ++i) kids += std::to_string(firstPage + 2 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  char box[64];
  std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", job.pageWidth * kPointsPerPixel,
                job.pageHeight * kPointsPerPixel);
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " /MediaBox " + box + " >>");
  for (const char* font : {"Helvetica", "Courier", "Helvetica-Bold", "Courier-Bold"}) {
    object(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + font + " /Encoding /WinAnsiEncoding >>");
  }
  std::string title;
  Literal(title, job.name);
  object("<< /Title " + title + " /Producer (VARN) >>");
  for (size_t i = 0; i < pages; ++i) {
    object("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >> >> "
           "/Contents " + std::to_string(firstPage + 2 * i + 1) + " 0 R >>");
    std::string content = PageContent(job.pages[i], job.pageHeight);
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    // Every entry must be exactly 20 bytes, since readers compute its position; the space before
    // the newline is part of that length.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R /Info 7 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

bool PrintDlg(PRINTDLG& dialog) {
  ChooserRequest request;
  request.kind = ChooserKind::Print;
  request.owner = dialog.hwndOwner;
  request.target = dialog.devNames;
  // When the chooser is not confirmed, the caller's structure is left unchanged.
  if (!RunChooser(request)) return false;
  dialog.devNames = request.target;
  dialog.hasDevNames = dialog.hasDevMode = true;
  if (dialog.Flags & PD_RETURNDC) dialog.hDC = CreatePrinterDC(request.target);
  return true;
}

HDC CreatePrinterDC(const PrintTarget& target) {
  if (target.printer.empty() && target.file.empty()) return 0;
  auto doc = std::make_shared<PrinterDoc>();
  doc->target = target;
  return NewPrinterDc(std::move(doc));
}

bool IsPrinterDC(HDC dc) { return PrinterOf(dc) != nullptr; }

int StartDoc(HDC dc, const DOCINFO& info) {
  PrinterDoc* doc = PrinterOf(dc);
  if (doc == nullptr || doc->started) return SP_ERROR;
  doc->started = true;
  doc->inPage = false;
  // Pages left from an earlier document are dropped, so numbering and contents start anew.
  doc->pages = PrintJob{};
  doc->pages.target = doc->target;
  // An output file named for this document replaces the target in pages only; the context's own
  // target still serves the next document.
  if (!info.lpszOutput.empty()) doc->pages.target = PrintTarget{"", info.lpszOutput};
  doc->pages.name = info.lpszDocName;
  // Incremented before use, so the first job is 1 and a valid job number is never 0.
  doc->job = ++LastJob();
  TakeDrawing(dc);
  return doc->job;
}

int StartPage(HDC dc) {
  PrinterDoc* doc = PrinterOf(dc);
  if (doc == nullptr || !doc->started || doc->inPage) return SP_ERROR;
  doc->inPage = true;
  TakeDrawing(dc);  // nothing drawn between pages shows
  return 1;
}

int EndPage(HDC dc) {
  PrinterDoc* doc = PrinterOf(dc);
  if (doc == nullptr || !doc->inPage) return SP_ERROR;
  doc->inPage = false;
  // Takes what was drawn since StartPage emptied the context, which leaves it empty for the next
  // page.
  doc->pages.pages.push_back(TakeDrawing(dc));
  return 1;
}

int EndDoc(HDC dc) {
  PrinterDoc* doc = PrinterOf(dc);
  if (doc == nullptr || !doc->started) return SP_ERROR;
  // A page still open is ended here, so its drawing is printed too.
  if (doc->inPage) EndPage(dc);
  doc->started = false;
  // The document is moved out and the state reset before any output, so the context can start
  // another document even if writing fails.
  PrintJob job = std::move(doc->pages);
  doc->pages = PrintJob{};
  int result = 0;
  // A display that handles the job decides the result; otherwise the core writes a PDF itself,
  // which needs a file in the target.
  if (Display* d = S().display; d != nullptr && d->PrintDocument(job, result)) return result;
  if (job.target.file.empty()) {
    HeadlessLog("print \"" + job.name + "\": no printer without a display");
    return SP_ERROR;
  }
  std::string bytes = PdfDocument(job);
  platform::File file;
  if (!file.CreateReplacing(job.target.file)) return SP_ERROR;
  if (!file.WriteAt(0, bytes.data(), bytes.size()) || !file.Commit()) {
    file.Close();  // the old file stays
    return SP_OUTOFDISK;
  }
  file.Close();
  HeadlessLog("print \"" + job.name + "\": " + std::to_string(job.pages.size()) + " page(s) to " + job.target.file);
  return 1;
}

int AbortDoc(HDC dc) {
  PrinterDoc* doc = PrinterOf(dc);
  if (doc == nullptr || !doc->started) return SP_ERROR;
  doc->started = doc->inPage = false;
  doc->pages = PrintJob{};
  // Drawing from the unfinished page is thrown away along with the pages already ended.
  TakeDrawing(dc);
  return 1;
}

}  // namespace ui
