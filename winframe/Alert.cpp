/*
 * Shows message boxes over the main window, looks up and fills in texts, and wraps list box, image
 * list and colour calls of the window system. Texts are sought in an in-memory table keyed by
 * language and id, and MessageText goes on to string resources when the table yields nothing. The
 * table and the current language are the shared state: SetLanguage changes what later lookups find
 * but leaves stored entries alone. The list box functions keep no state of their own and work by
 * sending messages to the given window.
 */
#include "winframe/Alert.h"

#include <map>

#include "foundation/Text.h"
#include "platform/ui/core/Controls.h"

#include "platform/MessageBox.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AlertInt.h"
#include "winframe/MainWindow.h"

namespace Alert {
namespace {

// Keys: language * 1,000,000 plus the id's offset (see the header).
constexpr uint32_t kLanguageStep = 1000000;
// With language 3, message 5 has key 3100005 and command 5 has key 3000006. Command ids must stay
// below 99999, since that one would already give 3100000, the key of message 0.
constexpr uint32_t kMessageOffset = 100000;
constexpr uint32_t kCommandOffset = 1;

struct Module {
  std::map<uint32_t, std::string> texts;  // empty at start: no program fills it
  int32_t language = 3;
};

Module& M() {
  // Lives for the process: the texts and language; Init resets it, Terminate drops the texts.
  static Module module;
  return module;
}

uint32_t LanguageBase() { return static_cast<uint32_t>(M().language) * kLanguageStep; }

// Shows a box owned by the main window, which is disabled meanwhile and
// afterwards enabled only if it was enabled before (a box shown from a
// modal dialog leaves the main window disabled behind the dialog).
platform::BoxAnswer Box(platform::BoxKind kind, std::string_view text) {
  // The caller's view is read-only, so the line breaks are expanded in a copy.
  std::string shown(text);
  ExpandLineBreaks(shown);
  ui::HWND focus = ui::GetFocus();
  ui::HWND owner = MainWindow::Handle();
  bool wasEnabled = ui::IsWindowEnabled(owner);
  if (wasEnabled) ui::EnableWindow(owner, false);
  platform::MessageBoxRequest request;
  request.kind = kind;
  request.title = MainWindow::Title();
  request.text = shown;
  request.owner = owner;
  platform::BoxAnswer answer = platform::ShowMessageBox(request);
  if (wasEnabled) ui::EnableWindow(owner, true);
  // The box can run long enough for the focused window to be destroyed, hence the IsWindow test.
  // This comes after the owner is enabled again, because a disabled window cannot take the focus.
  if (focus != 0 && ui::IsWindow(focus)) ui::SetFocus(focus);
  return answer;
}

}  // namespace

void Init() { M() = Module{}; }
void Terminate() { ClearTexts(); }

// Replaces an entry with the same key. The key is the full one, with language base and offset
// already added, not a bare id.
void PutText(uint32_t key, std::string_view text) { M().texts[key] = std::string(text); }
void SetLanguage(int32_t language) { M().language = language; }

void Warning(std::string_view text) { Box(platform::BoxKind::Warning, text); }

bool Ask(std::string_view text) {
  // Every answer other than Yes counts as a refusal.
  return Box(platform::BoxKind::Question, text) == platform::BoxAnswer::Yes;
}

bool AskServer(std::string_view text) { return Ask(text); }

int AskCancel(std::string_view text) {
  switch (Box(platform::BoxKind::QuestionWithCancel, text)) {
    case platform::BoxAnswer::Yes: return ui::IDYES;
    case platform::BoxAnswer::No: return ui::IDNO;
    default: return ui::IDCANCEL;
  }
}

void ExpandLineBreaks(std::string& text) {
  // One pass, left to right: whichever of the two comes first is replaced.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    // Two characters replace two, so the length and later positions stay valid. In "a|||b" the
    // first two bars become the break and the third stays, because the extra step of i passes over
    // the pair just written.
    if ((text[i] == '|' && text[i + 1] == '|') || (text[i] == '\\' && text[i + 1] == 'n')) {
      text[i] = '\r';
      text[i + 1] = '\n';
      ++i;
    }
  }
}

