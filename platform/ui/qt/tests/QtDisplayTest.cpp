// The Qt display: screenshots of a dialog from a resource file, a menu
// with a greyed item, a toolbar with its tooltip, an owner-drawn list, a
// multi-line edit's selection and disabled controls' greyed text, each
// against a reference image; the user's keys reaching the core as the
// window messages the programs expect, and a selection the user makes in a
// multi-line or a single-line edit becoming the core's.
//
// Reference images live in tests/screens/; VARN_UPDATE_SCREENSHOTS=1
// writes them anew from this run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/ScratchFolder.h"
#include "platform/tests/SettingsEnvironment.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "platform/ui/qt/QtDisplayInt.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/Framework.h"
#include "winframe/MainWindow.h"
#include "winframe/WinUtil.h"

// Leaks that are not ours: the libraries below Qt keep storage to the end
// of the process (the font configuration's caches; under X, the message
// bus library Qt asks for the desktop's settings). Read by the leak checker
// of the sanitizer build; nothing else is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

const char* kResources = R"(
string 1 "MainMenu"
string 2 "QtTestWClass"
string 3 "Display Test"
string 900 "New|Open|Save"
string 40 "Make a new model"
string 41 "Open a model file"
menu MainMenu
  popup "&File"
    item 40 "&New\tCtrl+N"
    item 41 "&Open...\tCtrl+O"
    item 42 "&Save" grayed
    separator
    item 19 "E&xit"
  end
end
accelerators MainMenu
  key "O" 41 ctrl
  char "." 43
  key Add 44
end
dialog LOGIN 0 0 180 96
  caption "Connect to Server"
  label -1 "&Host:" 7 9 40 10
  edit 10 "" 50 7 120 12
  label -1 "&User:" 7 25 40 10
  edit 11 "" 50 23 120 12
  autocheckbox 12 "&Remember the password" 7 41 120 10
  groupbox -1 "Mode" 7 54 80 34
  autoradiobutton 13 "&Local" 12 64 60 10 group tabstop
  autoradiobutton 14 "Re&mote" 12 75 60 10
  defbutton 1 "OK" 96 58 74 14 group
  pushbutton 2 "Cancel" 96 76 74 14
end
dialog LIST 0 0 120 110
  caption "Models"
  listbox 20 "" 5 5 110 80 ownerfixed
  defbutton 1 "OK" 40 90 40 14
end
dialog NOTES 0 0 120 50
  caption "Notes"
  edit 30 "" 5 5 110 40 multiline wantreturn vscroll
end
dialog OPTIONS 0 0 170 52
  caption "Options"
  autocheckbox 31 "&Keep the notes" 5 5 90 10 disabled
  autocheckbox 32 "&Show the links" 5 17 90 10 disabled
  autoradiobutton 33 "&Local" 5 29 90 10 disabled
  autocheckbox 34 "&Enabled beside them" 5 41 90 10
  label 35 "&Host:" 100 5 60 10 disabled
  groupbox 36 "Mode" 100 17 60 30 disabled
end
bitmap TOOLBAR "toolbar.bmp"
)";

// A 48x16 bitmap of three 16x16 pictures (24 bits per pixel): a square, a
// disc and a bar, each on light grey.
std::string ToolbarBmp() {
  const int w = 48, h = 16;
  const int stride = w * 3;
  std::string out;
  auto u16 = [&](uint32_t v) { out += static_cast<char>(v & 0xFF), out += static_cast<char>(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out += "BM";
  u32(54 + stride * h);
  u32(0);
  u32(54);
  u32(40);
  u32(w);
  u32(h);
  u16(1);
  u16(24);
  u32(0);
  u32(stride * h);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int row = h - 1; row >= 0; --row) {
    for (int x = 0; x < w; ++x) {
      int picture = x / 16, px = x % 16;
      uint8_t r = 192, g = 192, b = 192;
      bool in = false;
      if (picture == 0) in = px >= 3 && px <= 12 && row >= 3 && row <= 12;
      if (picture == 1) in = (px - 8) * (px - 8) + (row - 8) * (row - 8) <= 25;
      if (picture == 2) in = row >= 6 && row <= 9 && px >= 2 && px <= 13;
      if (in) {
        r = picture == 0 ? 0 : picture == 1 ? 200 : 0;
        g = picture == 0 ? 0 : picture == 1 ? 0 : 128;
        b = picture == 0 ? 160 : 0;
      }
      out += static_cast<char>(b), out += static_cast<char>(g), out += static_cast<char>(r);
    }
  }
  return out;
}

// Pixels of image within rect whose colour is near colour.
int64_t PixelsNear(const uiqt::Image& image, QRect rect, QColor colour) {
  constexpr int kNear = 24;
  rect &= QRect(0, 0, image.width, image.height);
  int64_t near = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
      const QColor p = QColor::fromRgb(image.pixels[at]);
      if (std::abs(p.red() - colour.red()) <= kNear && std::abs(p.green() - colour.green()) <= kNear &&
          std::abs(p.blue() - colour.blue()) <= kNear) {
        ++near;
      }
    }
  }
  return near;
}

