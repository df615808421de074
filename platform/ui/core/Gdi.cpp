// Device contexts, drawing objects, text measuring, cursors, image lists
// and the clipboard of the window core.
#include "platform/ui/core/Gdi.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Print.h"

namespace ui {
namespace core {
namespace {

// The defaults, a solid black pen one pixel wide, are also what PenOf returns when a context's pen
// handle no longer names a pen.
struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};
// With null set, PenOp marks the shape as not filled, and FillRect reports success without
// recording a step.
struct Brush {
  COLORREF color = 0;
  bool null = false;
};
using Object = std::variant<Pen, Brush, DrawFont, std::shared_ptr<Bitmap>>;

// One slot of the object table. The code here sets object and stock; generation and live are left
// to NewIn, FindIn and FreeIn, which hand out, check and take back the handles.
struct ObjectRec {
  uint32_t generation = 1;
  bool live = false;
  bool stock = false;
  // The alternative held decides what the handle is: ObjectAs refuses a handle of another kind,
  // and SelectObject picks the context's slot by it.
  Object object;
};

// State of one device context. The selected objects are kept as handles and looked up anew for
// each step, so an object deleted while selected is noticed and replaced by a default instead of
// leaving a dangling pointer.
struct DcRec {
  uint32_t generation = 1;
  bool live = false;
  HWND window = 0;  // 0: a memory or recording context
  bool memory = false;
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;  // selected into a memory context
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  uint32_t align = TA_NOUPDATECP;
  int rop2 = R2_COPYPEN;
  int mapMode = MM_TEXT;
  // The current position: MoveToEx and LineTo set it, and text drawn under TA_UPDATECP moves it to
  // the right by the width of the text.
  POINT position;
  // Steps recorded so far, in drawing order. They leave through Flush when the context ends, or
  // through TakeDrawing. A memory context leaves this empty because its steps go to the selected
  // bitmap.
  std::vector<DrawOp> ops;
  std::shared_ptr<PrinterDoc> printer;  // a printer context's document
};

// The pictures are held by shared pointer, so a step that shows one keeps it alive after the list
// is destroyed.
struct ImageListRec {
  uint32_t generation = 1;
  bool live = false;
  int32_t cx = 0, cy = 0;
  uint32_t flags = 0;
  std::vector<std::shared_ptr<const Bitmap>> images;
};

struct Gdi {
  std::vector<ObjectRec> objects;
  std::vector<uint32_t> freeObjects;
  std::vector<DcRec> dcs;
  std::vector<uint32_t> freeDcs;
  std::vector<ImageListRec> imageLists;
  std::vector<uint32_t> freeImageLists;
  // Indexed by the stock object constants. An entry that G does not fill stays 0, and
  // GetStockObject then returns 0 for it.
  HGDIOBJ stock[18] = {};
  HFONT printerFont = 0;  // the default font of printer contexts
  // Filled on demand by GetSysColorBrush, whose range check of 0 to 30 must match this size.
  HBRUSH sysBrushes[31] = {};
  // Cursors: system ones are their IDC_ number; program cursors index this
  // table of resource names (handle = 0x10000 + index).
  std::vector<std::string> cursorNames;
  HCURSOR cursor = IDC_ARROW;
  // Starts at 0 and is moved by ShowCursor; below 0 the display is told to show cursor 0 instead
  // of the current one.
  int cursorCount = 0;
  POINT cursorPos;
  bool clipboardOpen = false;
  // Kept apart from the text so that an empty string put on the clipboard still counts as content.
  bool clipboardHas = false;
  std::string clipboard;
};

// Hands out the pointer itself by reference: G fills it, while ForgetGdi can look whether the
// state exists without creating it.
Gdi*& G0() {
  // Made at first use (G), lives to the program's end; ForgetGdi (Reset) frees it.
  static Gdi* gdi = nullptr;
  return gdi;
}


// Stores the object in a new slot and returns its handle. With stock set, DeleteObject refuses the
// handle, which is what lets stock and system objects be shared between callers.
HGDIOBJ NewObject(Gdi& g, Object object, bool stock = false) {
  HGDIOBJ h = NewIn(g.objects, g.freeObjects);
  if (ObjectRec* r = FindIn(g.objects, h)) {
    r->object = std::move(object);
    r->stock = stock;
  }
  return h;
}

// Builds the state and its stock objects at the first call. The reference stays valid until
// ForgetGdi deletes the state, so it must not be kept across that.
Gdi& G() {
  Gdi*& g = G0();
  if (g != nullptr) return *g;
  g = new Gdi;  // lives to the end of the program; ForgetGdi empties it
  g->stock[WHITE_BRUSH] = NewObject(*g, Brush{RGB(255, 255, 255)}, true);
  g->stock[LTGRAY_BRUSH] = NewObject(*g, Brush{RGB(192, 192, 192)}, true);
  g->stock[GRAY_BRUSH] = NewObject(*g, Brush{RGB(128, 128, 128)}, true);
  g->stock[DKGRAY_BRUSH] = NewObject(*g, Brush{RGB(64, 64, 64)}, true);
  g->stock[BLACK_BRUSH] = NewObject(*g, Brush{RGB(0, 0, 0)}, true);
  // The second field is the null flag; the colour 0 beside it is only a placeholder, since a null
  // brush gives no filled shape.
  g->stock[NULL_BRUSH] = NewObject(*g, Brush{0, true}, true);
  g->stock[WHITE_PEN] = NewObject(*g, Pen{PS_SOLID, 1, RGB(255, 255, 255)}, true);
  g->stock[BLACK_PEN] = NewObject(*g, Pen{PS_SOLID, 1, 0}, true);
  g->stock[NULL_PEN] = NewObject(*g, Pen{PS_NULL, 1, 0}, true);
  DrawFont fixed;
  fixed.face = "Courier New";
  g->stock[ANSI_FIXED_FONT] = NewObject(*g, fixed, true);
  DrawFont dialog;  // the display's dialog font
  g->stock[ANSI_VAR_FONT] = NewObject(*g, dialog, true);
  g->stock[SYSTEM_FONT] = NewObject(*g, dialog, true);
  g->stock[DEFAULT_GUI_FONT] = NewObject(*g, dialog, true);
  return *g;
}

// The result points into a vector, as does that of FindDc. Use it only until something may be
// added to the same table, because growth moves the records.
ObjectRec* FindObject(HGDIOBJ h) { return FindIn(G().objects, h); }
DcRec* FindDc(HDC dc) { return FindIn(G().dcs, dc); }

template <typename T>
T* ObjectAs(HGDIOBJ h) {
  // A dead handle and a live handle of another kind both end as nullptr, so callers need one test
  // for both.
  ObjectRec* r = FindObject(h);
  return r == nullptr ? nullptr : std::get_if<T>(&r->object);
}

Pen PenOf(const DcRec& dc) {
  const Pen* p = ObjectAs<Pen>(dc.pen);
  return p != nullptr ? *p : Pen{};
}
// The fallback is white, the colour of the brush a new context starts with, and not the black that
// a default Brush would give.
Brush BrushOf(const DcRec& dc) {
  const Brush* b = ObjectAs<Brush>(dc.brush);
  return b != nullptr ? *b : Brush{RGB(255, 255, 255)};
}
DrawFont FontOf(const DcRec& dc) {
  const DrawFont* f = ObjectAs<DrawFont>(dc.font);
  return f != nullptr ? *f : DrawFont{};
}

// Creates a context with the stock black pen, white brush and system font. No bitmap is selected,
// so a memory context swallows its drawing until SelectObject gives it one.
HDC NewDc(HWND window, bool memory) {
  Gdi& g = G();
  HDC h = NewIn(g.dcs, g.freeDcs);
  DcRec* dc = FindDc(h);
  if (dc == nullptr) return 0;
  dc->window = window;
  dc->memory = memory;
  dc->pen = g.stock[BLACK_PEN];
  dc->brush = g.stock[WHITE_BRUSH];
  dc->font = g.stock[SYSTEM_FONT];
  return h;
}

// Where a step goes: a bitmap selected into a memory context collects it.
void Emit(DcRec& dc, DrawOp op) {
  if (dc.memory) {
    // With no live bitmap selected there is nowhere to keep the step, and it is dropped.
    if (auto* bitmap = ObjectAs<std::shared_ptr<Bitmap>>(dc.bitmap)) {
      // A bitmap shared with a step drawn earlier is copied first, so that
      // step keeps what it showed.
      if (bitmap->use_count() > 1) *bitmap = std::make_shared<Bitmap>(**bitmap);
      (*bitmap)->ops.push_back(std::move(op));
    }
    return;
  }
  dc.ops.push_back(std::move(op));
}

// Hands the collected steps to the display in one batch. They are discarded when there is no
// display, when the window has gone in the meantime, or when the context has no window, so a
// recording or printer context must be emptied with TakeDrawing first.
void Flush(DcRec& dc) {
  if (dc.window != 0 && !dc.ops.empty()) {
    if (Display* d = S().display; d != nullptr && Find(dc.window) != nullptr) {
      d->Draw(dc.window, std::move(dc.ops));
    }
  }
  // Needed after the move as well, since a moved-from vector has no guaranteed content.
  dc.ops.clear();
}

void EndDc(HDC h) {
  DcRec* dc = FindDc(h);
  if (dc == nullptr) return;
  // Must come before the slot is freed: the steps live in the record.
  Flush(*dc);
  FreeIn(G().dcs, G().freeDcs, h);
}

// Width of a character in the fixed metrics: 6/13 of the height, rounded to nearest and at least
// 1. Height 13 gives 84 / 13 = 6, height 16 gives 102 / 13 = 7, and height 0 still gives 1.
int32_t CharWidth(int32_t height) { return std::max<int32_t>(1, (6 * height + 6) / 13); }

// Dirty windows in the order they became dirty.
std::vector<HWND>& Dirty() {
  // Lives for the process: a window leaves once painted or gone; ForgetGdi (Reset) empties it.
  static std::vector<HWND> dirty;
  return dirty;
}

}  // namespace

HDC NewPrinterDc(std::shared_ptr<PrinterDoc> doc) {
  Gdi& g = G();
  // No window and not memory, so the steps pile up in the context itself as in a recording
  // context.
  HDC h = NewDc(0, false);
  DcRec* dc = FindDc(h);
  if (dc == nullptr) return 0;
  // The font is made with the first printer context and shared by later ones. Creating it adds to
  // the object table, not to the context table, so dc stays valid across the call.
  if (FindObject(g.printerFont) == nullptr) {
    DrawFont font;  // the dialog font at the printer's resolution
    // Scales from 96 dots per inch to the printer's, adding half the divisor to round. A height of
    // 13 at 600 dots per inch, for example, would become (7800 + 48) / 96 = 81.
    font.height = (font.height * kPrinterDpi + 48) / 96;
    g.printerFont = NewObject(g, font, true);
  }
  dc->font = g.printerFont;
  dc->printer = std::move(doc);
  return h;
}

// The pointer is borrowed: the context shares ownership of the document, so do not keep it past
// the end of the context. A dead context and one that is not for a printer both give nullptr.
PrinterDoc* PrinterOf(HDC dc) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? nullptr : d->printer.get();
}

