// Icons in the notification area. The core keeps them; a display shows
// them and posts their callback message (lParam: the mouse message) to
// their window. Headless they are kept and nothing shows them.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/core/Types.h"

namespace ui {

inline constexpr int NIM_ADD = 0;
inline constexpr int NIM_MODIFY = 1;
inline constexpr int NIM_DELETE = 2;

inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

struct NotifyIconData {
  HWND window = 0;
  UINT id = 0;
  UINT flags = 0;
  UINT callbackMessage = 0;
  std::string icon;  // resource name
  std::string tip;   // at most 63 characters are kept
};

// Adds, changes or deletes the icon of (window, id). False when adding one
// that exists, changing or deleting one that does not, or the window is
// stale. Icons of a destroyed window go with it.
bool NotifyIcon(int action, const NotifyIconData& data);
std::vector<NotifyIconData> TrayIcons();

}  // namespace ui