// The rows of image that hold pixels near colour: [first, last], or
// (-1, -1) when none.
std::pair<int, int> RowsNear(const uiqt::Image& image, QColor colour) {
  std::pair<int, int> rows{-1, -1};
  for (int y = 0; y < image.height; ++y) {
    if (PixelsNear(image, QRect(0, y, image.width, 1), colour) > 4) {
      if (rows.first < 0) rows.first = y;
      rows.second = y;
    }
  }
  return rows;
}

// The text an edit's widget shows selected, its line ends as LF.
std::string SelectedText(const QPlainTextEdit& widget) {
  return widget.textCursor().selectedText().replace(QChar(QChar::ParagraphSeparator), QChar('\n')).toStdString();
}

class QtDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::ofstream bmp(std::string(dir / "toolbar.bmp"), std::ios::binary);
      bmp << ToolbarBmp();
    }
    ui::Reset();
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
    std::string error;
    ASSERT_TRUE(ui::ParseResources(kResources, "test.res", ui::kProgramInstance, error)) << error;
    Framework::Start();
  }
  void TearDown() override {
    Framework::Stop();
    uiqt::Detach();
  }

  // The image against its reference (small differences allowed: fonts are
  // drawn with anti-aliasing).
  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "platform/ui/qt/tests/screens", name);
  }

  // Handles the input the display fed and everything it caused.
  static void Pump(Dialog::DialogBox* dialog = nullptr) {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      Dialog::PumpMessages(dialog);
    }
  }

  testing_support::ScratchFolder dir;
  testing_support::SettingsEnvironment settings{dir, dir.Path()};
};

TEST_F(QtDisplay, ADialogFromItsResource) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LOGIN"));
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, 10, "localhost");
    Dialog::SetCheck(self, 13, true);
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), image));
  EXPECT_EQ(image.width, 270);  // 180 dialog units of 6 pixels / 4
  EXPECT_EQ(image.height, 156);
  Compare(image, "dialog");
}

TEST_F(QtDisplay, AMenuWithAGreyedItem) {
  ui::HMENU menu = ui::LoadMenu(ui::kProgramInstance, "MainMenu");
  uiqt::Image image;
  ASSERT_TRUE(uiqt::GrabMenu(ui::GetSubMenu(menu, 0), image));
  Compare(image, "menu");
  ui::DestroyMenu(menu);
}

TEST_F(QtDisplay, AToolbarWithItsTooltip) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Display Test");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 120));
  ui::HIMAGELIST images = ui::ImageList_Create(16, 16, ui::ILC_COLOR8, 3, 3);
  ui::HBITMAP bitmap = ui::LoadBitmap(ui::kProgramInstance, "TOOLBAR");  // the file beside the program
  ASSERT_NE(bitmap, 0u);
  ASSERT_EQ(ui::ImageList_Add(images, bitmap, ui::RGB(192, 192, 192)), 0);
  std::vector<ui::TBBUTTON> buttons(4);
  WinUtil::InitToolButton(buttons[0], 0, 40, ui::TBSTATE_ENABLED);
  WinUtil::InitToolButton(buttons[1], 1, 41, ui::TBSTATE_ENABLED);
  WinUtil::InitToolSeparator(buttons[2]);
  WinUtil::InitToolButton(buttons[3], 2, 42, 0);  // disabled
  ui::HWND toolbar = WinUtil::CreateToolbar(AWindow::Handle(*f), 0, 0, buttons);
  WinUtil::SetToolbarImages(toolbar, 0, images);
  AWindow::SetToolbar(*f, toolbar);
  ui::ShowWindow(AWindow::Handle(*f), ui::SW_SHOW);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(toolbar, image));
  Compare(image, "toolbar");

  // Hovering over the second button asks the frame for its tooltip.
  QWidget* widget = uiqt::WidgetOf(toolbar);
  ASSERT_NE(widget, nullptr);
  QPoint at(23 + 10, 10);
  QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &help);
  Pump();
  std::string text;
  ASSERT_TRUE(uiqt::GrabToolTip(image, text));
  EXPECT_EQ(text, "Open a model file");
  Compare(image, "tooltip");
  ui::ImageList_Destroy(images);
}

