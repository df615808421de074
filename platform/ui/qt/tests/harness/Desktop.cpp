// A real desktop for tests (see Desktop.h).
//
// The X server is asked for by -displayfd, so it takes the first display
// number free at that moment and says which: two test programs started
// together never fight over one. What the screen shows is read through
// Xlib (the window manager's stacking list, the active window, the root
// window's pixels); input goes through xdotool, which makes it with the
// server's XTEST extension, as a keyboard and a mouse would.
#include "platform/ui/qt/tests/harness/Desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

// Last: Xlib's macros would change the names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Gives a test its own X server and window manager, starts programs there, and lets the test look
// at the screen and act on it as a user would. Environment and Spawn make the child processes,
// WaitChild and EndProcess collect them, and Program and RunCommand rest on these helpers. The
// Desktop constructor sets up scratch folder, server, Xlib connection and window manager in that
// order, each step using what came before; the destructor removes the folder last, as the logs lie
// in it. Queries read the X server afresh at each call, waits poll them through WaitUntil, and
// each input action goes through Xdotool.
extern char** environ;

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds a wait takes at most once the test has failed.
constexpr double kAfterFailure = 3;

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Windows vanish while they are looked at (a menu closes): the errors that
// asking about them gives are expected, and ignored.
int IgnoreErrors(::Display*, XErrorEvent*) { return 0; }

// The folder that holds the scratch folders and screenshots. It is made absolute because children
// get paths below it and may run in another working folder, where a relative path would lead
// elsewhere.
std::string TestTmp() {
  const char* base = std::getenv("VARN_TEST_TMP");
  std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
  std::filesystem::create_directories(root);
  return std::filesystem::absolute(root).lexically_normal().string();
}

