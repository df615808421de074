// Toolbars, status bars, popup menus, list and combo helpers, arrow heads.
#include <string>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Resources.h"
#include "winframe/Alert.h"
#include "winframe/AlertInt.h"
#include "winframe/ControlHelpers.h"
#include "winframe/PopupMenu.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/WinMessage.h"
#include "winframe/WinUtil.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

// Exercises the window helpers end to end through headless windows: toolbar, status bar, popup and
// tray menus, list and combo boxes, arrow geometry, tabs and code libraries. SetUp loads a small
// set of resources as the program's own and initialises the helpers; the tests then send messages
// or call helpers directly and check what comes back. Lines from the headless layer collect in the
// shared log, which the menu tests compare whole, so an extra menu would fail them. The log
// callback holds the fixture's address, so TearDown removes it while the fixture still exists.
class Tools : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    std::string error;
    ASSERT_TRUE(ui::ParseResources(R"(
string 900 "New|Open|Save"
string 41 "Open a model"
menu PopupMenu
  popup "Default"
    item 41 "Open"
  end
end
)",
                                   "tools.res", ui::kProgramInstance, error))
        << error;
    ResourceLibrary::Init();
    PopupMenu::Init();
    ControlHelpers::Init();
    ui::SetHeadlessLog([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    PopupMenu::Close();
    ui::SetHeadlessLog(nullptr);
    FrameTest::TearDown();
  }
  std::vector<std::string> log;
};

TEST_F(Tools, AFramesToolbarTakesItsNotificationsAndTooltipsAreAnswered) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  std::vector<int> frameNotifications;
  // For WM_NOTIFY the LPARAM is the address of an NMHDR, valid only during the call, so the
  // handler copies the code out and keeps no pointer.
  AWindow::OnMessageLParam(*f, ui::WM_NOTIFY, [&](ui::LPARAM l) {
    frameNotifications.push_back(reinterpret_cast<const ui::NMHDR*>(l)->code);
    return true;
  });
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300));
  // The second argument picks a piece of string 900, split at the bars: 0 is New, 1 Open, 2 Save.
  // The separator takes slot 2 but no caption, so the button in slot 3 uses caption 2.
  std::vector<ui::TBBUTTON> buttons(4);
  WinUtil::InitToolButton(buttons[0], 0, 40, ui::TBSTATE_ENABLED);
  WinUtil::InitToolButton(buttons[1], 1, 41, ui::TBSTATE_ENABLED);
  WinUtil::InitToolSeparator(buttons[2]);
  WinUtil::InitToolButton(buttons[3], 2, 42, 0);
  ui::HWND toolbar = WinUtil::CreateToolbar(AWindow::Handle(*f), 0, 900, buttons);
  // The frame has to know which window is its toolbar before it can tell that window's
  // notifications from others, which the last part of this test relies on.
  AWindow::SetToolbar(*f, toolbar);
  std::vector<ui::ToolButton> got;
  ui::HIMAGELIST a, b, c;
  ASSERT_TRUE(ui::GetToolButtons(toolbar, got, a, b, c));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].text, "New");
  EXPECT_EQ(got[1].text, "Open");
  EXPECT_EQ(got[3].text, "Save");
  EXPECT_GT(WinUtil::ToolbarHeight(toolbar), 0);

  std::vector<std::string> tips;
  struct Capture : ui::Display {
    std::vector<std::string>* tips;
    void ShowToolTip(ui::HWND, int, const std::string& text) override { tips->push_back(text); }
  } capture;
  capture.tips = &tips;
  ui::AttachDisplay(&capture);
  // The key is 3000041: a base of 3000000, then command 40 plus one. The fixture has no string 40,
  // so the first tip can come only from this entry, while command 41 gets its tip from string 41.
  Alert::PutText(3 * 1000000 + 40 + 1, "Make a new model");  // the table before the strings
  // The WPARAM is the button's position in the bar, not its command: 0 is command 40, 1 is command
  // 41 and 2 the separator.
  ui::SendMessage(toolbar, ui::WM_UI_TOOLTIP, 0, 0);
  ui::SendMessage(toolbar, ui::WM_UI_TOOLTIP, 1, 0);
  ui::SendMessage(toolbar, ui::WM_UI_TOOLTIP, 2, 0);  // a separator has none
  // The display is a local object, so it is detached before it goes out of scope.
  ui::AttachDisplay(nullptr);
  EXPECT_EQ(tips, (std::vector<std::string>{"Make a new model", "Open a model"}));

  // Everything the toolbar itself says stays with it.
  ui::NMHDR own;
  own.hwndFrom = toolbar;
  // Both notifications carry the same code, so only the sender distinguishes them; a single
  // recorded -12345 shows that the toolbar's own did not reach the handler.
  own.code = -12345;
  AWindow::SendMessage(*f, ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&own));
  ui::NMHDR other;
  other.code = -12345;
  AWindow::SendMessage(*f, ui::WM_NOTIFY, 0, reinterpret_cast<ui::LPARAM>(&other));
  EXPECT_EQ(frameNotifications, (std::vector<int>{-12345}));

  // A click reaches the frame as its command; a disabled button gives none.
  std::vector<int> commands;
  // Registered under 0, this handler still receives command 41, so it reads the command from the
  // low word of the WPARAM.
  AWindow::OnCommandWParam(*f, 0, [&](ui::WPARAM w) {
    commands.push_back(ui::LOWORD(w));
    return true;
  });
  ui::SendMessage(toolbar, ui::WM_UI_TOOLCLICK, 1, 0);
  // Position 3 is Save, built with state 0 and so without TBSTATE_ENABLED.
  ui::SendMessage(toolbar, ui::WM_UI_TOOLCLICK, 3, 0);
  EXPECT_EQ(commands, (std::vector<int>{41}));
}

