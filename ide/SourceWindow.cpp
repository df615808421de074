/*
 * Keeps one Document record for each source window and routes that window's messages and commands
 * to it. CreateChild parks a new record in the shared Module, ChildProc takes it over during
 * WM_CREATE and drops it in WM_DESTROY; in between, the child's handle is the key to it. OpenFile,
 * NewModule, OpenGenerated and Duplicate all come through CreateChild. The text itself lives in
 * TextWindow, whose hooks report modification, selection and caret to the frame. RegisterClass and
 * Init have to run before the first window is made.
 */
#include "ide/SourceWindow.h"

#include <map>
#include <memory>

#include "compiler/IncludeDirectories.h"
#include "ide/EditorOptions.h"
#include "ide/ErrorsDialog.h"
#include "ide/FindDialog.h"
#include "ide/SyntaxColour.h"
#include "ide/TemplateDialogs.h"
#include "ide/Wrenfold.h"
#include "ide/model/WrenfoldText.h"
#include "platform/File.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Mdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/FileIO.h"
#include "winframe/HtmlHelp.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/PopupMenu.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextWindow.h"

namespace SourceWindow {

namespace {

constexpr size_t kNameLength = 20;  // of a new module's name
constexpr const char* kReadOnly = "File could not be saved, it may be read-only!||Use Save-As to save the file.";
constexpr const char* kNotSaved = "File could not be saved!";
constexpr int kPopupDefault = 1;  // sub-menus of "PopupMenu"
constexpr int kPopupImport = 2;

struct Document {
  // While false, path is no more than a proposal: ChildOf does not match it, and Save asks for a
  // name.
  bool named = false;
  std::string fileName;
  std::string path;
  ui::HWND text = 0;
  ui::HWND partner = 0;  // the child of the other view of a duplicate pair
  // The path the painter looks up error lines by: shared by both views of
  // a duplicate pair, whose text windows share the painter, and kept alive
  // by it whichever view goes first.
  std::shared_ptr<std::string> paintPath = std::make_shared<std::string>();
};

struct Module {
  std::map<ui::HWND, std::unique_ptr<Document>> documents;
  std::unique_ptr<Document> creating;  // handed to the child being made
  ui::HWND viewOf = 0;                  // the text window a duplicate shows
  // Filled by Init or InstallModuleHeader; NewModule calls it directly, so one of them must have
  // run.
  ModuleHeaderWriter header;
};

Module& M() {
  // Lives for the process: the documents until their windows close; Init and Terminate empty it.
  static Module module;
  return module;
}

// Null for 0, for windows without a record and after WM_DESTROY, so callers test the result. The
// pointer stays valid while other windows come and go, since the map owns each record through a
// unique_ptr.
Document* DocumentOf(ui::HWND child) {
  auto found = M().documents.find(child);
  return found == M().documents.end() ? nullptr : found->second.get();
}

void SetPath(Document& d, std::string_view path) {
  d.path.assign(path);
  // Assigns into the shared string instead of replacing the pointer: the paint hook captured that
  // pointer when the text window was made, and would otherwise go on looking up errors under the
  // old path.
  d.paintPath->assign(path);
  d.fileName = WrenfoldText::FileNameOf(path);
}

bool Exists(std::string_view path) { return platform::FileExists(std::string(path)); }

bool AskOverwrite(std::string_view path) {
  return Alert::Ask("Overwrite existing file \"" + std::string(path) + "\"?");
}

// The context menu: the popup "import" on a line that may name a module.
// Its commands go to the frame (17 opens the import of the active window).
void ContextMenu(ui::HWND child) {
  Document* d = DocumentOf(child);
  if (d == nullptr) return;
  std::string line;
  TextWindow::GetLine(d->text, line);
  // A broad test: the line "x := 1.5" holds a dot and gets the import popup too. The real parsing
  // is left to OpenImport.
  bool import = line.find("IMPORT") != std::string::npos || line.find('.') != std::string::npos;
  PopupMenu::TrackSubMenu(import ? kPopupImport : kPopupDefault, Wrenfold::FrameHandle());
}

ui::HWND MakeTextWindow(ui::HWND child, const Document* d) {
  TextWindow::Options o;
  o.parent = child;
  o.menu = MainWindow::Menu();
  o.cutId = Wrenfold::kCut;
  o.copyId = Wrenfold::kCopy;
  o.pasteId = Wrenfold::kPaste;
  o.modified = [](bool m) { Wrenfold::Changed(m); };
  o.selection = [](bool s) { Wrenfold::SelectionPresent(s); };
  o.overwrite = [](bool o) { Wrenfold::InsertMode(o); };
  o.capsLock = [](bool on) { Wrenfold::CapsLock(on); };
  o.numLock = [](bool on) { Wrenfold::NumLock(on); };
  o.caret = [](int32_t line, int32_t column) {
    Wrenfold::CaretMoved(line, column);
    ErrorsDialog::ClearDialogText();
  };
  // A duplicate view copies these hooks: they name no window or document.
  o.rightButton = [] { ContextMenu(ActiveChild()); };
  o.paint = [path = d->paintPath](ui::HDC dc, int32_t line, int32_t x, int32_t y, std::string_view text) {
    SyntaxColour::PaintLine(dc, *path, line, x, y, text);
  };
  return TextWindow::Create(o);
}

// Creates a child for the document (titled title) and its text window.
ui::HWND CreateChild(std::unique_ptr<Document> d, std::string_view title) {
  Module& m = M();
  // WM_MDICREATE is sent, not posted, so ChildProc has handled WM_CREATE and taken the record
  // before SendMessage returns. The strings behind mcs are locals that must last until then.
  m.creating = std::move(d);
  std::string cls = ClassName(), text(title);
  ui::MDICREATESTRUCT mcs;
  mcs.szClass = cls.c_str();
  mcs.szTitle = text.c_str();
  auto child = static_cast<ui::HWND>(
      ui::SendMessage(Message::MdiClient(), ui::WM_MDICREATE, 0, reinterpret_cast<ui::LPARAM>(&mcs)));
  // Drops a record that no window took, so that it cannot end up in a later child.
  m.creating.reset();
  Document* made = DocumentOf(child);
  if (made == nullptr || made->text == 0) {
    // Destroying the child sends WM_DESTROY, where ChildProc removes the map entry.
    if (child != 0) ui::DestroyWindow(child);
    return 0;
  }
  ui::RECT r;
  ui::GetClientRect(child, r);
  // ChildProc ignores WM_SIZE while text is still 0, so the text window gets its first size here.
  ui::MoveWindow(made->text, 0, 0, r.right, r.bottom, true);
  ui::SetFocus(made->text);
  return child;
}

bool SaveTo(Document& d) { return TextWindow::SaveToFile(d.text, d.path); }

// Save As for a document: asks for the name; true when saved.
bool SaveDocumentAs(ui::HWND child, Document& d) {
  FileDialog* dialog = FileIO::Create(0, 0, "KDL module|*.kdl||", "kdl", d.path);
  std::string path;
  bool chosen = FileIO::SaveAs(dialog, path);
  FileIO::Dispose(dialog);
  if (!chosen) return false;
  if (Exists(path) && !AskOverwrite(path)) return false;
  // The path is set before writing because SaveTo takes its target from the record.
  SetPath(d, path);
  d.named = true;
  if (!SaveTo(d)) {
    Alert::Warning(kNotSaved);
    return false;
  }
  RecentFiles::Add(path);
  ui::SetWindowText(child, path);
  // The other view shows the same text, so it takes the new name as well; otherwise its own Save
  // would write to the former file.
  if (d.partner != 0) {
    if (Document* p = DocumentOf(d.partner)) {
      SetPath(*p, path);
      p->named = true;
      ui::SetWindowText(d.partner, path);
    }
  }
  return true;
}

bool SaveDocument(ui::HWND child, Document& d) {
  if (!d.named) return SaveDocumentAs(child, d);
  if (SaveTo(d)) return true;
  Alert::Warning(kReadOnly);
  return false;
}

// WM_CLOSE: true when the window may close.
bool MayClose(ui::HWND child) {
  Document* d = DocumentOf(child);
  // While a partner is open the text lives on in that view, so this one closes unasked. The
  // question comes with the last of the pair, whose partner WM_DESTROY has reset by then.
  if (d == nullptr || d->partner != 0 || !TextWindow::IsModified(d->text)) return true;
  switch (Alert::AskCancel(WrenfoldText::SaveQuestion(d->fileName))) {
    case ui::IDYES:
      if (d->named) {
        if (SaveTo(*d)) return true;
        Alert::Warning(kReadOnly);
        return false;
      }
      // A cancelled or failed Save As returns false, which keeps the window and its text open.
      return SaveDocumentAs(child, *d);
    case ui::IDNO:
      return true;
    default:
      return false;
  }
}

void Duplicate(ui::HWND child) {
  Document* d = DocumentOf(child);
  // partner holds a single handle, so a window that already has a duplicate gets no second one.
  if (d == nullptr || d->partner != 0) return;
  auto copy = std::make_unique<Document>();
  copy->named = d->named;
  copy->path = d->path;
  copy->fileName = d->fileName;
  copy->paintPath = d->paintPath;
  // Read in WM_CREATE, inside CreateChild, where it makes ChildProc attach a view to this text
  // instead of making a new text window. It has to be 0 again before the next child, or a newly
  // opened file would become a view of this text.
  M().viewOf = d->text;
  std::string title = ui::GetWindowText(child);
  ui::HWND second = CreateChild(std::move(copy), title);
  M().viewOf = 0;
  if (second == 0) return;
  // Both directions are needed: SaveDocumentAs follows the link from whichever view saves, and
  // WM_DESTROY clears it from whichever goes first.
  if (Document* d2 = DocumentOf(second)) d2->partner = child;
  if (Document* d1 = DocumentOf(child)) d1->partner = second;
}

void WordHelp(ui::HWND child);

ui::LRESULT ChildProc(ui::HWND child, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  Module& m = M();
  switch (message) {
    case ui::WM_CREATE: {
      // Returning -1 makes Windows abandon the creation: a child of this class needs a record
      // waiting from CreateChild.
      if (m.creating == nullptr) return -1;
      Document* d = m.creating.get();
      // The record enters the map before its text window is made, so a message arriving meanwhile
      // already finds it. Moving the unique_ptr leaves d valid.
      m.documents[child] = std::move(m.creating);
      if (m.viewOf != 0) {
        ui::HWND view = 0;
        if (TextWindow::CreateView(view, m.viewOf, child)) d->text = view;
      } else {
        d->text = MakeTextWindow(child, d);
      }
      return 0;
    }
    case ui::WM_SIZE: {
      Document* d = DocumentOf(child);
      if (d != nullptr && d->text != 0) {
        ui::RECT r;
        ui::GetClientRect(child, r);
        ui::MoveWindow(d->text, 0, 0, r.right, r.bottom, true);
      }
      // Goes on to DefMDIChildProc, which needs WM_SIZE to manage maximised children.
      break;
    }
    case ui::WM_SETFOCUS:
      if (Document* d = DocumentOf(child); d != nullptr && d->text != 0) ui::SetFocus(d->text);
      return 0;
    case ui::WM_MDIACTIVATE:
      // Both the child losing activation and the one gaining it receive this message; lParam names
      // the one gaining it. The frame is told its whole state here, as the hooks report only later
      // changes.
      if (static_cast<ui::HWND>(lParam) == child) {
        Document* d = DocumentOf(child);
        Wrenfold::SourcePresent(true);
        if (d != nullptr) {
          Wrenfold::Changed(TextWindow::IsModified(d->text));
          int32_t sl, sc, el, ec;
          Wrenfold::SelectionPresent(TextWindow::GetSelection(d->text, sl, sc, el, ec));
          int32_t line, column;
          TextWindow::GetCaret(d->text, line, column);
          Wrenfold::CaretMoved(line, column);
        }
      }
      return 0;
    case ui::WM_CLOSE:
      if (!MayClose(child)) return 0;
      // DefMDIChildProc destroys the window on WM_CLOSE, which leads to WM_DESTROY.
      break;
    case ui::WM_DESTROY: {
      ErrorsDialog::Reset();
      if (Document* d = DocumentOf(child); d != nullptr && d->partner != 0) {
        if (Document* p = DocumentOf(d->partner)) p->partner = 0;
      }
      ui::LRESULT r = ui::DefMDIChildProc(child, message, wParam, lParam);
      // The record goes after the default handling and before the count, so closing the last
      // window tells the frame 0 > 0, false.
      m.documents.erase(child);
      Wrenfold::SourcePresent(Count() > 0);
      return r;
    }
    case ui::WM_COMMAND: {
      ui::UINT id = ui::LOWORD(wParam);
      if (id >= 100) return 0;
      Document* d = DocumentOf(child);
      if (d == nullptr) return 0;
      switch (id) {
        case Wrenfold::kDuplicate: Duplicate(child); return 0;
        case Wrenfold::kSave: SaveDocument(child, *d); return 0;
        case Wrenfold::kSaveAs: SaveDocumentAs(child, *d); return 0;
        case Wrenfold::kCut: TextWindow::Cut(d->text); return 0;
        case Wrenfold::kCopy: TextWindow::Copy(d->text); return 0;
        case Wrenfold::kPaste: TextWindow::Paste(d->text); return 0;
        case Wrenfold::kWordHelp: WordHelp(child); return 0;
        case Wrenfold::kFind: FindDialog::Open(true); return 0;
        case Wrenfold::kReplace: FindDialog::Open(false); return 0;
        case TemplateDialogs::kTask:
        case TemplateDialogs::kSelect:
        case TemplateDialogs::kNodeClass:
        case TemplateDialogs::kLinkClass:
        case TemplateDialogs::kQualifier: TemplateDialogs::Run(id, d->text); return 0;
        default:
          return 0;  // the frame's commands reach the frame
      }
    }
    default:
      break;
  }
  return ui::DefMDIChildProc(child, message, wParam, lParam);
}

void WordHelp(ui::HWND child) {
  Document* d = DocumentOf(child);
  if (d == nullptr) return;
  std::string word;
  TextWindow::WordAtCaret(d->text, word);
  if (word.size() > 40) word.resize(40);
  if (word.empty()) {
    HtmlHelp::ShowHelp();
  } else {
    HtmlHelp::ShowTopic(word);
  }
}

// The module header of the code templates, with today's date and the
// author of the editor settings.
void PlainHeader(ui::HWND text, std::string_view name) {
  TemplateDialogs::TextWindowWriter writer(text);
  CodeTemplates::InsertModuleHeader(writer, name, CodeTemplates::Today(), EditorOptions::Current().author);
}

}  // namespace

std::string ClassName() { return MainWindow::ClassName() + ":DOC"; }

bool RegisterClass() {
  ui::WindowClass c;
  c.style = ui::CS_DBLCLKS;
  c.proc = ChildProc;
  c.windowExtra = 4;
  c.background = ui::COLOR_WINDOW + 1;
  c.className = ClassName();
  ui::WindowClass existing;
  // A class that is already registered counts as success, since registering the same name again
  // would fail.
  if (ui::GetClassInfo(c.className, existing)) return true;
  return ui::RegisterClass(c);
}

void Init() {
  // Clears the records without closing windows; a child still open afterwards finds no Document,
  // and its handlers skip the document's work.
  M().documents.clear();
  M().creating.reset();
  M().viewOf = 0;
  M().header = PlainHeader;
}

void Terminate() { Init(); }

void InstallModuleHeader(ModuleHeaderWriter writer) {
  // An empty function puts the plain header back, so the stored writer can still be called.
  M().header = writer ? std::move(writer) : ModuleHeaderWriter(PlainHeader);
}

ui::HWND ChildOf(std::string_view path) {
  for (const auto& [child, d] : M().documents) {
    // Unnamed documents are passed over, so a generated text is not taken for the file at its
    // path. Of a duplicate pair, the view that comes first in the map is returned.
    if (d->named && WrenfoldText::SamePath(d->path, path)) return child;
  }
  return 0;
}

bool OpenFile(std::string_view path) {
  // Looking among the open windows first means a document is activated even when its file has
  // since gone from the disk.
  if (ui::HWND child = ChildOf(path); child != 0) {
    Message::ActivateMdiChild(child);
    return true;
  }
  if (!Exists(path)) return false;
  auto d = std::make_unique<Document>();
  d->named = true;
  SetPath(*d, path);
  // The object stays in place when its unique_ptr moves on. After a failed CreateChild the record
  // is gone, so made is used past that check alone.
  Document* made = d.get();
  ui::HWND child = CreateChild(std::move(d), path);
  if (child == 0) return false;
  TextWindow::LoadFile(made->text, path);
  Wrenfold::SourcePresent(true);
  Wrenfold::Changed(false);
  return true;
}

bool NewModule(std::string& fileName) {
  // Cleared first, so that each false return leaves it empty; it is set once the file is written.
  fileName.clear();
  Dialog::DialogBox* dialog = nullptr;
  if (!Dialog::Create(dialog, MainWindow::Handle(), "NAME")) return false;
  std::string name;
  Dialog::OnMessage(*dialog, ui::WM_INITDIALOG, [](Dialog::DialogBox& d) { Dialog::EnableItem(d, ui::IDOK, false); });
  Dialog::OnNotify(*dialog, 200, ui::EN_CHANGE, [](Dialog::DialogBox& d) {
    std::string text;
    Dialog::GetItemText(d, 200, text, kNameLength + 1);
    Dialog::EnableItem(d, ui::IDOK, !text.empty());
    return true;
  });
  // The name is copied out while the dialog still exists; returning false closes it.
  Dialog::OnCommandBool(*dialog, ui::IDOK, [&name](Dialog::DialogBox& d) {
    Dialog::GetItemText(d, 200, name, kNameLength + 1);
    return false;
  });
  if (!Dialog::Execute(dialog) || name.empty()) return false;
  std::string file = name + ".kdl";
  // The name "Stock" gives "Stock.kdl", appended to the directory as it is; nothing is put between
  // them, so SourceDirectory() has to end in its separator.
  std::string path = IncludeDirectories::SourceDirectory() + file;
  if (Exists(path) && !AskOverwrite(path)) return false;
  auto d = std::make_unique<Document>();
  Document* made = d.get();
  ui::HWND child = CreateChild(std::move(d), file);
  if (child == 0) return false;
  // The header goes in before the save, so the file on disk starts with it. When the save fails,
  // the window stays open with this text and its path.
  M().header(made->text, name);
  Wrenfold::SourcePresent(true);
  made->named = true;
  SetPath(*made, path);
  if (!SaveTo(*made)) {
    Alert::Warning(kReadOnly);
    return false;
  }
  fileName = file;
  return true;
}

bool Save(ui::HWND child) {
  Document* d = DocumentOf(child);
  return d != nullptr && SaveDocument(child, *d);
}

bool SaveAs(ui::HWND child) {
  Document* d = DocumentOf(child);
  return d != nullptr && SaveDocumentAs(child, *d);
}

void SaveAll() {
  std::string cls = ClassName();
  std::vector<ui::HWND> children;
  // The handles are collected first, as saving may open dialogs. EnumChildWindows also reaches
  // windows nested inside the children, and the class name filters those out.
  ui::EnumChildWindows(Message::MdiClient(), [&](ui::HWND w) {
    if (ui::GetClassName(w) == cls) children.push_back(w);
    return true;
  });
  for (ui::HWND child : children) {
    Document* d = DocumentOf(child);
    if (d == nullptr) continue;
    if (!d->named) {
      // Cancelling Save As for one document moves on to the next, while a failed write to a named
      // file ends the whole round.
      if (!SaveDocumentAs(child, *d)) continue;
    } else if (!SaveTo(*d)) {
      Alert::Warning(kReadOnly);
      return;
    }
  }
}

bool CloseAll() {
  ui::HWND child = ActiveChild();
  while (child != 0) {
    // Takes the route of the window's own close command, through WM_CLOSE and MayClose.
    // SendMessage returns after that, so finding the same child still active means it refused.
    ui::SendMessage(child, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    ui::HWND next = ActiveChild();
    if (next == child) return false;
    child = next;
  }
  return true;
}

void OpenImport() {
  ui::HWND child = ActiveChild();
  Document* d = DocumentOf(child);
  if (d == nullptr) return;
  std::string line, module, task, path;
  TextWindow::GetLine(d->text, line);
  if (!WrenfoldText::ImportTarget(line, module, task)) return;
  if (!IncludeDirectories::FindModule(module, path)) return;
  if (!OpenFile(path)) return;
  ui::HWND now = ActiveChild();
  // The search starts at the top of the imported module. It is skipped when the module is shown by
  // the window the command came from, whose caret then stays put.
  if (!task.empty() && now != child) {
    ui::HWND text = TextOf(now);
    TextWindow::GotoPosition(text, 0, 0);
    TextWindow::FindText(0, text, task);
  }
}

ui::HWND ActiveChild() {
  ui::HWND child = 0;
  if (Message::MdiClient() == 0 || !Message::ActiveMdiChild(child)) return 0;
  // An active MDI child without a record gives 0, and DocumentOf finds nothing for 0, so the
  // functions below pass this result on untested.
  return DocumentOf(child) != nullptr ? child : 0;
}

bool GetActive(ui::HWND& textWindow) {
  textWindow = TextOf(ActiveChild());
  return textWindow != 0;
}

bool GetActiveFileName(std::string& path) {
  Document* d = DocumentOf(ActiveChild());
  path = d != nullptr ? d->path : std::string();
  return d != nullptr;
}

ui::HWND TextOf(ui::HWND child) {
  Document* d = DocumentOf(child);
  return d != nullptr ? d->text : 0;
}

std::string PathOf(ui::HWND child) {
  Document* d = DocumentOf(child);
  return d != nullptr ? d->path : std::string();
}

bool IsNamed(ui::HWND child) {
  Document* d = DocumentOf(child);
  return d != nullptr && d->named;
}

int Count() { return static_cast<int>(M().documents.size()); }

ui::HWND OpenGenerated(std::string_view path, std::string_view title) {
  auto d = std::make_unique<Document>();
  // named stays false, so the first save goes through Save As with this path handed to the dialog.
  SetPath(*d, path);
  Document* made = d.get();
  ui::HWND child = CreateChild(std::move(d), title);
  if (child == 0) return 0;
  Wrenfold::SourcePresent(true);
  return made->text;
}

}  // namespace SourceWindow