// Tries the table, then the resource module's strings, then the program's own, and ends with
// kNotFound. An empty text counts as missing at each stage, so the result is empty only if
// kNotFound is.
void MessageText(std::string& text, uint32_t id) {
  GetTextDefault(text, id, "");
  if (!text.empty()) return;
  if (ui::LoadString(ui::ResourceInstance(), id, text) && !text.empty()) return;
  if (ui::LoadString(ui::kProgramInstance, id, text) && !text.empty()) return;
  text = std::string(kNotFound);
}

// Fills each "%s" from left to right with the next part of arguments, which are separated by '|'.
// "Copy %s to %s" with "a|b" gives "Copy a to b"; with just "a" the second place becomes empty,
// and surplus arguments are ignored.
void Format(std::string& text, uint32_t id, std::string_view arguments) {
  MessageText(text, id);
  size_t from = 0;
  size_t next = 0;  // start of the next argument, or past the end
  bool more = true;
  for (;;) {
    size_t at = text.find("%s", from);
    if (at == std::string::npos) return;
    std::string_view argument;
    if (more) {
      size_t bar = arguments.find('|', next);
      argument = arguments.substr(next, bar == std::string_view::npos ? std::string_view::npos : bar - next);
      if (bar == std::string_view::npos) {
        more = false;
      } else {
        // After a trailing bar next equals the length, which substr still accepts and answers with
        // an empty argument.
        next = bar + 1;
      }
    }
    text.replace(at, 2, argument);
    from = at + argument.size();  // an argument holding "%s" is not filled again
  }
}

// The default applies only when the key is absent; an entry stored as empty text is returned as it
// is.
void GetTextDefault(std::string& text, uint32_t id, std::string_view def) {
  if (!TableText(LanguageBase() + id + kMessageOffset, text)) text = std::string(def);
}

void GetText(std::string& text, uint32_t id) {
  if (!TableText(LanguageBase() + id + kCommandOffset, text)) text.clear();
}

void ClearTexts() { M().texts.clear(); }

bool TableText(uint32_t key, std::string& text) {
  auto found = M().texts.find(key);
  if (found == M().texts.end()) return false;
  text = found->second;
  return true;
}

int32_t Language() { return M().language; }

uint32_t LoadSystemIcon(int index) {
  static const uint32_t icons[] = {ui::IDI_APPLICATION, ui::IDI_HAND, ui::IDI_QUESTION, ui::IDI_EXCLAMATION,
                                   ui::IDI_ASTERISK};
  // Valid indexes are 0 to 4, matching the array above; anything else gives 0 instead of reading
  // past it.
  if (index < 0 || index >= 5) return 0;
  return ui::LoadIcon(0, icons[index]);
}

// ---- list boxes ----

namespace {

ui::LRESULT ListSend(ui::HWND list, ui::UINT message, ui::WPARAM wParam, std::string_view text) {
  // A string_view need not end in a null character, which these messages expect. The copy supplies
  // it and lives until SendMessage has returned.
  std::string copy(text);
  return ui::SendMessage(list, message, wParam, reinterpret_cast<ui::LPARAM>(copy.c_str()));
}

bool MultipleSelection(ui::HWND list) { return HasStyle(list, ui::LBS_MULTIPLESEL) || HasStyle(list, ui::LBS_EXTENDEDSEL); }

}  // namespace

ui::HWND CreateListBox(ui::HWND parent, uint32_t style) {
  return ui::CreateWindow(ui::kListBoxClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | style, 0, 0, 100,
                          100, parent, 0, ui::ResourceInstance(), nullptr);
}

void ClearList(ui::HWND list) { ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0); }
void AddListString(ui::HWND list, std::string_view text) { ListSend(list, ui::LB_ADDSTRING, 0, text); }