// Asks the display first and falls back to the fixed metrics, which count bytes: "abc" at height
// 13 is 18 by 13. The fallback sets both fields, so anything a display wrote before answering
// false does not matter.
SIZE Measure(const DrawFont& font, std::string_view text) {
  SIZE size;
  if (Display* d = S().display; d != nullptr && d->MeasureText(font, text, size)) return size;
  int32_t height = std::abs(font.height);
  size.cx = static_cast<int32_t>(text.size()) * CharWidth(height);
  size.cy = height;
  return size;
}

void ForgetGdi() {
  if (Gdi* g = G0()) {
    delete g;
    // Without this reset the next G would return the deleted state; with it, fresh stock objects
    // are built. Handles obtained earlier must not be used afterwards.
    G0() = nullptr;
  }
  Dirty().clear();
}

// Finds the first dirty window that passes the filter and makes a WM_PAINT for it. The window
// stays listed and dirty, so the message comes again until BeginPaint or ValidateRect clears the
// flag. Entries of painted or destroyed windows are removed on the way.
bool TakePaint(MSG& msg, HWND filter, bool (*matches)(HWND, HWND)) {
  std::vector<HWND>& dirty = Dirty();
  for (size_t i = 0; i < dirty.size(); ++i) {
    WindowRec* w = Find(dirty[i]);
    if (w == nullptr || !w->dirty) {
      dirty.erase(dirty.begin() + static_cast<ptrdiff_t>(i));
      // Stays on the same position after the erase. At index 0 the unsigned value wraps and the
      // loop's increment brings it back to 0.
      --i;
      continue;
    }
    if (!matches(dirty[i], filter)) continue;
    msg = MSG{};
    msg.hwnd = dirty[i];
    msg.message = WM_PAINT;
    return true;
  }
  return false;
}

// Skips stale entries without removing them; that is left to TakePaint. No window filter is
// applied here.
bool HasPaint() {
  for (HWND h : Dirty())
    if (WindowRec* w = Find(h); w != nullptr && w->dirty) return true;
  return false;
}

}  // namespace core

using namespace core;

// A fixed palette that does not depend on the desktop's theme. An index not listed gets the same
// grey as the button face.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_SCROLLBAR: return RGB(192, 192, 192);
    case COLOR_BACKGROUND: return RGB(0, 128, 128);
    case COLOR_MENU: return RGB(192, 192, 192);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    default: return RGB(192, 192, 192);
  }
}

