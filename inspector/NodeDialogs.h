// The node dialogs' windows: "SEARCHNODE" (the select dialog of
// NodeSearch), "CHANGENAME" (NameDialog) and "Tokens" (TokensDialog), and
// the browser commands that use them: Find (215), New (216), Name (217)
// and Hierarchy (225).
#pragma once

#include <cstdint>

#include "inspector/core/NodeSearch.h"
#include "inspector/core/V3browser.h"

namespace Dialog {
struct DialogBox;
}

namespace NodeDialogs {

// Installs the three dialogs in the core's modules.
void Init();

// The select dialog over the state (modal, or modeless for a look at it);
// the caller runs it with Dialog::Execute. The state must outlive it.
Dialog::DialogBox* CreateSelect(NodeSearch::Select& select, bool modeless);

// Browser commands; false when nothing was done.
bool Find(BrowserRec& browser);
bool NewNodes(BrowserRec& browser);
bool Rename(BrowserRec& browser);
bool Hierarchy(BrowserRec& browser);

}  // namespace NodeDialogs
