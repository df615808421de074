/*
 * Runs the dialogs behind the model commands and registers those commands on the main frame. Each
 * dialog passes user input to a ModelCommands state object and then redraws its controls from that
 * object, so the decisions are made there and not in the handlers. The chooser borrows its state
 * from the caller, while the test task dialog shares its own among its handlers. The statistics
 * run differently: the walk calls back for each node, and the callback updates the dialog and
 * handles waiting messages, during which the dialog may disappear.
 */
#include "inspector/ModelView.h"

#include <algorithm>
#include <memory>
#include <string>

#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/FileIO.h"
#include "winframe/MainWindow.h"
#include "winframe/WindowCaption.h"

namespace ModelView {

namespace {

// Model chooser controls.
constexpr int kName = 200;
constexpr int kModels = 110;
constexpr int kDelete = 3;
constexpr int kBrowse = 4;
// The local file dialog's filter and default extension.
constexpr std::string_view kModelFilter = "Model|*.*||";
constexpr std::string_view kAnyExtension = "*";

// Statistics items: the counts, then the rows of the two tables.
constexpr int kNodes = 101;
constexpr int kLinks = 102;
// A row's item id is the base plus the row: row 3 is item 403 for parents and 413 for children.
// The bases are 10 apart, so with more than 10 rows the two tables would share ids.
constexpr int kParentRows = 400;
constexpr int kChildRows = 410;

// Test task controls.
constexpr int kProjects = 201;
constexpr int kModules = 305;
constexpr int kTasks = 104;

// Gives -1 when nothing is selected, the value that FillList and the state objects use for no
// selection.
int ListSelection(ui::HWND list) {
  int index = -1;
  return Alert::GetListSelection(list, index) ? index : -1;
}

void FillList(ui::HWND list, const std::vector<std::string>& texts, int selected) {
  Alert::ClearList(list);
  for (const std::string& text : texts) Alert::AddListString(list, text);
  if (selected >= 0) Alert::SelectListItem(list, selected);
}

// Selects by index, and a negative index selects nothing.
void FillCombo(ui::HWND combo, const std::vector<std::string>& texts, int selected) {
  ControlHelpers::ClearCombo(combo);
  for (const std::string& text : texts) ControlHelpers::AddComboString(combo, text);
  if (selected >= 0) ControlHelpers::SetComboSelection(combo, selected);
}

// The chooser's list, selection and name into the dialog.
void ShowChooser(Dialog::DialogBox& d, const ModelCommands::Chooser& c) {
  FillList(Dialog::GetItem(d, kModels), c.models, c.selected);
  // May raise EN_CHANGE; the handler ignores it because the text equals c.name.
  Dialog::SetItemText(d, kName, c.name);
  Dialog::EnableItem(d, ui::IDOK, c.okEnabled);
}

// The dialog ends with the chooser's name.
void EndWith(Dialog::DialogBox& d) {
  // Ends with true, as OK does, so RunChooser also returns true after a double click or a chosen
  // file.
  Dialog::DialogBox* self = &d;
  Dialog::End(self, true);
}

// The local file dialog; true when a file was chosen (the dialog ends).
bool Browse(Dialog::DialogBox& d, ModelCommands::Chooser& c) {
  FileDialog* files = FileIO::Create(Dialog::Window(d), 0, kModelFilter, kAnyExtension, c.name);
  if (files == nullptr) return false;
  std::string path;
  // New asks for a file to save to, since it need not exist yet; the other modes pick one to open.
  bool chosen = c.mode == ModelCommands::Mode::New ? FileIO::SaveAs(files, path) : FileIO::Open(files, path);
  FileIO::Dispose(files);
  // False as well when Finish refuses the path; the chooser then stays open.
  return chosen && c.Finish(path);
}

}  // namespace

// ---- the model chooser ----

Dialog::DialogBox* CreateChooser(ModelCommands::Chooser& chooser, bool modeless) {
  // The handlers keep a pointer to the chooser, which must therefore outlive the dialog.
  Dialog::DialogBox* d = nullptr;
  bool made = modeless ? Dialog::CreateModeless(d, MainWindow::Handle(), "REMOTEMODELS")
                       : Dialog::Create(d, MainWindow::Handle(), "REMOTEMODELS");
  if (!made) return nullptr;
  ModelCommands::Chooser* c = &chooser;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [c](Dialog::DialogBox& self) {
    c->Start();
    // In Open mode the name cannot be typed; it comes from the list or from the file dialog.
    ui::SendMessage(Dialog::GetItem(self, kName), ui::EM_SETREADONLY, c->mode == ModelCommands::Mode::Open, 0);
    Dialog::ShowItem(self, kBrowse, c->browse);
    ShowChooser(self, *c);
  });
  Dialog::OnNotify(*d, kName, ui::EN_CHANGE, [c](Dialog::DialogBox& self) {
    std::string text;
    Dialog::GetItemText(self, kName, text, Delver::kModelNameSize + 1);
    if (text == c->name) return true;  // set by the dialog itself
    c->Edited(text);
    Dialog::EnableItem(self, ui::IDOK, c->okEnabled);
    return true;
  });
  Dialog::OnNotify(*d, kModels, ui::LBN_SELCHANGE, [c](Dialog::DialogBox& self) {
    // Passes -1 on when the selection was lost, so the state follows the list in that case too.
    c->Select(ListSelection(Dialog::GetItem(self, kModels)));
    Dialog::SetItemText(self, kName, c->name);
    Dialog::EnableItem(self, ui::IDOK, c->okEnabled);
    return true;
  });
  Dialog::OnNotify(*d, kModels, ui::LBN_DBLCLK, [c](Dialog::DialogBox& self) {
    int index = ListSelection(Dialog::GetItem(self, kModels));
    // A double click with no entry selected does nothing.
    if (index < 0) return true;
    c->Select(index);
    // When Finish refuses the name the dialog stays, with the entry selected.
    if (c->Finish(c->name)) EndWith(self);
    return true;
  });
  Dialog::OnCommand(*d, kDelete, [c](Dialog::DialogBox& self) {
    // Deletes the model named in the field, which need not be the one selected in the list. The
    // list is redrawn only when Delete returns true.
    Dialog::GetItemText(self, kName, c->name, Delver::kModelNameSize + 1);
    if (c->Delete()) ShowChooser(self, *c);
  });
  Dialog::OnCommand(*d, kBrowse, [c](Dialog::DialogBox& self) {
    // Checks the flag again even though the button is hidden without it.
    if (c->browse && Browse(self, *c)) EndWith(self);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [c](Dialog::DialogBox& self) {
    std::string text;
    Dialog::GetItemText(self, kName, text, Delver::kModelNameSize + 1);
    // Finish returning true gives false here and closes the dialog; a refused name gives true and
    // keeps it open.
    return !c->Finish(text);  // false: the dialog ends with "Ok"
  });
  return d;
}

bool RunChooser(ModelCommands::Chooser& chooser) {
  Dialog::DialogBox* d = CreateChooser(chooser, false);
  return d != nullptr && Dialog::Execute(d);
}

// ---- the statistics ----

Dialog::DialogBox* OpenStatistics() {
  Dialog::DialogBox* previous = nullptr;
  return ControlHelpers::OpenWaitDialog(previous, 0, "STATISTICS");
}

void ShowStatistics(Dialog::DialogBox& dialog, const ModelCommands::Statistics& statistics) {
  // The totals are left alone until they have been counted, so the first call in RunStatistics
  // shows only the rows.
  if (statistics.counted) {
    Dialog::SetItemInt(dialog, kNodes, statistics.nodes);
    Dialog::SetItemInt(dialog, kLinks, statistics.links);
  }
  for (int row = 0; row < ModelCommands::kRows; ++row) {
    Dialog::SetItemInt(dialog, kParentRows + row, statistics.parents[static_cast<size_t>(row)]);
    Dialog::SetItemInt(dialog, kChildRows + row, statistics.children[static_cast<size_t>(row)]);
  }
}

bool RunStatistics(Dialog::DialogBox*& dialog, const NodeQuery::ModelRef& model,
                   ModelCommands::Statistics& statistics) {
  // The caller's pointer is taken by reference and becomes nullptr once the dialog is found to be
  // gone; the caller must test it before using it again.
  if (dialog == nullptr) return false;
  ShowStatistics(*dialog, statistics);
  ModelCommands::Count(model, statistics);
  ShowStatistics(*dialog, statistics);
  // Each node's rows shown and the waiting messages handled (Stop among
  // them) before the next node's requests. The walk ends when the dialog
  // went away meanwhile (every dialog closed, the program asked to end).
  auto alive = [&dialog] {
    // The pointer is only compared with the open dialogs and not followed, since the dialog may
    // already have been destroyed while messages were handled.
    const std::vector<Dialog::DialogBox*>& open = Dialog::OpenDialogs();
    if (dialog != nullptr && !Dialog::Closing() && std::find(open.begin(), open.end(), dialog) != open.end()) {
      return true;
    }
    dialog = nullptr;
    return false;
  };
  return ModelCommands::Walk(model, statistics,
                             [&](const ModelCommands::Statistics& now, int parentRow, int childRow) {
                               // Tested before the items are written, as the dialog may have gone
                               // since the last callback. Returning false ends the walk.
                               if (!alive()) return false;
                               // Only the two rows this node changed are written, not both tables.
                               Dialog::SetItemInt(*dialog, kParentRows + parentRow,
                                                  now.parents[static_cast<size_t>(parentRow)]);
                               Dialog::SetItemInt(*dialog, kChildRows + childRow,
                                                  now.children[static_cast<size_t>(childRow)]);
                               bool goOn = Dialog::PumpMessages(dialog);
                               // Handling messages may have closed the dialog, so it is looked up
                               // again before the next node is allowed.
                               return goOn && alive() && !ControlHelpers::StopRequested();
                             });
}

void Statistics() {
  const Delver::State& s = Delver::S();
  // Without a current model there is nothing to count.
  if (Basics::IsNilId(s.currentModel)) return;
  NodeQuery::ModelRef model{s.currentModel, s.modelName};
  Dialog::DialogBox* dialog = OpenStatistics();
  if (dialog == nullptr) return;
  ModelCommands::Statistics statistics;
  RunStatistics(dialog, model, statistics);
  // Skipped when the dialog disappeared during the walk, which RunStatistics reports by clearing
  // the pointer.
  if (dialog != nullptr) ControlHelpers::CloseWaitDialog(dialog, 0);
}

// ---- the Test task dialog ----

bool TestTask() {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "SELECTTASK")) return false;
  // Shared by the handlers below. The three lists depend on each other: a new project refills
  // modules and tasks, a new module only the tasks.
  auto state = std::make_shared<ModelCommands::TestTask>();
  auto showTasks = [state](Dialog::DialogBox& self) {
    FillList(Dialog::GetItem(self, kTasks), state->tasks, state->task);
    Dialog::EnableItem(self, ui::IDOK, state->OkEnabled());
  };
  auto showModules = [state, showTasks](Dialog::DialogBox& self) {
    FillCombo(Dialog::GetItem(self, kModules), state->modules, state->module);
    showTasks(self);
  };
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [state, showModules](Dialog::DialogBox& self) {
    state->Start();
    int current = -1;
    // Finds the project by name: with projects A, B and C and project B, current becomes 1. A
    // project missing from the list leaves -1, and the combo shows no selection.
    for (size_t i = 0; i < state->projects.size(); ++i) {
      if (state->projects[i] == state->project) current = static_cast<int>(i);
    }
    FillCombo(Dialog::GetItem(self, kProjects), state->projects, current);
    showModules(self);
  });
  Dialog::OnNotify(*d, kProjects, ui::CBN_SELCHANGE, [state, showModules](Dialog::DialogBox& self) {
    ui::HWND combo = Dialog::GetItem(self, kProjects);
    int index = -1;
    if (!ControlHelpers::GetComboSelection(combo, index) || index < 0) return true;
    std::string project;
    ControlHelpers::GetComboString(combo, index, project, Delver::kNameSize + 1);
    // Choosing the same project again keeps the module and task already selected.
    if (project == state->project) return true;
    state->ChooseProject(project);
    // The caption follows the choice at once and does not wait for OK.
    WindowCaption::SetDocument(MainWindow::Handle(), state->project);
    showModules(self);
    return true;
  });
  Dialog::OnNotify(*d, kModules, ui::CBN_SELCHANGE, [state, showTasks](Dialog::DialogBox& self) {
    int index = -1;
    // Choosing the same module again leaves the selected task alone.
    if (!ControlHelpers::GetComboSelection(Dialog::GetItem(self, kModules), index) || index == state->module) {
      return true;
    }
    state->ChooseModule(index);
    showTasks(self);
    return true;
  });
  Dialog::OnNotify(*d, kTasks, ui::LBN_SELCHANGE, [state](Dialog::DialogBox& self) {
    // The task becomes -1 when no entry is selected, and OkEnabled then decides whether OK is
    // available.
    state->task = ListSelection(Dialog::GetItem(self, kTasks));
    Dialog::EnableItem(self, ui::IDOK, state->OkEnabled());
    return true;
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [state](Dialog::DialogBox&) {
    return !state->OkEnabled();  // without a task the dialog stays
  });
  return Dialog::Execute(d);
}

// ---- the commands ----

void AddCommands(AWindow::FrameWindow& frame) {
  AWindow::OnCommandRange(frame, 1, 8, [](ui::WPARAM wParam) {
    // The command id is itself the number passed on, so command 3 calls OpenRecent(3). LOWORD
    // drops the notification code that WM_COMMAND carries in the high word.
    ModelCommands::OpenRecent(ui::LOWORD(wParam));
    return true;
  });
  // RunChooser is handed over as a function, so the command decides itself whether and when to
  // show the chooser.
  AWindow::OnCommand(frame, 11, [] { ModelCommands::New(RunChooser); });
  AWindow::OnCommand(frame, 12, [] { ModelCommands::Open(RunChooser); });
  AWindow::OnCommand(frame, 13, [] { ModelCommands::Backup(); });
  AWindow::OnCommand(frame, 14, [] { ModelCommands::Restore(RunChooser); });
  AWindow::OnCommand(frame, 16, [] { Statistics(); });
  AWindow::OnCommand(frame, 21, [] { ModelCommands::ReloadVVMs(); });
  AWindow::OnCommand(frame, 22, [] { TestTask(); });
}

}  // namespace ModelView
