// The text window without a display: editing as tables of keys with the
// lines, caret and selection they leave; the mouse, scrolling (the
// long-text mode too), the clipboard, files, hooks, linked views, finding,
// and what a paint draws.
//
// Headless metrics: the default font is 16 pixels high and 7 wide, so a
// window 400 high shows 25 whole lines.
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Gdi.h"
#include "winframe/ControlHelpers.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/TextBlock.h"
#include "winframe/TextWindow.h"
#include "winframe/TextWindowInt.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

ui::LRESULT HostProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) { return ui::DefWindowProc(w, m, wp, lp); }

class TextWindowTest : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ControlHelpers::Init();
    GraphicsHelpers::Init();
    TextWindow::Init();
    ui::WindowClass c;
    c.proc = HostProc;
    c.className = "Host";
    ASSERT_TRUE(ui::RegisterClass(c));
    host = ui::CreateWindow("Host", "host", ui::WS_OVERLAPPED, 0, 0, 600, 500, 0, 0, 0, nullptr);
    ASSERT_NE(host, 0u);
  }
  void TearDown() override {
    ui::DestroyWindow(host);
    TextWindow::Terminate();
    FrameTest::TearDown();
  }

  // A text window 416 wide (400 of client beside the scroll bar) and 400
  // high: 25 lines.
  ui::HWND Make(TextWindow::Options o = {}) {
    o.parent = host;
    ui::HWND w = TextWindow::Create(o);
    EXPECT_NE(w, 0u);
    ui::MoveWindow(w, 0, 0, 400 + ui::kScrollBarSize, 400, true);
    return w;
  }

  static void SetText(ui::HWND w, const Lines& lines) {
    TextWindow::Clear(w);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) TextWindow::WriteLn(w);
      TextWindow::WriteString(w, lines[i]);
    }
  }

  static Lines Text(ui::HWND w) {
    Lines out;
    int32_t line = 0, column = 0;
    TextWindow::GetCaret(w, line, column);
    TextWindow::TextWindowState* s = TextWindow::StateOf(w);
    int32_t keepLine = s->caretLine, keepColumn = s->caretColumn;
    s->caretLine = 0;
    s->caretColumn = 0;
    do {
      std::string text;
      TextWindow::GetLine(w, text);
      out.push_back(text);
    } while (TextWindow::NextLine(w, false));
    s->caretLine = keepLine;
    s->caretColumn = keepColumn;
    return out;
  }

  // Keys: characters are typed (WM_CHAR); {Name} presses a key, with S-
  // for Shift and C- for Control before the name: Left Right Up Down Home
  // End PgUp PgDn Ins Del, and the typed BS Tab Enter Esc Y.
  static void Keys(ui::HWND w, std::string_view keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != '{') {
        ui::SendMessage(w, ui::WM_CHAR, static_cast<unsigned char>(keys[i]), 0);
        continue;
      }
      size_t end = keys.find('}', i);
      std::string name(keys.substr(i + 1, end - i - 1));
      i = end;
      bool shift = false, control = false;
      while (name.size() > 2 && name[1] == '-') {
        (name[0] == 'S' ? shift : control) = true;
        name.erase(0, 2);
      }
      ui::SetKeyState(ui::VK_SHIFT, shift);
      ui::SetKeyState(ui::VK_CONTROL, control);
      static const std::vector<std::pair<std::string, int>> pressed = {
          {"Left", ui::VK_LEFT}, {"Right", ui::VK_RIGHT}, {"Up", ui::VK_UP},     {"Down", ui::VK_DOWN},
          {"Home", ui::VK_HOME}, {"End", ui::VK_END},     {"PgUp", ui::VK_PRIOR}, {"PgDn", ui::VK_NEXT},
          {"Ins", ui::VK_INSERT}, {"Del", ui::VK_DELETE}};
      static const std::vector<std::pair<std::string, int>> typed = {
          {"BS", 8}, {"Tab", 9}, {"Enter", 13}, {"Esc", 27}, {"Y", 0x19}};
      for (const auto& [n, vk] : pressed)
        if (n == name) ui::SendMessage(w, ui::WM_KEYDOWN, static_cast<ui::WPARAM>(vk), 0);
      for (const auto& [n, c] : typed)
        if (n == name) ui::SendMessage(w, ui::WM_CHAR, static_cast<ui::WPARAM>(c), 0);
      ui::SetKeyState(ui::VK_SHIFT, false);
      ui::SetKeyState(ui::VK_CONTROL, false);
    }
  }

  static std::string Where(ui::HWND w) {
    int32_t line, column, sl, sc, el, ec;
    TextWindow::GetCaret(w, line, column);
    std::ostringstream out;
    out << line << ":" << column;
    if (TextWindow::GetSelection(w, sl, sc, el, ec)) out << " [" << sl << ":" << sc << "-" << el << ":" << ec << "]";
    return out.str();
  }

  ui::HWND host = 0;
};

