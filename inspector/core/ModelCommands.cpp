/*
 * Runs the model commands, from choosing a name to showing the opened model. New, Open and Restore
 * let the caller's procedure fill a Chooser, send its name through ModelRequests and end in
 * Opened, which starts a browser and updates the recent list. Failure details are read from the
 * one shared LastFailure record, so they must be fetched before another request can fail. Chooser
 * and TestTask hold dialog state and refill their lists from the server after a change, while Walk
 * counts parents and children node by node.
 */
#include "inspector/core/ModelCommands.h"

#include <algorithm>
#include <unordered_set>

#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/ModelRequests.h"
#include "platform/Folders.h"
#include "winframe/Alert.h"
#include "winframe/RecentFiles.h"

namespace ModelCommands {

namespace {

// Server results the commands tell apart.
constexpr int32_t kNoAccess = -50;
constexpr int32_t kModelExists = -63;
constexpr int32_t kModelOpen = -67;

// The replace question when the string table has none.
constexpr std::string_view kReplaceText = "Do you want to replace the existing model '%s'?";

// Error reporting off while it lives; the flag as it was afterwards.
class Silent {
 public:
  // The old flag is saved, not assumed to be on, so a Silent created while reporting is already
  // off leaves it off at its end.
  Silent() : old_(Basics::State().reportErrors) { Basics::State().reportErrors = false; }
  ~Silent() { Basics::State().reportErrors = old_; }
  Silent(const Silent&) = delete;
  Silent& operator=(const Silent&) = delete;

 private:
  bool old_;
};

std::string ReplaceQuestion(std::string_view name) {
  std::string text;
  Alert::MessageText(text, kReplaceQuestion);
  if (text == Alert::kNotFound) text = kReplaceText;
  // The name is put in as it is: a '|' in it is no argument separator.
  size_t at = text.find("%s");
  // Only the first %s is replaced; a text without one is asked as it stands, without the name.
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

// The end of New, Open and Restore: a browser and the recent list on
// success, else the connection's last error.
bool Opened(bool made, std::string_view name, const NodeQuery::ModelRef& model) {
  if (made) {
    BrowserOpen::Open(model);
    RecentFiles::Add(name);
    return true;
  }
  if (Connection::Current() != nullptr) Connection::ShowLastError();
  return false;
}

bool Failed() {
  if (Connection::Current() != nullptr) Connection::ShowLastError();
  return false;
}

Chooser MakeChooser(Mode mode) {
  Chooser chooser;
  chooser.mode = mode;
  chooser.browse = Delver::S().settings.local;
  return chooser;
}

// Packs both halves of an identifier into one set key: model 2, position 5 gives
// 0x0000000200000005. The inner casts to uint32_t keep a negative position from spreading its sign
// bits over the model half.
uint64_t Key(const Ident& id) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(id.model)) << 32) | static_cast<uint32_t>(id.position);
}

// Counts 0 to 8 have their own row and larger ones share the last: 12 children go to row 9.
int Row(size_t count) { return static_cast<int>(std::min<size_t>(count, kRows - 1)); }

}  // namespace

// ---- the model chooser ----

std::string WithExtension(std::string_view name, std::string_view pattern) {
  std::string result(name);
  if (pattern.empty() || pattern == kAllModels) return result;
  // The search for '.' starts after the last separator, so a dot in a folder name does not count:
  // with pattern "abc", "v1.2/plant" becomes "v1.2/plant.abc", while "v1.2/plant.x" stays.
  size_t separator = result.find_last_of("/\\");
  size_t start = separator == std::string::npos ? 0 : separator + 1;
  if (result.find('.', start) == std::string::npos) result.append(".").append(pattern);
  return result;
}

void Chooser::Start() {
  const std::string& remembered = Delver::S().modelProposal;
  name = Delver::Cut(remembered.empty() ? platform::ProgramFolder() + "*." + pattern : remembered,
                     Delver::kModelNameSize);
  // Cleared first because a failed EnumModels leaves its output alone, and old entries would
  // otherwise remain. An empty list that was answered still enables "Ok" with the proposal as
  // name.
  models.clear();
  selected = -1;
  okEnabled = ModelRequests::EnumModels(pattern, models);
  if (models.empty()) return;
  auto equal = std::find(models.begin(), models.end(), name);
  Select(equal != models.end() ? static_cast<int>(equal - models.begin()) : 0);
}

