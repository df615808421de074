// The text window: line store, caret, selection, editing, scrolling,
// painting, clipboard, files.
//
// Cost notes: a line is read from the store by walking its blocks of ten
// from the block read last, so painting a page costs one walk to its first
// line and then a step per ten lines; typing a character inserts into its
// line's text, measures the line up to the caret once and repaints that
// line only; scrolling by lines moves the surface and paints the lines
// that come into view.
#include "winframe/TextWindow.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "foundation/Cp1252.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "platform/Check.h"
#include "platform/File.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/PopupMenu.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextBlock.h"
#include "winframe/TextWindowInt.h"

namespace TextWindow {
namespace {

constexpr std::string_view kShortened = "Some lines may be shortened!";
// Caret width in insert mode (twice the border width of the system).
constexpr int32_t kInsertCaretWidth = 2;
// Lines a wheel notch (120 units) scrolls.
constexpr int32_t kWheelLines = 3;

// Shared by the text windows: one font, one background brush and one drag at a time, as a single
// window can hold the mouse capture. The states are held by pointer, so a TextWindowState stays
// where it is in memory while the table grows.
struct Module {
  bool registered = false;
  ui::HFONT font = 0;
  ui::HBRUSH brush = 0;
  ui::DrawFont drawFont;  // what the font measures with
  bool dragging = false;
  bool numLock = false;
  bool capsLock = false;
  std::unordered_map<ui::HWND, std::unique_ptr<TextWindowState>> states;
  std::unique_ptr<TextWindowState> pending;  // taken by WM_CREATE
};

Module& M() {
  // Lives for the process: the views until their windows close, font and brush; Terminate frees all.
  static Module module;
  return module;
}

void NoCaretHook(int32_t, int32_t) {}

// ---- the line store ----

int32_t LineCount(const TextWindowState& s) { return Paragraph::LineCount(s.lines) + 1; }

// Lines were added or removed: blocks read before may be gone.
void Restructured(TextWindowState& s) {
  // readBlock and blockIndex hold raw pointers into the store, and the index relies on firstLine,
  // so both are dropped when the number of lines changes. The linked view reads the same store and
  // has to forget its own as well.
  s.readBlock = nullptr;
  s.blockIndex.clear();
  if (s.linked != nullptr) {
    s.linked->readBlock = nullptr;
    s.linked->blockIndex.clear();
  }
}

// Blocks further away than this are found through the block index rather
// than by walking: the walk costs a step per block, the index a walk over
// all blocks once per change of the lines and then a binary search.
constexpr int32_t kWalkBlocks = 64;

// The block of a line far from the block read last.
const ParagraphBlock* FindBlock(TextWindowState& s, int32_t line) {
  if (s.blockIndex.empty()) {
    // Built on the first far jump after a change. The search below needs the blocks in rising
    // firstLine order, which is the order of the list.
    for (const ParagraphBlock* b = s.lines->first; b != nullptr; b = b->next) s.blockIndex.push_back(b);
  }
  auto after = std::upper_bound(s.blockIndex.begin(), s.blockIndex.end(), line,
                                [](int32_t l, const ParagraphBlock* b) { return l < b->firstLine; });
  return after == s.blockIndex.begin() ? s.blockIndex.front() : *(after - 1);
}

// Reads a line without moving the store's cursor, which the editing code uses. The search starts
// at the block read last, so neighbouring lines cost little. Lines outside the text give an empty
// view; the result is a view and must be used or copied before that line is edited.
std::string_view LineAt(TextWindowState& s, int32_t line) {
  const ParagraphBlock* b = s.readBlock != nullptr ? s.readBlock : s.lines->current;
  if (std::abs(line - b->firstLine) > kWalkBlocks * Paragraph::kBlockLines) b = FindBlock(s, line);
  while (line < b->firstLine && b->previous != nullptr) b = b->previous;
  while (line >= b->firstLine + b->count && b->next != nullptr) b = b->next;
  s.readBlock = b;
  int32_t i = line - b->firstLine;
  if (i < 0 || i >= b->count) return {};
  return Text::View(b->lines[i]);
}

TextRec*& CursorText(ParagraphRec* p) { return p->current->lines[p->index]; }

// The store's cursor to the caret of this view (each view keeps its own).
void Sync(TextWindowState& s) {
  // Linked views share one store cursor, so an edit begins by putting it at this view's caret. The
  // position is read back so that the caret holds what the store settled on.
  Paragraph::SetPosition(s.caretColumn, s.caretLine, s.lines);
  Paragraph::GetPosition(s.caretColumn, s.caretLine, s.lines);
}

// The caret from the store's cursor.
void Store(TextWindowState& s) { Paragraph::GetPosition(s.caretColumn, s.caretLine, s.lines); }

// This and the two wrappers below pair a change of the store's lines with Restructured. Code that
// calls Paragraph directly, as LoadFile does, has to run Restructured itself before lines are read
// again.
void NewStoreLine(TextWindowState& s) {
  Paragraph::NewLine(s.lines);
  Restructured(s);
}

bool DeleteStoreChar(TextWindowState& s) {
  bool joined = Paragraph::DeleteChar(s.lines);
  if (joined) Restructured(s);
  return joined;
}

void DeleteStoreLine(TextWindowState& s) {
  Paragraph::DeleteLine(s.lines);
  Restructured(s);
}

void NewStore(TextWindowState& s) {
  ParagraphRec* fresh = Paragraph::Create();
  Paragraph::Dispose(s.lines);
  s.lines = fresh;
  // The linked view points at the same store, so it gets the new one in the same step; otherwise
  // it would go on reading disposed lines.
  if (s.linked != nullptr) s.linked->lines = fresh;
  Restructured(s);
}

// ---- measuring ----

int32_t Rows(const TextWindowState& s) { return std::max<int32_t>(1, s.client.bottom / s.lineHeight); }

// The first line that keeps the last line at the bottom.
int32_t MaxFirst(const TextWindowState& s) { return std::max<int32_t>(0, LineCount(s) - Rows(s)); }

// The next stop must lie beyond at, so a tab that starts on a stop goes on to the following one.
// Past the list, a single stop repeats at its multiples and other lists go on in multiples of
// step: with one stop at 40 and at = 90 the result is (90 / 40 + 1) * 40 = 120.
int32_t TabStopAfter(int32_t at, const std::vector<int32_t>& stops, int32_t step) {
  for (int32_t stop : stops)
    if (stop > at) return stop;
  int32_t every = stops.size() == 1 ? stops[0] : step;
  if (every <= 0) every = step;
  return (at / every + 1) * every;
}

// The width of a line's start as it is drawn (tabs at the tab stops in tab
// mode, measured from the text's left end as the drawing does).
int32_t Width(const TextWindowState& s, std::string_view text) {
  const ui::DrawFont& font = M().drawFont;
  if (!(s.flags & kTabMode) || text.find('\t') == std::string_view::npos) return ui::MeasureText(font, text).cx;
  const std::vector<int32_t>& stops = GraphicsHelpers::TabStops();
  int32_t step = 8 * ui::MeasureText(font, "x").cx;
  int32_t at = 0;
  size_t start = 0;
  // The loop runs one past the end so that the stretch after the last tab is added too. With
  // letters 7 pixels wide, no stops and so a step of 56, the text a, b, TAB, c goes to 14, then
  // 56, then 63.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\t') {
      at += ui::MeasureText(font, text.substr(start, i - start)).cx;
      if (i < text.size()) at = TabStopAfter(at, stops, step);
      start = i + 1;
    }
  }
  return at;
}

void Measure(TextWindowState& s) {
  ui::HDC dc = ui::GetDC(s.window);
  ui::HGDIOBJ old = ui::SelectObject(dc, M().font);
  ui::TEXTMETRIC tm;
  ui::GetTextMetrics(dc, tm);
  ui::SelectObject(dc, old);
  ui::ReleaseDC(s.window, dc);
  // Both results are at least 1, since Rows, Paint, Size and PointToCaret divide by the line
  // height.
  s.lineHeight = std::max<int32_t>(1, tm.tmHeight + tm.tmExternalLeading);
  s.charWidth = std::max<int32_t>(1, tm.tmAveCharWidth);
}