TEST_F(QtDisplay, AnOwnerDrawnList) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LIST"));
  int measured = 0;
  Dialog::OnMessageParams(*d, ui::WM_MEASUREITEM, [&](Dialog::DialogBox&, ui::WPARAM, ui::LPARAM l) {
    reinterpret_cast<ui::MEASUREITEMSTRUCT*>(l)->itemHeight = 16;
    ++measured;
    return true;
  });
  Dialog::OnMessageParams(*d, ui::WM_DRAWITEM, [](Dialog::DialogBox&, ui::WPARAM, ui::LPARAM l) {
    const auto& item = *reinterpret_cast<const ui::DRAWITEMSTRUCT*>(l);
    auto dc = static_cast<ui::HDC>(item.hDC);
    bool selected = item.itemState & ui::ODS_SELECTED;
    ui::HBRUSH back = ui::CreateSolidBrush(selected ? ui::RGB(0, 0, 128) : ui::RGB(255, 255, 255));
    ui::FillRect(dc, item.rcItem, back);
    ui::DeleteObject(back);
    ui::HBRUSH swatch = ui::CreateSolidBrush(ui::RGB(static_cast<uint8_t>(item.itemData * 40), 120, 60));
    ui::FillRect(dc, ui::RECT{item.rcItem.left + 2, item.rcItem.top + 2, item.rcItem.left + 14, item.rcItem.bottom - 2},
                 swatch);
    ui::DeleteObject(swatch);
    ui::SetBkMode(dc, ui::TRANSPARENT);
    ui::SetTextColor(dc, selected ? ui::RGB(255, 255, 255) : ui::RGB(0, 0, 0));
    ui::TextOut(dc, item.rcItem.left + 18, item.rcItem.top + 1, "Model " + std::to_string(item.itemData));
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  EXPECT_EQ(measured, 1);  // before WM_INITDIALOG, once for the fixed height
  ui::HWND list = Dialog::GetItem(*d, 20);
  for (int i = 0; i < 6; ++i) ui::SendMessage(list, ui::LB_ADDSTRING, 0, i);
  ui::SendMessage(list, ui::LB_SETCURSEL, 2, 0);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(list, image));
  Compare(image, "ownerlist");
}

TEST_F(QtDisplay, KeysReachTheCoreAsTheProgramsExpect) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LOGIN"));
  std::vector<int> commands;
  d->defaultCommand = [&](Dialog::DialogBox&, ui::WPARAM w, ui::LPARAM) {
    commands.push_back(ui::LOWORD(w));
    return true;
  };
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox&) { return true; });
  ASSERT_TRUE(Dialog::Execute(d));
  ui::HWND w = Dialog::Window(*d);
  QWidget* keys = uiqt::KeyTarget(w);
  ASSERT_NE(keys, nullptr);
  Pump(d);
  EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(w, 10));

  QTest::keyClicks(keys, "db1");  // typed into the focused edit field
  QTest::keyClick(keys, Qt::Key_Tab);
  QTest::keyClick(keys, Qt::Key_Tab);
  QTest::keyClick(keys, Qt::Key_Backtab, Qt::ShiftModifier);
  Pump(d);
  EXPECT_EQ(ui::GetDlgItemText(w, 10), "db1");
  EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(w, 11));

  QTest::keyClick(keys, Qt::Key_R, Qt::AltModifier);  // the check box's mnemonic
  Pump(d);
  EXPECT_EQ(ui::IsDlgButtonChecked(w, 12), ui::BST_CHECKED);
  QTest::keyClick(keys, Qt::Key_Return);  // the default button
  Pump(d);
  QTest::keyClick(keys, Qt::Key_Escape);
  Pump(d);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[commands.size() - 2], ui::IDOK);
  EXPECT_EQ(commands.back(), ui::IDCANCEL);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 12), 1);
}

