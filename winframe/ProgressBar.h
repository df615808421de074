// A progress-bar control driven by counting steps: the control is set only
// as often as its range needs (every step up to 10,000 steps, else every
// thousandth of the range).
#pragma once

#include <cstdint>

#include "platform/ui/core/Types.h"

struct ProgressBarRecord {
  ui::HWND control = 0;
  uint32_t count = 0;  // steps so far
  uint32_t scale = 1;  // steps between two settings of the control
  uint32_t shown = 0;  // the position set last
  uint32_t reserved = 0;
};

namespace ProgressBar {

// Ranges above this many steps are shown in thousandths.
inline constexpr uint32_t kFineSteps = 10000;

ProgressBarRecord* Create(ui::HWND control);
void Dispose(ProgressBarRecord*& record);
// Back to 0 with the range 0..steps.
void SetRange(ProgressBarRecord* record, uint32_t steps);
void Reset(ProgressBarRecord* record);
void Step(ProgressBarRecord* record);

}  // namespace ProgressBar