HBRUSH GetSysColorBrush(int index) {
  Gdi& g = G();
  if (index < 0 || index > 30) return 0;
  // An entry starts as 0, so the first request finds no object and makes the brush. Later requests
  // share the handle, which is why it is created as stock.
  if (FindObject(g.sysBrushes[index]) == nullptr) {
    g.sysBrushes[index] = NewObject(g, Brush{GetSysColor(index)}, true);
  }
  return g.sysBrushes[index];
}

// Decodes an uncompressed BMP into opaque 0xFFRRGGBB pixels, top row first. All checks come before
// the first write to out, so a refused picture leaves it unchanged.
bool DecodeBmp(std::string_view bytes, Bitmap& out) {
  // Reads little-endian and does not check bounds; the caller must know that at + 1 lies within
  // the data.
  auto u16 = [&](size_t at) -> uint32_t {
    return static_cast<uint8_t>(bytes[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8);
  };
  auto u32 = [&](size_t at) -> uint32_t { return u16(at) | (u16(at + 2) << 16); };
  // 54 is the 14-byte file header plus the 40-byte information header, which covers the fixed
  // offsets read below, the last one being 46.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  uint32_t dataOffset = u32(10);
  uint32_t headerSize = u32(14);
  if (headerSize < 40 || 14 + static_cast<size_t>(headerSize) > bytes.size()) return false;
  auto width = static_cast<int32_t>(u32(18));
  auto height = static_cast<int32_t>(u32(22));
  uint32_t bits = u16(28);
  uint32_t compression = u32(30);
  uint32_t colours = u32(46);
  // A negative height means that the rows are stored top first; otherwise the bottom row comes
  // first.
  bool topDown = height < 0;
  if (topDown) height = -height;
  // Limits: what a toolbar or dialog picture needs with room to spare; they
  // keep a damaged header from asking for gigabytes.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return false;
  if (compression != 0 && !(compression == 3 && (bits == 32 || bits == 16))) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    // A colour count of 0 stands for the full table, 16 entries at 4 bits. A larger count than the
    // depth can address is cut to that size.
    uint32_t count = colours == 0 ? (1u << bits) : std::min<uint32_t>(colours, 1u << bits);
    // The colour table follows the information header, whose length varies, hence the use of
    // headerSize.
    size_t at = 14 + headerSize;
    if (at + 4 * static_cast<size_t>(count) > bytes.size()) return false;
    for (uint32_t i = 0; i < count; ++i, at += 4) {
      // Table entries are stored as blue, green, red and a reserved byte. The reserved byte is
      // ignored and full alpha put in its place.
      palette.push_back(0xFF000000u | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
                        static_cast<uint8_t>(bytes[at]));
    }
  }
  // Rows are padded to four bytes. Five pixels at 24 bits are 120 bits: (120 + 31) / 32 = 4 words,
  // so 16 bytes of which 15 are used.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap below zero. Together the two
  // tests keep every row read below within the data.
  if (dataOffset > bytes.size() || stride * static_cast<size_t>(height) > bytes.size() - dataOffset) {
    return false;
  }
  out.width = width;
  out.height = height;
  out.ops.clear();
  out.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
  for (int32_t row = 0; row < height; ++row) {
    // For a bottom-up picture of height 10, output row 0 comes from stored row 9.
    size_t src = dataOffset + stride * static_cast<size_t>(topDown ? row : height - 1 - row);
    uint32_t* dst = &out.pixels[static_cast<size_t>(row) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x) {
      uint32_t pixel;
      if (bits <= 8) {
        size_t bit = static_cast<size_t>(x) * bits;
        auto byte = static_cast<uint8_t>(bytes[src + bit / 8]);
        // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, bit is 12: byte 1,
        // shifted by 8 - 4 - 4 = 0, which is its low half.
        uint32_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A file may bring fewer colours than its depth allows; an index past the table becomes
        // opaque black.
        pixel = index < palette.size() ? palette[index] : 0xFF000000u;
      } else {
        // 24 and 32 bit pixels share this path, since both start with blue, green and red. The
        // fourth byte of a 32-bit pixel is not read.
        size_t at = src + static_cast<size_t>(x) * (bits / 8);
        pixel = 0xFF000000u | (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16) |
                (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8) |
                static_cast<uint8_t>(bytes[at]);
      }
      dst[x] = pixel;
    }
  }
  return true;
}

// ---- device contexts ----

HDC GetDC(HWND window) {
  // Window 0 is accepted and gives a context that can measure and record, though its steps never
  // reach the display. A handle of a window that is gone is refused.
  if (window != 0 && Find(window) == nullptr) return 0;
  return NewDc(window, false);
}

// The window argument is not needed, as the context remembers its own. This is the moment the
// drawing goes to the display.
int ReleaseDC(HWND, HDC dc) {
  if (FindDc(dc) == nullptr) return 0;
  EndDc(dc);
  return 1;
}

// Reports what needs painting, marks the window clean and opens a context for it. The caller has
// to finish with EndPaint, which delivers the drawing and frees the context.
HDC BeginPaint(HWND window, PAINTSTRUCT& paint) {
  paint = PAINTSTRUCT{};
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  if (w->dirty) {
    paint.rcPaint = w->invalid;
  } else {
    // Called without anything invalid, it offers the whole client area.
    GetClientRect(window, paint.rcPaint);
  }
  // Only passes the request on; no background is drawn here. The flag has to be read before it is
  // cleared below.
  paint.fErase = w->eraseBackground;
  // Cleared before the caller draws, so an InvalidateRect made during painting marks the window
  // again and leads to another WM_PAINT.
  w->dirty = false;
  w->eraseBackground = false;
  paint.hdc = NewDc(window, false);
  return paint.hdc;
}

bool EndPaint(HWND, const PAINTSTRUCT& paint) {
  if (FindDc(paint.hdc) == nullptr) return false;
  EndDc(paint.hdc);
  return true;
}

// The context passed in does not matter: bitmaps have one format here.
HDC CreateCompatibleDC(HDC) { return NewDc(0, true); }

// Goes the same way as ReleaseDC, so steps still held for a window are delivered before the
// context is freed.
bool DeleteDC(HDC dc) {
  if (FindDc(dc) == nullptr) return false;
  EndDc(dc);
  return true;
}

// Neither window nor memory: the steps stay in the context until TakeDrawing collects them, and
// those not collected are lost when it is deleted.
HDC CreateRecordingDC() { return NewDc(0, false); }

std::vector<DrawOp> TakeDrawing(HDC dc) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return {};
  // Empties the list but keeps the context and its selected objects, so drawing can go on for a
  // next batch.
  return std::exchange(d->ops, {});
}