struct EditCase {
  const char* name;
  Lines before;
  int32_t line, column;
  const char* keys;
  Lines after;
  const char* where;  // caret, then [selection] when there is one
};

TEST_F(TextWindowTest, KeysEditTheLines) {
  const Lines ten = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "nine"};
  const std::vector<EditCase> cases = {
      {"typing", {""}, 0, 0, "abc", {"abc"}, "0:3"},
      {"enter splits", {"abc"}, 0, 1, "{Enter}", {"a", "bc"}, "1:0"},
      {"typing over lines", {""}, 0, 0, "ab{Enter}cd", {"ab", "cd"}, "1:2"},
      {"backspace at the very start", {"abc"}, 0, 0, "{BS}", {"abc"}, "0:0"},
      {"backspace joins", {"ab", "cd"}, 1, 0, "{BS}", {"abcd"}, "0:2"},
      {"backspace", {"abc"}, 0, 2, "{BS}", {"ac"}, "0:1"},
      {"delete joins", {"ab", "cd"}, 0, 2, "{Del}", {"abcd"}, "0:2"},
      {"delete at the end", {"ab"}, 0, 2, "{Del}", {"ab"}, "0:2"},
      {"left stops at the line start", {"ab", "cd"}, 1, 0, "{Left}", {"ab", "cd"}, "1:0"},
      {"right stops at the line end", {"ab", "cd"}, 0, 2, "{Right}", {"ab", "cd"}, "0:2"},
      {"down keeps the column within the line", {"abcdef", "ab"}, 0, 5, "{Down}", {"abcdef", "ab"}, "1:2"},
      {"words right", {"one two  three"}, 0, 0, "{C-Right}{C-Right}", {"one two  three"}, "0:9"},
      {"words left", {"one two  three"}, 0, 14, "{C-Left}{C-Left}", {"one two  three"}, "0:4"},
      {"home and end", {"  abc"}, 0, 3, "{Home}", {"  abc"}, "0:0"},
      {"control end", ten, 2, 0, "{C-End}", ten, "9:4"},
      {"control home", ten, 7, 1, "{C-Home}", ten, "0:0"},
      {"shift selects", {"abcd"}, 0, 1, "{S-Right}{S-Right}", {"abcd"}, "0:3 [0:1-0:3]"},
      {"typing replaces the selection", {"abcd"}, 0, 1, "{S-Right}{S-Right}X", {"aXd"}, "0:2"},
      {"a selection over lines", {"abc", "def", "ghi"}, 0, 1, "{S-Down}{S-Down}", {"abc", "def", "ghi"},
       "2:1 [0:1-2:1]"},
      {"backspace deletes it", {"abc", "def", "ghi"}, 0, 1, "{S-Down}{S-Down}{BS}", {"ahi"}, "0:1"},
      {"a backward selection", {"abc", "def"}, 1, 2, "{S-Up}{S-Left}", {"abc", "def"}, "0:1 [0:1-1:2]"},
      {"moving collapses it", {"abcd"}, 0, 1, "{S-End}{Left}", {"abcd"}, "0:3"},
      {"shift end", {"abc"}, 0, 1, "{S-End}", {"abc"}, "0:3 [0:1-0:3]"},
      {"overwrite", {"abcd"}, 0, 1, "{Ins}XY", {"aXYd"}, "0:3"},
      {"overwrite at the end appends", {"ab"}, 0, 1, "{Ins}XYZ", {"aXYZ"}, "0:4"},
      {"insert again", {"abcd"}, 0, 1, "{Ins}X{Ins}Y", {"aXYcd"}, "0:3"},
      {"control Y deletes the line", {"a", "b", "c"}, 1, 0, "{C-Y}", {"a", "c"}, "1:0"},
      {"control Y on the only line empties it", {"a"}, 0, 1, "{C-Y}", {""}, "0:0"},
      {"escape", {"ab"}, 0, 1, "{Esc}", {"ab"}, "0:1"},
      {"tab under the next word", {"  abc   def", "  "}, 1, 2, "{Tab}", {"  abc   def", "        "}, "1:8"},
      {"tab from a word's middle", {"abc def", "a"}, 1, 1, "{Tab}", {"abc def", "a   "}, "1:4"},
      {"tab without a next word", {"abc", "x"}, 1, 1, "{Tab}", {"abc", "x    "}, "1:5"},
      {"tab on the first line", {""}, 0, 0, "{Tab}", {"    "}, "0:4"},
      {"page down near the end", ten, 0, 0, "{PgDn}{PgDn}", ten, "9:0"},
  };
  for (const EditCase& c : cases) {
    ui::HWND w = Make();
    SetText(w, c.before);
    TextWindow::GotoPosition(w, c.line, c.column);
    Keys(w, c.keys);
    EXPECT_EQ(Text(w), c.after) << c.name;
    EXPECT_EQ(Where(w), c.where) << c.name;
    ui::DestroyWindow(w);
  }
}

