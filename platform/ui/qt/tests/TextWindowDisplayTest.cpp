// The text window on the Qt display: its painting against a reference
// image, keys and the wheel reaching it, its scroll bar, a scrolled view
// painted exactly as a fresh one, and its clipboard crossing to the
// desktop as LF and UTF-8. The display's choosers and its printing to a
// PDF file (read back by pdftotext).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QPrintDialog>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Print.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "platform/ui/qt/QtDisplayInt.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/FileIO.h"
#include "winframe/Framework.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/TextWindow.h"
#include "winframe/TextWindowInt.h"

namespace {

// Each test drives the text window by messages, Qt events or calls of its own, lets both event
// loops settle with Pump, and then reads the window's state or grabs its pixels. The text window
// is a child filling the frame's client area, so the frame's size decides how many lines show.
class TextDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
    std::string error;
    ASSERT_TRUE(ui::ParseResources("string 2 \"TextTestWClass\"\nstring 3 \"Text Test\"\n", "text.res",
                                   ui::kProgramInstance, error))
        << error;
    Framework::Start();
    ControlHelpers::Init();
    GraphicsHelpers::Init();
    RecentFiles::Terminate();
    TextWindow::Init();
    frame = AWindow::Create(0, 0, "Text Test");
    // The frame can get a size before the text window exists, so the handler leaves a zero handle
    // alone. It reads the client rectangle itself and ignores the message's parameters.
    AWindow::OnMessage(*frame, ui::WM_SIZE, [this] {
      ui::RECT r;
      ui::GetClientRect(AWindow::Handle(*frame), r);
      if (text != 0) ui::MoveWindow(text, 0, 0, r.right, r.bottom, true);
    });
    ASSERT_TRUE(AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 0, 0, 336, 200));
    MainWindow::SetFrame(frame);
    MainWindow::Update();
    TextWindow::Options o;
    o.parent = AWindow::Handle(*frame);
    text = TextWindow::Create(o);
    ASSERT_NE(text, 0u);
    // The text window was created after the frame got its size, so the handler has not yet fitted
    // it. Zero parameters are enough, as the handler asks for the rectangle.
    ui::SendMessage(AWindow::Handle(*frame), ui::WM_SIZE, 0, 0);
    ui::ShowWindow(AWindow::Handle(*frame), ui::SW_SHOW);
    Pump();
  }
  void TearDown() override {
    Framework::Stop();
    TextWindow::Terminate();
    uiqt::Detach();
    RecentFiles::Terminate();
  }

  // Handling a Qt event may post a message and the other way round, so the two queues are served
  // in turn. The fixed eight rounds end even when work keeps arriving, as a wait for idle might
  // not.
  static void Pump() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }

  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "platform/ui/qt/tests/screens", name);
  }

  // Replaces the whole text. The line break goes between lines and not after the last, so n
  // strings give n lines, and a single empty string leaves one empty line.
  void Write(const std::vector<std::string>& lines) {
    TextWindow::Clear(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) TextWindow::WriteLn(text);
      TextWindow::WriteString(text, lines[i]);
    }
  }

  // Must stay declared before settings, which is built from it and, members being destroyed in
  // reverse order, goes first.
  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings{dir, dir.Path()};
  AWindow::FrameWindow* frame = nullptr;
  ui::HWND text = 0;
};

TEST_F(TextDisplay, ATextWindowPaintsItsLinesSelectionCaretAndScrollBar) {
  // Six lines here and twenty from the loop make 26, the count the scroll bar check below relies
  // on. The literal with the umlaut is split because the following e is a hex digit and would be
  // read into the escape.
  std::vector<std::string> lines = {"MODULE Demo;", "", "CLIENT TASK Hello(name: TEXT);", "BEGIN",
                                    "  WRITE \"Gr\xFC\xDF" "e, \" + name;", "END Hello;"};
  for (int i = 0; i < 20; ++i) lines.push_back("-- line " + std::to_string(i + 7));
  Write(lines);
  TextWindow::GotoPosition(text, 0, 0);
  // Lines and columns count from zero: this is just before TASK in the third line. The selection
  // made below starts here and runs over a line end.
  TextWindow::GotoPosition(text, 2, 7);
  ui::SetFocus(text);
  // The key messages carry no modifier, so Shift is set as key state around them. Left down, it
  // would turn later caret moves into selections.
  ui::SetKeyState(ui::VK_SHIFT, true);
  ui::SendMessage(text, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
  ui::SendMessage(text, ui::WM_KEYDOWN, ui::VK_RIGHT, 0);
  ui::SetKeyState(ui::VK_SHIFT, false);
  Pump();
  ui::CaretInfo caret = ui::GetCaretInfo();
  EXPECT_EQ(caret.window, text);
  EXPECT_TRUE(caret.visible);
  QWidget* widget = uiqt::WidgetOf(text);
  ASSERT_NE(widget, nullptr);
  auto* bar = widget->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  // The highest first line is the line count less the whole lines that fit, the division dropping
  // a partly visible one. With room for 12 lines it would be 26 - 12 = 14.
  EXPECT_EQ(bar->maximum(), 26 - TextWindow::StateOf(text)->client.bottom / TextWindow::StateOf(text)->lineHeight);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(text, image));
  Compare(image, "textwindow");
}

