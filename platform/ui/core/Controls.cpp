// The standard controls: their state, their messages and the
// notifications they send their parents.
#include "platform/ui/core/Controls.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Menu.h"

namespace ui {
namespace core {
namespace {

// Height of a text item and of a line of the dialog font.
constexpr int32_t kItemHeight = 13;
// What an edit field holds unless EM_LIMITTEXT says otherwise.
constexpr size_t kEditLimit = 30000;

// One record serves all kinds of control, and each kind uses only its own group of fields. The
// functions that hand state out check kind first, so a handle of the wrong kind is refused.
struct ControlState {
  enum Kind { Button, Static, Edit, List, Combo, Progress, Toolbar, Status, Tooltip } kind = Button;
  // lists and combo boxes
  std::vector<ListItem> items;
  // The item selected in a combo box or a list of single selection, -1 for none. Lists of several
  // selections keep a flag in each item instead.
  int cur = -1;
  // The item the keyboard works from; unlike cur it stays in place when the selection is cleared.
  int caret = 0;
  // The first item shown.
  int top = 0;
  // The height of every row, except that the items of an LBS_OWNERDRAWVARIABLE list have their
  // own.
  int32_t itemHeight = kItemHeight;
  // buttons
  int check = 0;
  // edit fields (and the edit part of a drop-down combo box)
  int32_t selStart = 0, selEnd = 0;
  // The most bytes that typing or EM_REPLACESEL may bring the text to.
  size_t limit = kEditLimit;
  // progress bars
  int32_t low = 0, high = 100, pos = 0, step = 10;
  // toolbars
  std::vector<ToolButton> buttons;
  // The texts that a button's iString counts into; the buttons hold copies of them.
  std::vector<std::string> strings;
  // The image lists by use: 0 normal, 1 hot, 2 disabled. Only the handles are kept, and the
  // toolbar's end does not destroy the lists.
  HIMAGELIST images[3] = {};
  uint32_t exStyle = 0;
  // Made at the first tooltip request and destroyed with the toolbar.
  HWND tooltip = 0;
  // status bars
  std::vector<int32_t> parts;
  // texts, ownerDrawn and partData run parallel to parts and must be resized together with it.
  std::vector<std::string> texts;
  std::vector<bool> ownerDrawn;
  std::vector<uintptr_t> partData;
};

std::unordered_map<HWND, ControlState>& States() {
  // Lives for the process: made with each control, erased at its end; ForgetControls (Reset) empties it.
  static std::unordered_map<HWND, ControlState> states;
  // Adding controls to an unordered_map leaves pointers to the other entries valid, but erasing an
  // entry ends the pointers to it.
  return states;
}

// Null before WM_CREATE and after WM_NCDESTROY. A message sent to a parent can destroy the
// control, so code that needs the state after sending one must ask here again.
ControlState* StateOf(HWND window) {
  auto found = States().find(window);
  return found == States().end() ? nullptr : &found->second;
}

uint32_t StyleOf(HWND window) { return static_cast<uint32_t>(GetWindowLong(window, GWL_STYLE)); }

void Changed(HWND window) { NotifyDisplay(window, Display::kContent); }

// Sends and waits: the parent's handler has run, and may have changed or destroyed the control,
// when this returns. Callers therefore finish their own changes first and notify last. A control
// without a parent notifies nobody.
void Notify(HWND control, uint16_t code) {
  HWND parent = GetParent(control);
  if (parent == 0) return;
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID(control)), code),
              static_cast<LPARAM>(control));
}

std::string FoldText(std::string_view s) { return Fold(s); }

// ---- buttons ----

uint32_t ButtonType(HWND b) { return StyleOf(b) & BS_TYPEMASK; }

// Sends the parent nothing, so a program that sets a check with BM_SETCHECK does not get its own
// BN_CLICKED back.
void SetCheck(HWND b, ControlState& s, int check) {
  if (s.check == check) return;
  s.check = check;
  Changed(b);
}

// The controls of b's group: from the last sibling at or before b that
// starts a group (WS_GROUP) to the next one that starts another.
std::vector<HWND> GroupOf(HWND b) {
  std::vector<HWND> siblings;
  EnumChildWindows(GetParent(b), [&](HWND c) {
    siblings.push_back(c);
    return true;
  });
  auto at = std::find(siblings.begin(), siblings.end(), b);
  // A button that is not among its parent's children forms a group by itself.
  if (at == siblings.end()) return {b};
  // With siblings A, B, C, D where A and D have WS_GROUP, the group of C runs back to A and
  // forward to just before D: A, B, C. Without any WS_GROUP before b it begins at the first
  // sibling.
  auto first = at;
  while (first != siblings.begin() && (StyleOf(*first) & WS_GROUP) == 0) --first;
  auto last = at + 1;
  while (last != siblings.end() && (StyleOf(*last) & WS_GROUP) == 0) ++last;
  return std::vector<HWND>(first, last);
}

// The one path for mouse, keyboard and BM_CLICK. The automatic types change their check before the
// parent is notified, so a handler that asks BM_GETCHECK sees the new value; the other types leave
// the check to the program.
void Click(HWND b) {
  ControlState* s = StateOf(b);
  if (s == nullptr || !IsWindowEnabled(b)) return;
  uint32_t type = ButtonType(b);
  if (type == BS_GROUPBOX) return;
  if (type == BS_AUTOCHECKBOX) SetCheck(b, *s, s->check ? 0 : 1);
  if (type == BS_AUTORADIOBUTTON) {
    // This one checked, the others of its group not.
    for (HWND h : GroupOf(b)) {
      // Other kinds of control may stand in the group, and radio buttons that are not automatic
      // are the program's to clear.
      if (h == b || ButtonType(h) != BS_AUTORADIOBUTTON) continue;
      if (ControlState* o = StateOf(h)) SetCheck(h, *o, 0);
    }
    // Set, not toggled: clicking a radio button that is already checked leaves it checked.
    if (ControlState* again = StateOf(b)) SetCheck(b, *again, 1);
  }
  Notify(b, BN_CLICKED);
}

// The state is made at WM_CREATE, so s is null until then and each use of it below checks that.
LRESULT ButtonProc(HWND b, UINT m, WPARAM w, LPARAM l) {
  ControlState* s = StateOf(b);
  switch (m) {
    case WM_CREATE:
      States()[b].kind = ControlState::Button;
      return 0;
    case WM_NCDESTROY:
      States().erase(b);
      return 0;
    case WM_GETDLGCODE: {
      uint32_t type = ButtonType(b);
      // A group box is only a frame, so it answers as a static text and takes neither focus nor
      // clicks.
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    }
    case BM_GETCHECK:
      return s == nullptr ? 0 : s->check;
    case BM_SETCHECK:
      if (s != nullptr) SetCheck(b, *s, static_cast<int>(w));
      return 0;
    case BM_SETSTYLE: {
      // Only the type bits are exchanged; WS_GROUP and the other style bits stay as they were.
      uint32_t style = (StyleOf(b) & ~BS_TYPEMASK) | (static_cast<uint32_t>(w) & BS_TYPEMASK);
      SetWindowLong(b, GWL_STYLE, static_cast<intptr_t>(style));
      NotifyDisplay(b, Display::kContent);
      return 0;
    }
    case BM_CLICK:
    case WM_UI_CLICK:
      // Only a user's click moves the focus; BM_CLICK comes from a program and leaves it where it
      // is.
      if (m == WM_UI_CLICK && ButtonType(b) != BS_GROUPBOX) SetFocus(b);
      Click(b);
      return 0;
    case WM_LBUTTONDOWN:
      if (ButtonType(b) != BS_GROUPBOX) SetFocus(b);
      return 0;
    case WM_LBUTTONUP:
      Click(b);
      return 0;
    case WM_KEYDOWN:
      if (w == static_cast<WPARAM>(VK_SPACE)) Click(b);
      return 0;
    default:
      (void)l;
      return DefWindowProc(b, m, w, l);
  }
}

