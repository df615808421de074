// Menus, resources, accelerators and MDI frames of the window core.
#include <string>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Mdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Tray.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using namespace ui;
using coretest::CoreTest;
using coretest::TestProc;

using Menus = CoreTest;

// The last field, the list of sub-items, stays empty, so this builds a leaf. A separator is made
// the same way, from empty text, id 0 and MF_SEPARATOR.
MenuTemplate Item(const char* text, UINT id, UINT flags = MF_STRING) { return {text, id, flags, {}}; }
// A popup carries no command of its own, hence id 0; the tests reach it by position through
// GetSubMenu. The items are taken by value and moved into the template.
MenuTemplate Popup(const char* text, std::vector<MenuTemplate> items) {
  return {text, 0, MF_POPUP, std::move(items)};
}

// Flattens one level of a menu into "text=id" strings, so that a single comparison checks order,
// texts and ids together. Sub-menus are not entered, and a separator reads "=0". A destroyed menu
// gives an empty list, because its item count is -1 and the loop never starts.
std::vector<std::string> Texts(HMENU menu) {
  std::vector<std::string> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    out.push_back(GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION) + "=" +
                  std::to_string(GetMenuItemID(menu, i)));
  }
  return out;
}

TEST_F(Menus, ItemsByPositionAndByCommandAcrossSubMenus) {
  AddMenuResource(kProgramInstance, "MainMenu",
                  {Popup("&File", {Item("&Open", 10), Item("", 0, MF_SEPARATOR), Item("E&xit", 19)}),
                   Popup("&Help", {Item("&About", 12, MF_GRAYED)})});
  HMENU menu = LoadMenu(kProgramInstance, "MAINMENU");  // names ignore case
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(LoadMenu(kProgramInstance, "Other"), 0u);
  // This handle belongs to the loaded menu. It is used for edits below and turns stale once the
  // parent is destroyed.
  HMENU file = GetSubMenu(menu, 0);
  EXPECT_EQ(Texts(file), (std::vector<std::string>{"&Open=10", "=0", "E&xit=19"}));
  // Item 12 sits in the second popup, so a lookup by command from the top menu has to descend into
  // the sub-menus.
  EXPECT_EQ(GetMenuState(menu, 12, MF_BYCOMMAND), static_cast<int>(MF_GRAYED));
  // Both calls answer with the state before the change: item 12 was still greyed, and item 10 had
  // no check mark.
  EXPECT_EQ(EnableMenuItem(menu, 12, MF_ENABLED), static_cast<int>(MF_GRAYED));
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_CHECKED), 0);

  // Inserting places the new item in front of the one named. Position 1 is the separator, so id 1
  // lands between "&Open" and it; command 19 is "E&xit", so id 2 lands after the separator.
  // ModifyMenu then replaces the text at position 1 without moving anything.
  ASSERT_TRUE(InsertMenu(file, 1, MF_BYPOSITION, 1, "&1 a.kdl"));
  ASSERT_TRUE(InsertMenu(file, 19, MF_BYCOMMAND, 2, "&2 b.kdl"));
  ASSERT_TRUE(ModifyMenu(file, 1, MF_BYPOSITION, 1, "&1 c.kdl"));
  EXPECT_EQ(Texts(file),
            (std::vector<std::string>{"&Open=10", "&1 c.kdl=1", "=0", "&2 b.kdl=2", "E&xit=19"}));
  // The deletion starts at the top menu and still finds id 2 inside the File popup. The second
  // attempt fails because the id is gone.
  EXPECT_TRUE(DeleteMenu(menu, 2, MF_BYCOMMAND));
  EXPECT_FALSE(DeleteMenu(menu, 2, MF_BYCOMMAND));
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(file));  // sub-menus go with their menu
  EXPECT_EQ(GetMenuItemCount(file), -1);
}

