/*
 * Counts steps and moves a progress bar control, sending a message only when the position has
 * advanced far enough. SetRange comes before stepping, since it resets the count and sets the
 * spacing that Step compares against.
 */
#include "winframe/ProgressBar.h"

#include "foundation/Memory.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Window.h"

namespace ProgressBar {
namespace {

void Show(ProgressBarRecord* record, uint32_t position) {
  record->shown = position;
  ui::SendMessage(record->control, ui::PBM_SETPOS, position, 0);
}

}  // namespace

ProgressBarRecord* Create(ui::HWND control) {
  auto record = Memory::New<ProgressBarRecord>();
  record->control = control;
  return record.release();
}

void Dispose(ProgressBarRecord*& record) { Memory::Delete(record); }

void Reset(ProgressBarRecord* record) {
  if (record == nullptr) return;
  record->count = 0;
  Show(record, 0);
}

void SetRange(ProgressBarRecord* record, uint32_t steps) {
  if (record == nullptr) return;
  Reset(record);
  // For example, 50,000 steps give a scale of 50, so Step moves the bar at 50, 100 and so on; up
  // to 10,000 steps each one shows.
  record->scale = steps <= kFineSteps ? 1 : steps / 1000;
  ui::SendMessage(record->control, ui::PBM_SETRANGE32, 0, static_cast<ui::LPARAM>(steps));
  ui::SendMessage(record->control, ui::PBM_SETSTEP, 1, 0);
}

void Step(ProgressBarRecord* record) {
  if (record == nullptr) return;
  ++record->count;
  if (record->scale <= 1 || record->count >= record->shown + record->scale) Show(record, record->count);
}

}  // namespace ProgressBar
