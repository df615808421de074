/*
 * Keeps three separate first-in, first-out queues of scripted answers, plus one optional log sink,
 * in the single Script that Sc() returns. The Script functions append to a queue and the Take
 * functions remove from its front, so an answer must be queued before the code that asks for it
 * runs. Order counts only within one kind.
 */
#include "platform/ui/core/Headless.h"

#include <unistd.h>

#include <cerrno>
#include <deque>

namespace ui {
namespace core {
namespace {

struct Script {
  std::deque<DialogAnswer> dialogs;
  std::deque<UINT> menus;
  std::deque<ChooserAnswer> choosers;
  std::function<void(std::string_view)> log;
};

Script& Sc() {
  // Lives for the process: answers wait until a dialog, menu or chooser takes them;
  // ClearScriptedAnswers (Reset) drops those left; the log stays until set again.
  static Script script;
  return script;
}

}  // namespace

bool TakeDialogAnswer(DialogAnswer& answer) {
  if (Sc().dialogs.empty()) return false;
  answer = std::move(Sc().dialogs.front());
  Sc().dialogs.pop_front();
  return true;
}

// The result, not command, tells whether an answer was scripted, since 0 is itself a valid one.
bool TakeMenuAnswer(UINT& command) {
  if (Sc().menus.empty()) return false;
  command = Sc().menus.front();
  Sc().menus.pop_front();
  return true;
}

bool TakeChooserAnswer(ChooserAnswer& answer) {
  if (Sc().choosers.empty()) return false;
  answer = std::move(Sc().choosers.front());
  Sc().choosers.pop_front();
  return true;
}

}  // namespace core

using namespace core;

void ScriptDialogAnswer(DialogAnswer answer) { Sc().dialogs.push_back(std::move(answer)); }
void ScriptMenuAnswer(UINT command) { Sc().menus.push_back(command); }
void ScriptChooserAnswer(ChooserAnswer answer) { Sc().choosers.push_back(std::move(answer)); }
void ClearScriptedAnswers() {
  Sc().dialogs.clear();
  Sc().menus.clear();
  Sc().choosers.clear();
}

void SetHeadlessLog(std::function<void(std::string_view line)> log) { Sc().log = std::move(log); }

void HeadlessLog(std::string_view line) {
  if (Sc().log) {
    Sc().log(line);
    return;
  }
  std::string out(line);
  out += '\n';
  std::string_view rest = out;
  // write may take only part of the line, so the loop goes on with the remainder; an interrupted
  // call is retried, any other failure drops the rest.
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace ui