TEST_F(Tools, TheStatusBarsOwnerDrawnPartShowsItsText) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300));
  // The first part ends at x = 100 and -1 runs the second to the right edge, which is why part 1
  // is drawn below in a rectangle starting at 100.
  ui::HWND status = WinUtil::CreateStatusBar(AWindow::Handle(*f), {100, -1});
  AWindow::SetStatusBar(*f, status);
  ui::RECT r;
  ui::GetWindowRect(status, r);
  EXPECT_EQ(r.bottom - r.top, ui::kStatusBarHeight);
  // The message carries only this item's address, so the item must stay alive until the part has
  // been drawn.
  WinUtil::StatusText item;
  std::snprintf(item.text, sizeof item.text, "%s", "Connected");
  ui::SendMessage(status, ui::SB_SETTEXT, 1 | ui::SBT_OWNERDRAW, reinterpret_cast<ui::LPARAM>(&item));
  std::vector<ui::DrawOp> ops = ui::DrawOwnerItem(status, 1, ui::RECT{100, 0, 300, 20}, 0);
  std::vector<std::string> texts;
  bool redLine = false;
  for (const ui::DrawOp& op : ops) {
    if (op.kind == ui::DrawOp::Text) texts.push_back(op.text);
    if (op.kind == ui::DrawOp::Lines && op.penColor == ui::RGB(255, 0, 0)) {
      // The red line lies 2 above the bottom, 20 - 2 = 18, and ends just past the text: 100 for
      // the left edge, 9 characters of 6 each, plus 2, so x = 156.
      redLine = op.points[0].y == 18 && op.points[1].x == 100 + 9 * 6 + 2;
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Connected"}));
  EXPECT_TRUE(redLine);
}

TEST_F(Tools, PopupMenusFollowTheResourceLibrary) {
  ui::HWND owner = ui::CreateWindow("MDICLIENT", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ui::HMENU first = PopupMenu::Menu();
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ui::GetMenuString(ui::GetSubMenu(first, 0), 0, ui::MF_BYPOSITION), "Open");
  std::string error;
  // The same menu name under instance 9, so the lookup differs only in the instance chosen next.
  ASSERT_TRUE(ui::ParseResources("menu PopupMenu\n popup \"D\"\n  item 41 \"Ouvrir\"\n end\nend\n", "fr.res", 9, error));
  ui::SetResourceInstance(9);
  // Asking again after the instance changed loads the new menu and destroys the old one, so
  // callers should fetch the handle each time and not keep it.
  ui::HMENU second = PopupMenu::Menu();
  EXPECT_FALSE(ui::IsMenu(first));
  EXPECT_EQ(ui::GetMenuString(ui::GetSubMenu(second, 0), 0, ui::MF_BYPOSITION), "Ouvrir");
  // Submenus count from 1 here, with 0 meaning none, while ui::GetSubMenu counts from 0: submenu 1
  // is the popup read above at position 0.
  PopupMenu::EnableSubMenuItem(1, 41, false);
  // The answer has to be set before tracking, since the headless menu takes it in place of a
  // user's choice.
  ui::ScriptMenuAnswer(41);
  PopupMenu::TrackSubMenu(1, owner);
  PopupMenu::TrackSubMenu(0, owner);  // none
  EXPECT_EQ(log, (std::vector<std::string>{"popup menu: scripted answer 41"}));
  ui::MSG msg;
  EXPECT_FALSE(ui::PeekMessage(msg, 0, true));  // greyed: no command
}

TEST_F(Tools, ListAndComboHelpersFallBackAsTheProgramsExpect) {
  ui::HWND parent = ui::CreateWindow("MDICLIENT", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ui::HWND list = Alert::CreateListBox(parent, 0);
  for (const char* s : {"one", "two", "three"}) Alert::AddListString(list, s);
  Alert::SelectListItem(list, 3);  // one past the end: the last
  int index = -1;
  EXPECT_TRUE(Alert::GetListSelection(list, index));
  EXPECT_EQ(index, 2);
  // Added as a fourth entry, so its data is read back at index 3; index 9 is past the end and
  // fails.
  Alert::AddListData(list, 77);
  uint32_t value = 0;
  EXPECT_TRUE(Alert::GetListData(list, 3, value));
  EXPECT_EQ(value, 77u);
  EXPECT_FALSE(Alert::GetListData(list, 9, value));
  std::string text;
  // The limit of 3 leaves room for two characters, as a buffer with a terminating null would, so
  // "two" is cut to "tw".
  Alert::GetListString(list, 1, text, 3);
  EXPECT_EQ(text, "tw");

  ui::HWND combo = ui::CreateWindow(ui::kComboBoxClass, "", ui::WS_CHILD | ui::CBS_DROPDOWNLIST, 0, 0, 50, 50, parent,
                                    2, 0, nullptr);
  for (const char* s : {"alpha", "beta", "betamax"}) ControlHelpers::AddComboString(combo, s);
  // The exact match is found at index 2 even though "beta", which shares its start, comes earlier.
  ControlHelpers::SelectComboString(combo, "betamax");
  EXPECT_TRUE(ControlHelpers::GetComboSelection(combo, index));
  EXPECT_EQ(index, 2);
  // Case is ignored: "BET" begins both "beta" and "betamax", and the lower index wins.
  ControlHelpers::SelectComboString(combo, "BET");  // no exact match: the first it begins
  ControlHelpers::GetComboSelection(combo, index);
  EXPECT_EQ(index, 1);
  ControlHelpers::SelectComboString(combo, "");
  ControlHelpers::GetComboSelection(combo, index);
  EXPECT_EQ(index, 0);
  // Past the end, the last entry is chosen, as in the list box: 3 becomes 2.
  ControlHelpers::SetComboSelection(combo, 3);
  ControlHelpers::GetComboSelection(combo, index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ui::GetWindowText(combo), "betamax");
}

TEST_F(Tools, SinesAndArrowHeadsInPercent) {
  // The sines are approximate: between multiples of 45 degrees they fit straight lines. For 30, 71
  // * 30 / 45 is about 47, where the true sine gives 50; for 60, 71 + 29 * 15 / 45 is about 81,
  // not 87. Negative angles wrap, so -90 equals 270.
  struct Case {
    int32_t angle, sine;
  } table[] = {{0, 0},     {45, 71},   {90, 100}, {135, 71}, {180, 0},   {225, -71},
               {270, -100}, {315, -71}, {360, 0},  {30, 47},  {-90, -100}, {60, 81}};
  for (const Case& c : table) EXPECT_EQ(WinMessage::SinePercent(c.angle), c.sine) << c.angle;
  EXPECT_EQ(WinMessage::CosinePercent(0), 100);
  EXPECT_EQ(WinMessage::CosinePercent(90), 0);
  // The slope is in percent and the angle is approximate too: 90 - 45 * 100 / 200 = 67.5 gives 68,
  // where the exact angle is about 63. A negative slope is moved up by 180: -23 + 180 = 157.
  EXPECT_EQ(WinMessage::AngleOfSlope(200), 68);
  EXPECT_EQ(WinMessage::AngleOfSlope(100), 45);
  EXPECT_EQ(WinMessage::AngleOfSlope(-50), 157);  // floor of -22.5
  ui::POINT a, b;
  // Arguments are the wing length, the start point, then the tip. From the tip (100, 50) the wings
  // go back 10 to y = 40 and out 5 to each side, x = 95 and 105.
  WinMessage::ArrowWings(10, 100, 0, 100, 50, a, b);  // straight down: wings above the tip
  EXPECT_EQ(a.x, 95);
  EXPECT_EQ(a.y, 40);
  EXPECT_EQ(b.x, 105);
  WinMessage::ArrowWings(10, 100, 50, 0, 50, a, b);  // from the right
  EXPECT_EQ(a.x, 10);
  WinMessage::ArrowWings(10, 0, 0, 100, 100, a, b);  // down to the right: both wings back up-left
  EXPECT_LT(a.x, 100);
  EXPECT_LT(a.y, 100);
  EXPECT_LT(b.x, 100);
  EXPECT_LT(b.y, 100);
  WinMessage::ArrowWings(10, 100, 100, 0, 0, a, b);  // up to the left: both wings down-right
  EXPECT_GT(a.x, 0);
  EXPECT_GT(b.y, 0);
}

}  // namespace

namespace {

TEST_F(Tools, TheTrayIconsMenuIsThePopupMenusAndItsCommandComesAfterIt) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  AWindow::SetTrayIcon(*f, "VARN", 0, 1);
  std::vector<int> commands;
  // Starts true so that the final check fails if the command never runs.
  bool busyDuringCommand = true;
  AWindow::OnCommand(*f, 41, [&] {
    commands.push_back(41);
    busyDuringCommand = f->trayIcon != nullptr && f->trayIcon->busy;
  });
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200));
  MainWindow::SetFrame(f);
  MainWindow::Update();
  ui::ScriptMenuAnswer(41);
  // A tray message carries the mouse event in its LPARAM; the right button opens the menu, which
  // takes the scripted answer at once.
  AWindow::SendMessage(*f, AWindow::kTrayMessage, 0, ui::WM_RBUTTONDOWN);
  EXPECT_TRUE(commands.empty());  // posted: it runs after the tray handler
  EXPECT_TRUE(ui::PumpMessages());
  EXPECT_EQ(commands, (std::vector<int>{41}));
  // The icon's busy mark must be cleared before the posted command runs, so a command does not
  // find the tray still occupied by its menu.
  EXPECT_FALSE(busyDuringCommand);
  EXPECT_EQ(log, (std::vector<std::string>{"popup menu: scripted answer 41"}));
}

}  // namespace

