// A real desktop for tests: an X server (Xvfb) of its own with a window
// manager (openbox), the programs started on it with Qt's xcb platform, the
// user's mouse and keys sent through xdotool (real input, as the X server
// gives it to every program), and screenshots of the screen to check what a
// user sees.
//
// A test makes one Desktop (per test program or fixture); it picks a free
// display number itself, so tests run side by side. When Xvfb cannot start
// (not installed, no display free) the Desktop says why and the test skips;
// anything else missing (openbox, xdotool) fails the test with its reason.
//
// Waits poll what the X server reports and give up after a deadline scaled
// for slow runs (the sanitizer build, a loaded machine): never a fixed sleep
// that a slow machine could outrun. Once a test has failed, its waits give
// up after a few seconds: a failing scenario ends soon, with its screenshot.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int Right() const { return x + width; }
  int Bottom() const { return y + height; }
  int CenterX() const { return x + width / 2; }
  int CenterY() const { return y + height / 2; }
  bool Contains(int px, int py) const { return px >= x && py >= y && px < Right() && py < Bottom(); }
  bool Intersects(const Rect& r) const { return x < r.Right() && r.x < Right() && y < r.Bottom() && r.y < Bottom(); }
  Rect Inset(int dx, int dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  Rect Moved(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
};

// 0xAARRGGBB pixels, rows top down.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  Image Crop(const Rect& r) const;
  // Pixels of r whose channels all lie within tolerance of rgb.
  int64_t CountNear(const Rect& r, uint32_t rgb, int tolerance = 24) const;
  // Pixels of r darker than luma (0..255): the ink of text and lines.
  int64_t CountDarker(const Rect& r, int luma) const;
  // Pixels where the two images of one size differ by more than tolerance.
  int64_t Differences(const Image& other, int tolerance = 16) const;
  bool SavePng(const std::string& path) const;
};

// A window the window manager keeps (a program's top-level window), or a
// popup (a menu, a drop-down list, a tooltip) that it does not.
struct Window {
  unsigned long id = 0;  // the program's X window
  std::string title;
  Rect rect;             // its area inside the frame, in screen coordinates
  Rect frame;            // with the frame the window manager put round it
  bool popup = false;
  bool Ok() const { return id != 0; }
};

// A program started on the desktop. Its standard output and error go to a
// file beside the desktop's (the test prints it when something fails).
class Program {
 public:
  Program() = default;
  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;
  ~Program();  // stops it if it still runs
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& LogPath() const { return log_; }
  std::string Log() const;
  bool Running();
  // Waits for its end: its exit code, -1 on a time-out, 128+n for signal n.
  int Wait(double seconds);
  // SIGTERM, and SIGKILL if it does not end in time.
  void Stop();

 private:
  friend class Desktop;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string log_;
};

class Desktop {
 public:
  // Starts the X server and the window manager (and connects to it).
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // False when Xvfb could not start; Why() says why (the test then skips).
  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }
  // ":N"
  const std::string& DisplayName() const { return display_; }
  // A folder of this desktop's own, removed at its end: HOME of the
  // programs, their logs, screenshots of failures.
  const std::string& Folder() const { return folder_; }
  int ScreenWidth() const { return width_; }
  int ScreenHeight() const { return height_; }

  // Starts a program on the desktop with the xcb platform. Its environment
  // is the test's, with DISPLAY, HOME and XDG folders of this desktop, Qt's
  // own variables removed, and env on top (an empty value removes one).
  Program Start(const std::string& path, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& env = {}, const std::string& folder = "");

  // ---- what the screen shows ----
  // The windows the window manager keeps, bottom to top; popups on top.
  std::vector<Window> Windows();
  std::vector<Window> Popups();
  // The topmost window whose title is title (or, with prefix, starts with it).
  Window Find(const std::string& title, bool prefix = false);
  // Waits until it shows; a failure of the test when it does not.
  Window WaitWindow(const std::string& title, bool prefix = false);
  // Waits until no window of that title shows.
  bool WaitGone(const std::string& title, bool prefix = false);
  // The window with the input focus (the window manager's active one).
  Window Active();
  // Position of a window in the stacking order (higher is above), -1 when
  // it is not kept.
  int StackingIndex(unsigned long id);
  Image Shot();
  // Saves a screenshot as <Folder()>/../<name>.png for a look after a
  // failure; the path.
  std::string SaveShot(const std::string& name);

  // Waits until text shows in area (see FindText): where it shows, width 0
  // when it does not (a failure of the test unless quiet).
  Rect WaitText(const Rect& area, const std::string& text, bool quiet = false);
  // Clicks the middle of text where it shows in area (a menu title, an
  // item, a button); false (a failure of the test) when it does not show.
  bool ClickText(const Rect& area, const std::string& text);

  // Waits until ready() holds: false (the test decides) after the deadline.
  bool WaitUntil(const std::function<bool()>& ready, double seconds = 20);
  // The same, the screen steady first: waits until two screenshots some
  // time apart are equal (a program done drawing).
  bool WaitSteady(double seconds = 10);
  // Seconds of a deadline as this run needs them (longer in slow runs).
  static double Scaled(double seconds);

  // ---- the user's input, through xdotool ----
  void Move(int x, int y);
  void Click(int x, int y, int button = 1);
  void DoubleClick(int x, int y);
  // Presses at (x, y), keeps the button down, and lets go after holdMs.
  void PressAndHold(int x, int y, int holdMs);
  void Drag(int fromX, int fromY, int toX, int toY);
  // Keys as xdotool names them, e.g. "ctrl+o", "alt+f", "Escape", "Return".
  void Key(const std::string& keys);
  // Text typed character by character.
  void Type(const std::string& text);
  // Runs xdotool with these arguments; false when it failed.
  bool Xdotool(const std::vector<std::string>& arguments);

 private:
  struct X;
  std::unique_ptr<X> x_;
  bool ok_ = false;
  std::string why_;
  std::string display_;
  std::string folder_;
  int width_ = 0, height_ = 0;
  pid_t server_ = -1, manager_ = -1;
};

// Where text shows in dark ink within area of image, drawn in the
// programs' dialog font (or bold): the first place found, or a rectangle
// of width 0 when it shows nowhere. Text drawn greyed (a disabled control)
// or light on dark (a highlighted item) does not count: it looks for what
// a user reads as live text. The text is drawn by the test for the
// comparison, in the font the display uses.
struct TextStyle {
  int pixelSize = 11;
  bool bold = false;
  bool fixed = false;  // the fixed-pitch font of text windows and sources
};
Rect FindText(const Image& image, const Rect& area, const std::string& text, TextStyle style = {});
inline bool ShowsText(const Image& image, const Rect& area, const std::string& text, TextStyle style = {}) {
  return FindText(image, area, text, style).width > 0;
}
// Whether text shows whole in area, in the dialog font or a pixel or two
// smaller (the display's size for a text that would not fit otherwise):
// found, and its last letter's right edge in ink. (A cut text, "Dowr" for
// "Down", matches the letters closely enough, but ends in background.)
bool ShowsWhole(const Image& image, const Rect& area, const std::string& text);

// Runs a command to its end (argument vector, no shell), its output into
// output; the exit code, -1 when it could not start or ran past the deadline.
int RunCommand(const std::vector<std::string>& arguments, std::string& output, double seconds = 30);

}  // namespace desktop
