// The main window's model commands without their windows: New, Open, the
// recent models, Backup, Restore, Reload VVMs, the statistics with their
// walk over the hierarchy, the model chooser's state and the Test task
// dialog's state. Message boxes go through Alert (scripted in tests);
// the chooser itself is run by the caller's procedure.
//
// Every model a command opens gets a browser (BrowserOpen::Open, which
// gives back the surplus use when the model has one already) and goes to
// the top of the recent-model list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "inspector/core/NodeQuery.h"

namespace ModelCommands {

// The question asked when the model to create exists (string 204; the
// name goes in place of %s).
inline constexpr uint32_t kReplaceQuestion = 204;
inline constexpr std::string_view kOpenRestored = "Do you want to open the restored model||";
inline constexpr std::string_view kDeleteQuestion = "Are you sure you want to delete||";
inline constexpr std::string_view kDeleteNeedsWrite = "Failed to delete model, you need at least read-write access.";
inline constexpr std::string_view kDeleteOpenModel = "Failed to delete model, an open model can not be deleted.";
// Patterns have at most 40 characters; "*" is the one of every command.
inline constexpr size_t kPatternSize = 40;
inline constexpr std::string_view kAllModels = "*";

// ---- the model chooser ----

enum class Mode { New, Open };

struct Chooser {
  Mode mode = Mode::Open;
  std::string name;                      // the name edit (260 characters)
  std::string pattern{kAllModels};
  bool browse = false;                   // the local file dialog is offered
  std::vector<std::string> models;       // the server's models
  int selected = -1;                     // the list's selection
  bool okEnabled = false;

  // The proposal (the remembered name, else the program folder followed by
  // "*." and the pattern), the list from the server, the entry equal to
  // the name selected, else the first one, whose text becomes the name.
  // "Ok" is enabled when the list could be filled.
  void Start();
  // The name edit changed: "Ok" is enabled when it is not empty.
  void Edited(std::string_view text);
  // A list entry selected: it becomes the name ("Ok" enabled).
  void Select(int index);
  // Asks, then deletes the model of the name; on success the list is
  // filled anew and the entry at the old position selected; on failure a
  // warning says why. True when the model was deleted.
  bool Delete();
  // The dialog ends with this name (the edit's, a double-clicked entry,
  // a chosen local file): false for an empty name (the dialog stays);
  // else the extension added (see WithExtension) and the name remembered
  // for the next dialog.
  bool Finish(std::string_view text);
};

// name, with "." and the pattern appended when the name's last path
// component has no '.' and the pattern is not "*".
std::string WithExtension(std::string_view name, std::string_view pattern);

// How the view runs the chooser: true when it ended with a name.
using ChooseProc = std::function<bool(Chooser& chooser)>;

// ---- the commands (each true when it did what it was asked) ----

// Command 11: the chooser in new mode, then createModel; an existing
// model is replaced when the user agrees. Error reporting is off for the
// whole operation; a failure ends with the connection's last error.
bool New(const ChooseProc& choose);
// Command 12.
bool Open(const ChooseProc& choose);
// Commands 1 to 8: entry n of the recent list.
bool OpenRecent(int n);
// Command 13: the current model.
bool Backup();
// Command 14: the chooser in open mode, restoreModel, then the offer to
// open the restored model.
bool Restore(const ChooseProc& choose);
// Command 21.
bool ReloadVVMs();

// ---- the statistics (command 16) ----

// Counters of nodes with 0 to 8 parents (children) and nine or more.
inline constexpr int kRows = 10;
struct Statistics {
  bool counted = false;  // nodes and links came from the server
  uint32_t nodes = 0;
  uint32_t links = 0;
  std::array<uint32_t, kRows> parents{};
  std::array<uint32_t, kRows> children{};
};
// After each node: the two rows it added to. False stops the walk.
using StepProc = std::function<bool(const Statistics& statistics, int parentRow, int childRow)>;
// The built-in statistics of the model: nodes and links.
bool Count(const NodeQuery::ModelRef& model, Statistics& statistics);
// The depth-first walk from the model's top node over System.supers and
// System.subs; a node with more than one parent is counted once. True
// when it reached its end (not stopped, no request failed).
bool Walk(const NodeQuery::ModelRef& model, Statistics& statistics, const StepProc& step);

// ---- the Test task dialog (command 22) ----

struct TestTask {
  std::vector<std::string> projects;  // of the user
  std::string project;                // the current project
  std::vector<std::string> modules;   // module files of the project
  int module = -1;
  std::vector<std::string> tasks;     // of the selected module file
  int task = -1;

  // The user's projects, the current one, its module files (the first
  // selected) and that file's tasks.
  void Start();
  // Sends the project document (a refused project leaves none), then the
  // module and task lists anew. True when the server accepted it.
  bool ChooseProject(std::string_view name);
  void ChooseModule(int index);
  // "Ok" needs a selected task.
  bool OkEnabled() const { return task >= 0 && static_cast<size_t>(task) < tasks.size(); }
};

}  // namespace ModelCommands
