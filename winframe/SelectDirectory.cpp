/*
 * Asks for a folder and writes the answer to the caller's path only after a choice, so a cancelled
 * chooser leaves it untouched.
 */
#include "winframe/SelectDirectory.h"

#include "platform/File.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/WinUtil.h"

namespace SelectDirectory {

bool Choose(std::string& path, std::string_view title, ui::HWND owner) {
  ui::ChooserRequest request;
  request.kind = ui::ChooserKind::Folder;
  request.owner = owner != 0 ? owner : MainWindow::Handle();
  request.title = std::string(title);
  std::string fileName;
  request.path = path;
  // An existing file is split at its last separator: "/a/b.txt" starts the chooser at "/a", and
  // choosing "/c" gives back "/c/b.txt".
  if (!path.empty() && platform::FileExists(path)) {
    size_t split = path.find_last_of("\\/");
    if (split != std::string::npos) {
      request.path = path.substr(0, split);
      fileName = path.substr(split + 1);
    }
  }
  bool chosen = WinUtil::RunChooser(request, MainWindow::Handle());
  if (!chosen || request.path.empty()) return false;
  path = request.path;
  if (!fileName.empty()) {
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += fileName;
  }
  return true;
}

}  // namespace SelectDirectory
