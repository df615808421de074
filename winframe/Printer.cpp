#include "winframe/Printer.h"

#include <memory>

#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"

namespace Printer {
namespace {

std::unique_ptr<ui::PRINTDLG>& Held() {
  // Lives for the process: the printer choices, made by Init or first use; Terminate frees them.
  static std::unique_ptr<ui::PRINTDLG> record;
  return record;
}

}  // namespace

void Init() {
  auto record = std::make_unique<ui::PRINTDLG>();
  record->lStructSize = 66;
  record->hwndOwner = MainWindow::Handle();
  record->Flags = ui::PD_HIDEPRINTTOFILE | ui::PD_RETURNDC | ui::PD_NOPAGENUMS | ui::PD_NOSELECTION;
  record->nFromPage = record->nToPage = record->nMinPage = record->nMaxPage = 1;
  record->nCopies = 1;
  Held() = std::move(record);
}

void Terminate() { Held().reset(); }

ui::PRINTDLG& Record() {
  if (Held() == nullptr) Init();
  ui::PRINTDLG& record = *Held();
  if (record.hwndOwner == 0 || !ui::IsWindow(record.hwndOwner)) record.hwndOwner = MainWindow::Handle();
  return record;
}

}  // namespace Printer