// The list selection is left as it is, so name and selected entry may differ from here on; Delete
// and Finish go by the name.
void Chooser::Edited(std::string_view text) {
  name = Delver::Cut(text, Delver::kModelNameSize);
  okEnabled = !name.empty();
}

void Chooser::Select(int index) {
  if (index < 0 || static_cast<size_t>(index) >= models.size()) return;
  selected = index;
  name = Delver::Cut(models[static_cast<size_t>(index)], Delver::kModelNameSize);
  okEnabled = !name.empty();
}

bool Chooser::Delete() {
  if (name.empty() || !Alert::Ask(std::string(kDeleteQuestion) + name)) return false;
  bool deleted = false;
  {
    // Silenced so that the user gets only the warning chosen below. The flag is restored at the
    // end of this block, before that warning appears.
    Silent silent;
    deleted = ModelRequests::DeleteModel(name);
  }
  if (!deleted) {
    int32_t result = ModelRequests::LastFailure().result;
    Alert::Warning(result == kNoAccess    ? std::string(kDeleteNeedsWrite)
                   : result == kModelOpen ? std::string(kDeleteOpenModel)
                                          : Basics::ErrorMessage(result));
    return false;
  }
  // The position is kept across the refill and limited to the new last entry: with entry 4 of 0 to
  // 4 deleted, entry 3 is selected next.
  int old = selected;
  models.clear();
  selected = -1;
  ModelRequests::EnumModels(pattern, models);
  if (old >= 0 && !models.empty()) Select(std::min(old, static_cast<int>(models.size()) - 1));
  return true;
}

bool Chooser::Finish(std::string_view text) {
  std::string chosen = Delver::Cut(text, Delver::kModelNameSize);
  if (chosen.empty()) return false;
  // Cut a second time because the added extension can push the name over the size limit again.
  name = Delver::Cut(WithExtension(chosen, pattern), Delver::kModelNameSize);
  Delver::S().modelProposal = name;
  return true;
}

// ---- the commands ----

bool New(const ChooseProc& choose) {
  Chooser chooser = MakeChooser(Mode::New);
  // A missing procedure counts as a cancelled dialog.
  if (!choose || !choose(chooser)) return false;
  NodeQuery::ModelRef model;
  bool made = false;
  {
    Silent silent;
    made = ModelRequests::CreateModel(chooser.name, model);
    if (!made) {
      // This is a reference to the shared record, which a failing DeleteModel below overwrites;
      // result and text are therefore used before that call.
      const ModelRequests::Failure& failure = ModelRequests::LastFailure();
      if (failure.result != kModelExists) {
        Alert::Warning(failure.text);
      } else if (Alert::Ask(ReplaceQuestion(chooser.name)) && ModelRequests::DeleteModel(chooser.name)) {
        made = ModelRequests::CreateModel(chooser.name, model);
      }
    }
  }
  // Silent has ended with the block above, so Opened runs with the reporting flag restored.
  return Opened(made, chooser.name, model);
}

bool Open(const ChooseProc& choose) {
  Chooser chooser = MakeChooser(Mode::Open);
  if (!choose || !choose(chooser)) return false;
  NodeQuery::ModelRef model;
  return Opened(ModelRequests::OpenModel(chooser.name, model), chooser.name, model);
}

bool OpenRecent(int n) {
  std::string name;
  if (!RecentFiles::Get(n, name)) return false;
  NodeQuery::ModelRef model;
  // Unlike Open, a failure here does not go on to ShowLastError, and the recent list stays
  // unchanged.
  if (!ModelRequests::OpenModel(name, model)) return false;
  BrowserOpen::Open(model);
  RecentFiles::Add(name);
  return true;
}

bool Backup() {
  const Delver::State& s = Delver::S();
  // With no current model nothing is sent and no error is shown.
  if (Basics::IsNilId(s.currentModel)) return false;
  return ModelRequests::BackupModel(s.modelName) || Failed();
}

