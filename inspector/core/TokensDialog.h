// Matching tokens: the words of a text are sent to the knowledge module
// Tokens (matchNodes, or matchTexts for text values), and the names it
// answers are offered in the "Tokens" dialog, each distinct name once. The
// entries the user selects replace the text, joined with a blank.
//
// The dialog is the view's: it installs the procedure that shows the
// names; until then (and in tests) nothing is chosen.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/core/NodeQuery.h"

namespace TokensDialog {

// Offers the names (the first selected); true with the indices of the
// selected entries on "Ok", false when cancelled.
using Chooser = std::function<bool(const std::vector<std::string>& names, std::vector<size_t>& selected)>;
// Installs the procedure; answers the one installed before.
Chooser Install(Chooser chooser);

// Each name of the answer once, in answer order.
std::vector<std::string> DistinctNames(const NodeQuery::Nodes& answer);
// The selected names joined with a blank (valid indices only, in order).
std::string Join(const std::vector<std::string>& names, const std::vector<size_t>& selected);

// True when the text was replaced: the answer had names and the user chose
// at least one. A failed request has been reported by the query client.
bool Match(std::string& text, const NodeQuery::ModelRef& model, bool texts = false);

}  // namespace TokensDialog
