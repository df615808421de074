/*
 * Runs the colour chooser for the main window with one table of custom colours that lasts for the
 * process.
 */
#include "winframe/CustomColors.h"

#include <algorithm>

#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/WinUtil.h"

namespace CustomColors {
namespace {

ui::COLORREF* Table() {
  // Lives for the process: the custom colours the user last chose; Init makes them white.
  static ui::COLORREF colours[kCount];
  return colours;
}

}  // namespace

// Until this runs the static table is all zero, which is black.
void Init() { std::fill(Table(), Table() + kCount, ui::RGB(255, 255, 255)); }

bool Choose(ui::COLORREF& colour) {
  ui::ChooserRequest request;
  request.kind = ui::ChooserKind::Color;
  request.owner = MainWindow::Handle();
  request.color = colour;
  // The chooser works on a copy, so a cancelled choice leaves both the table and the caller's
  // colour unchanged.
  std::copy(Table(), Table() + kCount, request.customColors);
  bool chosen = WinUtil::RunChooser(request, request.owner);
  if (!chosen) return false;
  std::copy(request.customColors, request.customColors + kCount, Table());
  colour = request.color;
  return true;
}

const ui::COLORREF* Colors() { return Table(); }

}  // namespace CustomColors