TEST_F(TextWindowTest, TheMousePutsTheCaretAndSelects) {
  ui::HWND w = Make();
  SetText(w, {"alpha beta_2 gamma", "second", "third"});
  auto at = [](int x, int y) { return ui::MAKELPARAM(static_cast<uint16_t>(x), static_cast<uint16_t>(y)); };
  // Characters are 7 wide from x 8: x 8 + 3 * 7 + 6 is still in column 3.
  ui::SendMessage(w, ui::WM_LBUTTONDOWN, 1, at(8 + 3 * 7 + 6, 5));
  EXPECT_EQ(Where(w), "0:3");
  EXPECT_EQ(ui::GetFocus(), w);
  ui::SendMessage(w, ui::WM_MOUSEMOVE, 1, at(8 + 2 * 7, 16 + 3));
  ui::SendMessage(w, ui::WM_LBUTTONUP, 0, at(8 + 2 * 7, 16 + 3));
  EXPECT_EQ(Where(w), "1:2 [0:3-1:2]");
  // Below the text: the last line, not a line that is not there.
  ui::SendMessage(w, ui::WM_LBUTTONDOWN, 1, at(300, 390));
  ui::SendMessage(w, ui::WM_LBUTTONUP, 0, at(300, 390));
  EXPECT_EQ(Where(w), "2:5");
  // A double click selects the word: letters and '_' (not the digit).
  ui::SendMessage(w, ui::WM_LBUTTONDBLCLK, 1, at(8 + 8 * 7, 5));
  EXPECT_EQ(Where(w), "0:11 [0:6-0:11]");
  std::string word;
  TextWindow::GotoPosition(w, 0, 14);
  EXPECT_TRUE(TextWindow::WordAtCaret(w, word));
  EXPECT_EQ(word, "gamma");
}

TEST_F(TextWindowTest, ScrollingKeepsTheCaretInViewAndNeverShowsPastTheEnd) {
  ui::HWND w = Make();
  TextWindow::TextWindowState* s = TextWindow::StateOf(w);
  Lines hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back("line " + std::to_string(i));
  SetText(w, hundred);
  TextWindow::GotoPosition(w, 0, 0);
  EXPECT_EQ(s->visibleCount, 23);
  // Down into the two bottom rows: two lines stay in view below the caret.
  for (int i = 0; i < 23; ++i) Keys(w, "{Down}");
  EXPECT_EQ(s->firstVisible, 1);
  EXPECT_EQ(s->caretLine - s->firstVisible, 22);
  ui::SCROLLINFO si;
  ASSERT_TRUE(ui::GetScrollInfo(w, ui::SB_VERT, si));
  EXPECT_EQ(si.nMax, 99);
  EXPECT_EQ(si.nPage, 25u);
  EXPECT_EQ(si.nPos, 1);
  // The end: the last line at the bottom, whatever asks.
  Keys(w, "{C-End}");
  EXPECT_EQ(s->firstVisible, 75);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::SB_PAGEDOWN, 0);
  EXPECT_EQ(s->firstVisible, 75);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::SB_PAGEUP, 0);
  EXPECT_EQ(s->firstVisible, 52);
  EXPECT_EQ(s->caretY, (99 - 52) * 16);  // the caret moves with the text
  ui::SendMessage(w, ui::WM_MOUSEWHEEL, ui::MAKEWPARAM(0, 240), 0);
  EXPECT_EQ(s->firstVisible, 46);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 30), 0);
  EXPECT_EQ(s->firstVisible, 30);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBPOSITION, 10), 0);
  EXPECT_EQ(s->firstVisible, 30);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::SB_TOP, 0);
  EXPECT_EQ(s->firstVisible, 0);
  EXPECT_EQ(TextWindow::FirstVisibleLine(w), 0);
  // A long line: the caret stays 8 pixels inside the right edge.
  SetText(w, {std::string(100, 'x')});
  EXPECT_EQ(s->caretX, 400 - 8);
  EXPECT_EQ(s->origin, 400 - 8 - 100 * 7);
  Keys(w, "{Home}");
  EXPECT_EQ(s->origin, 8);

  // 70,000 lines count in thousandths: the thumb at p shows line p * 70.
  std::string big;
  for (int i = 0; i < 70000; ++i) big += "x\r\n";
  std::string path = dir / "big.txt";
  std::ofstream(path, std::ios::binary) << big;
  TextWindow::LoadFile(w, path);
  ASSERT_TRUE(ui::GetScrollInfo(w, ui::SB_VERT, si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 1000);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 500), 0);
  EXPECT_EQ(s->firstVisible, 500 * 70);
  ASSERT_TRUE(ui::GetScrollInfo(w, ui::SB_VERT, si));
  EXPECT_EQ(si.nPos, 500);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 1000), 0);
  EXPECT_EQ(s->firstVisible, 70000 - 25);
}

