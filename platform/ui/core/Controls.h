// The standard controls of the window core: buttons, static texts, edit
// fields, list boxes, combo boxes, progress bars, toolbars and status bars.
// The core keeps their whole state and answers their messages as the
// programs expect (LB_ERR for a refused request, notifications to the
// parent); a display shows them as widgets of its own and feeds the user's
// actions back through the input messages at the end of this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace ui {

// Class names (matched ignoring case).
inline constexpr const char* kButtonClass = "BUTTON";
inline constexpr const char* kStaticClass = "STATIC";
inline constexpr const char* kEditClass = "EDIT";
inline constexpr const char* kListBoxClass = "LISTBOX";
inline constexpr const char* kComboBoxClass = "COMBOBOX";
inline constexpr const char* kProgressClass = "msctls_progress32";
inline constexpr const char* kToolbarClass = "ToolbarWindow32";
inline constexpr const char* kStatusClass = "msctls_statusbar32";
inline constexpr const char* kDialogClass = "#32770";

// Control styles (the low 16 bits of a child's style).
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_CHECKBOX = 0x2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_RADIOBUTTON = 0x4;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
inline constexpr uint32_t BS_AUTORADIOBUTTON = 0x9;
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_OWNERDRAW = 0xD;
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
inline constexpr uint32_t SS_NOTIFY = 0x100;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t LBS_NOTIFY = 0x1;
inline constexpr uint32_t LBS_SORT = 0x2;
inline constexpr uint32_t LBS_MULTIPLESEL = 0x8;
inline constexpr uint32_t LBS_OWNERDRAWFIXED = 0x10;
inline constexpr uint32_t LBS_OWNERDRAWVARIABLE = 0x20;
inline constexpr uint32_t LBS_HASSTRINGS = 0x40;
inline constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x400;
inline constexpr uint32_t LBS_EXTENDEDSEL = 0x800;
inline constexpr uint32_t CBS_DROPDOWN = 0x2;
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CBS_SORT = 0x100;
inline constexpr uint32_t TBSTYLE_TOOLTIPS = 0x100;
inline constexpr uint32_t TBSTYLE_FLAT = 0x800;
inline constexpr uint32_t SBARS_SIZEGRIP = 0x100;

// Notification codes (high word of WM_COMMAND's wParam).
inline constexpr uint16_t BN_CLICKED = 0;
inline constexpr uint16_t STN_CLICKED = 0;
inline constexpr uint16_t LBN_SELCHANGE = 1;
inline constexpr uint16_t LBN_DBLCLK = 2;
inline constexpr uint16_t CBN_SELCHANGE = 1;
inline constexpr uint16_t CBN_EDITCHANGE = 5;
inline constexpr uint16_t EN_SETFOCUS = 0x100;
inline constexpr uint16_t EN_KILLFOCUS = 0x200;
inline constexpr uint16_t EN_CHANGE = 0x300;

// Messages.
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_CHARTOITEM = 0x002F;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETCURSOR = 0x0020;

inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETREADONLY = 0x00CF;

inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETSELITEMS = 0x0191;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMRECT = 0x0198;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETCARETINDEX = 0x019E;
inline constexpr UINT LB_GETCARETINDEX = 0x019F;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;

inline constexpr LRESULT CB_ERR = -1;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;

inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Toolbars.
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;
inline constexpr UINT TB_GETSTATE = WM_USER + 18;
inline constexpr UINT TB_ADDBUTTONS = WM_USER + 20;
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_ADDSTRING = WM_USER + 28;
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETIMAGELIST = WM_USER + 48;
inline constexpr UINT TB_GETRECT = WM_USER + 51;
inline constexpr UINT TB_SETHOTIMAGELIST = WM_USER + 52;
inline constexpr UINT TB_SETDISABLEDIMAGELIST = WM_USER + 54;
inline constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;
inline constexpr uint8_t TBSTATE_CHECKED = 0x1;
inline constexpr uint8_t TBSTATE_PRESSED = 0x2;
inline constexpr uint8_t TBSTATE_ENABLED = 0x4;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x8;
inline constexpr uint8_t TBSTYLE_BUTTON = 0x0;
inline constexpr uint8_t TBSTYLE_SEP = 0x1;
inline constexpr uint8_t TBSTYLE_CHECK = 0x2;
inline constexpr uint8_t TBSTYLE_DROPDOWN = 0x8;
inline constexpr uint32_t TBSTYLE_EX_DRAWDDARROWS = 0x1;
// Size of the buttons and of a separator in the core's layout.
inline constexpr int32_t kToolButtonExtra = 7;  // around a 16-pixel image: 23 wide, 22 high
inline constexpr int32_t kToolSeparator = 8;

