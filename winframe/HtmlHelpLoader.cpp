/*
 * Shows a help popup or opens a help page, depending on the command, and reports success as 1. The
 * data argument changes its meaning with the command: a popup record's address for one, a topic
 * string's address for the other.
 */
#include "winframe/HtmlHelpLoader.h"

#include "platform/ui/core/Display.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/ShellOpen.h"

namespace HtmlHelpLoader {

uintptr_t HtmlHelp(ui::HWND, const std::string& file, uint32_t command, uintptr_t data) {
  if (command == HH_DISPLAY_TEXT_POPUP) {
    const auto* popup = reinterpret_cast<const HHPopup*>(data);
    if (popup == nullptr) return 0;
    std::string text = popup->text;
    if (popup->idString != 0) ui::LoadString(popup->instance, popup->idString, text);
    if (text.empty()) return 0;  // nothing to show is no error
    if (ui::Display* d = ui::AttachedDisplay()) {
      ui::SetCursorPosition(popup->pt.x, popup->pt.y);
      d->ShowToolTip(0, -1, text);
    } else {
      ui::HeadlessLog("help popup: " + text);
    }
    return 1;
  }
  if (command == HH_DISPLAY_TOPIC) {
    if (file.empty() || !ResourceLibrary::FileExists(file)) return 0;
    std::string target = "file://" + file;
    const char* topic = reinterpret_cast<const char*>(data);
    if (topic != nullptr && *topic != '\0') {
      // The topic is relative to the help file's folder: "/a/help/p.htm" with "html/x.htm" gives
      // "/a/help/html/x.htm".
      std::string folder = file.substr(0, file.find_last_of('/') + 1);
      std::string page = folder + topic;
      for (char& c : page)
        if (c == '\\') c = '/';
      // A missing page returns 0 before anything opens, which lets ShowTopic fall back to the help
      // file.
      if (!ResourceLibrary::FileExists(page)) return 0;
      target = "file://" + page;
    }
    return ShellOpen::StartOpener(target) ? 1 : 0;
  }
  return 0;
}

}  // namespace HtmlHelpLoader