int GetDeviceCaps(HDC dc, int index) {
  // Printer contexts answer with the page's measures. Any other handle, even a dead one, falls
  // through to the screen's values below.
  if (PrinterOf(dc) != nullptr) {
    switch (index) {
      case HORZRES: return kPageWidth;
      case VERTRES: return kPageHeight;
      case BITSPIXEL: return 24;
      case LOGPIXELSX:
      case LOGPIXELSY: return kPrinterDpi;
      default: return 0;
    }
  }
  switch (index) {
    case HORZRES: return S().screenWidth;
    case VERTRES: return S().screenHeight;
    case BITSPIXEL: return 32;
    case LOGPIXELSX:
    // The same 96 that NewPrinterDc divides by when it scales its font.
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}

// Adds an area to what the window must repaint; no rectangle means the whole client area. Nothing
// is painted here: TakePaint makes the WM_PAINT later.
bool InvalidateRect(HWND window, const RECT* rect, bool erase) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  RECT all;
  GetClientRect(window, all);
  RECT r = rect != nullptr ? *rect : all;
  if (w->dirty) {
    // One bounding box is kept rather than a list. (0,0,10,10) joined with (50,50,60,60) gives
    // (0,0,60,60), including the untouched space between.
    w->invalid.left = std::min(w->invalid.left, r.left);
    w->invalid.top = std::min(w->invalid.top, r.top);
    w->invalid.right = std::max(w->invalid.right, r.right);
    w->invalid.bottom = std::max(w->invalid.bottom, r.bottom);
  } else {
    w->invalid = r;
    w->dirty = true;
    // Only on the change from clean to dirty. A window painted and invalidated again before
    // TakePaint removed its old entry can be listed twice; both entries go once it is clean.
    Dirty().push_back(window);
  }
  // A request to erase sticks until BeginPaint, even if later calls do not ask for it.
  w->eraseBackground = w->eraseBackground || erase;
  return true;
}

bool ValidateRect(HWND window, const RECT*) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  // The entry in the dirty list stays behind; the next TakePaint that reaches it removes it.
  w->dirty = false;
  return true;
}

// Only looks: unlike BeginPaint it leaves the window dirty. The rectangle is empty when nothing is
// invalid.
bool GetUpdateRect(HWND window, RECT& rect) {
  WindowRec* w = Find(window);
  rect = RECT{};
  if (w == nullptr || !w->dirty) return false;
  rect = w->invalid;
  return true;
}

// ---- objects ----

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index >= 18) return 0;
  return G().stock[index];
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // A width of 0 or less becomes 1, and the colour's top byte is dropped.
  return NewObject(G(), Pen{style, std::max(width, 1), color & 0xFFFFFF});
}

HBRUSH CreateSolidBrush(COLORREF color) { return NewObject(G(), Brush{color & 0xFFFFFF}); }

// Turns the request into the core's own font. An empty face that does not ask for fixed pitch
// stays empty.
HFONT CreateFontIndirect(const LOGFONT& font) {
  DrawFont f;
  f.face = font.lfFaceName;
  // Without a face, a fixed pitch (or the modern family, which is fixed)
  // asks for the fixed font.
  if (f.face.empty() && ((font.lfPitchAndFamily & 0x3) == FIXED_PITCH || (font.lfPitchAndFamily & 0xF0) == FF_MODERN)) {
    f.face = "Courier New";
  }
  // The sign of the height is ignored, so 11 and -11 give the same font; 0 means the default of
  // 13. A weight of 0 likewise means the normal 400.
  f.height = font.lfHeight == 0 ? 13 : std::abs(font.lfHeight);
  f.weight = font.lfWeight == 0 ? 400 : font.lfWeight;
  f.italic = font.lfItalic != 0;
  f.underline = font.lfUnderline != 0;
  return NewObject(G(), f);
}

// Allocates no pixels: what is drawn into the bitmap is kept as steps in its ops. Sizes of 0 or
// less are refused.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  return NewObject(G(), b);
}

// The pixels must be empty or hold width times height values, because ImageList_Add indexes them
// by those measures.
HBITMAP CreateBitmapFromPixels(Bitmap bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return 0;
  return NewObject(G(), std::make_shared<Bitmap>(std::move(bitmap)));
}

HBITMAP LoadBitmap(HINSTANCE instance, std::string_view name) {
  std::string bytes;
  if (!LoadBinaryResource(instance, "bitmap", name, bytes)) return 0;
  Bitmap b;
  if (!DecodeBmp(bytes, b)) return 0;
  return CreateBitmapFromPixels(std::move(b));
}

// Puts the object into the slot for its kind and returns the one that was there, so that callers
// can restore it. For the first bitmap of a memory context the old handle is 0, the same value as
// a failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  DcRec* d = FindDc(dc);
  ObjectRec* o = FindObject(object);
  if (d == nullptr || o == nullptr) return 0;
  HGDIOBJ* slot = nullptr;
  if (std::holds_alternative<Pen>(o->object)) slot = &d->pen;
  if (std::holds_alternative<Brush>(o->object)) slot = &d->brush;
  if (std::holds_alternative<DrawFont>(o->object)) slot = &d->font;
  if (std::holds_alternative<std::shared_ptr<Bitmap>>(o->object)) {
    // Only a memory context draws into a bitmap; elsewhere the selection is refused and nothing
    // changes.
    if (!d->memory) return 0;
    slot = &d->bitmap;
  }
  HGDIOBJ old = *slot;
  *slot = object;
  return old;
}

// Does not look whether a context still has the object selected; such a context draws with the
// defaults from then on. A bitmap's picture lives on in the steps that already show it.
bool DeleteObject(HGDIOBJ object) {
  ObjectRec* o = FindObject(object);
  if (o == nullptr || o->stock) return false;
  FreeIn(G().objects, G().freeObjects, object);
  return true;
}

bool IsGdiObject(HGDIOBJ object) { return FindObject(object) != nullptr; }

bool GetBitmapSize(HBITMAP bitmap, BITMAP& size) {
  size = BITMAP{};
  auto* b = ObjectAs<std::shared_ptr<Bitmap>>(bitmap);
  if (b == nullptr) return false;
  size.bmWidth = (*b)->width;
  size.bmHeight = (*b)->height;
  return true;
}

// Shares the bitmap without copying. While the caller holds the result, Emit copies before drawing
// into the bitmap, so the picture held does not change.
std::shared_ptr<const Bitmap> BitmapData(HBITMAP bitmap) {
  auto* b = ObjectAs<std::shared_ptr<Bitmap>>(bitmap);
  return b == nullptr ? nullptr : *b;
}

bool GetFont(HFONT font, DrawFont& out) {
  const DrawFont* f = ObjectAs<DrawFont>(font);
  if (f == nullptr) return false;
  out = *f;
  return true;
}

// ---- state ----