// font and drawFont change together because Paint draws with the one and Width measures with the
// other. The line heights kept in the views still come from the old font, so Measure and Size have
// to follow, as in FontChanged.
void MakeFont() {
  Module& m = M();
  if (m.font != 0) ui::DeleteObject(m.font);
  m.font = RecentFiles::CreateFont();
  ui::GetFont(m.font, m.drawFont);
}

// ---- selection and the edit menu ----

bool HasSelection(const TextWindowState& s) {
  return s.anchorLine != s.endLine || s.anchorColumn != s.endColumn;
}

bool Before(int32_t l1, int32_t c1, int32_t l2, int32_t c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Gives the ends in text order. Dragging upwards leaves the end before the anchor: anchor (5, 2)
// with end (3, 0) comes out as 3, 0, 5, 2.
void Ordered(const TextWindowState& s, int32_t& sl, int32_t& sc, int32_t& el, int32_t& ec) {
  sl = s.anchorLine, sc = s.anchorColumn, el = s.endLine, ec = s.endColumn;
  if (Before(el, ec, sl, sc)) std::swap(sl, el), std::swap(sc, ec);
}

// One window at a time has the caret, so a view without it must not place or destroy it, or it
// would disturb another window.
bool OwnsCaret(const TextWindowState& s) { return ui::GetCaretInfo().window == s.window; }

void UpdateEditMenu(TextWindowState& s) {
  bool selected = HasSelection(s);
  const Options& o = s.options;
  if (ui::IsMenu(o.menu)) {
    bool writable = !(s.flags & kReadOnly);
    auto enable = [&](ui::UINT id, bool on) {
      if (id != 0) ui::EnableMenuItem(o.menu, id, ui::MF_BYCOMMAND | (on ? ui::MF_ENABLED : ui::MF_GRAYED));
    };
    enable(o.cutId, selected && writable);
    enable(o.copyId, selected);
    enable(o.pasteId, writable && ui::IsClipboardFormatAvailable(ui::CF_TEXT));
  }
  o.selection(selected);
}

// ---- drawing ----

bool Drawing(const TextWindowState& s) { return (s.flags & kDrawing) != 0; }

void InvalidateLines(TextWindowState& s, int32_t from, int32_t to) {
  if (!Drawing(s)) return;
  int32_t top = std::max(from, s.firstVisible) - s.firstVisible;
  int32_t bottom = std::min(to, s.lastVisible) - s.firstVisible;
  if (bottom < top) return;
  ui::RECT r{0, top * s.lineHeight, s.client.right, (bottom + 1) * s.lineHeight};
  ui::InvalidateRect(s.window, &r, false);
}

void InvalidateFrom(TextWindowState& s, int32_t from) { InvalidateLines(s, from, s.lastVisible); }

void InvalidateAll(TextWindowState& s) {
  if (Drawing(s)) ui::InvalidateRect(s.window, nullptr, false);
}

// A run of text at (x, y): the paint hook draws it when allowed and set.
void PaintText(TextWindowState& s, ui::HDC dc, bool allowHook, int32_t line, int32_t x, int32_t y,
               std::string_view text) {
  if (allowHook && s.options.paint) {
    s.options.paint(dc, line, x, y, text);
  } else if (s.flags & kTabMode) {
    // The tab stops count from s.origin and not from x, so a run that starts in the middle of a
    // line puts its tabs where Width measured them.
    ui::TabbedTextOut(dc, x, y, text, GraphicsHelpers::TabStops(), s.origin);
  } else {
    ui::TextOut(dc, x, y, text);
  }
}

void Paint(TextWindowState& s) {
  ui::PAINTSTRUCT ps;
  ui::HDC dc = ui::BeginPaint(s.window, ps);
  if (dc == 0) return;
  // BeginPaint and EndPaint run even while drawing is off: they validate the window, which would
  // otherwise get WM_PAINT again and again.
  if (!Drawing(s)) {
    ui::EndPaint(s.window, ps);
    return;
  }
  Module& m = M();
  ui::SelectObject(dc, m.font);
  ui::SelectObject(dc, m.brush);
  int32_t sl, sc, el, ec;
  Ordered(s, sl, sc, el, ec);
  bool selected = HasSelection(s);
  int32_t count = LineCount(s);
  // Turns the invalid rectangle into lines. With rows of 16 pixels and a strip from 16 to 48, rows
  // 1 and 2 are painted: bottom - 1 is 47 and 47 / 16 is 2, so row 3 below the strip is left out.
  int32_t first = s.firstVisible + std::max<int32_t>(0, ps.rcPaint.top) / s.lineHeight;
  int32_t last = std::min(s.firstVisible + std::max<int32_t>(0, ps.rcPaint.bottom - 1) / s.lineHeight, s.lastVisible);
  ui::COLORREF text = ui::GetSysColor(ui::COLOR_WINDOWTEXT);
  ui::COLORREF back = ui::GetSysColor(ui::COLOR_WINDOW);
  for (int32_t line = first; line <= last; ++line) {
    int32_t y = (line - s.firstVisible) * s.lineHeight;
    ui::RECT row{0, y, s.client.right, y + s.lineHeight};
    // Rows past the end of the text are filled too, which removes what stood there before lines
    // were deleted.
    ui::FillRect(dc, row, m.brush);
    if (line >= count) continue;
    std::string_view chars = LineAt(s, line);
    if (chars.empty()) continue;
    auto length = static_cast<int32_t>(chars.size());
    int32_t a = 0, b = 0;  // the selected stretch of this line
    if (selected && line >= sl && line <= el) {
      a = line == sl ? std::min(sc, length) : 0;
      b = line == el ? std::min(ec, length) : length;
    }
    ui::SetBkMode(dc, ui::TRANSPARENT);
    ui::SetTextColor(dc, text);
    ui::SetBkColor(dc, back);
    if (a >= b) {
      PaintText(s, dc, true, line, s.origin, y, chars);
      continue;
    }
    // In runs: before, the selected stretch in highlight colours, after.
    if (a > 0) PaintText(s, dc, false, line, s.origin, y, chars.substr(0, static_cast<size_t>(a)));
    // The x of a run comes from measuring the whole start of the line and not from adding up runs,
    // so it agrees with CaretMoved, which measures the same way.
    int32_t xa = s.origin + Width(s, chars.substr(0, static_cast<size_t>(a)));
    ui::SetBkMode(dc, ui::OPAQUE);
    ui::SetBkColor(dc, ui::GetSysColor(ui::COLOR_HIGHLIGHT));
    ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_HIGHLIGHTTEXT));
    PaintText(s, dc, false, line, xa, y, chars.substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
    if (b < length) {
      int32_t xb = s.origin + Width(s, chars.substr(0, static_cast<size_t>(b)));
      ui::SetBkMode(dc, ui::TRANSPARENT);
      ui::SetTextColor(dc, text);
      PaintText(s, dc, false, line, xb, y, chars.substr(static_cast<size_t>(b)));
    }
  }
  ui::EndPaint(s.window, ps);
}

// ---- scrolling ----

void UpdateScrollRange(TextWindowState& s) {
  int32_t count = LineCount(s);
  int32_t rows = Rows(s);
  if (count >= kLongText) {
    s.flags |= kLongTextMode;
  } else {
    s.flags &= static_cast<uint8_t>(~kLongTextMode);
  }
  ui::SCROLLINFO si;
  si.fMask = ui::SIF_RANGE | ui::SIF_PAGE | ui::SIF_POS;
  // The range closes only when the view is also at the top; a view still scrolled down keeps a bar
  // to go back with.
  if (count <= rows && s.firstVisible == 0) {
    si.nMin = si.nMax = si.nPos = 0;  // everything in view
    si.nPage = 0;
  } else if (s.flags & kLongTextMode) {
    si.nMax = 1000;
    si.nPage = 0;
    si.nPos = s.firstVisible / (count / 1000);
  } else {
    si.nMax = count - 1;
    si.nPage = static_cast<uint32_t>(rows);
    si.nPos = s.firstVisible;
  }
  ui::SetScrollInfo(s.window, ui::SB_VERT, si, Drawing(s));
}

void PlaceCaret(TextWindowState& s) {
  if (OwnsCaret(s)) ui::SetCaretPos(s.caretX, s.caretY);
}

