// The name dialog ("CHANGENAME"): one multi-line edit in which the user
// types a name. The window is the view's; it installs the procedure that
// runs it, and until then (and in tests) every question is cancelled.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace NameDialog {

// Shows text in the edit under the title (empty: the caption "Node...");
// true with the edit's text on "&Ok", false on "Cancel".
using Asker = std::function<bool(std::string& text, std::string_view title)>;
// Installs the procedure; answers the one installed before.
Asker Install(Asker asker);

bool Ask(std::string& text, std::string_view title);

}  // namespace NameDialog
