// Frame windows: handler tables, run loops, disposal, tray, idle, MDI.
#include <string>
#include <vector>

#include "platform/ui/core/Mdi.h"
#include "platform/ui/core/Tray.h"
#include "winframe/AWindowInt.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

using namespace AWindow;
using frametest::FrameTest;
using ui::MAKEWPARAM;

using Frames = FrameTest;

std::string Str(uint64_t n) { return std::to_string(n); }

// Handlers for the same message or command are tried in order of registration, and the first match
// settles it, even when it returns false as "first" does. Command 7 fits both its own handler and
// the range 1 to 8, and goes to the one registered earlier; 3 fits only the range. 99 fits neither
// and reaches the default, where the later registration has replaced "default A".
TEST_F(Frames, OnlyTheFirstHandlerOfAnIdRunsAndTheLastDefaultCommandCatchesTheRest) {
  FrameWindow* f = Create(0, 0, "Frame");
  std::vector<std::string> log;
  OnMessageBool(*f, ui::WM_USER, [&] { log.push_back("first"); return false; });
  OnMessageBool(*f, ui::WM_USER, [&] { log.push_back("second"); return true; });
  OnCommand(*f, 0, [&] { log.push_back("default A"); });
  OnCommand(*f, 0, [&] { log.push_back("default B"); });
  OnCommandWParam(*f, 7, [&](WPARAM w) { log.push_back("seven " + Str(ui::HIWORD(w))); return true; });
  OnCommandRange(*f, 1, 8, [&](WPARAM w) { log.push_back("recent " + Str(ui::LOWORD(w))); return true; });
  ASSERT_TRUE(CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100));
  HWND w = Handle(*f);
  ui::SendMessage(w, ui::WM_USER, 0, 0);
  ui::SendMessage(w, ui::WM_COMMAND, MAKEWPARAM(7, 1), 0);
  ui::SendMessage(w, ui::WM_COMMAND, 3, 0);
  ui::SendMessage(w, ui::WM_COMMAND, 99, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "seven 1", "recent 3", "default B"}));
}

// A close handler without a result is only told of the closing, while one returning true refuses
// it. The exit command takes the same route as WM_CLOSE, so a refusal holds against it too.
TEST_F(Frames, CloseHandlersOfKindZeroCannotKeepTheWindowAndTheExitCommandClosesIt) {
  FrameWindow* plain = Create(0, 0, "plain");
  int closing = 0;
  OnMessage(*plain, ui::WM_CLOSE, [&] { ++closing; });
  ASSERT_TRUE(CreateWindow(*plain, ui::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10));
  HWND first = Handle(*plain);
  ui::SendMessage(first, ui::WM_CLOSE, 0, 0);
  EXPECT_EQ(closing, 1);
  EXPECT_FALSE(ui::IsWindow(first));

  FrameWindow* stubborn = Create(0, 0, "stubborn");
  OnMessageBool(*stubborn, ui::WM_CLOSE, [] { return true; });
  SetExitCommand(*stubborn, 19);
  ASSERT_TRUE(CreateWindow(*stubborn, ui::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10));
  HWND second = Handle(*stubborn);
  ui::SendMessage(second, ui::WM_COMMAND, 19, 0);
  EXPECT_TRUE(ui::IsWindow(second));  // refused: it stays

  FrameWindow* obedient = Create(0, 0, "obedient");
  SetExitCommand(*obedient, 19);
  ASSERT_TRUE(CreateWindow(*obedient, ui::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10));
  HWND third = Handle(*obedient);
  // The stubborn and the obedient frame; the plain one's record went with its window.
  EXPECT_EQ(LiveRecords(), 2u);
  ui::SendMessage(third, ui::WM_COMMAND, 19, 0);
  EXPECT_FALSE(ui::IsWindow(third));
  EXPECT_EQ(LiveRecords(), 1u);  // disposed with its window
  ui::MSG msg;
  // GetMessage returns false when it takes WM_QUIT from the queue.
  EXPECT_FALSE(ui::GetMessage(msg, 0));  // and the quit posted
}

// Stands in for a real toolbar: asked to size itself, it becomes 28 high whatever height it was
// created with.
LRESULT BarProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == ui::TB_AUTOSIZE) ui::MoveWindow(w, 0, 0, 400, 28, true);
  return ui::DefWindowProc(w, m, wp, lp);
}

