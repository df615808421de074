/*
 * Builds the caption from the window's own current text, so a later call replaces the document
 * part instead of adding another.
 */
#include "winframe/WindowCaption.h"

#include <string>

#include "platform/ui/core/Window.h"

namespace WindowCaption {

void SetDocument(ui::HWND window, std::string_view document) {
  constexpr size_t kCaptionSize = 256;  // longer captions are cut
  std::string caption = ui::GetWindowText(window);
  // The first dash counts: "A - B - C" keeps "A".
  if (size_t dash = caption.find(" - "); dash != std::string::npos) caption.resize(dash);
  if (!document.empty()) caption += " - " + std::string(document);
  if (caption.size() > kCaptionSize) caption.resize(kCaptionSize);
  ui::SetWindowText(window, caption);
}

}  // namespace WindowCaption
