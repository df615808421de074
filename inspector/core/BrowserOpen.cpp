/*
 * Owns the browser records in one process-wide list and hands out plain pointers to them, valid
 * until Close, CloseAll or Reset frees the record. Browsers of one model form a chain through next
 * and previous: Open starts a chain, Spawn extends it, and Close unlinks a record and ends the
 * model's use when the chain is empty. Activated keeps the active flags and the current browser in
 * step.
 */
#include "inspector/core/BrowserOpen.h"

#include <algorithm>

namespace BrowserOpen {

namespace {

// Cascade: each new browser 20 pixels further right and down, ten steps.
constexpr int32_t kCascadeSteps = 10;
constexpr int32_t kCascadeOffset = 20;
constexpr int32_t kSpawnOffset = 10;
constexpr std::string_view kTopNode = "topNode";

struct ModuleState {
  // Held by pointer, so a record keeps its address when the vector grows; the chain links and
  // current rely on that.
  std::vector<std::unique_ptr<BrowserRec>> browsers;  // in opening order
  BrowserRec* current = nullptr;
  int32_t cascade = 0;
  Views views;
};

ModuleState& M() {
  // Lives for the process: the browsers until closed; Reset drops them all (tests).
  static ModuleState state;
  return state;
}

BrowserRec* Make(const Delver::Placement& placement) {
  auto browser = std::make_unique<BrowserRec>();
  browser->placement = placement;
  browser->nameSpace = Delver::S().settings.language;
  BrowserRec* b = browser.get();
  M().browsers.push_back(std::move(browser));
  V3browser::Attach(*b);
  // The record is already in the list here, but Open or Spawn gives it its model only after Make
  // returns.
  if (M().views.create) M().views.create(*b);
  return b;
}

void Forget(BrowserRec* browser) {
  auto& all = M().browsers;
  all.erase(std::remove_if(all.begin(), all.end(), [browser](const auto& b) { return b.get() == browser; }),
            all.end());
}

}  // namespace

void InstallViews(const Views& views) { M().views = views; }

BrowserRec* Open(const NodeQuery::ModelRef& model) {
  for (const auto& browser : M().browsers) {
    if (browser->model.name == model.name) {
      // The caller's open counted one more use: give it back, so that the
      // model closes with its last browser.
      NodeQuery::CloseModel(model);
      if (M().views.activate) M().views.activate(*browser);
      Activated(*browser);
      return browser.get();
    }
  }
  // The first browser takes the counter from 0 to 1 and the shift is 20 * 1 - 20 = 0, so it opens
  // exactly at the stored placement; the second is shifted by 20.
  M().cascade = (M().cascade + 1) % kCascadeSteps;
  Delver::Placement placement = Delver::S().settings.browser;
  int32_t shift = kCascadeOffset * M().cascade - kCascadeOffset;
  placement.x += shift;
  placement.y += shift;
  BrowserRec* browser = Make(placement);
  V3browser::SetModel(*browser, model);
  Delver::NodeItem top;
  top.id = Basics::kNilId;
  top.name = std::string(kTopNode);
  if (!V3browser::ShowNode(*browser, top, true)) Activated(*browser);  // an empty list
  // The window shows the model at once: its caption and the top node.
  if (M().views.activate) M().views.activate(*browser);
  return browser;
}

BrowserRec* Spawn(BrowserRec& from) {
  Delver::Placement placement = from.placement;
  placement.x += kSpawnOffset;
  placement.y += kSpawnOffset;
  BrowserRec* browser = Make(placement);
  // The model is shared without another open request: the whole chain stands for one use on the
  // server.
  browser->model = from.model;
  browser->root = from.root;
  browser->hasRoot = from.hasRoot;
  browser->hierarchy = from.hierarchy;
  browser->nameSpace = from.nameSpace;
  browser->languages = from.languages;
  browser->checkedLanguage = from.checkedLanguage;
  V3browser::Attach(*browser);
  // Spawning B from A in the chain A, C gives A, B, C. from.next is overwritten last, because the
  // lines before still need the old successor.
  browser->next = from.next;
  browser->previous = &from;
  if (from.next != nullptr) from.next->previous = browser;
  from.next = browser;
  Delver::NodeItem focus;
  if (V3list::SelectedNode(from.list, focus)) {
    V3list::SetCentre(browser->list, focus);
  } else if (from.hasRoot) {
    V3list::SetCentre(browser->list, from.root);
  }
  Activated(*browser);
  return browser;
}

void Close(BrowserRec*& browser) {
  if (browser == nullptr) return;
  BrowserRec* neighbour = browser->previous != nullptr ? browser->previous : browser->next;
  if (browser->previous != nullptr) browser->previous->next = browser->next;
  if (browser->next != nullptr) browser->next->previous = browser->previous;
  // Without a neighbour the chain is empty. Closing the model while one remains would take it from
  // a browser still showing it.
  if (neighbour == nullptr) {
    // The model's last browser.
    if (!Basics::IsNilId(browser->model.id)) NodeQuery::CloseModel(browser->model);
    browser->model.id = Basics::kNilId;
    Delver::State& s = Delver::S();
    s.modelName.clear();
    s.currentModel = Basics::kNilId;
    s.hasFocus = false;
    s.focus = Delver::NodeItem{};
  }
  // The view gets the record while it still exists; Forget frees it two lines on.
  if (M().views.destroy) M().views.destroy(*browser);
  // Cleared so that it cannot point to the freed record. Without a neighbour it stays nullptr
  // until another browser is activated.
  M().current = nullptr;
  Forget(browser);
  browser = nullptr;
  if (neighbour != nullptr) {
    if (M().views.activate) M().views.activate(*neighbour);
    Activated(*neighbour);
  }
}

void Activated(BrowserRec& browser) {
  for (const auto& b : M().browsers) b->active = b.get() == &browser;
  M().current = &browser;
  V3browser::Activate(browser);
}

void Placed(BrowserRec& browser, const Delver::Placement& placement) {
  browser.placement = placement;
  // Open starts from this shared placement, while Spawn starts from the record's own.
  Delver::S().settings.browser = placement;
}

BrowserRec* Current() { return M().current; }

// A snapshot: closing a browser leaves its pointer in a vector fetched earlier dangling.
std::vector<BrowserRec*> All() {
  std::vector<BrowserRec*> all;
  for (const auto& b : M().browsers) all.push_back(b.get());
  return all;
}

int32_t Cascade() { return M().cascade; }

void CloseAll() {
  while (!M().browsers.empty()) {
    // A local copy, since Close sets its argument to nullptr. The last record is fetched anew each
    // round because Close removes one from the list.
    BrowserRec* browser = M().browsers.back().get();
    Close(browser);
  }
  M().cascade = 0;
}

void Reset() {
  // Frees the records directly, without calling the destroy view or closing their models.
  M().browsers.clear();
  M().current = nullptr;
  M().cascade = 0;
  M().views = Views{};
}

}  // namespace BrowserOpen