bool Restore(const ChooseProc& choose) {
  Chooser chooser = MakeChooser(Mode::Open);
  if (!choose || !choose(chooser)) return false;
  if (!ModelRequests::RestoreModel(chooser.name)) return Failed();
  // Declining the offer still answers true, since the restore itself succeeded.
  if (!Alert::Ask(std::string(kOpenRestored) + chooser.name)) return true;
  NodeQuery::ModelRef model;
  return Opened(ModelRequests::OpenModel(chooser.name, model), chooser.name, model);
}

bool ReloadVVMs() { return ModelRequests::ReloadVVMs(); }

// ---- the statistics ----

bool Count(const NodeQuery::ModelRef& model, Statistics& statistics) {
  statistics.counted = ModelRequests::Statistics(model, statistics.nodes, statistics.links);
  return statistics.counted;
}

// Cost: two blocking round trips per node (its parents, its children);
// the stack holds identifiers only and the seen set only nodes with
// several parents, so memory grows with the widest fan-out and with the
// nodes of multiple inheritance, not with the model.
bool Walk(const NodeQuery::ModelRef& model, Statistics& statistics, const StepProc& step) {
  // The counters are added to, never reset, so the caller passes zeroed ones; after a false return
  // they hold the nodes counted so far.
  Delver::NodeItem top;
  if (!NodeQuery::FindNode(model, "topNode", top)) return false;
  std::vector<Ident> stack{top.id};
  std::unordered_set<uint64_t> seen;
  NodeQuery::Nodes parents;
  NodeQuery::Nodes children;
  Delver::NodeItem node;
  while (!stack.empty()) {
    node.id = stack.back();
    stack.pop_back();
    uint64_t key = Key(node.id);
    // If D is a child of both A and B, it is pushed twice. The first visit finds two parents and
    // records D; the second stops here, so D's children are not pushed again.
    if (seen.count(key) != 0) continue;
    if (!NodeQuery::Parents(model, node, Basics::kNilId, parents)) return false;
    if (parents.size() > 1) seen.insert(key);  // counted once, however often it is reached
    int parentRow = Row(parents.size());
    ++statistics.parents[static_cast<size_t>(parentRow)];
    if (!NodeQuery::Children(model, node, Basics::kNilId, children)) return false;
    for (const Delver::NodeItem& child : children) stack.push_back(child.id);
    int childRow = Row(children.size());
    ++statistics.children[static_cast<size_t>(childRow)];
    // Called once both rows are counted, so the node at which the user stops is included.
    if (step && !step(statistics, parentRow, childRow)) return false;
  }
  return true;
}

// ---- the Test task dialog ----

namespace {

void FillTasks(TestTask& t) {
  t.tasks.clear();
  // No task is selected after a refill, which keeps OkEnabled false until one is chosen.
  t.task = -1;
  if (t.module >= 0 && static_cast<size_t>(t.module) < t.modules.size()) {
    ModelRequests::EnumTasks(t.modules[static_cast<size_t>(t.module)], t.tasks);
  }
}

void FillModules(TestTask& t) {
  t.modules.clear();
  ModelRequests::EnumVVMs(t.modules);
  t.module = t.modules.empty() ? -1 : 0;
  FillTasks(t);
}

}  // namespace

void TestTask::Start() {
  projects.clear();
  Delver::Projects(Delver::S().settings.user, projects);
  project = Delver::S().settings.project;
  FillModules(*this);
}

bool TestTask::ChooseProject(std::string_view name) {
  bool accepted = Delver::ChooseProject(name);
  // Read back from the settings instead of taken from the argument, because a refused project
  // leaves none. The lists are refilled in either case.
  project = Delver::S().settings.project;
  FillModules(*this);
  return accepted;
}

void TestTask::ChooseModule(int index) {
  // An index outside the list, such as -1 for no selection, keeps the present module and its
  // tasks.
  if (index < 0 || static_cast<size_t>(index) >= modules.size()) return;
  module = index;
  FillTasks(*this);
}

}  // namespace ModelCommands
