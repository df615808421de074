// The indicator's bars, for its tests.
#pragma once

#include <cstdint>

#include "platform/ui/core/Types.h"

namespace Indicator {

inline constexpr int kGroupFrame = 202;
inline constexpr int kFileFrame = 203;
// The class of the two bar frames: a frame drawn around a client area in
// which the bars are drawn.
inline constexpr const char* kFrameClass = "IndicatorFrame";

struct Bar {
  int n = 0;     // steps
  int k = 0;     // steps done
  int32_t y = 0;  // the next line to draw, from the bottom up
};

struct State {
  ui::HWND window = 0;
  int32_t height = 0;  // client height of the frames
  int32_t width = 0;
  Bar groups;
  Bar files;
};

State& S();

}  // namespace Indicator
