// The text window on the Qt display against a plain QPlainTextEdit doing
// the same work in the same run, on Qt's offscreen platform, both in
// windows of the same size and font, each step shown before the next:
//
// - load: a file of n lines (50 characters each, LF ends) read and shown.
//   Ours: TextWindow::LoadFile. The peer in its best form: the file read
//   whole and given to setPlainText, no line wrapping, no undo history
//   (the text window keeps none either).
// - lines / pages / jumps: scrolling the loaded text, 400 steps of one line,
//   400 of a page, and 200 jumps of the thumb to places spread over the
//   text; each step painted. Ours: WM_VSCROLL to the window; the peer: its
//   scroll bar's actions and value. Every repetition goes to the same
//   places, which both sides may have drawn before: the peer keeps the
//   layouts of the lines it showed, the display the texts it drew lately.
// - typing: 10,000 characters typed as key presses into the middle of the
//   text, in lines of 60 (Return between them), each character painted.
//   Ours: the key events through the display into the core; the peer: the
//   same key events sent to it.
//
// Each work runs ours and the peer alternately (which goes first swaps
// every repetition); printed are the medians per item and the median,
// minimum and maximum of the paired ratios ours/peer.
//
// Usage: bench_textwindow [repetitions] [lines...]   (5; 100000 1000000)
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/QtDisplayInt.h"
#include "winframe/AWindow.h"
#include "winframe/Framework.h"
#include "winframe/ControlHelpers.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextWindow.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kLineSteps = 400;
constexpr int kPageSteps = 400;
constexpr int kJumps = 200;
constexpr int kTyped = 10000;

std::string MakeFile(size_t lines) {
  std::string path = "/tmp/varn-bench-text-" + std::to_string(lines) + ".txt";
  std::ofstream out(path, std::ios::binary);
  char line[96];
  for (size_t i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%08zu the quick brown fox jumps over the lazy dog\n", i);
    out << line;
  }
  return path;
}

// What is typed: words, a Return after every 60 characters.
std::vector<char> Typing() {
  const std::string words = "while the machine reasons over the network it answers ";
  std::vector<char> keys;
  for (int i = 0, column = 0; i < kTyped; ++i) {
    if (column == 60) {
      keys.push_back('\r');
      column = 0;
    } else {
      keys.push_back(words[static_cast<size_t>(i) % words.size()]);
      ++column;
    }
  }
  return keys;
}

QKeyEvent Press(char c) {
  if (c == '\r') return QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"));
  int key = c == ' ' ? Qt::Key_Space : Qt::Key_A + (c - 'a');
  return QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(c)));
}

// ---- ours ----

struct Ours {
  AWindow::FrameWindow* frame = nullptr;
  ui::HWND text = 0;

  void Make() {
    frame = AWindow::Create(0, 0, "Bench");
    AWindow::OnMessage(*frame, ui::WM_SIZE, [this] {
      ui::RECT r;
      ui::GetClientRect(AWindow::Handle(*frame), r);
      if (text != 0) ui::MoveWindow(text, 0, 0, r.right, r.bottom, true);
    });
    AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 0, 0, kWidth + 16, kHeight + 27);
    MainWindow::SetFrame(frame);
    MainWindow::Update();
    TextWindow::Options o;
    o.parent = AWindow::Handle(*frame);
    text = TextWindow::Create(o);
    ui::MoveWindow(text, 0, 0, kWidth, kHeight, true);
    ui::ShowWindow(AWindow::Handle(*frame), ui::SW_SHOW);
    ui::SetFocus(text);
    Show();
    if (text == 0) std::fprintf(stderr, "bench_textwindow: no text window\n");
  }
  static void Show() {
    ui::PumpMessages();
    uiqt::ProcessEvents();
  }
  void Load(const std::string& path) {
    TextWindow::LoadFile(text, path);
    Show();
  }
  void Scroll(uint16_t request, int steps) {
    ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_TOP, 0);
    Show();
    for (int i = 0; i < steps; ++i) {
      ui::SendMessage(text, ui::WM_VSCROLL, request, 0);
      Show();
    }
  }
  void Jumps(const std::vector<int>& thousandths) {
    for (int p : thousandths) {
      ui::SendMessage(text, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, static_cast<uint16_t>(p)), 0);
      Show();
    }
  }
  void Type(const std::vector<char>& keys, int line) {
    TextWindow::GotoPosition(text, line, 0);
    QWidget* target = uiqt::KeyTarget(text);
    for (char c : keys) {
      QKeyEvent press = Press(c);
      QApplication::sendEvent(target, &press);
      Show();
    }
  }
};

// ---- the peer ----

struct Peer {
  QPlainTextEdit* edit = nullptr;