// ---- static texts ----

LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE:
      States()[h].kind = ControlState::Static;
      return 0;
    case WM_NCDESTROY:
      States().erase(h);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
    case WM_UI_CLICK:
      // Without SS_NOTIFY a click on the text is swallowed silently.
      if (StyleOf(h) & SS_NOTIFY) Notify(h, STN_CLICKED);
      return 0;
    default:
      return DefWindowProc(h, m, w, l);
  }
}

// ---- edit fields ----

void EditSetSel(HWND e, ControlState& s, int32_t start, int32_t end) {
  // The offsets are bytes of the window text. In a text of 5 bytes, 0 and -1 select 0 .. 5, and 9
  // and 9 put the caret at 5. start may stay greater than end: that is a selection made backwards.
  auto size = static_cast<int32_t>(GetWindowText(e).size());
  if (start < 0) start = end = 0;  // -1: no selection
  if (end < 0 || end > size) end = size;
  if (start > size) start = size;
  if (s.selStart == start && s.selEnd == end) return;
  s.selStart = start;
  s.selEnd = end;
  Changed(e);
}

// Replaces the selection by text (as typed) and reports the change.
void EditReplace(HWND e, ControlState& s, std::string_view text, bool notify) {
  // Typing, deleting and EM_REPLACESEL all come through here; an empty text deletes the selection.
  std::string now = GetWindowText(e);
  // A selection made backwards has its start after its end, so the two are sorted, and then cut to
  // the text's length before they are used as positions.
  auto a = static_cast<size_t>(std::min(s.selStart, s.selEnd));
  auto b = static_cast<size_t>(std::max(s.selStart, s.selEnd));
  a = std::min(a, now.size());
  b = std::min(b, now.size());
  // The room left once the selection is gone: with a limit of 10, a text of 8 and 3 selected, 5
  // remain and 5 more fit. The comparison comes first because the subtraction is unsigned; a text
  // already over the limit gets nothing inserted, but its selection is still removed.
  size_t room = s.limit > now.size() - (b - a) ? s.limit - (now.size() - (b - a)) : 0;
  std::string insert(text.substr(0, room));
  now.replace(a, b - a, insert);
  SetWindowText(e, now);
  // The caret is placed after the text is set because WM_SETTEXT puts the selection back to 0. The
  // state is looked up again, since setting the text can run the program's code.
  if (ControlState* again = StateOf(e)) {
    again->selStart = again->selEnd = static_cast<int32_t>(a + insert.size());
    Changed(e);
  }
  if (notify) Notify(e, EN_CHANGE);
}

// The text itself is the window's text; the state adds only the selection and the limit. selEnd is
// where the caret stands, and selStart is the fixed end while a selection is extended.
LRESULT EditProc(HWND e, UINT m, WPARAM w, LPARAM l) {
  ControlState* s = StateOf(e);
  uint32_t style = StyleOf(e);
  bool readOnly = (style & ES_READONLY) != 0;
  switch (m) {
    case WM_CREATE:
      States()[e].kind = ControlState::Edit;
      return 0;
    case WM_NCDESTROY:
      States().erase(e);
      return 0;
    case WM_GETDLGCODE:
      // Every key is claimed only by a field of several lines with ES_WANTRETURN; in other fields
      // Enter is left to the dialog.
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
             ((style & ES_MULTILINE) && (style & ES_WANTRETURN) ? DLGC_WANTALLKEYS : 0);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(e, m, w, l);
      if (s != nullptr) {
        // The old offsets need not fit the new text.
        s->selStart = s->selEnd = 0;
        Changed(e);
      }
      Notify(e, EN_CHANGE);
      return r;
    }
    case EM_SETSEL:
      // Both arguments pass through signed types so that -1 arrives as -1.
      if (s != nullptr) EditSetSel(e, *s, static_cast<int32_t>(static_cast<intptr_t>(w)), static_cast<int32_t>(l));
      return 0;
    case EM_GETSEL:
      // Start in the low word and end in the high word, 16 bits each; GetEditSelection gives them
      // whole.
      return s == nullptr ? 0
                          : static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(s->selStart),
                                                          static_cast<uint16_t>(s->selEnd)));
    case EM_REPLACESEL:
      // ES_READONLY is not asked: it holds back the user's typing, not the program.
      if (s != nullptr) EditReplace(e, *s, l == 0 ? "" : reinterpret_cast<const char*>(l), true);
      return 0;
    case EM_LIMITTEXT:
      // 0 brings back the default. A text already longer is not cut.
      if (s != nullptr) s->limit = w == 0 ? kEditLimit : static_cast<size_t>(w);
      return 0;
    case EM_SETREADONLY:
      // The style holds the flag, so the next message to the field reads it from there.
      SetWindowLong(e, GWL_STYLE, static_cast<intptr_t>(w ? (style | ES_READONLY) : (style & ~ES_READONLY)));
      Changed(e);
      return 1;
    case WM_SETFOCUS:
      Notify(e, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Notify(e, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_UI_CLICK:
      SetFocus(e);
      return 0;
    case WM_CHAR: {
      if (s == nullptr) return 0;
      auto c = static_cast<unsigned char>(w);
      if (c == VK_BACK) {
        if (readOnly) return 0;
        // Without a selection the byte before the caret is selected and then deleted: in "abc"
        // with the caret at 3, 2 .. 3 goes and "ab" is left.
        if (s->selStart == s->selEnd && s->selStart > 0) --s->selStart;
        EditReplace(e, *s, "", true);
      } else if (c == '\r') {
        // Enter is text only in a field of several lines, where it is stored as two bytes.
        if (!readOnly && (style & ES_MULTILINE)) EditReplace(e, *s, "\r\n", true);
      } else if (c >= 0x20 && c != 0x7F) {
        if (!readOnly) EditReplace(e, *s, std::string(1, static_cast<char>(c)), true);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (s == nullptr) return 0;
      auto size = static_cast<int32_t>(GetWindowText(e).size());
      // The arrow keys move this end. With Shift the start stays: from 3, Shift+Left gives start 3
      // and end 2. Without Shift both ends go to the new place and the selection is gone.
      int32_t caret = s->selEnd;
      bool shift = KeyDown(VK_SHIFT);
      switch (static_cast<int>(w)) {
        case VK_LEFT: caret = std::max(caret - 1, 0); break;
        case VK_RIGHT: caret = std::min(caret + 1, size); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = size; break;
        case VK_DELETE:
          if (!readOnly) {
            // The counterpart of Backspace: without a selection the byte after the caret is taken,
            // and at the end of the text there is none.
            if (s->selStart == s->selEnd && s->selEnd < size) ++s->selEnd;
            EditReplace(e, *s, "", true);
          }
          return 0;
        default: return 0;
      }
      EditSetSel(e, *s, shift ? s->selStart : caret, caret);
      return 0;
    }
    default:
      return DefWindowProc(e, m, w, l);
  }
}

// ---- list boxes and combo boxes ----

bool HasStrings(HWND h, bool combo) {
  // An owner-drawn list without LBS_HASSTRINGS keeps only a value for each item. The lParam of its
  // messages is then that value and must not be read as a pointer to text.
  uint32_t style = StyleOf(h);
  if (combo) return true;
  return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) == 0 || (style & LBS_HASSTRINGS) != 0;
}

int Count(const ControlState& s) { return static_cast<int>(s.items.size()); }

// Finds from after start (wrapping); prefix or exact, ignoring case.
int FindItem(const ControlState& s, intptr_t start, std::string_view text, bool exact) {
  int n = Count(s);
  if (n == 0) return -1;
  std::string wanted = FoldText(text);
  // The search begins after start and comes to start itself last: of 4 items with start 2, the
  // order is 3, 0, 1, 2. A start of -1 or one out of range begins at item 0.
  int from = start < 0 || start >= n ? 0 : static_cast<int>(start) + 1;
  for (int k = 0; k < n; ++k) {
    int i = (from + k) % n;
    std::string item = FoldText(s.items[static_cast<size_t>(i)].text);
    // An empty text is a prefix of every item, so a prefix search for it answers the first item
    // looked at.
    if (exact ? item == wanted : item.compare(0, wanted.size(), wanted) == 0) return i;
  }
  return -1;
}