// The environment a program starts with: the test's without Qt's own
// variables, with these on top (an empty value removes one).
std::vector<std::string> Environment(const std::map<std::string, std::string>& set) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    size_t eq = entry.find('=');
    // Split at the first '=', so "A=b=c" gives the name A and the value "b=c". An entry without
    // '=' is dropped.
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    if (name.rfind("QT_", 0) == 0) continue;
    all[name] = entry.substr(eq + 1);
  }
  // Applied after the QT_ variables were filtered out, so a QT_ name given in set still reaches
  // the program.
  for (const auto& [name, value] : set) {
    if (value.empty()) {
      all.erase(name);
    } else {
      all[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

// An argv-style array, ended by a null pointer. The pointers lead into the strings themselves, so
// the vector must outlive the result and stay unchanged while it is used.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts a program; its standard input is /dev/null, its output goes to
// logPath (appended) or, with outputFd >= 0, to that descriptor; extraFd
// (>= 0) is passed on as descriptor 3. In a process group of its own when
// group is set. -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
            const std::string& logPath, int outputFd, int extraFd, bool group, const std::string& folder = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    // A duplicate made by dup2 does not inherit close-on-exec. The child therefore keeps
    // descriptors 1, 2 and 3, while the pipe ends the callers open with O_CLOEXEC close by
    // themselves when the program starts.
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  } else {
    std::string log = logPath.empty() ? "/dev/null" : logPath;
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Error output shares the open file of standard output, so the two streams land in one log in
    // the order they are written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  // The actions run in the order they were added, so the log is opened before the folder changes.
  // A relative program path with a slash in it is looked up from the new folder.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A child would otherwise inherit the test's blocked and ignored signals, and with SIGTERM among
  // them EndProcess could end it only by SIGKILL.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  if (group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose number is the child's own pid; this is what lets EndProcess
    // and Program::Stop signal the whole group as -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);
  // The spawn call takes non-const strings, so it works on copies that live until it has returned.
  std::vector<std::string> args = arguments;
  std::vector<std::string> envCopy = env;
  std::vector<char*> argv = Pointers(args), envp = Pointers(envCopy);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno. The program is looked up in PATH when
  // its name has no slash.
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// Waits for a child: its exit code (128+n for signal n), -1 after the
// deadline (it then still runs).
int WaitChild(pid_t pid, double seconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. It is asked before the deadline is looked at, so a
    // wait of 0 seconds still makes one check; Running relies on that.
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    // An exit with 3 gives 3, an end by SIGKILL (9) gives 137. This call also reaps the child, so
    // its status can be had only once and callers must keep it.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -1;
    if (Clock::now() >= deadline) return -1;
    Sleep(10);
  }
}

// Ends a process (the group it leads, with group set): SIGTERM, then
// SIGKILL when it does not end within a few seconds.
void EndProcess(pid_t pid, bool group) {
  // Needed because kill gives such numbers another meaning: 0 is the caller's own group and -1
  // every process it may signal. It also lets the Desktop destructor pass a server or manager that
  // was not started.
  if (pid <= 0) return;
  ::kill(group ? -pid : pid, SIGTERM);
  if (WaitChild(pid, 5) >= 0) {
    if (group) ::kill(-pid, SIGKILL);  // what the leader left behind
    return;
  }
  ::kill(group ? -pid : pid, SIGKILL);
  // Reaps the killed process, which would otherwise stay as a zombie until the test program ends.
  WaitChild(pid, 5);
}

}  // namespace

// ---- images ----

Image Image::Crop(const Rect& r) const {
  Image out;
  // Both corners are clamped to the image, so a rectangle reaching over the edge is cut and one
  // wholly outside gives an empty image. Right() and Bottom() are exclusive. Coordinates in the
  // result count from the cut corner, not from the original image.
  int x0 = std::clamp(r.x, 0, width), y0 = std::clamp(r.y, 0, height);
  int x1 = std::clamp(r.Right(), 0, width), y1 = std::clamp(r.Bottom(), 0, height);
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.pixels.reserve(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) out.pixels.push_back(At(x, y));
  return out;
}

int64_t Image::CountNear(const Rect& r, uint32_t rgb, int tolerance) const {
  int64_t n = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.Bottom(), height); ++y) {
    for (int x = std::max(r.x, 0); x < std::min(r.Right(), width); ++x) {
      uint32_t p = At(x, y);
      bool near = true;
      // Blue, green and red are compared one by one and alpha is left out. The tolerance is
      // inclusive: with 24, a channel wanted at 128 accepts 104 to 152.
      for (int shift : {0, 8, 16}) {
        int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((rgb >> shift) & 0xFF);
        near = near && std::abs(d) <= tolerance;
      }
      n += near ? 1 : 0;
    }
  }
  return n;
}

int64_t Image::CountDarker(const Rect& r, int luma) const {
  int64_t n = 0;
  for (int y = std::max(r.y, 0); y < std::min(r.Bottom(), height); ++y) {
    for (int x = std::max(r.x, 0); x < std::min(r.Right(), width); ++x) {
      uint32_t p = At(x, y);
      // The weights add up to 1000, so the result stays within 0 to 255: white gives 255, pure red
      // 255 * 299 / 1000 = 76. The comparison below is strict, so a pixel exactly at the limit is
      // not counted.
      int l = (static_cast<int>((p >> 16) & 0xFF) * 299 + static_cast<int>((p >> 8) & 0xFF) * 587 +
               static_cast<int>(p & 0xFF) * 114) / 1000;
      n += l < luma ? 1 : 0;
    }
  }
  return n;
}

int64_t Image::Differences(const Image& other, int tolerance) const {
  // Images of different sizes cannot be compared pixel by pixel; all pixels of this one then count
  // as different.
  if (other.width != width || other.height != height) return static_cast<int64_t>(pixels.size());
  int64_t n = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    uint32_t p = pixels[i], q = other.pixels[i];
    for (int shift : {0, 8, 16}) {
      int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
      if (std::abs(d) > tolerance) {
        ++n;
        // A pixel counts once, however many of its channels differ.
        break;
      }
    }
  }
  return n;
}

// ---- programs ----

