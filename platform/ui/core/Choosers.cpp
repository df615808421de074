// Choosers: the display's dialogs, or the scripted answers of a run
// without a display.
#include "platform/ui/core/Choosers.h"

#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Headless.h"

namespace ui {

std::string DescribeChooser(const ChooserRequest& r) {
  static const char* const kKinds[] = {"open", "save", "folder", "font", "colour", "print"};
  std::string line = std::string("chooser ") + kKinds[static_cast<int>(r.kind)];
  if (!r.title.empty()) line += " \"" + r.title + "\"";
  return line;
}

bool RunChooser(ChooserRequest& request) {
  if (Display* d = core::S().display) {
    int shown = d->RunChooser(request);
    if (shown >= 0) return shown == 1;
  }
  ChooserAnswer answer;
  std::string line = DescribeChooser(request);
  if (!core::TakeChooserAnswer(answer)) {
    HeadlessLog(line + ": answered Cancel");
    return false;
  }
  ChooserRequest copy = request;  // a cancelling answer leaves the request as it was
  if (!answer(copy)) {
    HeadlessLog(line + ": scripted Cancel");
    return false;
  }
  request = std::move(copy);
  HeadlessLog(line + ": scripted answer");
  return true;
}

}  // namespace ui