TEST_F(QtDisplay, AcceleratorsAndMenusReachTheFrame) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Display Test");
  std::vector<int> commands;
  AWindow::OnCommandWParam(*f, 0, [&](ui::WPARAM w) {
    commands.push_back(ui::LOWORD(w));
    return true;
  });
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 200));
  ui::HWND frame = AWindow::Handle(*f);
  ui::ShowWindow(frame, ui::SW_SHOW);
  QWidget* keys = uiqt::KeyTarget(frame);
  ASSERT_NE(keys, nullptr);
  QTest::keyClick(keys, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(keys, Qt::Key_Period);
  QTest::keyClick(keys, Qt::Key_Plus, Qt::KeypadModifier);
  // What the run loop does with each message.
  for (int i = 0; i < 8; ++i) {
    uiqt::ProcessEvents();
    ui::MSG msg;
    while (ui::PeekMessage(msg, 0, true)) {
      if (!AWindow::TranslateAccelerator(msg, f->accelerators, frame)) ui::DispatchMessage(msg);
    }
  }
  EXPECT_EQ(commands, (std::vector<int>{41, 43, 44}));
}

// A selection the program sets in a multi-line edit shows highlighted (one
// that spans a line end too: the widget holds the text without its CRs),
// is scrolled into view, moves with the text as the user scrolls, and stays
// where the user scrolled it when the core changes something else.
TEST_F(QtDisplay, AMultiLineEditShowsItsSelectionAsItScrolls) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "NOTES"));
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "line " + std::to_string(i) + "\r\n";
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [&](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, 30, text);
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  ui::HWND edit = Dialog::GetItem(*d, 30);
  auto* widget = qobject_cast<QPlainTextEdit*>(uiqt::WidgetOf(edit));
  ASSERT_NE(widget, nullptr);
  const QColor highlight = widget->palette().color(QPalette::Inactive, QPalette::Highlight);
  ASSERT_EQ(highlight, widget->palette().color(QPalette::Active, QPalette::Highlight));

  ui::SendMessage(edit, ui::EM_SETSEL, 10, 20);  // "ne 2", the line end, "line"
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_EQ(SelectedText(*widget), "ne 2\nline");
  EXPECT_EQ(widget->verticalScrollBar()->value(), 0);
  EXPECT_GT(PixelsNear(image, QRect(0, 0, image.width, image.height), highlight), 100);
  Compare(image, "multiedit");

  // Line 7, below the view, is scrolled into it.
  ui::SendMessage(edit, ui::EM_SETSEL, 48, 54);
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_EQ(SelectedText(*widget), "line 7");
  const int scrolled = widget->verticalScrollBar()->value();
  EXPECT_GT(scrolled, 0);
  const std::pair<int, int> shown = RowsNear(image, highlight);
  ASSERT_GE(shown.first, 0) << "the selection scrolled into view shows no highlight";

  // The user scrolls a line on: the highlight moves up with its line.
  widget->verticalScrollBar()->setValue(scrolled + 1);
  ASSERT_TRUE(uiqt::Grab(edit, image));
  const std::pair<int, int> moved = RowsNear(image, highlight);
  const int line = widget->fontMetrics().lineSpacing();
  EXPECT_NEAR(shown.first - moved.first, line, 2);
  EXPECT_EQ(moved.second - moved.first, shown.second - shown.first);

  // Something else about the edit changes: the view and the highlight stay.
  ui::SendMessage(edit, ui::EM_SETREADONLY, 1, 0);
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_EQ(widget->verticalScrollBar()->value(), scrolled + 1);
  EXPECT_EQ(RowsNear(image, highlight), moved);

  // Scrolled to the top, line 7 is out of view with its highlight.
  widget->verticalScrollBar()->setValue(0);
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_EQ(RowsNear(image, highlight).first, -1);
}

// What the user selects by dragging in a multi-line edit becomes the core's
// selection (so the program reads what the user sees) and stays shown.
TEST_F(QtDisplay, DraggingInAMultiLineEditSelectsInTheCore) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "NOTES"));
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, 30, "line 1\r\nline 2\r\nline 3\r\n");
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  ui::HWND edit = Dialog::GetItem(*d, 30);
  ui::SendMessage(edit, ui::EM_SETSEL, 0, 0);
  uiqt::ProcessEvents();
  auto* widget = qobject_cast<QPlainTextEdit*>(uiqt::WidgetOf(edit));
  ASSERT_NE(widget, nullptr);
  auto at = [&](int position) {  // where the widget shows a position
    QTextCursor c(widget->document());
    c.setPosition(position);
    return widget->cursorRect(c).center();
  };
  QWidget* viewport = widget->viewport();
  QTest::mousePress(viewport, Qt::LeftButton, {}, at(2));
  QTest::mouseMove(viewport, at(9));
  QTest::mouseMove(viewport, at(11));  // "line 2" starts at 7 here, at 8 in the core
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, at(11));
  Pump(d);
  auto selection = static_cast<uint32_t>(ui::SendMessage(edit, ui::EM_GETSEL, 0, 0));
  EXPECT_EQ(ui::LOWORD(selection), 2);
  EXPECT_EQ(ui::HIWORD(selection), 12);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_EQ(SelectedText(*widget), "ne 1\nline");
  EXPECT_GT(PixelsNear(image, QRect(0, 0, image.width, image.height), widget->palette().color(QPalette::Highlight)),
            100);
}