Program::Program(Program&& other) noexcept { *this = std::move(other); }

// The program held so far is stopped first, since nothing else would end it. The source gives up
// its pid, so its destructor does not stop the program that has just moved here.
Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    Stop();
    pid_ = other.pid_;
    status_ = other.status_;
    log_ = std::move(other.log_);
    other.pid_ = -1;
  }
  return *this;
}

Program::~Program() { Stop(); }

// Reads the file as it is now, also while the program still writes. The result is empty when the
// file cannot be opened, as after the Desktop has removed its folder.
std::string Program::Log() const {
  std::ifstream in(log_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Program::Running() {
  if (pid_ <= 0 || status_ >= 0) return false;
  int code = WaitChild(pid_, 0);
  // The check may just have reaped the child, so the code is kept for a later Wait, which could
  // not get it from the system again.
  if (code >= 0) status_ = code;
  return status_ < 0;
}

int Program::Wait(double seconds) {
  if (pid_ <= 0) return -1;
  if (status_ >= 0) return status_;
  int code = WaitChild(pid_, Desktop::Scaled(seconds));
  if (code >= 0) status_ = code;
  return code;
}

// Works on the whole process group, which Start sets up. Once the pid is cleared, further calls do
// nothing and Wait gives -1, so an exit code that matters has to be fetched before.
void Program::Stop() {
  if (pid_ <= 0) return;
  if (status_ < 0) {
    EndProcess(pid_, true);
  } else {
    ::kill(-pid_, SIGKILL);  // anything it started and left behind
  }
  pid_ = -1;
}

// ---- the desktop ----

struct Desktop::X {
  ::Display* display = nullptr;
  ::Window root = 0;
  // Looked up once by the Desktop constructor. All but utf8 name properties; utf8 is the type in
  // which the window name is asked for.
  Atom stacking = 0, active = 0, wmName = 0, utf8 = 0, extents = 0, check = 0;

  // Reads up to 4096 values of a list property. A property that is missing or of another type
  // gives an empty list, which callers take as "none".
  std::vector<unsigned long> Property(::Window w, Atom name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, name, 0, 4096, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      // Xlib hands over format 32 data as an array of long, which is 8 bytes an entry on 64-bit
      // systems; reading it as 32-bit integers would give wrong values.
      if (format == 32) {
        auto* values = reinterpret_cast<unsigned long*>(data);
        out.assign(values, values + count);
      }
      XFree(data);
    }
    return out;
  }

  std::string Title(::Window w) {
    std::string title;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is asked for in units of 4 bytes, so 1024 allows titles of up to 4096 bytes.
    if (XGetWindowProperty(display, w, wmName, 0, 1024, False, utf8, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
      return title;
    }
    // Without the UTF-8 name, the older WM_NAME property is used; with neither, the title is
    // empty.
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
    return title;
  }

  // Fills out only for a window that is mapped and viewable. Otherwise it returns false and leaves
  // out untouched, so a fresh Window keeps id 0 and its Ok() stays false.
  bool Describe(::Window w, Window& out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) return false;
    int x = 0, y = 0;
    ::Window child = 0;
    // The position in the attributes is relative to the parent, which is the frame once the window
    // manager has put one round the window. Translating the window's own (0, 0) to the root gives
    // screen coordinates.
    XTranslateCoordinates(display, w, root, 0, 0, &x, &y, &child);
    out.id = w;
    out.rect = Rect{x, y, a.width, a.height};
    out.frame = out.rect;
    out.popup = a.override_redirect;
    std::vector<unsigned long> e = Property(w, extents, XA_CARDINAL);
    // The extents come as left, right, top, bottom. A window of 400x300 at (100, 120) with 1, 1,
    // 20, 5 gets the frame (99, 100) with size 402x325. Without them the frame equals the window's
    // area.
    if (e.size() == 4) {
      out.frame = Rect{x - static_cast<int>(e[0]), y - static_cast<int>(e[2]),
                       a.width + static_cast<int>(e[0] + e[1]), a.height + static_cast<int>(e[2] + e[3])};
    }
    out.title = Title(w);
    return true;
  }
};

double Desktop::Scaled(double seconds) {
#if defined(VARN_SANITIZED)
  seconds *= 3;
#endif
  // The factor can only lengthen: a value below 1, or text that is no number (atof gives 0),
  // counts as 1. With VARN_DESKTOP_SLOW=2, 20 seconds become 40, and 120 in a sanitizer build.
  if (const char* slow = std::getenv("VARN_DESKTOP_SLOW")) seconds *= std::max(1.0, std::atof(slow));
  return seconds;
}

Desktop::Desktop() : x_(std::make_unique<X>()) {
  std::string pattern = TestTmp() + "/desktop-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    why_ = "no scratch folder";
    return;
  }
  // mkdtemp has replaced the X's in place, so pattern now names the new folder. On failure folder_
  // stays empty, and the destructor then removes nothing.
  folder_ = pattern;
  for (const char* sub : {"home", "config", "data", "runtime"}) {
    std::filesystem::create_directories(folder_ + "/" + sub);
  }
  ::chmod((folder_ + "/runtime").c_str(), 0700);

  // The X server, on the first free display; it writes the number to the
  // pipe once clients may connect.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    why_ = "no pipe";
    return;
  }
  std::vector<std::string> env = Environment({});
  // The 3 after -displayfd must match the descriptor on which Spawn places extraFd. With -noreset
  // the server keeps its state when its last client disconnects.
  server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset"}, env,
                  folder_ + "/xvfb.log", -1, pipeFds[1], false);
  ::close(pipeFds[1]);
  if (server_ < 0) {
    ::close(pipeFds[0]);
    why_ = "Xvfb cannot be started (is the package xvfb installed?)";
    return;
  }
  std::string number;
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(Scaled(20) * 1000));
  // Reads until the newline, since the number may arrive in pieces. Polling in steps of 100 ms
  // lets the loop notice a server that has ended and keep to the deadline.
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      if (WaitChild(server_, 0) >= 0) break;  // it ended
      continue;
    }
    char buffer[32];
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    EndProcess(server_, false);
    server_ = -1;
    why_ = "Xvfb did not start (see " + folder_ + "/xvfb.log)";
    return;
  }
  display_ = ":" + number;
  // Holds for the whole process. Xlib's default handler would end the test program at the first
  // window that vanishes during a query.
  XSetErrorHandler(IgnoreErrors);
  x_->display = XOpenDisplay(display_.c_str());
  if (x_->display == nullptr) {
    why_ = "cannot connect to Xvfb at " + display_;
    return;
  }
  x_->root = DefaultRootWindow(x_->display);
  width_ = DisplayWidth(x_->display, DefaultScreen(x_->display));
  height_ = DisplayHeight(x_->display, DefaultScreen(x_->display));
  // False creates an atom that does not exist yet, so these are valid although the window manager,
  // which uses the same names, starts later.
  x_->stacking = XInternAtom(x_->display, "_NET_CLIENT_LIST_STACKING", False);
  x_->active = XInternAtom(x_->display, "_NET_ACTIVE_WINDOW", False);
  x_->wmName = XInternAtom(x_->display, "_NET_WM_NAME", False);
  x_->utf8 = XInternAtom(x_->display, "UTF8_STRING", False);
  x_->extents = XInternAtom(x_->display, "_NET_FRAME_EXTENTS", False);
  x_->check = XInternAtom(x_->display, "_NET_SUPPORTING_WM_CHECK", False);
  // Set before the window manager starts: from here on a problem fails the test instead of
  // skipping it, and the desktop stays usable for queries.
  ok_ = true;

  // The window manager; ready once it has marked the root window.
  manager_ = Spawn({"openbox"}, Environment({{"DISPLAY", display_},
                                              {"HOME", folder_ + "/home"},
                                              {"XDG_CONFIG_HOME", folder_ + "/config"},
                                              {"XDG_DATA_HOME", folder_ + "/data"}}),
                   folder_ + "/openbox.log", -1, -1, false);
  if (manager_ < 0) {
    ADD_FAILURE() << "openbox cannot be started (is the package openbox installed?)";
    return;
  }
  if (!WaitUntil([&] { return !x_->Property(x_->root, x_->check, XA_WINDOW).empty(); }, 20)) {
    ADD_FAILURE() << "the window manager did not start on " << display_;
  }
}