TEST_F(TextDisplay, KeysTheWheelAndTheScrollBarReachTheTextWindow) {
  ui::SetFocus(text);
  QWidget* keys = uiqt::KeyTarget(text);
  ASSERT_NE(keys, nullptr);
  QTest::keyClicks(keys, "abc");
  QTest::keyClick(keys, Qt::Key_Return);
  QTest::keyClicks(keys, "de");
  QTest::keyClick(keys, Qt::Key_Left, Qt::ShiftModifier);
  Pump();
  std::string line;
  TextWindow::GetLine(text, line);
  EXPECT_EQ(line, "de");
  int32_t sl, sc, el, ec;
  ASSERT_TRUE(TextWindow::GetSelection(text, sl, sc, el, ec));
  // Shift+Left from the end of "de" moves the caret from column 2 to 1. The selection is still
  // reported with its start before its end.
  EXPECT_EQ(sc, 1);
  EXPECT_EQ(ec, 2);

  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i));
  Write(lines);
  TextWindow::GotoPosition(text, 0, 0);
  Pump();
  QWidget* widget = uiqt::WidgetOf(text);
  QPoint at(40, 40);
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  Pump();
  EXPECT_EQ(TextWindow::FirstVisibleLine(text), 6);
  auto* bar = widget->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 6);
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  Pump();
  EXPECT_EQ(TextWindow::FirstVisibleLine(text), 6 + TextWindow::StateOf(text)->visibleCount);
  // Moves the slider as a drag would, position first and then the action that reports it. The bar
  // must still read 100 once the window has answered, so the two agree.
  bar->setSliderPosition(100);
  bar->triggerAction(QAbstractSlider::SliderMove);
  Pump();
  EXPECT_EQ(TextWindow::FirstVisibleLine(text), 100);
  EXPECT_EQ(bar->value(), 100);
}

// Scrolling moves the surface's pixels and paints only what comes into
// view: the result is the picture a whole repaint gives.
TEST_F(TextDisplay, AScrolledViewLooksAsAFreshPaint) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back(std::to_string(i) + std::string(static_cast<size_t>(i % 17), '*'));
  Write(lines);
  TextWindow::GotoPosition(text, 0, 0);
  Pump();
  // Lines come into view at the bottom and then at the top, ending a page and two lines down.
  // Nothing is pumped in between, so several scrolls can meet before a paint.
  for (int i = 0; i < 5; ++i) ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
  ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_PAGEDOWN, 0);
  for (int i = 0; i < 3; ++i) ui::SendMessage(text, ui::WM_VSCROLL, ui::SB_LINEUP, 0);
  Pump();
  uiqt::Image scrolled, fresh;
  ASSERT_TRUE(uiqt::Grab(text, scrolled));
  ui::InvalidateRect(text, nullptr, true);
  Pump();
  ASSERT_TRUE(uiqt::Grab(text, fresh));
  // No tolerance here, unlike the reference images: both pictures come from the same run with the
  // same fonts.
  EXPECT_EQ(uiqt::DifferentPixels(scrolled, fresh, 0), 0);
  // Lines drawn often are drawn as laid out before: they look the same.
  ui::InvalidateRect(text, nullptr, true);
  Pump();
  uiqt::Image again;
  ASSERT_TRUE(uiqt::Grab(text, again));
  EXPECT_EQ(uiqt::DifferentPixels(again, fresh, 0), 0);
}

