// Context help of dialog controls and the program's help pages.
#pragma once

#include <string_view>

#include "platform/ui/core/Controls.h"

namespace HtmlHelp {

// Module start: the program's help file, "help/<program>.htm" beside it.
void Init();
// The string resource whose id is the control's help context, in a popup
// at the mouse; an empty or missing text shows nothing.
void ShowPopup(const ui::HELPINFO& helpInfo);
// The help file; when it cannot be shown, opened with the shell; when that
// fails too, the warning "Sorry, help is not available.".
void ShowHelp();
// The topic "html/<name>.htm" of the help pages.
void ShowTopic(std::string_view name);

}  // namespace HtmlHelp