// The connection is closed while the server still runs, and the window manager, itself a client of
// that server, ends before it.
Desktop::~Desktop() {
  if (x_->display != nullptr) XCloseDisplay(x_->display);
  EndProcess(manager_, false);
  EndProcess(server_, false);
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

Program Desktop::Start(const std::string& path, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& env, const std::string& folder) {
  Program p;
  if (!ok_) return p;
  std::map<std::string, std::string> set = {
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"HOME", folder_ + "/home"},
      {"XDG_CONFIG_HOME", folder_ + "/config"},
      {"XDG_DATA_HOME", folder_ + "/data"},
      {"XDG_RUNTIME_DIR", folder_ + "/runtime"},
      {"WAYLAND_DISPLAY", ""},
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      // The libraries below Qt keep some storage to the end of the process;
      // the leak checker of the sanitizer build is told so, nothing of ours.
      {"LSAN_OPTIONS", "suppressions=" + folder_ + "/lsan.supp:print_suppressions=0"},
  };
  {
    std::ofstream supp(folder_ + "/lsan.supp");
    supp << "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libX11.so\nleak:libxcb\nleak:libQt6XcbQpa.so\n"
            "leak:libglib-2.0.so\nleak:libEGL\nleak:libGLX\nleak:libxkbcommon\n";
  }
  // The caller's values replace the defaults above; an empty one passes through to Environment,
  // which removes the variable.
  for (const auto& [name, value] : env) set[name] = value;
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Counts over all desktops of the process, so starting one program twice gives two logs, such as
  // viewer-1.log and viewer-2.log.
  static int count = 0;
  p.log_ = folder_ + "/" + name + "-" + std::to_string(++count) + ".log";
  std::vector<std::string> args = {path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  p.pid_ = Spawn(args, Environment(set), p.log_, -1, -1, true, folder);
  if (p.pid_ < 0) ADD_FAILURE() << path << " cannot be started";
  return p;
}

std::vector<Window> Desktop::Windows() {
  std::vector<Window> out;
  if (!ok_) return out;
  for (unsigned long id : x_->Property(x_->root, x_->stacking, XA_WINDOW)) {
    Window w;
    // Windows in the list that are not viewable at this moment are left out.
    if (x_->Describe(id, w)) out.push_back(w);
  }
  std::vector<Window> popups = Popups();
  out.insert(out.end(), popups.begin(), popups.end());
  return out;
}

std::vector<Window> Desktop::Popups() {
  std::vector<Window> out;
  if (!ok_) return out;
  ::Window rootReturn = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x_->display, x_->root, &rootReturn, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    Window w;
    // Popups are recognised by the override-redirect flag, by which a program tells the window
    // manager to leave a window alone. Those of 2 pixels or less in width or height are not
    // counted.
    if (x_->Describe(children[i], w) && w.popup && w.rect.width > 2 && w.rect.height > 2) out.push_back(w);
  }
  if (children != nullptr) XFree(children);
  return out;
}