COLORREF SetTextColor(HDC dc, COLORREF color) {
  DcRec* d = FindDc(dc);
  // The top byte is masked off, so a stored colour can be told from CLR_NONE, the answer for a
  // dead context.
  return d == nullptr ? CLR_NONE : std::exchange(d->textColor, color & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? CLR_NONE : d->textColor;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? CLR_NONE : std::exchange(d->bkColor, color & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? CLR_NONE : d->bkColor;
}
int SetBkMode(HDC dc, int mode) {
  DcRec* d = FindDc(dc);
  // The mode matters to text: under OPAQUE each run first fills its box with the background
  // colour, and therefore has to be measured.
  return d == nullptr ? 0 : std::exchange(d->bkMode, mode);
}
uint32_t SetTextAlign(HDC dc, uint32_t align) {
  // The flag that the text functions look at is TA_UPDATECP: text then starts at the current
  // position and moves it.
  DcRec* d = FindDc(dc);
  return d == nullptr ? 0 : std::exchange(d->align, align);
}
int SetROP2(HDC dc, int mode) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? 0 : std::exchange(d->rop2, mode);
}
int SetMapMode(HDC dc, int mode) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? 0 : std::exchange(d->mapMode, mode);
}
int GetMapMode(HDC dc) {
  DcRec* d = FindDc(dc);
  return d == nullptr ? 0 : d->mapMode;
}
bool DPtoLP(HDC dc, POINT*, int) { return FindDc(dc) != nullptr; }  // MM_TEXT: the same

// ---- drawing ----

bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  if (previous != nullptr) *previous = d->position;
  d->position = POINT{x, y};
  return true;
}

bool LineTo(HDC dc, int32_t x, int32_t y) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  POINT to{x, y};
  // The temporary vector lives until the whole expression ends, so its data is valid during
  // Polyline. The position moves only after the line was recorded.
  return Polyline(dc, std::vector<POINT>{d->position, to}.data(), 2) && MoveToEx(dc, x, y, nullptr);
}

namespace {

// Copies the values of pen and brush into the step, so selecting or deleting objects later does
// not change what was drawn. A null brush leaves just the outline.
DrawOp PenOp(const DcRec& d, DrawOp::Kind kind) {
  DrawOp op;
  op.kind = kind;
  Pen pen = PenOf(d);
  op.penColor = pen.color;
  op.penWidth = pen.width;
  op.penStyle = pen.style;
  Brush brush = BrushOf(d);
  op.filled = !brush.null;
  op.color = brush.color;
  return op;
}

}  // namespace

bool Polyline(HDC dc, const POINT* points, int count) {
  DcRec* d = FindDc(dc);
  if (d == nullptr || points == nullptr || count < 2) return false;
  DrawOp op = PenOp(*d, DrawOp::Lines);
  // PenOp took the fill from the brush; an open line has no inside, so it is switched off.
  op.filled = false;
  op.points.assign(points, points + count);
  Emit(*d, std::move(op));
  return true;
}

bool Polygon(HDC dc, const POINT* points, int count) {
  DcRec* d = FindDc(dc);
  if (d == nullptr || points == nullptr || count < 2) return false;
  DrawOp op = PenOp(*d, DrawOp::Polygon);
  op.points.assign(points, points + count);
  Emit(*d, std::move(op));
  return true;
}

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  DrawOp op = PenOp(*d, DrawOp::Frame);
  op.rect = RECT{left, top, right, bottom};
  Emit(*d, std::move(op));
  return true;
}

// Uses the brush given, not the one selected in the context. A null brush counts as done, with
// nothing to draw.
int FillRect(HDC dc, const RECT& rect, HBRUSH brush) {
  DcRec* d = FindDc(dc);
  const Brush* b = ObjectAs<Brush>(brush);
  if (d == nullptr || b == nullptr) return 0;
  if (b->null) return 1;
  DrawOp op;
  op.kind = DrawOp::Fill;
  op.rect = rect;
  op.color = b->color;
  Emit(*d, std::move(op));
  return 1;
}

bool PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  DrawOp op;
  op.kind = DrawOp::Fill;
  op.rect = RECT{x, y, x + width, y + height};
  // WHITENESS and BLACKNESS bring their own colour; with another operation the selected brush
  // gives it.
  op.color = rop == WHITENESS ? RGB(255, 255, 255) : rop == BLACKNESS ? 0 : BrushOf(*d).color;
  Emit(*d, std::move(op));
  return true;
}

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return CLR_NONE;
  DrawOp op;
  op.kind = DrawOp::Pixel;
  op.points.push_back(POINT{x, y});
  op.color = color & 0xFFFFFF;
  Emit(*d, std::move(op));
  // The colour as recorded; the surface itself is not read back.
  return color & 0xFFFFFF;
}

namespace {

// One run of text at (x, y) with the context's colours; its width when
// asked for. Measuring costs a look at the font's metrics: a transparent
// run whose width nobody needs is not measured (its box is then as wide as
// the text's characters in the fixed metrics).
int32_t TextRun(DcRec& d, int32_t x, int32_t y, std::string_view text, bool wantWidth = true) {
  const DrawFont* f = ObjectAs<DrawFont>(d.font);
  DrawFont font = f != nullptr ? *f : DrawFont{};
  if (text.empty()) return 0;
  // An opaque run needs its true width for the background box even if the caller does not ask for
  // it.
  bool measure = wantWidth || d.bkMode == OPAQUE;
  SIZE size = measure ? Measure(font, text)
                      : SIZE{static_cast<int32_t>(text.size()) * CharWidth(std::abs(font.height)), std::abs(font.height)};
  if (d.bkMode == OPAQUE) {
    DrawOp back;
    back.kind = DrawOp::Fill;
    back.rect = RECT{x, y, x + size.cx, y + size.cy};
    back.color = d.bkColor;
    // Recorded before the text so that the text lies on top of it.
    Emit(d, std::move(back));
  }
  DrawOp op;
  op.kind = DrawOp::Text;
  op.rect = RECT{x, y, x + size.cx, y + size.cy};
  op.color = d.textColor;
  op.text = std::string(text);
  op.font = font;
  Emit(d, std::move(op));
  // Without measuring this is the fixed-metrics width, so callers that advance by it must pass
  // wantWidth.
  return size.cx;
}

// Removes the mnemonic marks: "&File" becomes "File", "Save && Exit" becomes "Save & Exit", and a
// lone "&" at the end disappears.
std::string StripPrefix(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += '&';
      if (i + 1 < text.size()) ++i;
      else break;
      // The second character of "&&"; its "&" was already added above.
      if (text[i] == '&') continue;
    }
    out += text[i];
  }
  return out;
}

// The first stop beyond at, so stops should be in ascending order. Past the last one, a single
// stop repeats as a step and otherwise the default step is used. With the one stop 40 and at = 50
// the result is (50 / 40 + 1) * 40 = 80; standing exactly on 80 leads to 120.
int32_t TabStopAfter(int32_t at, const std::vector<int32_t>& stops, int32_t defaultStep) {
  for (int32_t s : stops)
    if (s > at) return s;
  int32_t step = stops.size() == 1 ? stops[0] : defaultStep;
  if (step <= 0) step = defaultStep;
  return (at / step + 1) * step;
}

}  // namespace