// The toolbar starts 10 high but counts as 28 once it has sized itself, and the status bar keeps
// its 20: 300 - 28 - 20 = 252. For a height of 50 the subtraction alone would leave 2, but 50 is
// below 2 x 28 = 56, so the handler gets 0.
TEST_F(Frames, SizeHandlersSeeTheClientLessToolbarAndStatusBar) {
  ui::WindowClass bar;
  bar.proc = BarProc;
  bar.className = "Bar";
  ASSERT_TRUE(ui::RegisterClass(bar));
  FrameWindow* f = Create(0, 0, "Frame");
  std::vector<std::string> sizes;
  OnMessageLParam(*f, ui::WM_SIZE, [&](LPARAM lp) {
    auto v = static_cast<uintptr_t>(lp);
    sizes.push_back(Str(ui::LOWORD(v)) + "x" + Str(ui::HIWORD(v)));
    return true;
  });
  ASSERT_TRUE(CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100));
  HWND w = Handle(*f);
  SetToolbar(*f, ui::CreateWindow("Bar", "", ui::WS_CHILD, 0, 0, 400, 10, w, 2, 0, nullptr));
  SetStatusBar(*f, ui::CreateWindow("Bar", "", ui::WS_CHILD, 0, 0, 400, 20, w, 3, 0, nullptr));
  ui::SendMessage(w, ui::WM_SIZE, 0, ui::MAKELPARAM(400, 300));
  ui::SendMessage(w, ui::WM_SIZE, 0, ui::MAKELPARAM(400, 50));  // lower than two toolbars
  EXPECT_EQ(sizes, (std::vector<std::string>{"400x252", "400x0"}));
}

// The accelerator turns the character x into command 50, and the filter would swallow the same
// character, so whichever comes first leaves the only log entry. Run logs "command", RunWithIdle
// logs "filter".
TEST_F(Frames, RunTranslatesAcceleratorsBeforeTheFilterAndRunWithIdleAfterIt) {
  ui::AddAcceleratorResource(ui::kProgramInstance, "MainMenu", {{0, 'x', 50}});
  for (bool idle : {false, true}) {
    FrameWindow* f = Create(0, 0, "Frame");
    std::vector<std::string> log;
    SetExitCommand(*f, 19);
    OnCommandBool(*f, 50, [&] { log.push_back("command"); return true; });
    SetMessageFilter(*f, [&](ui::MSG& m) {
      if (m.message != ui::WM_CHAR) return false;
      log.push_back("filter");
      return true;
    });
    // Both messages are queued while the window is being created, so the loop finds the character
    // first and the exit command behind it.
    OnMessage(*f, ui::WM_CREATE, [&] {
      ui::PostMessage(Handle(*f), ui::WM_CHAR, 'x', 0);
      ui::PostMessage(Handle(*f), ui::WM_COMMAND, 19, 0);
    });
    if (idle) {
      AWindow::RunWithIdle(*f, 0, 0, 0, 0);
    } else {
      AWindow::Run(*f, 0, 0, 0, 0);
    }
    EXPECT_EQ(log, std::vector<std::string>{idle ? "filter" : "command"});
    EXPECT_EQ(LiveRecords(), 0u);
  }
}

// Destroying the window inside a handler marks the record as disposed, but freeing it must wait,
// since the handler and the loop are still using it. The message and the timer left over for the
// dead window must not reach a handler.
TEST_F(Frames, AFrameClosedByItsOwnHandlerIsFreedOnlyAfterTheLoop) {
  FrameWindow* f = Create(0, 0, "Frame");
  std::vector<std::string> log;
  OnCommand(*f, 5, [&] {
    ui::DestroyWindow(Handle(*f));
    // The record is disposed but still readable here.
    log.push_back("live " + Str(LiveRecords()) + " disposed " + Str(f->disposed) + " " + f->title);
  });
  OnMessage(*f, ui::WM_CREATE, [&] {
    ui::PostMessage(Handle(*f), ui::WM_COMMAND, 5, 0);
    ui::PostMessage(Handle(*f), ui::WM_USER, 0, 0);  // arrives after the window is gone
    ui::SetTimer(Handle(*f), 1, 0, nullptr);
  });
  OnMessage(*f, ui::WM_USER, [&] { log.push_back("never"); });
  AWindow::Run(*f, 10, 10, 200, 100);
  EXPECT_EQ(log, std::vector<std::string>{"live 1 disposed 1 Frame"});
  EXPECT_EQ(LiveRecords(), 0u);
}

// Command 6 starts a modal loop whose condition never ends it. After 50 ms the timer posts the
// exit command, the inner loop dispatches it, and the resulting quit makes RunModalLoop return
// false. That quit must also reach the outer loop, or Run would go on waiting with its window
// gone.
TEST_F(Frames, AQuitSeenByANestedLoopEndsTheRunLoopToo) {
  FrameWindow* f = Create(0, 0, "Frame");
  std::vector<std::string> log;
  SetExitCommand(*f, 19);
  OnCommand(*f, 6, [&] {
    ui::SetTimer(Handle(*f), 1, 50, nullptr);
    bool ended = ui::RunModalLoop([] { return false; });
    log.push_back("nested " + Str(ended));
  });
  OnMessageWParam(*f, ui::WM_TIMER, [&](WPARAM id) {
    log.push_back("timer");
    // Stops the timer after one tick, so "timer" is logged once.
    ui::KillTimer(Handle(*f), id);
    ui::PostMessage(Handle(*f), ui::WM_COMMAND, 19, 0);
    return true;
  });
  OnMessage(*f, ui::WM_CREATE, [&] { ui::PostMessage(Handle(*f), ui::WM_COMMAND, 6, 0); });
  AWindow::Run(*f, 0, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"timer", "nested 0"}));
  EXPECT_EQ(LiveRecords(), 0u);
}