Window Desktop::Find(const std::string& title, bool prefix) {
  std::vector<Window> all = Windows();
  // Goes from the top down, so popups, which Windows puts last, are matched before the windows
  // below them.
  for (auto w = all.rbegin(); w != all.rend(); ++w) {
    if (w->title == title || (prefix && w->title.rfind(title, 0) == 0)) return *w;
  }
  return Window{};
}

Window Desktop::WaitWindow(const std::string& title, bool prefix) {
  Window found;
  // Each poll overwrites found, so after the deadline it holds the last miss. The window returned
  // is a snapshot: its rectangles do not follow later moves.
  WaitUntil([&] { return (found = Find(title, prefix)).Ok(); }, 30);
  if (!found.Ok()) {
    std::string shown;
    for (const Window& w : Windows()) shown += " \"" + w.title + "\"";
    ADD_FAILURE() << "no window \"" << title << "\" shows; the screen holds" << shown << " (screenshot "
                  << SaveShot("missing-window") << ")";
  }
  return found;
}

// Also true at once for a window that has not appeared yet, so a test should first have seen it.
bool Desktop::WaitGone(const std::string& title, bool prefix) {
  return WaitUntil([&] { return !Find(title, prefix).Ok(); }, 20);
}

Window Desktop::Active() {
  std::vector<unsigned long> active = x_->Property(x_->root, x_->active, XA_WINDOW);
  Window w;
  if (!active.empty() && active[0] != 0) x_->Describe(active[0], w);
  return w;
}

