// The link dialogs of the browsers and the Links window: "NEWLINKCLASS"
// (command 231), "NEWQUALIFIER" (232), "ADDLINK" (219) and "CHANGELINK"
// (a double click on a link of the Links window), and the browsers'
// Connection dialog (41, LinksView.h). The dialogs only show and collect:
// the requests are the core's (V3linkclass, V3qualifier, LinkDialogs).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "inspector/core/Delver.h"
#include "inspector/core/LinksWindow.h"
#include "platform/ui/core/Types.h"

struct NListRec;

namespace LinkViews {

// The select dialog: a node of the class ("NODECLASS", "LINKCLASS" or
// "QUALIFIER") of the current model, with the proposal as its search
// text. False when nothing was chosen. Without an installed procedure it
// is the node dialogs' select dialog (NodeSearch); tests install their own.
using SelectProc = std::function<bool(ui::HWND owner, std::string_view className, std::string_view proposal,
                                      Delver::NodeItem& chosen)>;
void InstallSelect(SelectProc select);
bool Select(ui::HWND owner, std::string_view className, std::string_view proposal, Delver::NodeItem& chosen);

// The answer dialog with its title. Until one is installed answers are
// not shown.
using AnswerProc = std::function<void(ui::HWND owner, const NListRec& answer, std::string_view title)>;
void InstallAnswer(AnswerProc show);
void ShowAnswer(ui::HWND owner, const NListRec& answer, std::string_view title);

// The browser commands of these dialogs (219, 231, 232, 41); false for
// any other command.
bool Command(uint32_t id);

// The dialogs, each on the current model; true when the model was changed.
bool NewLinkClass();
bool NewQualifier();
bool AddLink();
// The change dialog on a listed link (nothing when a name is empty).
bool ChangeLink(const LinksWindow::Link& listed);

}  // namespace LinkViews
