/*
 * Runs the program whose one frame window shows the text that DebugObject produces. Main calls
 * Start, which sets up the modules and registers the handlers, then runs the message loop at the
 * saved placement and ends with Finish. The server's messages reach DebugObject through those
 * handlers, and its text comes back through WindowOutput into the child text window. The handlers
 * share one State: a null frame or a zero output window means that part does not exist, and most
 * functions test for it. The Find dialog's pointer is held by FindOptions, not here.
 */
#include "debugger/Debugger.h"

#include <climits>
#include <string>

#include "debugger/DebugObject.h"
#include "debugger/FindOptions.h"
#include "foundation/TextFile.h"
#include "platform/VersionValues.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/AboutBox.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/Framework.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/MainWindow.h"
#include "winframe/Registry.h"
#include "winframe/TextWindow.h"

namespace Debugger {
namespace {

// The output window as DebugObject's output. The text of a run of records
// is gathered and written at the run's end, in one piece with the drawing
// off: the window then measures, scrolls and draws once per run instead of
// once per line.
class WindowOutput final : public DebugObject::Output {
 public:
  void Write(std::string_view text) override {
    if (inRun) {
      // Two texts "a" and "b" with a WriteLn between them are gathered as "a\rb" and reach the
      // window in one WriteString.
      pending.append(text);
    } else {
      TextWindow::WriteString(window, text);
    }
  }
  void WriteLn() override {
    if (inRun) {
      pending += '\r';  // a line break to WriteString
    } else {
      TextWindow::WriteLn(window);
    }
  }
  void Clear() override {
    // Text gathered earlier in the run goes too, else it would reappear in the emptied window when
    // the run ends.
    pending.clear();
    TextWindow::Clear(window);
  }
  // Cost: the caret moves to the last line through the line store's blocks
  // (Paragraph::SetPosition, from the block it is in), then the view follows.
  void CaretToEnd() override {
    if (!inRun) TextWindow::GotoPosition(window, INT32_MAX, INT32_MAX);
  }
  void Run(bool on) override {
    if (on) {
      // Must come before inRun is set, because CaretToEnd does nothing during a run.
      CaretToEnd();
      TextWindow::SetRedraw(window, false);
      inRun = true;
      return;
    }
    // Reset first so that the CaretToEnd below works again; the text goes in before drawing is
    // turned back on.
    inRun = false;
    TextWindow::WriteString(window, pending);
    pending.clear();
    TextWindow::SetRedraw(window, true);
    CaretToEnd();
  }
  void Busy(bool on) override {
    if (on) {
      // There is one slot for the previous cursor, so Busy calls come in pairs and are not nested.
      cursor = ControlHelpers::WaitCursor();
    } else {
      ControlHelpers::RestoreCursor(cursor);
    }
  }
  ui::HWND window = 0;
  ui::HCURSOR cursor = 0;
  bool inRun = false;
  std::string pending;
};

struct State {
  AWindow::FrameWindow* frame = nullptr;
  WindowOutput output;
};

State& S() {
  // Lives for the process: the frame and its output window until the window is destroyed or Finish.
  static State state;
  return state;
}

// A range test: it relies on the four message numbers being consecutive, so 1025 and 1028 pass
// while 1024 and 1029 do not.
bool IsServerMessage(ui::UINT message) { return message >= kRecordMessage && message <= kTimeMessage; }

// The frame's procedure: the framework's, answering 1 to the server's
// messages once they are handled (0 would read as "not there" to a sender
// that checks).
ui::LRESULT FrameProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  ui::LRESULT result = AWindow::WndProc(window, message, wParam, lParam);
  return IsServerMessage(message) ? 1 : result;
}

void OnCreate() {
  MainWindow::Update();
  // The output has to exist before NewOutput, which reports the log file in it.
  CreateOutput();
  if (DebugObject::ToFile()) DebugObject::NewOutput();
}

// Kept unless the window is minimised or maximised.
void OnClose() {
  ui::HWND window = AWindow::Handle(*S().frame);
  // The rectangle of a minimised or maximised window is not the one to open with next time, so the
  // placement stored earlier stays.
  if (ui::IsIconic(window) || ui::IsZoomed(window)) return;
  ui::RECT r;
  if (!ui::GetWindowRect(window, r)) return;
  // Stored as position and size, not as corners: a rectangle 100, 50, 740, 530 is written as 100,
  // 50, 640, 480.
  Registry::WritePlacement("", kPlacementName, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void OnSize() {
  State& s = S();
  // The size message can arrive while there is no output window, before it is made or when making
  // it failed.
  if (s.output.window == 0) return;
  ui::RECT r;
  ui::GetClientRect(AWindow::Handle(*s.frame), r);
  ui::MoveWindow(s.output.window, 0, 0, r.right - r.left, r.bottom - r.top, true);
}

// The framework disposes of the frame after this: nothing keeps it.
void OnDestroy() {
  State& s = S();
  // Done first, while the frame is still known, so that the search text can be read from the
  // dialog before its window goes.
  CloseFind();
  DebugObject::SetOutput(nullptr);
  s.output.window = 0;
  s.frame = nullptr;
  MainWindow::SetFrame(nullptr);
  MainWindow::Clear();
}

bool AboutInit(Dialog::DialogBox& dialog) {
  Dialog::SetItemText(dialog, 103, std::string("Version ") + VARN_VERSION_FILE_VERSION);
  return true;
}

void Register(AWindow::FrameWindow& frame) {
  AWindow::WindowClassInfo info;
  // The class data is read, changed in one field and written back, so the framework's other values
  // stay. This has to happen before the window is made.
  AWindow::GetClassInfo(frame, info);
  info.proc = FrameProc;
  AWindow::SetClassInfo(frame, info);
  AWindow::SetExitCommand(frame, kExitCommand);
  // The Find dialog is modeless and has no message loop of its own; without this filter, keys such
  // as Tab, Enter and Esc would not work in it.
  AWindow::SetMessageFilter(frame, [](ui::MSG& msg) {
    Dialog::DialogBox* find = FindOptions::FindDialog();
    return find != nullptr && Dialog::IsDialogMessage(msg, Dialog::Window(*find));
  });
  AWindow::OnMessage(frame, ui::WM_CREATE, OnCreate);
  AWindow::OnMessage(frame, ui::WM_CLOSE, OnClose);
  AWindow::OnMessage(frame, ui::WM_SIZE, OnSize);
  // The focus is passed on to the text window, so keys go there and not to the frame.
  AWindow::OnMessage(frame, ui::WM_SETFOCUS, [] {
    if (S().output.window != 0) ui::SetFocus(S().output.window);
  });
  AWindow::OnMessage(frame, ui::WM_DESTROY, OnDestroy);
  AWindow::OnMessage(frame, kRecordMessage, DebugObject::OnRecord);
  // The records sent before a message are shown before it.
  AWindow::OnMessage(frame, kClearMessage, [] {
    DebugObject::TakeWaiting();
    DebugObject::OnClear();
  });
  AWindow::OnMessageWParam(frame, kModuleResetMessage, [](ui::WPARAM module) {
    DebugObject::TakeWaiting();
    // Takes the low 32 bits as a signed number, matching the module numbers of the records:
    // 4294967295 becomes -1.
    DebugObject::OnModuleReset(static_cast<int32_t>(static_cast<uint32_t>(module)));
    return true;
  });
  AWindow::OnMessage(frame, kTimeMessage, [] {
    DebugObject::TakeWaiting();
    DebugObject::OnTime();
  });
  AWindow::OnCommand(frame, kNewCommand, DebugObject::NewOutput);
  AWindow::OnCommand(frame, kCopyCommand, Copy);
  AWindow::OnCommand(frame, kFindCommand, Find);
  AWindow::OnCommand(frame, kToFileCommand, ToggleToFile);
  AWindow::OnCommand(frame, kAboutCommand, [] { AboutBox::Show(AboutInit); });
}

}  // namespace

bool Start() {
  State& s = S();
  TextFile::Init();
  std::string error;
  if (!ui::LoadResourceFile(kResourceFile, ui::kProgramInstance, error)) {
    Alert::Warning(error);
    return false;
  }
  Framework::Start();
  ControlHelpers::Init();
  GraphicsHelpers::Init();
  TextWindow::Init();
  FindOptions::Init();
  DebugObject::Init();  // without the object the window still shows New and Find
  Registry::SetProgram("Morvane", "VARN");
  s.frame = AWindow::Create(0, 0, MainWindow::Title());
  if (s.frame == nullptr) return false;
  Register(*s.frame);
  MainWindow::SetFrame(s.frame);
  return true;
}

namespace {

// The callers pass variables without values, so all four numbers come from ReadPlacement.
void SavedPlacement(int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  Registry::ReadPlacement("", kPlacementName, "", x, y, w, h);
}

}  // namespace

bool Open() {
  State& s = S();
  int32_t x, y, w, h;
  SavedPlacement(x, y, w, h);
  if (!AWindow::CreateWindow(*s.frame, ui::WS_OVERLAPPEDWINDOW, x, y, w, h)) return false;
  ui::ShowWindow(AWindow::Handle(*s.frame), ui::SW_SHOWDEFAULT);
  ui::UpdateWindow(AWindow::Handle(*s.frame));
  return true;
}

void Finish() {
  State& s = S();
  // Comes before the window is destroyed because it still clears the output. Finish also runs
  // after a failed Start, when the frame may be null.
  DebugObject::Terminate();
  CloseFind();
  if (s.frame != nullptr && ui::IsWindow(AWindow::Handle(*s.frame))) ui::DestroyWindow(AWindow::Handle(*s.frame));
  // Repeats what OnDestroy does, for the case where no window was ever made and OnDestroy did not
  // run.
  DebugObject::SetOutput(nullptr);
  s.output.window = 0;
  s.frame = nullptr;
  Dialog::Terminate();
  TextWindow::Terminate();
  AWindow::Terminate();
  MainWindow::Clear();
  TextFile::Terminate();
}

int Main() {
  if (!Start()) {
    Finish();
    return 1;
  }
  int32_t x, y, w, h;
  SavedPlacement(x, y, w, h);
  AWindow::Run(*S().frame, x, y, w, h);
  Finish();
  return 0;
}

ui::HWND Window() { return S().frame == nullptr ? 0 : AWindow::Handle(*S().frame); }

ui::HWND OutputWindow() { return S().output.window; }

void CreateOutput() {
  State& s = S();
  TextWindow::Options options;
  options.parent = AWindow::Handle(*s.frame);
  options.menu = AWindow::Menu(*s.frame);
  options.copyId = kCopyCommand;
  s.output.window = TextWindow::Create(options);
  // The output is then not handed to DebugObject, whose text is dropped unless a log file is open.
  if (s.output.window == 0) return;
  TextWindow::SetReadOnly(s.output.window, true);
  TextWindow::SetTabMode(s.output.window, true);
  DebugObject::SetOutput(&s.output);
}

void ToggleToFile() {
  // The flag is switched first because NewOutput reads it to decide whether to create the log
  // file.
  DebugObject::SetToFile(!DebugObject::ToFile());
  DebugObject::NewOutput();
}

void Copy() {
  if (S().output.window != 0) TextWindow::Copy(S().output.window);
}

void Find() {
  // A reference to the pointer in FindOptions, so assigning to it below changes what the message
  // filter, FindNext and CloseFind see.
  Dialog::DialogBox*& find = FindOptions::FindDialog();
  if (find != nullptr) {
    ui::SetForegroundWindow(Dialog::Window(*find));
    return;
  }
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, Window(), "FIND")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& dialog) {
    Dialog::SetItemText(dialog, kFindText, FindOptions::Text());
    // A new dialog starts with the downward direction whatever was used last; only the text and
    // the case box are restored.
    Dialog::CheckRadio(dialog, kUpButton, kDownButton, kDownButton);
    Dialog::SetCheck(dialog, kMatchCaseBox, (FindOptions::Flags() & FindOptions::kMatchCase) != 0);
  });
  Dialog::OnCommandSimple(*d, ui::IDOK, FindNext);
  Dialog::OnCommandSimple(*d, ui::IDCANCEL, CloseFind);
  // Set before Execute so that handlers running inside it find the dialog, and taken back if it
  // fails.
  find = d;
  if (!Dialog::Execute(d)) find = nullptr;
}

