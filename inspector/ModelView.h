// The windows of the main window's model commands: the model chooser
// "REMOTEMODELS", the statistics dialog "STATISTICS" (a wait dialog with
// Stop), the Test task dialog "SELECTTASK", and the command handlers of
// the File and VARN menus (New, Open, the recent models, Backup, Restore,
// Statistics, Reload VVMs, Test task).
#pragma once

#include "inspector/core/ModelCommands.h"

namespace AWindow {
struct FrameWindow;
}
namespace Dialog {
struct DialogBox;
}

namespace ModelView {

// Registers the commands 1 to 8, 11 to 14, 16, 21 and 22 on the frame.
void AddCommands(AWindow::FrameWindow& frame);

// The model chooser bound to the state (modal, or modeless for a look at
// it); the caller runs it with Dialog::Execute.
Dialog::DialogBox* CreateChooser(ModelCommands::Chooser& chooser, bool modeless);
// Runs it modally; true when it ended with a name (chooser.name).
bool RunChooser(ModelCommands::Chooser& chooser);

// Command 16 on the current model: the dialog opened, the counts and the
// walk shown in it, then Stop becomes Close and the dialog stays until
// it is pressed.
void Statistics();
// Its steps: the dialog (nullptr when it could not be made), the counts
// and the walk shown in it until the end, Stop, or the dialog's end.
// True when the walk reached its end.
Dialog::DialogBox* OpenStatistics();
bool RunStatistics(Dialog::DialogBox*& dialog, const NodeQuery::ModelRef& model,
                   ModelCommands::Statistics& statistics);
// Every count of the statistics into the dialog's items.
void ShowStatistics(Dialog::DialogBox& dialog, const ModelCommands::Statistics& statistics);

// Command 22; true when it ended with "Ok" (no task is run).
bool TestTask();

}  // namespace ModelView