bool TextOut(HDC dc, int32_t x, int32_t y, std::string_view text) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  if (d->align & TA_UPDATECP) {
    // x and y are ignored in this mode. The width is needed to advance, so the run is measured.
    d->position.x += TextRun(*d, d->position.x, d->position.y, text);
  } else {
    TextRun(*d, x, y, text, false);
  }
  return true;
}

// Cost of one step: a look at the font, the text copied (one allocation;
// a line's pieces are kept in the step itself); nothing is measured, as for
// a transparent TextOut.
bool TextOutPieces(HDC dc, int32_t x, int32_t y, std::string_view text, std::span<const TextPiece> pieces) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return false;
  uint32_t at = 0;
  for (const TextPiece& piece : pieces) {
    // Piece ends must rise strictly and stay within the text, and the last must equal its size.
    // "abcdef" with ends 2 and 6 is "ab" and "cdef"; an empty piece or an uncovered rest is
    // refused before anything is drawn.
    if (piece.end <= at || piece.end > text.size()) return false;
    at = piece.end;
  }
  if (at != text.size()) return false;
  if (pieces.empty()) return true;
  if (d->bkMode == OPAQUE || (d->align & TA_UPDATECP) || pieces.size() == 1) {
    // Piece by piece: each has a background box of its own (or moves the
    // current position), as separate TextOut calls would give.
    const COLORREF kept = d->textColor;
    at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      d->textColor = pieces[i].color;
      std::string_view piece = text.substr(at, pieces[i].end - at);
      // Nothing follows the last piece, so its width is not needed and a transparent one is not
      // measured.
      bool last = i + 1 == pieces.size();
      if (d->align & TA_UPDATECP) {
        d->position.x += TextRun(*d, d->position.x, d->position.y, piece);
      } else {
        x += TextRun(*d, x, y, piece, !last);
      }
      at = pieces[i].end;
    }
    // The loop used the context's text colour to pass each piece's colour to TextRun, so the
    // caller's own has to be put back.
    d->textColor = kept;
    return true;
  }
  const DrawFont* f = ObjectAs<DrawFont>(d->font);
  DrawOp op;
  op.kind = DrawOp::Text;
  op.font = f != nullptr ? *f : DrawFont{};
  const int32_t height = std::abs(op.font.height);
  // The box as a transparent TextOut gives it (unmeasured).
  op.rect = RECT{x, y, x + static_cast<int32_t>(text.size()) * CharWidth(height), y + height};
  op.color = pieces.front().color;
  op.text.assign(text);
  op.pieces.assign(pieces.begin(), pieces.end());
  Emit(*d, std::move(op));
  return true;
}

// Splits a step made by TextOutPieces into one plain text step per piece, for a consumer that
// knows only a single colour. Other steps are copied through unchanged.
void TextPieceSteps(const DrawOp& op, std::vector<DrawOp>& out) {
  if (op.kind != DrawOp::Text || op.pieces.empty()) {
    out.push_back(op);
    return;
  }
  const int32_t height = std::abs(op.font.height);
  int32_t x = op.rect.left;
  size_t at = 0;
  for (const TextPiece& piece : op.pieces) {
    // A malformed end stops the split; the pieces before it have already been added.
    if (piece.end <= at || piece.end > op.text.size()) break;
    std::string_view text = std::string_view(op.text).substr(at, piece.end - at);
    DrawOp step;
    step.kind = DrawOp::Text;
    step.rect = RECT{x, op.rect.top, x + static_cast<int32_t>(text.size()) * CharWidth(height), op.rect.bottom};
    step.color = piece.color;
    step.text = std::string(text);
    step.font = op.font;
    out.push_back(std::move(step));
    // The advance is measured in the real font although the box above uses the fixed metrics, so
    // that the pieces join as one line of text would.
    x += Measure(op.font, text).cx;
    at = piece.end;
  }
}

// Splits the text into lines, then either measures or draws them. The result is the height of all
// lines; nothing is clipped to the rectangle.
int DrawText(HDC dc, std::string_view text, RECT& rect, uint32_t format) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return 0;
  DrawFont font = FontOf(*d);
  std::string shown = (format & DT_NOPREFIX) ? std::string(text) : StripPrefix(text);
  // Lines: at line breaks unless single-line; with DT_WORDBREAK also where
  // a word would pass the right edge.
  std::vector<std::string> lines;
  auto addLine = [&](std::string line) {
    if (!(format & DT_WORDBREAK)) {
      lines.push_back(std::move(line));
      return;
    }
    int32_t width = rect.right - rect.left;
    std::string current;
    size_t i = 0;
    while (i < line.size()) {
      size_t end = line.find(' ', i);
      // Each word keeps its trailing space, which counts towards the width.
      std::string word = line.substr(i, end == std::string::npos ? std::string::npos : end - i + 1);
      std::string tried = current + word;
      // Example with 6 pixels a character and 60 available: "hello " is 36, "hello world" would be
      // 66, so "world" starts a new line. The test for an empty current line keeps a word wider
      // than the rectangle from producing a blank line before it.
      if (!current.empty() && Measure(font, tried).cx > width) {
        lines.push_back(current);
        current = word;
      } else {
        current = tried;
      }
      i = end == std::string::npos ? line.size() : end + 1;
    }
    // Also runs for an empty line, so that blank lines keep their height.
    lines.push_back(current);
  };
  if (format & DT_SINGLELINE) {
    std::string one;
    // Line breaks become spaces, one for each character, and word breaking does not apply in this
    // mode.
    for (char c : shown) one += (c == '\r' || c == '\n') ? ' ' : c;
    lines.push_back(one);
  } else {
    size_t start = 0;
    // Runs one past the end to add the last line, which has no break after it. Empty text
    // therefore gives one empty line, and "a\n" gives two lines.
    for (size_t i = 0; i <= shown.size(); ++i) {
      if (i == shown.size() || shown[i] == '\n') {
        std::string line = shown.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        addLine(std::move(line));
        start = i + 1;
      }
    }
  }
  int32_t lineHeight = Measure(font, "X").cy;
  int32_t height = lineHeight * static_cast<int32_t>(lines.size());
  // Draws nothing and changes only right and bottom. With DT_WORDBREAK the width passed in has
  // already served as the limit for wrapping.
  if (format & DT_CALCRECT) {
    int32_t width = 0;
    for (const std::string& l : lines) width = std::max(width, Measure(font, l).cx);
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    return height;
  }
  int32_t y = rect.top;
  if (format & DT_SINGLELINE) {
    // A 13-pixel line in a rectangle 30 high starts (30 - 13) / 2 = 8 below the top. DT_BOTTOM,
    // tested after this, wins if both are given.
    if (format & DT_VCENTER) y = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    if (format & DT_BOTTOM) y = rect.bottom - lineHeight;
  }
  for (const std::string& l : lines) {
    int32_t width = Measure(font, l).cx;
    int32_t x = rect.left;
    if (format & DT_CENTER) x = rect.left + (rect.right - rect.left - width) / 2;
    if (format & DT_RIGHT) x = rect.right - width;
    TextRun(*d, x, y, l);
    y += lineHeight;
  }
  return height;
}

