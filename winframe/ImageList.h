// Image lists of toolbar pictures with the mask colour light grey.
#pragma once

#include <string_view>

#include "platform/ui/core/Gdi.h"

namespace ImageList {

inline constexpr ui::COLORREF kMaskColor = ui::RGB(192, 192, 192);

// Loads a bitmap resource and adds its images with kMaskColor as the
// transparent colour; the first's index, -1 on failure.
int AddMasked(ui::HIMAGELIST imageList, std::string_view name);

}  // namespace ImageList