// TrackHook is a plain function and cannot capture a test's local log, so the log is static and
// the test clears it before use.
std::vector<std::string>& Tracked() {
  static std::vector<std::string> log;
  return log;
}

// Takes the place of the real menu and records its number and owner. The click is sent, not
// posted, so it arrives while this call is still running; a frame that accepted it would enter the
// hook again and again.
void TrackHook(int n, HWND owner) {
  Tracked().push_back("menu " + Str(static_cast<uint64_t>(n)) + (owner == MainWindow::Handle() ? " main" : ""));
  // A second click while the menu is open is ignored.
  ui::SendMessage(MainWindow::Handle(), kTrayMessage, 0, ui::WM_RBUTTONDOWN);
}

// The "TaskbarCreated" message tells programs that the task bar has lost its icons. The frame must
// add its icon again without leaving two, and of the clicks and moves that follow only the right
// click may open a menu.
TEST_F(Frames, TrayIconComesBackWhenTheTaskBarRestartsAndOpensItsMenuOnce) {
  InstallTrackSubMenu(TrackHook);
  Tracked().clear();
  FrameWindow* f = Create(0, 0, "VARN");
  MainWindow::SetFrame(f);
  SetExitCommand(*f, 19);
  // The last two arguments are the menus for the left and the right button: 0 for none, and 1,
  // which the hook logs.
  SetTrayIcon(*f, "VARN Knowledge Server", 0, 1);
  std::vector<ui::NotifyIconData> icons;
  OnMessage(*f, ui::WM_CREATE, [&] {
    MainWindow::Update();
    ui::PostMessage(Handle(*f), ui::WM_USER, 0, 0);
  });
  OnMessage(*f, ui::WM_USER, [&] {
    HWND w = Handle(*f);
    ui::SendMessage(w, ui::RegisterWindowMessage("TaskbarCreated"), 0, 0);
    // Copied while the frame lives, since its icon is removed by the time Run returns.
    icons = ui::TrayIcons();
    ui::SendMessage(w, kTrayMessage, 0, ui::WM_RBUTTONDOWN);
    ui::SendMessage(w, kTrayMessage, 0, ui::WM_LBUTTONDOWN);  // no left menu
    ui::SendMessage(w, kTrayMessage, 0, 0x200);               // the mouse moving
    ui::PostMessage(w, ui::WM_COMMAND, 19, 0);
  });
  AWindow::Run(*f, 0, 0, 0, 0);
  // Takes the hook out again so that it does not outlast this test.
  InstallTrackSubMenu(nullptr);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, "VARN Knowledge Server");
  EXPECT_EQ(icons[0].id, kTrayIconId);
  EXPECT_EQ(icons[0].callbackMessage, kTrayMessage);
  EXPECT_EQ(Tracked(), std::vector<std::string>{"menu 1 main"});
  EXPECT_TRUE(ui::TrayIcons().empty());  // gone with the frame
}

// A reports work twice and B never does, so the loop makes three rounds at 1000, the last finding
// nothing to do. It then waits for the timer at 1100, makes one idle round and waits again. At
// 1200 the exit command is already queued, so no further round follows.
TEST_F(Frames, IdleProceduresPollWhileOneHasWorkAndThenTheLoopWaits) {
  std::vector<std::string> log;
  int a = 0;
  Dispatcher::AddIdleProc([&] { log.push_back("A@" + Str(ui::Loop().Now())); return a++ < 2; });
  Dispatcher::AddIdleProc([&] { log.push_back("B@" + Str(ui::Loop().Now())); return false; });
  FrameWindow* f = Create(0, 0, "Frame");
  SetExitCommand(*f, 19);
  int timers = 0;
  OnMessage(*f, ui::WM_CREATE, [&] { ui::SetTimer(Handle(*f), 1, 100, nullptr); });
  OnMessageBool(*f, ui::WM_TIMER, [&] {
    log.push_back("timer@" + Str(ui::Loop().Now()));
    if (++timers == 2) ui::PostMessage(Handle(*f), ui::WM_COMMAND, 19, 0);
    return true;
  });
  AWindow::RunWithIdle(*f, 0, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"A@1000", "B@1000", "A@1000", "B@1000", "A@1000", "B@1000",
                                           "timer@1100", "A@1100", "B@1100", "timer@1200"}));
  int ran = 0;
  // Empties the list, so A and B take no turns in the count below.
  Dispatcher::Init();
  // Registers one procedure more than the list holds; the surplus one is dropped without an error.
  for (int i = 0; i < Dispatcher::kMaxIdleProcs + 1; ++i) {
    Dispatcher::AddIdleProc([&ran] { ++ran; return true; });
  }
  // Each call runs one procedure, so 40 calls give 40 runs.
  for (int i = 0; i < 2 * Dispatcher::kMaxIdleProcs; ++i) Dispatcher::Idle();
  EXPECT_EQ(ran, 2 * Dispatcher::kMaxIdleProcs);  // the 21st never ran
}

