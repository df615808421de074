// Colouring KDL source in the development environment's source window
// against the same text window without colouring, on the same text.
//
// - scroll: a KDL source of n lines (a module of tasks with keywords,
//   variables, strings, remarks, system classes and meta words) is loaded
//   into two text windows of one size, each alone in a frame window of its
//   own (so both are shown whole: neither hides the other); each is
//   scrolled from the first page to the last, page by page, every page
//   painted. Ours: the window with the source window's line painter
//   (SyntaxColour); the peer: the plain text window, which draws each line
//   in one piece. A few lines carry compile errors, so the error lookup is
//   paid too.
// - colour: the colouring of every line alone (splitting and symbol
//   lookups, no drawing) against the plain window's drawing of the same
//   lines in one piece each, to show where the cost lies; the drawing steps
//   are recorded in the text window's font and background mode, and
//   dropped.
//
// Built with Qt, both windows are shown by the Qt display (the offscreen
// platform unless QT_QPA_PLATFORM names another), so every page is really
// drawn; without Qt the headless core records the drawing steps and drops
// them.
//
// Each size runs ours and the peer alternately (which goes first swaps
// every repetition); printed are the medians per line and the median,
// minimum and maximum of the paired ratios ours/peer.
//
// Usage: bench_wrenfold [repetitions [scroll|colour]] (a row's name runs
// that row alone, for a profiler)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/Paired.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "ide/EditorOptions.h"
#include "ide/SyntaxColour.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Framework.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextWindow.h"
#if defined(VARN_WITH_QT)
#include "platform/ui/qt/QtDisplay.h"
#endif

namespace {

constexpr const char* kFile = "Bench.kdl";

// One task of 20 lines, repeated; the lines are plain ASCII, as KDL
// source mostly is.
std::vector<std::string> Source(int lines) {
  static const char* kTask[] = {
      "// Task %d: walks the children of a class",
      "CLIENT TASK Walk%d @db $name %class;",
      "DEFINE ?node, `temp, $text;",
      "BEGIN",
      "  #checking on",
      "  SELECT NODE %class FROM topNode WHERE NAME MATCHES 'wa*';",
      "  FOREACH NODE ?node IN %class DO",
      "    $text := $name + ' and ' + \"more\"; // joined",
      "    IF EXISTS LINK ?node.isSubclassOf.topNodeClass THEN",
      "      ADD NODECLASS %class TO `temp;",
      "    ELSIF NOT EMPTY `temp THEN",
      "      RAISE -1001, $text;",
      "    ENDIF;",
      "  ENDFOR;",
      "  \\IFDEBUG",
      "  #debug on",
      "  \\ENDIF",
      "  UPDATE @db FROM `temp;",
      "END Walk%d;",
      "",
  };
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(lines));
  for (int task = 0; static_cast<int>(out.size()) < lines; ++task) {
    for (const char* l : kTask) {
      if (static_cast<int>(out.size()) >= lines) break;
      // "%d" is the task's number; everything else (such as the "%class"
      // variables) is KDL as it stands.
      std::string line = l;
      if (size_t at = line.find("%d"); at != std::string::npos) line.replace(at, 2, std::to_string(task));
      out.push_back(std::move(line));
    }
  }
  return out;
}

void Load(ui::HWND text, const std::vector<std::string>& lines) {
  TextWindow::Clear(text);
  TextWindow::SetRedraw(text, false);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) TextWindow::WriteLn(text);
    TextWindow::WriteString(text, lines[i]);
  }
  TextWindow::SetRedraw(text, true);
  TextWindow::GotoPosition(text, 0, 0);
}

void Settle() {
#if defined(VARN_WITH_QT)
  if (uiqt::Attached()) uiqt::ProcessEvents();
#endif
  ui::PumpMessages();
}