// The index counts every entry of the window manager's list, viewable or not, so it need not match
// a position in Windows(). Use it to compare two windows.
int Desktop::StackingIndex(unsigned long id) {
  std::vector<unsigned long> all = x_->Property(x_->root, x_->stacking, XA_WINDOW);
  auto at = std::find(all.begin(), all.end(), id);
  return at == all.end() ? -1 : static_cast<int>(at - all.begin());
}

Image Desktop::Shot() {
  Image out;
  if (!ok_) return out;
  XImage* image = XGetImage(x_->display, x_->root, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  out.width = width_;
  out.height = height_;
  out.pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  // The number of zero bits below a channel's mask: 0xFF0000 gives 16.
  auto shiftOf = [](unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++s;
    return s;
  };
  const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      // Channels are moved into place but not widened, so this counts on 8 bits each, as in the
      // 24-bit screen the server is started with. The pixel 0x336699 becomes 0xFF336699.
      uint32_t r = (p & image->red_mask) >> rs, g = (p & image->green_mask) >> gs, b = (p & image->blue_mask) >> bs;
      out.pixels[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] =
          0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  XDestroyImage(image);
  return out;
}

std::string Desktop::SaveShot(const std::string& name) {
  std::string test;
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name() + "-";
  }
  // The file lies beside the desktop's folder, not in it, so it outlasts the destructor. Suite and
  // test name keep the shots of different tests apart; outside a running test only name is used.
  std::string path = TestTmp() + "/" + test + name + ".png";
  Shot().SavePng(path);
  return path;
}

Rect Desktop::WaitText(const Rect& area, const std::string& text, bool quiet) {
  Rect at;
  // Each poll takes a new screenshot. A width of 0 marks "not found", which is also what callers
  // have to check.
  WaitUntil([&] { return (at = FindText(Shot(), area, text)).width > 0; }, 20);
  if (at.width == 0 && !quiet) {
    ADD_FAILURE() << "\"" << text << "\" does not show (screenshot " << SaveShot("missing-text") << ")";
  }
  return at;
}

bool Desktop::ClickText(const Rect& area, const std::string& text) {
  Rect at = WaitText(area, text);
  if (at.width == 0) return false;
  Click(at.CenterX(), at.CenterY());
  return true;
}

bool Desktop::WaitUntil(const std::function<bool()>& ready, double seconds) {
  // Once the test has failed, what follows mostly waits for what the
  // failure stopped: a short deadline then, so that a failing scenario
  // ends in seconds instead of piling up every wait's full time.
  if (::testing::Test::HasFailure()) seconds = std::min(seconds, kAfterFailure);
  // The shortened limit is scaled too: 3 seconds become 9 in a sanitizer build. The condition is
  // tried before the deadline is checked, so it runs at least once, and a slow condition can run
  // past the limit.
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(Scaled(seconds) * 1000));
  for (;;) {
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    Sleep(40);
  }
}