int32_t TabbedTextOut(HDC dc, int32_t x, int32_t y, std::string_view text,
                      const std::vector<int32_t>& stops, int32_t origin) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return 0;
  DrawFont font = FontOf(*d);
  // Default tab distance of eight characters: 48 pixels in the fixed metrics at height 13.
  int32_t step = 8 * Measure(font, "x").cx;
  int32_t at = x;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t') {
      at += TextRun(*d, at, y, text.substr(start, i - start));
      // Stops count from origin, not from the left edge, so it is taken off before the search and
      // added again after. With origin and x 0 and no stops, "ab" ends at 12 and the text after
      // the tab starts at 48.
      if (i < text.size()) at = origin + TabStopAfter(at - origin, stops, step);
      start = i + 1;
    }
  }
  int32_t height = Measure(font, "X").cy;
  // Width in the low word and height in the high one, each cut to 16 bits.
  return static_cast<int32_t>(MAKELONG(static_cast<uint16_t>(at - x), static_cast<uint16_t>(height)));
}

uint32_t GetTabbedTextExtent(HDC dc, std::string_view text, const std::vector<int32_t>& stops) {
  DcRec* d = FindDc(dc);
  if (d == nullptr) return 0;
  DrawFont font = FontOf(*d);
  int32_t step = 8 * Measure(font, "x").cx;
  // Measures from 0, so the width agrees with TabbedTextOut when that is called with x equal to
  // origin.
  int32_t at = 0;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t') {
      at += Measure(font, text.substr(start, i - start)).cx;
      if (i < text.size()) at = TabStopAfter(at, stops, step);
      start = i + 1;
    }
  }
  return MAKELONG(static_cast<uint16_t>(at), static_cast<uint16_t>(Measure(font, "X").cy));
}

bool GetTextExtentPoint(HDC dc, std::string_view text, SIZE& size) {
  DcRec* d = FindDc(dc);
  size = SIZE{};
  if (d == nullptr) return false;
  size = Measure(FontOf(*d), text);
  return true;
}

bool GetTextMetrics(HDC dc, TEXTMETRIC& metrics) {
  DcRec* d = FindDc(dc);
  metrics = TEXTMETRIC{};
  if (d == nullptr) return false;
  DrawFont font = FontOf(*d);
  SIZE one = Measure(font, "X");
  SIZE sample = Measure(font, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  metrics.tmHeight = one.cy;
  // Four fifths of the height lie above the baseline: 13 gives 10. The descent is the remainder,
  // 3, so that the two always add up to the height.
  metrics.tmAscent = one.cy * 4 / 5;
  metrics.tmDescent = one.cy - metrics.tmAscent;
  // The sample has 52 letters; dividing by 26, adding 1 and halving rounds the average. At 6
  // pixels each: 312 / 26 = 12, then 13 / 2 = 6.
  metrics.tmAveCharWidth = (sample.cx / 26 + 1) / 2;
  metrics.tmMaxCharWidth = Measure(font, "W").cx;
  return true;
}

SIZE MeasureText(const DrawFont& font, std::string_view text) { return Measure(font, text); }

bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy, uint32_t) {
  DcRec* d = FindDc(dest);
  DcRec* s = FindDc(source);
  if (d == nullptr || s == nullptr) return false;
  // The source must have a live bitmap selected, which only a memory context can; copying from a
  // window is refused.
  auto* b = ObjectAs<std::shared_ptr<Bitmap>>(s->bitmap);
  if (b == nullptr) return false;
  DrawOp op;
  op.kind = DrawOp::Image;
  op.rect = RECT{x, y, x + width, y + height};
  // Shares the picture instead of copying it. Later drawing into the source bitmap goes to a copy
  // made in Emit, so this step keeps what it showed.
  op.image = *b;
  op.source = POINT{sx, sy};
  Emit(*d, std::move(op));
  return true;
}

bool DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, COLORREF transparent) {
  DcRec* d = FindDc(dc);
  auto* b = ObjectAs<std::shared_ptr<Bitmap>>(bitmap);
  if (d == nullptr || b == nullptr) return false;
  DrawOp op;
  op.kind = DrawOp::Image;
  op.rect = RECT{x, y, x + (*b)->width, y + (*b)->height};
  op.image = *b;
  // The colour travels with the step for the display to apply; the pixels are not changed here.
  op.transparent = transparent;
  Emit(*d, std::move(op));
  return true;
}

// ---- cursors and icons ----

HCURSOR LoadCursor(HINSTANCE, uint32_t systemId) {
  // The handle of a system cursor is its number, so nothing is allocated and nothing needs
  // freeing.
  return (systemId >= IDC_ARROW && systemId <= IDC_HELP) ? systemId : 0;
}

HCURSOR LoadCursorResource(HINSTANCE instance, std::string_view name) {
  std::string bytes;
  if (!LoadBinaryResource(instance, "cursor", name, bytes)) return 0;
  Gdi& g = G();
  std::string folded = Fold(name);
  // Loading a name again returns the earlier handle, so repeated calls do not grow the table. The
  // first name gets 0x10000, the second 0x10001.
  for (size_t i = 0; i < g.cursorNames.size(); ++i)
    if (g.cursorNames[i] == folded) return static_cast<HCURSOR>(0x10000 + i);
  g.cursorNames.push_back(folded);
  return static_cast<HCURSOR>(0x10000 + g.cursorNames.size() - 1);
}

HICON LoadIcon(HINSTANCE, uint32_t systemId) {
  return (systemId >= IDI_APPLICATION && systemId <= IDI_ASTERISK) ? systemId : 0;
}

HICON LoadIconResource(HINSTANCE instance, std::string_view name) {
  std::string bytes;
  Bitmap b;
  // The resource must exist and decode as a BMP; otherwise no object is created.
  if (!LoadBinaryResource(instance, "icon", name, bytes) || !DecodeBmp(bytes, b)) return 0;
  return CreateBitmapFromPixels(std::move(b));  // an icon is its picture
}

HCURSOR SetCursor(HCURSOR cursor) {
  Gdi& g = G();
  HCURSOR old = std::exchange(g.cursor, cursor);
  // Setting the same cursor again does not reach the display.
  if (old != cursor) {
    if (Display* d = S().display) d->CursorChanged(cursor);
  }
  return old;
}