TEST_F(Menus, AcceleratorsSendCommandsButNotForGreyedItems) {
  AddMenuResource(kProgramInstance, "M", {Popup("&Edit", {Item("Copy", 30), Item("Paste", 31, MF_GRAYED)})});
  // The first two entries match the virtual key of a WM_KEYDOWN while Ctrl is held. The third has
  // no FVIRTKEY, so it matches the character of a WM_CHAR instead. It shares command 30 with the
  // first.
  AddAcceleratorResource(kProgramInstance, "M",
                         {{FVIRTKEY | FCONTROL, 'C', 30}, {FVIRTKEY | FCONTROL, 'V', 31}, {0, '.', 30}});
  // The window must own the menu: the greyed state of item 31 is what holds back the command for
  // Ctrl+V.
  HWND w = CreateWindow("TestWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0,
                        LoadMenu(kProgramInstance, "m"), 0, nullptr);
  HACCEL table = LoadAccelerators(kProgramInstance, "M");
  std::vector<WPARAM> commands;
  TestProc() = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND) commands.push_back(wp);
    return DefWindowProc(h, m, wp, lp);
  };
  MSG key;
  key.hwnd = w;
  key.message = WM_KEYDOWN;
  key.wParam = 'C';
  EXPECT_FALSE(TranslateAccelerator(w, table, key));  // Ctrl is up
  // The key message says nothing about Ctrl; the translation reads it from the key state, which
  // the test therefore sets and clears by hand.
  SetKeyState(VK_CONTROL, true);
  EXPECT_TRUE(TranslateAccelerator(w, table, key));
  key.wParam = 'V';
  EXPECT_TRUE(TranslateAccelerator(w, table, key));  // used, but greyed: no command
  SetKeyState(VK_CONTROL, false);
  key.message = WM_CHAR;
  key.wParam = '.';
  EXPECT_TRUE(TranslateAccelerator(w, table, key));
  // Without a table nothing is translated, even for a key that has just matched.
  EXPECT_FALSE(TranslateAccelerator(w, 0, key));
  // A high word of 1 marks a command that came from an accelerator, so command 30 arrives as
  // 0x1001E. The two entries are from Ctrl+C and from the full stop.
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(30, 1), MAKEWPARAM(30, 1)}));

  // Keys in another top-level window: an edit control's characters are
  // its own; a list box there (which wants characters only to find an
  // entry) leaves the window's accelerators working.
  HWND other = CreateWindow("TestWindow", "other", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
  HWND edit = CreateWindow(kEditClass, "", WS_CHILD, 0, 0, 5, 5, other, 0, 0, nullptr);
  HWND list = CreateWindow(kListBoxClass, "", WS_CHILD, 0, 0, 5, 5, other, 0, 0, nullptr);
  commands.clear();
  // The message is still the WM_CHAR for '.', and just its target window changes between the two
  // rounds.
  for (HWND target : {edit, list}) {
    key.hwnd = target;
    EXPECT_EQ(TranslateAccelerator(w, table, key), target == list) << (target == list ? "list" : "edit");
  }
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(30, 1)}));
}