// The display hears of the scroll bar only when it changed, and of what
// changed while drawing was off once drawing is on again.
TEST_F(TextWindowTest, TheScrollBarIsShownAnewOnlyWhenItChanges) {
  struct Watch : ui::Display {
    ui::HWND window = 0;
    int shown = 0;
    void WindowChanged(ui::HWND h, uint32_t what) override {
      if (h == window && (what & ui::Display::kScroll)) ++shown;
    }
  } watch;
  ui::HWND w = Make();
  watch.window = w;
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "line\r\n";
  std::string path = dir / "long.txt";
  std::ofstream(path, std::ios::binary) << text;
  TextWindow::LoadFile(w, path);
  ui::AttachDisplay(&watch);
  // 70 lines to a thousandth: ten lines down leave the thumb where it is.
  for (int i = 0; i < 10; ++i) ui::SendMessage(w, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
  EXPECT_EQ(watch.shown, 0);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 10), 0);
  EXPECT_EQ(watch.shown, 1);
  TextWindow::SetRedraw(w, false);
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 20), 0);
  EXPECT_EQ(watch.shown, 1);
  TextWindow::SetRedraw(w, true);
  EXPECT_EQ(watch.shown, 2);
  ui::AttachDisplay(nullptr);
  ui::SCROLLINFO si;
  ASSERT_TRUE(ui::GetScrollInfo(w, ui::SB_VERT, si));
  EXPECT_EQ(si.nPos, 20);
}

// Lines far from the one read last are found through the block index,
// which follows lines that come and go.
TEST_F(TextWindowTest, FarLinesReadRightWhileLinesComeAndGo) {
  ui::HWND w = Make();
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + "\r\n";
  std::string path = dir / "numbers.txt";
  std::ofstream(path, std::ios::binary) << text;
  TextWindow::LoadFile(w, path);
  auto lineAt = [&](int32_t n) {
    TextWindow::GotoPosition(w, n, 0);
    std::string got;
    TextWindow::GetLine(w, got);
    return got;
  };
  EXPECT_EQ(lineAt(4321), "4321");
  EXPECT_EQ(lineAt(7), "7");
  EXPECT_EQ(lineAt(4999), "4999");
  TextWindow::GotoPosition(w, 0, 0);
  Keys(w, "{Enter}{Enter}{Enter}");  // three lines more at the start
  EXPECT_EQ(lineAt(4324), "4321");
  TextWindow::GotoPosition(w, 100, 0);
  Keys(w, "{C-Y}{C-Y}");  // and two less in the middle
  EXPECT_EQ(lineAt(4322), "4321");
  EXPECT_EQ(lineAt(3), "0");
  ui::SendMessage(w, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, 4000), 0);
  TextWindow::TextWindowState* s = TextWindow::StateOf(w);
  EXPECT_EQ(s->firstVisible, 4000);
  EXPECT_EQ(lineAt(4001), "4000");
}

