// The browsers of the program: opening a model in a browser (or
// activating the one that shows it), spawning, closing, and the current
// browser, which the main window hands its other commands and which the
// Links and Sanctions windows follow.
//
// Every open of a model (Open, Recent, Restore, a script answer) has sent
// System.openModel, which counts one use on the server; one closeModel
// goes when the model's last browser closes. So when the model already has
// a browser, Open sends closeModel once for the open just made before it
// activates that browser: the model is not left open on the server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "inspector/core/V3browser.h"

namespace BrowserOpen {

// What the view does for a browser record: make its window, bring it to
// the front, destroy it (the record is freed afterwards). Until installed
// browsers live without windows (tests, the headless tool).
struct Views {
  std::function<void(BrowserRec& browser)> create;
  std::function<void(BrowserRec& browser)> activate;
  std::function<void(BrowserRec& browser)> destroy;
};
void InstallViews(const Views& views);

// The browser of the model (an open model's identifier and name).
BrowserRec* Open(const NodeQuery::ModelRef& model);
// A new browser after this one in its chain, 10 pixels right and down,
// same model, root, hierarchy, name space and language menu, centred on
// the focus node.
BrowserRec* Spawn(BrowserRec& browser);
// Closes the browser; the model is closed on the server with its last
// browser. browser becomes nullptr.
void Close(BrowserRec*& browser);
// The browser was activated (it becomes current).
void Activated(BrowserRec& browser);
// Its placement changed (not while minimised or maximised): the placement
// for the next browser.
void Placed(BrowserRec& browser, const Delver::Placement& placement);

BrowserRec* Current();
std::vector<BrowserRec*> All();
// The cascade counter (0 to 9) of the last browser opened.
int32_t Cascade();
// Closes every browser (program end) and forgets the counter.
void CloseAll();
// Back to the start without requests (tests).
void Reset();

}  // namespace BrowserOpen