// The view to a new first line and text origin: the window's pixels move
// with it and the caret keeps its place in the text.
void MoveView(TextWindowState& s, int32_t first, int32_t origin) {
  int32_t dy = (s.firstVisible - first) * s.lineHeight;
  int32_t dx = origin - s.origin;
  s.firstVisible = first;
  s.origin = origin;
  // lastVisible includes a row cut off at the bottom, so that it gets painted. A client height of
  // 330 with 16-pixel lines shows rows 0 to 20, and visibleCount becomes 18, the step of a page,
  // which leaves some lines of the old page in view.
  s.lastVisible = first + s.client.bottom / s.lineHeight;
  s.visibleCount = std::max<int32_t>(0, s.lastVisible - s.firstVisible - 2);
  s.caretY = (s.caretLine - first) * s.lineHeight;
  s.caretX += dx;
  // An unmoved view leaves the scroll bar alone as well, so edits that change the number of lines
  // call UpdateScrollRange themselves.
  if (dx == 0 && dy == 0) return;
  if (Drawing(s)) {
    // Moving pixels pays only while some of them stay in view.
    bool nothingStays = std::abs(dy) >= s.client.bottom || std::abs(dx) >= s.client.right;
    if ((dx != 0 && dy != 0) || nothingStays) {
      ui::InvalidateRect(s.window, nullptr, false);
    } else {
      ui::ScrollWindow(s.window, dx, dy);
    }
  }
  PlaceCaret(s);
  UpdateScrollRange(s);
}

void CaretMoved(TextWindowState& s) {
  s.caretY = (s.caretLine - s.firstVisible) * s.lineHeight;
  // The pixel position follows from line, column, origin and font, so this has to run after one of
  // them changed and before PlaceCaret. MoveView shifts the old values instead of measuring again.
  s.caretX = s.origin + Width(s, LineAt(s, s.caretLine).substr(0, static_cast<size_t>(s.caretColumn)));
}

// Brings the caret into view: two lines below it stay visible where the
// text goes on; horizontally it stays 8 pixels inside the edges. Then the
// caret is placed and its hook told.
void ScrollToCaret(TextWindowState& s) {
  CaretMoved(s);
  int32_t rows = Rows(s);
  int32_t first = s.firstVisible;
  int32_t bottomRow = std::max<int32_t>(0, rows - 3);
  if (s.caretLine < first) {
    first = s.caretLine;
  } else if (s.caretLine - first > bottomRow) {
    first = std::max(std::min(s.caretLine - bottomRow, MaxFirst(s)), s.caretLine - (rows - 1));
  }
  int32_t origin = s.origin;
  int32_t x = s.caretX;
  int32_t width = s.client.right;
  if (x < kLeftMargin) {
    origin += kLeftMargin - x;
  } else if (x > width - kLeftMargin && width > 2 * kLeftMargin) {
    origin -= x - (width - kLeftMargin);
  }
  origin = std::min(origin, kLeftMargin);
  MoveView(s, first, origin);
  // MoveView returns early when nothing moves, so the caret has to be placed here too.
  PlaceCaret(s);
  s.options.caret(s.caretLine, s.caretColumn);
}

void ScrollToLine(TextWindowState& s, int32_t first) { MoveView(s, std::clamp(first, 0, MaxFirst(s)), s.origin); }

// Selection follows the caret: extended with Shift, else collapsed.
void TrackSelection(TextWindowState& s, bool extend) {
  bool had = HasSelection(s);
  // Taken before the ends change: when a selection goes away, the repaint has to cover its old
  // lines as well as the line of the caret.
  int32_t from = std::min({s.anchorLine, s.endLine, s.caretLine});
  int32_t to = std::max({s.anchorLine, s.endLine, s.caretLine});
  if (!extend) {
    s.anchorLine = s.caretLine;
    s.anchorColumn = s.caretColumn;
  }
  int32_t oldEnd = s.endLine;
  s.endLine = s.caretLine;
  s.endColumn = s.caretColumn;
  bool has = HasSelection(s);
  if (had) InvalidateLines(s, from, to);
  else if (has) InvalidateLines(s, std::min(oldEnd, s.endLine), std::max(oldEnd, s.endLine));
  // The menu depends on whether there is a selection and not on its length, so it is updated only
  // when that flips.
  if (had != has) UpdateEditMenu(s);
}

// ---- changes ----

// A linked view shows the same lines: its caret, selection and view are
// kept within them and it is painted anew.
void RefreshLinked(TextWindowState& s) {
  TextWindowState* o = s.linked;
  if (o == nullptr) return;
  int32_t last = LineCount(*o) - 1;
  o->caretLine = std::min(o->caretLine, last);
  o->anchorLine = std::min(o->anchorLine, last);
  o->endLine = std::min(o->endLine, last);
  auto clampColumn = [&](int32_t line, int32_t& column) {
    column = std::min(column, static_cast<int32_t>(LineAt(*o, line).size()));
  };
  // The lines have to be limited before the columns, since a column is checked against the line it
  // now stands on.
  clampColumn(o->caretLine, o->caretColumn);
  clampColumn(o->anchorLine, o->anchorColumn);
  clampColumn(o->endLine, o->endColumn);
  o->firstVisible = std::min(o->firstVisible, last);
  o->lastVisible = o->firstVisible + o->client.bottom / o->lineHeight;
  CaretMoved(*o);
  PlaceCaret(*o);
  UpdateScrollRange(*o);
  InvalidateAll(*o);
}

// The selection shrinks to the caret (after an edit).
void CollapseSelection(TextWindowState& s) {
  // Edits move the caret without TrackSelection, so both ends have to be pulled after it, or the
  // gap would count as a selection.
  s.anchorLine = s.endLine = s.caretLine;
  s.anchorColumn = s.endColumn = s.caretColumn;
}

void MarkModified(TextWindowState& s) {
  // The hook is told at the first change of an unmodified text and not at later ones, while the
  // linked view is refreshed each time.
  if (!(s.flags & kModified)) {
    s.flags |= kModified;
    s.options.modified(true);
  }
  RefreshLinked(s);
}

// Deletes the selected text; the caret goes to where it began.
bool DeleteSelection(TextWindowState& s) {
  if (!HasSelection(s)) return false;
  int32_t sl, sc, el, ec;
  Ordered(s, sl, sc, el, ec);
  int32_t last = LineCount(s) - 1;
  if (sl == 0 && sc == 0 && el == last && ec >= static_cast<int32_t>(LineAt(s, last).size())) {
    NewStore(s);  // everything: a new store, instead of line by line
  } else if (sl == el) {
    Paragraph::SetPosition(sc, sl, s.lines);
    if (TextRec* t = CursorText(s.lines)) Text::Delete(t, static_cast<uint32_t>(sc), static_cast<uint32_t>(ec - sc));
  } else {
    // The tail of the last selected line is copied, because the loop below deletes that line from
    // the store.
    std::string rest(LineAt(s, el).substr(std::min<size_t>(static_cast<size_t>(ec), LineAt(s, el).size())));
    Paragraph::SetPosition(sc, sl, s.lines);
    if (TextRec* t = CursorText(s.lines)) Text::SetLength(t, static_cast<uint32_t>(sc));
    for (int32_t k = sl; k < el; ++k) {
      Paragraph::SetPosition(0, sl + 1, s.lines);
      DeleteStoreLine(s);
    }
    Paragraph::SetPosition(sc, sl, s.lines);
    if (!rest.empty()) Paragraph::InsertString(rest, s.lines);
  }
  Paragraph::SetPosition(sc, sl, s.lines);
  Store(s);
  CollapseSelection(s);
  if (el != sl) {
    InvalidateFrom(s, sl);
    UpdateScrollRange(s);
  } else {
    InvalidateLines(s, sl, sl);
  }
  UpdateEditMenu(s);
  MarkModified(s);
  return true;
}

