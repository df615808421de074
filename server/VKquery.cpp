/*
 * Runs queries and the status dump one at a time under a re-entrant lock. Dispatch clears the
 * error state, offers a query without a module name to the built-in commands, and passes what they
 * decline, or what names a module, to the task runner. The code then left in the error state is
 * the result. Both entry points share one State and hold its lock through Held.
 */
#include "server/VKquery.h"

#include <mutex>
#include <string>

#include "foundation/Basics.h"
#include "modelstore/VKmodel.h"
#include "network/VKnaming.h"
#include "server/VKclients.h"
#include "server/VKcommands.h"
#include "server/VKqueryInt.h"
#include "server/VKstartup.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"

namespace VKquery {
namespace {

constexpr int32_t kInternalFault = -3;

void MachineTask(ClientRecord* client, std::string_view module, std::string_view task, NListRec* arguments,
                 NListRec* answers) {
  VMexec::RunTask(*client, module, task, arguments, answers);
}

struct State {
  std::recursive_mutex lock;
  int busy = 0;
  TaskRunner runner = nullptr;
};

State& Module() {
  // Lives for the process: the query lock, busy count and task runner
  // (tests set their own, SetTaskRunnerForTesting).
  static State state;
  return state;
}

void RunTask(ClientRecord* client, std::string_view module, std::string_view task, NListRec* arguments,
             NListRec* answer) {
  TaskRunner runner = Module().runner != nullptr ? Module().runner : MachineTask;
  runner(client, module, task, arguments, answer);
}

// Holds the lock and the busy count for one query or dump.
class Held {
 public:
  // The count changes only while the lock is held: up after locking, down before unlocking. It is
  // a number because the lock is re-entrant: a query dispatched inside another takes it from 1 to
  // 2 and back to 1, so Busy stays true until the outer one ends.
  Held() {
    Module().lock.lock();
    ++Module().busy;
  }
  ~Held() {
    --Module().busy;
    Module().lock.unlock();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

void SetTaskRunnerForTesting(TaskRunner runner) { Module().runner = runner; }

bool Busy() { return Module().busy > 0; }

void Lock() { Module().lock.lock(); }

void Unlock() { Module().lock.unlock(); }

int32_t Dispatch(NListRec* answer, NListRec* arguments, std::string_view task, std::string_view module,
                 ClientRecord* client) {
  Held held;
  VKstartup::StartTiming();
  try {
    Basics::ClearError();
    client->lastResult = 0;
    VMtrace::Reset();
    // Names are read in the namespace of this query's client.
    VKnaming::Reset();
    // With a module named, Run is not tried at all, so a module's task may bear the same word as a
    // command.
    if (!module.empty() || !VKcommands::Run(task, answer, arguments, client)) {
      RunTask(client, module, task, arguments, answer);
    }
    int32_t code = Basics::ErrorCode();
    if (code != 0) {
      client->lastResult = code;
      VMtrace::WriteError();
    }
    VKstartup::RecordTiming(task, module);
    VMtrace::WriteLine(std::string(30, '-'));
    VMtrace::Reset();
    return code;
  } catch (...) {
    Basics::SetError(kInternalFault, "");
    client->lastResult = kInternalFault;
    return kInternalFault;
  }
}

void StatusDump() {
  Held held;
  VMtrace::PushTrace();
  VMtrace::SetTrace(true);
  try {
    VMtrace::WriteLine("---Current clients---");
    ClientRecord* client = nullptr;
    if (!VKclients::FirstClient(client)) {
      VMtrace::WriteLine("No clients");
    } else {
      do {
        VKclients::DumpClient(client);
      } while (VKclients::NextClient(client));
    }
    VMtrace::WriteLine("");
    VMtrace::WriteLine("");
    VKmodel::ForEach([](VKmodel::Handle model) {
      VKmodel::Report(model);
      return true;
    });
    VMtrace::WriteLine("");
    VMtrace::WriteLine("");
  } catch (...) {
    // The trace state pushed above has to be popped on this way out too; Held releases the lock as
    // the exception leaves.
    VMtrace::PopTrace();
    throw;
  }
  VMtrace::PopTrace();
}

}  // namespace VKquery