// The window's state is made with its window: a window of the class made
// any other way than through Create is refused before anything reaches it.
TEST_F(TextWindowTest, AWindowOfTheClassComesOnlyWithItsState) {
  ui::HWND w = Make();
  EXPECT_NE(TextWindow::StateOf(w), nullptr);
  ui::HWND bare = ui::CreateWindow(TextWindow::kClassName, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 100, 100, host, 0,
                                   0, nullptr);
  EXPECT_EQ(bare, 0u);
  EXPECT_EQ(TextWindow::StateOf(bare), nullptr);
  TextWindow::GotoPosition(bare, 3, 3);  // harmless
  EXPECT_FALSE(TextWindow::SaveToFile(bare, dir / "x.txt"));
}

TEST_F(TextWindowTest, TheClipboardTakesAndGivesLines) {
  ui::HWND w = Make();
  SetText(w, {"abc", "def", "ghi"});
  TextWindow::GotoPosition(w, 0, 1);
  Keys(w, "{S-Down}{S-Right}");
  TextWindow::Copy(w);
  std::string text;
  ASSERT_TRUE(ui::OpenClipboard(0));
  ASSERT_TRUE(ui::GetClipboardText(text));
  ui::CloseClipboard();
  EXPECT_EQ(text, "bc\r\nde");
  TextWindow::Cut(w);
  EXPECT_EQ(Text(w), (Lines{"af", "ghi"}));

  // CR splits, LF is skipped.
  ASSERT_TRUE(ui::OpenClipboard(0));
  ui::EmptyClipboard();
  ui::SetClipboardText("a\r\nb");
  ui::CloseClipboard();
  SetText(w, {""});
  TextWindow::Paste(w);
  EXPECT_EQ(Text(w), (Lines{"a", "b"}));
  EXPECT_EQ(Where(w), "1:1");

  // A block grows in steps of 1024 and goes to the clipboard once.
  TextBlockRecord* block = TextBlock::Create();
  EXPECT_EQ(block->capacity, 1024u);
  TextBlock::AppendChars(block, 1020, 'x');  // 1020 + 3 fits below 1024
  EXPECT_EQ(block->capacity, 1024u);
  TextBlock::AppendChars(block, 1, 'x');  // 1021 + 3 does not
  EXPECT_EQ(block->capacity, 2048u);
  TextBlock::AppendLineEnd(block);
  EXPECT_EQ(block->used, 1023u);
  EXPECT_TRUE(TextBlock::ToClipboard(block));
  EXPECT_FALSE(TextBlock::ToClipboard(block));
  TextBlock::Dispose(block);
  EXPECT_EQ(block, nullptr);
}

TEST_F(TextWindowTest, HooksAndTheEditMenuFollowTheText) {
  ui::HMENU menu = ui::CreatePopupMenu();
  ui::AppendMenu(menu, ui::MF_STRING, 21, "Cu&t");
  ui::AppendMenu(menu, ui::MF_STRING, 22, "&Copy");
  ui::AppendMenu(menu, ui::MF_STRING, 23, "&Paste");
  std::vector<std::string> calls;
  TextWindow::Options o;
  o.menu = menu;
  o.cutId = 21, o.copyId = 22, o.pasteId = 23;
  o.modified = [&](bool on) { calls.push_back(on ? "modified" : "saved"); };
  o.selection = [&](bool on) { calls.push_back(on ? "selection" : "no selection"); };
  o.caret = [&](int32_t l, int32_t c) { calls.push_back(std::to_string(l) + ":" + std::to_string(c)); };
  o.overwrite = [&](bool on) { calls.push_back(on ? "overwrite" : "insert"); };
  ui::HWND w = Make(o);
  auto greyed = [&](ui::UINT id) { return (ui::GetMenuState(menu, id, ui::MF_BYCOMMAND) & ui::MF_GRAYED) != 0; };
  Keys(w, "ab");
  Keys(w, "{S-Left}");
  EXPECT_EQ(calls, (std::vector<std::string>{"modified", "0:1", "0:2", "selection", "0:1"}));
  EXPECT_FALSE(greyed(21));
  EXPECT_FALSE(greyed(22));
  EXPECT_TRUE(greyed(23));  // nothing on the clipboard
  calls.clear();
  Keys(w, "{Right}{Ins}");
  EXPECT_EQ(calls, (std::vector<std::string>{"no selection", "0:2", "overwrite"}));
  EXPECT_TRUE(greyed(21));
  std::string path = dir / "hooks.txt";
  calls.clear();
  EXPECT_TRUE(TextWindow::SaveToFile(w, path));
  EXPECT_EQ(calls, (std::vector<std::string>{"saved"}));
  EXPECT_FALSE(TextWindow::IsModified(w));

  // Read-only: no typing, but the program writes.
  TextWindow::SetReadOnly(w, true);
  Keys(w, "x{BS}{Del}{Enter}");
  TextWindow::WriteString(w, "!");
  TextWindow::WriteLn(w);
  TextWindow::WriteString(w, "next");
  EXPECT_EQ(Text(w), (Lines{"ab!", "next"}));
  ui::DestroyMenu(menu);
}

