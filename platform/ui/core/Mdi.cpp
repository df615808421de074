/*
 * Implements the MDI client window and the default procedures for its frame and document windows.
 * The state of each client sits in one map keyed by its handle, and the three procedures share it
 * through StateOf. Documents join the list in WM_MDICREATE and leave it in DefMDIChildProc's
 * WM_DESTROY, so a document's own procedure has to pass that message on. Closing, switching and
 * menu choices all end in ActivateDocument, which also redraws the window menu's list.
 */
#include "platform/ui/core/Mdi.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/core/CoreInt.h"

namespace ui {
namespace core {
namespace {

// The document windows one window menu lists at most.
constexpr int kListedDocuments = 9;

struct ClientState {
  HMENU windowMenu = 0;
  // The document at index i has the id firstChild + i, both as its window id and as its menu
  // command.
  UINT firstChild = 0;
  HWND active = 0;
  std::vector<HWND> documents;  // in the order they were made
  bool listed = false;          // the window menu holds our separator and entries
};

std::map<HWND, ClientState>& Clients() {
  // Lives for the process: each client's entry from its WM_CREATE to its WM_NCDESTROY.
  static std::map<HWND, ClientState> clients;
  return clients;
}

ClientState* StateOf(HWND client) {
  auto found = Clients().find(client);
  return found == Clients().end() ? nullptr : &found->second;
}

HWND ClientOf(HWND document) { return GetParent(document); }

// Rewrites the window menu's list: a separator, then "&n title" per
// document with the active one checked.
void UpdateWindowMenu(ClientState& c) {
  if (!IsMenu(c.windowMenu)) return;
  // Every id the list can use is deleted, not just those of the current documents, because there
  // may be fewer of them than at the last rewrite.
  for (UINT id = c.firstChild; id < c.firstChild + kListedDocuments; ++id) {
    DeleteMenu(c.windowMenu, id, MF_BYCOMMAND);
  }
  int count = GetMenuItemCount(c.windowMenu);
  // With the entries gone, our separator is the last item. The listed flag protects a separator
  // that belongs to the menu itself.
  if (c.listed && count > 0 && (GetMenuState(c.windowMenu, static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR)) {
    DeleteMenu(c.windowMenu, static_cast<UINT>(count - 1), MF_BYPOSITION);
  }
  c.listed = !c.documents.empty();
  if (!c.listed) return;
  AppendMenu(c.windowMenu, MF_SEPARATOR, 0, "");
  for (size_t i = 0; i < c.documents.size() && i < kListedDocuments; ++i) {
    std::string text = "&";
    text += std::to_string(i + 1);
    text += ' ';
    text += GetWindowText(c.documents[i]);
    UINT flags = MF_STRING | (c.documents[i] == c.active ? MF_CHECKED : 0);
    AppendMenu(c.windowMenu, flags, c.firstChild + static_cast<UINT>(i), text);
  }
}

// Closes the gap a removed document leaves, so that id minus firstChild is again an index into
// documents. With firstChild 100 and ids 100, 101 and 102, removing the second turns 102 into 101.
void Renumber(ClientState& c) {
  for (size_t i = 0; i < c.documents.size(); ++i) {
    SetWindowLong(c.documents[i], GWL_ID, static_cast<intptr_t>(c.firstChild + i));
  }
  UpdateWindowMenu(c);
}

// Ignores windows that are not in the client's list and the one already active. The new handle is
// stored before any message goes out, so a handler that asks for the active document gets the new
// one. Both windows receive the activated document in lParam and the other one in wParam, so a
// document compares lParam with its own handle to see which way it changed.
void ActivateDocument(HWND client, HWND document) {
  ClientState* c = StateOf(client);
  if (c == nullptr || std::find(c->documents.begin(), c->documents.end(), document) == c->documents.end()) {
    return;
  }
  HWND old = c->active;
  if (old == document) return;
  c->active = document;
  if (IsWindow(old)) SendMessage(old, WM_MDIACTIVATE, document, static_cast<LPARAM>(document));
  SendMessage(document, WM_MDIACTIVATE, old, static_cast<LPARAM>(document));
  // The handlers just run may have destroyed the client and erased its entry, so the old pointer
  // can't be used.
  if ((c = StateOf(client)) == nullptr) return;
  if (IsWindow(document)) SetFocus(document);
  UpdateWindowMenu(*c);
}

// Wraps from the last document to the first, and also starts at the first when from is not in the
// list. With a single document the result is from itself, which callers have to expect.
HWND NextDocument(const ClientState& c, HWND from) {
  if (c.documents.empty()) return 0;
  auto it = std::find(c.documents.begin(), c.documents.end(), from);
  if (it == c.documents.end() || ++it == c.documents.end()) return c.documents.front();
  return *it;
}

// Returns a copy of the handles, so messages sent while windows are moved can't disturb the
// caller's loop by changing documents.
std::vector<HWND> Arranged(const ClientState& c, bool skipDisabled) {
  std::vector<HWND> out;
  for (HWND d : c.documents)
    if ((GetWindowLong(d, GWL_STYLE) & WS_VISIBLE) != 0 && !IsIconic(d) &&
        (!skipDisabled || IsWindowEnabled(d))) {
      out.push_back(d);
    }
  return out;
}

void Tile(HWND client, WPARAM how) {
  ClientState* c = StateOf(client);
  RECT area;
  if (c == nullptr || !GetClientRect(client, area)) return;
  std::vector<HWND> docs = Arranged(*c, (how & MDITILE_SKIPDISABLED) != 0);
  // Also keeps n from being zero in the divisions below.
  if (docs.empty()) return;
  auto n = static_cast<int32_t>(docs.size());
  for (int32_t i = 0; i < n; ++i) {
    if (how & MDITILE_HORIZONTAL) {  // one above the other
      int32_t h = area.bottom / n;
      MoveWindow(docs[static_cast<size_t>(i)], 0, i * h, area.right, h, true);
    } else {  // side by side
      // Whole pixels only: three documents in an area 1000 wide get 333 each, at 0, 333 and 666,
      // and the last column stays uncovered.
      int32_t w = area.right / n;
      MoveWindow(docs[static_cast<size_t>(i)], i * w, 0, w, area.bottom, true);
    }
  }
}

// Each document one caption lower and further right than the one before.
constexpr int32_t kCascadeStep = 20;
// A document window made at its default size is at least this large where
// the client area allows: a caption and some lines of text.
constexpr int32_t kUsableWidth = 320;
constexpr int32_t kUsableHeight = 200;

void Cascade(HWND client, WPARAM how) {
  ClientState* c = StateOf(client);
  RECT area;
  if (c == nullptr || !GetClientRect(client, area)) return;
  std::vector<HWND> docs = Arranged(*c, (how & MDITILE_SKIPDISABLED) != 0);
  // In a 900 by 600 area each window is 600 by 400, and the third one sits at 40, 40.
  int32_t w = area.right * 2 / 3;
  int32_t h = area.bottom * 2 / 3;
  for (size_t i = 0; i < docs.size(); ++i) {
    auto step = static_cast<int32_t>(i) * kCascadeStep;
    MoveWindow(docs[i], step, step, w, h, true);
  }
}

LRESULT ClientProc(HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      ClientState state;
      if (cs != nullptr && cs->lpCreateParams != nullptr) {
        auto* ccs = static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams);
        state.windowMenu = ccs->windowMenu;
        state.firstChild = ccs->idFirstChild;
      }
      Clients()[client] = state;
      return 0;
    }
    case WM_NCDESTROY:
      Clients().erase(client);
      return 0;
    case WM_MDICREATE: {
      auto* mcs = reinterpret_cast<MDICREATESTRUCT*>(lParam);
      ClientState* c = StateOf(client);
      if (mcs == nullptr || c == nullptr) return 0;
      auto id = static_cast<uintptr_t>(c->firstChild + c->documents.size());
      int32_t x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
      RECT area;
      GetClientRect(client, area);
      if (x == CW_USEDEFAULT) {
        // A default x sets y as well, whatever mcs->y holds. The offsets run from 0 to 140, and
        // the ninth document starts at 0 again.
        x = y = static_cast<int32_t>(c->documents.size() % 8) * kCascadeStep;
      }
      // An area 420 wide gives 280 as two thirds, so cx becomes 320; an area 300 wide gives 300. A
      // default cx replaces cy too.
      if (cx == CW_USEDEFAULT) {
        // Two thirds of the client area, but a usable size where that is
        // small (the whole client area as far as it reaches).
        cx = std::max(area.right * 2 / 3, std::min<int32_t>(area.right, kUsableWidth));
        cy = std::max(area.bottom * 2 / 3, std::min<int32_t>(area.bottom, kUsableHeight));
      }
      uint32_t style = mcs->style | WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                       WS_CLIPSIBLINGS;
      HWND document = CreateWindow(mcs->szClass, mcs->szTitle, style, x, y, cx, cy, client, id,
                                   mcs->hOwner, mcs);
      // Creating the window runs its procedure, which may end the client, hence the new lookup.
      // The document is listed only once it exists, and it must be listed before ActivateDocument
      // will accept it.
      if (document == 0 || (c = StateOf(client)) == nullptr) return 0;
      c->documents.push_back(document);
      UpdateWindowMenu(*c);
      ActivateDocument(client, document);
      return static_cast<LRESULT>(document);
    }
    case WM_MDIDESTROY:
      if (ClientState* c = StateOf(client);
          c != nullptr && std::find(c->documents.begin(), c->documents.end(), wParam) != c->documents.end()) {
        DestroyWindow(static_cast<HWND>(wParam));
      }
      return 0;
    case WM_MDIACTIVATE:
      ActivateDocument(client, static_cast<HWND>(wParam));
      return 0;
    case WM_MDINEXT:
      if (ClientState* c = StateOf(client)) {
        ActivateDocument(client, NextDocument(*c, wParam != 0 ? static_cast<HWND>(wParam) : c->active));
      }
      return 0;
    case WM_MDIGETACTIVE: {
      ClientState* c = StateOf(client);
      HWND active = c != nullptr && IsWindow(c->active) ? c->active : 0;
      if (lParam != 0) *reinterpret_cast<bool*>(lParam) = active != 0 && IsZoomed(active);
      return static_cast<LRESULT>(active);
    }
    case WM_MDITILE:
      Tile(client, wParam);
      return 0;
    case WM_MDICASCADE:
      Cascade(client, wParam);
      return 0;
    default:
      return DefWindowProc(client, message, wParam, lParam);
  }
}

}  // namespace

