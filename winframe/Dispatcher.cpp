#include "winframe/Dispatcher.h"

#include <vector>

#include "platform/ui/core/Window.h"

namespace Dispatcher {
namespace {

struct Entry {
  bool moreWork = false;
  IdleProc proc;
};

struct Table {
  std::vector<Entry> entries;  // at most kMaxIdleProcs
  size_t next = 0;
};

Table& T() {
  // Lives for the process: the idle procedures as added; Init and Terminate empty it.
  static Table table;
  return table;
}

}  // namespace

void Init() {
  T() = Table{};
  T().entries.reserve(kMaxIdleProcs);
}

void Terminate() { T() = Table{}; }

void AddIdleProc(IdleProc proc) {
  if (T().entries.size() >= static_cast<size_t>(kMaxIdleProcs)) return;
  T().entries.push_back({false, std::move(proc)});
}

void Idle() {
  Table& t = T();
  if (t.entries.empty()) {
    ui::WaitMessage();
    return;
  }
  if (t.next >= t.entries.size()) t.next = 0;
  size_t index = t.next++;
  IdleProc proc = t.entries[index].proc;  // the procedure may add others
  bool more = proc();
  T().entries[index].moreWork = more;
  if (t.next < t.entries.size()) return;
  t.next = 0;
  for (const Entry& e : t.entries)
    if (e.moreWork) return;
  ui::WaitMessage();
}

}  // namespace Dispatcher
