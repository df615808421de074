/*
 * Sends each model command as one query and turns the reply into identifiers, counts or lists of
 * names. The public functions supply module, task and parameters to Run, which executes the query,
 * converts the reply and releases both. A failure is written to a single process-wide record that
 * a later success does not clear, so LastFailure is meaningful only right after a request answered
 * false.
 */
#include "inspector/core/ModelRequests.h"

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/core/Task.h"

namespace ModelRequests {

namespace {

Failure& LastFailureState() {
  // Lives for the process: the last failed request, replaced by the next.
  static Failure failure;
  return failure;
}

// Runs module.task with the parameters; on success the reply's items,
// on failure its result and error text kept for LastFailure.
bool Run(std::string_view module, std::string_view task, const std::vector<NodeQuery::Param>& params,
         NodeQuery::Nodes* answer) {
  Failure& failure = LastFailureState();
  Query* query = nullptr;
  if (!Task::BeginQuery(query, task, module)) {
    // No query exists to take an error text from, so one of the same "module.task||text" form is
    // built here.
    failure = Failure{-8, Task::QueryName(module, task) + "||" + Basics::ErrorMessage(-8)};
    return false;
  }
  for (const NodeQuery::Param& param : params) Task::AddParameter(query, param.type, param.id, param.text);
  NListRec* reply = nullptr;
  bool ok = Task::ExecuteList(reply, query);
  if (ok) {
    if (answer != nullptr) NodeQuery::ToNodes(reply, *answer);
  } else {
    // A failed execution without a result code counts as -8. The code is written back before
    // ErrorText receives the query, so the query and the record carry the same result.
    failure.result = query->result != 0 ? query->result : -8;
    query->result = failure.result;
    Task::ErrorText(failure.text, query);
  }
  // Both paths come through here: the nodes must be taken from the reply, and the error text from
  // the query, before these two calls.
  NList::Dispose(reply);
  Task::EndQuery(query);
  return ok;
}

// The texts of the Text items, in answer order.
void Texts(const NodeQuery::Nodes& answer, std::vector<std::string>& texts) {
  texts.clear();
  for (const NodeQuery::NodeItem& item : answer) {
    if (item.type == Task::kText) texts.push_back(item.name);
  }
}

bool ModelOf(std::string_view module, std::string_view task, std::string_view name, NodeQuery::ModelRef& model) {
  NodeQuery::Nodes answer;
  if (!Run(module, task, {NodeQuery::TextParam(name)}, &answer)) return false;
  // A successful reply without items holds no identifier, so it is turned into failure -5 and
  // model stays untouched.
  if (answer.empty()) {
    LastFailureState() = Failure{-5, Task::QueryName(module, task) + "||" + Basics::ErrorMessage(-5)};
    return false;
  }
  // The model keeps the name it was asked by: the server's Model item
  // names its file by the full path, which only a main administrator may
  // send back (Backup sends the current model's name).
  model.id = answer.front().id;
  model.name = std::string(name);
  return true;
}

}  // namespace

uint32_t ParseCount(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at == text.size()) return kBadCount;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return kBadCount;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so value is at most 4294967295 before the next step and times ten
    // plus nine still fits 64 bits. "4294967296" is rejected at its last digit.
    if (value > 0xFFFFFFFFull) return kBadCount;
  }
  return static_cast<uint32_t>(value);
}

const Failure& LastFailure() { return LastFailureState(); }

bool CreateModel(std::string_view name, NodeQuery::ModelRef& model) {
  return ModelOf("System", "createModel", name, model);
}

bool OpenModel(std::string_view name, NodeQuery::ModelRef& model) {
  return ModelOf("System", "openModel", name, model);
}

bool BackupModel(std::string_view name) { return Run("", "backupModel", {NodeQuery::TextParam(name)}, nullptr); }

bool RestoreModel(std::string_view name) { return Run("", "restoreModel", {NodeQuery::TextParam(name)}, nullptr); }

bool DeleteModel(std::string_view name) { return Run("", "deleteModel", {NodeQuery::TextParam(name)}, nullptr); }

bool Statistics(const NodeQuery::ModelRef& model, uint32_t& nodes, uint32_t& links) {
  NodeQuery::Nodes answer;
  if (!Run("", "statistics", {NodeQuery::ModelParam(model)}, &answer)) return false;
  std::vector<std::string> texts;
  Texts(answer, texts);
  // A missing text is parsed as an empty one and gives kBadCount, while the request still answers
  // true.
  nodes = ParseCount(texts.size() > 0 ? texts[0] : std::string());
  links = ParseCount(texts.size() > 1 ? texts[1] : std::string());
  return true;
}

bool EnumModels(std::string_view pattern, std::vector<std::string>& names) {
  NodeQuery::Nodes answer;
  if (!Run("", "enumModels", {NodeQuery::TextParam(pattern)}, &answer)) return false;
  // The old names are dropped only here, after success. A reply without Text items gives an empty
  // list and true.
  Texts(answer, names);
  return true;
}

bool ReloadVVMs() { return Run("", "reloadVVMs", {}, nullptr); }

bool EnumVVMs(std::vector<std::string>& files) {
  NodeQuery::Nodes answer;
  if (!Run("", "enumVVMs", {}, &answer)) return false;
  Texts(answer, files);
  return true;
}

// True means the server answered, not that the module file has tasks; the list may be empty.
bool EnumTasks(std::string_view moduleFile, std::vector<std::string>& tasks) {
  NodeQuery::Nodes answer;
  if (!Run("", "enumTasks", {NodeQuery::TextParam(moduleFile)}, &answer)) return false;
  Texts(answer, tasks);
  return true;
}

}  // namespace ModelRequests
