// The program driven through its commands, headless: open a source, type,
// compile, step through the errors, save; with the status bar, the menus
// and the toolbar read back as the user would see them.
#include <gtest/gtest.h>

#include <cstdio>

#include "compiler/WFerrors.h"
#include "ide/EditorOptions.h"
#include "ide/ErrorsDialog.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Caret.h"
#include "winframe/AWindow.h"
#include "winframe/Registry.h"
#include "winframe/WinUtil.h"

namespace {

using Wrenfold::StatusText;
using V = std::vector<int32_t>;

constexpr const char* kFaulty =
    "MODULE Demo;\r\n"
    "\r\n"
    "CLIENT TASK Hello;\r\n"
    "BEGIN\r\n"
    "  foo;\r\n"
    "  bar;\r\n"
    "END Hello;\r\n"
    "END Demo\r\n";

class WrenfoldProgram : public wftest::Program {};

TEST_F(WrenfoldProgram, AtStartOnlyNewAndOpenShow) {
  EXPECT_EQ(ShownButtons(), (V{12, 13}));
  for (int position : {1, 2, 3, 5}) EXPECT_NE(PopupState(position) & ui::MF_GRAYED, 0) << position;
  for (int position : {0, 4, 6}) EXPECT_EQ(PopupState(position) & ui::MF_GRAYED, 0) << position;
  for (ui::UINT id : {14u, 15u, 16u}) EXPECT_NE(MenuState(id) & ui::MF_GRAYED, 0) << id;
  for (int part = 0; part < 5; ++part) EXPECT_EQ(StatusText(part), "");
  EXPECT_EQ(ui::GetWindowText(Wrenfold::FrameHandle()), "Wrenfold");
  std::vector<int32_t> edges;
  std::vector<std::string> texts;
  std::vector<bool> owner;
  ASSERT_TRUE(ui::GetStatusParts(Wrenfold::StatusBar(), edges, texts, owner));
  EXPECT_EQ(edges, (V{160, 176, 208, 244, 276}));
  // Tool tips are the command's string.
  ui::NMTTDISPINFO tip;
  tip.hdr.code = ui::TTN_NEEDTEXT;
  tip.hdr.idFrom = Wrenfold::kCompile;
  WinUtil::ToolTipText(tip);
  std::string text = tip.text;
  if (text.empty()) ui::LoadString(tip.instance, tip.resourceId, text);
  EXPECT_EQ(text, "Compiles current source");
}

// The first start of a program version registers the file types; the
// open command quotes the program file.
TEST_F(WrenfoldProgram, TheFileTypesAreRegisteredWithAQuotedCommand) {
  std::string version;
  Registry::ReadSetting("", "Version", "", version);
  ASSERT_FALSE(version.empty()) << "the program's version was stored at its first start";
  std::string text;
  Registry::ReadString(Registry::kClassesRoot, ".kdl", "", "", text);
  EXPECT_EQ(text, "kdlfile");
  Registry::ReadString(Registry::kClassesRoot, "prjfile\\shell\\open\\command", "", "", text);
  EXPECT_EQ(text, "\"" + Wrenfold::ProgramFile() + "\" \"%1\"");
  EXPECT_EQ(Wrenfold::ProgramFile(), dir / "wrenfold");
  // The stored placement is the default one.
  int32_t x, y, w, h;
  Wrenfold::RegisterFileTypes(x, y, w, h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 300);
}

TEST_F(WrenfoldProgram, OpenTypeCompileStepThroughTheErrorsAndSave) {
  std::string source = dir / "Demo.kdl";
  WriteFile(source, kFaulty);
  Wrenfold::OpenPath(source);
  Pump();
  ASSERT_EQ(SourceWindow::Count(), 1);
  EXPECT_EQ(ShownButtons(), (V{12, 13, 14, 21, 22, 23, 41, 44, 45, 81, 82, 83}));
  EXPECT_EQ(ButtonState(14) & ui::TBSTATE_ENABLED, 0);  // nothing changed yet
  for (int position : {1, 2, 3, 5}) EXPECT_EQ(PopupState(position) & ui::MF_GRAYED, 0) << position;
  EXPECT_EQ(StatusText(0), "Ln: 1 Col: 1");
  EXPECT_EQ(StatusText(1), "");
  EXPECT_EQ(StatusText(2), "INS");

  // Typing marks the text changed.
  ui::HWND text = ActiveText();
  TextWindow::GotoPosition(text, 1, 0);
  Type("// hello");
  EXPECT_EQ(StatusText(0), "Ln: 2 Col: 9");
  EXPECT_EQ(StatusText(1), "#");
  EXPECT_NE(ButtonState(14) & ui::TBSTATE_ENABLED, 0);

  // Compile: the dialog opens on the first error, the caret on it.
  Command(Wrenfold::kCompile);
  ASSERT_EQ(WFerrors::Count(), 2);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(ui::GetWindowText(dialog), "Error... (1/2)");
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, ErrorsDialog::kMessageText)), WFerrors::Entry(0).message);
  EXPECT_EQ(Caret(text), (std::pair<int32_t, int32_t>{4, 2}));
  EXPECT_EQ(StatusText(0), "Ln: 5 Col: 3");
  EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ErrorsDialog::kFindNext)));

  ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kFindNext, 0);
  Pump();
  EXPECT_EQ(ui::GetWindowText(dialog), "Error... (2/2)");
  EXPECT_EQ(Caret(text), (std::pair<int32_t, int32_t>{5, 2}));
  EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ErrorsDialog::kFindNext)));
  // After the last one the text stays and the window gets the focus.
  std::string shown = ui::GetWindowText(ui::GetDlgItem(dialog, ErrorsDialog::kMessageText));
  ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kFindNext, 0);
  Pump();
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, ErrorsDialog::kMessageText)), shown);

  // Save by its key, Ctrl+S: the file holds the typed text, the "#" goes.
  ui::SetKeyState(ui::VK_CONTROL, true);
  ui::MSG key;
  key.hwnd = text;
  key.message = ui::WM_KEYDOWN;
  key.wParam = 'S';
  EXPECT_TRUE(AWindow::TranslateAccelerator(key, Wrenfold::Frame()->accelerators, Wrenfold::FrameHandle()));
  ui::SetKeyState(ui::VK_CONTROL, false);
  Pump();
  EXPECT_EQ(StatusText(1), "");
  EXPECT_EQ(ButtonState(14) & ui::TBSTATE_ENABLED, 0);
  EXPECT_NE(ReadFile(source).find("MODULE Demo;\r\n// hello\r\n"), std::string::npos);

  // "Cancel" empties the list; the last window closing empties the bar.
  ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kCancel, 0);
  Pump();
  EXPECT_EQ(ErrorsDialog::Window(), 0u);
  EXPECT_EQ(WFerrors::Count(), 0);
  Command(Wrenfold::kCloseAll);
  EXPECT_EQ(SourceWindow::Count(), 0);
  EXPECT_EQ(ShownButtons(), (V{12, 13}));
  EXPECT_EQ(StatusText(0), "");
}

