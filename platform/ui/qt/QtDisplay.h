// The Qt 6 display of the window core: it shows the core's windows as Qt
// widgets when the program has a display (or on Qt's offscreen platform for
// screenshots), and feeds the user's input back into the core.
//
// The core keeps every state and every rule; this display only mirrors.
// Standard controls are Qt widgets showing the control's state; the
// program's own windows (and owner-drawn items) show what was drawn
// through the core's drawing contexts on a retained surface. Input is
// posted into the core's queue, never dispatched inside a Qt event handler;
// Qt's own events are processed in every turn of the core's event loop,
// so every modal loop (which runs in the core) keeps the display alive.
// Texts cross into Qt as UTF-8 from Windows-1252.
//
// A program links this library when it may run with a display and calls
// Attach at start; without a display (or when Attach answers false) it
// runs headless. The server never links it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/core/Types.h"

namespace uiqt {

// Starts Qt and attaches the display to the window core. Qt's platform is
// the one QT_QPA_PLATFORM names; without it a display must be named by
// DISPLAY or WAYLAND_DISPLAY, else this answers false and the program runs
// headless. Also installs the message-box handler and sets the core's
// screen size.
bool Attach();
// Detaches and ends Qt's windows (program end).
void Detach();
bool Attached();

// Brings the widgets up to the core's state and processes Qt's waiting
// events (the event loop does this in every turn).
void ProcessEvents();

// An image of what the display shows: 0xAARRGGBB rows top down.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};
// A window with its children (a top-level window with its menu bar).
bool Grab(ui::HWND window, Image& image);
// A popup menu as it shows when opened.
bool GrabMenu(ui::HMENU menu, Image& image);
// The tooltip the display showed last, as it shows; its text in text.
bool GrabToolTip(Image& image, std::string& text);

// PNG files; false when the file cannot be read or written.
bool SavePng(const Image& image, const std::string& path);
bool LoadPng(const std::string& path, Image& image);
// Pixels whose colour channels differ by more than channelTolerance; -1
// when the sizes differ.
int64_t DifferentPixels(const Image& a, const Image& b, int channelTolerance);

}  // namespace uiqt