// What the user selects in a single-line edit becomes the core's selection,
// whichever way it runs, and stays shown when the core changes something
// else: dragging (the press gives the field the core's focus), Shift with
// the arrows and Home (keys the core takes), the widget's Select All. A
// selection the program sets shows, backwards too.
TEST_F(QtDisplay, SelectingInASingleLineEditSelectsInTheCore) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LOGIN"));
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, 11, "database one");
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  Pump(d);
  ui::HWND edit = Dialog::GetItem(*d, 11);
  ASSERT_NE(ui::GetFocus(), edit);
  auto* widget = qobject_cast<QLineEdit*>(uiqt::WidgetOf(edit));
  ASSERT_NE(widget, nullptr);
  auto at = [&](int position) {  // the middle of the points nearest a position
    int sum = 0, count = 0;
    for (int x = 0; x < widget->width(); ++x) {
      if (widget->cursorPositionAt(QPoint(x, widget->height() / 2)) == position) {
        sum += x;
        ++count;
      }
    }
    EXPECT_GT(count, 0) << "position " << position << " is not shown";
    return QPoint(count > 0 ? sum / count : 0, widget->height() / 2);
  };
  auto drag = [&](int from, int to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(widget, at((from + to) / 2));
    QTest::mouseMove(widget, at(to));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at(to));
    Pump(d);
  };
  auto core = [&] {  // the core's anchor and caret
    auto selection = static_cast<uint32_t>(ui::SendMessage(edit, ui::EM_GETSEL, 0, 0));
    return std::pair<int, int>(ui::LOWORD(selection), ui::HIWORD(selection));
  };
  auto shown = [&] {  // the widget's anchor and caret
    const int caret = widget->cursorPosition();
    if (!widget->hasSelectedText()) return std::pair<int, int>(caret, caret);
    const int start = widget->selectionStart(), end = start + widget->selectionLength();
    return std::pair<int, int>(caret == start ? end : start, caret);
  };
  QWidget* keys = uiqt::KeyTarget(edit);
  ASSERT_NE(keys, nullptr);

  drag(2, 8);
  EXPECT_EQ(core(), std::make_pair(2, 8));
  EXPECT_EQ(widget->selectedText().toStdString(), "tabase");
  EXPECT_EQ(ui::GetFocus(), edit);
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(edit, image));
  EXPECT_GT(PixelsNear(image, QRect(0, 0, image.width, image.height), widget->palette().color(QPalette::Highlight)),
            50);

  ui::SendMessage(edit, ui::EM_SETREADONLY, 1, 0);  // something else changes
  uiqt::ProcessEvents();
  EXPECT_EQ(shown(), std::make_pair(2, 8));
  EXPECT_EQ(core(), std::make_pair(2, 8));

  QTest::keyClick(keys, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(keys, Qt::Key_Right, Qt::ShiftModifier);
  Pump(d);
  EXPECT_EQ(core(), std::make_pair(2, 10));
  EXPECT_EQ(shown(), std::make_pair(2, 10));
  QTest::keyClick(keys, Qt::Key_Home, Qt::ShiftModifier);
  Pump(d);
  EXPECT_EQ(core(), std::make_pair(2, 0));
  EXPECT_EQ(shown(), std::make_pair(2, 0));
  EXPECT_EQ(widget->selectedText().toStdString(), "da");

  drag(8, 2);
  EXPECT_EQ(core(), std::make_pair(8, 2));
  EXPECT_EQ(shown(), std::make_pair(8, 2));

  widget->selectAll();
  Pump(d);
  EXPECT_EQ(core(), std::make_pair(0, 12));

  ui::SendMessage(edit, ui::EM_SETSEL, 12, 9);
  uiqt::ProcessEvents();
  EXPECT_EQ(shown(), std::make_pair(12, 9));
  EXPECT_EQ(widget->selectedText().toStdString(), "one");
}

