/*
 * Keeps the text, per-byte formats, selection and scroll position of rich text boxes in one map
 * keyed by window, and answers edit and rich edit messages from it. WM_CREATE has to come first,
 * as it makes the entry the other messages work on; WM_NCDESTROY drops it. Text and formats change
 * through messages, while keys and the wheel just scroll. Line positions are not stored: the text
 * is split again whenever painting, scrolling or a line query needs them. A change to what is
 * shown invalidates the window, and Paint later draws from the box's current state.
 */
#include "platform/ui/core/RichEditControl.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Window.h"

namespace ui {
namespace {

// Pixels kept free around the text; Paint also measures tab stops from here.
inline constexpr int kMargin = 2;
inline constexpr int kWheelLines = 3;  // lines one wheel notch scrolls, as other controls do

// The part of the look that can differ from byte to byte; face and size belong to the whole box.
struct Format {
  bool bold = false;
  COLORREF color = 0;
  bool operator==(const Format&) const = default;
};

// A box: its bytes with the format of each byte (an index into the box's
// few formats), so that insertions anywhere keep every run's format.
struct Box {
  std::string text;
  // Stays exactly as long as text, since painting and reading index both with the same position.
  std::vector<uint16_t> format;
  // Entries are appended and never removed or reordered, so stored indices stay valid; entry 0
  // remains the default format.
  std::vector<Format> formats{Format{}};
  Format next;  // the format of text put in at the caret
  // May lie after selectionEnd, so users of the range take the smaller and larger of the two.
  size_t caret = 0;
  size_t selectionEnd = 0;
  COLORREF background = RGB(255, 255, 255);
  std::string face = "MS Sans Serif";
  // Twentieths of a point: 160 is 8 points.
  int32_t twips = 160;
  bool readOnly = false;
  bool modified = false;
  size_t top = 0;  // first line shown
};

std::map<HWND, Box>& Boxes() {
  // Lives for the process: each box's text from its creation to its WM_NCDESTROY.
  static std::map<HWND, Box> boxes;
  return boxes;
}

// Finds the format or appends it, so equal formats share one index and runs can be compared by
// index alone.
uint16_t FormatIndex(Box& box, const Format& f) {
  for (size_t i = 0; i < box.formats.size(); ++i)
    if (box.formats[i] == f) return static_cast<uint16_t>(i);
  // A box has a handful of formats; past the index range new text takes
  // the last one rather than growing without bound.
  if (box.formats.size() >= 0xFFFF) return static_cast<uint16_t>(box.formats.size() - 1);
  box.formats.push_back(f);
  return static_cast<uint16_t>(box.formats.size() - 1);
}

struct Line {
  size_t start = 0;
  size_t length = 0;  // without the line end
};

// Splits at \r\n, a lone \r or a lone \n. "a\r\nb" gives {0,1} and {3,1}. There is always at least
// one line: empty text gives {0,0}, and text ending in a break gets an empty last line.
std::vector<Line> Lines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back({start, i - start});
    // Steps over the \n of a pair, which would otherwise count as a second, empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back({start, text.size() - start});
  return lines;
}

// Searches from the end for the first line starting at or before the position. A position inside a
// line break belongs to the line it ends, and one past the text to the last line.
size_t LineOf(const std::vector<Line>& lines, size_t position) {
  for (size_t i = lines.size(); i-- > 0;)
    if (lines[i].start <= position) return i;
  return 0;
}

// Twips to pixels at 96 per inch, rounded to nearest: (160 * 96 + 720) / 1440 = 11. At least 1,
// because VisibleLines divides by it.
int32_t PixelHeight(const Box& box) { return std::max(1, (box.twips * 96 + 720) / 1440); }

// Counts whole lines only: a client height of 100 with 11 pixel lines gives 96 / 11 = 8. At least
// 1, so that paging still moves in a tiny window.
int32_t VisibleLines(HWND window, const Box& box) {
  RECT r;
  GetClientRect(window, r);
  return std::max(1, (r.bottom - r.top - 2 * kMargin) / PixelHeight(box));
}

void Changed(HWND window) { InvalidateRect(window, nullptr, true); }

// Replaces the selection, or inserts at the caret when it is empty, and leaves the caret after the
// new text. Each edit of text is matched by one of format to keep their lengths equal. readOnly is
// not consulted, so a program can still fill a read-only box.
void Insert(Box& box, std::string_view text) {
  size_t from = std::min(box.caret, box.selectionEnd);
  size_t to = std::min(std::max(box.caret, box.selectionEnd), box.text.size());
  from = std::min(from, box.text.size());
  box.text.erase(from, to - from);
  box.format.erase(box.format.begin() + static_cast<std::ptrdiff_t>(from),
                   box.format.begin() + static_cast<std::ptrdiff_t>(to));
  box.text.insert(from, text);
  box.format.insert(box.format.begin() + static_cast<std::ptrdiff_t>(from), text.size(), FormatIndex(box, box.next));
  box.caret = box.selectionEnd = from + text.size();
  box.modified = true;
}

// Clamps both ends to the text; a negative value means its end. With 10 bytes, (3, 20) selects 3
// to 10, and (-1, -1) puts an empty selection at 10, ready for appending.
void Select(Box& box, intptr_t start, intptr_t end) {
  size_t size = box.text.size();
  auto clamp = [size](intptr_t v) { return v < 0 ? size : std::min(static_cast<size_t>(v), size); };
  if (start == 0 && end == -1) {  // all of it
    box.caret = 0;
    box.selectionEnd = size;
    return;
  }
  box.caret = clamp(start);
  box.selectionEnd = end < 0 && start < 0 ? box.caret : clamp(end);
}

// Changes only the attributes named in dwMask. Face and size apply to the whole box at once; bold
// and colour go to the selection, or to all the text when asked.
void ApplyFormat(Box& box, const CHARFORMAT& cf, bool all) {
  auto change = [&cf](Format f) {
    if (cf.dwMask & CFM_BOLD) f.bold = (cf.dwEffects & CFE_BOLD) != 0;
    if (cf.dwMask & CFM_COLOR) {
      f.color = (cf.dwEffects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : cf.crTextColor;
    }
    return f;
  };
  if (cf.dwMask & CFM_FACE) box.face = cf.szFaceName;
  if (cf.dwMask & CFM_SIZE) box.twips = cf.yHeight;
  // Done even with an empty selection, so that setting a format and then inserting gives text in
  // that format.
  box.next = change(box.next);
  size_t from = std::min(box.caret, box.selectionEnd);
  size_t to = std::max(box.caret, box.selectionEnd);
  if (all) {
    from = 0;
    to = box.text.size();
  }
  // Maps old index to new, so each distinct format in the range is worked out and looked up once
  // instead of once per byte.
  std::map<uint16_t, uint16_t> changed;
  for (size_t i = from; i < to && i < box.format.size(); ++i) {
    auto found = changed.find(box.format[i]);
    if (found == changed.end()) {
      Format f = change(box.formats[box.format[i]]);
      found = changed.emplace(box.format[i], FormatIndex(box, f)).first;
    }
    box.format[i] = found->second;
  }
}

// Moves the first shown line by a signed count, stopping where the last page is full. With 20
// lines and 8 visible the limit is 12, so 3 down from 10 ends at 12. Callers may pass too large a
// count to reach either end.
void Scroll(HWND window, Box& box, intptr_t lines) {
  intptr_t count = static_cast<intptr_t>(Lines(box.text).size());
  intptr_t last = std::max<intptr_t>(0, count - VisibleLines(window, box));
  intptr_t top = std::clamp(static_cast<intptr_t>(box.top) + lines, intptr_t{0}, last);
  if (static_cast<size_t>(top) != box.top) {
    box.top = static_cast<size_t>(top);
    Changed(window);
  }
}

void Paint(HWND window, Box& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, ps);
  RECT r;
  GetClientRect(window, r);
  HBRUSH back = CreateSolidBrush(box.background);
  FillRect(dc, r, back);
  DeleteObject(back);
  LOGFONT lf;
  // A negative height asks for the character height rather than the cell height.
  lf.lfHeight = -PixelHeight(box);
  lf.lfFaceName = box.face;
  HFONT normal = CreateFontIndirect(lf);
  lf.lfWeight = 700;
  HFONT bold = CreateFontIndirect(lf);
  HGDIOBJ old = SelectObject(dc, normal);
  SetBkMode(dc, TRANSPARENT);
  std::vector<Line> lines = Lines(box.text);
  int32_t height = PixelHeight(box);
  // One more than fits whole, so that a line cut off by the bottom edge is drawn too.
  int32_t shown = VisibleLines(window, box) + 1;
  for (size_t i = box.top; i < lines.size() && static_cast<int32_t>(i - box.top) < shown; ++i) {
    int32_t x = kMargin;
    int32_t y = kMargin + static_cast<int32_t>(i - box.top) * height;
    size_t at = lines[i].start;
    size_t end = lines[i].start + lines[i].length;
    // Draws the line in runs of equal format, each starting where the last one ended.
    while (at < end) {
      size_t run = at;
      while (run < end && box.format[run] == box.format[at]) ++run;
      const Format& f = box.formats[box.format[at]];
      SelectObject(dc, f.bold ? bold : normal);
      SetTextColor(dc, f.color);
      // The margin is the tab origin for every run, so tab stops line up however a line is split
      // into runs. The result holds the width in its low word.
      int32_t extent = TabbedTextOut(dc, x, y, std::string_view(box.text).substr(at, run - at), {}, kMargin);
      x += static_cast<int32_t>(LOWORD(static_cast<uint32_t>(extent)));
      at = run;
    }
  }
  // The fonts must be out of the device context before they are deleted.
  SelectObject(dc, old);
  DeleteObject(normal);
  DeleteObject(bold);
  EndPaint(window, ps);
}

LRESULT RichEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto found = Boxes().find(window);
  // Handled before the lookup result is tested, because the window has no box yet.
  if (message == WM_CREATE) {
    Box box;
    auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
    box.readOnly = create != nullptr && (create->style & ES_READONLY) != 0;
    if (create != nullptr && create->lpszName != nullptr) {
      box.text = create->lpszName;
      // Index 0 is the default format a new box starts with.
      box.format.assign(box.text.size(), 0);
    }
    Boxes()[window] = std::move(box);
    return 0;
  }
  // Messages that arrive before WM_CREATE or after WM_NCDESTROY have no box to work on.
  if (found == Boxes().end()) return DefWindowProc(window, message, wParam, lParam);
  Box& box = found->second;
  switch (message) {
    case WM_NCDESTROY:
      // Ends the life of the box reference, so nothing may use it after this.
      Boxes().erase(found);
      return 0;
    case WM_SETTEXT: {
      const char* text = reinterpret_cast<const char*>(lParam);
      box.text = text != nullptr ? text : "";
      // The whole new text takes the format set for insertion, not the formats of the old text.
      box.format.assign(box.text.size(), FormatIndex(box, box.next));
      box.caret = box.selectionEnd = 0;
      box.top = 0;
      box.modified = false;
      Changed(window);
      return 1;
    }
    case WM_GETTEXT: {
      // A zero size must stop here, as the subtraction below would wrap round.
      if (wParam == 0 || lParam == 0) return 0;
      // The size includes the terminator: with 5, "abcdef" is cut to "abcd" and 4 is returned.
      size_t n = std::min(box.text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(reinterpret_cast<char*>(lParam), box.text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(box.text.size());
    case EM_REPLACESEL: {
      const char* text = reinterpret_cast<const char*>(lParam);
      Insert(box, text != nullptr ? text : "");
      Changed(window);
      return 0;
    }
    case EM_SETSEL:
      Select(box, static_cast<intptr_t>(wParam), lParam);
      return 0;
    case EM_EXSETSEL: {
      const auto* range = reinterpret_cast<const CHARRANGE*>(lParam);
      if (range != nullptr) Select(box, range->cpMin, range->cpMax);
      return static_cast<LRESULT>(box.selectionEnd);
    }
    case EM_SETREADONLY: box.readOnly = wParam != 0; return 1;
    case EM_SETMODIFY: box.modified = wParam != 0; return 0;
    case EM_GETMODIFY: return box.modified ? 1 : 0;
    case EM_EXLIMITTEXT: return 0;
    case EM_SETBKGNDCOLOR: {
      COLORREF previous = box.background;
      // A nonzero wParam selects the system window colour and ignores lParam.
      box.background = wParam != 0 ? GetSysColor(COLOR_WINDOW) : static_cast<COLORREF>(lParam);
      Changed(window);
      return static_cast<LRESULT>(previous);
    }
    case EM_SETCHARFORMAT: {
      const auto* cf = reinterpret_cast<const CHARFORMAT*>(lParam);
      if (cf == nullptr) return 0;
      ApplyFormat(box, *cf, (wParam & SCF_ALL) != 0);
      Changed(window);
      return 1;
    }
    case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines(box.text).size());
    case EM_GETFIRSTVISIBLELINE: return static_cast<LRESULT>(box.top);
    case EM_LINEINDEX: {
      std::vector<Line> lines = Lines(box.text);
      // A negative line number means the line holding the caret; a number past the last line gives
      // -1.
      size_t line = static_cast<intptr_t>(wParam) < 0 ? LineOf(lines, box.caret) : wParam;
      return line < lines.size() ? static_cast<LRESULT>(lines[line].start) : -1;
    }
    case EM_LINEFROMCHAR: {
      size_t at = static_cast<intptr_t>(wParam) < 0 ? box.caret : wParam;
      return static_cast<LRESULT>(LineOf(Lines(box.text), at));
    }
    case EM_LINELENGTH: {
      std::vector<Line> lines = Lines(box.text);
      // wParam is a character position, not a line number.
      size_t at = static_cast<intptr_t>(wParam) < 0 ? box.caret : wParam;
      return static_cast<LRESULT>(lines[LineOf(lines, at)].length);
    }
    case EM_GETLINE: {
      std::vector<Line> lines = Lines(box.text);
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam >= lines.size()) return 0;
      // The caller passes the buffer's size in its first two bytes, low byte first. It must be
      // read before the copy overwrites it. No terminator is added.
      size_t size = static_cast<uint8_t>(buffer[0]) | static_cast<size_t>(static_cast<uint8_t>(buffer[1])) << 8;
      size_t n = std::min(size, lines[wParam].length);
      std::memcpy(buffer, box.text.data() + lines[wParam].start, n);
      return static_cast<LRESULT>(n);
    }
    case EM_SCROLLCARET: {
      intptr_t line = static_cast<intptr_t>(LineOf(Lines(box.text), box.caret));
      intptr_t top = static_cast<intptr_t>(box.top);
      intptr_t shown = VisibleLines(window, box);
      if (line < top) Scroll(window, box, line - top);
      if (line >= top + shown) Scroll(window, box, line - top - shown + 1);
      return 0;
    }
    // Keeps a dialog from using the arrow keys to move between controls, so they can scroll here.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      intptr_t page = VisibleLines(window, box);
      switch (static_cast<int>(wParam)) {
        case VK_UP: Scroll(window, box, -1); return 0;
        case VK_DOWN: Scroll(window, box, 1); return 0;
        case VK_PRIOR: Scroll(window, box, -page); return 0;
        case VK_NEXT: Scroll(window, box, page); return 0;
        case VK_HOME: Scroll(window, box, -static_cast<intptr_t>(box.top)); return 0;
        case VK_END: Scroll(window, box, static_cast<intptr_t>(Lines(box.text).size())); return 0;
        default: return 0;
      }
    }
    case WM_VSCROLL: {
      intptr_t page = VisibleLines(window, box);
      // Steps for codes 0 and 1, one line up and one line down.
      static constexpr intptr_t kSteps[] = {-1, 1, 0, 0};
      switch (LOWORD(wParam)) {
        case 0:
        case 1: Scroll(window, box, kSteps[LOWORD(wParam)]); break;
        case 2: Scroll(window, box, -page); break;
        case 3: Scroll(window, box, page); break;
        case 6: Scroll(window, box, -static_cast<intptr_t>(box.top)); break;
        case 7: Scroll(window, box, static_cast<intptr_t>(Lines(box.text).size())); break;
        default: break;
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // The high word is signed; read as unsigned, a turn towards the user would look like a large
      // turn away.
      auto delta = static_cast<int16_t>(HIWORD(wParam));
      // Positive deltas scroll up: 120 gives -3 lines, -240 gives 6.
      Scroll(window, box, -delta / 120 * kWheelLines);
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_PAINT: Paint(window, box); return 0;
    // Ignored, since face and size come from the box's own character format.
    case WM_SETFONT: return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

// Can be called repeatedly: a class already registered is left as it is.
void RegisterRichEditClass() {
  WindowClass info;
  if (GetClassInfo(kRichEditClass, info)) return;
  info = WindowClass{};
  info.className = kRichEditClass;
  info.proc = RichEditProc;
  info.style = CS_DBLCLKS;
  // By Windows convention a system colour used as a background brush is its index plus one.
  info.background = COLOR_WINDOW + 1;
  info.cursor = "ARROW";
  RegisterClass(info);
}

// Copies the box's look and its text as runs in text order; joined, the runs give the whole text.
// Unlike in Paint, a run may span line breaks, which stay in its text. On failure contents is left
// untouched.
bool GetRichContents(HWND box, RichContents& contents) {
  auto found = Boxes().find(box);
  if (found == Boxes().end() || !IsWindow(box)) return false;
  const Box& b = found->second;
  contents = RichContents{};
  contents.background = b.background;
  contents.face = b.face;
  contents.twips = b.twips;
  contents.readOnly = b.readOnly;
  for (size_t at = 0; at < b.text.size();) {
    size_t run = at;
    while (run < b.text.size() && b.format[run] == b.format[at]) ++run;
    const Format& f = b.formats[b.format[at]];
    contents.runs.push_back({b.text.substr(at, run - at), f.bold, f.color});
    at = run;
  }
  return true;
}

}  // namespace ui