// A line drawn in coloured pieces as one step shows the very pixels of its
// pieces drawn one by one, each where the one before ends: in the fixed
// font's advances and where bytes outside ASCII or a tab make the display
// lay a piece out; drawn fresh and drawn again (as laid out before).
TEST_F(TextDisplay, ALineInColouredPiecesLooksAsItsPiecesDrawnOneByOne) {
  // Static so that the paint function can read it without capturing anything. It chooses between
  // the two ways of drawing at each paint.
  static bool oneStep = false;
  TextWindow::Options o;
  o.parent = AWindow::Handle(*frame);
  o.paint = [](ui::HDC dc, int32_t, int32_t x, int32_t y, std::string_view line) {
    static const ui::COLORREF kColours[] = {ui::RGB(200, 0, 0), ui::RGB(0, 128, 0), ui::RGB(0, 0, 255)};
    std::vector<ui::TextPiece> pieces;
    // Piece lengths run 2, 3, 4, 5, 6 bytes and start over, and the last piece is cut at the
    // line's end. A line of 10 bytes gets the ends 2, 5, 9 and 10; an empty line gets no pieces.
    for (uint32_t at = 0, i = 0; at < line.size(); ++i) {
      at = std::min<uint32_t>(static_cast<uint32_t>(line.size()), at + 2 + i % 5);
      pieces.push_back({at, kColours[i % 3]});
    }
    if (oneStep) {
      ui::TextOutPieces(dc, x, y, line, pieces);
      return;
    }
    // The loop changes the device context's text colour for each piece, so the colour found is
    // kept and put back afterwards.
    ui::COLORREF kept = ui::GetTextColor(dc);
    uint32_t at = 0;
    for (const ui::TextPiece& piece : pieces) {
      // A piece holds only its end, counted from the start of the line; its start is the end of
      // the piece before. Ends 2 and 5 give bytes 0 to 1 and 2 to 4.
      std::string_view part = line.substr(at, piece.end - at);
      ui::SetTextColor(dc, piece.color);
      ui::TextOut(dc, x, y, part);
      ui::SIZE size;
      ui::GetTextExtentPoint(dc, part, size);
      x += size.cx;
      at = piece.end;
    }
    ui::SetTextColor(dc, kept);
  };
  // The paint function is given when a window is created, so the fixture's window makes way for a
  // new one. Its handle goes into the same member, which the frame's size handler uses to fit it.
  ui::DestroyWindow(text);
  text = TextWindow::Create(o);
  ASSERT_NE(text, 0u);
  ui::SendMessage(AWindow::Handle(*frame), ui::WM_SIZE, 0, 0);
  // Covers bytes outside ASCII, a tab at the start and inside a line, and a line of one byte,
  // whose only piece is cut from 2 to 1.
  Write({"MODULE Demo; // colours", "  SELECT NODE %class FROM topNode WHERE NAME MATCHES 'wa*';",
         "  WRITE \"Gr\xFC\xDF" "e, \" + name; // caf\xE9", "\tIF x THEN\tRAISE -1001;", "END Demo;", "x"});
  TextWindow::GotoPosition(text, 0, 0);
  auto paint = [&](bool asOneStep, uiqt::Image& image) {
    // Set before the window is invalidated, because the painting happens later, inside Pump.
    oneStep = asOneStep;
    ui::InvalidateRect(text, nullptr, true);
    Pump();
    ASSERT_TRUE(uiqt::Grab(text, image));
  };
  uiqt::Image byPieces, inOneStep, again;
  paint(false, byPieces);
  paint(true, inOneStep);
  paint(true, again);
  oneStep = false;
  EXPECT_EQ(uiqt::DifferentPixels(byPieces, inOneStep, 0), 0);
  EXPECT_EQ(uiqt::DifferentPixels(byPieces, again, 0), 0);
  // The pieces do show in their colours.
  int64_t blue = 0;
  // Blue is the lowest byte of a pixel, then green, then red. The limits also admit edge pixels
  // blended with the background. Without this check, two pictures both lacking the colours would
  // pass as equal.
  for (uint32_t p : inOneStep.pixels) blue += (p & 0xFF) > 150 && ((p >> 8) & 0xFF) < 80 && ((p >> 16) & 0xFF) < 80;
  EXPECT_GT(blue, 0);
}

TEST_F(TextDisplay, TheClipboardCrossesAsLineFeedsAndUtf8) {
  // In Windows-1252 the byte E9 is an accented e and 80 the euro sign. Latin-1 has a control
  // character at 80, so the second line tells the two encodings apart.
  Write({"caf\xE9 one", "\x80 two"});
  TextWindow::GotoPosition(text, 0, 0);
  ui::SetKeyState(ui::VK_SHIFT, true);
  // Down goes to the start of the second line and End to its end, so both lines are selected whole
  // with one line break between them and none after.
  ui::SendMessage(text, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
  ui::SendMessage(text, ui::WM_KEYDOWN, ui::VK_END, 0);
  ui::SetKeyState(ui::VK_SHIFT, false);
  TextWindow::Copy(text);
  Pump();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "caf\xC3\xA9 one\n\xE2\x82\xAC two");

  QGuiApplication::clipboard()->setText(QString::fromUtf8("x\n\xC3\xBC\xE2\x82\xAC"));
  Write({""});
  TextWindow::Paste(text);
  Pump();
  TextWindow::GotoPosition(text, 0, 0);
  std::string line;
  TextWindow::GetLine(text, line);
  EXPECT_EQ(line, "x");
  // There is a second line to go to only if the pasted line feed became a line break.
  ASSERT_TRUE(TextWindow::NextLine(text, true));
  TextWindow::GetLine(text, line);
  EXPECT_EQ(line, "\xFC\x80");
}

