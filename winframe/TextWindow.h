// The framework's own editing control: a child window of class
// "WinTextWindow" that keeps its lines in a Paragraph and does everything
// itself: caret, selection, keyboard editing, mouse selection, scrolling
// (with a long-text mode for 65,536 lines and more), painting, tabs, the
// clipboard, and loading and saving files. The owner learns of changes
// through the hooks of its options. Source windows of the development
// environment, the Debugger's output and the inspector's script window are
// text windows; the compiler reads the active one line by line (GotoPosition
// to the start, then GetLine and NextLine).
//
// Texts are Windows-1252; files are written with CR LF line ends and read
// with CR LF or LF. A line holds at most kMaxLineLength characters.
//
// A second view (CreateView) shows the same lines with a caret, selection
// and scroll position of its own; the lines go with the last view.
//
// The edit-control helpers at the end work on ordinary EDIT controls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace TextWindow {

inline constexpr const char* kClassName = "WinTextWindow";
// Longest line: far beyond any source line (the compiler, the Debugger and
// the script reader read lines of any length), small enough that a line's
// width in pixels stays a 32-bit number. Longer lines read from a file are
// shortened, with a warning.
inline constexpr int32_t kMaxLineLength = 32767;
// Where the text starts in the window while it is not scrolled sideways.
inline constexpr int32_t kLeftMargin = 8;
// From this many lines on the scroll bar counts in thousandths.
inline constexpr int32_t kLongText = 65536;

// The options record: filled by the owner, copied at creation. Missing
// hooks do nothing; without a paint hook the window draws its lines.
struct Options {
  ui::HWND parent = 0;
  ui::HMENU menu = 0;  // holds the owner's Cut, Copy and Paste items (0: none)
  ui::UINT cutId = 0;
  ui::UINT copyId = 0;
  ui::UINT pasteId = 0;
  int popupSubMenu = 0;               // right button: this sub-menu of the program's popup menu
  std::function<void()> rightButton;  // ... or this (when popupSubMenu is 0)
  std::function<void(bool selectionExists)> selection;
  std::function<void(bool modified)> modified;
  std::function<void(bool overwrite)> overwrite;
  std::function<void(bool on)> numLock;
  std::function<void(bool on)> capsLock;
  std::function<void(int32_t line, int32_t column)> caret;  // after every caret movement
  std::function<void(ui::HDC dc, int32_t line, int32_t x, int32_t y, std::string_view text)> paint;
};

// FindText and FindLast flags.
inline constexpr uint32_t kMatchCase = 0x1;

// Module start; Terminate deletes the font and brush (program end).
void Init();
void Terminate();

// A visible child of options.parent (placed and sized by the owner) with
// an empty text, the caret at 0, 0; 0 when it cannot be made.
ui::HWND Create(const Options& options);
// A second window on the text of window, a child of owner (its new
// parent), with its own caret and scroll position at the start.
bool CreateView(ui::HWND& view, ui::HWND window, ui::HWND owner);

// Replaces the text by the file's lines (wait cursor meanwhile); a file
// that cannot be opened leaves the text empty. Lines longer than
// kMaxLineLength are shortened and "Some lines may be shortened!" is shown
// afterwards. Caret to 0, 0; not modified.
void LoadFile(ui::HWND window, std::string_view path);
// Writes every line (the last one only when it is not empty) to a new file
// that replaces path only when every write succeeded; then not modified.
// False (the text still modified, an older file unchanged) when the file
// cannot be made or written.
bool SaveToFile(ui::HWND window, std::string_view path);
bool IsModified(ui::HWND window);
void GetCaret(ui::HWND window, int32_t& line, int32_t& column);
// Caret and view to the position (the caret line at least two lines above
// the bottom edge where the text goes on); the selection collapses.
void GotoPosition(ui::HWND window, int32_t line, int32_t column);
// Off: nothing is drawn until it is on again, which repaints everything.
void SetRedraw(ui::HWND window, bool on);
// The caret's line.
void GetLine(ui::HWND window, std::string& text);
// Calls visit with every line of the window, first to last (nothing for a
// window that is no text window); the texts last until the next change.
void ForEachLine(ui::HWND window, const std::function<void(std::string_view line)>& visit);
// The selection, start before end; false when nothing is selected.
bool GetSelection(ui::HWND window, int32_t& startLine, int32_t& startColumn, int32_t& endLine,
                  int32_t& endColumn);
// An empty text, the caret at the start, not modified.
void Clear(ui::HWND window);
void Copy(ui::HWND window);
void Cut(ui::HWND window);
void Paste(ui::HWND window);
// To the next line; with moveCaret the caret and view follow, otherwise
// only the line read by GetLine moves (for reading the text through).
// False at the last line.
bool NextLine(ui::HWND window, bool moveCaret);
// Writes at the caret as typing does ('\r' a new line; '\n' skipped), also
// into a read-only window; WriteLn is Enter at the caret.
void WriteString(ui::HWND window, std::string_view text);
void WriteLn(ui::HWND window);
// The next occurrence from the caret (or after the selection) onwards, the
// previous one before it for FindLast; found: it is selected with the
// caret at its end (FindText) or start (FindLast). Without kMatchCase both
// sides are compared upper-cased.
bool FindText(uint32_t flags, ui::HWND window, std::string_view text);
bool FindLast(uint32_t flags, ui::HWND window, std::string_view text);
// The word (letters, '_', characters from 128) at or just before the
// caret; empty when there is none. Always true.
bool WordAtCaret(ui::HWND window, std::string& word);
// The program's font changed (RecentFiles): measured anew and repainted.
void FontChanged(ui::HWND window);
// count indentation steps at the caret (a TAB each in tab mode).
void InsertTabs(int count, ui::HWND window);
// 0 for a window that is not a text window.
int32_t FirstVisibleLine(ui::HWND window);
// Overwrite mode (the Insert key toggles it); false for another window.
bool IsOverwrite(ui::HWND window);
// Tab mode: TAB characters are kept and drawn at the tab stops of
// GraphicsHelpers; otherwise Tab inserts blanks.
void SetTabMode(ui::HWND window, bool on);

// Read-only: a text window takes no typing (the program may still write);
// an EDIT control gets EM_SETREADONLY.
void SetReadOnly(ui::HWND window, bool readOnly);
// EDIT controls: the caret's line selected; everything selected.
void SelectLine(ui::HWND edit);
void SelectAll(ui::HWND edit);

// The window procedure.
ui::LRESULT TextWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);

}  // namespace TextWindow
