// Setup's progress indicator: a small modeless window with two bars that
// fill from the bottom, the left one a step per file group, the right one a
// step per file of the current group.
#pragma once

namespace Indicator {

// Opens the window (dialog "INDICATOR" with the bar frames 202 and 203);
// the bars' height and width are measured from frame 202.
void Open();
// Left bar: n steps, none done.
void SetGroups(int n);
void StepGroup();
// Right bar: n steps, none done, its inside cleared light grey.
void SetFiles(int n);
void StepFile();
// The installation is over; the window ends with Setup's main window.
void Close();

}  // namespace Indicator