// Asks the parent of an owner-drawn list for a height: index -1 for the one all rows share,
// otherwise for that item alone. Other lists and combo boxes keep what they have.
void MeasureItem(HWND h, ControlState& s, int index, bool combo) {
  uint32_t style = StyleOf(h);
  if (combo || (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) == 0) return;
  MEASUREITEMSTRUCT mi;
  mi.CtlType = ODT_LISTBOX;
  mi.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
  mi.itemID = static_cast<UINT>(std::max(index, 0));
  // The height that stays when the parent does not answer.
  mi.itemHeight = static_cast<UINT>(kItemHeight);
  if (index >= 0 && index < Count(s)) mi.itemData = s.items[static_cast<size_t>(index)].data;
  SendMessage(GetParent(h), WM_MEASUREITEM, static_cast<WPARAM>(mi.CtlID), reinterpret_cast<LPARAM>(&mi));
  // The parent's handler has run, so neither s nor its items may be used from here on; both are
  // checked anew.
  ControlState* again = StateOf(h);
  if (again == nullptr) return;
  if (index < 0) {
    // At least 1, because the shared height is divided by when rows are counted.
    again->itemHeight = static_cast<int32_t>(std::max<UINT>(mi.itemHeight, 1));
  } else if (index < Count(*again)) {
    again->items[static_cast<size_t>(index)].height = static_cast<int32_t>(mi.itemHeight);
  }
}

// at is -2 to add, -1 to append, or a position from 0 to the count. The answer is the index the
// item got, or LB_ERR for a position past the end.
LRESULT Insert(HWND h, ControlState& s, intptr_t at, LPARAM l, bool combo) {
  ListItem item;
  bool strings = HasStrings(h, combo);
  if (strings) {
    item.text = l == 0 ? "" : reinterpret_cast<const char*>(l);
  } else {
    item.data = static_cast<uintptr_t>(l);
  }
  int n = Count(s);
  int index;
  // Items without texts have nothing to sort by and are appended.
  bool sorted = (StyleOf(h) & (combo ? CBS_SORT : LBS_SORT)) != 0 && strings;
  if (at == -2 && sorted) {  // add: in sorted place
    std::string key = FoldText(item.text);
    index = n;
    for (int i = 0; i < n; ++i) {
      // The item goes before the first greater one, so equal texts keep the order in which they
      // were added: "bee" added to "Ant" and "Cat" gets index 1.
      if (FoldText(s.items[static_cast<size_t>(i)].text) > key) {
        index = i;
        break;
      }
    }
  } else if (at < 0) {
    index = n;
  } else if (at > n) {
    return LB_ERR;
  } else {
    index = static_cast<int>(at);
  }
  s.items.insert(s.items.begin() + index, std::move(item));
  // Keeps the selection on the same item: with item 2 selected, an insertion at 1 makes it 3.
  if (s.cur >= index) ++s.cur;
  // Measured only now because the parent is given the item's data, which is read from the list. s
  // may be gone afterwards and is not used again.
  if ((StyleOf(h) & LBS_OWNERDRAWVARIABLE) && !combo) MeasureItem(h, s, index, combo);
  Changed(h);
  return index;
}

// Changes the selection without telling the parent, which is left to UserSelect, so a selection
// made by the program causes no LBN_SELCHANGE or CBN_SELCHANGE. Index -1 clears it. The caller
// must have checked any other index.
void Select(HWND h, ControlState& s, int index, bool combo) {
  s.cur = index;
  if (index >= 0) s.caret = index;
  // A combo box shows its selection as the window's text; setting that can run other code, hence
  // the new lookup below.
  if (combo) SetWindowText(h, index >= 0 ? s.items[static_cast<size_t>(index)].text : "");
  if (ControlState* again = StateOf(h)) {
    int visible = 1;
    RECT r;
    // Counts whole rows, at least one. With 10 rows visible from 0, selecting item 12 moves top to
    // 3, so that rows 3 .. 12 show.
    if (GetClientRect(h, r) && again->itemHeight > 0) visible = std::max<int>(1, (r.bottom - r.top) / again->itemHeight);
    if (index >= 0 && index < again->top) again->top = index;
    if (index >= 0 && index >= again->top + visible) again->top = index - visible + 1;
  }
  Changed(h);
}

