#include "inspector/core/NameDialog.h"

namespace NameDialog {

namespace {

Asker& Current() {
  // Lives for the process: the asker installed last (Install; tests install their own).
  static Asker asker;
  return asker;
}

}  // namespace

Asker Install(Asker asker) {
  Asker old = std::move(Current());
  Current() = std::move(asker);
  return old;
}

bool Ask(std::string& text, std::string_view title) {
  const Asker& asker = Current();
  return asker && asker(text, title);
}

}  // namespace NameDialog