  void Make() {
    edit = new QPlainTextEdit;
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(13);
    edit->setFont(font);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setUndoRedoEnabled(false);
    edit->resize(kWidth, kHeight);
    edit->show();
    edit->setFocus();
    QCoreApplication::processEvents();
  }
  void Load(const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::ReadOnly);
    edit->setPlainText(QString::fromLatin1(file.readAll()));
    QCoreApplication::processEvents();
  }
  void Scroll(QAbstractSlider::SliderAction action, int steps) {
    edit->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    for (int i = 0; i < steps; ++i) {
      edit->verticalScrollBar()->triggerAction(action);
      QCoreApplication::processEvents();
    }
  }
  void Jumps(const std::vector<int>& lines) {
    for (int line : lines) {
      edit->verticalScrollBar()->setValue(line);
      QCoreApplication::processEvents();
    }
  }
  void Type(const std::vector<char>& keys, int line) {
    QTextCursor cursor(edit->document()->findBlockByNumber(line));
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    for (char c : keys) {
      QKeyEvent press = Press(c);
      QApplication::sendEvent(edit, &press);
      QCoreApplication::processEvents();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<size_t> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoll(argv[i])));
  if (sizes.empty()) sizes = {100000, 1000000};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!uiqt::Attach()) {
    std::fprintf(stderr, "bench_textwindow: no Qt platform\n");
    return 1;
  }
  ui::AddString(ui::kProgramInstance, 2, "BenchWClass");
  ui::AddString(ui::kProgramInstance, 3, "Bench");
  Framework::Start();
  ControlHelpers::Init();
  GraphicsHelpers::Init();
  TextWindow::Init();
  // Both in the same face and size: the fixed-pitch face a source window
  // uses ("Courier New" shows as DejaVu Sans Mono), 16 units high, which
  // the display shows 13 pixels high.
  RecentFiles::SetFont("Courier New", 16, ui::ANSI_CHARSET);
  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "n", "ours us/it", "peer us/it", "median", "min",
              "max");
  std::vector<char> keys = Typing();
  // One window each for every size: each load replaces the text.
  Ours ours;
  ours.Make();
  Peer peer;
  peer.Make();
  for (size_t n : sizes) {
    std::string path = MakeFile(n);
    bench::Compare("load", n, repetitions, [&] { ours.Load(path); }, [&] { peer.Load(path); }, 1e6);

    // The same places for both: from 65,536 lines on the window's thumb
    // counts in thousandths, a position p standing for line p * (n div 1000).
    std::vector<int> thumb, lines;
    uint32_t x = 12345;
    bool thousandths = n >= static_cast<size_t>(TextWindow::kLongText);
    for (int i = 0; i < kJumps; ++i) {
      x = x * 1664525u + 1013904223u;
      int line = static_cast<int>((x >> 8) % (n * 9 / 10));
      if (thousandths) line = line / static_cast<int>(n / 1000) * static_cast<int>(n / 1000);
      lines.push_back(line);
      thumb.push_back(thousandths ? line / static_cast<int>(n / 1000) : line);
    }
    // The rows below count steps, jumps or keys: their names give the text's lines.
    const std::string of = " " + bench::SizeText(n);
    // Each run of the scrolling starts at the top.
    bench::Compare(("lines" + of).c_str(), kLineSteps, repetitions, [&] { ours.Scroll(ui::SB_LINEDOWN, kLineSteps); },
                   [&] { peer.Scroll(QAbstractSlider::SliderSingleStepAdd, kLineSteps); }, 1e6);
    bench::Compare(("pages" + of).c_str(), kPageSteps, repetitions, [&] { ours.Scroll(ui::SB_PAGEDOWN, kPageSteps); },
                   [&] { peer.Scroll(QAbstractSlider::SliderPageStepAdd, kPageSteps); }, 1e6);
    bench::Compare(("jumps" + of).c_str(), kJumps, repetitions, [&] { ours.Jumps(thumb); }, [&] { peer.Jumps(lines); }, 1e6);
    int oursFirst = TextWindow::FirstVisibleLine(ours.text);
    int peerFirst = peer.edit->verticalScrollBar()->value();
    if (oursFirst != peerFirst) std::printf("(after the jumps: ours shows line %d, the peer %d)\n", oursFirst, peerFirst);

    int middle = static_cast<int>(n / 2);
    bench::Compare(("typing" + of).c_str(), kTyped, repetitions, [&] { ours.Type(keys, middle); }, [&] { peer.Type(keys, middle); },
                   1e6);
    std::string typed;
    TextWindow::GotoPosition(ours.text, middle, 0);
    TextWindow::GetLine(ours.text, typed);
    std::string peerTyped = peer.edit->document()->findBlockByNumber(middle).text().toStdString();
    if (typed != peerTyped) std::printf("(typed lines differ: \"%s\" and \"%s\")\n", typed.c_str(), peerTyped.c_str());

    std::remove(path.c_str());
  }
  ui::DestroyWindow(AWindow::Handle(*ours.frame));
  delete peer.edit;
  uiqt::ProcessEvents();
  uiqt::Detach();
  return 0;
}