bool Multiple(HWND h) { return (StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

// A user picked item index (flags: 1 double click, 2 toggle as Ctrl does).
// The selection change is reported when the selection changed (always for
// lists of several selections); a double click is reported after it.
void UserSelect(HWND h, ControlState& s, int index, LPARAM flags, bool combo) {
  if (index < 0 || index >= Count(s)) return;
  if (!combo) SetFocus(h);
  // Moving the focus runs the handlers of other windows, which may destroy this list.
  ControlState* now = StateOf(h);
  if (now == nullptr) return;
  bool changed = true;
  if (!combo && Multiple(h)) {
    bool toggle = (StyleOf(h) & LBS_MULTIPLESEL) || (flags & 2);
    // A plain click in a list of extended selection drops the rest of the selection; a toggle
    // leaves it.
    if (!toggle)
      for (ListItem& item : now->items) item.selected = false;
    ListItem& item = now->items[static_cast<size_t>(index)];
    item.selected = toggle ? !item.selected : true;
    now->caret = index;
    Changed(h);
  } else {
    changed = now->cur != index;
    // Selected before the notification, so the parent reads the new item with LB_GETCURSEL or
    // CB_GETCURSEL.
    if (changed) Select(h, *now, index, combo);
  }
  if (combo) {
    if (changed) Notify(h, CBN_SELCHANGE);
  } else if (StyleOf(h) & LBS_NOTIFY) {
    // A list speaks to its parent only with LBS_NOTIFY; a combo box needs no such style.
    if (changed) Notify(h, LBN_SELCHANGE);
    if (flags & 1) Notify(h, LBN_DBLCLK);
  }
}

// One message to a list or combo box: the control, its state and the
// message's arguments, as its handler sees them.
struct ListCall {
  HWND h;
  UINT m;
  WPARAM w;
  LPARAM l;
  bool combo;
  // Not null when a handler is called. A handler that sends messages to the parent must look it up
  // again before using it further.
  ControlState* s;

  // Signed, so that an index of -1 sent in wParam stays -1 and does not become a huge position.
  intptr_t Index() const { return static_cast<intptr_t>(w); }
  bool Valid(intptr_t i) const { return i >= 0 && i < Count(*s); }
  // Unchecked: the index must have passed Valid.
  ListItem& Item(intptr_t i) const { return s->items[static_cast<size_t>(i)]; }
};

using ListHandler = LRESULT (*)(ListCall& c);

// One row of a control's table of messages: the message and its handler.
struct ListMessage {
  UINT message;
  ListHandler handle;
};

LRESULT DialogCode(ListCall&) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

LRESULT AddString(ListCall& c) { return Insert(c.h, *c.s, -2, c.l, c.combo); }

LRESULT InsertString(ListCall& c) { return Insert(c.h, *c.s, c.Index(), c.l, c.combo); }

LRESULT DeleteString(ListCall& c) {
  ControlState* s = c.s;
  intptr_t index = c.Index();
  if (!c.Valid(index)) return LB_ERR;
  s->items.erase(s->items.begin() + index);
  // The selection stays with its item: deleting item 1 turns a selected 3 into 2. Deleting the
  // selected item leaves none, and the parent is not told.
  if (s->cur == index) s->cur = -1;
  else if (s->cur > index) --s->cur;
  // The caret must name an existing item, or 0 when the list is empty.
  if (s->caret >= Count(*s)) s->caret = std::max(Count(*s) - 1, 0);
  Changed(c.h);
  return Count(*s);
}

LRESULT ResetContent(ListCall& c) {
  c.s->items.clear();
  c.s->cur = -1;
  c.s->caret = c.s->top = 0;
  if (c.combo) SetWindowText(c.h, "");
  Changed(c.h);
  return 0;
}

LRESULT SetCurSel(ListCall& c) {
  if (!c.combo && Multiple(c.h)) return LB_ERR;
  intptr_t index = c.Index();
  // Index -1 is the usual way to clear the selection and also ends here, so LB_ERR does not mean
  // that nothing was done.
  if (!c.Valid(index)) {
    Select(c.h, *c.s, -1, c.combo);
    return LB_ERR;
  }
  Select(c.h, *c.s, static_cast<int>(index), c.combo);
  return index;
}

LRESULT GetCurSel(ListCall& c) {
  // A list of several selections has no current item and answers its caret.
  if (!c.combo && Multiple(c.h)) return Count(*c.s) == 0 ? LB_ERR : c.s->caret;
  return c.s->cur < 0 ? LB_ERR : c.s->cur;
}

LRESULT SetSel(ListCall& c) {
  if (!Multiple(c.h)) return LB_ERR;
  // The index is in lParam here and the new state in wParam. An index of -1 changes all items and
  // leaves the caret alone.
  if (c.l == -1) {
    for (ListItem& i : c.s->items) i.selected = c.w != 0;
  } else if (c.Valid(c.l)) {
    c.Item(c.l).selected = c.w != 0;
    c.s->caret = static_cast<int>(c.l);
  } else {
    return LB_ERR;
  }
  Changed(c.h);
  return 0;
}

LRESULT GetSel(ListCall& c) {
  intptr_t index = c.Index();
  if (!c.Valid(index)) return LB_ERR;
  return Multiple(c.h) ? (c.Item(index).selected ? 1 : 0) : (c.s->cur == index ? 1 : 0);
}

LRESULT GetSelCount(ListCall& c) {
  if (!Multiple(c.h)) return LB_ERR;
  return std::count_if(c.s->items.begin(), c.s->items.end(), [](const ListItem& i) { return i.selected; });
}

LRESULT GetSelItems(ListCall& c) {
  if (!Multiple(c.h)) return LB_ERR;
  auto* out = reinterpret_cast<int*>(c.l);
  LRESULT n = 0;
  // wParam is the room in the caller's array: at most that many indices are written, in list
  // order, and their number is answered.
  for (int i = 0; i < Count(*c.s) && n < static_cast<LRESULT>(c.w); ++i)
    if (c.s->items[static_cast<size_t>(i)].selected) out[n++] = i;
  return n;
}

LRESULT GetText(ListCall& c) {
  intptr_t index = c.Index();
  if (!c.Valid(index)) return LB_ERR;
  if (!HasStrings(c.h, c.combo)) {
    // Without texts the caller's buffer receives the item's value, and the answer is the size of
    // that value.
    if (c.l != 0) *reinterpret_cast<uintptr_t*>(c.l) = c.Item(index).data;
    return sizeof(uintptr_t);
  }
  const std::string& text = c.Item(index).text;
  if (c.l != 0) {
    // The closing NUL is copied too, so the buffer needs one byte more than GetTextLen answers.
    // With lParam 0 only the length is given.
    std::memcpy(reinterpret_cast<char*>(c.l), text.c_str(), text.size() + 1);
  }
  return static_cast<LRESULT>(text.size());
}

LRESULT GetTextLen(ListCall& c) {
  intptr_t index = c.Index();
  if (!c.Valid(index)) return LB_ERR;
  return HasStrings(c.h, c.combo) ? static_cast<LRESULT>(c.Item(index).text.size()) : sizeof(uintptr_t);
}

LRESULT GetCount(ListCall& c) { return Count(*c.s); }

LRESULT Find(ListCall& c, bool exact) {
  int found = FindItem(*c.s, c.Index(), c.l == 0 ? "" : reinterpret_cast<const char*>(c.l), exact);
  return found < 0 ? LB_ERR : found;
}

LRESULT FindString(ListCall& c) { return Find(c, false); }

LRESULT FindStringExact(ListCall& c) { return Find(c, true); }

LRESULT SelectString(ListCall& c) {
  if (!c.combo && Multiple(c.h)) return LB_ERR;
  // A prefix is enough, and the search begins after the item in wParam. When nothing fits the
  // selection stays as it was.
  int found = FindItem(*c.s, c.Index(), c.l == 0 ? "" : reinterpret_cast<const char*>(c.l), false);
  if (found < 0) return LB_ERR;
  Select(c.h, *c.s, found, c.combo);
  return found;
}

LRESULT GetTopIndex(ListCall& c) { return c.s->top; }

LRESULT SetTopIndex(ListCall& c) {
  if (!c.Valid(c.Index())) return LB_ERR;
  c.s->top = static_cast<int>(c.Index());
  Changed(c.h);
  return 0;
}

LRESULT GetItemRect(ListCall& c) {
  ControlState* s = c.s;
  intptr_t index = c.Index();
  // Index 0 of an empty list is allowed and gives the place the first row would have.
  if (!c.Valid(index) && !(index == 0 && Count(*s) == 0)) return LB_ERR;
  auto* r = reinterpret_cast<RECT*>(c.l);
  RECT client;
  GetClientRect(c.h, client);
  int32_t y = 0;
  bool variable = (StyleOf(c.h) & LBS_OWNERDRAWVARIABLE) != 0;
  if (variable) {
    // Rows of different heights are added up from top: with heights 10, 20, 30 and top 0, item 2
    // begins at 30. For items above top the sum is taken away, which gives a negative y.
    for (intptr_t i = s->top; i < index; ++i) y += c.Item(i).height;
    if (index < s->top)
      for (intptr_t i = index; i < s->top; ++i) y -= c.Item(i).height;
  } else {
    // With top 2 and a height of 13, item 5 begins at 39.
    y = static_cast<int32_t>(index - s->top) * s->itemHeight;
  }
  int32_t height = variable && c.Valid(index) ? c.Item(index).height : s->itemHeight;
  if (r != nullptr) *r = RECT{0, y, client.right, y + height};
  return 1;
}

LRESULT GetItemData(ListCall& c) {
  if (!c.Valid(c.Index())) return LB_ERR;
  return static_cast<LRESULT>(c.Item(c.Index()).data);
}

LRESULT SetItemData(ListCall& c) {
  if (!c.Valid(c.Index())) return LB_ERR;
  c.Item(c.Index()).data = static_cast<uintptr_t>(c.l);
  return 0;
}

LRESULT SetCaretIndex(ListCall& c) {
  if (!c.Valid(c.Index())) return LB_ERR;
  c.s->caret = static_cast<int>(c.Index());
  Changed(c.h);
  return 0;
}

LRESULT GetCaretIndex(ListCall& c) { return c.s->caret; }

LRESULT SetItemHeight(ListCall& c) {
  // Heights from 1 to 255 are accepted; 0 would leave rows that cannot be counted.
  if (c.l <= 0 || c.l > 255) return LB_ERR;
  // With LBS_OWNERDRAWVARIABLE a valid index sets that item's height alone; otherwise the height
  // is for all rows and the index is ignored.
  if ((StyleOf(c.h) & LBS_OWNERDRAWVARIABLE) && c.Valid(c.Index())) {
    c.Item(c.Index()).height = static_cast<int32_t>(c.l);
  } else {
    c.s->itemHeight = static_cast<int32_t>(c.l);
  }
  Changed(c.h);
  return 0;
}

LRESULT GetItemHeight(ListCall& c) {
  if ((StyleOf(c.h) & LBS_OWNERDRAWVARIABLE) && c.Valid(c.Index())) return c.Item(c.Index()).height;
  return c.s->itemHeight;
}

// A pick the display reports (the item in wParam, the flags of UserSelect
// in lParam).
LRESULT PickedByUser(ListCall& c) {
  UserSelect(c.h, *c.s, static_cast<int>(c.Index()), c.l, c.combo);
  return 0;
}

// A click into a list picks the item under it.
LRESULT ClickIntoList(ListCall& c) {
  int32_t y = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(c.l)));
  int picked = c.s->top + (c.s->itemHeight > 0 ? y / c.s->itemHeight : 0);
  if (c.Valid(picked)) {
    // The flags are built as UserSelect reads them: 1 for a double click, 2 while Ctrl is down.
    UserSelect(c.h, *c.s, picked, (c.m == WM_LBUTTONDBLCLK ? 1 : 0) | (KeyDown(VK_CONTROL) ? 2 : 0), false);
  } else {
    // Below the last item there is nothing to pick, but the list still takes the focus.
    SetFocus(c.h);
  }
  return 0;
}

