#include "server/VARN.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/RandomFileInt.h"
#include "foundation/VersionInfo.h"
#include "modelstore/VKmodel.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "platform/EventLoop.h"
#include "platform/File.h"
#include "platform/FileInt.h"
#include "platform/Path.h"
#include "platform/RuntimeFolder.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsStore.h"
#include "platform/Socket.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "server/VKclients.h"
#include "server/VKdebug.h"
#include "server/VKlistener.h"
#include "server/VKlog.h"
#include "server/VKprojects.h"
#include "server/VKquery.h"
#include "server/VKstartup.h"
#include "server/VKxml.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"
#include "winframe/AWindow.h"
#include "winframe/Framework.h"
#include "winframe/MainWindow.h"

namespace VARN {
namespace {

constexpr std::string_view kMachineKey = "Software\\Fenmoor\\VARN";
constexpr std::string_view kMenuName = "VARNMenu";

// The stop of the service manager and the end of the system: wParam 1
// (stop) or 5 (shutdown), as the service controls are numbered.
constexpr ui::UINT kStopMessage = ui::WM_USER + 16;
constexpr ui::WPARAM kStopControl = 1;
constexpr ui::WPARAM kShutdownControl = 5;

struct State {
  bool service = false;
  bool listening = false;      // the listener opened
  AWindow::FrameWindow* frame = nullptr;
  ui::HWND window = 0;
  // The question before closing with clients connected.
  bool asking = false;
  platform::EventLoop::Handle input = 0;
  std::string answer;
  // The models were closed at the end (once), and some could not be
  // written back.
  bool modelsClosed = false;
  bool modelsLost = false;
};

State& Module() {
  // Lives for the process: the server program's window, answers and the models' end.
  static State state;
  return state;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string FileVersion() {
  char version[64] = {};
  VersionInfo::GetValue(version, sizeof version, "FileVersion");
  return version;
}

// ---- Start-up ----

// A test hook: with VARN_TEST_KILL_AT_WRITE_STEP=n the program kills itself
// (SIGKILL, as kill -9 would) at the n-th step of writing a model back, so
// that a test can show that the next start loses no model.
int& KillAtStep() {
  static int step = 0;
  return step;
}

bool CountWriteSteps(RandomFile::Step step, int, uint64_t, uint64_t) {
  static int count = 0;
  bool writing = step == RandomFile::Step::JournalWrite || step == RandomFile::Step::JournalSync ||
                 step == RandomFile::Step::FileWrite || step == RandomFile::Step::FileSync ||
                 step == RandomFile::Step::JournalRemove;
  if (writing && ++count == KillAtStep()) std::raise(SIGKILL);
  return true;
}

// A test hook: with VARN_TEST_KILL_AT_FILE_WRITE=n the program kills itself
// (SIGKILL) at the n-th write of a file's contents through the file layer
// (a model copied or backed up, say), so that a test can show that no
// damaged copy is left under the copy's name.
int& KillAtFileWrite() {
  static int write = 0;
  return write;
}

bool CountFileWrites(int, uint64_t, size_t) {
  static int count = 0;
  if (++count == KillAtFileWrite()) std::raise(SIGKILL);
  return true;
}

void InstallTestHooks() {
  if (const char* write = std::getenv("VARN_TEST_KILL_AT_FILE_WRITE"); write != nullptr && std::atoi(write) > 0) {
    KillAtFileWrite() = std::atoi(write);
    platform::SetWriteHook(CountFileWrites);
  }
  const char* step = std::getenv("VARN_TEST_KILL_AT_WRITE_STEP");
  if (step == nullptr || std::atoi(step) <= 0) return;
  KillAtStep() = std::atoi(step);
  RandomFile::SetStepHook(CountWriteSteps);
}

// The window's strings and its menu (the tray's popup menu).
void AddResources() {
  ui::AddString(ui::kProgramInstance, 1, kMenuName);
  ui::AddString(ui::kProgramInstance, 2, kWindowClass);
  ui::AddString(ui::kProgramInstance, 3, "VARN");
  ui::MenuTemplate popup;
  popup.text = "POPUPMENU";
  popup.flags = ui::MF_POPUP;
  popup.items = {{"&About...", kAboutCommand, ui::MF_STRING, {}},
                 {"", 0, ui::MF_SEPARATOR, {}},
                 {"&Info...", kInfoCommand, ui::MF_STRING, {}},
                 {"&Profiler...", kProfilerCommand, ui::MF_STRING, {}},
                 {"", 0, ui::MF_SEPARATOR, {}},
                 {"E&xit", kExitCommand, ui::MF_STRING, {}}};
  ui::AddMenuResource(ui::kProgramInstance, kMenuName, {popup});
}

// The module bodies in dependency order.
void Initialise() {
  AddResources();
  Framework::Start();
  StartMachine();
  VMtrace::InstallSink(&VKdebug::Sink());
  VKxml::Handlers handlers = VKclients::WireHandlers(VKquery::Dispatch);
  handlers.setLanguage = [](ClientRecord* client, std::string_view nameSpace) {
    VKclients::SetLanguage(nameSpace, client);
    VKnaming::Reset();
  };
  VKxml::Install(handlers);
  VKlistener::ReadSettings();
  InstallTestHooks();
  platform::FailWritesBeyondSizeLimit();  // a file-size limit fails a write-back, as a full disk does
}

// One server per user: a lock held for the life of the process, taken
// atomically (no window search that two starts could both pass).
bool TakeInstance(platform::File& lock) {
  std::string folder = platform::RuntimeFolder();
  if (folder.empty()) return true;  // nowhere to keep it: the port decides
  std::string path = folder + "/" + platform::EndpointFileName(kWindowClass) + ".instance";
  {
    platform::File made;
    if (!made.Open(path, platform::OpenMode::Append, 0600)) return true;
  }
  return lock.OpenShared(path, platform::Access::ReadWrite, platform::Share::None);
}

// Writes every model back, once. A model that cannot be written back
// (a full disk) keeps its file as the last completed write-back left it; it
// is named in the log and on standard error, and the program ends with
// status 1.
void CloseModels() {
  State& s = Module();
  if (s.modelsClosed) return;
  s.modelsClosed = true;
  VKmodel::CloseAll([&s](VKmodel::Handle model, int32_t code, std::string_view text) {
    s.modelsLost = true;
    std::string name = VKmodel::GetName(model);
    VKlog::WriteLine(name, "Model not written back", static_cast<uint32_t>(code));
    std::fprintf(stderr, "%s: the model %s could not be written back: %d %s\n", std::string(kServiceName).c_str(),
                 name.c_str(), code, std::string(text).c_str());
  });
}

// Temporary files that a server ended while writing (killed, or the
// machine stopped) left beside projects.xml and in the folders of models
// and backups: they go at start, each named in the log. Only the server's
// own names, of processes that no longer run.
constexpr int kLeftoverDepth = 32;  // sub-folders of a Models folder, as deep as copies make them

void RemoveLeftovers() {
  std::string projects = platform::ResolvePath(VKprojects::ProjectsPath());
  std::vector<std::string> removed = platform::RemoveLeftoverTemporaries(
      platform::FolderContaining(projects), platform::TemporaryNamePrefix(projects), 0);
  for (const std::string& folder : VKprojects::DataFolders()) {
    std::vector<std::string> more = platform::RemoveLeftoverTemporaries(folder, "", kLeftoverDepth);
    removed.insert(removed.end(), more.begin(), more.end());
  }
  for (const std::string& path : removed) VKlog::WriteLine(path, "Leftover file removed", 0);
}

// The closing of everything the server opened (the termination chain).
void Terminate() {
  VKlistener::CloseAll();
  VKlistener::Close();
  CloseModels();  // every model written back
  VKdebug::Terminate();
  VKstartup::Terminate();
  VKprojects::FreeProjects();
}

// ---- The window's handlers ----

// A query in progress may wait for the Debugger, and meanwhile serve
// messages other programs send to this window: what would act on the
// server comes back as a posted message once the query is over.
bool Deferred(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (!VKquery::Busy()) return false;
  ui::PostMessage(Module().window, message, wParam, lParam);
  return true;
}

void GreyCommands() {
  ui::HMENU menu = MainWindow::Menu();
  for (unsigned command : {kInfoCommand, kProfilerCommand}) {
    ui::EnableMenuItem(menu, command, ui::MF_BYCOMMAND | ui::MF_GRAYED);
  }
}

bool CommandGreyed(unsigned command) {
  int state = ui::GetMenuState(MainWindow::Menu(), command, ui::MF_BYCOMMAND);
  if (state < 0 || (state & ui::MF_GRAYED) == 0) return false;
  if (DebugLog::Logging()) DebugLog::Write("No Debugger program: command ignored", 1);
  return true;
}

// A signal that asks the program to stop (or, SIGINT, asks whether to)
// waits: the task running now ends, so that the loop gets to the signal.
bool StopSignalWaiting() {
  return platform::EventLoop::SignalWaiting({SIGINT, SIGTERM, SIGPWR, SIGHUP});
}

void WatchSignals(ui::HWND window) {
  ui::PostMessageOnSignal(SIGUSR1, window, ui::WM_COMMAND, kInfoCommand, 0);
  ui::PostMessageOnSignal(SIGUSR2, window, ui::WM_COMMAND, kProfilerCommand, 0);
  ui::PostMessageOnSignal(SIGINT, window, ui::WM_COMMAND, kExitCommand, 0);
  ui::PostMessageOnSignal(SIGTERM, window, kStopMessage, kStopControl, 0);
  ui::PostMessageOnSignal(SIGPWR, window, kStopMessage, kShutdownControl, 0);
  ui::PostMessageOnSignal(SIGHUP, window, ui::WM_ENDSESSION, 1, 0);
  VMexec::TaskLimits limits = VMexec::GetTaskLimits();
  limits.stopRequested = StopSignalWaiting;
  VMexec::SetTaskLimits(limits);
}

void OnStartup() {
  State& s = Module();
  MainWindow::Update();
  s.window = MainWindow::Handle();
  WatchSignals(s.window);
  if (!VKlistener::Open(s.window)) {
    const VKlistener::Options& options = VKlistener::GetOptions();
    std::string port = options.port >= 0 ? std::to_string(options.port) : "of the \"varn\" service, or 3800,";
    std::fprintf(stderr, "VARN cannot listen on port %s at %s: is another server using it?\n", port.c_str(),
                 platform::AddressText(options.address).c_str());
    ui::PostMessage(s.window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    return;
  }
  s.listening = true;
  if (VKdebug::ProgramPath().empty()) GreyCommands();
  const VKlistener::Options& options = VKlistener::GetOptions();
  std::string where = platform::AddressText(options.address) + ":" + std::to_string(VKlistener::Port());
  if (s.service) {
    VKlog::WriteLine("started as Windows Service", kServiceName, 0);
    platform::NotifyServiceManager("READY=1\nSTATUS=listening on " + where);
  } else {
    Say("VARN listens on " + where + " (program folder " + VKprojects::DefaultFolder("Home") + ")");
    Say("Stop it with Ctrl-C, or: kill " + std::to_string(platform::ProcessId()));
  }
}

void StopAsking() {
  State& s = Module();
  if (s.input != 0) ui::Loop().Unwatch(s.input);
  s.input = 0;
  s.asking = false;
  s.answer.clear();
}

// The answer to the question, a line from the terminal.
void OnAnswer() {
  State& s = Module();
  char piece[256];
  long n = platform::ReadInput(piece, sizeof piece);
  if (n <= 0) {
    StopAsking();  // no more input: the answer is no
    Say("VARN keeps running.");
    return;
  }
  s.answer.append(piece, static_cast<size_t>(n));
  if (s.answer.find('\n') == std::string::npos) return;
  bool yes = !s.answer.empty() && (s.answer[0] == 'y' || s.answer[0] == 'Y');
  StopAsking();
  if (yes) {
    Shutdown();
  } else {
    Say("VARN keeps running.");
  }
}

// Closing while clients are connected: asked on the terminal, answered by
// a line while the server goes on serving; without a terminal the answer
// is no. True when the close is swallowed.
bool Ask() {
  State& s = Module();
  if (s.asking) {  // Ctrl-C again while the question waits: yes
    StopAsking();
    return false;
  }
  if (!platform::InputIsTerminal()) {
    VKlog::WriteLine("There are still clients connected to VARN!", "Close refused: no terminal to ask", 0);
    Say("There are still clients connected to VARN! Not closed (no terminal to ask); SIGTERM closes at once.");
    return true;
  }
  std::fputs("There are still clients connected to VARN!\nDo you want to close VARN anyway? [y/N] ", stdout);
  std::fflush(stdout);
  s.asking = true;
  s.input = ui::Loop().Watch(0, platform::EventLoop::kReadable, [](uint32_t) { OnAnswer(); });
  if (s.input == 0) s.asking = false;
  return true;
}

bool OnSysCommand(ui::WPARAM wParam) {
  if ((wParam & 0xFFF0) != ui::SC_CLOSE) return false;
  if (Deferred(ui::WM_SYSCOMMAND, wParam, 0)) return true;
  // Under the service the close goes on; the stop is reported only once
  // the models are closed (the end of the program).
  if (Module().service || !VKclients::AnyClient()) return false;
  return Ask();
}

bool OnClose() {
  if (Deferred(ui::WM_CLOSE, 0, 0)) return true;
  StopAsking();
  VKlistener::Close();
  return false;  // the window is destroyed, and the loop ends
}

bool OnEndSession(ui::WPARAM wParam) {
  if (wParam != 1) return true;
  if (Deferred(ui::WM_ENDSESSION, wParam, 0)) return true;
  try {
    VKlistener::CloseAll();
    CloseModels();
    VKlog::WriteLine("EndSession", "VARN stopped", 0);
    VKlistener::Close();
  } catch (...) {
    VKlog::Open();
    VKlog::WriteLine("", "Exceptional failure during EndSession shutdown", 0);
  }
  ui::PostQuitMessage(0);
  return true;
}

bool OnStop(ui::WPARAM control) {
  if (Deferred(kStopMessage, control, 0)) return true;
  if (Module().service) {
    VKlog::WriteLine(control == kShutdownControl ? "system shutdown" : "stopped running", kServiceName, 0);
    platform::NotifyServiceManager("STOPPING=1\nSTATUS=stopping");
  }
  Shutdown();
  return true;
}

void OnCommand(unsigned command) {
  if (Deferred(ui::WM_COMMAND, command, 0)) return;
  switch (command) {
    case kInfoCommand:
      if (!CommandGreyed(command)) VKquery::StatusDump();
      break;
    case kProfilerCommand:
      if (!CommandGreyed(command)) {
        VKstartup::ToggleProfiler();
        if (Module().service) {
          platform::NotifyServiceManager(VKstartup::ProfilerOn() ? "STATUS=profiler on" : "STATUS=profiler off");
        }
      }
      break;
    case kAboutCommand:
      Say(std::string(kServiceName) + " " + FileVersion());
      break;
    default:
      break;
  }
}

}  // namespace

void StartMachine() {
  VKbasic::Init();
  VMclient::InstallHooks(VKclients::MachineHooks());
  VKsymbol::Init();
  VKcode::Init();
  VMexec::Init();
  VKbasic::Hooks network = VKbasic::CurrentHooks();
  VKclients::FillNetworkHooks(network);
  VKbasic::InstallHooks(network);
}

bool ServerMain() {
  State& s = Module();
  VKstartup::ParseSecond();
  RemoveLeftovers();
  ui::SetStartShowState(ui::SW_HIDE);
  AWindow::FrameWindow* frame = AWindow::Create(0, 0, MainWindow::Title());
  if (frame == nullptr) return false;
  s.frame = frame;
  MainWindow::SetFrame(frame);
  AWindow::SetTrayIcon(*frame, kServiceName, 0, 1);
  AWindow::SetExitCommand(*frame, kExitCommand);
  AWindow::OnMessage(*frame, ui::WM_CREATE, OnStartup);
  AWindow::OnMessageBool(*frame, ui::WM_CLOSE, OnClose);
  AWindow::OnMessageWParam(*frame, ui::WM_SYSCOMMAND, OnSysCommand);
  AWindow::OnMessageWParam(*frame, ui::WM_ENDSESSION, OnEndSession);
  AWindow::OnMessageWParam(*frame, ui::WM_TIMER, [](ui::WPARAM id) {
    if (!Deferred(ui::WM_TIMER, id, 0)) VKlistener::OnTimer(id);
    return true;
  });
  AWindow::OnMessageWindow(*frame, VKlistener::kSocketMessage,
                           [](AWindow::FrameWindow&, ui::WPARAM wParam, ui::LPARAM lParam) {
                             if (!Deferred(VKlistener::kSocketMessage, wParam, lParam)) {
                               VKlistener::OnSocketMessage(wParam, lParam);
                             }
                             return true;
                           });
  AWindow::OnMessageWParam(*frame, kStopMessage, OnStop);
  for (unsigned command : {kInfoCommand, kProfilerCommand, kAboutCommand}) {
    AWindow::OnCommand(*frame, command, [command] { OnCommand(command); });
  }
  if (!s.service) OnCommand(kAboutCommand);
  AWindow::Run(*frame, 0, 0, 0, 0);
  MainWindow::Clear();
  s.frame = nullptr;
  s.window = 0;
  return s.listening;
}

int ServiceMain() {
  State& s = Module();
  s.service = true;
  platform::NotifyServiceManager("STATUS=start pending");
  // The Debugger is not started from a service (there is nobody to see
  // it) unless the machine's settings ask for it.
  VKdebug::Options debug = VKdebug::GetOptions();
  platform::Setting autoStart;
  debug.autoStart = platform::ReadSetting(platform::kLocalMachine, kMachineKey, "DebuggerAutoStart", autoStart) &&
                    ((autoStart.kind == platform::SettingKind::Number && autoStart.number != 0) ||
                     (autoStart.kind == platform::SettingKind::Text && autoStart.text == "1"));
  VKdebug::SetOptions(debug);
  if (!ServerMain()) {
    VKlog::WriteLine("Initialization failed", kServiceName, 0);
    return 1;
  }
  return 0;
}

void Shutdown() {
  State& s = Module();
  if (s.window != 0) ui::SendMessage(s.window, ui::WM_CLOSE, 0, 0);
}

int ServerEntry(int argc, const char* const* argv) {
  VKstartup::SetArguments(argc, argv);
  if (!VKstartup::OnlySwitches()) {
    std::fputs(VKstartup::Usage().c_str(), stderr);
    return VKstartup::kUsageStatus;
  }
  Initialise();
  // The log switches are looked at first, so that the log also holds a
  // refused start and the program's end.
  if (VKstartup::HasSwitch("LOG") || VKstartup::HasSwitch("SERVICE")) VKlog::Open();
  platform::File instance;
  int status = 0;
  if (!TakeInstance(instance)) {
    VKlog::WriteLine("already running!", kServiceName, 0);
    std::fprintf(stderr, "%s: already running!\n", std::string(kServiceName).c_str());
    status = 1;
  } else {
    bool service = false;
    bool ok = true;
    if (VKstartup::ParseFirst(service, ok)) {
      if (!ok) std::fprintf(stderr, "%s: the settings could not be written\n", std::string(kServiceName).c_str());
      status = ok ? 0 : 1;
    } else if (!service) {
      status = ServerMain() ? 0 : 1;
    } else {
      VKlistener::SetServerMode(true);
      if (!platform::UnderServiceManager()) {
        VKlog::WriteLine("terminated", "StartServiceCtrlDispatcher failed", 0);
        std::fprintf(stderr, "%s: ?SERVICE runs only under the service manager\n",
                     std::string(kServiceName).c_str());
        status = 1;
      } else {
        status = ServiceMain();
      }
    }
  }
  Terminate();
  if (Module().modelsLost) {
    status = 1;
    if (Module().service) platform::NotifyServiceManager("STATUS=stopped, models not written back");
    VKlog::WriteLine("terminated, models not written back", kServiceName, 1);
  } else {
    if (Module().service && status == 0) platform::NotifyServiceManager("STATUS=stopped");
    VKlog::WriteLine("normal termination", kServiceName, 0);
  }
  VKlog::Close();
  return status;
}

}  // namespace VARN