// Inserts characters (no line ends) at the caret as typing does; false
// when the line is full (nothing inserted).
bool InsertText(TextWindowState& s, std::string_view chars, bool overwrite) {
  DeleteSelection(s);
  Sync(s);
  // Read after the selection has gone and the cursor is at the caret, so it is the length of the
  // line the characters go into.
  int32_t length = static_cast<int32_t>(Text::Length(CursorText(s.lines)));
  if (overwrite) {
    // Each character replaces the one under the caret.
    int32_t replaced = std::min<int32_t>(static_cast<int32_t>(chars.size()), length - s.caretColumn);
    if (replaced > 0) {
      Text::Delete(CursorText(s.lines), static_cast<uint32_t>(s.caretColumn), static_cast<uint32_t>(replaced));
      length -= replaced;
    }
  }
  // Text that does not fit is cut at the limit: with 5 places left, 8 characters insert 5 and the
  // result is still true. The max avoids a negative length when a line is already over the limit.
  if (length + static_cast<int32_t>(chars.size()) > kMaxLineLength) {
    chars = chars.substr(0, static_cast<size_t>(std::max<int32_t>(0, kMaxLineLength - length)));
  }
  if (chars.empty()) return false;
  Paragraph::InsertString(chars, s.lines);
  Store(s);
  CollapseSelection(s);
  MarkModified(s);
  InvalidateLines(s, s.caretLine, s.caretLine);
  ScrollToCaret(s);
  return true;
}

void NewLine(TextWindowState& s) {
  DeleteSelection(s);
  Sync(s);
  NewStoreLine(s);
  Store(s);
  CollapseSelection(s);
  MarkModified(s);
  InvalidateFrom(s, s.caretLine - 1);  // the split line and the lines below, one lower
  UpdateScrollRange(s);
  ScrollToCaret(s);
}

// Text of pasted or written characters: CR splits the line, LF is
// skipped.
void InsertLines(TextWindowState& s, std::string_view text) {
  size_t start = 0;
  // A run ends at CR, LF or the end of the text, which is why the loop goes one past it. For ab,
  // CR, LF, cd it inserts ab, splits at the CR, passes over the LF and inserts cd. An LF alone
  // ends a run without splitting the line.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i > start) InsertText(s, text.substr(start, i - start), false);
    if (i < text.size() && text[i] == '\r') NewLine(s);
    start = i + 1;
  }
}

// The blanks that bring the caret under the start of the next word of the
// line above (its first word's characters and the blanks after them), or
// four; a TAB in tab mode.
std::string Indentation(TextWindowState& s) {
  if (s.flags & kTabMode) return "\t";
  if (s.caretLine > 0) {
    std::string_view above = LineAt(s, s.caretLine - 1);
    // With "int  value" above and the caret at column 0, the scan passes three letters and two
    // blanks, so five blanks come back. A caret at or past the end of the line above, or no
    // further word there, falls through to four.
    if (static_cast<size_t>(s.caretColumn) < above.size()) {
      std::string_view rest = above.substr(static_cast<size_t>(s.caretColumn));
      size_t i = 0;
      while (i < rest.size() && rest[i] != ' ') ++i;
      while (i < rest.size() && rest[i] == ' ') ++i;
      if (i < rest.size() && i > 0) return std::string(i, ' ');
    }
  }
  return std::string(4, ' ');
}

// Backspace: the selection, else the character before the caret, else the
// line end before it.
void Backspace(TextWindowState& s) {
  if (DeleteSelection(s)) {
    ScrollToCaret(s);
    return;
  }
  Sync(s);
  // Left answers false at the start of a line; then the cursor goes to the end of the line above,
  // where deleting joins the two.
  if (Paragraph::Left(s.lines)) {
    DeleteStoreChar(s);
    Store(s);
    InvalidateLines(s, s.caretLine, s.caretLine);
  } else if (Paragraph::PreviousLine(s.lines)) {
    Paragraph::End(s.lines);
    DeleteStoreChar(s);  // joins the lines
    Store(s);
    InvalidateFrom(s, s.caretLine);
    UpdateScrollRange(s);
  } else {
    return;
  }
  CollapseSelection(s);
  MarkModified(s);
  ScrollToCaret(s);
}

void DeleteKey(TextWindowState& s) {
  if (DeleteSelection(s)) {
    ScrollToCaret(s);
    return;
  }
  Sync(s);
  int32_t length = static_cast<int32_t>(Text::Length(CursorText(s.lines)));
  // Nothing follows the caret at the end of the last line, and without this test the text would
  // still be marked as modified.
  if (s.caretColumn >= length && s.caretLine >= LineCount(s) - 1) return;
  if (DeleteStoreChar(s)) {
    InvalidateFrom(s, s.caretLine);
    UpdateScrollRange(s);
  } else {
    InvalidateLines(s, s.caretLine, s.caretLine);
  }
  Store(s);
  MarkModified(s);
  ScrollToCaret(s);
}

// The selection goes first and then the whole line the caret ended on, so a selection does not
// spare that line.
void DeleteCaretLine(TextWindowState& s) {
  DeleteSelection(s);
  Sync(s);
  DeleteStoreLine(s);
  Store(s);
  CollapseSelection(s);
  MarkModified(s);
  InvalidateFrom(s, s.caretLine);
  UpdateScrollRange(s);
  ScrollToCaret(s);
}

// ---- caret movement ----

bool WordChar(char c) { return Cp1252::IsLetter(Cp1252::Upper(c)) || c == '_' || static_cast<uint8_t>(c) >= 128; }

// The position is set in the store and read back. Up and Down pass the old column on to a line
// that may be shorter and rely on this to land within it.
void MoveCaretTo(TextWindowState& s, int32_t line, int32_t column, bool extend) {
  Paragraph::SetPosition(column, line, s.lines);
  Store(s);
  TrackSelection(s, extend);
  ScrollToCaret(s);
}

// Start of the previous or next word: words are separated by blanks.
int32_t WordLeft(std::string_view text, int32_t column) {
  // In "one two", column 5 goes back to 4, the start of its own word; from 4 the blank is skipped
  // first and then the word before it, which gives 0.
  auto i = static_cast<size_t>(std::min<int32_t>(column, static_cast<int32_t>(text.size())));
  while (i > 0 && text[i - 1] == ' ') --i;
  while (i > 0 && text[i - 1] != ' ') --i;
  return static_cast<int32_t>(i);
}

int32_t WordRight(std::string_view text, int32_t column) {
  auto i = static_cast<size_t>(column);
  while (i < text.size() && text[i] != ' ') ++i;
  while (i < text.size() && text[i] == ' ') ++i;
  return static_cast<int32_t>(i);
}

void KeyDown(TextWindowState& s, int key) {
  bool shift = ui::KeyDown(ui::VK_SHIFT);
  bool control = ui::KeyDown(ui::VK_CONTROL);
  int32_t line = s.caretLine, column = s.caretColumn;
  int32_t last = LineCount(s) - 1;
  std::string_view text = LineAt(s, line);
  auto length = static_cast<int32_t>(text.size());
  switch (key) {
    case ui::VK_LEFT:
      MoveCaretTo(s, line, control ? WordLeft(text, column) : std::max(0, column - 1), shift);
      break;
    case ui::VK_RIGHT:
      MoveCaretTo(s, line, control ? WordRight(text, column) : std::min(length, column + 1), shift);
      break;
    case ui::VK_UP:
      if (!control) MoveCaretTo(s, std::max(0, line - 1), column, shift);
      break;
    case ui::VK_DOWN:
      if (!control) MoveCaretTo(s, std::min(last, line + 1), column, shift);
      break;
    case ui::VK_HOME:
      MoveCaretTo(s, control ? 0 : line, 0, shift);
      break;
    case ui::VK_END:
      if (control) {
        MoveCaretTo(s, last, static_cast<int32_t>(LineAt(s, last).size()), shift);
      } else {
        MoveCaretTo(s, line, length, shift);
      }
      break;
    case ui::VK_PRIOR:
    case ui::VK_NEXT: {
      if (control) break;
      // View and caret go by the same step, so the caret keeps its row while neither end of the
      // text is reached. visibleCount can be 0 in a low window, hence the minimum of 1.
      int32_t step = std::max<int32_t>(1, s.visibleCount) * (key == ui::VK_PRIOR ? -1 : 1);
      ScrollToLine(s, s.firstVisible + step);
      MoveCaretTo(s, std::clamp(line + step, 0, last), column, shift);
      break;
    }
    case ui::VK_INSERT:
      if (control || shift) break;
      s.flags ^= kOverwrite;
      s.options.overwrite((s.flags & kOverwrite) != 0);
      if (OwnsCaret(s)) {
        // The caret's width shows the mode and is fixed when the caret is created, so switching
        // makes a new one, which has to be placed and shown again.
        ui::CreateCaret(s.window, (s.flags & kOverwrite) ? s.charWidth : kInsertCaretWidth, s.lineHeight);
        PlaceCaret(s);
        ui::ShowCaret(s.window);
      }
      break;
    case ui::VK_DELETE:
      if (!(s.flags & kReadOnly)) DeleteKey(s);
      break;
    case ui::VK_CAPITAL:
      M().capsLock = !M().capsLock;
      s.options.capsLock(M().capsLock);
      break;
    case ui::VK_NUMLOCK:
      M().numLock = !M().numLock;
      s.options.numLock(M().numLock);
      break;
    default:
      break;
  }
}