// The dialog shows the compiler's messages exactly as kdlc prints them.
TEST_F(WrenfoldProgram, TheDialogAndKdlcShowOneText) {
  std::string source = dir / "Demo.kdl";
  WriteFile(source, "MODULE Demo;\r\nTASK T;\r\nBEGIN\r\n  IF x y;\r\nEND T;\r\nEND Wrong\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  Command(Wrenfold::kCompile);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  std::vector<std::string> shown;
  for (int i = 0; i < WFerrors::Count(); ++i) {
    shown.push_back(ui::GetWindowText(ui::GetDlgItem(dialog, ErrorsDialog::kMessageText)));
    ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kFindNext, 0);
    Pump();
  }
  ASSERT_GE(shown.size(), 2u);
  std::string command = std::string(VARN_BINARY_DIR) + "/tools/kdlc '" + source + "' 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> printed;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    size_t at = line.find(": Error ");
    ASSERT_NE(at, std::string::npos) << line;
    printed.push_back(line.substr(line.find(": ", at + 8) + 2));
  }
  ::pclose(p);
  EXPECT_EQ(shown, printed);
}

// A source whose first token is wrong has its error at line 0, column 0:
// the dialog shows it at once.
TEST_F(WrenfoldProgram, AnErrorAtTheStartIsShown) {
  std::string source = dir / "M.kdl";
  WriteFile(source, "module M;\r\nEND M\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  Command(Wrenfold::kCompile);
  ASSERT_GE(WFerrors::Count(), 1);
  ASSERT_EQ(WFerrors::Entry(0).line, 0);
  ASSERT_EQ(WFerrors::Entry(0).column, 0);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(ErrorsDialog::Current(), 0);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, ErrorsDialog::kMessageText)), WFerrors::Entry(0).message);
  EXPECT_FALSE(WFerrors::Entry(0).message.empty());
}

