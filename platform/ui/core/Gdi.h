// Drawing in the window core: device contexts, pens, brushes, fonts and
// bitmaps, and the drawing calls the programs make.
//
// A device context records what is drawn as a list of drawing steps in the
// window's client coordinates. When it is released (EndPaint, ReleaseDC),
// the steps go to the display, which draws them onto the window's retained
// surface; headless they are dropped. A bitmap selected into a memory
// context collects the steps drawn on it, and BitBlt carries the bitmap
// (its pixels and its steps) to where it is copied.
//
// Text is measured by the display's fonts when a display is attached, else
// by fixed metrics: a font of height h has characters (6h + 6) / 13 pixels
// wide, so the dialog font of height 13 is 6 by 13, and every layout and
// caret position is the same on every machine.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Types.h"

namespace ui {

using HDC = uint32_t;
using HGDIOBJ = uint32_t;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HCURSOR = uint32_t;
using HICON = uint32_t;
using HIMAGELIST = uint32_t;
using COLORREF = uint32_t;  // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

struct PAINTSTRUCT {
  HDC hdc = 0;
  bool fErase = false;
  RECT rcPaint;
};

struct LOGFONT {
  int32_t lfHeight = 0;  // pixels; negative: character height
  int32_t lfWidth = 0;
  int32_t lfWeight = 400;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfPitchAndFamily = 0;
  std::string lfFaceName;
};

// Pitch (low bits) and family (high bits) of LOGFONT::lfPitchAndFamily.
inline constexpr uint8_t DEFAULT_PITCH = 0x0;
inline constexpr uint8_t FIXED_PITCH = 0x1;
inline constexpr uint8_t VARIABLE_PITCH = 0x2;
inline constexpr uint8_t FF_ROMAN = 0x10;
inline constexpr uint8_t FF_SWISS = 0x20;
inline constexpr uint8_t FF_MODERN = 0x30;
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;

struct TEXTMETRIC {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
};

struct BITMAP {
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
};

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int ANSI_FIXED_FONT = 11;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
inline constexpr int PS_ALTERNATE = 8;

// Background modes, text alignment, raster operations.
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr uint32_t TA_NOUPDATECP = 0;
inline constexpr uint32_t TA_UPDATECP = 1;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t WHITENESS = 0x00FF0062;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr int R2_COPYPEN = 13;
inline constexpr int R2_NOTXORPEN = 10;
inline constexpr int R2_XORPEN = 7;
inline constexpr int MM_TEXT = 1;

// DrawText formats.
inline constexpr uint32_t DT_LEFT = 0x0;
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_WORDBREAK = 0x10;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_EXPANDTABS = 0x40;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_CALCRECT = 0x400;
inline constexpr uint32_t DT_NOPREFIX = 0x800;

// GetDeviceCaps indexes.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// System colours.
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_MENUTEXT = 7;
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// One drawing step, in the target's client coordinates.
struct DrawFont {
  std::string face;  // empty: the display's dialog font
  int32_t height = 13;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool operator==(const DrawFont&) const = default;
};
struct Bitmap;  // pixels and steps of a bitmap, see below
// A piece of a text drawn in colours: it runs from where the piece before
// it ends (the first from the text's start) to the byte before end.
struct TextPiece {
  uint32_t end = 0;
  COLORREF color = 0;
  bool operator==(const TextPiece&) const = default;
};
// The pieces of a text step. A line of source has a handful of pieces, so
// up to kInline of them are kept inside the step itself: recording a line
// in colours costs no allocation beyond its text. More go to the heap.
class TextPieces {
 public:
  using value_type = TextPiece;
  using const_iterator = const TextPiece*;
  using iterator = const_iterator;
  static constexpr uint32_t kInline = 8;

  TextPieces() = default;
  TextPieces(const TextPieces& other) { Copy(other); }
  // The whole inline buffer is copied (a fixed size: no call), whatever
  // part of it is in use.
  TextPieces(TextPieces&& other) noexcept : size_(other.size_), more_(std::move(other.more_)) {
    std::memcpy(inline_, other.inline_, sizeof inline_);
    other.size_ = 0;
  }
  TextPieces& operator=(const TextPieces& other) {
    if (this != &other) Copy(other);
    return *this;
  }
  TextPieces& operator=(TextPieces&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }

  void assign(const TextPiece* first, const TextPiece* last) {
    const size_t count = static_cast<size_t>(last - first);
    if (count <= kInline) {
      more_.clear();
      if (count > 0) std::memcpy(inline_, first, count * sizeof(TextPiece));
    } else {
      more_.assign(first, last);
    }
    size_ = static_cast<uint32_t>(count);
  }
  template <typename It>
  void assign(It first, It last) {
    const TextPiece* from = std::to_address(first);
    assign(from, from + (last - first));
  }
  void clear() {
    more_.clear();
    size_ = 0;
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const TextPiece* data() const { return size_ <= kInline ? Inline() : more_.data(); }
  const TextPiece* begin() const { return data(); }
  const TextPiece* end() const { return data() + size_; }
  const TextPiece& operator[](size_t i) const { return data()[i]; }
  bool operator==(const TextPieces& other) const { return Same(other.data(), other.size()); }
  bool operator==(const std::vector<TextPiece>& other) const { return Same(other.data(), other.size()); }

 private:
  const TextPiece* Inline() const { return std::launder(reinterpret_cast<const TextPiece*>(inline_)); }
  bool Same(const TextPiece* other, size_t count) const {
    if (count != size_) return false;
    const TextPiece* mine = data();
    for (size_t i = 0; i < count; ++i)
      if (!(mine[i] == other[i])) return false;
    return true;
  }
  void Copy(const TextPieces& other) { assign(other.begin(), other.end()); }
  void Take(TextPieces& other) {
    std::memcpy(inline_, other.inline_, sizeof inline_);
    more_ = std::move(other.more_);
    size_ = other.size_;
    other.more_.clear();
    other.size_ = 0;
  }
  // Bytes, not pieces: a step without pieces initialises none of them.
  alignas(TextPiece) unsigned char inline_[kInline * sizeof(TextPiece)];
  uint32_t size_ = 0;
  std::vector<TextPiece> more_;  // all of them, when more than kInline
};
struct DrawOp {
  enum Kind : uint8_t { Fill, Frame, Lines, Polygon, Text, Image, Pixel };
  Kind kind = Fill;
  RECT rect;                  // Fill, Frame, Text (its box), Image (destination)
  std::vector<POINT> points;  // Lines, Polygon; Pixel: one point
  COLORREF color = 0;         // fill, text or pixel colour
  COLORREF penColor = 0;      // Frame, Lines, Polygon outline
  int32_t penWidth = 1;
  int32_t penStyle = PS_SOLID;  // PS_NULL: no outline
  bool filled = false;          // Frame, Polygon: the inside filled with color
  std::string text;             // Windows-1252
  DrawFont font;
  // Text: empty when all of it is in color; else its pieces, each in its
  // own colour and drawn where the one before ends (the one before's
  // width measured in font), color being the first piece's. TextPieceSteps
  // gives the same as one step per piece.
  TextPieces pieces;
  std::shared_ptr<const Bitmap> image;  // Image
  POINT source;                          // Image: top left in the bitmap
  COLORREF transparent = CLR_NONE;      // Image: pixels of this colour are not drawn
};
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top down; empty: white
  std::vector<DrawOp> ops;       // drawn on it afterwards
};

// The steps a text step in pieces comes to, one per piece, appended to
// out (a step without pieces is appended as it is): each piece where the
// one before ends, as wide as the display's fonts measure it.
void TextPieceSteps(const DrawOp& op, std::vector<DrawOp>& out);

// Decodes a Windows bitmap file (uncompressed 1, 4, 8, 24 or 32 bits per
// pixel, rows bottom up or top down); false for anything else.
bool DecodeBmp(std::string_view bytes, Bitmap& out);

// ---- device contexts ----
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, PAINTSTRUCT& paint);
bool EndPaint(HWND window, const PAINTSTRUCT& paint);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
// A context that only records (owner-drawn items, screenshots, tests):
// TakeDrawing hands over and clears what it recorded.
HDC CreateRecordingDC();
std::vector<DrawOp> TakeDrawing(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Marks the client area (rect nullptr: all of it) for a WM_PAINT that
// comes when no other message waits; ValidateRect clears it.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool GetUpdateRect(HWND window, RECT& rect);

// ---- objects ----
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirect(const LOGFONT& font);
HBITMAP CreateCompatibleBitmap(HDC dc, int32_t width, int32_t height);
HBITMAP CreateBitmapFromPixels(Bitmap bitmap);
// The bitmap resource of the instance (a Windows bitmap file named in the
// resource file); 0 when there is none.
HBITMAP LoadBitmap(HINSTANCE instance, std::string_view name);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool DeleteObject(HGDIOBJ object);
bool IsGdiObject(HGDIOBJ object);
bool GetBitmapSize(HBITMAP bitmap, BITMAP& size);
// What a bitmap holds (for a display); nullptr for a stale handle.
std::shared_ptr<const Bitmap> BitmapData(HBITMAP bitmap);
bool GetFont(HFONT font, DrawFont& out);

// ---- state of a context ----
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
uint32_t SetTextAlign(HDC dc, uint32_t align);
int SetROP2(HDC dc, int mode);
int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
bool DPtoLP(HDC dc, POINT* points, int count);

// ---- drawing ----
bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous);
bool LineTo(HDC dc, int32_t x, int32_t y);
bool Polyline(HDC dc, const POINT* points, int count);
bool Polygon(HDC dc, const POINT* points, int count);
bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
int FillRect(HDC dc, const RECT& rect, HBRUSH brush);
bool PatBlt(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color);
bool TextOut(HDC dc, int32_t x, int32_t y, std::string_view text);
// Draws text at (x, y) in pieces of their own colours, the same as a
// TextOut of each piece in its colour where the one before ends (moved on
// by the one before's GetTextExtentPoint width). The pieces cover the text
// left to right (their ends rise and the last is the text's size), else
// nothing is drawn and the answer is false. The context's text colour
// stays as it is. With a transparent background this is one drawing step
// whatever the number of pieces (the display measures where each goes).
bool TextOutPieces(HDC dc, int32_t x, int32_t y, std::string_view text, std::span<const TextPiece> pieces);
// DT_ formats; answers the height of the text. With DT_CALCRECT the
// rectangle is set to the text's extent and nothing is drawn.
int DrawText(HDC dc, std::string_view text, RECT& rect, uint32_t format);
// Tabs advance to the next stop: positions relative to origin x (none: every
// 8 average character widths). Answers the extent, width low, height high.
int32_t TabbedTextOut(HDC dc, int32_t x, int32_t y, std::string_view text,
                      const std::vector<int32_t>& stops, int32_t origin);