TEST_F(Menus, MdiClientListsActivatesTilesAndClosesDocuments) {
  HMENU windowMenu = CreatePopupMenu();
  AppendMenu(windowMenu, MF_STRING, 40, "&Tile");
  HWND frame = CreateWindow("TestWindow", "frame", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, 0, 0, 0, nullptr);
  // 100 is the id of the first document; later ones count up from it, in the child windows as in
  // the window menu.
  CLIENTCREATESTRUCT ccs{windowMenu, 100};
  // The client is created before the test's procedure is installed, since that procedure needs the
  // client's handle to pass to DefFrameProc.
  HWND client = CreateWindow("MDICLIENT", "", WS_CHILD | WS_VISIBLE, 0, 0, 500, 300, frame, 1, 0, &ccs);
  ASSERT_NE(client, 0u);
  std::vector<std::string> log;
  TestProc() = [&](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (h == frame) return DefFrameProc(h, client, m, wp, lp);
    // The activation message names the window gaining activation in lParam. Comparing it with the
    // receiver logs the gaining document and leaves out the one losing it.
    if (m == WM_MDIACTIVATE && static_cast<HWND>(lp) == h) log.push_back("on " + GetWindowText(h));
    return DefMDIChildProc(h, m, wp, lp);
  };
  MDICREATESTRUCT mcs;
  mcs.szClass = "TestWindow";
  mcs.szTitle = "a.kdl";
  auto a = static_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  mcs.szTitle = "b.kdl";
  auto b = static_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(static_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), b);
  // The client appends a separator and one numbered entry per document behind the menu's own
  // items. The document created last is active, so its entry, 101, has the check mark.
  EXPECT_EQ(Texts(windowMenu), (std::vector<std::string>{"&Tile=40", "=0", "&1 a.kdl=100", "&2 b.kdl=101"}));
  EXPECT_EQ(GetMenuState(windowMenu, 101, MF_BYCOMMAND), static_cast<int>(MF_CHECKED));

  SendMessage(frame, WM_COMMAND, 100, 0);  // the window menu's entry
  EXPECT_EQ(static_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), a);
  // Horizontal tiling stacks the documents, each as wide as the 500-pixel client. The active one,
  // a, ends up on top.
  SendMessage(client, WM_MDITILE, MDITILE_HORIZONTAL | MDITILE_SKIPDISABLED, 0);
  RECT ra, rb;
  GetWindowRect(a, ra);
  GetWindowRect(b, rb);
  EXPECT_EQ(ra.top, 0);
  EXPECT_EQ(rb.top, ra.bottom);  // one above the other
  EXPECT_EQ(ra.right - ra.left, 500);

  // Ctrl+F4 goes to the client rather than to a window named in the message, whose hwnd is left
  // unset.
  SetKeyState(VK_CONTROL, true);
  MSG key;
  key.message = WM_KEYDOWN;
  key.wParam = VK_F4;
  EXPECT_TRUE(TranslateMDISysAccel(client, key));  // closes the active document
  SetKeyState(VK_CONTROL, false);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_EQ(static_cast<HWND>(SendMessage(client, WM_MDIGETACTIVE, 0, 0)), b);
  // Ids stay contiguous: with a gone, b moves from 101 to 100 and its menu entry is renumbered
  // from 2 to 1.
  EXPECT_EQ(GetWindowLong(b, GWL_ID), 100);
  EXPECT_EQ(Texts(windowMenu), (std::vector<std::string>{"&Tile=40", "=0", "&1 b.kdl=100"}));
  // The four activations come from creating a, creating b, choosing entry 100, and closing a,
  // which hands activation back to b.
  EXPECT_EQ(log, (std::vector<std::string>{"on a.kdl", "on b.kdl", "on a.kdl", "on b.kdl"}));
}

}  // namespace

namespace {

// A display sees every change of the core's state without owning any.
struct RecordingDisplay : ui::Display {
  std::vector<std::string> seen;
  void WindowCreated(ui::HWND) override { seen.push_back("created"); }
  void WindowDestroyed(ui::HWND) override { seen.push_back("destroyed"); }
  void WindowChanged(ui::HWND, uint32_t what) override { seen.push_back(Changed(what)); }
  // Shared by the recorder and the expected list, so both sides spell a change code the same way.
  static std::string Changed(uint32_t what) { return std::string("changed ").append(std::to_string(what)); }
  void MenuChanged(ui::HMENU) override { seen.push_back("menu"); }
  void TrayChanged() override { seen.push_back("tray"); }
};

TEST_F(Menus, ADisplayIsToldOfEveryChange) {
  RecordingDisplay display;
  AttachDisplay(&display);
  // Neither creating this menu nor giving it to the window adds a "menu" entry; the AppendMenu on
  // the attached menu does.
  HMENU menu = CreateMenu();
  HWND w = CreateWindow("TestWindow", "t", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, menu, 0, nullptr);
  AppendMenu(menu, MF_STRING, 1, "&One");
  ShowWindow(w, SW_SHOWNOACTIVATE);
  SetWindowText(w, "u");
  MoveWindow(w, 1, 1, 60, 60, true);
  EnableWindow(w, false);
  NotifyIconData icon;
  icon.window = w;
  NotifyIcon(NIM_ADD, icon);
  DestroyWindow(w);  // its menu and icon go with it
  // The display is a local of this test, while the fixture's Reset runs after the test body.
  // Detaching here keeps the core from calling an object that no longer exists.
  AttachDisplay(nullptr);
  using D = RecordingDisplay;
  // The first "tray" is the icon being added, the second its removal with the window, which is
  // reported before "destroyed".
  EXPECT_EQ(display.seen,
            (std::vector<std::string>{"created", "menu", D::Changed(Display::kShown), D::Changed(Display::kText),
                                      D::Changed(Display::kMoved), D::Changed(Display::kEnabled), "tray", "tray",
                                      "destroyed"}));
}

}  // namespace
