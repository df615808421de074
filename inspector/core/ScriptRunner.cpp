#include "inspector/core/ScriptRunner.h"

#include <vector>

#include "foundation/NList.h"
#include "inspector/core/ScriptScanner.h"
#include "inspector/core/Task.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "winframe/Alert.h"

namespace ScriptRunner {
namespace {

using ScriptScanner::Token;

struct Module {
  RunState state = kIdle;
  std::vector<std::string> queries;  // the "&Query" menu, from kFirstQueryCommand on
  int32_t lastError = 0;
  int32_t lastErrorLine = 0;
};

Module& M() {
  // Lives for the process: the run state, the "&Query" menu's queries and the last error.
  static Module module;
  return module;
}

// One run over a script.
struct Runner {
  Runner(Host& h, RunState s) : host(h), state(s) {}
  Host& host;
  RunState state;
  ScriptScanner::State scanner;
  std::string query;        // the query to run (kRunQuery)
  bool searching = false;   // kRunQuery: its "#query" is not reached yet
  bool skipping = false;    // kCollect: inside a query, up to its "#end"
  bool ended = false;       // kRunQuery: its "#end" was reached
  bool abort = false;       // "No" to going on, or the answer dialog's Stop
  bool failed = false;      // a statement failed, or an include was missing
  bool reported = false;    // the error procedure answered the current statement
};

bool IsWord(const Token& token, std::string_view word) {
  if (token.kind != ScriptScanner::kIdentifier || token.bracketed || token.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char c = token.text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

bool Stopped(const Runner& run) { return run.scanner.stopped || run.abort || run.failed || run.ended; }

// The next token, or the script error when the input ends first.
bool Expect(Runner& run, Token& token, int32_t code) {
  if (ScriptScanner::NextToken(run.scanner, token)) return true;
  ScriptScanner::Fail(run.scanner, code);
  return false;
}

// A token of the given kind must follow; else the script error.
bool Require(Runner& run, Token& token, int32_t kind, int32_t code) {
  if (!Expect(run, token, code)) return false;
  if (token.kind == kind) return true;
  ScriptScanner::Fail(run.scanner, code);
  return false;
}

bool IsName(const Token& token) {
  return token.kind == ScriptScanner::kIdentifier || token.kind == ScriptScanner::kNumber ||
         token.kind == ScriptScanner::kString;
}

// "(" name ")" after USER or TEXT.
bool Bracketed(Runner& run, std::string& name) {
  Token token;
  if (!Require(run, token, ScriptScanner::kOpen, ScriptScanner::kNoClose)) return false;
  if (!Expect(run, token, ScriptScanner::kNoClose)) return false;
  if (!IsName(token)) {
    ScriptScanner::Fail(run.scanner, ScriptScanner::kNoClose);
    return false;
  }
  name = token.text;
  return Require(run, token, ScriptScanner::kClose, ScriptScanner::kNoClose);
}

// The include file of a name: ".txt" added when it has no ".", and the
// program's "Scripts" folder when it names no folder.
std::string IncludePath(const std::string& name) {
  std::string path = name;
  if (path.find('.') == std::string::npos) path += ".txt";
  if (path.find('\\') == std::string::npos && path.find('/') == std::string::npos) {
    path = platform::ProgramFolder() + "Scripts/" + path;
  }
  return path;
}

void Loop(Runner& run);

void IncludeDirective(Runner& run) {
  Token name, end;
  if (!Require(run, name, ScriptScanner::kString, ScriptScanner::kIncludeName)) return;
  if (!Require(run, end, ScriptScanner::kSemicolon, ScriptScanner::kNoSemicolon)) return;
  if (run.state == kCollect || run.searching) return;
  std::string path = IncludePath(name.text);
  bool missing = false;
  if (!ScriptScanner::Include(run.scanner, path, missing)) {
    if (missing) {
      Alert::Warning("Include " + path + " not found!");
      run.failed = true;
    }
    return;
  }
  Loop(run);
  ScriptScanner::EndInclude(run.scanner);
}

void QueryDirective(Runner& run) {
  Token name, end;
  if (!Require(run, name, ScriptScanner::kString, ScriptScanner::kQueryName)) return;
  if (!Require(run, end, ScriptScanner::kSemicolon, ScriptScanner::kNoSemicolon)) return;
  if (run.state == kCollect && !run.skipping) {
    std::vector<std::string>& queries = M().queries;
    queries.push_back(name.text);
    run.host.AddQuery(name.text, kFirstQueryCommand + static_cast<int32_t>(queries.size()) - 1);
    run.skipping = true;
  } else if (run.searching && name.text == run.query) {
    run.searching = false;
  }
}

// The findNode answer for USER(name), in the model; an empty list when
// nothing has that name.
NListRec* LookUp(Runner& run, const Ident& model, const std::string& name) {
  NListRec* found = nullptr;
  Query* query = nullptr;
  if (!Task::BeginQuery(query, "findNode", "")) return NList::Create();
  Task::AddParameter(query, Task::kModel, model, "");
  Task::AddParameter(query, Task::kText, Basics::kZeroId, "NODE");
  Task::AddParameter(query, Task::kText, Basics::kZeroId, name);
  Task::AddParameter(query, Task::kText, Basics::kZeroId, "INTERNAL");
  ErrorState& state = Basics::State();
  bool reportNotFound = state.reportNotFound;
  state.reportNotFound = false;
  run.reported = false;
  if (!Task::ExecuteList(found, query) && state.code == -150) Basics::ClearError();
  state.reportNotFound = reportNotFound;
  Task::EndQuery(query);
  // The texts of an error the user chose to go on after are no nodes to offer.
  if (found == nullptr || run.reported) {
    NList::Dispose(found);
    found = NList::Create();
  }
  run.reported = false;
  return found;
}

// Adds one parameter from its token; false when the statement fails.
bool Parameter(Runner& run, Query* query, const Token& token) {
  Ident id = Basics::kZeroId;
  switch (token.kind) {
    case ScriptScanner::kInstance:
      Task::AddParameter(query, Task::kInstance, id, token.text);
      return true;
    case ScriptScanner::kString:
      Task::AddParameter(query, Task::kText, id, token.text);
      return true;
    case ScriptScanner::kNumber:
      Task::AddParameter(query, Task::kNode, id, token.text);
      return true;
    case ScriptScanner::kIdentifier:
      break;
    default:  // ".", "(" or ")" where a parameter or the ";" belongs
      ScriptScanner::Fail(run.scanner, ScriptScanner::kNoSemicolon);
      return false;
  }
  bool model = IsWord(token, "MODEL"), user = IsWord(token, "USER"), text = IsWord(token, "TEXT");
  if (!model && !user && !text) {
    if (IsWord(token, "FOCUS")) {
      if (!run.host.FocusNode(id)) return false;
      Task::AddParameter(query, Task::kNode, id, "");
    } else {
      Task::AddParameter(query, Task::kNode, id, token.text);
    }
    return true;
  }
  Ident current;
  if (!run.host.CurrentModel(current)) {
    ScriptScanner::Fail(run.scanner, ScriptScanner::kNoModel);
    return false;
  }
  if (model) {
    Task::AddParameter(query, Task::kModel, current, "");
    return true;
  }
  std::string name;
  if (text) {
    std::string answer;
    if (!Bracketed(run, name) || !run.host.AskText(answer, name)) return false;
    Task::AddParameter(query, Task::kText, id, answer);
    return true;
  }
  Token next;
  NListRec* offered = nullptr;
  bool more = ScriptScanner::NextToken(run.scanner, next);
  if (more) ScriptScanner::PushBack(run.scanner);
  if (more && next.kind == ScriptScanner::kOpen) {
    if (!Bracketed(run, name)) return false;
    offered = LookUp(run, current, name);
    if (run.abort) {
      NList::Dispose(offered);
      return false;
    }
  } else {
    offered = NList::Create();
  }
  bool chosen = run.host.SelectNode(id, *offered, name);
  NList::Dispose(offered);
  if (!chosen) return false;
  Task::AddParameter(query, Task::kNode, id, "");
  return true;
}

// Ends the query on every way out of a statement.
struct QueryGuard {
  Query* query = nullptr;
  ~QueryGuard() { Task::EndQuery(query); }
};

// A module or task name: a name token that fits the request's field (a
// longer one would be sent cut, naming another task).
bool TaskName(Runner& run, const Token& token) {
  if (token.kind != ScriptScanner::kIdentifier && token.kind != ScriptScanner::kNumber &&
      token.kind != ScriptScanner::kString) {
    ScriptScanner::Fail(run.scanner, ScriptScanner::kNoSemicolon);
    return false;
  }
  if (token.text.size() > Query::kNameSize) {
    ScriptScanner::Fail(run.scanner, ScriptScanner::kTaskNameTooLong);
    return false;
  }
  return true;
}

// [VOID] [module "."] task {parameter} ";" from its first token; false
// when the statement failed.
bool Statement(Runner& run, Token token) {
  bool isVoid = IsWord(token, "VOID");
  if (isVoid && !Expect(run, token, ScriptScanner::kNoSemicolon)) return false;
  if (!TaskName(run, token)) return false;
  std::string module, task = token.text;
  Token next;
  if (!Expect(run, next, ScriptScanner::kNoSemicolon)) return false;
  if (next.kind == ScriptScanner::kDot) {
    module = task;
    if (!Expect(run, token, ScriptScanner::kNoSemicolon) || !TaskName(run, token)) return false;
    task = token.text;
  } else {
    ScriptScanner::PushBack(run.scanner);
  }
  QueryGuard guard;
  if (!Task::BeginQuery(guard.query, task, module)) return false;
  for (;;) {
    if (!Expect(run, next, ScriptScanner::kNoSemicolon)) return false;
    if (next.kind == ScriptScanner::kSemicolon) break;
    if (!Parameter(run, guard.query, next)) return false;
  }
  run.reported = false;
  if (isVoid) return Task::Execute(guard.query);
  NListRec* reply = nullptr;
  if (!Task::ExecuteList(reply, guard.query)) return false;
  // An error the user chose to go on after has been shown already.
  if (!run.reported) {
    if (reply->first != nullptr && reply->first->type == Task::kModel) {
      run.host.OpenModel(*reply->first);
    } else if (!run.host.ShowAnswer(*reply, Task::QueryName(module, task))) {
      run.abort = true;
    }
  }
  NList::Dispose(reply);
  return true;
}

// The directive loop to the end of the current source.
void Loop(Runner& run) {
  Token token;
  while (!Stopped(run) && ScriptScanner::NextToken(run.scanner, token)) {
    if (token.kind == ScriptScanner::kSemicolon) continue;
    if (IsWord(token, "#INCLUDE")) {
      IncludeDirective(run);
    } else if (IsWord(token, "#QUERY")) {
      QueryDirective(run);
    } else if (IsWord(token, "#END")) {
      if (run.state == kRunQuery && !run.searching) run.ended = true;
      run.skipping = false;
    } else if (IsWord(token, "#AUTOQUERY")) {
      // Marks a section that loading a script does not run.
    } else if (run.state != kCollect && !run.searching) {
      if (!Statement(run, token) && !run.scanner.stopped) run.failed = true;
    }
  }
}

// Sets up a run, runs the loop and puts everything back; true when it
// ran to its end.
bool Execute(Runner& run, std::string_view text, size_t begin, size_t end) {
  Module& m = M();
  if (m.state != kIdle) return false;
  m.state = run.state;
  m.lastError = 0;
  m.lastErrorLine = 0;
  Task::ErrorProc previous = Task::SetErrorProcedure([&run](Query* query) {
    std::string message;
    Task::ErrorText(message, query);
    message += "||||Execute remainder of script?";
    run.reported = true;
    if (Alert::Ask(message)) {
      Basics::ClearError();  // the statement counts as done, the run goes on
    } else {
      run.abort = true;
    }
  });
  run.host.BeginRun();
  ScriptScanner::Attach(run.scanner, text, begin, end);
  Loop(run);
  m.lastError = run.scanner.error;
  m.lastErrorLine = run.scanner.errorLine;
  run.scanner = ScriptScanner::State{};
  run.host.EndRun();
  Task::SetErrorProcedure(std::move(previous));
  m.state = kIdle;
  return m.lastError == 0 && !run.abort && !run.failed && !run.searching;
}

}  // namespace

bool RunAll(Host& host, const Script& script) {
  Runner run(host, kRunAll);
  return Execute(run, script.text, script.selectionStart, script.selectionEnd);
}

bool Run(Host& host, int32_t command, std::string_view text) {
  if (command < kFirstQueryCommand || command - kFirstQueryCommand >= static_cast<int32_t>(M().queries.size())) {
    return false;
  }
  std::string name = QueryName(command);
  Runner run(host, kRunQuery);
  run.query = name;
  run.searching = true;
  return Execute(run, text, 0, text.size());
}

void CollectQueries(Host& host, std::string_view text) {
  if (M().state != kIdle) return;
  M().queries.clear();
  host.ResetQueryMenu();
  Runner run(host, kCollect);
  Execute(run, text, 0, text.size());
}

std::string QueryName(int32_t command) {
  const std::vector<std::string>& queries = M().queries;
  if (command < kFirstQueryCommand || command - kFirstQueryCommand >= static_cast<int32_t>(queries.size())) {
    return {};
  }
  return queries[static_cast<size_t>(command - kFirstQueryCommand)];
}

RunState CurrentState() { return M().state; }
int32_t LastScriptError() { return M().lastError; }
int32_t LastScriptErrorLine() { return M().lastErrorLine; }

}  // namespace ScriptRunner