// An error inside an imported module puts the caret into the imported
// file's window; the importing window keeps its caret.
TEST_F(WrenfoldProgram, AnImportedErrorMovesTheCaretInItsOwnWindow) {
  std::string lib = dir / "Lib.kdl";  // the source folder is the program's folder
  WriteFile(lib, "MODULE Lib;\r\nTASK Bad;\r\nBEGIN\r\n  foo;\r\nEND Bad;\r\nEND Lib\r\n");
  std::string main = dir / "Main.kdl";
  WriteFile(main, "MODULE Main;\r\nIMPORT Lib;\r\nTASK T;\r\nBEGIN\r\n  bar;\r\nEND T;\r\nEND Main\r\n");
  Wrenfold::OpenPath(main);
  Pump();
  ui::HWND mainChild = SourceWindow::ActiveChild();
  ui::HWND mainText = ActiveText();
  Command(Wrenfold::kCompile);
  ASSERT_GE(WFerrors::Count(), 1);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  int imported = -1;
  for (int i = 0; i < WFerrors::Count(); ++i)
    if (WFerrors::Entry(i).file != main) imported = i;
  ASSERT_GE(imported, 0) << "the import's error is listed with its file";
  EXPECT_EQ(WFerrors::Entry(imported).file, lib);
  for (int step = 0; step < 20 && ErrorsDialog::Current() != imported; ++step) {
    ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kFindNext, 0);
    Pump();
  }
  ASSERT_EQ(ErrorsDialog::Current(), imported);
  ui::HWND libChild = SourceWindow::ChildOf(lib);
  ASSERT_NE(libChild, 0u);
  EXPECT_EQ(SourceWindow::ActiveChild(), libChild);
  EXPECT_EQ(Caret(SourceWindow::TextOf(libChild)),
            (std::pair<int32_t, int32_t>{WFerrors::Entry(imported).line, WFerrors::Entry(imported).column}));
  EXPECT_NE(Caret(mainText).first, WFerrors::Entry(imported).line);
  EXPECT_EQ(ErrorsDialog::SourceChild(), mainChild);
}