#include "winframe/TabControl.h"

namespace {

// The tab helpers on the framework's tab control: the current tab read and
// set without telling anyone, the display area and its window, and a
// user's click that asks the parent first.
TEST_F(Tools, TabHelpersReadSetAndAdjustAndAClickAsksTheParent) {
  // The parent: writes the notifications down; while vetoing it answers
  // non-zero to the question, which keeps the old tab.
  static std::vector<int32_t> notifications;
  // Static because the window procedure below is a lambda without captures and can reach only such
  // variables. They outlive the test body, hence the reset before use.
  static bool veto;
  notifications.clear();
  veto = false;
  ui::WindowClass parentClass;
  parentClass.className = "TabParent";
  parentClass.proc = [](ui::HWND w, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) -> ui::LRESULT {
    if (message != ui::WM_NOTIFY) return ui::DefWindowProc(w, message, wParam, lParam);
    int32_t code = reinterpret_cast<const ui::NMHDR*>(lParam)->code;
    notifications.push_back(code);
    return code == TabControl::TCN_SELCHANGING && veto ? 1 : 0;
  };
  ASSERT_TRUE(ui::RegisterClass(parentClass));
  ui::HWND parent = ui::CreateWindow("TabParent", "", ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, 0, 0, 0, nullptr);
  ui::HWND tab = ui::CreateWindow(TabControl::kClassName, "", ui::WS_CHILD | ui::WS_VISIBLE, 10, 10, 300, 200,
                                  parent, 7, 0, nullptr);
  ASSERT_NE(tab, 0u);
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), -1);  // no tabs yet
  // The return value is the tab that was current before, or -1 when there was none or the index
  // does not exist.
  EXPECT_EQ(ControlHelpers::SetCurrentTab(tab, 0), -1);
  for (const char* title : {"Editor", "Colours", "Font"}) {
    TabControl::TCITEM item;
    item.text = title;
    ui::SendMessage(tab, TabControl::TCM_INSERTITEM, 9, reinterpret_cast<ui::LPARAM>(&item));  // appended
  }
  EXPECT_EQ(ui::SendMessage(tab, TabControl::TCM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), 0);  // the first tab inserted
  EXPECT_EQ(ControlHelpers::SetCurrentTab(tab, 2), 0);
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), 2);
  EXPECT_EQ(ControlHelpers::SetCurrentTab(tab, 3), -1);  // no such tab: unchanged
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), 2);
  // Setting the tab from code sends the parent nothing; only clicks do.
  EXPECT_TRUE(notifications.empty());

  ui::RECT window{10, 10, 310, 210};
  ui::RECT area = window;
  // With false a window rectangle shrinks to the display area inside it: the border on each side,
  // plus the row of tabs at the top. With true the same amounts are added back, so the round trip
  // must restore the original.
  ControlHelpers::AdjustTabRect(tab, false, area);
  EXPECT_EQ(area.left, 10 + TabControl::kBorder);
  EXPECT_EQ(area.top, 10 + TabControl::kRowHeight + TabControl::kBorder);
  EXPECT_EQ(area.right, 310 - TabControl::kBorder);
  EXPECT_EQ(area.bottom, 210 - TabControl::kBorder);
  ControlHelpers::AdjustTabRect(tab, true, area);
  EXPECT_EQ(area.left, window.left);
  EXPECT_EQ(area.top, window.top);
  EXPECT_EQ(area.right, window.right);
  EXPECT_EQ(area.bottom, window.bottom);

  // A click on the second tab: asked, changed, told; a refusal keeps it.
  ui::RECT second;
  ASSERT_EQ(ui::SendMessage(tab, TabControl::TCM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&second)), 1);
  EXPECT_GT(second.left, 0);
  auto click = [&] {
    // The point lies 2 inside the tab's corner, in the tab control's own coordinates, like the
    // rectangle it was asked for.
    ui::SendMessage(tab, ui::WM_LBUTTONDOWN, 0,
                    ui::MAKELPARAM(static_cast<uint16_t>(second.left + 2), static_cast<uint16_t>(second.top + 2)));
  };
  veto = true;
  click();
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), 2);
  // After a refusal the second notification is not sent, so a parent may treat TCN_SELCHANGE as
  // proof that the tab changed.
  EXPECT_EQ(notifications, (std::vector<int32_t>{TabControl::TCN_SELCHANGING}));
  veto = false;
  notifications.clear();
  click();
  EXPECT_EQ(ControlHelpers::CurrentTab(tab), 1);
  EXPECT_EQ(notifications, (std::vector<int32_t>{TabControl::TCN_SELCHANGING, TabControl::TCN_SELCHANGE}));
  notifications.clear();
  click();  // the current tab again: nothing to ask
  EXPECT_TRUE(notifications.empty());
}