void InsertListString(ui::HWND list, int& index, std::string_view text) {
  // index is both the wanted position and the result: -1 appends, and afterwards it holds the
  // actual position or a negative error code. Unlike LB_ADDSTRING, this does not sort the item
  // into place.
  index = static_cast<int>(ListSend(list, ui::LB_INSERTSTRING, static_cast<ui::WPARAM>(index), text));
}

void DeleteListItem(ui::HWND list, int index) {
  ui::SendMessage(list, ui::LB_DELETESTRING, static_cast<ui::WPARAM>(index), 0);
}

void AddListData(ui::HWND list, uint32_t value) {
  // The value is attached at the position the list box reports, since a sorted list may put the
  // new item anywhere. A negative result means nothing was added, so there is no item to attach it
  // to.
  ui::LRESULT i = ListSend(list, ui::LB_ADDSTRING, 0, "");
  if (i >= 0) ui::SendMessage(list, ui::LB_SETITEMDATA, static_cast<ui::WPARAM>(i), static_cast<ui::LPARAM>(value));
}

void InsertListData(ui::HWND list, int& index, uint32_t value) {
  index = static_cast<int>(ListSend(list, ui::LB_INSERTSTRING, static_cast<ui::WPARAM>(index), ""));
  if (index >= 0) {
    ui::SendMessage(list, ui::LB_SETITEMDATA, static_cast<ui::WPARAM>(index), static_cast<ui::LPARAM>(value));
  }
}

void AddListObject(ui::HWND list, const TextRec* text) { AddListString(list, Text::View(text)); }

bool FindListObject(ui::HWND list, const TextRec* text, int& index) {
  // Starting at -1 searches from the first item. The entire string must match, whereas
  // FindListString accepts an item that merely begins with the text; neither is case-sensitive.
  ui::LRESULT r = ListSend(list, ui::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1), Text::View(text));
  index = static_cast<int>(r);
  return r != ui::LB_ERR;
}

void GetListString(ui::HWND list, int index, std::string& text, size_t size) {
  text.clear();
  ui::LRESULT n = ui::SendMessage(list, ui::LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (n <= 0) return;
  // Room for the text, its terminating null and a pointer-sized reserve, as a list box that stores
  // no strings writes the item's data value here instead.
  std::string buffer(static_cast<size_t>(n) + 1 + sizeof(uintptr_t), '\0');
  ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(n));
  // size counts the terminating null as a fixed buffer would: size 5 keeps at most four
  // characters, and size 0 is handled apart because size - 1 would wrap round.
  text = size == 0 ? std::string() : buffer.substr(0, size - 1);
}

bool GetListSelection(ui::HWND list, int& index) {
  ui::LRESULT r = ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0);
  index = static_cast<int>(r);
  return r != ui::LB_ERR;
}

bool GetSelectedItems(ui::HWND list, std::vector<int>& items) {
  items.clear();
  ui::LRESULT n = ui::SendMessage(list, ui::LB_GETSELCOUNT, 0, 0);
  // A single-selection list box answers LB_ERR here, so false means "not a multiple-selection
  // list", while true with no items means nothing is selected.
  if (n == ui::LB_ERR) return false;
  items.resize(static_cast<size_t>(n));
  if (n == 0) return true;
  ui::LRESULT got = ui::SendMessage(list, ui::LB_GETSELITEMS, static_cast<ui::WPARAM>(n),
                                    reinterpret_cast<ui::LPARAM>(items.data()));
  if (got == ui::LB_ERR) return false;
  items.resize(static_cast<size_t>(got));
  return true;
}

bool GetListData(ui::HWND list, int index, uint32_t& value) {
  ui::LRESULT r = ui::SendMessage(list, ui::LB_GETITEMDATA, static_cast<ui::WPARAM>(index), 0);
  value = static_cast<uint32_t>(r);
  return r != ui::LB_ERR;
}

bool FindListString(ui::HWND list, std::string_view text, int& index) {
  ui::LRESULT r = ListSend(list, ui::LB_FINDSTRING, static_cast<ui::WPARAM>(-1), text);
  index = static_cast<int>(r);
  return r != ui::LB_ERR;
}

int ListCount(ui::HWND list) {
  ui::LRESULT n = ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0);
  return n < 0 ? 0 : static_cast<int>(n);
}