void Char(TextWindowState& s, char c) {
  if (s.flags & kReadOnly) return;
  // Other Ctrl characters are dropped here, before the switch could take Ctrl+H for a Backspace or
  // Ctrl+M for a line end.
  if (ui::KeyDown(ui::VK_CONTROL)) {
    if (c == 0x19) DeleteCaretLine(s);  // Ctrl+Y
    return;
  }
  switch (c) {
    case '\b':
      Backspace(s);
      return;
    case '\t':
      InsertText(s, Indentation(s), false);
      return;
    case '\r':
      NewLine(s);
      return;
    case 0x1B:
      return;
    default:
      // The cast matters where char is signed: characters from 128 up would be negative and be
      // dropped as control codes.
      if (static_cast<uint8_t>(c) < 0x20) return;
      InsertText(s, std::string_view(&c, 1), (s.flags & kOverwrite) != 0);
      return;
  }
}

// ---- the mouse ----

void PointToCaret(TextWindowState& s, int32_t x, int32_t y) {
  // Points above the window need rounding away from zero: with 16-pixel lines, y = -1 gives row -1
  // and y = -17 gives row -2, where plain division would give 0 and -1. This lets a drag above the
  // top edge reach the lines there and scroll.
  int32_t row = y >= 0 ? y / s.lineHeight : -((s.lineHeight - 1 - y) / s.lineHeight);
  int32_t line = std::clamp(s.firstVisible + row, 0, LineCount(s) - 1);
  std::string_view text = LineAt(s, line);
  // The longest start of the line whose right end lies at or left of x
  // (widths grow with the length, so it is found by halving).
  int32_t low = 0, high = static_cast<int32_t>(text.size());
  while (low < high) {
    // Rounded up so that low = mid makes progress: with low 3 and high 4, mid is 4, while rounding
    // down would give 3 again and the loop would not end.
    int32_t mid = (low + high + 1) / 2;
    if (s.origin + Width(s, text.substr(0, static_cast<size_t>(mid))) <= x) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  s.caretLine = line;
  s.caretColumn = low;
}

void SelectWordAt(TextWindowState& s) {
  std::string_view text = LineAt(s, s.caretLine);
  auto a = static_cast<size_t>(s.caretColumn), b = a;
  while (a > 0 && WordChar(text[a - 1])) --a;
  while (b < text.size() && WordChar(text[b])) ++b;
  // The first TrackSelection drops the old selection and puts the anchor at the word's start, the
  // second extends it to the word's end. Where no word character touches the caret, a equals b and
  // nothing is selected.
  s.caretColumn = static_cast<int32_t>(a);
  TrackSelection(s, false);
  s.caretColumn = static_cast<int32_t>(b);
  TrackSelection(s, true);
  ScrollToCaret(s);
}

bool InsideSelection(const TextWindowState& s, int32_t line, int32_t column) {
  int32_t sl, sc, el, ec;
  Ordered(s, sl, sc, el, ec);
  // The end is exclusive: for a selection of columns 2 to 5, a click at column 2 counts as inside
  // and one at column 5 as outside.
  return HasSelection(s) && !Before(line, column, sl, sc) && Before(line, column, el, ec);
}

// ---- focus, size ----

void SetFocusState(TextWindowState& s) {
  UpdateEditMenu(s);
  Module& m = M();
  // The keys may have been switched while another window had the focus, so their state is read
  // again. The hooks for modified and overwrite are told too, as those belong to the view that has
  // the focus now.
  m.numLock = ui::KeyToggled(ui::VK_NUMLOCK);
  m.capsLock = ui::KeyToggled(ui::VK_CAPITAL);
  s.options.numLock(m.numLock);
  s.options.capsLock(m.capsLock);
  s.options.modified((s.flags & kModified) != 0);
  s.options.overwrite((s.flags & kOverwrite) != 0);
  ui::CreateCaret(s.window, (s.flags & kOverwrite) ? s.charWidth : kInsertCaretWidth, s.lineHeight);
  if (s.linked != nullptr) Sync(s);  // the other view may have moved the store's cursor
  CaretMoved(s);
  PlaceCaret(s);
  ui::ShowCaret(s.window);
}

void Size(TextWindowState& s) {
  ui::GetClientRect(s.window, s.client);
  s.lastVisible = s.client.bottom / s.lineHeight + s.firstVisible;
  s.visibleCount = std::max<int32_t>(0, s.lastVisible - s.firstVisible - 2);
  UpdateScrollRange(s);
}

void VScroll(TextWindowState& s, uint16_t request, uint16_t position) {
  int32_t first = s.firstVisible;
  switch (request) {
    case ui::SB_LINEUP: first -= 1; break;
    case ui::SB_LINEDOWN: first += 1; break;
    case ui::SB_PAGEUP: first -= std::max<int32_t>(1, s.visibleCount); break;
    case ui::SB_PAGEDOWN: first += std::max<int32_t>(1, s.visibleCount); break;
    case ui::SB_THUMBTRACK:
      first = (s.flags & kLongTextMode) ? position * (LineCount(s) / 1000) : position;
      break;
    case ui::SB_TOP: first = 0; break;
    case ui::SB_BOTTOM: first = MaxFirst(s); break;
    default: return;  // SB_THUMBPOSITION, SB_ENDSCROLL
  }
  ScrollToLine(s, first);
}

// Linked views own the store together: the first to close only cuts the link, and the last
// disposes the lines. Erasing the entry frees the state, so s is dead after that.
void Destroy(ui::HWND window) {
  Module& m = M();
  auto found = m.states.find(window);
  if (found == m.states.end()) return;
  TextWindowState& s = *found->second;
  if (s.linked != nullptr) {
    s.linked->linked = nullptr;  // the other view keeps the lines
  } else {
    Paragraph::Dispose(s.lines);
  }
  m.states.erase(found);
}

// The window calls these hooks without testing them, so empty ones are set to functions that do
// nothing. paint is left out, as PaintText tests it and draws the text itself when it is empty.
void Fill(Options& o) {
  if (!o.rightButton) o.rightButton = [] {};
  if (!o.selection) o.selection = [](bool) {};
  if (!o.modified) o.modified = [](bool) {};
  if (!o.overwrite) o.overwrite = [](bool) {};
  if (!o.numLock) o.numLock = [](bool) {};
  if (!o.capsLock) o.capsLock = [](bool) {};
  if (!o.caret) o.caret = NoCaretHook;
}

bool Register() {
  Module& m = M();
  ui::WindowClass c;
  // The window core may have forgotten its classes since (a reset).
  if (m.registered && ui::GetClassInfo(kClassName, c)) return true;
  c.style = ui::CS_DBLCLKS | ui::CS_BYTEALIGNWINDOW;
  c.proc = TextWindowProc;
  c.windowExtra = 4;
  c.cursor = "IBEAM";
  c.background = ui::COLOR_WINDOW + 1;
  c.className = kClassName;
  if (!ui::RegisterClass(c)) return false;
  m.registered = true;
  return true;
}

// Makes the window of a state: WM_CREATE takes the state into the table.
ui::HWND MakeWindow(std::unique_ptr<TextWindowState> state, bool* taken = nullptr) {
  Module& m = M();
  ui::HWND parent = state->options.parent;
  // CreateWindow sends WM_CREATE before it returns, and TextWindowProc picks the state up from
  // pending there. There is one such slot, so windows are made one at a time.
  m.pending = std::move(state);
  ui::HWND w = ui::CreateWindow(kClassName, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL, 0, 0, 0, 0, parent, 0,
                                0, nullptr);
  // An empty pending means that WM_CREATE took the state. From then on Destroy is in charge of its
  // lines, whatever CreateWindow returned, and the caller must not dispose them.
  if (taken != nullptr) *taken = m.pending == nullptr;
  m.pending.reset();  // not taken: the window was never made
  return StateOf(w) != nullptr ? w : 0;
}

}  // namespace

