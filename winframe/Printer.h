// The program's print-dialog record: the printer the user chose last is
// offered again. A program prints with ui::PrintDlg(Printer::Record())
// and the context it returns (platform/ui/core/Print.h).
#pragma once

#include "platform/ui/core/Print.h"

namespace Printer {

// A new record: owner the main window, no printer chosen, a context
// returned, no page numbers, no selection, no print-to-file box, pages 1
// to 1, one copy.
void Init();
// Frees the record with the printer chosen.
void Terminate();
// The record (its owner the main window as it is now).
ui::PRINTDLG& Record();

}  // namespace Printer
