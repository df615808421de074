/*
 * Turns help requests into calls of the help viewer and decides what happens when it shows
 * nothing. Init must run first, since it builds the one file path that the help page and its
 * topics share. A failed topic falls back to the whole help file, then to the shell, then to a
 * warning.
 */
#include "winframe/HtmlHelp.h"

#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/ui/core/Menu.h"
#include "winframe/Alert.h"
#include "winframe/HtmlHelpLoader.h"
#include "winframe/MainWindow.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/ShellOpen.h"

namespace HtmlHelp {
namespace {

std::string& File() {
  // Lives for the process: the help file Init names.
  static std::string file;
  return file;
}

}  // namespace

void Init(std::string_view program) {
  std::string name = program.empty() ? platform::ProgramName() : std::string(program);
  File() = platform::ProgramFolder() + "help/" + name + ".htm";
}

const std::string& HelpFile() { return File(); }

void ShowPopup(const ui::HELPINFO& helpInfo) {
  HtmlHelpLoader::HHPopup popup;
  popup.instance = ui::ResourceInstance();
  popup.idString = helpInfo.dwContextId;
  popup.pt = helpInfo.MousePos;
  // Id 0 stands for a control without help, so the viewer is not called.
  if (popup.idString == 0) return;
  HtmlHelpLoader::HtmlHelp(MainWindow::Handle(), "", HtmlHelpLoader::HH_DISPLAY_TEXT_POPUP,
                           reinterpret_cast<uintptr_t>(&popup));
}

void ShowHelp() {
  if (HtmlHelpLoader::HtmlHelp(MainWindow::Handle(), File(), HtmlHelpLoader::HH_DISPLAY_TOPIC, 0) != 0) return;
  if (ResourceLibrary::FileExists(File()) && ShellOpen::Open(File()) > 32) return;
  Alert::Warning("Sorry, help is not available.");
}

void ShowTopic(std::string_view name) {
  std::string topic = "html/" + std::string(name) + ".htm";
  // The topic travels as a bare address, so the string must stay alive until the call returns.
  if (HtmlHelpLoader::HtmlHelp(MainWindow::Handle(), File(), HtmlHelpLoader::HH_DISPLAY_TOPIC,
                               reinterpret_cast<uintptr_t>(topic.c_str())) != 0) {
    return;
  }
  ShowHelp();
}

}  // namespace HtmlHelp