// Accepts the modal dialog of type T once it shows, after set(dialog).
template <typename T>
void AcceptWhenShown(std::function<void(T*)> set) {
  // Must be called before the modal dialog is opened, since that call returns only when the dialog
  // closes. The posted function then runs from the dialog's own event loop.
  ui::Loop().Post([set] {
    T* d = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) d = t;
    if (d == nullptr) {
      AcceptWhenShown<T>(set);  // not yet: next turn
      return;
    }
    set(d);
    // QFileDialog declares accept as protected, while it is public in QDialog. The call is
    // virtual, so the dialog's own version still runs.
    static_cast<QDialog*>(d)->accept();
  });
}

TEST_F(TextDisplay, TheDisplaysChoosersAnswer) {
  std::string existing = dir / "old.kdl";
  platform::File f;
  ASSERT_TRUE(f.Open(existing, platform::OpenMode::Create));
  f.Close();
  FileDialog* d = FileIO::Create(0, 0, "KDL source (*.kdl)|*.kdl|All files|*.*||", "", existing);
  // Save As a new name without extension: the chooser takes it, the
  // filter's extension is added.
  std::string wanted = dir / "brand new";
  AcceptWhenShown<QFileDialog>([&](QFileDialog* q) {
    EXPECT_EQ(q->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(q->selectedNameFilter().toStdString(), "KDL source (*.kdl)");
    // The name field has the focus of a live chooser: a name is set in it
    // only without (as a user types it).
    if (QWidget* focus = q->focusWidget()) focus->clearFocus();
    q->selectFile(QString::fromStdString(wanted));
  });
  std::string path;
  ASSERT_TRUE(FileIO::SaveAs(d, path));
  // The first filter is the selected one, so its pattern supplies the extension: "brand new"
  // becomes "brand new.kdl".
  EXPECT_EQ(path, wanted + ".kdl");
  FileIO::Dispose(d);

  AcceptWhenShown<QFontDialog>([](QFontDialog* q) {
    QFont big("DejaVu Sans Mono");
    big.setPointSize(60);  // more than the chooser allows
    q->setCurrentFont(big);
  });
  ASSERT_TRUE(RecentFiles::ChooseFont());
  EXPECT_EQ(RecentFiles::CurrentFont().lfFaceName, "DejaVu Sans Mono");
  // The 60 points asked for come back as 40. At 96 pixels to the inch and 72 points to the inch
  // that is 40 * 96 / 72 = 53, the fraction dropped.
  EXPECT_EQ(RecentFiles::CurrentFont().lfHeight, 40 * 96 / 72);
}

TEST_F(TextDisplay, PrintingGoesThroughQtToAPdfFile) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  ui::PRINTDLG record;
  record.Flags = ui::PD_RETURNDC;
  std::string pdf = dir / "printed.pdf";
  record.devNames.file = pdf;  // offered by the dialog
  // Nothing to set: the dialog is accepted with the file it was offered, which must come back
  // unchanged in the record.
  AcceptWhenShown<QPrintDialog>([](QPrintDialog*) {});
  ASSERT_TRUE(ui::PrintDlg(record));
  EXPECT_EQ(record.devNames.file, pdf);
  ASSERT_NE(record.hDC, 0u);
  ui::DOCINFO info;
  info.lpszDocName = "Licence";
  ASSERT_GT(ui::StartDoc(record.hDC, info), 0);
  for (int page = 0; page < 2; ++page) {
    ui::StartPage(record.hDC);
    ui::TextOut(record.hDC, 100, 100, "Page " + std::to_string(page + 1) + " of the licence");
    ui::TextOut(record.hDC, 100, 200, "Gr\xFC\xDF" "e");
    ui::EndPage(record.hDC);
  }
  // The document is ended before pdftotext reads the file, so that the PDF is complete by then.
  ASSERT_GT(ui::EndDoc(record.hDC), 0);
  ui::DeleteDC(record.hDC);
  std::string out;
  // The path is quoted for the shell, and the final dash sends the text to standard output. If the
  // pipe cannot be opened, out stays empty and the searches below fail.
  if (FILE* p = ::popen(("pdftotext -enc UTF-8 '" + pdf + "' -").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  size_t first = out.find("Page 1 of the licence");
  size_t second = out.find("Page 2 of the licence");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_NE(out.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
}

}  // namespace