TEST_F(TextWindowTest, FilesLoadAndSaveAndAFailedSaveLosesNothing) {
  ui::HWND w = Make();
  std::string path = dir / "text.kdl";
  std::ofstream(path, std::ios::binary) << "first\r\nsecond\nthird\r\n";
  TextWindow::LoadFile(w, path);
  EXPECT_EQ(Text(w), (Lines{"first", "second", "third"}));
  EXPECT_EQ(Where(w), "0:0");
  Keys(w, "{C-End}{Enter}");
  EXPECT_TRUE(TextWindow::IsModified(w));
  ASSERT_TRUE(TextWindow::SaveToFile(w, path));
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(path), "first\r\nsecond\r\nthird\r\n");  // the empty last line is not written

  // A folder that cannot take the file.
  Keys(w, "x");
  EXPECT_FALSE(TextWindow::SaveToFile(w, dir / "no such folder/t.kdl"));
  EXPECT_TRUE(TextWindow::IsModified(w));

  // A write that fails half way (the file size limit): the old file stays
  // as it was, and so does the modified flag.
  std::string longLine(3000, 'y');
  TextWindow::WriteString(w, longLine);
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved = TextWindow::SaveToFile(w, path);
  bool savedNew = TextWindow::SaveToFile(w, dir / "new.kdl");
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(savedNew);
  EXPECT_TRUE(TextWindow::IsModified(w));
  EXPECT_EQ(read(path), "first\r\nsecond\r\nthird\r\n");
  EXPECT_FALSE(platform::FileExists(dir / "new.kdl"));

  // Too long a line is shortened, with the warning; a missing file leaves
  // the text empty.
  std::ofstream(path, std::ios::binary) << "a\r\n" << std::string(TextWindow::kMaxLineLength + 10, 'z') << "\r\nb\r\n";
  TextWindow::LoadFile(w, path);
  Lines got = Text(w);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].size(), static_cast<size_t>(TextWindow::kMaxLineLength));
  EXPECT_EQ(got[2], "b");
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "Some lines may be shortened!");
  TextWindow::LoadFile(w, dir / "missing.kdl");
  EXPECT_EQ(Text(w), (Lines{""}));
}

TEST_F(TextWindowTest, ASecondViewShowsTheSameLinesAndOutlivesTheFirst) {
  ui::HWND a = Make();
  SetText(a, {"one", "two"});
  ui::HWND b = 0;
  ASSERT_TRUE(TextWindow::CreateView(b, a, host));
  EXPECT_EQ(Where(b), "0:0");
  TextWindow::GotoPosition(b, 1, 3);
  Keys(b, "!");
  Keys(a, "{C-Home}>");
  EXPECT_EQ(Text(a), (Lines{">one", "two!"}));
  EXPECT_EQ(Where(b), "1:4");
  EXPECT_EQ(Where(a), "0:1");
  Keys(a, "{C-End}{S-Up}{Del}");  // the line b's caret is on goes
  EXPECT_EQ(Text(b), (Lines{">one"}));
  EXPECT_EQ(Where(b), "0:4");
  ui::DestroyWindow(a);
  Keys(b, "?");
  EXPECT_EQ(Text(b), (Lines{">one?"}));
}

