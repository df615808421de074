#include "winframe/RecentFiles.h"

#include <algorithm>
#include <vector>

#include "platform/File.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/Registry.h"
#include "winframe/WinUtil.h"

namespace RecentFiles {
namespace {

constexpr std::string_view kSubKey = "Recent File List";
// Entries are file names of at most 260 characters.
constexpr size_t kPathSize = 260;

// The font chooser offers sizes up to this many points.
constexpr int kLargestFontSize = 40;

ui::LOGFONT DefaultLogFont() {
  ui::LOGFONT f;
  f.lfHeight = 16;
  f.lfWidth = 0;
  f.lfWeight = ui::FW_NORMAL;
  f.lfCharSet = ui::ANSI_CHARSET;
  f.lfPitchAndFamily = 0x30;  // FF_MODERN | DEFAULT_PITCH
  return f;
}

struct Fonts {
  ui::LOGFONT current = DefaultLogFont();
  ui::LOGFONT defaultFont = DefaultLogFont();
};

Fonts& F() {
  // Lives for the process: the font the user last chose; Terminate restores the default.
  static Fonts fonts;
  return fonts;
}

bool RunFontChooser(bool fixedOnly, ui::HWND owner) {
  ui::ChooserRequest request;
  request.kind = ui::ChooserKind::Font;
  request.owner = owner;
  request.font = F().current;
  request.fixedPitchOnly = fixedOnly;
  request.maxSize = kLargestFontSize;
  bool chosen = WinUtil::RunChooser(request, owner);
  if (chosen) F().current = request.font;
  return chosen;
}

struct Module {
  std::vector<std::string> files;  // entry 1 first
  int shown = 0;                   // entries now in the menu
  bool attached = false;
  ui::HMENU fileMenu = 0;
};

Module& M() {
  // Lives for the process: the list as loaded and shown; Load reads it afresh, Terminate empties it.
  static Module module;
  return module;
}

std::string EntryText(int n) {
  std::string text = "&";
  text += std::to_string(n);
  text += ' ';
  text += M().files[static_cast<size_t>(n - 1)];
  return text;
}

// The entries sit before the File menu's last two items: a separator and
// the entries the first time, one more item as the list grows, and the
// texts replaced in place to follow the order.
void UpdateMenu() {
  Module& m = M();
  if (!ui::IsMenu(m.fileMenu)) return;
  auto count = static_cast<int>(m.files.size());
  auto before = [&] { return static_cast<ui::UINT>(std::max(ui::GetMenuItemCount(m.fileMenu) - 2, 0)); };
  if (m.shown == 0 && count > 0) {
    ui::InsertMenu(m.fileMenu, before(), ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
  }
  while (m.shown < count) {
    ++m.shown;
    ui::InsertMenu(m.fileMenu, before(), ui::MF_BYPOSITION | ui::MF_STRING,
                   static_cast<uintptr_t>(m.shown), EntryText(m.shown));
  }
  for (int n = 1; n <= m.shown; ++n) {
    ui::ModifyMenu(m.fileMenu, static_cast<ui::UINT>(n), ui::MF_BYCOMMAND | ui::MF_STRING,
                   static_cast<uintptr_t>(n), EntryText(n));
  }
}

}  // namespace

void Load(bool checkExistence) {
  Module& m = M();
  m = Module{};
  m.attached = true;
  m.fileMenu = ui::GetSubMenu(MainWindow::Menu(), 0);
  for (int n = 1; n <= kMaxFiles; ++n) {
    std::string path;
    Registry::ReadSetting(kSubKey, std::to_string(n), "", path);
    if (path.size() > kPathSize) path.resize(kPathSize);
    if (path.empty() || (checkExistence && !platform::FileExists(path))) continue;
    m.files.push_back(path);
  }
  UpdateMenu();
}

void Save() {
  const std::vector<std::string>& files = M().files;
  for (size_t i = 0; i < files.size(); ++i) {
    Registry::WriteSetting(kSubKey, std::to_string(i + 1), files[i]);
  }
  for (size_t n = files.size() + 1; n <= kMaxFiles; ++n) {
    Registry::DeleteValue(kSubKey, std::to_string(n));
  }
}

void Add(std::string_view path) {
  Module& m = M();
  if (!m.attached) return;
  std::string entry(path.substr(0, kPathSize));
  auto found = std::find(m.files.begin(), m.files.end(), entry);
  if (found != m.files.end()) {
    std::rotate(m.files.begin(), found, found + 1);  // to the front, those above move down
  } else {
    m.files.insert(m.files.begin(), entry);
    if (m.files.size() > static_cast<size_t>(kMaxFiles)) m.files.pop_back();
  }
  UpdateMenu();
}

bool Get(int n, std::string& path) {
  path.clear();
  if (n <= 0 || static_cast<size_t>(n) > M().files.size()) return false;
  path = M().files[static_cast<size_t>(n - 1)];
  return true;
}

void Terminate() {
  M() = Module{};
  F() = Fonts{};
}

void DefaultFont() { F().current = F().defaultFont; }

const ui::LOGFONT& CurrentFont() { return F().current; }

void GetFont(std::string& face, int32_t& height, uint8_t& charSet) {
  face = F().current.lfFaceName;
  height = F().current.lfHeight;
  charSet = F().current.lfCharSet;
}

void SetFont(std::string_view face, int32_t height, uint8_t charSet) {
  F().current.lfFaceName = std::string(face.substr(0, 31));  // a face name has at most 31 characters
  F().current.lfHeight = height;
  F().current.lfCharSet = charSet;
}

ui::HFONT CreateFont() { return ui::CreateFontIndirect(F().current); }

bool ChooseFont() { return RunFontChooser(false, MainWindow::Handle()); }

bool ChooseFixedFont() { return RunFontChooser(true, 0); }

}  // namespace RecentFiles
