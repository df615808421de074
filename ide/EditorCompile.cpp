#include "ide/EditorCompile.h"

#include <algorithm>
#include <vector>

#include "compiler/WFerrors.h"
#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFwriter.h"
#include "ide/ErrorsDialog.h"
#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/TextWindow.h"

namespace EditorCompile {

namespace {

// The lines of a text window, read from the start without moving its
// caret after the first line.
class WindowLines : public WFlexer::LineSource {
 public:
  explicit WindowLines(ui::HWND window) : window_(window) {}
  bool NextLine(std::string_view& line) override {
    if (!started_) {
      started_ = true;
      TextWindow::GotoPosition(window_, 0, 0);
    } else if (!TextWindow::NextLine(window_, false)) {
      return false;
    }
    TextWindow::GetLine(window_, line_);
    line = line_;
    return true;
  }

 private:
  ui::HWND window_;
  bool started_ = false;
  std::string line_;
};

struct State {
  std::vector<std::string> failedImports;  // opened after the compile
  ui::HWND listing = 0;                     // the listing's text window
};

State& S() {
  // Lives for the process: imports that failed and the listing window; Init resets it.
  static State state;
  return state;
}

// Scrolls the window so that first is its first visible line again. The
// thumb counts lines, or in a long text steps of a thousandth of it: the
// step is found from the thumb's first position, the rest goes by lines.
void RestoreView(ui::HWND text, int32_t first) {
  auto thumb = [text](int32_t position) {
    ui::SendMessage(text, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, static_cast<uint16_t>(position)), 0);
  };
  thumb(1);
  int32_t step = std::max(1, TextWindow::FirstVisibleLine(text));
  thumb(std::min(first / step, 0xFFFF));
  for (int32_t at = TextWindow::FirstVisibleLine(text); at < first;) {
    ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
    int32_t now = TextWindow::FirstVisibleLine(text);
    if (now == at) break;  // the end of the text
    at = now;
  }
}

void ImportFailed(std::string_view file) { S().failedImports.emplace_back(file); }

// What the compiler and its writers cannot do (a module file or library
// that cannot be created or written) is said in a warning on screen.
void CompilerAlert(std::string_view message) { Alert::Warning(message); }

void ListingLine(std::string_view line) {
  State& s = S();
  if (!ui::IsWindow(s.listing)) {
    s.listing = SourceWindow::OpenGenerated(line, line);
    return;  // the first line is the module file's path: the title
  }
  TextWindow::WriteString(s.listing, line);
  TextWindow::WriteLn(s.listing);
}

}  // namespace

void Init() {
  WFcompiler::Init();
  WFcompiler::InstallImportFailedHook(ImportFailed);
  WFsymbol::InstallAlertSink(CompilerAlert);
  WFwriter::SetListing(false);
  WFwriter::InstallListingSink(ListingLine);
  S() = State{};
}

WFcompiler::Outcome CompileCurrent(std::string& moduleName) {
  moduleName.clear();
  ui::HWND child = SourceWindow::ActiveChild();
  if (child == 0 || !SourceWindow::IsNamed(child)) return WFcompiler::Outcome::kNotCompiled;
  ui::HWND text = SourceWindow::TextOf(child);
  std::string path = SourceWindow::PathOf(child);
  int32_t line, column;
  TextWindow::GetCaret(text, line, column);
  int32_t first = TextWindow::FirstVisibleLine(text);
  TextWindow::SetRedraw(text, false);
  ErrorsDialog::Reset();
  S().failedImports.clear();
  S().listing = 0;
  WFcompiler::Outcome outcome;
  {
    WindowLines lines(text);
    outcome = WFcompiler::CompileCurrent(lines, path, moduleName);
  }
  TextWindow::GotoPosition(text, line, column);
  RestoreView(text, first);
  TextWindow::SetRedraw(text, true);
  for (const std::string& file : S().failedImports) SourceWindow::OpenFile(file);
  if (ui::IsWindow(child)) {
    Message::ActivateMdiChild(child);
    ui::SetFocus(child);
    if (WFerrors::Count() > 0) ErrorsDialog::ShowDialog(child);
  }
  return outcome;
}

void CompileCommand() {
  std::string moduleName;
  CompileCurrent(moduleName);
}

bool CompileForMake(std::string& moduleName) {
  return CompileCurrent(moduleName) == WFcompiler::Outcome::kWritten && !WFerrors::HasErrors();
}

void ToggleListing() {
  WFwriter::ToggleListing();
  ui::HMENU menu = MainWindow::Menu();
  if (menu != 0) ui::CheckMenuItem(menu, Wrenfold::kListing, WFwriter::Listing() ? ui::MF_CHECKED : ui::MF_UNCHECKED);
}

void WriteDefinitionCommand() {
  ui::HWND child = SourceWindow::ActiveChild();
  if (child == 0) return;
  ui::HWND text = SourceWindow::TextOf(child);
  std::string path = SourceWindow::PathOf(child);
  // The module's name: the word after MODULE on the first line holding it.
  std::string module;
  {
    WindowLines lines(text);
    std::string_view line;
    while (module.empty() && lines.NextLine(line)) {
      size_t at = line.find("MODULE ");
      if (at == std::string_view::npos) continue;
      size_t start = line.find_first_not_of(' ', at + 7);
      if (start == std::string_view::npos) continue;
      size_t end = line.find_first_of(" ;", start);
      module.assign(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
  }
  if (module.empty()) module = "Module";
  // The definition window lies in the source file's folder.
  size_t cut = path.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::vector<std::string> out;
  {
    WindowLines lines(text);
    WFwriter::WriteDefinition(lines, [&out](std::string_view line) { out.emplace_back(line); });
  }
  TextWindow::GotoPosition(text, 0, 0);
  ui::HWND window = SourceWindow::OpenGenerated(folder + module + ".def", module + ".def");
  if (window == 0) return;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) TextWindow::WriteLn(window);
    TextWindow::WriteString(window, out[i]);
  }
}

}  // namespace EditorCompile