LRESULT TakeFocus(ListCall& c) {
  SetFocus(c.h);
  return 0;
}

// The arrow keys, Home, End, Page Up and Page Down move the selection (a
// list's caret).
LRESULT KeyDownMoves(ListCall& c) {
  ControlState* s = c.s;
  int n = Count(*s);
  if (n == 0) return 0;
  // A combo box moves from its selection, which may be -1; a list moves from its caret, which can
  // stand on an item that is not selected.
  int at = c.combo ? s->cur : s->caret;
  int to = at;
  switch (static_cast<int>(c.w)) {
    case VK_UP: to = std::max(at - 1, 0); break;
    case VK_DOWN: to = std::min(at + 1, n - 1); break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_PRIOR: to = std::max(at - 10, 0); break;
    case VK_NEXT: to = std::min(at + 10, n - 1); break;
    default: return 0;
  }
  // A combo box with nothing selected begins at the first item.
  if (at < 0) to = 0;
  // The second condition is for a list whose caret is on an item not yet selected: Up on item 0
  // does not move, but selects it.
  if (to != at || (!c.combo && !Multiple(c.h) && s->cur != to)) UserSelect(c.h, *s, to, 0, c.combo);
  return 0;
}

// A character: typed into a drop-down combo box's edit part; offered to the
// parent of a list that wants keyboard input; otherwise it selects the next
// item that starts with it.
LRESULT CharTyped(ListCall& c) {
  HWND h = c.h;
  // The edit part is the window's text. Characters are added at its end and Backspace takes the
  // last byte; the list's selection is not changed by typing.
  if (c.combo && (StyleOf(h) & 0x3) == CBS_DROPDOWN) {  // the edit part
    std::string text = GetWindowText(h);
    auto ch = static_cast<unsigned char>(c.w);
    if (ch == VK_BACK) {
      if (!text.empty()) text.pop_back();
    } else if (ch >= 0x20 && ch != 0x7F) {
      text += static_cast<char>(ch);
    } else {
      return 0;
    }
    SetWindowText(h, text);
    Changed(h);
    Notify(h, CBN_EDITCHANGE);
    return 0;
  }
  if (!c.combo && (StyleOf(h) & LBS_WANTKEYBOARDINPUT)) {
    LRESULT r = SendMessage(GetParent(h), WM_CHARTOITEM,
                            MAKEWPARAM(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.s->caret)),
                            static_cast<LPARAM>(h));
    // The parent answers -2 when it has dealt with the key, an index for the item to pick, or -1
    // to have the usual search done below.
    if (r == -2) return 0;
    if (r >= 0) {
      // The index is the parent's and the list may have changed meanwhile, so both are checked
      // before the pick.
      if (ControlState* again = StateOf(h); again != nullptr && r < Count(*again)) {
        UserSelect(h, *again, static_cast<int>(r), 0, false);
      }
      return 0;
    }
    c.s = StateOf(h);  // the parent may have destroyed the list
    if (c.s == nullptr) return 0;
  }
  char ch = static_cast<char>(c.w);
  // Searching from after the present item makes the same key, pressed again, step through the
  // items that begin with it and then wrap.
  int found = FindItem(*c.s, c.combo ? c.s->cur : c.s->caret, std::string(1, ch), false);
  if (found >= 0) UserSelect(h, *c.s, found, 0, c.combo);
  return 0;
}

// The messages of a list box; any other goes to DefWindowProc.
constexpr ListMessage kListMessages[] = {
    {WM_GETDLGCODE, DialogCode},
    {LB_ADDSTRING, AddString},
    {LB_INSERTSTRING, InsertString},
    {LB_DELETESTRING, DeleteString},
    {LB_RESETCONTENT, ResetContent},
    {LB_SETCURSEL, SetCurSel},
    {LB_GETCURSEL, GetCurSel},
    {LB_SETSEL, SetSel},
    {LB_GETSEL, GetSel},
    {LB_GETSELCOUNT, GetSelCount},
    {LB_GETSELITEMS, GetSelItems},
    {LB_GETTEXT, GetText},
    {LB_GETTEXTLEN, GetTextLen},
    {LB_GETCOUNT, GetCount},
    {LB_FINDSTRING, FindString},
    {LB_FINDSTRINGEXACT, FindStringExact},
    {LB_SELECTSTRING, SelectString},
    {LB_GETTOPINDEX, GetTopIndex},
    {LB_SETTOPINDEX, SetTopIndex},
    {LB_GETITEMRECT, GetItemRect},
    {LB_GETITEMDATA, GetItemData},
    {LB_SETITEMDATA, SetItemData},
    {LB_SETCARETINDEX, SetCaretIndex},
    {LB_GETCARETINDEX, GetCaretIndex},
    {LB_SETITEMHEIGHT, SetItemHeight},
    {LB_GETITEMHEIGHT, GetItemHeight},
    {WM_UI_SELECT, PickedByUser},
    {WM_LBUTTONDOWN, ClickIntoList},
    {WM_LBUTTONDBLCLK, ClickIntoList},
    {WM_UI_CLICK, TakeFocus},
    {WM_KEYDOWN, KeyDownMoves},
    {WM_CHAR, CharTyped},
};

// The messages of a combo box; any other goes to DefWindowProc.
constexpr ListMessage kComboMessages[] = {
    {WM_GETDLGCODE, DialogCode},
    {CB_ADDSTRING, AddString},
    {CB_INSERTSTRING, InsertString},
    {CB_DELETESTRING, DeleteString},
    {CB_RESETCONTENT, ResetContent},
    {CB_SETCURSEL, SetCurSel},
    {CB_GETCURSEL, GetCurSel},
    {CB_GETLBTEXT, GetText},
    {CB_GETLBTEXTLEN, GetTextLen},
    {CB_GETCOUNT, GetCount},
    {CB_FINDSTRING, FindString},
    {CB_FINDSTRINGEXACT, FindStringExact},
    {CB_SELECTSTRING, SelectString},
    {CB_GETITEMDATA, GetItemData},
    {CB_SETITEMDATA, SetItemData},
    {WM_UI_SELECT, PickedByUser},
    {WM_UI_CLICK, TakeFocus},
    {WM_LBUTTONDOWN, TakeFocus},
    {WM_KEYDOWN, KeyDownMoves},
    {WM_CHAR, CharTyped},
};

