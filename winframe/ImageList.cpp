/*
 * Adds a bitmap resource to an image list, freeing the loaded bitmap afterwards whether or not the
 * add succeeded.
 */
#include "winframe/ImageList.h"

#include "platform/ui/core/Menu.h"

namespace ImageList {

int AddMasked(ui::HIMAGELIST imageList, std::string_view name) {
  ui::HBITMAP bitmap = ui::LoadBitmap(ui::ResourceInstance(), name);
  if (bitmap == 0) return -1;
  int first = ui::ImageList_Add(imageList, bitmap, kMaskColor);
  ui::DeleteObject(bitmap);
  return first;
}

}  // namespace ImageList