uint32_t GetTabbedTextExtent(HDC dc, std::string_view text, const std::vector<int32_t>& stops);
bool GetTextExtentPoint(HDC dc, std::string_view text, SIZE& size);
bool GetTextMetrics(HDC dc, TEXTMETRIC& metrics);
// Copies part of a memory context's bitmap; SRCCOPY, SRCAND and SRCPAINT
// all copy (the masks programs build with the last two come to a copy
// with a transparent colour, which DrawBitmap gives in one step).
bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
            int32_t sx, int32_t sy, uint32_t rop);
// Draws a bitmap at (x, y), leaving pixels of the transparent colour out
// (CLR_NONE: all drawn).
bool DrawBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, COLORREF transparent);

// Text measuring without a context, in a font (the dialog font by default).
SIZE MeasureText(const DrawFont& font, std::string_view text);

// ---- cursors and icons ----
// System cursors by their IDC_ number (32512 arrow ... 32649 hand); program
// cursors and icons by resource name. The display shows the cursor set
// last.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_UPARROW = 32516;
inline constexpr uint32_t IDC_SIZE = 32640;
inline constexpr uint32_t IDC_ICON = 32641;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;
inline constexpr uint32_t IDC_APPSTARTING = 32650;
inline constexpr uint32_t IDC_HELP = 32651;
inline constexpr uint32_t IDI_APPLICATION = 32512;
inline constexpr uint32_t IDI_HAND = 32513;
inline constexpr uint32_t IDI_QUESTION = 32514;
inline constexpr uint32_t IDI_EXCLAMATION = 32515;
inline constexpr uint32_t IDI_ASTERISK = 32516;
HCURSOR LoadCursor(HINSTANCE instance, uint32_t systemId);  // instance 0: a system cursor
HCURSOR LoadCursorResource(HINSTANCE instance, std::string_view name);
HICON LoadIcon(HINSTANCE instance, uint32_t systemId);
// A program icon is a bitmap resource of kind icon: its handle is the
// bitmap's (BitmapData shows it).
HICON LoadIconResource(HINSTANCE instance, std::string_view name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(bool show);  // the display count
bool GetCursorPos(POINT& point);
void SetCursorPosition(int32_t x, int32_t y);  // the display keeps it current
// System cursors are IDC_ numbers; others name a bitmap resource.
uint32_t CursorSystemId(HCURSOR cursor);

// ---- image lists ----
inline constexpr uint32_t ILC_MASK = 0x1;
inline constexpr uint32_t ILC_COLOR4 = 0x4;
inline constexpr uint32_t ILC_COLOR8 = 0x8;
HIMAGELIST ImageList_Create(int32_t cx, int32_t cy, uint32_t flags, int initial, int grow);
bool ImageList_Destroy(HIMAGELIST list);
// Adds the images of a bitmap (cut in cx-wide pieces); the index of the
// first, -1 on failure. A mask colour makes its pixels transparent.
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
int ImageList_GetImageCount(HIMAGELIST list);
bool ImageList_GetIconSize(HIMAGELIST list, int32_t& cx, int32_t& cy);
// Draws image index at (x, y).
bool ImageList_Draw(HIMAGELIST list, int index, HDC dc, int32_t x, int32_t y);
// The bitmap of image index (for a display); nullptr when there is none.
std::shared_ptr<const Bitmap> ImageList_Image(HIMAGELIST list, int index);

// ---- clipboard (CF_TEXT only) ----
// Texts are Windows-1252 with CR LF. A display exchanges them with the
// desktop's clipboard (UTF-8, LF).
inline constexpr uint32_t CF_TEXT = 1;
bool OpenClipboard(HWND owner);
bool CloseClipboard();
bool EmptyClipboard();
bool SetClipboardText(std::string_view text);
bool GetClipboardText(std::string& text);
bool IsClipboardFormatAvailable(uint32_t format);

}  // namespace ui