// Creation makes the control's state and destruction drops it; every
// other message goes to its row of the control's table.
template <size_t N>
LRESULT ListOrComboProc(HWND h, UINT m, WPARAM w, LPARAM l, bool combo, const ListMessage (&table)[N]) {
  if (m == WM_CREATE) {
    ControlState& n = States()[h];
    n.kind = combo ? ControlState::Combo : ControlState::List;
    // Owner-drawn rows of one height are measured once, here; those of varying height are measured
    // as each item is inserted.
    if (!combo && (StyleOf(h) & LBS_OWNERDRAWFIXED)) MeasureItem(h, n, -1, combo);
    return 0;
  }
  if (m == WM_NCDESTROY) {
    States().erase(h);
    return 0;
  }
  ControlState* s = StateOf(h);
  // A message that comes before WM_CREATE or after WM_NCDESTROY has no state to work on, so the
  // handlers need no null check of their own.
  if (s == nullptr) return DefWindowProc(h, m, w, l);
  for (const ListMessage& row : table) {
    if (row.message != m) continue;
    ListCall call{h, m, w, l, combo, s};
    // The handler may have destroyed the control, so nothing of it is used after this.
    return row.handle(call);
  }
  return DefWindowProc(h, m, w, l);
}

LRESULT ListProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ListOrComboProc(h, m, w, l, false, kListMessages); }
LRESULT ComboProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ListOrComboProc(h, m, w, l, true, kComboMessages); }

// ---- progress bars ----

LRESULT ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ControlState* s = StateOf(h);
  if (m == WM_CREATE) {
    States()[h].kind = ControlState::Progress;
    return 0;
  }
  if (m == WM_NCDESTROY) {
    States().erase(h);
    return 0;
  }
  if (s == nullptr) return DefWindowProc(h, m, w, l);
  // std::clamp needs its bounds in order, and a program may set a range whose low end is above its
  // high end.
  auto clamp = [&](int32_t v) { return std::clamp(v, std::min(s->low, s->high), std::max(s->low, s->high)); };
  LRESULT old;
  switch (m) {
    case PBM_SETRANGE:
      old = static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(s->low), static_cast<uint16_t>(s->high)));
      // Each end is an unsigned 16-bit word here; negative or larger ends need PBM_SETRANGE32.
      s->low = LOWORD(static_cast<uintptr_t>(l));
      s->high = HIWORD(static_cast<uintptr_t>(l));
      // A new range moves a position that now lies outside to the nearer end.
      s->pos = clamp(s->pos);
      Changed(h);
      return old;
    case PBM_SETRANGE32:
      old = static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(s->low), static_cast<uint16_t>(s->high)));
      s->low = static_cast<int32_t>(static_cast<intptr_t>(w));
      s->high = static_cast<int32_t>(l);
      s->pos = clamp(s->pos);
      Changed(h);
      return old;
    case PBM_SETPOS:
      old = s->pos;
      s->pos = clamp(static_cast<int32_t>(static_cast<intptr_t>(w)));
      Changed(h);
      return old;
    case PBM_DELTAPOS:
      old = s->pos;
      // Stops at the ends of the range, while PBM_STEPIT goes round. wParam is read as signed, so
      // a negative step moves back.
      s->pos = clamp(s->pos + static_cast<int32_t>(static_cast<intptr_t>(w)));
      Changed(h);
      return old;
    case PBM_SETSTEP:
      old = s->step;
      s->step = static_cast<int32_t>(static_cast<intptr_t>(w));
      return old;
    case PBM_STEPIT:
      old = s->pos;
      s->pos += s->step;
      // In 0 .. 100, a step of 10 from 95 reaches 105 and goes on at 5. A step longer than the
      // range can still land outside, which the clamp below catches.
      if (s->pos > s->high) s->pos = s->low + (s->pos - s->high);  // wraps past the end
      s->pos = clamp(s->pos);
      Changed(h);
      return old;
    case PBM_GETPOS:
      return s->pos;
    default:
      return DefWindowProc(h, m, w, l);
  }
}

// ---- toolbars ----

int32_t ImageSize(const ControlState& s, bool height) {
  int32_t cx = 16, cy = 16;
  // The normal images set the size; without them 16 by 16 is assumed.
  if (s.images[0] != 0) ImageList_GetIconSize(s.images[0], cx, cy);
  return height ? cy : cx;
}

bool HasTexts(const ControlState& s) {
  for (const ToolButton& b : s.buttons)
    if (!b.text.empty()) return true;
  return false;
}

int32_t ButtonHeight(const ControlState& s) {
  // One button with a text makes the whole bar taller, by a line of 13 and 2 more, so that all
  // buttons keep the same height.
  return ImageSize(s, true) + kToolButtonExtra - 1 + (HasTexts(s) ? kItemHeight + 2 : 0);
}

// Rectangles of the buttons from the left, hidden ones left out.
RECT ButtonRect(const ControlState& s, size_t index) {
  int32_t x = 0;
  int32_t h = ButtonHeight(s);
  int32_t wide = ImageSize(s, false) + kToolButtonExtra;
  for (const ToolButton& b : s.buttons) {
    if (HasTexts(s)) {
      // All ordinary buttons get the width of the widest text plus 6, or of the image with its
      // border when that is wider.
      wide = std::max(wide, MeasureText(DrawFont{}, b.text).cx + 6);
    }
  }
  for (size_t i = 0; i < s.buttons.size(); ++i) {
    const ToolButton& b = s.buttons[i];
    int32_t w = (b.button.fsState & TBSTATE_HIDDEN) ? 0 : (b.button.fsStyle & TBSTYLE_SEP) ? kToolSeparator : wide;
    // The separate arrow of a drop-down button needs 12 more, and only with the extended style
    // that draws it.
    if ((b.button.fsStyle & TBSTYLE_DROPDOWN) && (s.exStyle & TBSTYLE_EX_DRAWDDARROWS)) w += 12;
    // The 2 at the top is half of the 4 that LayoutAtTop adds to the bar's height.
    if (i == index) return RECT{x, 2, x + w, 2 + h};
    x += w;
  }
  return RECT{};
}

// Answers a button's index, or -1. Separators are passed over, so one that shares the id of a
// command is not taken for it.
int FindCommand(const ControlState& s, WPARAM id) {
  for (size_t i = 0; i < s.buttons.size(); ++i)
    if ((s.buttons[i].button.fsStyle & TBSTYLE_SEP) == 0 &&
        s.buttons[i].button.idCommand == static_cast<int32_t>(id)) {
      return static_cast<int>(i);
    }
  return -1;
}

// Sets or clears one bit and leaves the others. An unknown id is ignored, and a state that stays
// the same causes no redrawing.
void SetButtonState(HWND h, ControlState& s, WPARAM id, uint8_t bit, bool on) {
  int i = FindCommand(s, id);
  if (i < 0) return;
  uint8_t& state = s.buttons[static_cast<size_t>(i)].button.fsState;
  uint8_t now = on ? (state | bit) : (state & ~bit);
  if (now != state) {
    state = now;
    Changed(h);
  }
}

// Spans the parent's width at its top edge; TB_AUTOSIZE is what brings the bar here after images,
// texts or the parent's size changed.
void LayoutAtTop(HWND h, ControlState& s) {
  RECT parent;
  if (!GetClientRect(GetParent(h), parent)) return;
  MoveWindow(h, 0, 0, parent.right, ButtonHeight(s) + 4, true);
}

