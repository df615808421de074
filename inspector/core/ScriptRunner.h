// Runs the inspector's query scripts: each statement sends one task
// request to the server, with parameters from the script, the current
// model, the focus node or the user, and shows its answer.
//
//   script    = { ";" | directive | statement } .
//   directive = "#include" string ";" | "#query" string ";" | "#end" .
//   statement = [ "VOID" ] [ module "." ] task { parameter } ";" .
//   parameter = instance | string | "MODEL" | "FOCUS"
//             | "USER" [ "(" name ")" ] | "TEXT" "(" prompt ")"
//             | name | number .
//
// Keywords and directives are matched ignoring case; every other token
// keeps its case, and a bracketed name ("[model]") is never a keyword.
// "USER(name)" takes a name or a string. A name without "." in
// "#include" gets ".txt", and one without a folder separator is read from
// the "Scripts" folder of the program folder. "#autoquery" marks nothing
// and is not run.
//
// What the runner needs of the windows comes through a Host: the editor's
// caret and redrawing, the current model and focus node, the select and
// name dialogs, the answer dialog, a browser for an answered model, and
// the "&Query" menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Basics.h"

struct NListItem;
struct NListRec;

namespace ScriptRunner {

// The "&Query" menu's command of its first item.
inline constexpr int32_t kFirstQueryCommand = 600;

enum RunState : int32_t { kRunAll = 0, kRunQuery = 1, kCollect = 2, kIdle = 9 };

class Host {
 public:
  virtual ~Host() = default;
  // Around every run: the editor remembers its caret and stops redrawing,
  // then gets both back and the focus.
  virtual void BeginRun() {}
  virtual void EndRun() {}
  // The current browser's model (false: none is open) and focus node.
  virtual bool CurrentModel(Ident& model) = 0;
  virtual bool FocusNode(Ident& node) = 0;
  // The select dialog for class "NODE" offering the nodes of the list
  // (empty when nothing was looked up); false when nothing was chosen.
  virtual bool SelectNode(Ident& chosen, const NListRec& offered, std::string_view name) = 0;
  // The name dialog with the prompt as its title; false on Cancel.
  virtual bool AskText(std::string& text, std::string_view prompt) = 0;
  // The answer dialog; false when its "&Stop" ended it.
  virtual bool ShowAnswer(const NListRec& answer, std::string_view title) = 0;
  // An answered model: a browser opens on it and it heads the recent list.
  virtual void OpenModel(const NListItem& model) = 0;
  // The "&Query" menu: emptied (and disabled), then one item per query.
  virtual void ResetQueryMenu() = 0;
  virtual void AddQuery(std::string_view name, int32_t command) = 0;
};

// The editor's text and its selection (start == end: none).
struct Script {
  std::string_view text;
  size_t selectionStart = 0;
  size_t selectionEnd = 0;
};

// Runs the selection, or the whole text when there is none. True when
// every statement ran: false after a script error, a missing include
// file, a failed statement, "No" to going on after a request error, or
// the answer dialog's "&Stop".
bool RunAll(Host& host, const Script& script);
// Runs the query of that "&Query" menu command, from its "#query" to the
// next "#end", in the whole text.
bool Run(Host& host, int32_t command, std::string_view text);
// Rebuilds the "&Query" menu from the "#query" directives of the text.
void CollectQueries(Host& host, std::string_view text);

// The query name of a menu command (empty when it has none).
std::string QueryName(int32_t command);
RunState CurrentState();
// The script error that stopped the last run (0: none), and its line.
int32_t LastScriptError();
int32_t LastScriptErrorLine();

}  // namespace ScriptRunner
