// Context help of dialog controls and the program's help pages.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/core/Controls.h"

namespace HtmlHelp {

// Module start: the program's help file, "help/<program>.htm" in the
// program's folder; program is the program file's name (empty: the name
// of the running program).
void Init(std::string_view program = {});
const std::string& HelpFile();
// The string resource whose id is the control's help context, in a popup
// at the mouse; an empty or missing text shows nothing.
void ShowPopup(const ui::HELPINFO& helpInfo);
// The help file; when it cannot be shown, opened with the shell; when that
// fails too, the warning "Sorry, help is not available.".
void ShowHelp();
// The topic "html/<name>.htm" beside the help file; a topic without a
// page of its own shows the help file (ShowHelp).
void ShowTopic(std::string_view name);

}  // namespace HtmlHelp
