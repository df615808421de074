/*
 * Keeps dialog records apart from their windows and routes window messages to the handlers
 * registered on them. Create or CreateModeless makes a record, the caller adds handlers, and
 * Execute opens the window with the record's id, by which Manager finds the record again as
 * messages arrive. Dispose marks a record as ended and closes its window; its memory goes only
 * when no Hold and no modal Execute uses it, so a handler may end its own dialog. These steps
 * share the slots, the list of open dialogs and the closing flag. The later functions are mostly
 * thin wrappers for items and drawing.
 */
#include "winframe/Dialog.h"

#include <algorithm>

#include "foundation/ExceptionReport.h"
#include "foundation/Text.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/HtmlHelp.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/ProgressBar.h"
#include "winframe/button.h"

namespace Dialog {
namespace {

// Template names and captions: 40 and 400 characters.
constexpr size_t kNameSize = 40;
constexpr size_t kCaptionSize = 400;  // longer captions are cut
// Most messages one PumpMessages handles (a handler that posts on every
// message would otherwise keep it from returning).
constexpr int kPumpLimit = 4096;
// Frame metrics of the window core: thick border, caption, menu bar.
constexpr int32_t kFrame = 4;
constexpr int32_t kCaption = 19;  // the caption's height in pixels, as the window core draws it
constexpr int32_t kMenu = 19;

// A place for one record, used again after the record is freed. The generation changes at each
// reuse, so an id kept by an old window no longer matches.
struct Slot {
  uint32_t generation = 1;
  std::unique_ptr<DialogBox> dialog;
};

// slots owns the records through pointers, so their addresses stay the same when the vector grows.
// freeSlots holds indexes from 0, open holds the records not yet ended in order of creation, and
// executing is the one Execute opened last, until it is cleared.
struct Module {
  std::vector<Slot> slots;
  std::vector<uint32_t> freeSlots;
  std::vector<DialogBox*> open;
  bool closing = false;
  DialogBox* executing = nullptr;
};

Module& M() {
  // Lives for the process: dialog records until disposed; Init and Terminate close the open ones.
  static Module module;
  return module;
}

// The low 16 bits are the slot number from 1, the next 16 its generation: 0x20003 is the third
// slot in its second generation. An id of 0, as in a window without a record, gives null.
DialogBox* FromId(intptr_t id) {
  auto slot = static_cast<uint32_t>(id & 0xFFFF);
  auto generation = static_cast<uint32_t>((id >> 16) & 0xFFFF);
  if (slot == 0 || slot > M().slots.size()) return nullptr;
  Slot& s = M().slots[slot - 1];
  if (s.dialog == nullptr || s.generation != generation) return nullptr;
  return s.dialog.get();
}

// Call only when nothing uses the record any more; d is invalid after the reset below.
void Free(DialogBox& d) {
  // Read now, because the id goes with the record.
  uint32_t slot = (d.id & 0xFFFF) - 1;
  for (button::BitmapButton*& b : d.subclassedItems) button::Dispose(b);
  Slot& s = M().slots[slot];
  if (M().executing == s.dialog.get()) M().executing = nullptr;
  s.dialog.reset();
  // The generation has 16 bits in the id: after 0xFFFF it wraps to 0, which is skipped in favour
  // of 1.
  s.generation = (s.generation + 1) & 0xFFFF;
  if (s.generation == 0) s.generation = 1;
  M().freeSlots.push_back(slot);
}

// A record goes when it has ended, no Hold is on it and no modal Execute still has to read its
// result.
void FreeIfDone(DialogBox& d) {
  if (d.ended && d.busy == 0 && !d.executing) Free(d);
}

// Keeps a record alive while handlers run. Holds nest, and the last one to go frees a record that
// ended meanwhile, so the record must not be touched after its Hold.
class Hold {
 public:
  explicit Hold(DialogBox& d) : d_(d) { ++d_.busy; }
  ~Hold() {
    --d_.busy;
    FreeIfDone(d_);
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  DialogBox& d_;
};

// Compares addresses without reading the record, so a pointer to a freed one may be asked about.
bool InList(const DialogBox* d) {
  return d != nullptr && std::find(M().open.begin(), M().open.end(), d) != M().open.end();
}

void TakeOffList(DialogBox* d) {
  std::erase(M().open, d);
  d->inList = false;
}

DialogBox* NewRecord(HWND owner, std::string_view templateName, int kind) {
  Module& m = M();
  uint32_t slot;
  if (!m.freeSlots.empty()) {
    slot = m.freeSlots.back();
    m.freeSlots.pop_back();
  } else {
    // Slot numbers must fit the 16 bits they have in an id.
    if (m.slots.size() >= 0xFFFF) return nullptr;
    slot = static_cast<uint32_t>(m.slots.size());
    m.slots.emplace_back();
  }
  // Taken after emplace_back, which may move the slots and leave an earlier reference dangling.
  Slot& s = m.slots[slot];
  s.dialog = std::make_unique<DialogBox>();
  DialogBox* d = s.dialog.get();
  // Slot index 2 in generation 1 gives 3 | 0x10000 = 0x10003.
  d->id = (slot + 1) | (s.generation << 16);
  d->templateName = std::string(templateName.substr(0, kNameSize));
  d->kind = kind;
  d->owner = owner != 0 ? owner : MainWindow::Handle();
  d->inList = true;
  m.open.push_back(d);
  return d;
}

bool MakeRecord(DialogBox*& dialog, HWND owner, std::string_view templateName, int kind) {
  dialog = nullptr;
  // While everything is being closed, a handler cannot open another dialog that CloseAll would
  // miss.
  if (M().closing) return false;
  dialog = NewRecord(owner, templateName, kind);
  return dialog != nullptr;
}

// kind tells the dispatcher which alternative of proc to take out, so the two must agree; std::get
// throws on a mismatch.
void Append(DialogBox& d, UINT message, int kind, MessageProc proc) {
  MessageNode node;
  node.message = message;
  node.kind = kind;
  node.proc = std::move(proc);
  d.messageHandlers.push_back(std::move(node));
}

// A code of 0 makes the node match every notification code of the item.
void AppendCommand(DialogBox& d, int id, int kind, std::variant<SimpleProc, DialogProc, BoolProc> proc,
                   uint16_t code) {
  CommandNode node;
  node.id = id;
  node.kind = kind;
  node.proc = std::move(proc);
  node.code = code;
  d.commandHandlers.push_back(std::move(node));
}

// What the focus goes back to after a modal dialog.
void RestoreFocus(HWND owner) {
  // In an MDI frame the active child gets the focus, not the frame around it.
  if (owner != 0 && owner == MainWindow::Handle()) {
    AWindow::FrameWindow* frame = MainWindow::Frame();
    HWND child = 0;
    if (frame != nullptr && (frame->flags & AWindow::kMdiFrame) && Message::ActiveMdiChild(child)) {
      ui::SetFocus(child);
      return;
    }
  }
  if (owner != 0 && ui::IsWindow(owner)) ui::SetFocus(owner);
}

// The common body of DialogManager and PageManager. A result of 0 leaves the message to the
// platform's default handling; page selects the rules of a property page.
intptr_t Manager(HWND h, UINT m, WPARAM w, LPARAM l, bool page) {
  DialogBox* d = nullptr;
  if (m == ui::WM_INITDIALOG) {
    // lParam carries the id given to Execute. It is stored in DWL_USER below, where later messages
    // find it.
    d = FromId(l);
    if (d == nullptr || d->ended) return 0;
    d->window = h;
    if (!d->closeAllowed) ui::EnableMenuItem(ui::GetSystemMenu(h, false), static_cast<UINT>(ui::SC_CLOSE), ui::MF_GRAYED);
    ui::SetWindowLong(h, ui::DWL_USER, static_cast<intptr_t>(d->id));
    Place(*d);
  } else if (m == ui::WM_SETFONT || m == ui::WM_MEASUREITEM) {
    d = FromId(ui::GetWindowLong(h, ui::DWL_USER));  // a page made at sheet time, or a control made later
    // WM_SETFONT arrives before WM_INITDIALOG has stored the id, so the dialog being executed is
    // taken instead.
    if (d == nullptr) d = M().executing;
  } else {
    d = FromId(ui::GetWindowLong(h, ui::DWL_USER));
  }
  // Messages before the id is stored, or after Dispose has cleared it, end here.
  if (d == nullptr || d->ended) return 0;
  Hold hold(*d);
  if (m == ui::WM_COMMAND) {
    // Order of precedence: the item's command handler, then a handler for WM_COMMAND as a whole,
    // then the built-in OK and Cancel.
    if (DispatchCommand(*d, w, l)) return 1;
    if (d->ended) return 1;
    LRESULT result = 0;
    if (DispatchMessage(*d, ui::WM_COMMAND, w, l, result)) return page ? 1 : result;
    if (page) return 1;  // pages have no OK and Cancel of their own
    DialogBox* self = d;
    switch (ui::LOWORD(w)) {
      case ui::IDOK:
        End(self, true);
        return 1;
      case ui::IDCANCEL:
        // Escape arrives as IDCANCEL too, so a dialog with Close disabled swallows it here.
        if (d->closeAllowed) End(self, false);
        return 1;
      default:
        return 0;
    }
  }
  if (page && m == ui::WM_NOTIFY) {
    const auto* n = reinterpret_cast<const ui::NMHDR*>(l);
    if (n == nullptr) return 0;
    for (const MessageNode& node : d->messageHandlers) {
      // Notification codes are negative and were stored as unsigned: -200 is kept as 4294967096
      // and turns back into -200 by the cast.
      if (node.kind != 7 || static_cast<int32_t>(node.message) != n->code) continue;
      LRESULT answer = 0;
      std::get<DialogProc>(node.proc)(*d);
      // The return value only says that the message was handled; the answer itself goes through
      // DWL_MSGRESULT. The handler may have ended the page or destroyed the window, hence the
      // test.
      if (!d->ended && ui::IsWindow(h)) ui::SetWindowLong(h, ui::DWL_MSGRESULT, answer);
      return 1;
    }
    return 0;
  }
  LRESULT result = 0;
  bool found = DispatchMessage(*d, m, w, l, result);
  // The popup help is a fallback: a registered WM_HELP handler replaces it.
  if (!found && d->help && m == ui::WM_HELP && l != 0) {
    HtmlHelp::ShowPopup(*reinterpret_cast<const ui::HELPINFO*>(l));
    result = 1;
  }
  // Comes after the WM_INITDIALOG handler, so links that it adds with AddLink are subclassed as
  // well.
  if (m == ui::WM_INITDIALOG && !d->ended) SubclassItems(*d);
  return result;
}

}  // namespace

void Init() {
  Terminate();
  // CloseAll leaves the flag set, and no record can be made until it is cleared here.
  M().closing = false;
}

void Terminate() {
  CloseAll();
  Module& m = M();
  for (Slot& s : m.slots) {
    // A record in use by a handler or a modal Execute is passed over; its last Hold frees it. Free
    // keeps the slots in place, so the loop may go on.
    if (s.dialog != nullptr && s.dialog->busy == 0 && !s.dialog->executing) Free(*s.dialog);
  }
}

bool Create(DialogBox*& dialog, HWND owner, std::string_view templateName) {
  return MakeRecord(dialog, owner, templateName, kModal);
}

bool CreateModeless(DialogBox*& dialog, HWND owner, std::string_view templateName) {
  return MakeRecord(dialog, owner, templateName, kModeless);
}

// For a modal dialog true means that it was ended with OK; for a modeless one, that its window is
// open.
bool Execute(DialogBox* dialog) {
  if (dialog == nullptr || dialog->ended) return false;
  // Set before the window is created, because its first messages arrive during creation and
  // Manager may need it.
  M().executing = dialog;
  if (dialog->kind == kModal) {
    HWND owner = dialog->owner;
    // The handlers' Holds come and go inside the modal loop; this flag keeps the record until
    // ended and endedOk have been read.
    dialog->executing = true;
    intptr_t r = ui::DialogBoxParam(ui::ResourceInstance(), dialog->templateName, owner, DialogManager,
                                    static_cast<LPARAM>(dialog->id));
    dialog->executing = false;
    Hold hold(*dialog);  // the record goes when this returns, not before
    RestoreFocus(owner);
    // -1 means that no dialog could be made. A loop that stopped without End or Dispose does not
    // count as OK either.
    bool ok = r != -1 && dialog->ended && dialog->endedOk;
    if (!dialog->ended) {
      // No template, or the program was asked to end while the dialog was
      // open: the record goes with the dialog.
      DialogBox* self = dialog;
      Dispose(self, false);
    }
    if (M().executing == dialog) M().executing = nullptr;
    return ok;
  }
  if (dialog->kind == kModeless) {
    // A handler may end the dialog while it is still being created; without the Hold the test of
    // ended below would read freed memory.
    Hold hold(*dialog);
    HWND window = ui::CreateDialogParam(ui::ResourceInstance(), dialog->templateName, dialog->owner, DialogManager,
                                        static_cast<LPARAM>(dialog->id));
    if (dialog->ended) return false;
    if (window == 0) {
      DialogBox* self = dialog;
      Dispose(self, false);  // nothing to show: the record does not stay behind
      return false;
    }
    dialog->window = window;
    // A template without the visible style is shown all the same.
    if (!ui::IsWindowVisible(window)) ui::ShowWindow(window, ui::SW_SHOW);
    return true;
  }
  return false;
}

void End(DialogBox*& dialog, bool ok) {
  if (!InList(dialog)) {  // ended already, or freed by CloseAll: only the variable is cleared
    dialog = nullptr;
    return;
  }
  // The owner dialog is enabled before this window closes, since the platform cannot activate a
  // disabled window and would turn to another one.
  if (dialog->ownerDialog != nullptr && InList(dialog->ownerDialog) && dialog->ownerDialog->window != 0) {
    ui::EnableWindow(dialog->ownerDialog->window, true);
  }
  TakeOffList(dialog);
  Dispose(dialog, ok);
}

// Ends a record once; a second call finds ended set and returns. The caller's variable is cleared
// first, and the record itself goes with the Hold when nobody else uses it.
void Dispose(DialogBox*& dialog, bool ok) {
  DialogBox* d = dialog;
  dialog = nullptr;
  if (d == nullptr || d->ended) return;
  Hold hold(*d);
  // The buttons are restored while their windows still exist.
  RestoreItems(*d);
  // Set before the window is closed, so that messages sent during closing reach no handler.
  d->ended = true;
  d->endedOk = ok;
  if (d->inList) TakeOffList(d);
  HWND window = d->window;
  if (window != 0 && ui::IsWindow(window)) {
    // The id is removed only if the window still carries this record's.
    if (FromId(ui::GetWindowLong(window, ui::DWL_USER)) == d) ui::SetWindowLong(window, ui::DWL_USER, 0);
    // A page is not closed here, because its window belongs to the property sheet.
    if (d->kind != kPage) ui::EndDialog(window, ok ? ui::IDOK : ui::IDCANCEL);
  }
}

void CloseAll() {
  Module& m = M();
  m.closing = true;
  // Dispose takes each record off the open list, so the loop runs over a copy.
  std::vector<DialogBox*> open = m.open;
  for (DialogBox* d : open) {
    DialogBox* self = d;
    Dispose(self, false);
  }
  m.open.clear();
}

bool Closing() { return M().closing; }

void DisableClose(DialogBox* dialog) {
  if (dialog != nullptr) dialog->closeAllowed = false;
}

// Handles the waiting messages without blocking. False means that the program was asked to end;
// reaching the limit gives true, and the rest waits for the next call.
bool PumpMessages(DialogBox* dialog) {
  ui::MSG msg;
  for (int n = 0; n < kPumpLimit && ui::PeekMessage(msg, 0, true); ++n) {
    if (msg.message == ui::WM_QUIT) {
      ui::PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that ends the program
      return false;
    }
    // Checked for each message, because the one before may have ended the dialog. IsDialogMessage
    // handles keys such as Tab and Enter, and what it takes must not be dispatched again.
    if (dialog != nullptr && InList(dialog) && dialog->window != 0 && ui::IsDialogMessage(dialog->window, msg)) {
      continue;
    }
    ui::TranslateMessage(msg);
    ui::DispatchMessage(msg);
  }
  return true;
}

bool IsDialogMessage(ui::MSG& msg, HWND window) { return ui::IsDialogMessage(window, msg); }

// The numbers passed to Append and AppendCommand here are the kinds that the dispatch switches
// test; a new kind needs a case there.
void OnMessageSimple(DialogBox& d, UINT message, SimpleProc proc) { Append(d, message, 1, std::move(proc)); }
void OnMessage(DialogBox& d, UINT message, DialogProc proc) { Append(d, message, 2, std::move(proc)); }
void OnMessageBool(DialogBox& d, UINT message, BoolProc proc) { Append(d, message, 3, std::move(proc)); }
void OnMessageParams(DialogBox& d, UINT message, ParamsProc proc) { Append(d, message, 4, std::move(proc)); }
void OnMessageLParam(DialogBox& d, UINT message, LParamProc proc) { Append(d, message, 5, std::move(proc)); }
// This handler writes the message result itself, where the other kinds have theirs derived from a
// bool or fixed at 1.
void OnMessageResult(DialogBox& d, UINT message, ResultProc proc) { Append(d, message, 9, std::move(proc)); }
void OnCharToItem(DialogBox& d, CharToItemProc proc) { Append(d, ui::WM_CHARTOITEM, 6, std::move(proc)); }
// The code shares the field that holds message numbers for the other kinds; kind 7 keeps
// DispatchMessage from taking it for one.
void OnPageNotify(DialogBox& d, int32_t code, PageNotifyProc proc) {
  Append(d, static_cast<UINT>(code), 7, std::move(proc));
}
void OnCommandSimple(DialogBox& d, int id, SimpleProc proc) { AppendCommand(d, id, 1, std::move(proc), 0); }
void OnCommand(DialogBox& d, int id, DialogProc proc) { AppendCommand(d, id, 2, std::move(proc), 0); }
void OnCommandBool(DialogBox& d, int id, BoolProc proc) { AppendCommand(d, id, 3, std::move(proc), 0); }
void OnNotify(DialogBox& d, int id, uint16_t code, BoolProc proc) { AppendCommand(d, id, 3, std::move(proc), code); }

// Only records the link. The item is subclassed at WM_INITDIALOG, so a link added after that is
// not picked up by this step; Free disposes of the button.
void AddLink(DialogBox& d, int item, std::string_view target) {
  d.subclassedItems.push_back(button::Create(button::kLink, item, true, target, ""));
}

// True when the command needs no further handling, which includes a dialog that ended during it.
bool DispatchCommand(DialogBox& d, WPARAM wParam, LPARAM lParam) {
  if (d.ended) return false;
  Hold hold(d);
  int id = ui::LOWORD(wParam);
  uint16_t code = ui::HIWORD(wParam);
  bool handled = false;
  for (const CommandNode& node : d.commandHandlers) {
    // Registration order matters: after OnCommand for item 5, an OnNotify for item 5 is never
    // reached, because the first node matches every code.
    if (node.id != id || (node.code != 0 && node.code != code)) continue;
    switch (node.kind) {
      case 1:
        std::get<SimpleProc>(node.proc)();
        handled = true;
        break;
      case 2:
        std::get<DialogProc>(node.proc)(d);
        handled = true;
        break;
      case 3:
        // A false answer passes the command on to defaultCommand, if there is one.
        handled = std::get<BoolProc>(node.proc)(d);
        break;
      default:
        break;
    }
    break;  // only the first matching node counts
  }
  if (d.ended) return true;  // the dialog ended: nothing of it is used any more
  if (!handled && d.defaultCommand) return d.defaultCommand(d, wParam, lParam);
  return handled;
}

// The return value says whether a handler was found, and result carries its answer, so a handler
// can answer 0 and still count as found. Only the first match runs.
bool DispatchMessage(DialogBox& d, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (d.ended) return false;
  Hold hold(d);
  for (const MessageNode& node : d.messageHandlers) {
    if (node.message != message || node.kind == 7) continue;
    switch (node.kind) {
      case 1:
        std::get<SimpleProc>(node.proc)();
        result = 1;
        break;
      case 2:
        std::get<DialogProc>(node.proc)(d);
        result = 1;
        break;
      case 3:
        result = std::get<BoolProc>(node.proc)(d) ? 1 : 0;
        break;
      case 4:
        result = std::get<ParamsProc>(node.proc)(d, wParam, lParam) ? 1 : 0;
        break;
      case 5:
        std::get<LParamProc>(node.proc)(lParam);
        result = 1;
        break;
      case 9:
        std::get<ResultProc>(node.proc)(d, wParam, lParam, result);
        break;
      default:
        // Kind 6, WM_CHARTOITEM: -1 asks the list box for its default action on the key.
        result = std::get<CharToItemProc>(node.proc)(d, ui::LOWORD(wParam), lParam) ? -1 : 0;
        break;
    }
    return true;
  }
  return false;
}

// result starts at 0, so a message whose handling is cut short counts as not handled.
intptr_t DialogManager(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  intptr_t result = 0;
  ExceptionReport::Guarded("DialogManager", [&] { result = Manager(window, message, wParam, lParam, false); });
  return result;
}

intptr_t PageManager(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  intptr_t result = 0;
  ExceptionReport::Guarded("DialogManager", [&] { result = Manager(window, message, wParam, lParam, true); });
  return result;
}

// Placements 1 to 5 refer to the owner's window and 6 to 10 to the screen; any other value leaves
// the dialog where it is.
void Place(DialogBox& d) {
  if (d.placement < 1 || d.placement > 10) return;
  ui::RECT reference;
  if (d.placement <= 5) {
    if (!ui::GetWindowRect(d.owner, reference)) return;
  } else {
    reference = ui::RECT{0, 0, ui::ScreenWidth(), ui::ScreenHeight()};
  }
  ui::RECT r;
  if (!ui::GetWindowRect(d.window, r)) return;
  int32_t w = r.right - r.left;
  int32_t h = r.bottom - r.top;
  int32_t x = 0, y = 0;
  // Halves by arithmetic shift: odd sizes lose the half towards minus infinity.
  switch ((d.placement - 1) % 5 + 1) {
    case 1:
      // A dialog 201 wide over a reference from 100 to 740 starts at 100 + 320 - 100 = 320.
      x = reference.left + ((reference.right - reference.left) >> 1) - (w >> 1);
      y = reference.top + ((reference.bottom - reference.top) >> 1) - (h >> 1);
      break;
    case 2:
      x = reference.right - kFrame - w;
      // Stays clear of the caption, the border and a menu bar: 19 + 4 + 19 = 42 pixels below the
      // top edge.
      y = reference.top + kCaption + kFrame + kMenu;
      break;
    case 3:
      x = reference.right - kFrame - w;
      y = reference.bottom - kFrame - h;
      break;
    case 4:
      x = reference.left + kFrame;
      y = reference.top + kCaption + kFrame + kMenu;
      break;
    case 5:
      x = reference.left + kFrame;
      y = reference.bottom - kFrame - h;
      break;
  }
  ui::MoveWindow(d.window, x, y, w, h, false);
}

// Needs d.window, so Manager calls it once the window is known; RestoreItems is its counterpart in
// Dispose.
void SubclassItems(DialogBox& d) {
  for (button::BitmapButton* b : d.subclassedItems) button::Subclass(d.window, *b);
}

void RestoreItems(DialogBox& d) {
  for (button::BitmapButton* b : d.subclassedItems) button::Restore(*b);
}

// A live reference: ending a dialog changes the list, so copy it before a loop that may do so.
const std::vector<DialogBox*>& OpenDialogs() { return M().open; }

bool IsOpen(const DialogBox* dialog) {
  const std::vector<DialogBox*>& open = M().open;
  return dialog != nullptr && std::find(open.begin(), open.end(), dialog) != open.end();
}

// For a variable that may outlive its dialog: gives the record only while it is open, and clears
// the variable either way.
DialogBox* TakeOpen(DialogBox*& dialog) {
  DialogBox* taken = IsOpen(dialog) ? dialog : nullptr;
  dialog = nullptr;
  return taken;
}

DialogBox* FromWindow(HWND window) {
  DialogBox* d = FromId(ui::GetWindowLong(window, ui::DWL_USER));
  return d != nullptr && !d->ended ? d : nullptr;
}

HWND GetItem(DialogBox& d, int id) { return ui::GetDlgItem(d.window, id); }

ProgressBarRecord* GetProgressBar(DialogBox& d, int id) { return ProgressBar::Create(GetItem(d, id)); }
void SetItemText(DialogBox& d, int id, std::string_view text) { ui::SetDlgItemText(d.window, id, text); }
void SetItemInt(DialogBox& d, int id, uint32_t value) { ui::SetDlgItemInt(d.window, id, value, false); }

void GetItemText(DialogBox& d, int id, std::string& text, size_t size) {
  text = ui::GetDlgItemText(d.window, id);
  if (size == 0) {
    text.clear();
  } else if (text.size() > size - 1) {
    text.resize(size - 1);
  }
}

void SetItemTextObject(DialogBox& d, int id, const TextRec* text) { SetItemText(d, id, Text::View(text)); }

// Item 0 stands for the dialog window itself, as in ShowItem.
void Focus(DialogBox& d, int id) { ui::SetFocus(id == 0 ? d.window : GetItem(d, id)); }

void ShowItem(DialogBox& d, int id, bool show) {
  // SW_SHOWNA shows the window without activating it, so the focus stays where it is.
  ui::ShowWindow(id == 0 ? d.window : GetItem(d, id), show ? ui::SW_SHOWNA : ui::SW_HIDE);
}

void EnableItem(DialogBox& d, int id, bool enable) {
  // For item 0 of a page the parent is meant, so the whole sheet is enabled or disabled.
  HWND target = id != 0 ? GetItem(d, id) : d.kind == kPage ? ui::GetParent(d.window) : d.window;
  ui::EnableWindow(target, enable);
}

void SetCheck(DialogBox& d, int id, bool check) {
  ui::CheckDlgButton(d.window, id, check ? ui::BST_CHECKED : ui::BST_UNCHECKED);
}

// A three-state button in its grey state counts as not checked.
bool IsChecked(DialogBox& d, int id) { return ui::IsDlgButtonChecked(d.window, id) == ui::BST_CHECKED; }

void CheckRadio(DialogBox& d, int first, int last, int checked) {
  ui::CheckRadioButton(d.window, first, last, checked);
}

void FindChecked(DialogBox& d, int first, int last, int& id) {
  // last is taken without being tested: with items 10 to 12 and none checked, id becomes 12.
  id = first;
  while (id < last && !IsChecked(d, id)) ++id;
}

void SetTitle(DialogBox& d, std::string_view text) { ui::SetWindowText(d.window, text); }

void SetData(DialogBox& d, int index, void* value) {
  // There are five places, 0 to 4; another index is ignored here and reads as null in GetData.
  if (index >= 0 && index < 5) d.data[index] = value;
}

void GetData(DialogBox& d, int index, void*& value) { value = index >= 0 && index < 5 ? d.data[index] : nullptr; }

HWND Window(const DialogBox& d) { return d.window; }

// Sent, not queued: the handler has run when this returns and may have ended the dialog, so d may
// be gone.
void PostUser(DialogBox& d, WPARAM value) { ui::SendMessage(d.window, ui::WM_USER + 1, value, 0); }

void SetPosition(DialogBox& d, int32_t x, int32_t y) {
  // A zero in either coordinate means no position: (0, 50) does not move the dialog.
  if (x == 0 || y == 0) return;
  ui::RECT r;
  if (!ui::GetWindowRect(d.window, r)) return;
  ui::MoveWindow(d.window, x, y, r.right - r.left, r.bottom - r.top, true);
}

void GetPosition(DialogBox& d, int32_t& x, int32_t& y) {
  ui::RECT r;
  ui::GetWindowRect(d.window, r);
  x = r.left;
  y = r.top;
}

// True for a folder, false for a file or no selection; path is filled for a file too, so an empty
// path tells those two apart.
bool SelectDirectoryItem(DialogBox& d, std::string& path, int listBox, size_t size) {
  path.clear();
  ui::HWND list = GetItem(d, listBox);
  ui::LRESULT index = ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0);
  if (index == ui::LB_ERR) return false;
  ui::LRESULT length = ui::SendMessage(list, ui::LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length <= 0) return false;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  const bool folder = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  // The list shows folders in brackets: "[docs]" becomes "docs/".
  if (folder) text = text.substr(1, text.size() - 2) + "/";
  path = size == 0 ? std::string() : text.substr(0, size - 1);
  return folder;
}

void TranslateDialog(uint32_t dialogId, DialogBox& d) {
  // Keys run over 1000 numbers from here. With language 3 and dialogId 12000 they are 3012000 to
  // 3012999, where 3012000 is the caption and 3012005 the text of item 5. dialogId must be a
  // multiple of 1000 for the remainder to be the item number.
  uint32_t base = static_cast<uint32_t>(Alert::Language()) * 1000000u + dialogId;
  for (uint32_t key = base; key <= base + 999; ++key) {
    std::string text;
    if (!Alert::TableText(key, text)) continue;
    int item = static_cast<int>(key % 1000);
    if (item == 0) {
      if (text.size() > kCaptionSize) text.resize(kCaptionSize);
      SetTitle(d, text);
    } else {
      SetItemText(d, item, text);
    }
  }
}

// ---- drawing wrappers ----

ui::HDC GetDC(HWND window) { return ui::GetDC(window); }
// Every GetDC needs this call with the same window.
void ReleaseDC(HWND window, ui::HDC dc) { ui::ReleaseDC(window, dc); }
int GetDeviceCaps(ui::HDC dc, int index) { return ui::GetDeviceCaps(dc, index); }

ui::HCURSOR LoadCursor(int index) {
  // Callers use the position as the cursor's number, from 1 for the arrow to 16 for the hand, so
  // the order must stay.
  static const uint32_t cursors[] = {ui::IDC_ARROW,    ui::IDC_IBEAM,    ui::IDC_WAIT,    ui::IDC_CROSS,
                                     ui::IDC_UPARROW,  ui::IDC_SIZE,     ui::IDC_ICON,    ui::IDC_SIZENWSE,
                                     ui::IDC_SIZENESW, ui::IDC_SIZEWE,   ui::IDC_SIZENS,  ui::IDC_SIZEALL,
                                     ui::IDC_NO,       ui::IDC_APPSTARTING, ui::IDC_HELP, ui::IDC_HAND};
  if (index < 1 || index > 16) return 0;
  return ui::LoadCursor(0, cursors[index - 1]);
}

// After true, EndPaint must follow with the same paint record.
bool BeginPaint(HWND window, ui::PAINTSTRUCT& paint) { return ui::BeginPaint(window, paint) != 0; }
void EndPaint(HWND window, const ui::PAINTSTRUCT& paint) { ui::EndPaint(window, paint); }
void FillRect(ui::HDC dc, const ui::RECT& rect, ui::HBRUSH brush) { ui::FillRect(dc, rect, brush); }
ui::HDC CreateCompatibleDC(ui::HDC dc) { return ui::CreateCompatibleDC(dc); }
void DeleteDC(ui::HDC dc) { ui::DeleteDC(dc); }
// The caller owns the bitmap and deletes it once it is no longer selected into a device context.
bool CreateCompatibleBitmap(ui::HDC dc, int32_t width, int32_t height, ui::HBITMAP& bitmap) {
  bitmap = ui::CreateCompatibleBitmap(dc, width, height);
  return bitmap != 0;
}
int SetMapMode(ui::HDC dc, int mode) { return ui::SetMapMode(dc, mode); }
int GetMapMode(ui::HDC dc) { return ui::GetMapMode(dc); }
// Gives the object that was selected before; select it back before deleting the new one or its
// device context.
ui::HGDIOBJ SelectObject(ui::HDC dc, ui::HGDIOBJ object) { return ui::SelectObject(dc, object); }
void MoveTo(ui::HDC dc, int32_t x, int32_t y) { ui::MoveToEx(dc, x, y, nullptr); }
void LineTo(ui::HDC dc, int32_t x, int32_t y) { ui::LineTo(dc, x, y); }
void BitBlt(ui::HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, ui::HDC source, int32_t sx, int32_t sy,
            uint32_t rop) {
  ui::BitBlt(dest, x, y, width, height, source, sx, sy, rop);
}
// The height comes before the width in the parameters; both are 0 when measuring fails.
void TextExtent(ui::HDC dc, std::string_view text, int32_t& height, int32_t& width) {
  ui::SIZE size;
  if (!ui::GetTextExtentPoint(dc, text, size)) size = ui::SIZE{};
  height = size.cy;
  width = size.cx;
}
void Rectangle(ui::HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  ui::Rectangle(dc, left, top, right, bottom);
}
void TextOut(ui::HDC dc, int32_t x, int32_t y, std::string_view text) { ui::TextOut(dc, x, y, text); }
// Converts exactly two points, enough for the opposite corners of a rectangle.
void DPtoLP(ui::HDC dc, ui::POINT points[2]) { ui::DPtoLP(dc, points, 2); }

}  // namespace Dialog
