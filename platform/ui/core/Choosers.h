// The choosers the programs ask the user with: a file to open or to save
// to, a folder, a font, a colour, and a printer (or the PDF file printed
// to). With a display each shows the display's own dialog, modal in the
// window core's loop (timers, sockets and other programs' messages go on
// meanwhile); without one each takes the next answer scripted for it
// (Headless.h) and is written to the headless log, and with no answer
// waiting it is cancelled.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace ui {

enum class ChooserKind : uint8_t { Open, Save, Folder, Font, Color, Print };

// Where printing goes: a printer of the desktop by its name, or a PDF file.
struct PrintTarget {
  std::string printer;  // empty: the file
  std::string file;
  bool operator==(const PrintTarget&) const = default;
};

struct ChooserRequest {
  ChooserKind kind = ChooserKind::Open;
  HWND owner = 0;
  std::string title;  // empty: the dialog's own

  // Open and Save: the filters (description, pattern such as "*.kdl" or
  // "*.txt;*.log"), the 1-based index of the one in use (0: the first;
  // the one chosen when the request returns), the folder to start in and
  // the file name to offer; the chosen path comes back in path. Open
  // accepts only a file that exists; Save a new name in an existing
  // folder. Folder: path is the start folder and comes back chosen.
  std::vector<std::pair<std::string, std::string>> filters;
  int filterIndex = 0;
  std::string directory;
  std::string path;

  // Font: the font offered and chosen; only fixed-pitch ones; sizes (in
  // points) up to maxSize (0: any).
  LOGFONT font;
  bool fixedPitchOnly = false;
  int maxSize = 0;

  // Colour: the colour offered and chosen, and the 16 custom colours
  // (changed when the user changes them).
  COLORREF color = 0;
  COLORREF customColors[16] = {};

  // Print: where it went the last time (offered again) and where to print.
  PrintTarget target;
};

// Runs the chooser; true when the user chose (the request then holds the
// choice), false when cancelled (the request unchanged).
bool RunChooser(ChooserRequest& request);

// The log line of a request (headless runs).
std::string DescribeChooser(const ChooserRequest& request);

}  // namespace ui