TextWindowState* StateOf(ui::HWND window) {
  auto found = M().states.find(window);
  return found == M().states.end() || !ui::IsWindow(window) ? nullptr : found->second.get();
}

void Init() {}

void Terminate() {
  Module& m = M();
  if (m.font != 0) ui::DeleteObject(m.font);
  if (m.brush != 0) ui::DeleteObject(m.brush);
  for (auto& [window, state] : m.states) {
    // A shared store must be disposed once. The first state met of a linked pair cuts the link on
    // both sides and gives up its pointer; the second then has no link and disposes the lines.
    if (state->linked != nullptr) {  // the other view keeps the lines
      state->linked->linked = nullptr;
      state->linked = nullptr;
      state->lines = nullptr;
      continue;
    }
    Paragraph::Dispose(state->lines);
  }
  m.states.clear();
  m = Module{};
}

// The invariant of a view after it handled a message: the caret on a line
// of the text and within it, the first visible row not below the last.
// Looked up again by its window, as handling the message may have closed it.
[[maybe_unused]] bool CaretWithinText(Module& m, ui::HWND window) {
  auto found = m.states.find(window);
  if (found == m.states.end() || found->second == nullptr) return true;
  TextWindowState& s = *found->second;
  return s.caretLine >= 0 && s.caretLine < LineCount(s) && s.caretColumn >= 0 &&
         static_cast<size_t>(s.caretColumn) <= LineAt(s, s.caretLine).size() && s.firstVisible <= s.lastVisible;
}

ui::LRESULT TextWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Module& m = M();
  if (message == ui::WM_CREATE) {
    // The state is there before any other message can come.
    if (m.pending == nullptr) return -1;
    m.pending->window = window;
    m.states[window] = std::move(m.pending);
    return 0;
  }
  auto found = m.states.find(window);
  // Messages before WM_CREATE and after WM_DESTROY find no state and get the default handling.
  if (found == m.states.end() || found->second == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  TextWindowState& s = *found->second;
  switch (message) {
    case ui::WM_SIZE:
      Size(s);
      break;
    case ui::WM_SETFOCUS:
      SetFocusState(s);
      return 0;
    case ui::WM_KILLFOCUS:
      if (OwnsCaret(s)) ui::DestroyCaret();
      break;
    case ui::WM_PAINT:
      Paint(s);
      return 0;
    case ui::WM_KEYDOWN:
      KeyDown(s, static_cast<int>(wParam));
      VARN_CHECK(CaretWithinText(m, window));
      return 0;
    case ui::WM_CHAR:
      Char(s, static_cast<char>(wParam));
      VARN_CHECK(CaretWithinText(m, window));
      return 0;
    case ui::WM_VSCROLL:
      VScroll(s, ui::LOWORD(wParam), ui::HIWORD(wParam));
      return 0;
    case ui::WM_MOUSEWHEEL: {
      auto delta = static_cast<int16_t>(ui::HIWORD(wParam));
      ScrollToLine(s, s.firstVisible - delta / 120 * kWheelLines);
      return 0;
    }
    case ui::WM_LBUTTONDOWN: {
      // The focus comes first, as WM_SETFOCUS creates the caret that ScrollToCaret then places.
      // The capture lets a drag go on outside the window, where coordinates can be negative, hence
      // the signed casts.
      if (ui::GetFocus() != window) ui::SetFocus(window);
      ui::SetCapture(window);
      PointToCaret(s, static_cast<int16_t>(ui::LOWORD(lParam)), static_cast<int16_t>(ui::HIWORD(lParam)));
      TrackSelection(s, ui::KeyDown(ui::VK_SHIFT));
      ScrollToCaret(s);
      m.dragging = true;
      return 0;
    }
    case ui::WM_MOUSEMOVE:
      // dragging is shared by the text windows, so the capture has to tell whether the drag is
      // this window's and has not been taken over by another.
      if (m.dragging && ui::GetCapture() == window) {
        PointToCaret(s, static_cast<int16_t>(ui::LOWORD(lParam)), static_cast<int16_t>(ui::HIWORD(lParam)));
        TrackSelection(s, true);
        ScrollToCaret(s);
      }
      return 0;
    case ui::WM_LBUTTONUP:
      if (m.dragging) {
        m.dragging = false;
        ui::ReleaseCapture();
        UpdateEditMenu(s);
      }
      return 0;
    case ui::WM_LBUTTONDBLCLK:
      PointToCaret(s, static_cast<int16_t>(ui::LOWORD(lParam)), static_cast<int16_t>(ui::HIWORD(lParam)));
      SelectWordAt(s);
      return 0;
    case ui::WM_RBUTTONDOWN: {
      // PointToCaret overwrites the caret, and the click may turn out to lie inside the selection,
      // so the old place is kept.
      int32_t line = s.caretLine, column = s.caretColumn;
      PointToCaret(s, static_cast<int16_t>(ui::LOWORD(lParam)), static_cast<int16_t>(ui::HIWORD(lParam)));
      if (InsideSelection(s, s.caretLine, s.caretColumn)) {
        s.caretLine = line, s.caretColumn = column;  // a menu for the selection keeps it
      } else {
        TrackSelection(s, false);
      }
      ScrollToCaret(s);
      // s is not used after the menu or the hook, since either may lead to this window being
      // closed.
      if (s.options.popupSubMenu != 0) {
        PopupMenu::TrackSubMenu(s.options.popupSubMenu, s.options.parent);
      } else {
        s.options.rightButton();
      }
      return 0;
    }
    case ui::WM_GETDLGCODE:  // an editor: the characters typed are its own
      return ui::DLGC_WANTCHARS | ui::DLGC_WANTARROWS | ui::DLGC_HASSETSEL;
    case ui::EM_SETREADONLY:
      if (wParam != 0) {
        s.flags |= kReadOnly;
      } else {
        s.flags &= static_cast<uint8_t>(~kReadOnly);
      }
      return 1;
    case ui::WM_DESTROY:
      if (m.dragging && ui::GetCapture() == window) m.dragging = false;
      // This frees the state s refers to; what follows uses the window handle and not s.
      Destroy(window);
      break;
    default:
      break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

ui::HWND Create(const Options& options) {
  Module& m = M();
  if (!Register()) return 0;
  if (m.font == 0) MakeFont();
  if (m.brush == 0) m.brush = ui::CreateSolidBrush(ui::GetSysColor(ui::COLOR_WINDOW));
  auto state = std::make_unique<TextWindowState>();
  state->options = options;
  Fill(state->options);
  state->lines = Paragraph::Create();
  // Kept apart because the state is moved away below, and dropping a state does not dispose its
  // lines.
  ParagraphRec* lines = state->lines;
  bool taken = false;
  ui::HWND w = MakeWindow(std::move(state), &taken);
  if (!taken) Paragraph::Dispose(lines);  // no window: its lines go with it
  TextWindowState* s = StateOf(w);
  if (s == nullptr) return 0;
  Measure(*s);
  Size(*s);
  return w;
}

bool CreateView(ui::HWND& view, ui::HWND window, ui::HWND owner) {
  view = 0;
  TextWindowState* s = StateOf(window);
  // Views come in pairs: linked holds a single partner, so a window that already has one is
  // refused.
  if (s == nullptr || s->linked != nullptr) return false;
  // The copy shares the store and takes over options, flags and the measured line height, so
  // Measure is not needed. What belongs to one view is reset below: caret, selection, scroll
  // position and block pointers.
  auto copy = std::make_unique<TextWindowState>(*s);
  copy->options.parent = owner;
  copy->window = 0;
  copy->caretLine = copy->caretColumn = 0;
  copy->anchorLine = copy->anchorColumn = copy->endLine = copy->endColumn = 0;
  copy->firstVisible = 0;
  copy->origin = kLeftMargin;
  copy->readBlock = nullptr;
  copy->blockIndex.clear();
  copy->linked = nullptr;
  ui::HWND w = MakeWindow(std::move(copy));
  TextWindowState* made = StateOf(w);
  s = StateOf(window);
  if (made == nullptr || s == nullptr) return false;
  // The link is set on both sides once both windows exist; from here on an edit in one refreshes
  // the other, and closing one leaves the lines to the other.
  made->linked = s;
  s->linked = made;
  Size(*made);
  CaretMoved(*made);
  view = w;
  return true;
}

void LoadFile(ui::HWND window, std::string_view path) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  ui::HCURSOR cursor = ControlHelpers::WaitCursor();
  // The old text goes before the file is opened, so a file that cannot be opened leaves the window
  // empty.
  NewStore(*s);
  bool shortened = false;
  TextFileRec* file = nullptr;
  if (TextFile::OpenShared(file, path, TextFile::kSequentialScan, TextFile::kShareRead)) {
    // One byte more than a line may hold, so a full buffer tells a line that is too long from one
    // of exactly kMaxLineLength characters.
    std::unique_ptr<char[]> buffer(new char[kMaxLineLength + 1]);
    const size_t size = kMaxLineLength + 1;
    bool firstLine = true;
    while (!TextFile::EndOfFile(file)) {
      size_t n = TextFile::ReadLine(buffer.get(), size, file);
      if (n == size) {  // longer than a line may be: the rest is dropped
        shortened = true;
        n = kMaxLineLength;
        char skip[256];
        // Reads on in pieces of 256 until one comes back short, which marks the end of the long
        // line.
        while (TextFile::ReadLine(skip, sizeof skip, file) == sizeof skip) {
        }
      }
      // A line is started before its text and not after it, so no extra empty line is left at the
      // end. Restructured runs once after the loop, as nothing reads through LineAt in between.
      if (!firstLine) Paragraph::NewLine(s->lines);
      firstLine = false;
      if (n > 0) Paragraph::InsertString(std::string_view(buffer.get(), n), s->lines);
    }
    TextFile::Close(file);
  }
  Restructured(*s);
  Paragraph::SetPosition(0, 0, s->lines);
  s->caretLine = s->caretColumn = 0;
  s->anchorLine = s->anchorColumn = s->endLine = s->endColumn = 0;
  s->firstVisible = 0;
  s->origin = kLeftMargin;
  s->flags &= static_cast<uint8_t>(~kModified);
  ControlHelpers::RestoreCursor(cursor);
  Size(*s);
  InvalidateAll(*s);
  ScrollToCaret(*s);
  RefreshLinked(*s);
  if (shortened) Alert::Warning(kShortened);
}

bool SaveToFile(ui::HWND window, std::string_view path) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return false;
  ui::HCURSOR cursor = ControlHelpers::WaitCursor();
  // Asked before Open, which may create the file and so hide the answer.
  bool existed = platform::FileExists(std::string(path));
  TextFileRec* file = nullptr;
  bool ok = TextFile::Open(file, path, TextFile::kSequentialScan);
  if (ok) {
    int32_t count = LineCount(*s);
    for (int32_t line = 0; line < count && ok; ++line) {
      std::string_view text = LineAt(*s, line);
      if (line == count - 1 && text.empty()) break;  // an empty last line is not written
      ok = TextFile::WriteLine(text, file);
    }
    // An existing file is replaced by a new one written beside it, and
    // only when every write and the close succeeded: a file that lost
    // bytes never takes the old one's place. A file that was not there
    // before is written in place, and goes again when a write failed.
    ok = TextFile::Close(file) && ok;
    if (!ok && !existed) platform::RemoveFile(std::string(path));
  }
  ControlHelpers::RestoreCursor(cursor);
  if (!ok) return false;
  // Flag and hook change only after success, so a failed save leaves the text marked as modified.
  s->flags &= static_cast<uint8_t>(~kModified);
  s->options.modified(false);
  return true;
}