// A shared library's entries by name; a library that is not there, and an
// entry the library does not have, give none.
TEST_F(Tools, GetProcAddressFindsTheEntriesOfACodeLibrary) {
  ui::HINSTANCE library = 0;
  ASSERT_TRUE(ResourceLibrary::LoadLibrary(VARN_TEST_CODE_LIBRARY, library));
  EXPECT_NE(library, ui::kProgramInstance);
  void* entry = nullptr;
  // The entry is found under its plain name because the library declares it extern "C", which
  // keeps C++ name mangling away.
  ASSERT_TRUE(ResourceLibrary::GetProcAddress(library, "VarnTripleAndOne", entry));
  // The lookup gives an untyped address, so this signature must match the library's int (int) by
  // hand; nothing checks it. 14 * 3 + 1 = 43.
  auto triple = reinterpret_cast<int (*)(int)>(entry);
  EXPECT_EQ(triple(14), 43);
  EXPECT_FALSE(ResourceLibrary::GetProcAddress(library, "NoSuchEntry", entry));
  // A failed lookup clears the output instead of leaving the earlier address in it.
  EXPECT_EQ(entry, nullptr);
  EXPECT_TRUE(ResourceLibrary::FreeLibrary(library));
  // Once freed, the handle finds nothing, and the address taken earlier must not be called any
  // more.
  EXPECT_FALSE(ResourceLibrary::GetProcAddress(library, "VarnTripleAndOne", entry));
  EXPECT_FALSE(ResourceLibrary::LoadLibrary(std::string(VARN_TEST_CODE_LIBRARY) + ".missing", library));
  // A failed load sets the handle to 0, replacing the old value.
  EXPECT_EQ(library, 0u);
  // A resource library has no entries.
  std::string error;
  ASSERT_TRUE(ui::ParseResources("string 5 \"five\"\n", "strings.res", 12, error)) << error;
  EXPECT_FALSE(ResourceLibrary::GetProcAddress(12, "VarnTripleAndOne", entry));
}

}  // namespace
