// The answer dialog "DISPLAYANSWER": a task's answer as a tree of items
// (AnswerList) in an owner-drawn list, titled by the caller. "Ok" ends it
// with the selected item's node chosen, "&Stop" ends it without; "&Copy"
// puts every item on the clipboard as a line of its level in tabs and its
// name. Each dialog opens where the previous one was closed.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/Basics.h"

struct NListRec;

namespace AnswerDialog {

inline constexpr int kList = 110;
inline constexpr int kCopy = 113;
// Titles are cut to this many characters.
inline constexpr size_t kTitleSize = 80;

// Makes the dialog the select dialog's choice among several found nodes.
void Init();
// Shows the answer; false when "&Stop" ended the dialog.
bool Show(const NListRec& answer, std::string_view title);
// Selection mode: the item whose node has the preselected name is
// selected (else the first), and a double click chooses as "Ok" does. True
// with the chosen node.
bool Choose(Ident& node, const NListRec& answer, std::string_view preselect, std::string_view title);
// Forgets the position (tests).
void Reset();

}  // namespace AnswerDialog