TEST_F(TextWindowTest, FindingAndReadingLineByLine) {
  ui::HWND w = Make();
  SetText(w, {"MODULE demo;", "task find", "  Find more", "end"});
  TextWindow::GotoPosition(w, 0, 0);
  EXPECT_TRUE(TextWindow::FindText(TextWindow::kMatchCase, w, "Find"));
  EXPECT_EQ(Where(w), "2:6 [2:2-2:6]");
  EXPECT_FALSE(TextWindow::FindText(TextWindow::kMatchCase, w, "Find"));
  EXPECT_EQ(Where(w), "2:6 [2:2-2:6]");  // not found: nothing moves
  TextWindow::GotoPosition(w, 0, 0);
  EXPECT_TRUE(TextWindow::FindText(0, w, "FIND"));
  EXPECT_EQ(Where(w), "1:9 [1:5-1:9]");
  TextWindow::GotoPosition(w, 3, 0);
  EXPECT_TRUE(TextWindow::FindLast(0, w, "find"));
  EXPECT_EQ(Where(w), "2:2 [2:2-2:6]");
  EXPECT_TRUE(TextWindow::FindLast(0, w, "find"));
  EXPECT_EQ(Where(w), "1:5 [1:5-1:9]");

  // The compiler's way through the text: from the start, line by line.
  TextWindow::GotoPosition(w, 0, 0);
  std::vector<std::string> read;
  do {
    std::string line;
    TextWindow::GetLine(w, line);
    read.push_back(line);
  } while (TextWindow::NextLine(w, false));
  EXPECT_EQ(read, (Lines{"MODULE demo;", "task find", "  Find more", "end"}));

  // All lines in one pass, the caret left where it is; a window that is no
  // text window has none.
  TextWindow::GotoPosition(w, 2, 3);
  read.clear();
  TextWindow::ForEachLine(w, [&](std::string_view line) { read.emplace_back(line); });
  EXPECT_EQ(read, (Lines{"MODULE demo;", "task find", "  Find more", "end"}));
  EXPECT_EQ(Where(w), "2:3");
  read.clear();
  TextWindow::ForEachLine(host, [&](std::string_view line) { read.emplace_back(line); });
  EXPECT_TRUE(read.empty());
}

// What a paint draws: each line at the text origin through the paint hook,
// and a selected stretch by the window itself in highlight colours.
TEST_F(TextWindowTest, APaintDrawsTheLinesAndTheSelection) {
  struct Capture : ui::Display {
    std::vector<ui::DrawOp> ops;
    void Draw(ui::HWND, std::vector<ui::DrawOp>&& drawn) override {
      ops.insert(ops.end(), drawn.begin(), drawn.end());
    }
  } capture;
  std::vector<std::string> hooked;
  TextWindow::Options o;
  o.paint = [&](ui::HDC dc, int32_t line, int32_t x, int32_t y, std::string_view text) {
    hooked.push_back(std::to_string(line) + "@" + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::string(text));
    ui::TextOut(dc, x, y, text);
  };
  ui::HWND w = Make(o);
  SetText(w, {"first", "", "third line"});
  TextWindow::GotoPosition(w, 2, 0);
  Keys(w, "{S-Right}{S-Right}");
  ui::AttachDisplay(&capture);
  ui::InvalidateRect(w, nullptr, false);
  ui::PumpMessages();
  ui::AttachDisplay(nullptr);
  EXPECT_EQ(hooked, (std::vector<std::string>{"0@8,0 first"}));
  std::vector<std::string> texts;
  for (const ui::DrawOp& op : capture.ops) {
    if (op.kind == ui::DrawOp::Text) texts.push_back(op.text + "@" + std::to_string(op.rect.left));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"first@8", "th@8", "ird line@22"}));
  bool highlighted = false;
  for (const ui::DrawOp& op : capture.ops) {
    if (op.kind == ui::DrawOp::Fill && op.color == ui::GetSysColor(ui::COLOR_HIGHLIGHT)) {
      highlighted = op.rect.left == 8 && op.rect.right == 22 && op.rect.top == 32;
    }
  }
  EXPECT_TRUE(highlighted);
}

TEST_F(TextWindowTest, TabModeKeepsTabsAndMeasuresAtTheStops) {
  ui::HWND w = Make();
  TextWindow::SetTabMode(w, true);
  GraphicsHelpers::SetTabStops({40});
  Keys(w, "a{Tab}b");
  EXPECT_EQ(Text(w), (Lines{"a\tb"}));
  TextWindow::TextWindowState* s = TextWindow::StateOf(w);
  EXPECT_EQ(s->caretX, 8 + 40 + 7);  // after the stop at 40 and one character
  TextWindow::InsertTabs(2, w);
  EXPECT_EQ(Text(w), (Lines{"a\tb\t\t"}));
}

}  // namespace
