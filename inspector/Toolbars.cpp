/*
 * Builds a toolbar from a list of buttons: each bitmap is added to one image list, and the
 * button's entry refers to it by position.
 */
#include "inspector/Toolbars.h"

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "winframe/WinUtil.h"

namespace Toolbars {

namespace {

constexpr int32_t kImageSize = 26;  // pixels of a toolbar image, as drawn
// The images' background, shown as the toolbar's own.
constexpr ui::COLORREF kTransparent = ui::RGB(192, 192, 192);

}  // namespace

ui::HWND Create(ui::HWND parent, const std::vector<Button>& buttons, ui::HIMAGELIST& images) {
  images = ui::ImageList_Create(kImageSize, kImageSize, ui::ILC_COLOR4 | ui::ILC_MASK,
                                               static_cast<int>(buttons.size()), 0);
  std::vector<ui::TBBUTTON> entries;
  int32_t image = 0;
  for (const Button& button : buttons) {
    ui::TBBUTTON entry;
    // A separator uses no image number: with New, a separator and Cut, Cut gets image 1.
    if (button.first.empty()) {
      WinUtil::InitToolSeparator(entry);
    } else {
      ui::HBITMAP bitmap = ui::LoadBitmap(ui::kProgramInstance, button.first);
      ui::ImageList_Add(images, bitmap, kTransparent);
      // The image list holds its own copy, so the bitmap is released at once.
      ui::DeleteObject(bitmap);
      WinUtil::InitToolButton(entry, image++, button.second, ui::TBSTATE_ENABLED);
    }
    entries.push_back(entry);
  }
  ui::HWND toolbar = WinUtil::CreateToolbar(parent, ui::TBSTYLE_FLAT, 0, entries);
  // Without a toolbar the image list still goes to the caller.
  if (toolbar != 0) WinUtil::SetToolbarImages(toolbar, 0, images);
  return toolbar;
}

}  // namespace Toolbars