// Disabled check boxes, radio buttons, labels and group boxes show their
// text greyed on the dialog's face, an enabled one beside them in black.
TEST_F(QtDisplay, DisabledControlsShowTheirTextGreyed) {
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "OPTIONS"));
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    Dialog::SetCheck(self, 32, true);
    Dialog::SetCheck(self, 33, true);
    return true;
  });
  ASSERT_TRUE(Dialog::Execute(d));
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), image));
  const QColor grey(128, 128, 128);
  for (int id : {31, 32, 33, 35, 36}) {
    QWidget* w = uiqt::WidgetOf(Dialog::GetItem(*d, id));
    ASSERT_NE(w, nullptr) << id;
    EXPECT_FALSE(w->isEnabled()) << id;
    QRect text = w->geometry();
    if (id <= 33) text.setLeft(text.left() + 18);  // beside the box
    if (id == 36) text.setHeight(12);               // the title
    EXPECT_GT(PixelsNear(image, text, grey), 20) << "control " << id << " shows no greyed text";
  }
  QRect enabled = uiqt::WidgetOf(Dialog::GetItem(*d, 34))->geometry().adjusted(18, 0, 0, 0);
  EXPECT_GT(PixelsNear(image, enabled, QColor(0, 0, 0)), 20);
  Compare(image, "disabled");
}

// The smoke run under a real X server (Xvfb) runs this one too.
TEST_F(QtDisplay, SmokeAFrameWithItsMenuAndADialogShow) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Display Test");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 10, 10, 320, 200));
  ui::ShowWindow(AWindow::Handle(*f), ui::SW_SHOW);
  MainWindow::SetFrame(f);
  MainWindow::Update();
  Dialog::DialogBox* d = nullptr;
  ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LOGIN"));
  ASSERT_TRUE(Dialog::Execute(d));
  uiqt::Image frame, dialog;
  ASSERT_TRUE(uiqt::Grab(AWindow::Handle(*f), frame));
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), dialog));
  EXPECT_EQ(frame.height, 200 - 8 - 19);  // the client area and the menu bar above it
  EXPECT_EQ(dialog.width, 270);
  QWidget* client = uiqt::WidgetOf(AWindow::Handle(*f));
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->window()->isVisible());
}

}  // namespace

namespace {

TEST_F(QtDisplay, TheWidgetsOfDestroyedWindowsGo) {
  uiqt::ProcessEvents();
  qsizetype before = QApplication::allWidgets().size();
  for (int i = 0; i < 3; ++i) {
    Dialog::DialogBox* d = nullptr;
    ASSERT_TRUE(Dialog::CreateModeless(d, 0, "LOGIN"));
    ASSERT_TRUE(Dialog::Execute(d));
    uiqt::ProcessEvents();
    EXPECT_GT(QApplication::allWidgets().size(), before + 10);
    Dialog::End(d, false);
    ui::PumpMessages();  // a turn of the loop, as any program makes
  }
  EXPECT_EQ(QApplication::allWidgets().size(), before);
}

}  // namespace

#include <QAction>
#include <QMenuBar>

namespace {

// A popup of the menu bar that the program greys (by position, as a
// program does with whole menus while they do not apply) shows disabled,
// and enabled again when the program says so.
TEST_F(QtDisplay, AGreyedPopupOfTheMenuBarShowsDisabled) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Display Test");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 10, 10, 320, 200));
  ui::HWND frame = AWindow::Handle(*f);
  ui::ShowWindow(frame, ui::SW_SHOW);
  ui::HMENU menu = ui::GetMenu(frame);
  ASSERT_NE(menu, 0u);
  auto popupEnabled = [frame] {
    uiqt::ProcessEvents();
    QWidget* client = uiqt::WidgetOf(frame);
    QMenuBar* bar = client != nullptr ? client->window()->findChild<QMenuBar*>() : nullptr;
    if (bar == nullptr || bar->actions().isEmpty()) return -1;
    return bar->actions().front()->isEnabled() ? 1 : 0;
  };
  EXPECT_EQ(popupEnabled(), 1);
  ui::EnableMenuItem(menu, 0, ui::MF_BYPOSITION | ui::MF_GRAYED);
  EXPECT_EQ(popupEnabled(), 0);
  ui::EnableMenuItem(menu, 0, ui::MF_BYPOSITION | ui::MF_ENABLED);
  EXPECT_EQ(popupEnabled(), 1);
}

}  // namespace