HCURSOR GetCursor() { return G().cursor; }

// Calls are counted, so two hides need two shows before the count is back at 0 and the cursor
// appears.
int ShowCursor(bool show) {
  Gdi& g = G();
  g.cursorCount += show ? 1 : -1;
  if (Display* d = S().display) d->CursorChanged(g.cursorCount < 0 ? 0 : g.cursor);
  return g.cursorCount;
}

bool GetCursorPos(POINT& point) {
  // The position last given to SetCursorPosition; the display is not asked.
  point = G().cursorPos;
  return true;
}

void SetCursorPosition(int32_t x, int32_t y) { G().cursorPos = POINT{x, y}; }

// Program cursors start at 0x10000, so a smaller handle is a system number; the others give 0.
uint32_t CursorSystemId(HCURSOR cursor) { return cursor < 0x10000 ? cursor : 0; }

// ---- image lists ----

HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int, int) {
  if (cx <= 0 || cy <= 0) return 0;
  Gdi& g = G();
  HIMAGELIST h = NewIn(g.imageLists, g.freeImageLists);
  if (ImageListRec* r = FindIn(g.imageLists, h)) {
    r->cx = cx;
    r->cy = cy;
    r->flags = flags;
  }
  return h;
}

// Steps already drawn from the list keep their pictures, which they share.
bool ImageList_Destroy(HIMAGELIST list) {
  Gdi& g = G();
  if (FindIn(g.imageLists, list) == nullptr) return false;
  FreeIn(g.imageLists, g.freeImageLists, list);
  return true;
}

// Cuts a strip into pictures of the list's width and returns the index of the first. A strip 50
// wide in a list of width 16 gives 3 pictures, and the 2 columns left over are ignored. A strip
// narrower than one picture gives -1.
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, COLORREF mask) {
  ImageListRec* r = FindIn(G().imageLists, list);
  auto* b = ObjectAs<std::shared_ptr<Bitmap>>(bitmap);
  if (r == nullptr || b == nullptr || (*b)->width < r->cx) return -1;
  const Bitmap& src = **b;
  int first = static_cast<int>(r->images.size());
  // A COLORREF has red in its low byte while pixels are 0xFFRRGGBB, so the mask is rearranged to
  // compare directly.
  uint32_t maskPixel = mask == CLR_NONE ? 0
                                        : 0xFF000000u | (static_cast<uint32_t>(GetRValue(mask)) << 16) |
                                              (static_cast<uint32_t>(GetGValue(mask)) << 8) | GetBValue(mask);
  for (int32_t left = 0; left + r->cx <= src.width; left += r->cx) {
    auto image = std::make_shared<Bitmap>();
    image->width = r->cx;
    image->height = r->cy;
    // Starts fully transparent, so rows the source is too short to fill stay that way.
    image->pixels.assign(static_cast<size_t>(r->cx) * static_cast<size_t>(r->cy), 0);
    for (int32_t y = 0; y < r->cy && y < src.height; ++y) {
      for (int32_t x = 0; x < r->cx; ++x) {
        // A bitmap without pixels, such as CreateCompatibleBitmap makes, counts as white.
        uint32_t p = src.pixels.empty() ? 0xFFFFFFFFu
                                        : src.pixels[static_cast<size_t>(y) * static_cast<size_t>(src.width) +
                                                     static_cast<size_t>(left + x)];
        if (mask != CLR_NONE && p == maskPixel) p = 0;  // transparent
        image->pixels[static_cast<size_t>(y) * static_cast<size_t>(r->cx) + static_cast<size_t>(x)] = p;
      }
    }
    r->images.push_back(std::move(image));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageListRec* r = FindIn(G().imageLists, list);
  return r == nullptr ? 0 : static_cast<int>(r->images.size());
}

bool ImageList_GetIconSize(HIMAGELIST list, int32_t& cx, int32_t& cy) {
  ImageListRec* r = FindIn(G().imageLists, list);
  if (r == nullptr) return false;
  cx = r->cx;
  cy = r->cy;
  return true;
}

bool ImageList_Draw(HIMAGELIST list, int index, HDC dc, int32_t x, int32_t y) {
  // Gives null for a dead list as well as for an index out of range, so one test below covers
  // both.
  std::shared_ptr<const Bitmap> image = ImageList_Image(list, index);
  DcRec* d = FindDc(dc);
  if (image == nullptr || d == nullptr) return false;
  DrawOp op;
  op.kind = DrawOp::Image;
  op.rect = RECT{x, y, x + image->width, y + image->height};
  op.image = image;
  Emit(*d, std::move(op));
  return true;
}

std::shared_ptr<const Bitmap> ImageList_Image(HIMAGELIST list, int index) {
  ImageListRec* r = FindIn(G().imageLists, list);
  if (r == nullptr || index < 0 || static_cast<size_t>(index) >= r->images.size()) return nullptr;
  return r->images[static_cast<size_t>(index)];
}

// ---- clipboard ----

bool OpenClipboard(HWND) {
  Gdi& g = G();
  // There is a single flag and no owner: a second open fails, even from the same window, until
  // CloseClipboard.
  if (g.clipboardOpen) return false;
  g.clipboardOpen = true;
  return true;
}

bool CloseClipboard() {
  Gdi& g = G();
  if (!g.clipboardOpen) return false;
  g.clipboardOpen = false;
  return true;
}

bool EmptyClipboard() {
  Gdi& g = G();
  if (!g.clipboardOpen) return false;
  g.clipboard.clear();
  g.clipboardHas = false;
  return true;
}

// Needs the clipboard open. The text replaces the old one and goes to the display at once, not
// when the clipboard is closed.
bool SetClipboardText(std::string_view text) {
  Gdi& g = G();
  if (!g.clipboardOpen) return false;
  g.clipboard = std::string(text);
  g.clipboardHas = true;
  if (Display* d = S().display) d->ClipboardChanged(g.clipboard);
  return true;
}

bool GetClipboardText(std::string& text) {
  Gdi& g = G();
  text.clear();
  if (!g.clipboardOpen) return false;
  if (Display* d = S().display) {
    std::string desktop;
    // The desktop's text takes precedence and is kept as the core's own. When the desktop has
    // none, the text stored before is used.
    if (d->ClipboardText(desktop)) {
      g.clipboard = desktop;
      g.clipboardHas = true;
    }
  }
  if (!g.clipboardHas) return false;
  text = g.clipboard;
  return true;
}

// Works without opening the clipboard. It asks the display too, but unlike GetClipboardText does
// not store what it gets.
bool IsClipboardFormatAvailable(uint32_t format) {
  if (format != CF_TEXT) return false;
  Gdi& g = G();
  if (Display* d = S().display) {
    std::string desktop;
    if (d->ClipboardText(desktop)) return true;
  }
  return g.clipboardHas;
}

}  // namespace ui
