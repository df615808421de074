/*
 * Edits, loads, saves and runs query scripts in one popup window, and keeps the main window's
 * query menu. Create builds the window and fills the single state behind M(), which everything
 * else reads until Destroy resets it. Menu, toolbar and accelerator commands all end in Command.
 * To run a script, ReadText joins the text window's lines, ScriptRunner works on the result, and
 * WindowHost answers the runner's requests for dialogs, models and menu items. The query menu has
 * its own state behind Q() and has to be reset before items are added.
 */
#include "inspector/ScriptEditor.h"

#include <algorithm>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/AnswerDialog.h"
#include "inspector/BrowserWindow.h"
#include "inspector/Toolbars.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/NameDialog.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/ScriptRunner.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/FileIO.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextWindow.h"
#include "winframe/WinUtil.h"

namespace ScriptEditor {

namespace {

constexpr std::string_view kClassName = "ScriptEditor";
constexpr std::string_view kTitle = "Script";
constexpr std::string_view kFilter = "Delver script (*.txt)|*.txt||";
constexpr int kToolbarId = 101;

struct ModuleState {
  ui::HWND window = 0;
  ui::HWND text = 0;
  ui::HWND toolbar = 0;
  // Filled by Toolbars::Create and owned here; Destroy frees it.
  ui::HIMAGELIST images = 0;
  ui::HACCEL accelerators = 0;
  FileDialog* files = nullptr;
  std::string file;     // the program folder while the text belongs to no file
  // Whether file is a script's path; while false, Save goes to SaveAs.
  bool named = false;
  // Follows WM_ACTIVATE; Filter takes keys only while it is true.
  bool active = false;
  bool made = false;    // moves and sizes are the user's from now on
};

ModuleState& M() {
  // Lives for the process: the script window from Create to Destroy, which resets it.
  static ModuleState state;
  return state;
}

void EnableButton(uint32_t id, bool enabled) {
  // Without a toolbar this does nothing, so callers need not check.
  if (M().toolbar != 0) ui::SendMessage(M().toolbar, ui::TB_ENABLEBUTTON, id, enabled ? 1 : 0);
}

bool ClipboardHasText() { return ui::IsClipboardFormatAvailable(ui::CF_TEXT); }

void SetTitle() {
  ModuleState& m = M();
  if (m.window != 0) ui::SetWindowText(m.window, m.named ? std::string(kTitle) + " - " + m.file : std::string(kTitle));
}

void CheckToggle(bool visible) {
  if (MainWindow::Menu() != 0) {
    ui::CheckMenuItem(MainWindow::Menu(), kToggleCommand,
                      ui::MF_BYCOMMAND | (visible ? ui::MF_CHECKED : ui::MF_UNCHECKED));
  }
}

// "Save" only while the text is modified.
void Modified(bool modified) {
  // Button and menu item are switched together. The text window calls this too, through
  // Options::modified, and the file commands call it after loading, clearing or saving.
  EnableButton(kSave, modified);
  if (M().window != 0) {
    ui::EnableMenuItem(ui::GetMenu(M().window), kSave, ui::MF_BYCOMMAND | (modified ? ui::MF_ENABLED : ui::MF_GRAYED));
  }
}

// The text window's lines as one text ("\n" between lines) and its
// selection as offsets into it (equal: none).
ScriptRunner::Script ReadText(std::string& whole) {
  whole.clear();
  ScriptRunner::Script script;
  std::vector<size_t> starts;
  TextWindow::ForEachLine(M().text, [&](std::string_view line) {
    // The break goes before each line but the first, so the text has none at its end. The lines
    // "ab", "" and "c" give "ab\n\nc" with starts 0, 3 and 4.
    if (!starts.empty()) whole += '\n';
    starts.push_back(whole.size());
    whole += line;
  });
  // Turns line and column into an offset, clamped to the text. A negative line or an empty window
  // gives 0, and a line past the end means the last one.
  auto offset = [&](int32_t line, int32_t column) {
    if (line < 0 || starts.empty()) return size_t{0};
    size_t l = std::min(static_cast<size_t>(line), starts.size() - 1);
    size_t end = l + 1 < starts.size() ? starts[l + 1] - 1 : whole.size();
    return std::min(starts[l] + static_cast<size_t>(std::max(column, 0)), end);
  };
  int32_t sl, sc, el, ec;
  // The four positions are read only when GetSelection returns true; otherwise the script keeps
  // its initial selection.
  if (TextWindow::GetSelection(M().text, sl, sc, el, ec)) {
    script.selectionStart = offset(sl, sc);
    script.selectionEnd = offset(el, ec);
  }
  script.text = whole;
  return script;
}

// What the runner asks of the windows.
class WindowHost : public ScriptRunner::Host {
 public:
  void BeginRun() override {
    if (M().text != 0) TextWindow::SetRedraw(M().text, false);
  }
  void EndRun() override {
    if (M().text == 0) return;
    TextWindow::SetRedraw(M().text, true);
    // A hidden or disabled window does not take the focus. RunQuery disables the window for the
    // run, so a query from the main window's menu leaves the focus where it was.
    if (ui::IsWindowVisible(M().window) && ui::IsWindowEnabled(M().window)) ui::SetFocus(M().text);
  }
  bool CurrentModel(Ident& model) override {
    model = Delver::S().currentModel;
    // A nil identifier means that no model is current.
    return !Basics::IsNilId(model);
  }
  bool FocusNode(Ident& node) override {
    if (!Delver::S().hasFocus) return false;
    node = Delver::S().focus.id;
    return true;
  }
  // USER: the select dialog over the nodes looked up, or searching the
  // model for class "NODE" from the name when none were.
  bool SelectNode(Ident& chosen, const NListRec& offered, std::string_view name) override {
    const NodeQuery::ModelRef model{Delver::S().currentModel, Delver::S().modelName};
    Delver::NodeItem node;
    bool selected = false;
    // The runner's linked list is copied into a vector in the same order, each text becoming a
    // string of its own.
    if (offered.first != nullptr) {
      NodeQuery::Nodes nodes;
      for (const NListItem* item = offered.first; item != nullptr; item = item->next) {
        nodes.push_back(Delver::NodeItem{item->id, item->flags, item->type, Text::ToString(item->text)});
      }
      selected = NodeSearch::SelectFromList(node, nodes, name, "", model);
    } else {
      selected = NodeSearch::SelectNode(node, name, "NODE", model);
    }
    // The caller's node is left alone when the dialog is cancelled.
    if (selected) chosen = node.id;
    return selected;
  }
  bool AskText(std::string& text, std::string_view prompt) override {
    // The name dialog starts with the text it is given, so it is emptied first to ask with a blank
    // edit.
    text.clear();
    return NameDialog::Ask(text, prompt);
  }
  bool ShowAnswer(const NListRec& answer, std::string_view title) override {
    return AnswerDialog::Show(answer, title);
  }
  void OpenModel(const NListItem& model) override {
    // The cut name serves both the browser and the recent files. The model is listed there only
    // once a browser has opened.
    std::string name = Delver::Cut(Text::ToString(model.text), Delver::kModelNameSize);
    BrowserRec* browser = BrowserOpen::Open(NodeQuery::ModelRef{model.id, name});
    if (browser == nullptr) return;
    RecentFiles::Add(name);
    BrowserWindow::Refresh(*browser);
  }
  void ResetQueryMenu() override { QueryMenu::Reset(); }
  // The number given is not used: the menu counts for itself, so the third query after a reset
  // becomes command 602.
  void AddQuery(std::string_view name, int32_t) override { QueryMenu::Add(name); }
};

bool SaveTo(const std::string& path) {
  // After a failure "Save" stays as it was, and the false returned keeps AskSave's callers from
  // dropping the text.
  if (TextWindow::SaveToFile(M().text, path)) {
    Modified(false);
    return true;
  }
  Alert::Warning("The script " + path + " could not be saved!");
  return false;
}

// Save As: a file chosen (an existing one only replaced after asking),
// the text saved there and belonging to it. False when cancelled or not
// saved.
bool SaveAs() {
  ModuleState& m = M();
  std::string path;
  if (!FileIO::SaveAs(m.files, path)) return false;
  // Saving over the text's own file needs no question. While the text is unnamed, m.file is a
  // folder and equals no file's path, so an existing file is asked about.
  if (path != m.file && platform::FileExists(path) &&
      !Alert::Ask("Overwrite existing file \"" + path + "\"?")) {
    return false;
  }
  if (!SaveTo(path)) return false;
  // File and name change only after the writing succeeded; a failed save leaves the text with its
  // former file.
  m.file = path;
  m.named = true;
  SetTitle();
  return true;
}

bool Save() { return M().named ? SaveTo(M().file) : SaveAs(); }

// The question about a modified text: true when the caller may go on.
bool AskSave() {
  // Nothing to lose: no text window, or no change since the text was last unmodified.
  if (M().text == 0 || !TextWindow::IsModified(M().text)) return true;
  // An unnamed text belongs to no file: the question names none (the
  // folder kept for the file dialog is no script).
  std::string script = M().named ? "The script " + M().file : std::string("The script");
  switch (Alert::AskCancel(script + " has changed!||||Do you want to save the changes?")) {
    case ui::IDYES:
      // "Yes" lets the caller go on only if the text was really saved; cancelling Save As or a
      // failed write stops it as "Cancel" does.
      return Save();
    case ui::IDNO:
      return true;
    default:
      return false;
  }
}

void New() {
  if (!AskSave()) return;
  ModuleState& m = M();
  TextWindow::Clear(m.text);
  Modified(false);
  m.named = false;
  // File goes back to the folder together with named, as the two have to agree.
  m.file = platform::ProgramFolder();
  SetTitle();
}

void Open() {
  ModuleState& m = M();
  std::string path;
  // The file is chosen before the question about the old text, so cancelling the choice asks
  // nothing. AskSave must still come before LoadFile, which replaces the text.
  if (!FileIO::Open(m.files, path) || !AskSave()) return;
  TextWindow::LoadFile(m.text, path);
  Modified(false);
  m.file = path;
  m.named = true;
  std::string whole;
  // The queries are collected from the text window's lines, the same source that RunQuery reads
  // later.
  ReadText(whole);
  WindowHost host;
  ScriptRunner::CollectQueries(host, whole);
  SetTitle();
}

void Execute() {
  std::string whole;
  ScriptRunner::Script script = ReadText(whole);
  WindowHost host;
  // Unlike RunQuery, this leaves the window enabled, so EndRun can return the focus to the text.
  ScriptRunner::RunAll(host, script);
}

// Without a toolbar the height is 0 and the text window starts at the top edge.
int32_t ToolbarHeight() { return M().toolbar != 0 ? WinUtil::ToolbarHeight(M().toolbar) : 0; }

void Placed() {
  ModuleState& m = M();
  ui::RECT r;
  // Only a normal window's place is kept, so a minimized or maximized one does not overwrite it.
  // Before made is set, the sizes come from Create and not from the user.
  if (!m.made || ui::IsIconic(m.window) || ui::IsZoomed(m.window) || !ui::GetWindowRect(m.window, r)) return;
  // The corners become place and size: 100, 50, 700, 450 is stored as x 100, y 50, width 600,
  // height 400.
  Delver::S().settings.script.placement = Delver::Placement{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

ui::LRESULT ScriptProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  ModuleState& m = M();
  // While CreateWindow runs, m.window is still 0, so the first messages get default handling;
  // Create therefore places the text window itself.
  if (window != m.window) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_SIZE: {
      int32_t top = ToolbarHeight();
      // The text gets what the toolbar leaves: with a client height of 400 and a toolbar of 30 it
      // starts at 30 and is 370 high.
      if (m.text != 0) ui::MoveWindow(m.text, 0, top, ui::LOWORD(lParam), ui::HIWORD(lParam) - top, true);
      Placed();
      return 0;
    }
    case ui::WM_MOVE:
      Placed();
      return 0;
    case ui::WM_ACTIVATE:
      m.active = ui::LOWORD(wParam) != ui::WA_INACTIVE;
      // Another program may have changed the clipboard while this window was inactive.
      if (m.active) EnableButton(kPaste, ClipboardHasText());
      return 0;
    case ui::WM_SETFOCUS:
      if (m.text != 0) ui::SetFocus(m.text);
      return 0;
    case ui::WM_KILLFOCUS:
      ui::DestroyCaret();
      return 0;
    case ui::WM_CLOSE:
      // Closing only hides the window, so the text stays and no question is needed. Default
      // handling would destroy the window.
      ui::ShowWindow(window, ui::SW_HIDE);
      Delver::S().settings.script.visible = false;
      CheckToggle(false);
      return 0;
    case ui::WM_INITMENUPOPUP:
      // The menu's "Paste" is brought up to date each time a menu opens, the toolbar's on
      // activation.
      ui::EnableMenuItem(ui::GetMenu(window), kPaste,
                         ui::MF_BYCOMMAND | (ClipboardHasText() ? ui::MF_ENABLED : ui::MF_GRAYED));
      return 0;
    case ui::WM_COMMAND:
      Command(ui::LOWORD(wParam));
      return 0;
    case ui::WM_NOTIFY: {
      const auto* notification = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (notification != nullptr && WinUtil::HandleToolNotify(*notification, m.toolbar)) return 0;
      break;
    }
    default:
      break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

bool Register() {
  ui::WindowClass info;
  // The class outlasts the window, so a Create after Destroy finds it registered.
  if (ui::GetClassInfo(kClassName, info)) return true;
  info = ui::WindowClass{};
  info.className = kClassName;
  info.proc = ScriptProc;
  info.menuName = "ScriptMenu";
  info.instance = ui::kProgramInstance;
  // Windows takes a system colour as a class background only as its index plus one.
  info.background = ui::COLOR_WINDOW + 1;
  info.cursor = "ARROW";
  return ui::RegisterClass(info);
}

}  // namespace

bool Create() {
  ModuleState& m = M();
  // A second call keeps the existing window and its text.
  if (m.window != 0) return true;
  if (!Register()) return false;
  AnswerDialog::Init();
  const Delver::PopupSettings& settings = Delver::S().settings.script;
  const Delver::Placement& p = settings.placement;
  m.window = ui::CreateWindow(kClassName, kTitle, ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, p.x, p.y, p.w, p.h,
                              MainWindow::Handle(), 0, ui::kProgramInstance, nullptr);
  if (m.window == 0) return false;
  m.accelerators = ui::LoadAccelerators(ui::kProgramInstance, "ScriptMenu");
  m.toolbar = Toolbars::Create(m.window,
                               {{"New", kNew}, {"Open", kOpen}, {"Save", kSave}, {"", 0},
                                {"Cut", kCut}, {"Copy", kCopy}, {"Paste", kPaste}},
                               m.images);
  if (m.toolbar != 0) ui::SetWindowLong(m.toolbar, ui::GWL_ID, kToolbarId);
  TextWindow::Options options;
  options.parent = m.window;
  options.menu = ui::GetMenu(m.window);
  options.cutId = kCut;
  options.copyId = kCopy;
  options.pasteId = kPaste;
  // "Cut" and "Copy" on the toolbar follow the selection as the text window reports it.
  options.selection = [](bool selection) {
    EnableButton(kCut, selection);
    EnableButton(kCopy, selection);
  };
  options.modified = Modified;
  m.text = TextWindow::Create(options);
  ui::RECT r;
  ui::GetClientRect(m.window, r);
  int32_t top = ToolbarHeight();
  // A client rectangle starts at 0, 0, so right and bottom are its width and height.
  if (m.text != 0) ui::MoveWindow(m.text, 0, top, r.right, r.bottom - top, true);
  m.file = platform::ProgramFolder();
  m.named = false;
  m.files = FileIO::Create(m.window, 0, kFilter, "txt", m.file);
  EnableButton(kCut, false);
  EnableButton(kCopy, false);
  EnableButton(kPaste, ClipboardHasText());
  Modified(false);
  // Set after the layout, so that Placed starts storing only from here on.
  m.made = true;
  if (settings.visible) {
    ui::ShowWindow(m.window, ui::SW_SHOWNOACTIVATE);
    if (m.text != 0) ui::SetFocus(m.text);
  }
  CheckToggle(settings.visible);
  return true;
}

void Destroy() {
  ModuleState& m = M();
  // Windows destroys an owned window together with its owner, so the handle may already be dead
  // when the main window went first.
  if (m.window != 0 && ui::IsWindow(m.window)) ui::DestroyWindow(m.window);
  // The image list goes after the window whose toolbar draws from it.
  if (m.images != 0) ui::ImageList_Destroy(m.images);
  if (m.accelerators != 0) ui::DestroyAcceleratorTable(m.accelerators);
  FileIO::Dispose(m.files);
  // With the state blank again, Create can build a new window.
  m = ModuleState{};
}

ui::HWND Window() { return M().window; }
ui::HWND Text() { return M().text; }
const std::string& File() { return M().file; }
bool Named() { return M().named; }

void Toggle() {
  Delver::PopupSettings& settings = Delver::S().settings.script;
  // The setting changes even without a window; a later Create then follows it.
  settings.visible = !settings.visible;
  if (M().window != 0) {
    ui::ShowWindow(M().window, settings.visible ? ui::SW_SHOW : ui::SW_HIDE);
    if (settings.visible && M().text != 0) ui::SetFocus(M().text);
  }
  CheckToggle(settings.visible);
}

bool Command(uint32_t id) {
  ModuleState& m = M();
  if (m.window == 0) return false;
  switch (id) {
    case kNew: New(); return true;
    case kOpen: Open(); return true;
    // True says that the command is known, not that the text was saved.
    case kSave: Save(); return true;
    case kSaveAs: SaveAs(); return true;
    case kCut: TextWindow::Cut(m.text); return true;
    case kCopy: TextWindow::Copy(m.text); return true;
    case kPaste: TextWindow::Paste(m.text); return true;
    case kExecute: Execute(); return true;
    default: return false;
  }
}

bool MayClose() { return AskSave(); }

uint32_t HighestQueryId() { return QueryMenu::Highest(); }

bool RunQuery(uint32_t id) {
  ModuleState& m = M();
  // The commands run from 600 to the highest: with two queries 600 and 601 pass and 602 does not.
  // With none the highest is 599, so nothing passes.
  if (m.window == 0 || id < QueryMenu::kFirst || id > QueryMenu::Highest()) return false;
  std::string whole;
  // The query runs on the text as it stands in the window, unsaved changes included.
  ReadText(whole);
  ui::EnableWindow(m.window, false);
  WindowHost host;
  bool ran = ScriptRunner::Run(host, static_cast<int32_t>(id), whole);
  ui::EnableWindow(m.window, true);
  return ran;
}

bool Filter(ui::MSG& msg) {
  ModuleState& m = M();
  if (!m.active || m.window == 0 || m.accelerators == 0) return false;
  // Only key messages are offered to the accelerators; the others go on to the caller untouched.
  if (msg.message != ui::WM_KEYDOWN && msg.message != ui::WM_SYSKEYDOWN && msg.message != ui::WM_CHAR &&
      msg.message != ui::WM_SYSCHAR) {
    return false;
  }
  return ui::TranslateAccelerator(m.window, m.accelerators, msg);
}

}  // namespace ScriptEditor

namespace QueryMenu {

namespace {

struct MenuState {
  ui::HMENU popup = 0;
  ui::HMENU bar = 0;  // the menu bar it was inserted into
  // One below kFirst, so that the first Add counts up to exactly 600. The two constants have to
  // stay neighbours.
  uint32_t highest = ScriptEditor::kNoQueries;
};

MenuState& Q() {
  // Lives for the process: the "&Query" menu; Reset empties it (and makes it anew for a new menu bar).
  static MenuState state;
  return state;
}

void Enable(bool enabled) {
  // Addressed by position, as a popup on a menu bar has no command of its own.
  ui::EnableMenuItem(Q().bar, kPosition, ui::MF_BYPOSITION | (enabled ? ui::MF_ENABLED : ui::MF_GRAYED));
}

}  // namespace

void Reset() {
  MenuState& q = Q();
  ui::HMENU bar = MainWindow::Menu();
  // Set back even without a menu bar, so that no former query command remains valid.
  q.highest = ScriptEditor::kNoQueries;
  if (bar == 0) return;
  // The menu is made anew when there is none yet, when the main window has another bar, or when
  // the popup is gone or no longer at its position. Otherwise it is kept and only emptied.
  if (q.popup == 0 || q.bar != bar || !ui::IsMenu(q.popup) || ui::GetSubMenu(bar, kPosition) != q.popup) {
    q.popup = ui::CreatePopupMenu();
    q.bar = bar;
    ui::InsertMenu(bar, kPosition, ui::MF_BYPOSITION | ui::MF_POPUP, static_cast<uintptr_t>(q.popup), "&Query");
  }
  while (ui::GetMenuItemCount(q.popup) > 0) ui::DeleteMenu(q.popup, 0, ui::MF_BYPOSITION);
  Enable(false);
}

void Add(std::string_view name) {
  MenuState& q = Q();
  // Without a menu the count stays too, so Highest never covers an item that was not added.
  if (q.popup == 0 || !ui::IsMenu(q.popup)) return;
  ++q.highest;
  ui::AppendMenu(q.popup, ui::MF_STRING, q.highest, name);
  // Only the first item needs to enable the menu that Reset disabled.
  if (q.highest == kFirst) Enable(true);
}

uint32_t Highest() { return Q().highest; }

}  // namespace QueryMenu
