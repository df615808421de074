// Answers for what would wait for a user when no display is attached:
// modal dialogs, popup menus and choosers take the next answer scripted
// for them,
// and every one of them is written to the log (standard error unless a
// log is set), so a run without a display never waits and shows what it
// would have asked. Message boxes have their own handler (MessageBox.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace ui {

// Something done to a dialog as a user would (set texts, click buttons):
// runs once the dialog is shown.
using DialogAnswer = std::function<void(HWND dialog)>;
void ScriptDialogAnswer(DialogAnswer answer);
// The command a popup menu answers (0: the menu closed without one).
void ScriptMenuAnswer(UINT command);
// What a chooser answers: it sees the request (Choosers.h), fills in the
// choice and says whether the user chose (false: cancelled).
struct ChooserRequest;
using ChooserAnswer = std::function<bool(ChooserRequest& request)>;
void ScriptChooserAnswer(ChooserAnswer answer);
void ClearScriptedAnswers();

// Where the lines about headless answers go (empty: standard error).
void SetHeadlessLog(std::function<void(std::string_view line)> log);
void HeadlessLog(std::string_view line);

namespace core {
bool TakeDialogAnswer(DialogAnswer& answer);
bool TakeMenuAnswer(UINT& command);
bool TakeChooserAnswer(ChooserAnswer& answer);
}  // namespace core

}  // namespace ui