bool IsModified(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  return s != nullptr && (s->flags & kModified);
}

void GetCaret(ui::HWND window, int32_t& line, int32_t& column) {
  line = column = 0;
  if (TextWindowState* s = StateOf(window)) line = s->caretLine, column = s->caretColumn;
}

void GotoPosition(ui::HWND window, int32_t line, int32_t column) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  MoveCaretTo(*s, line, column, false);
}

void SetRedraw(ui::HWND window, bool on) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  if (!on) {
    // While the flag is off, edits go on updating the state but invalidate nothing in this window,
    // so switching it on has to bring the scroll bar and the whole window up to date.
    s->flags &= static_cast<uint8_t>(~kDrawing);
    return;
  }
  s->flags |= kDrawing;
  UpdateScrollRange(*s);
  InvalidateAll(*s);
  CaretMoved(*s);
  PlaceCaret(*s);
}

void GetLine(ui::HWND window, std::string& text) {
  text.clear();
  if (TextWindowState* s = StateOf(window)) text = LineAt(*s, s->caretLine);
}

bool GetSelection(ui::HWND window, int32_t& startLine, int32_t& startColumn, int32_t& endLine,
                  int32_t& endColumn) {
  startLine = startColumn = endLine = endColumn = 0;
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return false;
  Ordered(*s, startLine, startColumn, endLine, endColumn);
  return HasSelection(*s);
}

void Clear(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  // The order matters: the new store first, then the positions, then Size, which reads
  // firstVisible, and the linked view last, when this one is settled.
  NewStore(*s);
  s->caretLine = s->caretColumn = 0;
  s->anchorLine = s->anchorColumn = s->endLine = s->endColumn = 0;
  s->firstVisible = 0;
  s->origin = kLeftMargin;
  s->flags &= static_cast<uint8_t>(~kModified);
  Size(*s);
  InvalidateAll(*s);
  CaretMoved(*s);
  PlaceCaret(*s);
  RefreshLinked(*s);
}

void Copy(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || !HasSelection(*s)) return;
  int32_t sl, sc, el, ec;
  Ordered(*s, sl, sc, el, ec);
  TextBlockRecord* block = TextBlock::Create();
  for (int32_t line = sl; line <= el; ++line) {
    std::string_view text = LineAt(*s, line);
    size_t from = line == sl ? std::min<size_t>(static_cast<size_t>(sc), text.size()) : 0;
    size_t to = line == el ? std::min<size_t>(static_cast<size_t>(ec), text.size()) : text.size();
    // The line end goes between lines and not after the last: from (0, 3) to (1, 2) in the lines
    // "hello" and "world", the block gets lo, CR, LF, wo.
    if (to > from) TextBlock::Append(block, text.substr(from, to - from));
    if (line < el) TextBlock::AppendLineEnd(block);
  }
  TextBlock::ToClipboard(block);
  TextBlock::Dispose(block);
  UpdateEditMenu(*s);
}

void Cut(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || (s->flags & kReadOnly) || !HasSelection(*s)) return;
  Copy(window);
  DeleteSelection(*s);
  ScrollToCaret(*s);
}

void Paste(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || (s->flags & kReadOnly)) return;
  std::string text;
  // The clipboard is read before the text is touched, so a failed read leaves the selection in
  // place.
  if (!ControlHelpers::OpenClipboard()) return;
  bool got = ControlHelpers::GetClipboardData(text);
  ControlHelpers::CloseClipboard();
  if (!got) return;
  DeleteSelection(*s);
  bool drawing = Drawing(*s);
  s->flags &= static_cast<uint8_t>(~kDrawing);  // one repaint at the end
  InsertLines(*s, text);
  // Restored rather than switched on, so a window whose redraw was already off stays that way.
  if (drawing) s->flags |= kDrawing;
  MarkModified(*s);
  UpdateScrollRange(*s);
  InvalidateAll(*s);
  ScrollToCaret(*s);
}