void RegisterSystemClasses() {
  WindowClass mdi;
  mdi.proc = ClientProc;
  mdi.className = "MDICLIENT";
  RegisterClass(mdi);
}

}  // namespace core

using namespace core;

LRESULT DefFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (ClientState* c = StateOf(client)) {
        UINT id = LOWORD(wParam);
        // Tests against the number of documents, not the nine listed, so the id of a later
        // document activates it too. Other commands go on to DefWindowProc.
        if (id >= c->firstChild && id < c->firstChild + c->documents.size()) {
          ActivateDocument(client, c->documents[id - c->firstChild]);
          return 0;
        }
      }
      return DefWindowProc(frame, message, wParam, lParam);
    case WM_SIZE:
      // Gives the client the frame's whole new area. A frame with other children to make room for
      // has to place the client itself instead of passing WM_SIZE here.
      if (IsWindow(client)) MoveWindow(client, 0, 0, LOWORD(static_cast<uintptr_t>(lParam)),
                                       HIWORD(static_cast<uintptr_t>(lParam)), true);
      return 0;
    case WM_SETFOCUS:
      if (IsWindow(client)) SetFocus(client);
      return 0;
    default:
      return DefWindowProc(frame, message, wParam, lParam);
  }
}

LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND client = ClientOf(window);
  switch (message) {
    case WM_CLOSE:
      SendMessage(client, WM_MDIDESTROY, window, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a WM_SYSCOMMAND value are used by the system, so they are masked off
      // before comparing.
      if ((wParam & 0xFFF0) == SC_NEXTWINDOW) {
        SendMessage(client, WM_MDINEXT, window, 0);
        return 0;
      }
      return DefWindowProc(window, message, wParam, lParam);
    case WM_DESTROY:
      if (ClientState* c = StateOf(client)) {
        // The successor is found while window still has its place in the list. Closing B of A, B,
        // C activates C, and closing C wraps to A. The active handle is cleared first so that
        // ActivateDocument sends nothing to the window being destroyed; for the last document next
        // equals window and nothing is activated.
        HWND next = c->active == window ? NextDocument(*c, window) : 0;
        std::erase(c->documents, window);
        if (c->active == window) c->active = 0;
        Renumber(*c);
        if (next != 0 && next != window) ActivateDocument(client, next);
      }
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// Meant for the message loop: true means the key was used up here and needs no further dispatch.
// Ctrl+F4 and Ctrl+F6 are sent to the active document as system commands, so its own procedure
// sees them before DefMDIChildProc turns the latter into WM_MDINEXT.
bool TranslateMDISysAccel(HWND client, const MSG& msg) {
  ClientState* c = StateOf(client);
  if (c == nullptr || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
  if (!KeyDown(VK_CONTROL) || !IsWindow(c->active)) return false;
  if (msg.wParam == static_cast<WPARAM>(VK_F4)) {
    SendMessage(c->active, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  if (msg.wParam == static_cast<WPARAM>(VK_F6)) {
    SendMessage(c->active, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
    return true;
  }
  return false;
}

}  // namespace ui