int ListTopIndex(ui::HWND list) {
  ui::LRESULT n = ui::SendMessage(list, ui::LB_GETTOPINDEX, 0, 0);
  return n < 0 ? 0 : static_cast<int>(n);
}

void SelectListItem(ui::HWND list, int index) {
  // LB_SETCURSEL works only on single-selection lists. For the others just the caret moves and the
  // selected items stay as they are; SelectOnly is the call that changes them.
  if (MultipleSelection(list)) {
    ui::SendMessage(list, ui::LB_SETCARETINDEX, static_cast<ui::WPARAM>(index), 0);
    return;
  }
  // Falls back to the item before, which helps after the last item was deleted: with three items
  // left, asking for index 3 selects 2.
  if (ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0) == ui::LB_ERR && index > 0) {
    ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index - 1), 0);
  }
}

void SelectOnly(ui::HWND list, int index) {
  if (!MultipleSelection(list)) {
    SelectListItem(list, index);
    return;
  }
  ui::SendMessage(list, ui::LB_SETCARETINDEX, static_cast<ui::WPARAM>(index), 0);
  // Index -1 addresses all items, so this clears the entire selection before the one item is
  // selected.
  ui::SendMessage(list, ui::LB_SETSEL, 0, -1);
  ui::SendMessage(list, ui::LB_SETSEL, 1, index);
}

void SelectAtPoint(ui::HWND list, ui::POINT point, bool caretOnly) {
  ui::RECT r;
  if (!ui::GetWindowRect(list, r)) return;
  auto height = static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETITEMHEIGHT, 0, 0));
  if (height <= 0) return;
  int32_t offset = point.y - r.top;
  // Rounds down rather than towards zero, so a point just above the list gives row -1, not 0. With
  // height 16, offset 40 gives row 2 and offset -1 gives -16 / 16 = -1. The first visible item's
  // index is then added: row 2 with top index 5 is item 7.
  int32_t row = offset >= 0 ? offset / height : (offset - height + 1) / height;
  int index = row + ListTopIndex(list);
  if (caretOnly) {
    ui::SendMessage(list, ui::LB_SETCARETINDEX, static_cast<ui::WPARAM>(index), 0);
  } else {
    SelectListItem(list, index);
  }
}

bool GetListItemRect(ui::HWND list, int index, ui::RECT& rect) {
  return ui::SendMessage(list, ui::LB_GETITEMRECT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(&rect)) !=
         ui::LB_ERR;
}

bool HasStyle(ui::HWND window, uint32_t style) {
  // All bits of style must be set, which is why MultipleSelection asks for its two styles
  // separately.
  return (static_cast<uint32_t>(ui::GetWindowLong(window, ui::GWL_STYLE)) & style) == style;
}

void EnableWindow(ui::HWND window, bool enable) { ui::EnableWindow(window, enable); }
bool KeyDown(int key) { return ui::KeyDown(key); }

// ---- image lists and colours ----

ui::HIMAGELIST CreateImageList(int32_t cx, int32_t cy, uint32_t flags, bool masked, int count) {
  // count serves as both the initial size and the growth step.
  return ui::ImageList_Create(cx, cy, flags | (masked ? ui::ILC_MASK : 0), count, count);
}

int AddBitmap(ui::HIMAGELIST imageList, std::string_view name) {
  ui::HBITMAP bitmap = ui::LoadBitmap(ui::ResourceInstance(), name);
  if (bitmap == 0) return -1;
  int first = ui::ImageList_Add(imageList, bitmap, ui::CLR_NONE);
  // The image list keeps its own copy of the pixels, so the loaded bitmap can go whether or not
  // the add succeeded.
  ui::DeleteObject(bitmap);
  return first;
}

void SetSysTextColor(ui::HDC dc, int index) { ui::SetTextColor(dc, ui::GetSysColor(index)); }
void SetSysBkColor(ui::HDC dc, int index) { ui::SetBkColor(dc, ui::GetSysColor(index)); }

}  // namespace Alert