struct TBBUTTON {
  int32_t iBitmap = 0;
  int32_t idCommand = 0;
  uint8_t fsState = 0;
  uint8_t fsStyle = 0;
  uint8_t reserved[2] = {};
  uintptr_t dwData = 0;
  intptr_t iString = 0;
};

// WM_NOTIFY codes.
inline constexpr int32_t TTN_NEEDTEXT = -520;
inline constexpr int32_t TBN_DROPDOWN = -710;
inline constexpr int32_t PSN_SETACTIVE = -200;
inline constexpr int32_t PSN_KILLACTIVE = -201;
inline constexpr int32_t PSN_APPLY = -202;
inline constexpr int32_t PSN_RESET = -203;

// lParam of TTN_NEEDTEXT: the control id is the command; the receiver sets
// text (kept by the sender until it was shown) or names a string resource
// of instance by resourceId.
struct NMTTDISPINFO {
  NMHDR hdr;
  std::string text;
  HINSTANCE instance = 0;
  uint32_t resourceId = 0;
};

struct NMTOOLBAR {
  NMHDR hdr;
  int32_t iItem = 0;  // the command of the button
  RECT rcButton;
};

// Status bars.
inline constexpr UINT SB_SETTEXT = WM_USER + 1;
inline constexpr UINT SB_GETTEXT = WM_USER + 2;
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
inline constexpr UINT SB_GETPARTS = WM_USER + 6;
inline constexpr WPARAM SBT_OWNERDRAW = 0x1000;
inline constexpr int32_t kStatusBarHeight = 20;

// Owner-drawn items.
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 1;
inline constexpr UINT ODA_SELECT = 2;
inline constexpr UINT ODA_FOCUS = 4;
inline constexpr UINT ODS_SELECTED = 1;
inline constexpr UINT ODS_DISABLED = 4;
inline constexpr UINT ODS_FOCUS = 0x10;

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  uintptr_t itemData = 0;
};

struct HELPINFO {
  int iContextType = 1;  // a control
  int iCtrlId = 0;
  HWND hItemHandle = 0;
  uint32_t dwContextId = 0;
  POINT MousePos;
};

// Keys the core handles itself.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;

// Input a display posts to a control for what the user did with its
// widget (the core then changes the state and notifies, as if the control
// had handled the mouse itself). Below WM_USER, so that no program message
// collides with them.
inline constexpr UINT WM_UI_CLICK = 0x03E0;        // a button was clicked
inline constexpr UINT WM_UI_SELECT = 0x03E1;       // wParam item; lParam 1: double click, 2: toggle
inline constexpr UINT WM_UI_TOOLCLICK = 0x03E2;    // wParam button index
inline constexpr UINT WM_UI_TOOLDROP = 0x03E3;     // wParam button index
inline constexpr UINT WM_UI_TOOLTIP = 0x03E4;      // wParam button index: tell the display its text
inline constexpr UINT WM_UI_MENURESULT = 0x03E5;   // wParam command (0: none) of the open popup menu

// Controls' state for a display.
struct ListItem {
  std::string text;
  uintptr_t data = 0;
  bool selected = false;
  int32_t height = 0;  // owner-drawn variable items
};
struct ToolButton {
  TBBUTTON button;
  std::string text;
};

// Classes of the standard controls (the core registers them at start).
namespace core {
void RegisterControlClasses();
}

// What a display reads to show a control. Each answers false (or empty)
// for a window of another class.
bool GetListItems(HWND control, std::vector<ListItem>& items, int& caret, int& top);
bool GetButtonCheck(HWND control, int& check);
bool GetProgress(HWND control, int32_t& low, int32_t& high, int32_t& position);
bool GetToolButtons(HWND toolbar, std::vector<ToolButton>& buttons, HIMAGELIST& normal,
                    HIMAGELIST& hot, HIMAGELIST& disabled);
bool GetStatusParts(HWND status, std::vector<int32_t>& rightEdges, std::vector<std::string>& texts,
                    std::vector<bool>& ownerDrawn);
bool GetEditSelection(HWND edit, int32_t& start, int32_t& end);
// An owner-drawn item (list item, button, static, status part) drawn now
// into a recording context: its drawing steps, in the item's coordinates.
std::vector<DrawOp> DrawOwnerItem(HWND control, int item, const RECT& rect, UINT state);

}  // namespace ui