bool Desktop::WaitSteady(double seconds) {
  Image last = Shot();
  return WaitUntil(
      [&] {
        Sleep(150);
        Image now = Shot();
        bool same = now.Differences(last, 0) == 0;
        // Each shot is compared with the one just before it, not with the first, so the wait ends
        // once changes stop. The tolerance is 0: a single changing pixel, as in a blinking cursor,
        // starts it over.
        last = std::move(now);
        return same;
      },
      seconds);
}

bool Desktop::Xdotool(const std::vector<std::string>& arguments) {
  // RunCommand passes on the test's own environment, so DISPLAY is set through env; otherwise the
  // input would go to the display the test was started from, if it has one.
  std::vector<std::string> args = {"env", "DISPLAY=" + display_, "xdotool"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::string output;
  int code = RunCommand(args, output, Scaled(30));
  if (code != 0) ADD_FAILURE() << "xdotool failed (" << code << "): " << output;
  return code == 0;
}

// Pointer moves wait until the server has moved the pointer; a short pause
// between the steps of a click lets the program see the pointer arrive
// before the button, as a hand would.
void Desktop::Move(int x, int y) { Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}); }

void Desktop::Click(int x, int y, int button) {
  Move(x, y);
  // The whole sequence is one xdotool run, so the time to start a process does not add to the
  // pauses between press and release.
  Xdotool({"sleep", "0.1", "mousedown", std::to_string(button), "sleep", "0.05", "mouseup", std::to_string(button)});
}

void Desktop::DoubleClick(int x, int y) {
  Move(x, y);
  Xdotool({"sleep", "0.1", "click", "--repeat", "2", "--delay", "80", "1"});
}

void Desktop::PressAndHold(int x, int y, int holdMs) {
  Move(x, y);
  // xdotool's sleep takes seconds: 750 ms become 0.75. The hold has to fit within the 30 seconds,
  // scaled, that Xdotool allows a run.
  Xdotool({"sleep", "0.1", "mousedown", "1", "sleep", std::to_string(holdMs / 1000.0), "mouseup", "1"});
}

void Desktop::Drag(int fromX, int fromY, int toX, int toY) {
  Move(fromX, fromY);
  // Goes by way of the middle, so the program sees the pointer move with the button down before it
  // arrives: from (10, 20) to (110, 60) by (60, 40).
  Xdotool({"sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mousemove", "--sync", std::to_string((fromX + toX) / 2),
           std::to_string((fromY + toY) / 2), "sleep", "0.1", "mousemove", "--sync", std::to_string(toX),
           std::to_string(toY), "sleep", "0.1", "mouseup", "1"});
}

void Desktop::Key(const std::string& keys) { Xdotool({"key", "--clearmodifiers", "--delay", "60", keys}); }

// The pauses add up: 500 characters at 40 ms take some 20 of the 30 seconds Xdotool allows, so
// longer text is better sent in parts.
void Desktop::Type(const std::string& text) { Xdotool({"type", "--clearmodifiers", "--delay", "40", text}); }

// Standard output and error arrive mixed in output. The deadline is taken as given; callers that
// want it longer in slow runs pass it through Desktop::Scaled.
int RunCommand(const std::vector<std::string>& arguments, std::string& output, double seconds) {
  output.clear();
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  pid_t pid = Spawn(arguments, Environment({}), "", pipeFds[1], -1, false);
  ::close(pipeFds[1]);
  if (pid < 0) {
    ::close(pipeFds[0]);
    output = arguments.empty() ? "" : arguments[0] + " cannot be started";
    return -1;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  // The pipe is emptied while the command runs, because a command that fills it would block and
  // not end. This process has closed its own write end, so the read gives 0 once no process holds
  // the other.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) <= 0) continue;
    char buffer[4096];
    ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeFds[0]);
  // Output can end before the process does, so the exit gets the time that is left; with none
  // left, one check is still made.
  int code = WaitChild(pid, std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count()));
  if (code < 0) {
    EndProcess(pid, false);
    output += " (ran past its deadline)";
  }
  return code;
}

}  // namespace desktop
