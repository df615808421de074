// The rich-text box "RichEdit20A": text in runs that each have their own
// weight and colour, in one font face and size, on one background colour;
// a caret that new text is put at; read back line by line. The box is shown
// read-only: it scrolls with the arrow keys, Page Up and Page Down, Home and
// End, and paints itself through the drawing contexts, so any display shows
// it as drawn.
//
// Lines end at CR LF, CR or LF in the text; a line's text is read without
// its end. Character positions count the bytes of the text, each line end
// as it was put in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace ui {

inline constexpr const char* kRichEditClass = "RichEdit20A";

inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
// wParam the line; lParam a char buffer whose first two bytes hold its size
// (little-endian). Answers the count copied, without a terminator.
inline constexpr UINT EM_GETLINE = 0x00C4;
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;
inline constexpr UINT EM_EXLIMITTEXT = WM_USER + 53;
inline constexpr UINT EM_EXSETSEL = WM_USER + 55;  // lParam CHARRANGE*
inline constexpr UINT EM_SETBKGNDCOLOR = WM_USER + 67;  // wParam 1: the system colour, else lParam
inline constexpr UINT EM_SETCHARFORMAT = WM_USER + 68;  // wParam SCF_*, lParam CHARFORMAT*

struct CHARRANGE {
  int32_t cpMin = 0;
  int32_t cpMax = 0;  // -1: the end
};

inline constexpr uint32_t CFM_BOLD = 0x00000001;
inline constexpr uint32_t CFM_ITALIC = 0x00000002;
inline constexpr uint32_t CFM_CHARSET = 0x08000000;
inline constexpr uint32_t CFM_FACE = 0x20000000;
inline constexpr uint32_t CFM_COLOR = 0x40000000;
inline constexpr uint32_t CFM_SIZE = 0x80000000;
inline constexpr uint32_t CFE_BOLD = 0x00000001;
inline constexpr uint32_t CFE_AUTOCOLOR = 0x40000000;
// What EM_SETCHARFORMAT changes: the format of new text at the caret, or
// of all text (and of new text).
inline constexpr WPARAM SCF_SELECTION = 0x0001;
inline constexpr WPARAM SCF_ALL = 0x0004;

struct CHARFORMAT {
  uint32_t dwMask = 0;
  uint32_t dwEffects = 0;
  int32_t yHeight = 0;  // twentieths of a point
  COLORREF crTextColor = 0;
  uint8_t bCharSet = 0;
  uint8_t bPitchAndFamily = 0;
  std::string szFaceName;
};

// Registers the class (once per window core; again after ui::Reset).
void RegisterRichEditClass();

// What a box holds (tests, printing): its runs in order and its colours.
struct RichRun {
  std::string text;
  bool bold = false;
  COLORREF color = 0;
};
struct RichContents {
  std::vector<RichRun> runs;
  COLORREF background = 0;
  std::string face;
  int32_t twips = 0;
  bool readOnly = false;
};
bool GetRichContents(HWND box, RichContents& contents);

}  // namespace ui
