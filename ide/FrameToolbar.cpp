/*
 * Builds the frame's toolbar from a fixed table and changes its buttons by command number. Create
 * makes the window first and then gives it three image lists; the handle it keeps is what the
 * other functions work on. Each of them goes through Handle, so before Create, after Clear or once
 * the window is gone they do nothing or return 0.
 */
#include "ide/FrameToolbar.h"

#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/WinUtil.h"

namespace FrameToolbar {

namespace {

constexpr int kImages = 12;
constexpr int32_t kImageSize = 26;  // pixels of a toolbar image, as drawn
// The position of a name here is the image number in kEntries: "Compile" is 6, the button of
// command 41. A change of order must be made in both.
constexpr const char* kImageNames[kImages] = {"New",   "Open",  "Save",  "Cut",        "Copy",     "Paste",
                                              "Compile", "Debug", "Skip", "Horizontal", "Vertical", "Cascade"};

// The main window's toolbar: made by Create, lives with its window; Clear forgets it.
ui::HWND toolbar = 0;

// The images go in by the order of kImageNames, so that an image number fits the button. The
// suffix picks the set: with "Hot", image 0 is the bitmap "NewHot".
ui::HIMAGELIST MakeList(const char* suffix, bool disabled) {
  ui::HIMAGELIST list = Alert::CreateImageList(kImageSize, kImageSize, ui::ILC_COLOR4, false, kImages);
  for (int i = 0; i < kImages; ++i) {
    Alert::AddBitmap(list, disabled ? std::string("Disabled") : std::string(kImageNames[i]) + suffix);
  }
  return list;
}

}  // namespace

ui::HWND Create(ui::HWND frame) {
  struct Entry {
    int32_t image;  // -1: a separator
    int32_t command;
    uint8_t state;
  };
  constexpr uint8_t kOn = ui::TBSTATE_ENABLED;
  // Buttons in this state need only Show to become usable. Save, command 14, starts hidden without
  // the enabled bit, so it needs Enable as well.
  constexpr uint8_t kHidden = ui::TBSTATE_ENABLED | ui::TBSTATE_HIDDEN;
  static constexpr Entry kEntries[] = {
      {0, 12, kOn},      {1, 13, kOn},      {2, 14, ui::TBSTATE_HIDDEN}, {-1, 0, 0},
      {3, 21, kHidden},  {4, 22, kHidden},  {5, 23, kHidden},          {-1, 0, 0},
      {6, 41, kHidden},  {7, 44, kHidden},  {8, 45, kHidden},          {-1, 0, 0},
      {9, 81, kHidden},  {10, 82, kHidden}, {11, 83, kHidden},
  };
  std::vector<ui::TBBUTTON> buttons;
  for (const Entry& e : kEntries) {
    ui::TBBUTTON b;
    if (e.image < 0) {
      WinUtil::InitToolSeparator(b);
    } else {
      WinUtil::InitToolButton(b, e.image, e.command, e.state);
      b.iString = -1;  // no button texts
    }
    buttons.push_back(b);
  }
  toolbar = WinUtil::CreateToolbar(frame, ui::TBSTYLE_FLAT, 0, buttons);
  if (toolbar == 0) return 0;
  WinUtil::SetToolbarImages(toolbar, 0, MakeList("", false));
  WinUtil::SetToolbarImages(toolbar, 1, MakeList("Hot", false));
  WinUtil::SetToolbarImages(toolbar, 2, MakeList("", true));
  return toolbar;
}

// Asks the system whether the window still exists, so a handle left from a destroyed toolbar
// counts as none even before Clear is called.
ui::HWND Handle() { return ui::IsWindow(toolbar) ? toolbar : 0; }
void Clear() { toolbar = 0; }
int32_t Height() { return Handle() != 0 ? WinUtil::ToolbarHeight(toolbar) : 0; }

void Press(ui::UINT command, bool pressed) {
  if (Handle() != 0) ui::SendMessage(toolbar, ui::TB_PRESSBUTTON, command, pressed ? 1 : 0);
}
void Enable(ui::UINT command, bool enabled) {
  if (Handle() != 0) ui::SendMessage(toolbar, ui::TB_ENABLEBUTTON, command, enabled ? 1 : 0);
}
void Show(ui::UINT command, bool shown) {
  // The message takes the opposite sense, 1 to hide, so shown is turned round.
  if (Handle() != 0) ui::SendMessage(toolbar, ui::TB_HIDEBUTTON, command, shown ? 0 : 1);
}

}  // namespace FrameToolbar
