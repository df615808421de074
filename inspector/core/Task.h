// The inspector's requests to the server: a Query is begun for a module
// and task, given its parameters, executed as one transaction on the
// current connection, and ended. The reply is read into a node list; a
// reply that reports an error goes to the error procedure, which by
// default shows the error text in a warning box.
//
// After the first failed transaction the connection is gone: the user is
// asked once whether to close the program, and no further request is
// begun until the program restarts.
//
// Parameter texts are sent as they are, inside an element whose end the
// server finds by its tag alone: a text holding "<Text>", "</Text>",
// "<Node>" or "</Node>" (any number of '/') would end its element early
// and let the rest be read as further elements. Such a text is refused
// before anything is sent (the query then fails with -5 and says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/Basics.h"
#include "foundation/NList.h"

struct ServerConnection;
struct SessionRec;
struct TextRec;

struct Query {
  static constexpr size_t kNameSize = 40;  // module and task names as the server keeps them
  ServerConnection* connection = nullptr;  // the current one when the query was begun
  char module[kNameSize + 1] = {};         // empty: a built-in command
  char task[kNameSize + 1] = {};
  TextRec* request = nullptr;              // the request document being written
  NListRec* reply = nullptr;               // kept reply list (see Execute), or nullptr
  int32_t result = 0;                      // 0, or the failing reply's result
  std::string refused;                     // a parameter that could not be sent
  bool refusedName = false;                // refused is the module or task name
};

namespace Task {

// Parameter type codes: the node-list item types.
using NList::kNode, NList::kText, NList::kLinkClass, NList::kQualifier, NList::kInteger, NList::kFloat,
    NList::kModel, NList::kInstance, NList::kEndOfLine;

// The request's error procedure (see ReportError); the default writes
// ErrorText into the error state's message and shows it as a warning.
using ErrorProc = std::function<void(Query* query)>;
// Installs a procedure; an empty one restores the default. Answers the one
// installed before.
ErrorProc SetErrorProcedure(ErrorProc proc);

// What the program does when the user agrees to close after the
// connection went down (close dialogs, end the run loop, close the main
// window). Until installed nothing more happens.
void InstallCloseProgram(std::function<void()> close);

// False, with query nullptr, when there is no current connection or a
// transaction has failed since the program started.
bool BeginQuery(Query*& query, std::string_view task, std::string_view module);
// One parameter element (see the header of Connection.h for the forms).
void AddParameter(Query* query, int32_t type, const Ident& id, std::string_view text);
// Runs the request; true when the reply reported success. The reply list
// stays with the query.
bool Execute(Query* query);
// The same, handing the reply's items to the caller: on true the caller
// owns the list (NList::Dispose); on false it is nullptr.
bool ExecuteList(NListRec*& reply, Query* query);
void EndQuery(Query*& query);
// How a request is named to the user: module "." task, or the task
// alone for a built-in command (no module).
std::string QueryName(std::string_view module, std::string_view task);
// QueryName "||" the error text of the result, then "||" and each Text item
// of the kept reply.
void ErrorText(std::string& text, const Query* query);

// Failed transactions since the program started.
int32_t FailureCount();

// Reads one reply on the connection's session into the list (emptied for
// each Reply element). False when the reply could not be read: the socket
// failed or closed, the reply is no reply document, or a required HTTP
// header was wrong. The result code is stored as the connection's last
// result. Items of the connection's session are decoded from its
// XML-conform form (&lt; and &gt;).
bool ReadReply(ServerConnection* connection, NListRec* reply);

// The port of a host text with ":" (digits after it, at most 10), else
// the port of the service "varn", else 3800.
uint16_t ServicePort(std::string_view host);

// True when a parameter text can be sent as it is (see the top of this file).
bool SafeParameterText(std::string_view text);

// Back to the state at program start (tests): failure count 0, the default
// error procedure.
void Reset();

}  // namespace Task
