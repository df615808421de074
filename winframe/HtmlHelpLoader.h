// The help viewer's one entry: topics of the program's help pages and the
// context-help popups of dialog controls. Nothing to load on this system:
// topics open with the desktop's opener and popups are shown by the
// display (headless, written to the log).
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/Types.h"

namespace HtmlHelpLoader {

inline constexpr uint32_t HH_DISPLAY_TOPIC = 0;
inline constexpr uint32_t HH_DISPLAY_TEXT_POPUP = 14;

// The popup record: the string resource idString of instance (or text when
// idString is 0) at pt.
struct HHPopup {
  ui::HINSTANCE instance = 0;
  uint32_t idString = 0;
  std::string text;
  ui::POINT pt;
  uint32_t foreground = 0xFFFFFFFF;
  uint32_t background = 0xFFFFFFFF;
  ui::RECT margins{-1, -1, -1, -1};
};

// HH_DISPLAY_TOPIC: data is the topic ("html/x.htm") inside file, or 0;
// HH_DISPLAY_TEXT_POPUP: data is an HHPopup. Non-zero when something was
// shown; 0 for an empty popup text, a missing file or another command.
uintptr_t HtmlHelp(ui::HWND window, const std::string& file, uint32_t command, uintptr_t data);

}  // namespace HtmlHelpLoader