TEST_F(Frames, WindowPlacementDefaultsAndInstances) {
  EXPECT_TRUE(IsFirstInstance());
  std::vector<ui::RECT> rects;
  // Three cases: everything 0, everything given, and only the position left to the system.
  for (auto [x, w] : {std::pair{0, 0}, std::pair{10, 300}, std::pair{ui::CW_USEDEFAULT, 300}}) {
    FrameWindow* f = Create(0, 0, "Frame");
    SetExitCommand(*f, 19);
    // The rectangle is read during creation because the window no longer exists once Run returns.
    OnMessage(*f, ui::WM_CREATE, [&, f] {
      ui::RECT r;
      ui::GetWindowRect(Handle(*f), r);
      rects.push_back(r);
      ui::PostMessage(Handle(*f), ui::WM_COMMAND, 19, 0);
    });
    AWindow::Run(*f, x, x == 0 ? 0 : 20, w, w == 0 ? 0 : 200);
  }
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].right - rects[0].left, 768);  // all four chosen by the system
  EXPECT_EQ(rects[1].left, 10);
  EXPECT_EQ(rects[1].top, 20);
  EXPECT_EQ(rects[1].bottom - rects[1].top, 200);
  EXPECT_EQ(rects[2].right - rects[2].left, 300);  // only the position chosen

  // Without a menu name the window is kept, without accelerators.
  ui::AddString(ui::kProgramInstance, 1, "");
  FrameWindow* f = Create(0, 0, "Frame");
  ASSERT_TRUE(CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 10, 10));
  EXPECT_EQ(f->accelerators, 0u);
  // True at the start of the test, false now that a frame window is open.
  EXPECT_FALSE(IsFirstInstance());
  // Minimized first, so that the activation has a visible effect to check.
  ui::ShowWindow(Handle(*f), ui::SW_MINIMIZE);
  ActivateRunningInstance();
  EXPECT_FALSE(ui::IsIconic(Handle(*f)));
}

// Writes a received command into its own caption, which shows the test which document got it.
// Other messages go to the MDI child default, which activation depends on.
LRESULT DocumentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == ui::WM_COMMAND) {
    ui::SetWindowText(w, "got " + Str(ui::LOWORD(wp)));
    return 0;
  }
  return ui::DefMDIChildProc(w, m, wp, lp);
}

TEST_F(Frames, AnMdiFrameForwardsCommandsNobodyTookToTheActiveDocument) {
  ui::AddMenuResource(ui::kProgramInstance, "MainMenu", {{"&Window", 0, ui::MF_POPUP, {{"&Tile", 40, 0, {}}}}});
  ui::WindowClass doc;
  doc.proc = DocumentProc;
  doc.className = "Doc";
  ASSERT_TRUE(ui::RegisterClass(doc));
  FrameWindow* f = Create(0, kMdiFrame, "Frame");
  OnCommandBool(*f, 40, [] { Message::TileVertical(); return true; });
  ASSERT_TRUE(CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300));
  // 100 is the command of the first document, so a has 100 and b has 101.
  ASSERT_NE(Message::CreateMdiClient(*f, 0, 100), 0u);
  HWND a = Message::CreateMdiChild("Doc", "a");
  // Created last, so b is the active document when command 100 arrives.
  HWND b = Message::CreateMdiChild("Doc", "b");
  // The window menu's entry for document 1: the active document hears of
  // it too (nobody took the command), then the frame's default activates a.
  ui::SendMessage(Handle(*f), ui::WM_COMMAND, 100, 0);
  EXPECT_EQ(ui::GetWindowText(b), "got 100");
  HWND active = 0;
  ASSERT_TRUE(Message::ActiveMdiChild(active));
  EXPECT_EQ(active, a);
  // Now a is active, so an untaken command goes there and b keeps its "got 100".
  ui::SendMessage(Handle(*f), ui::WM_COMMAND, 77, 0);
  EXPECT_EQ(ui::GetWindowText(a), "got 77");
}

}  // namespace