namespace {

// The dialog's text and flags into the settings.
void TakeSettings(Dialog::DialogBox& dialog) {
  std::string text;
  Dialog::GetItemText(dialog, kFindText, text, FindOptions::kTextLength + 1);
  FindOptions::SetText(text);
  // Built from zero, so a box that was unchecked clears its flag; without kDownwards the search
  // goes upwards.
  uint32_t flags = 0;
  if (Dialog::IsChecked(dialog, kMatchCaseBox)) flags |= FindOptions::kMatchCase;
  if (Dialog::IsChecked(dialog, kDownButton)) flags |= FindOptions::kDownwards;
  FindOptions::SetFlags(flags);
}

}  // namespace

void FindNext() {
  Dialog::DialogBox* find = FindOptions::FindDialog();
  if (find == nullptr) return;
  TakeSettings(*find);
  const std::string& text = FindOptions::Text();
  uint32_t flags = FindOptions::Flags();
  // FindOptions and TextWindow have separate flag constants, so the case flag is translated, not
  // passed through.
  uint32_t rule = (flags & FindOptions::kMatchCase) != 0 ? TextWindow::kMatchCase : 0;
  ui::HWND output = S().output.window;
  bool found = (flags & FindOptions::kDownwards) != 0 ? TextWindow::FindText(rule, output, text)
                                                      : TextWindow::FindLast(rule, output, text);
  if (!found) Alert::Warning("Search string '" + text + "' not found!");
}

void CloseFind() {
  Dialog::DialogBox*& find = FindOptions::FindDialog();
  if (find == nullptr) return;
  Dialog::DialogBox* d = find;
  // Cleared before End, so a further call, from OnDestroy or Finish for instance, returns at the
  // null test and the dialog is ended once.
  find = nullptr;
  // The dialog's window may already be gone, and then there are no items to read; the earlier
  // settings stay.
  if (ui::IsWindow(Dialog::Window(*d))) TakeSettings(*d);
  Dialog::End(d, false);
}

}  // namespace Debugger
