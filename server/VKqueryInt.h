// Test hooks of the query dispatcher.
#pragma once

#include <string_view>

struct ClientRecord;
struct NListRec;

namespace VKquery {

// What runs a client task (the virtual machine's task runner unless set;
// nullptr sets it back).
using TaskRunner = void (*)(ClientRecord* client, std::string_view module, std::string_view task,
                            NListRec* arguments, NListRec* answers);
void SetTaskRunnerForTesting(TaskRunner runner);

}  // namespace VKquery