// The close prompt keeps its question with a long file name; Cancel keeps
// the window, No closes it unsaved.
TEST_F(WrenfoldProgram, TheClosePromptAsksItsQuestion) {
  std::string source = dir / "a_module_with_a_rather_long_descriptive_name_Lists.kdl";
  WriteFile(source, "MODULE Lists;\r\nEND Lists\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  Type("x");
  ui::HWND child = SourceWindow::ActiveChild();
  boxes.answers.push_back(platform::BoxAnswer::Cancel);
  ui::SendMessage(child, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find("Do you want to save the changes?"), std::string::npos) << boxes.shown[0].text;
  EXPECT_NE(boxes.shown[0].text.find("name_Lists.kdl has changed!"), std::string::npos) << boxes.shown[0].text;
  EXPECT_TRUE(ui::IsWindow(child));

  // Closing the frame: the prompt is cancelled, the frame stays.
  boxes.answers.push_back(platform::BoxAnswer::Cancel);
  ui::SendMessage(Wrenfold::FrameHandle(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(ui::IsWindow(Wrenfold::FrameHandle()));
  EXPECT_TRUE(ui::IsWindow(child));

  boxes.answers.push_back(platform::BoxAnswer::No);
  ui::SendMessage(child, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(ui::IsWindow(child));
  EXPECT_EQ(ReadFile(source), "MODULE Lists;\r\nEND Lists\r\n");
}

TEST_F(WrenfoldProgram, OpeningAnOpenFileActivatesItWithoutReloading) {
  std::string a = dir / "A.kdl", b = dir / "B.kdl";
  WriteFile(a, "MODULE A;\r\nEND A\r\n");
  WriteFile(b, "MODULE B;\r\nEND B\r\n");
  Wrenfold::OpenPath(a);
  Type("changed ");
  Wrenfold::OpenPath(b);
  Pump();
  ASSERT_EQ(SourceWindow::Count(), 2);
  Wrenfold::OpenPath(a);
  Pump();
  EXPECT_EQ(SourceWindow::Count(), 2);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), a);
  std::string line;
  TextWindow::GotoPosition(ActiveText(), 0, 0);
  TextWindow::GetLine(ActiveText(), line);
  EXPECT_EQ(line, "changed MODULE A;");
  EXPECT_EQ(StatusText(1), "#");
}

// Two views of one text: closing one never asks; closing the last asks.
TEST_F(WrenfoldProgram, DuplicateViews) {
  std::string a = dir / "A.kdl";
  WriteFile(a, "MODULE A;\r\nEND A\r\n");
  Wrenfold::OpenPath(a);
  Type("x");
  Command(Wrenfold::kDuplicate);
  ASSERT_EQ(SourceWindow::Count(), 2);
  ui::HWND second = SourceWindow::ActiveChild();
  ui::SendMessage(second, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(boxes.shown.empty());
  ASSERT_EQ(SourceWindow::Count(), 1);
  boxes.answers.push_back(platform::BoxAnswer::Yes);
  ui::SendMessage(SourceWindow::ActiveChild(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(SourceWindow::Count(), 0);
  EXPECT_EQ(ReadFile(a), "xMODULE A;\r\nEND A\r\n");

  // The first window closing first: the view keeps the text and paints it.
  Wrenfold::OpenPath(a);
  Pump();
  ui::HWND first = SourceWindow::ActiveChild();
  Command(Wrenfold::kDuplicate);
  ui::HWND view = SourceWindow::ActiveChild();
  ASSERT_NE(view, first);
  ui::SendMessage(first, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  ASSERT_EQ(SourceWindow::Count(), 1);
  ui::InvalidateRect(SourceWindow::TextOf(view), nullptr, true);
  Pump();
  std::string line;
  TextWindow::GotoPosition(SourceWindow::TextOf(view), 0, 0);
  TextWindow::GetLine(SourceWindow::TextOf(view), line);
  EXPECT_EQ(line, "xMODULE A;");
}

TEST_F(WrenfoldProgram, TheCompileSwitchesExcludeEachOther) {
  std::string a = dir / "A.kdl";
  WriteFile(a, "MODULE A;\r\nEND A\r\n");
  Wrenfold::OpenPath(a);
  Pump();
  Command(Wrenfold::kSkipDebug);
  EXPECT_TRUE(EditorOptions::SkipDebug());
  EXPECT_NE(MenuState(45) & ui::MF_CHECKED, 0);
  EXPECT_NE(ButtonState(45) & ui::TBSTATE_PRESSED, 0);
  Command(Wrenfold::kIncludeDebug);
  EXPECT_TRUE(EditorOptions::IncludeDebug());
  EXPECT_FALSE(EditorOptions::SkipDebug());
  EXPECT_NE(MenuState(44) & ui::MF_CHECKED, 0);
  EXPECT_EQ(MenuState(45) & ui::MF_CHECKED, 0);
  EXPECT_NE(ButtonState(44) & ui::TBSTATE_PRESSED, 0);
  EXPECT_EQ(ButtonState(45) & ui::TBSTATE_PRESSED, 0);
  Command(Wrenfold::kSkipDebug);
  EXPECT_FALSE(EditorOptions::IncludeDebug());
  EXPECT_EQ(MenuState(44) & ui::MF_CHECKED, 0);
  // A clean compile writes the module file beside the source.
  platform::CreateFolder(dir / "System");
  Command(Wrenfold::kCompile);
  EXPECT_EQ(WFerrors::Count(), 0);
  EXPECT_EQ(ErrorsDialog::Window(), 0u);
  EXPECT_TRUE(platform::FileExists(dir / "System/A.vvm"));
}

// A compile leaves caret and view where they were, in a long text too
// (whose scroll bar counts thousandths).
TEST_F(WrenfoldProgram, ACompileKeepsCaretAndView) {
  platform::CreateFolder(dir / "System");
  for (int lines : {300, 70000}) {
    std::string source = dir / ("L" + std::to_string(lines) + ".kdl");
    std::string text = "MODULE L" + std::to_string(lines) + ";\r\n";
    for (int i = 0; i < lines; ++i) text += "// line " + std::to_string(i) + "\r\n";
    text += "END L" + std::to_string(lines) + "\r\n";
    WriteFile(source, text);
    Wrenfold::OpenPath(source);
    Pump();
    ui::HWND window = ActiveText();
    int32_t first = lines / 3 + 7;
    TextWindow::GotoPosition(window, first + 5, 3);
    for (int i = 0; TextWindow::FirstVisibleLine(window) < first && i < lines; ++i)
      ui::SendMessage(window, ui::WM_VSCROLL, ui::SB_LINEDOWN, 0);
    for (int i = 0; TextWindow::FirstVisibleLine(window) > first && i < lines; ++i)
      ui::SendMessage(window, ui::WM_VSCROLL, ui::SB_LINEUP, 0);
    ASSERT_EQ(TextWindow::FirstVisibleLine(window), first);
    Command(Wrenfold::kCompile);
    EXPECT_EQ(WFerrors::Count(), 0) << lines;
    EXPECT_EQ(TextWindow::FirstVisibleLine(window), first) << lines;
    EXPECT_EQ(Caret(window), (std::pair<int32_t, int32_t>{first + 5, 3})) << lines;
  }
}

TEST_F(WrenfoldProgram, AnUntitledWindowIsNotCompiled) {
  Command(Wrenfold::kCompile);  // none at all
  ui::HWND text = SourceWindow::OpenGenerated(dir / "X.def", "X.def");
  ASSERT_NE(text, 0u);
  Pump();
  TextWindow::WriteString(text, "module broken");
  Command(Wrenfold::kCompile);
  EXPECT_EQ(WFerrors::Count(), 0);
  EXPECT_EQ(ErrorsDialog::Window(), 0u);
  EXPECT_TRUE(boxes.shown.empty());
}

// A compile that cannot write its module file (no "System" folder beside
// the source) says so on screen; once the folder is there it writes.
TEST_F(WrenfoldProgram, ACompileThatCannotWriteItsModuleSaysSo) {
  std::string source = dir / "Clean.kdl";
  WriteFile(source, "MODULE Clean;\r\nCLIENT TASK Hello;\r\nBEGIN\r\nEND Hello;\r\nEND Clean\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  Command(Wrenfold::kCompile);
  EXPECT_EQ(WFerrors::Count(), 0);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "The destination file '" + dir / "System/Clean.vvm" + "' could not be created!");
  EXPECT_FALSE(platform::FileExists(dir / "System/Clean.vvm"));
  ASSERT_TRUE(platform::CreateFolder(dir / "System"));
  Command(Wrenfold::kCompile);
  EXPECT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(platform::FileExists(dir / "System/Clean.vvm"));
}

// With errors present, Find next passes the warnings over: the caption
// counts the errors alone, so the last error reads n/n.
TEST_F(WrenfoldProgram, TheErrorsCaptionCountsWhatFindNextReaches) {
  std::string source = dir / "Mixed.kdl";
  WriteFile(source,
            "MODULE Mixed;\r\nTASK Quiet %unused;\r\nBEGIN\r\nEND Quiet;\r\n"
            "CLIENT TASK Hello;\r\nBEGIN\r\n  foo;\r\nEND Hello;\r\nEND Mixed\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  Command(Wrenfold::kCompile);
  ASSERT_EQ(WFerrors::Count(), 2);
  ASSERT_GE(WFerrors::Entry(0).number, WFerrors::kFirstWarning);  // the warning comes first
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(ui::GetWindowText(dialog), "Error... (1/1)");
  EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, ErrorsDialog::kFindNext)));
}

// Settings: written at the frame's close, read at the next start; colours
// as text, a text that is no number reads as black.
TEST_F(WrenfoldProgram, SettingsLiveInTheProgramKey) {
  EditorOptions::Current().author = "Ada";
  EditorOptions::Current().colours[EditorOptions::kStrings] = 0x123456;
  EditorOptions::Current().useColour = false;
  ui::SendMessage(Wrenfold::FrameHandle(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_FALSE(ui::IsWindow(Wrenfold::FrameHandle()));
  std::string text;
  Registry::ReadSetting("Colors", "Strings", "", text);
  EXPECT_EQ(text, "123456");
  Registry::ReadSetting("Colors", "Variables", "", text);
  EXPECT_EQ(text, "0");
  Registry::ReadSetting("Colors", "Use color", "", text);
  EXPECT_EQ(text, "No");
  Registry::WriteSetting("Colors", "Keywords", "xyz");
  EditorOptions::Load();
  EXPECT_EQ(EditorOptions::Current().author, "Ada");
  EXPECT_EQ(EditorOptions::Current().colours[EditorOptions::kKeywords], 0u);
  EXPECT_EQ(EditorOptions::Current().colours[EditorOptions::kStrings], 0x123456u);
  EXPECT_EQ(EditorOptions::Current().colours[EditorOptions::kErrors], 0xFFu);
  EXPECT_FALSE(EditorOptions::Current().useColour);
}

class WrenfoldWithArgument : public wftest::Program {
  void BeforeStart() override {
    std::string path = dir / "my file.kdl";
    WriteFile(path, "MODULE M;\r\nEND M\r\n");
    arguments = "\"" + path + "\" ignored";
  }
};

TEST_F(WrenfoldWithArgument, TheFileNamedOnTheCommandLineOpens) {
  ASSERT_EQ(SourceWindow::Count(), 1);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), dir / "my file.kdl");
  EXPECT_EQ(ui::GetWindowText(SourceWindow::ActiveChild()), dir / "my file.kdl");
}

}  // namespace
