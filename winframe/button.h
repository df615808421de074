// Dialog controls that draw themselves: link labels (kind 2), which show
// their text as a link and open their target with the shell when clicked.
// A record is kept as the control's window property "INFO" while the
// control is subclassed; the dialog that registered it frees it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace button {

inline constexpr int kPicture = 0;
inline constexpr int kBitmapButton = 1;
inline constexpr int kLink = 2;
// The colour of link texts.
inline constexpr ui::COLORREF kLinkColor = ui::RGB(0, 0, 255);

struct BitmapButton {
  int kind = kLink;
  int id = 0;
  bool pressed = false;
  bool drawnDown = false;
  bool enabled = true;
  ui::HBITMAP normal = 0;
  ui::HBITMAP second = 0;
  ui::HWND control = 0;
  ui::WNDPROC previous = nullptr;
  ui::RECT bitmap;  // left, top, width, height inside the control
  ui::HDC dc = 0;
  ui::HWND dialog = 0;
  std::string target;  // 260 characters; empty: the control's own text
};

// Loads the named bitmaps (a missing one stays 0); a link keeps the first
// name as its target.
BitmapButton* Create(int kind, int id, bool enabled, std::string_view bitmap, std::string_view secondBitmap);
// Finds the control in the dialog, installs the kind's procedure and
// keeps the record as the property "INFO". False when the control is not
// there.
bool Subclass(ui::HWND dialogWindow, BitmapButton& record);
// Puts the previous procedure back.
void Restore(BitmapButton& record);
// Deletes both bitmaps and frees the record.
void Dispose(BitmapButton*& record);
ui::HBRUSH SystemColorBrush(int index);

// The link procedure, for tests.
ui::LRESULT LinkProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);

}  // namespace button