LRESULT ToolbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ControlState* s = StateOf(h);
  if (m == WM_CREATE) {
    States()[h].kind = ControlState::Toolbar;
    return 0;
  }
  if (m == WM_NCDESTROY) {
    // Must come before the erase, which takes the tooltip's handle with it.
    if (s != nullptr && s->tooltip != 0) DestroyWindow(s->tooltip);
    States().erase(h);
    return 0;
  }
  if (s == nullptr) return DefWindowProc(h, m, w, l);
  switch (m) {
    case TB_BUTTONSTRUCTSIZE:
      return 0;
    case TB_ADDBUTTONS: {
      const auto* buttons = reinterpret_cast<const TBBUTTON*>(l);
      for (WPARAM i = 0; buttons != nullptr && i < w; ++i) {
        ToolButton b;
        b.button = buttons[i];
        s->buttons.push_back(b);
      }
      // All buttons are gone through, not only the new ones. TB_ADDSTRING does the same, so
      // buttons and strings may be added in either order. An iString that is negative or past the
      // strings gives no text.
      for (ToolButton& b : s->buttons) {
        auto index = static_cast<size_t>(b.button.iString);
        b.text = b.button.iString >= 0 && index < s->strings.size() ? s->strings[index] : "";
      }
      Changed(h);
      return 1;
    }
    case TB_ADDSTRING: {
      // NUL-separated texts ending with an empty one.
      const char* p = reinterpret_cast<const char*>(l);
      // The answer is the index of the first text added: "Open", "Save" and the empty end added to
      // 3 strings answer 3 and leave 5.
      auto first = static_cast<LRESULT>(s->strings.size());
      while (p != nullptr && *p != '\0') {
        s->strings.emplace_back(p);
        p += std::strlen(p) + 1;
      }
      for (ToolButton& b : s->buttons) {
        auto index = static_cast<size_t>(b.button.iString);
        b.text = b.button.iString >= 0 && index < s->strings.size() ? s->strings[index] : "";
      }
      Changed(h);
      return first;
    }
    case TB_AUTOSIZE:
      LayoutAtTop(h, *s);
      return 0;
    case TB_SETEXTENDEDSTYLE: {
      LRESULT old = s->exStyle;
      s->exStyle = static_cast<uint32_t>(l);
      Changed(h);
      return old;
    }
    case TB_SETIMAGELIST:
    case TB_SETHOTIMAGELIST:
    case TB_SETDISABLEDIMAGELIST: {
      int k = m == TB_SETIMAGELIST ? 0 : m == TB_SETHOTIMAGELIST ? 1 : 2;
      LRESULT old = s->images[k];
      s->images[k] = static_cast<HIMAGELIST>(l);
      Changed(h);
      return old;
    }
    case TB_BUTTONCOUNT:
      return static_cast<LRESULT>(s->buttons.size());
    case TB_GETRECT: {
      int i = FindCommand(*s, w);
      if (i < 0) return 0;
      if (l != 0) *reinterpret_cast<RECT*>(l) = ButtonRect(*s, static_cast<size_t>(i));
      return 1;
    }
    case TB_ENABLEBUTTON:
      SetButtonState(h, *s, w, TBSTATE_ENABLED, LOWORD(static_cast<uintptr_t>(l)) != 0);
      return 1;
    case TB_CHECKBUTTON:
      SetButtonState(h, *s, w, TBSTATE_CHECKED, LOWORD(static_cast<uintptr_t>(l)) != 0);
      return 1;
    case TB_PRESSBUTTON:
      SetButtonState(h, *s, w, TBSTATE_PRESSED, LOWORD(static_cast<uintptr_t>(l)) != 0);
      return 1;
    case TB_HIDEBUTTON:
      SetButtonState(h, *s, w, TBSTATE_HIDDEN, LOWORD(static_cast<uintptr_t>(l)) != 0);
      return 1;
    case TB_ISBUTTONENABLED: {
      int i = FindCommand(*s, w);
      return i >= 0 && (s->buttons[static_cast<size_t>(i)].button.fsState & TBSTATE_ENABLED) ? 1 : 0;
    }
    case TB_GETSTATE: {
      int i = FindCommand(*s, w);
      // -1 tells an unknown command from a state with no bits set.
      return i < 0 ? -1 : s->buttons[static_cast<size_t>(i)].button.fsState;
    }
    case TB_SETSTATE: {
      int i = FindCommand(*s, w);
      if (i < 0) return 0;
      // Replaces all the state bits at once, unlike the messages above that change one.
      s->buttons[static_cast<size_t>(i)].button.fsState = static_cast<uint8_t>(LOWORD(static_cast<uintptr_t>(l)));
      Changed(h);
      return 1;
    }
    case WM_UI_TOOLCLICK:
    case WM_UI_TOOLDROP: {
      // wParam is the button's place in the bar, not its command id.
      if (w >= s->buttons.size()) return 0;
      // A copy, because the parent's handler may change the buttons or destroy the bar.
      TBBUTTON b = s->buttons[w].button;
      if ((b.fsStyle & TBSTYLE_SEP) || !(b.fsState & TBSTATE_ENABLED) || !IsWindowEnabled(h)) return 0;
      HWND parent = GetParent(h);
      // A drop on a button without TBSTYLE_DROPDOWN goes on below as a plain click. A real drop
      // sends TBN_DROPDOWN alone, with the button's rectangle for placing a menu, and no
      // WM_COMMAND.
      if (m == WM_UI_TOOLDROP && (b.fsStyle & TBSTYLE_DROPDOWN)) {
        NMTOOLBAR n;
        n.hdr.hwndFrom = h;
        n.hdr.idFrom = static_cast<uintptr_t>(GetDlgCtrlID(h));
        n.hdr.code = TBN_DROPDOWN;
        n.iItem = b.idCommand;
        n.rcButton = ButtonRect(*s, w);
        SendMessage(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
        return 0;
      }
      // The check changes before the command is sent, so the parent finds the new state when it
      // asks.
      if (b.fsStyle & TBSTYLE_CHECK) SetButtonState(h, *s, static_cast<WPARAM>(b.idCommand), TBSTATE_CHECKED,
                                                    !(b.fsState & TBSTATE_CHECKED));
      SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(b.idCommand), BN_CLICKED),
                  static_cast<LPARAM>(h));
      return 0;
    }
    case WM_UI_TOOLTIP: {
      if (w >= s->buttons.size() || !(StyleOf(h) & TBSTYLE_TOOLTIPS)) return 0;
      const TBBUTTON b = s->buttons[w].button;
      if (b.fsStyle & TBSTYLE_SEP) return 0;
      // Made only when a text is wanted, and made again if the window has been destroyed since.
      if (s->tooltip == 0 || !IsWindow(s->tooltip)) {
        s->tooltip = CreateWindow("tooltips_class32", "", WS_POPUP, 0, 0, 0, 0, h, 0, 0, nullptr);
      }
      // The tooltip asks the toolbar's owner for the text, as a control of
      // its own (so the owner can tell the request from the toolbar's own
      // notifications).
      NMTTDISPINFO info;
      info.hdr.hwndFrom = s->tooltip;
      info.hdr.idFrom = static_cast<uintptr_t>(b.idCommand);
      info.hdr.code = TTN_NEEDTEXT;
      HWND tooltip = s->tooltip;
      // From here on s is not used, since the parent may destroy the toolbar while it answers.
      SendMessage(GetParent(h), WM_NOTIFY, static_cast<WPARAM>(b.idCommand), reinterpret_cast<LPARAM>(&info));
      std::string text = info.text;
      // The parent may name a string resource instead of giving a text; a text it gave goes first.
      if (text.empty() && info.resourceId != 0) LoadString(info.instance, info.resourceId, text);
      if (Display* d = S().display; d != nullptr && IsWindow(h)) d->ShowToolTip(h, static_cast<int>(w), text);
      (void)tooltip;
      // The length is answered with or without a display, so a headless run can tell whether there
      // was a text.
      return static_cast<LRESULT>(text.size());
    }
    default:
      return DefWindowProc(h, m, w, l);
  }
}

LRESULT TooltipProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// ---- status bars ----

void LayoutAtBottom(HWND h) {
  RECT parent;
  if (!GetClientRect(GetParent(h), parent)) return;
  // Place and width come from the parent and not from the message, so any WM_SIZE sent to the bar
  // puts it back at the lower edge.
  MoveWindow(h, 0, parent.bottom - kStatusBarHeight, parent.right, kStatusBarHeight, true);
}

