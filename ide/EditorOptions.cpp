/*
 * Keeps the editor's settings and the two debug switches in one process-wide State, and passes
 * changes on to the windows, menu, toolbar and compiler. Init wipes that state, so it belongs
 * before Load, which fills the settings from the registry; ApplyFont then makes the font from
 * them, and Save writes them back. A switch changes through its toggle, which keeps the two from
 * staying on together. Change shows a property sheet whose handlers alter the live settings, and
 * restores a snapshot when the sheet is not confirmed.
 */
#include "ide/EditorOptions.h"

#include <algorithm>
#include <functional>

#include "compiler/WFcompiler.h"
#include "ide/FrameToolbar.h"
#include "ide/model/WrenfoldText.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/CustomColors.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/PropertySheet.h"
#include "winframe/RecentFiles.h"
#include "winframe/Registry.h"
#include "winframe/TextWindow.h"

namespace EditorOptions {

// Indexed by ColourIndex, so the order must match the enum. The strings also name the registry
// values: after a rename, Load would no longer find the colour stored under the old name.
const char* const kColourNames[kColourCount] = {"Keywords", "Variables", "Strings", "Remarks",
                                                "Errors",   "Basic",     "Meta"};

namespace {

constexpr size_t kAuthorLength = 40;  // the Options dialog's field width
constexpr size_t kFontNameLength = 40;  // a font family name as the settings keep it
constexpr ui::UINT kIncludeDebugCommand = 44;
constexpr ui::UINT kSkipDebugCommand = 45;

struct State {
  Settings settings;
  bool includeDebug = false;
  bool skipDebug = false;
};

State& S() {
  // Lives for the process: the options as read and set, and the debug switches; Init resets it.
  static State state;
  return state;
}

// Shows a switch on the menu and the toolbar, and hands it to the compiler.
void ShowSwitch(ui::UINT command, bool on) {
  ui::HMENU menu = MainWindow::Menu();
  if (menu != 0) ui::CheckMenuItem(menu, command, on ? ui::MF_CHECKED : ui::MF_UNCHECKED);
  FrameToolbar::Press(command, on);
  // Both flags are handed over whichever one changed, so a toggle must set its flag before it
  // calls here.
  WFcompiler::SetSkipDebug(S().skipDebug);
  WFcompiler::SetIncludeDebug(S().includeDebug);
}

// Every text window below window gets the program's font anew.
void BroadcastFont(ui::HWND window) {
  ui::EnumChildWindows(window, [](ui::HWND child) {
    if (ui::GetClassName(child) == TextWindow::kClassName) TextWindow::FontChanged(child);
    BroadcastFont(child);
    return true;
  });
}

// Marks the windows below the frame for repainting, so that they are drawn with the new colours.
// The lambda calls itself, which is why it is a named std::function captured by reference.
void RepaintAll() {
  ui::HWND frame = MainWindow::Handle();
  std::function<void(ui::HWND)> repaint = [&](ui::HWND window) {
    ui::EnumChildWindows(window, [&](ui::HWND child) {
      ui::InvalidateRect(child, nullptr, true);
      repaint(child);
      return true;
    });
  };
  if (frame != 0) repaint(frame);
}

// The program's font made from the settings, given to every text window.
void MakeFont() {
  Settings& s = S().settings;
  RecentFiles::SetFont(s.fontName, s.fontSize, static_cast<uint8_t>(s.charSet));
  // Before the frame exists there is no window to tell, but the font has already been set above.
  if (MainWindow::Handle() != 0) BroadcastFont(MainWindow::Handle());
}

// The settings take the program's current font.
void TakeFont() {
  std::string face;
  int32_t height;
  uint8_t charSet;
  RecentFiles::GetFont(face, height, charSet);
  Settings& s = S().settings;
  // Cut to the same length as in Load, so that a saved name is not shortened when it is read back.
  s.fontName = face.substr(0, kFontNameLength);
  s.fontSize = height;
  s.charSet = charSet;
}

}  // namespace

void Init() { S() = State{}; }
Settings& Current() { return S().settings; }

void Load() {
  Settings& s = S().settings;
  // Begin from the defaults: the colour loop below passes each default as the fallback for its
  // registry value.
  s = Settings{};
  Registry::ReadSetting("", "Author", "", s.author);
  // The minimum makes this shorten only: 50 bytes become 40, while 10 stay 10 and are not padded.
  s.author.resize(std::min(s.author.size(), kAuthorLength));
  Registry::ReadSetting("Font", "Name", "Courier New", s.fontName);
  s.fontName.resize(std::min(s.fontName.size(), kFontNameLength));
  s.fontSize = Registry::ReadIntegerSetting("Font", "Size", -13);
  s.charSet = Registry::ReadIntegerSetting("Font", "CharSet", 0);
  s.useColour = Registry::ReadBool("Colors", "Use color", true);
  for (int i = 0; i < kColourCount; ++i) {
    std::string text;
    Registry::ReadSetting("Colors", kColourNames[i], WrenfoldText::ColourText(s.colours[i]), text);
    s.colours[i] = WrenfoldText::ParseColour(text);
  }
}

// The debug switches are not written, so they last only as long as the process.
void Save() {
  const Settings& s = S().settings;
  Registry::WriteWindowPlacement("");
  Registry::WriteSetting("", "Author", s.author);
  Registry::WriteSetting("Font", "Name", s.fontName);
  Registry::WriteIntegerSetting("Font", "Size", s.fontSize);
  Registry::WriteIntegerSetting("Font", "CharSet", s.charSet);
  Registry::WriteBool("Colors", "Use color", s.useColour);
  for (int i = 0; i < kColourCount; ++i) {
    Registry::WriteSetting("Colors", kColourNames[i], WrenfoldText::ColourText(s.colours[i]));
  }
}

void ApplyFont() {
  // An empty name stands for the ANSI font; the program's current font is then left as it is.
  if (!S().settings.fontName.empty()) MakeFont();
}

void ToggleIncludeDebug() {
  State& st = S();
  st.includeDebug = !st.includeDebug;
  ShowSwitch(kIncludeDebugCommand, st.includeDebug);
  // If both are now on, the nested call clears skipDebug and shows that. It then finds its own
  // condition false, so the two toggles do not call each other endlessly. This relies on each flag
  // being inverted before the check.
  if (st.includeDebug && st.skipDebug) ToggleSkipDebug();
}

void ToggleSkipDebug() {
  State& st = S();
  st.skipDebug = !st.skipDebug;
  ShowSwitch(kSkipDebugCommand, st.skipDebug);
  if (st.includeDebug && st.skipDebug) ToggleIncludeDebug();
}

void SetIncludeDebug(bool on) {
  // Going through the toggle keeps the exclusion: turning this on also turns skipDebug off. The
  // comparison stops a repeated call from flipping the switch back.
  if (S().includeDebug != on) ToggleIncludeDebug();
}
void SetSkipDebug(bool on) {
  if (S().skipDebug != on) ToggleSkipDebug();
}
bool IncludeDebug() { return S().includeDebug; }
bool SkipDebug() { return S().skipDebug; }

// ---- the options sheet ----

namespace {

constexpr int kAuthorEdit = 200;
constexpr int kUseColour = 209;
constexpr int kFirstColourButton = 210;  // 210..216 in the order of ColourIndex
constexpr int kAnsiFont = 249;
constexpr int kSelectFont = 246;

// Runs when the page is shown and when the box is clicked. Clearing the box only enables the font
// button; the font stays until another is chosen there.
void SetAnsi(Dialog::DialogBox& page, bool ansi) {
  Dialog::EnableItem(page, kSelectFont, !ansi);
  if (ansi) {
    RecentFiles::DefaultFont();
    TakeFont();
    MakeFont();
  }
}

void DrawColourButton(Dialog::DialogBox&, ui::WPARAM, ui::LPARAM lParam) {
  auto* item = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
  if (item == nullptr) return;
  // Button 213 gives index 3, the remarks colour. Controls outside 210..216 are left undrawn.
  int index = static_cast<int>(item->CtlID) - kFirstColourButton;
  if (index < 0 || index >= kColourCount) return;
  ui::HDC dc = static_cast<ui::HDC>(item->hDC);
  ui::RECT r = item->rcItem;
  // FillRect leaves out the right and bottom edges, so the copy is grown by one pixel; the text
  // keeps the item's own corner.
  r.right += 1;
  r.bottom += 1;
  ui::FillRect(dc, r, ui::GetStockObject(ui::LTGRAY_BRUSH));
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::SetTextColor(dc, S().settings.colours[index]);
  ui::TextOut(dc, item->rcItem.left, item->rcItem.top, ui::GetWindowText(item->hwndItem));
}

void ChooseColour(Dialog::DialogBox& page, int index) {
  ui::HWND window = Dialog::Window(page);
  // The page is locked while the chooser is open and must be unlocked before either return, or it
  // would stay unusable.
  ui::EnableWindow(window, false);
  // The chooser gets a copy, so cancelling leaves the setting untouched.
  ui::COLORREF colour = S().settings.colours[index];
  bool chosen = CustomColors::Choose(colour);
  ui::EnableWindow(window, true);
  if (!chosen) return;
  S().settings.colours[index] = colour;
  ui::InvalidateRect(Dialog::GetItem(page, kFirstColourButton + index), nullptr, true);
  RepaintAll();
}

void BuildPage(Dialog::DialogBox& page) {
  Dialog::OnPageNotify(page, ui::PSN_SETACTIVE, [](Dialog::DialogBox& p) {
    Settings& s = S().settings;
    Dialog::SetCheck(p, kUseColour, s.useColour);
    Dialog::SetItemText(p, kAuthorEdit, s.author);
    bool ansi = s.fontName.empty();
    SetAnsi(p, ansi);
    Dialog::SetCheck(p, kAnsiFont, ansi);
  });
  Dialog::OnPageNotify(page, ui::PSN_KILLACTIVE, [](Dialog::DialogBox& p) {
    if (Dialog::IsChecked(p, kAnsiFont)) RecentFiles::DefaultFont();
    // The author is taken over only when the page is left or the sheet confirmed, not at each
    // keystroke. The limit of 41 leaves room for a terminator after 40 characters.
    Dialog::GetItemText(p, kAuthorEdit, S().settings.author, kAuthorLength + 1);
  });
  Dialog::OnCommand(page, kUseColour, [](Dialog::DialogBox& p) {
    Settings& s = S().settings;
    // The setting is flipped and the box then set from it, so the two agree whether or not the
    // click changed the box itself.
    s.useColour = !s.useColour;
    RepaintAll();
    Dialog::SetCheck(p, kUseColour, s.useColour);
  });
  for (int i = 0; i < kColourCount; ++i) {
    // i is captured by value, because the handler runs after the loop has ended.
    Dialog::OnCommand(page, kFirstColourButton + i, [i](Dialog::DialogBox& p) { ChooseColour(p, i); });
  }
  Dialog::OnCommand(page, kAnsiFont, [](Dialog::DialogBox& p) { SetAnsi(p, Dialog::IsChecked(p, kAnsiFont)); });
  Dialog::OnCommand(page, kSelectFont, [](Dialog::DialogBox&) {
    if (!RecentFiles::ChooseFixedFont()) return;
    TakeFont();
    MakeFont();
  });
  Dialog::OnMessageParams(page, ui::WM_DRAWITEM, [](Dialog::DialogBox& p, ui::WPARAM w, ui::LPARAM l) {
    DrawColourButton(p, w, l);
    return true;
  });
}

}  // namespace

void Change() {
  // A full copy, since the page's handlers write into the live settings while the sheet is open.
  const Settings snapshot = S().settings;
  PropertySheet::SheetRec* sheet = nullptr;
  if (!PropertySheet::Create(sheet, 1)) return;
  Dialog::DialogBox* page = nullptr;
  if (PropertySheet::AddPage(*sheet, page, "EDITOR", "Editor", "")) {
    BuildPage(*page);
    if (!PropertySheet::Show(*sheet, "Options...", 0, 0)) {
      Settings& s = S().settings;
      for (int i = 0; i < kColourCount; ++i) s.colours[i] = snapshot.colours[i];
      s.author = snapshot.author;
      s.useColour = snapshot.useColour;
      // MakeFont reaches every text window, so it is skipped when name and size are unchanged. The
      // font fields go back before the call, because it reads them from the settings.
      if (s.fontSize != snapshot.fontSize || s.fontName != snapshot.fontName) {
        s.fontName = snapshot.fontName;
        s.fontSize = snapshot.fontSize;
        s.charSet = snapshot.charSet;
        MakeFont();
      }
      s.charSet = snapshot.charSet;
      RepaintAll();
    }
  }
  PropertySheet::Dispose(sheet);
}

}  // namespace EditorOptions