// Page by page from the top to the bottom, each page painted.
void ScrollThrough(ui::HWND text) {
  ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_TOP, 0);
  Settle();
  int32_t last = -1;
  while (TextWindow::FirstVisibleLine(text) != last) {
    last = TextWindow::FirstVisibleLine(text);
    ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_PAGEDOWN, 0);
    Settle();
  }
}

// Every line drawn as the paint hook would, or in one piece (the context
// set up as the text window sets it up for its lines).
void DrawAll(ui::HDC dc, const std::vector<std::string>& lines, bool coloured) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (coloured) {
      SyntaxColour::PaintLine(dc, kFile, static_cast<int32_t>(i), 8, 0, lines[i]);
    } else {
      ui::TextOut(dc, 8, 0, lines[i]);
    }
    if ((i & 1023) == 1023) ui::TakeDrawing(dc);
  }
  ui::TakeDrawing(dc);
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
  if (repetitions < 1) repetitions = 7;
  const std::string only = argc > 2 ? argv[2] : "";
  bool display = false;
#if defined(VARN_WITH_QT)
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  display = uiqt::Attach();
#endif
  ui::AddString(ui::kProgramInstance, 2, "BenchWClass");
  ui::AddString(ui::kProgramInstance, 3, "Bench");
  Framework::Start();
  GraphicsHelpers::Init();
  TextWindow::Init();
  EditorOptions::Init();
  WFcompiler::Init();
  // Three error lines in the list, as after a compile of the file.
  WFerrors::Reset();
  WFerrors::SetSourceFile(kFile);
  for (int line : {7, 4007, 90007}) WFerrors::Add(13, 0, line, 3);

  // One frame for each text window: both are shown whole.
  auto frameWindow = [](int32_t x) {
    AWindow::FrameWindow* frame = AWindow::Create(0, 0, "Bench");
    AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, x, 0, 800, 640);
    ui::HWND parent = AWindow::Handle(*frame);
    ui::ShowWindow(parent, ui::SW_SHOW);
    return parent;
  };
  TextWindow::Options plain;
  plain.parent = frameWindow(0);
  TextWindow::Options coloured;
  coloured.parent = frameWindow(820);
  coloured.paint = [](ui::HDC dc, int32_t line, int32_t x, int32_t y, std::string_view text) {
    SyntaxColour::PaintLine(dc, kFile, line, x, y, text);
  };
  ui::HWND peer = TextWindow::Create(plain);
  ui::HWND ours = TextWindow::Create(coloured);
  if (peer == 0 || ours == 0) {
    std::fprintf(stderr, "bench_wrenfold: no text window\n");
    return 1;
  }
  ui::MoveWindow(peer, 0, 0, 780, 600, true);
  ui::MoveWindow(ours, 0, 0, 780, 600, true);

  std::printf("KDL source colouring (%s), %d repetitions\n", display ? "Qt offscreen display" : "headless core",
              repetitions);
  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "lines", "ours ns", "plain ns", "ratio", "min", "max");
  for (int n : {10000, 100000}) {
    std::vector<std::string> lines = Source(n);
    Load(peer, lines);
    Load(ours, lines);
    Settle();
    if (only.empty() || only == "scroll") {
      bench::Compare("scroll", static_cast<size_t>(n), repetitions, [&] { ScrollThrough(ours); },
                     [&] { ScrollThrough(peer); });
    }
    ui::HDC dc = ui::CreateRecordingDC();
    ui::HFONT font = RecentFiles::CreateFont();
    ui::SelectObject(dc, font);
    ui::SetBkMode(dc, ui::TRANSPARENT);
    if (only.empty() || only == "colour") {
      bench::Compare("colour", static_cast<size_t>(n), repetitions, [&] { DrawAll(dc, lines, true); },
                     [&] { DrawAll(dc, lines, false); });
    }
    ui::DeleteDC(dc);
    ui::DeleteObject(font);
  }
  ui::Reset();
  TextWindow::Terminate();
  AWindow::Terminate();
#if defined(VARN_WITH_QT)
  if (display) uiqt::Detach();
#endif
  return 0;
}
