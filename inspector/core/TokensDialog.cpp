/*
 * Turns the words of a text into names picked by the user: Match runs the request, DistinctNames
 * reduces the answer, the installed chooser picks indices and Join builds the new text. The
 * chooser is one process-wide value reached through Current, so it must be installed before Match
 * can succeed.
 */
#include "inspector/core/TokensDialog.h"

#include <unordered_set>

namespace TokensDialog {

namespace {

Chooser& Current() {
  // Lives for the process: the chooser installed last (Install; tests install their own).
  static Chooser chooser;
  return chooser;
}

}  // namespace

Chooser Install(Chooser chooser) {
  Chooser old = std::move(Current());
  Current() = std::move(chooser);
  return old;
}

std::vector<std::string> DistinctNames(const NodeQuery::Nodes& answer) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  for (const Delver::NodeItem& item : answer) {
    if (seen.insert(item.name).second) names.push_back(item.name);
  }
  return names;
}

std::string Join(const std::vector<std::string>& names, const std::vector<size_t>& selected) {
  std::string text;
  bool first = true;
  // Follows the order of selected, not of names: names a, b, c with selected 2, 7, 0 give "c a".
  for (size_t index : selected) {
    if (index >= names.size()) continue;
    if (!first) text += ' ';
    text += names[index];
    first = false;
  }
  return text;
}

bool Match(std::string& text, const NodeQuery::ModelRef& model, bool texts) {
  NodeQuery::Nodes answer;
  if (!NodeQuery::Run("Tokens", texts ? "matchTexts" : "matchNodes",
                      {NodeQuery::ModelParam(model), NodeQuery::TextParam(text)}, &answer)) {
    return false;
  }
  std::vector<std::string> names = DistinctNames(answer);
  if (names.empty() || !Current()) return false;
  std::vector<size_t> selected;
  if (!Current()(names, selected)) return false;
  std::string joined = Join(names, selected);
  // The indices are tested instead of joined.empty(), since an answered name may itself be empty.
  bool any = false;
  for (size_t index : selected) any = any || index < names.size();
  if (!any) return false;  // nothing selected ends it as cancelled
  text = std::move(joined);
  return true;
}

}  // namespace TokensDialog