bool NextLine(ui::HWND window, bool moveCaret) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || s->caretLine >= LineCount(*s) - 1) return false;
  if (moveCaret) {
    MoveCaretTo(*s, s->caretLine + 1, s->caretColumn, false);
  } else {
    // Only the caret's fields change here: the window does not scroll and the selection stays. The
    // column is limited to the new line, which keeps the caret within the text.
    s->caretLine += 1;
    s->caretColumn = std::min<int32_t>(s->caretColumn, static_cast<int32_t>(LineAt(*s, s->caretLine).size()));
  }
  return true;
}

// Splits the text as InsertLines does but honours overwrite mode. The read-only flag is not looked
// at, so a program can write to a window that is read-only for the user.
void WriteString(ui::HWND window, std::string_view text) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\r' && text[i] != '\n') continue;
    if (i > start) InsertText(*s, text.substr(start, i - start), (s->flags & kOverwrite) != 0);
    if (i < text.size() && text[i] == '\r') NewLine(*s);
    start = i + 1;
  }
}

void WriteLn(ui::HWND window) {
  if (TextWindowState* s = StateOf(window)) NewLine(*s);
}

namespace {

// Where needle occurs in hay from `from` on (the last one before `before`
// when backwards); npos when it does not.
size_t Search(std::string_view hay, std::string_view needle, size_t from, size_t before, bool matchCase,
              bool backwards) {
  auto equal = [&](char a, char b) { return matchCase ? a == b : Cp1252::Upper(a) == Cp1252::Upper(b); };
  if (needle.size() > hay.size()) return std::string_view::npos;
  auto at = [&](size_t i) {
    for (size_t k = 0; k < needle.size(); ++k)
      if (!equal(hay[i + k], needle[k])) return false;
    return true;
  };
  if (!backwards) {
    for (size_t i = from; i + needle.size() <= hay.size(); ++i)
      if (at(i)) return i;
    return std::string_view::npos;
  }
  if (before < needle.size()) return std::string_view::npos;
  // The first place tried is the last one where the needle ends at or before before: with before
  // 10 and a needle of 3 that is 7. The test i-- > 0 compares first and counts down afterwards, so
  // index 0 is tried too. The two size tests above keep the unsigned subtraction from wrapping.
  for (size_t i = std::min(before, hay.size()) - needle.size() + 1; i-- > 0;)
    if (at(i)) return i;
  return std::string_view::npos;
}

// The anchor goes to from and the caret to to. FindText passes start and end, FindLast end and
// start, so the caret ends on the side the search moves towards.
void SelectMatch(TextWindowState& s, int32_t line, int32_t from, int32_t to) {
  s.caretLine = line;
  s.caretColumn = from;
  TrackSelection(s, false);
  s.caretColumn = to;
  TrackSelection(s, true);
  ScrollToCaret(s);
}

}  // namespace

bool FindText(uint32_t flags, ui::HWND window, std::string_view text) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || text.empty()) return false;
  int32_t sl, sc, el, ec;
  Ordered(*s, sl, sc, el, ec);
  int32_t count = LineCount(*s);
  // Starts at the end of the selection, so repeating the search goes on behind the last match. It
  // stops at the end of the text without starting over, and a match lies within one line.
  for (int32_t line = el; line < count; ++line) {
    size_t from = line == el ? static_cast<size_t>(ec) : 0;
    size_t at = Search(LineAt(*s, line), text, from, 0, (flags & kMatchCase) != 0, false);
    if (at != std::string_view::npos) {
      SelectMatch(*s, line, static_cast<int32_t>(at), static_cast<int32_t>(at + text.size()));
      return true;
    }
  }
  return false;
}

bool FindLast(uint32_t flags, ui::HWND window, std::string_view text) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || text.empty()) return false;
  int32_t sl, sc, el, ec;
  Ordered(*s, sl, sc, el, ec);
  for (int32_t line = sl; line >= 0; --line) {
    std::string_view hay = LineAt(*s, line);
    // The match has to end at or before the start of the selection, so repeating the search goes
    // upwards.
    size_t before = line == sl ? static_cast<size_t>(sc) : hay.size();
    size_t at = Search(hay, text, 0, before, (flags & kMatchCase) != 0, true);
    if (at != std::string_view::npos) {
      SelectMatch(*s, line, static_cast<int32_t>(at + text.size()), static_cast<int32_t>(at));
      return true;
    }
  }
  return false;
}

bool WordAtCaret(ui::HWND window, std::string& word) {
  word.clear();
  TextWindowState* s = StateOf(window);
  // The answer is true even without a window; an empty word is the sign that there was none.
  if (s == nullptr) return true;
  std::string_view text = LineAt(*s, s->caretLine);
  auto a = std::min<size_t>(static_cast<size_t>(s->caretColumn), text.size()), b = a;
  while (a > 0 && WordChar(text[a - 1])) --a;
  while (b < text.size() && WordChar(text[b])) ++b;
  word = std::string(text.substr(a, b - a));
  return true;
}

void FontChanged(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  ui::DrawFont wanted;
  ui::HFONT probe = RecentFiles::CreateFont();
  ui::GetFont(probe, wanted);
  ui::DeleteObject(probe);
  // The trial font shows what the settings ask for now; the shared font is replaced only when the
  // two differ.
  if (!(wanted == M().drawFont)) MakeFont();
  Measure(*s);
  Size(*s);
  if (OwnsCaret(*s)) {
    ui::CreateCaret(s->window, (s->flags & kOverwrite) ? s->charWidth : kInsertCaretWidth, s->lineHeight);
    ui::ShowCaret(s->window);
  }
  InvalidateAll(*s);
  ScrollToCaret(*s);
}

void InsertTabs(int count, ui::HWND window) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  // The indentation is worked out anew for each step, as the caret has moved by then.
  for (int i = 0; i < count; ++i) InsertText(*s, Indentation(*s), false);
}

// Walks the blocks directly and leaves the caret and the store's cursor alone. visit must not
// change the lines, as the loop holds a pointer into the block list.
void ForEachLine(ui::HWND window, const std::function<void(std::string_view line)>& visit) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr || s->lines == nullptr) return;
  for (const ParagraphBlock* b = s->lines->first; b != nullptr; b = b->next) {
    for (int32_t i = 0; i < b->count; ++i) visit(Text::View(b->lines[i]));
  }
}

int32_t FirstVisibleLine(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  return s == nullptr ? 0 : s->firstVisible;
}

bool IsOverwrite(ui::HWND window) {
  TextWindowState* s = StateOf(window);
  return s != nullptr && (s->flags & kOverwrite) != 0;
}

void SetTabMode(ui::HWND window, bool on) {
  TextWindowState* s = StateOf(window);
  if (s == nullptr) return;
  if (on) {
    s->flags |= kTabMode;
  } else {
    s->flags &= static_cast<uint8_t>(~kTabMode);
  }
  InvalidateAll(*s);
  // Tabs now have another width, so the caret's x can change although its column does not.
  CaretMoved(*s);
  PlaceCaret(*s);
}

void SetReadOnly(ui::HWND window, bool readOnly) {
  // TextWindowProc answers this by setting or clearing kReadOnly, which the key, character, cut
  // and paste handling test.
  ui::SendMessage(window, ui::EM_SETREADONLY, readOnly ? 1 : 0, 0);
}

void SelectLine(ui::HWND edit) {
  int32_t start = 0, end = 0;
  if (!ui::GetEditSelection(edit, start, end)) return;
  std::string text = ui::GetWindowText(edit);
  auto caret = static_cast<size_t>(std::clamp<int32_t>(end, 0, static_cast<int32_t>(text.size())));
  // For the text ab, CR, LF, cd with the caret at 5, the last LF before it is at 3, so from
  // becomes 4; no line end follows, so to is 6 and cd is selected. A caret at 0 is handled apart,
  // as caret - 1 would wrap.
  size_t from = caret == 0 ? 0 : text.rfind('\n', caret - 1);
  from = from == std::string::npos ? 0 : (caret == 0 ? 0 : from + 1);
  size_t to = text.find_first_of("\r\n", caret);
  if (to == std::string::npos) to = text.size();
  ui::SendMessage(edit, ui::EM_SETSEL, from, static_cast<ui::LPARAM>(to));
}

// A start of 0 with an end of -1 is the edit control's way to select the whole text.
void SelectAll(ui::HWND edit) { ui::SendMessage(edit, ui::EM_SETSEL, 0, -1); }

}  // namespace TextWindow