LRESULT StatusProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ControlState* s = StateOf(h);
  if (m == WM_CREATE) {
    ControlState& n = States()[h];
    n.kind = ControlState::Status;
    // A new bar has one part, whose edge of -1 stands for the bar's right end.
    n.parts = {-1};
    n.texts.resize(1);
    n.ownerDrawn.resize(1);
    n.partData.resize(1);
    return 0;
  }
  if (m == WM_NCDESTROY) {
    States().erase(h);
    return 0;
  }
  if (s == nullptr) return DefWindowProc(h, m, w, l);
  switch (m) {
    case WM_SIZE:
      LayoutAtBottom(h);
      return 0;
    case SB_SETPARTS: {
      const auto* edges = reinterpret_cast<const int32_t*>(l);
      // At most 256 parts, as SB_SETTEXT and SB_GETTEXT name a part with one byte.
      if (w == 0 || w > 256 || edges == nullptr) return 0;
      s->parts.assign(edges, edges + w);
      // Parts that remain keep their texts and new ones begin empty.
      s->texts.resize(w);
      s->ownerDrawn.resize(w);
      s->partData.resize(w);
      Changed(h);
      return 1;
    }
    case SB_GETPARTS: {
      auto* out = reinterpret_cast<int32_t*>(l);
      // Copies no more edges than the caller has room for, but answers the full number of parts.
      for (size_t i = 0; out != nullptr && i < s->parts.size() && i < w; ++i) out[i] = s->parts[i];
      return static_cast<LRESULT>(s->parts.size());
    }
    case SB_SETTEXT: {
      // The low byte is the part; flags such as SBT_OWNERDRAW stand in the bits above it.
      size_t part = w & 0xFF;
      if (part >= s->parts.size()) return 0;
      bool owner = (w & SBT_OWNERDRAW) != 0;
      s->ownerDrawn[part] = owner;
      // For an owner-drawn part lParam is a value of the program's, which DrawOwnerItem passes
      // back as itemData; it is not read as text.
      s->partData[part] = owner ? static_cast<uintptr_t>(l) : 0;
      s->texts[part] = owner || l == 0 ? "" : reinterpret_cast<const char*>(l);
      Changed(h);
      // The value may be the same while what it stands for has changed, so the part is drawn again
      // in any case.
      if (owner) InvalidateRect(h, nullptr, false);
      return 1;
    }
    case SB_GETTEXT: {
      size_t part = w & 0xFF;
      if (part >= s->parts.size()) return 0;
      // An owner-drawn part has no text: the answer is its value, and the caller's buffer is not
      // written.
      if (s->ownerDrawn[part]) return static_cast<LRESULT>(s->partData[part]);
      if (l != 0) std::memcpy(reinterpret_cast<char*>(l), s->texts[part].c_str(), s->texts[part].size() + 1);
      return static_cast<LRESULT>(s->texts[part].size());
    }
    default:
      return DefWindowProc(h, m, w, l);
  }
}

void Register(const char* name, WNDPROC proc) {
  WindowClass c;
  c.className = name;
  c.proc = proc;
  // The classes ask for double clicks, which a list turns into LBN_DBLCLK.
  c.style = CS_DBLCLKS;
  RegisterClass(c);
}

}  // namespace

// A control can be created only after its class is registered here.
void RegisterControlClasses() {
  Register(kButtonClass, ButtonProc);
  Register(kStaticClass, StaticProc);
  Register(kEditClass, EditProc);
  Register(kListBoxClass, ListProc);
  Register(kComboBoxClass, ComboProc);
  Register(kProgressClass, ProgressProc);
  Register(kToolbarClass, ToolbarProc);
  Register(kStatusClass, StatusProc);
  Register("tooltips_class32", TooltipProc);
}

// Drops the records without destroying any window; a handle that is still about then finds no
// state.
void ForgetControls() { States().clear(); }

}  // namespace core

using namespace core;

// Fills copies, so the caller may keep them while the control changes. On false the arguments are
// left as they were, as in the functions below.
bool GetListItems(HWND control, std::vector<ListItem>& items, int& caret, int& top) {
  ControlState* s = StateOf(control);
  if (s == nullptr || (s->kind != ControlState::List && s->kind != ControlState::Combo)) return false;
  items = s->items;
  if (s->kind == ControlState::Combo || !Multiple(control)) {
    // The flags in the items are kept up only by lists of several selections; for the others they
    // are worked out from cur.
    for (size_t i = 0; i < items.size(); ++i) items[i].selected = static_cast<int>(i) == s->cur;
  }
  // A combo box has no separate caret and gives its selection, which may be -1.
  caret = s->kind == ControlState::Combo ? s->cur : s->caret;
  top = s->top;
  return true;
}

bool GetButtonCheck(HWND control, int& check) {
  ControlState* s = StateOf(control);
  if (s == nullptr || s->kind != ControlState::Button) return false;
  check = s->check;
  return true;
}

bool GetProgress(HWND control, int32_t& low, int32_t& high, int32_t& position) {
  ControlState* s = StateOf(control);
  if (s == nullptr || s->kind != ControlState::Progress) return false;
  low = s->low;
  high = s->high;
  position = s->pos;
  return true;
}

bool GetToolButtons(HWND toolbar, std::vector<ToolButton>& buttons, HIMAGELIST& normal, HIMAGELIST& hot,
                    HIMAGELIST& disabled) {
  ControlState* s = StateOf(toolbar);
  if (s == nullptr || s->kind != ControlState::Toolbar) return false;
  buttons = s->buttons;
  normal = s->images[0];
  hot = s->images[1];
  disabled = s->images[2];
  return true;
}

bool GetStatusParts(HWND status, std::vector<int32_t>& rightEdges, std::vector<std::string>& texts,
                    std::vector<bool>& ownerDrawn) {
  ControlState* s = StateOf(status);
  if (s == nullptr || s->kind != ControlState::Status) return false;
  rightEdges = s->parts;
  texts = s->texts;
  ownerDrawn = s->ownerDrawn;
  return true;
}

bool GetEditSelection(HWND edit, int32_t& start, int32_t& end) {
  ControlState* s = StateOf(edit);
  if (s == nullptr || s->kind != ControlState::Edit) return false;
  // start may be greater than end after a selection made backwards with Shift.
  start = s->selStart;
  end = s->selEnd;
  return true;
}

// Has the parent draw one item into a recording device context and answers the recorded
// operations, so no display is needed. An empty result also stands for a control that is not
// owner-drawn, an item out of range or a missing parent.
std::vector<DrawOp> DrawOwnerItem(HWND control, int item, const RECT& rect, UINT state) {
  ControlState* s = StateOf(control);
  HWND parent = GetParent(control);
  if (s == nullptr || parent == 0) return {};
  DRAWITEMSTRUCT dis;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = state;
  dis.hwndItem = control;
  dis.rcItem = rect;
  switch (s->kind) {
    case ControlState::List:
      if (item < 0 || item >= Count(*s)) return {};
      dis.CtlType = ODT_LISTBOX;
      dis.itemData = s->items[static_cast<size_t>(item)].data;
      // The caller's state bits are kept and the selection is added from the list's own record.
      if (!Multiple(control) ? s->cur == item : s->items[static_cast<size_t>(item)].selected) {
        dis.itemState |= ODS_SELECTED;
      }
      break;
    case ControlState::Button:
      // A button or a static text is one item, so the item number is not checked.
      dis.CtlType = ODT_BUTTON;
      break;
    case ControlState::Static:
      dis.CtlType = ODT_STATIC;
      break;
    case ControlState::Status:
      if (item < 0 || static_cast<size_t>(item) >= s->parts.size()) return {};
      dis.CtlType = 0;
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
      dis.itemData = s->partData[static_cast<size_t>(item)];
      break;
    default:
      return {};
  }
  // A negative number, as a button may be given, becomes item 0 before the cast to unsigned.
  dis.itemID = static_cast<UINT>(std::max(item, 0));
  HDC dc = CreateRecordingDC();
  dis.hDC = dc;
  SendMessage(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  // The operations are taken before the device context that holds them is deleted. The control's
  // state is not used after the message, as the parent may have changed it.
  std::vector<DrawOp> ops = TakeDrawing(dc);
  DeleteDC(dc);
  return ops;
}

}  // namespace ui
