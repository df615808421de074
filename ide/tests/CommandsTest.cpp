// The program's other commands, headless: Open through its chooser, New
// module, Save As, Save failures, the options sheet with Cancel, the
// Errors dialog's "&Compile", the context menu's "Open...", a second
// instance, and the line painter's colours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "compiler/WFerrors.h"
#include "compiler/WFwriter.h"
#include "ide/EditorOptions.h"
#include "ide/ErrorsDialog.h"
#include "ide/SyntaxColour.h"
#include "ide/model/LineColours.h"
#include "ide/tests/ColourLines.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Gdi.h"
#include "winframe/Dialog.h"
#include "winframe/Message.h"
#include "winframe/RecentFiles.h"

namespace {

using Wrenfold::StatusText;

// The fixture for all the tests below. What it adds to wftest::Program are two ways to work
// dialogs without a user: one presses a control by its number, the other finds a dialog or sheet
// page that is open by its template's name.
class Commands : public wftest::Program {
 protected:
  // The click is sent, not posted, so the dialog has dealt with it when this returns. The options
  // test relies on that: it reads the settings on the very next line, without a Pump between.
  static void Click(ui::HWND dialog, int id) { ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_CLICK, 0, 0); }
  // Gives the first match in the list of open dialogs, or nullptr when none has that template. A
  // scripted answer to a sheet is handed the sheet's window only, so its pages have to be looked
  // up here.
  static Dialog::DialogBox* OpenDialog(std::string_view name) {
    for (Dialog::DialogBox* d : Dialog::OpenDialogs())
      if (d->templateName == name) return d;
    return nullptr;
  }
};

TEST_F(Commands, OpenAsksForTheFileOnce) {
  std::string a = dir / "A.kdl";
  WriteFile(a, "MODULE A;\r\nEND A\r\n");
  std::string offered;
  // The answer has to be in place before the command is sent, as the chooser opens and is answered
  // while the command runs. Returning true stands for OK, with the path left in the request.
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    offered = r.directory + "|" + r.path;
    EXPECT_EQ(r.filters.size(), 2u);
    r.path = a;
    return true;
  });
  Command(Wrenfold::kOpen);
  ASSERT_EQ(SourceWindow::Count(), 1);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), a);
  EXPECT_NE(offered.find("*.prj"), std::string::npos) << offered;
  std::string recent;
  ASSERT_TRUE(RecentFiles::Get(1, recent));
  EXPECT_EQ(recent, a);
  // A recent entry opens again once its window is closed.
  Command(Wrenfold::kCloseAll);
  // The same number as in RecentFiles::Get(1): the recent entries are commands numbered by their
  // place in the list. Without the kCloseAll before it, the count of 1 would hold even if nothing
  // opened.
  Command(1);
  EXPECT_EQ(SourceWindow::Count(), 1);
}

// At namespace scope because the project opener that fills it is a lambda without captures.
std::string openedProject;

TEST_F(Commands, AProjectClosesTheSourcesAndGoesToTheProjectOpener) {
  std::string a = dir / "A.kdl", project = dir / "Shop.prj";
  WriteFile(a, "MODULE A;\r\nEND A\r\n");
  WriteFile(project, "A.kdl\r\nINCLUDE: \r\n");
  Wrenfold::InstallProjectOpener([](std::string_view path) { openedProject = path; });
  Wrenfold::OpenPath(a);
  Wrenfold::OpenPath(project);
  Pump();
  // Taken out before the checks, since a failing ASSERT leaves the test at once and the opener
  // would stay installed for the tests after it.
  Wrenfold::InstallProjectOpener(nullptr);
  EXPECT_EQ(SourceWindow::Count(), 0);
  EXPECT_EQ(openedProject, project);
  std::string recent;
  ASSERT_TRUE(RecentFiles::Get(1, recent));
  EXPECT_EQ(recent, project);
}

TEST_F(Commands, NewModuleAsksBeforeOverwriting) {
  // Scripts the name dialog: fill field 200, tell the dialog of the change, press OK. The
  // EN_CHANGE is sent by hand so that the dialog learns of the name before OK. The inner lambda
  // copies the pointer, as it runs only when the command opens the dialog, after answerName has
  // returned; the name must therefore live that long, as a literal does.
  auto answerName = [](const char* name) {
    ui::ScriptDialogAnswer([name](ui::HWND d) {
      ui::SetWindowText(ui::GetDlgItem(d, 200), name);
      ui::SendMessage(d, ui::WM_COMMAND, ui::MAKEWPARAM(200, ui::EN_CHANGE), 0);
      ui::SendMessage(ui::GetDlgItem(d, ui::IDOK), ui::BM_CLICK, 0, 0);
    });
  };
  std::string existing = dir / "Old.kdl";  // the source folder is the program's
  WriteFile(existing, "keep me\r\n");
  answerName("Old");
  // Queued before the command, which takes the answer as soon as it asks. After No the old file
  // must keep its bytes and no window may open.
  boxes.answers.push_back(platform::BoxAnswer::No);
  Command(Wrenfold::kNewModule);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Overwrite existing file \"" + existing + "\"?");
  EXPECT_EQ(SourceWindow::Count(), 0);
  EXPECT_EQ(ReadFile(existing), "keep me\r\n");

  answerName("Fresh");
  EditorOptions::Current().author = "Ada";
  Command(Wrenfold::kNewModule);
  ASSERT_EQ(SourceWindow::Count(), 1);
  std::string fresh = dir / "Fresh.kdl";
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), fresh);
  EXPECT_TRUE(SourceWindow::IsNamed(SourceWindow::ActiveChild()));
  EXPECT_NE(ReadFile(fresh).find("MODULE Fresh;"), std::string::npos);
#if defined(VARN_HAVE_WRENFOLD_CORE)
  // The code templates' header, the author from the settings, the caret
  // on the remarks line.
  EXPECT_EQ(ReadFile(fresh).find("// Name:     Fresh\r\n"), 0u) << ReadFile(fresh);
  EXPECT_NE(ReadFile(fresh).find("// Author:   Ada\r\n"), std::string::npos) << ReadFile(fresh);
  // Line and column count from 0, so this is the sixth line. Column 13 is where the header's
  // values begin: "// Name:     " and "// Author:   " are both 13 characters long.
  EXPECT_EQ(Caret(ActiveText()), (std::pair<int32_t, int32_t>{5, 13}));
#endif
  EXPECT_EQ(StatusText(1), "");
}

TEST_F(Commands, SaveAsNamesTheWindowAndAReadOnlyFileKeepsItOpen) {
  // A generated window has a path to propose but does not count as named, which is why the first
  // kSave below goes to the chooser instead of writing X.def.
  ui::HWND text = SourceWindow::OpenGenerated(dir / "X.def", "X.def");
  ASSERT_NE(text, 0u);
  TextWindow::WriteString(text, "DEFINITION MODULE X;");
  std::string target = dir / "X2.def";
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    r.path = target;
    return true;
  });
  Command(Wrenfold::kSave);  // not named: Save As
  ui::HWND child = SourceWindow::ActiveChild();
  EXPECT_EQ(ui::GetWindowText(child), target);
  EXPECT_EQ(ReadFile(target), "DEFINITION MODULE X;\r\n");

  // The file cannot be replaced any more (a folder took its name).
  ASSERT_EQ(std::remove(target.c_str()), 0);
  // A folder under the file's name makes the write fail for every user; taking away write
  // permission would not stop a test run as root.
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  // Changes the text, so that closing the window later has something to ask about.
  Type("more ");
  Command(Wrenfold::kSave);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "File could not be saved, it may be read-only!\r\nUse Save-As to save the file.");
  // Yes to saving on close. The save fails again on the folder, so the window has to stay open
  // with its text and the same message has to come up once more.
  boxes.answers.push_back(platform::BoxAnswer::Yes);
  ui::SendMessage(child, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();
  EXPECT_TRUE(ui::IsWindow(child));
  EXPECT_EQ(boxes.shown.back().text, "File could not be saved, it may be read-only!\r\nUse Save-As to save the file.");
}

TEST_F(Commands, TheOptionsSheetAppliesAtOnceAndCancelPutsBack) {
  // A copy, not a reference: the sheet changes the current settings in place, and they are
  // compared with these afterwards.
  EditorOptions::Settings before = EditorOptions::Current();
  std::string fontBefore = RecentFiles::CurrentFont().lfFaceName;
  ui::ScriptChooserAnswer([](ui::ChooserRequest& r) {
    EXPECT_EQ(r.kind, ui::ChooserKind::Color);
    EXPECT_EQ(r.color, 0xFF0000u);  // the keyword colour offered
    r.color = 0x123456;
    return true;
  });
  bool appliedAtOnce = false, colourOff = false;
  std::string author;
  // Runs while the sheet is open inside Command(kOptions). What the page did at once is noted in
  // locals here, because Cancel at the end undoes it before Command returns.
  ui::ScriptDialogAnswer([&](ui::HWND sheet) {
    Dialog::DialogBox* page = OpenDialog("EDITOR");
    ASSERT_NE(page, nullptr);
    ui::HWND p = Dialog::Window(*page);
    author = ui::GetWindowText(ui::GetDlgItem(p, 200));
    // Button 210 opens the colour chooser, which the script above answers with 0x123456 before the
    // click returns.
    Click(p, 210);
    appliedAtOnce = EditorOptions::Current().colours[EditorOptions::kKeywords] == 0x123456;
    Click(p, 209);
    colourOff = !EditorOptions::Current().useColour;
    Click(p, 249);  // the ANSI font
    Click(sheet, ui::IDCANCEL);
  });
  Command(Wrenfold::kOptions);
  EXPECT_TRUE(appliedAtOnce);
  EXPECT_TRUE(colourOff);
  EXPECT_EQ(author, before.author);
  EXPECT_EQ(EditorOptions::Current().colours[EditorOptions::kKeywords], 0xFF0000u);
  EXPECT_TRUE(EditorOptions::Current().useColour);
  EXPECT_EQ(EditorOptions::Current().fontName, before.fontName);
  EXPECT_EQ(RecentFiles::CurrentFont().lfFaceName, fontBefore);

  // OK keeps what was set.
  ui::ScriptDialogAnswer([&](ui::HWND sheet) {
    ui::HWND p = Dialog::Window(*OpenDialog("EDITOR"));
    ui::SetWindowText(ui::GetDlgItem(p, 200), "Grace");
    Click(p, 249);
    Click(sheet, ui::IDOK);
  });
  Command(Wrenfold::kOptions);
  EXPECT_EQ(EditorOptions::Current().author, "Grace");
  EXPECT_EQ(EditorOptions::Current().fontName, "");
}

TEST_F(Commands, TheDialogsCompileButtonCompilesTheSourceAgain) {
  std::string lib = dir / "Lib.kdl";
  WriteFile(lib, "MODULE Lib;\r\nTASK Bad;\r\nBEGIN\r\n  foo;\r\nEND Bad;\r\nEND Lib\r\n");
  std::string main = dir / "Main.kdl";
  // Main has no error of its own; it imports Lib, whose task calls an unknown foo, so compiling
  // Main lists an error that belongs to Lib's file.
  WriteFile(main, "MODULE Main;\r\nIMPORT Lib;\r\nEND Main\r\n");
  Wrenfold::OpenPath(main);
  Pump();
  ui::HWND mainChild = SourceWindow::ActiveChild();
  Command(Wrenfold::kCompile);
  ui::HWND dialog = ErrorsDialog::Window();
  ASSERT_NE(dialog, 0u);
  // Stepping moved into Lib's window; "&Compile" still compiles Main.
  while (ErrorsDialog::Current() >= 0 && WFerrors::Entry(ErrorsDialog::Current()).file != lib &&
         ui::IsWindowEnabled(ui::GetDlgItem(dialog, ErrorsDialog::kFindNext))) {
    // Steps until the current error lies in Lib.kdl. The loop also ends when no error is current
    // (below 0) or when Find Next is disabled, so it cannot run on past the last error.
    ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kFindNext, 0);
    Pump();
  }
  WriteFile(lib, "MODULE Lib;\r\nEND Lib\r\n");
  ui::SendMessage(dialog, ui::WM_COMMAND, ErrorsDialog::kCompile, 0);
  Pump();
  // The empty error list alone could also come from compiling the corrected Lib. That Main's
  // window is active again shows which source was compiled.
  EXPECT_EQ(SourceWindow::ActiveChild(), mainChild);
  EXPECT_EQ(WFerrors::Count(), 0);
  EXPECT_EQ(ErrorsDialog::Window(), 0u);
}

TEST_F(Commands, TheContextMenuOpensTheImportedModule) {
  WriteFile(dir / "Lists.kdl", "MODULE Lists;\r\nTASK Sort(x);\r\nEND Lists\r\n");
  std::string main = dir / "Main.kdl";
  WriteFile(main, "MODULE Main;\r\nIMPORT Lists;\r\nIMPORT Lists, Sets;\r\n  Lists.Sort(x)\r\nEND Main\r\n");
  Wrenfold::OpenPath(main);
  Pump();
  ui::HWND mainChild = SourceWindow::ActiveChild();
  ui::HWND text = ActiveText();
  // A right click on the word the caret stands in.
  auto rightClickAtCaret = [&] {
    // Read anew at each click, since GotoPosition moves the caret in between. One pixel right and
    // down puts the click inside the character after the caret and not on its edge; the
    // coordinates travel as two 16-bit halves of one parameter.
    const ui::RECT caret = ui::GetCaretInfo().rect;
    ui::SendMessage(text, ui::WM_RBUTTONDOWN, 0,
                    ui::MAKELPARAM(static_cast<uint16_t>(caret.left + 1), static_cast<uint16_t>(caret.top + 1)));
  };
  // "Lists," with its comma names no file: nothing opens.
  TextWindow::GotoPosition(text, 2, 3);
  ui::ScriptMenuAnswer(Wrenfold::kOpenImport);
  rightClickAtCaret();
  Pump();
  EXPECT_EQ(SourceWindow::Count(), 1);
  // Column 3 lies within the word IMPORT itself (columns 0 to 5), so the module's name is taken
  // from what follows on the line. "Lists;" is found with its semicolon, unlike "Lists," above.
  TextWindow::GotoPosition(text, 1, 3);
  ui::ScriptMenuAnswer(Wrenfold::kOpenImport);
  rightClickAtCaret();
  Pump();
  ASSERT_EQ(SourceWindow::Count(), 2);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), dir / "Lists.kdl");
  // A call opens the module at the task.
  Message::ActivateMdiChild(mainChild);
  // Column 4 lies in "Lists" of "  Lists.Sort(x)" (columns 2 to 6). The command is sent without
  // the menu this time and goes by the caret.
  TextWindow::GotoPosition(text, 3, 4);
  Command(Wrenfold::kOpenImport);
  ui::HWND lists = ActiveText();
  EXPECT_EQ(Caret(lists), (std::pair<int32_t, int32_t>{1, 12}));  // after "Sort(x)"
}

TEST_F(Commands, ASecondInstanceOnlyBringsTheFirstForward) {
  std::string program = std::string(VARN_BINARY_DIR) + "/ide/wrenfold";
  if (!platform::FileExists(program)) GTEST_SKIP() << "no program " << program;
  std::string file = dir / "A.kdl";
  WriteFile(file, "MODULE A;\r\nEND A\r\n");
  // The first instance is minimised: the second one restores it.
  ui::ShowWindow(Wrenfold::FrameHandle(), ui::SW_MINIMIZE);
  ASSERT_TRUE(ui::IsIconic(Wrenfold::FrameHandle()));
  std::atomic<bool> done{false};
  int status = -1;
  // std::system blocks until the second program ends, so it runs on a thread while this one keeps
  // the first instance's messages going; otherwise the first could not answer. Only done is shared
  // while both run: status is read after the join.
  std::thread second([&] {
    status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' '" + file + "'").c_str());
    done = true;
  });
  while (!done) {
    ui::PumpMessages();
    ui::Loop().RunOnce(10);
  }
  second.join();
  EXPECT_EQ(status, 0);
  Pump();
  EXPECT_FALSE(ui::IsIconic(Wrenfold::FrameHandle()));
  // The file named on the second command line is not opened in the first instance.
  EXPECT_EQ(SourceWindow::Count(), 0);
}

// The listing switch with its check mark, and the definition window in the
// source file's folder.
TEST_F(Commands, TheListingAndTheDefinitionGoIntoNewWindows) {
  std::string sub = dir / "src";
  platform::CreateFolder(sub);
  platform::CreateFolder(sub + "/System");
  std::string source = sub + "/Shop.kdl";
  WriteFile(source, "// The shop.\r\nMODULE Shop;\r\n// Sells.\r\nCLIENT TASK Sell @db;\r\nBEGIN\r\nEND Sell;\r\nEND Shop\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  ui::HWND shop = SourceWindow::ActiveChild();
  Command(Wrenfold::kListing);
  EXPECT_TRUE(WFwriter::Listing());
  Command(Wrenfold::kCompile);
  EXPECT_EQ(WFerrors::Count(), 0);
  ASSERT_EQ(SourceWindow::Count(), 2);
  // The switch is kept by the program, not by the window, so it is turned off again before the
  // rest of the test.
  Command(Wrenfold::kListing);
  EXPECT_FALSE(WFwriter::Listing());
  ui::HWND found = 0;
  // Goes through the windows beside the source. The enumeration also meets windows that are no
  // source windows, for which TextOf gives 0. Returning true goes on to the end, so the last match
  // would win; the count of 2 above leaves just one.
  ui::EnumChildWindows(ui::GetParent(shop), [&](ui::HWND w) {
    if (w != shop && SourceWindow::TextOf(w) != 0) found = w;
    return true;
  });
  ASSERT_NE(found, 0u);
  EXPECT_EQ(ui::GetWindowText(found), sub + "/System/Shop.vvm");
  EXPECT_FALSE(SourceWindow::IsNamed(found));
  ui::HWND text = SourceWindow::TextOf(found);
  TextWindow::GotoPosition(text, 0, 0);
  std::string line;
  TextWindow::GetLine(text, line);
  EXPECT_FALSE(line.empty());
  ui::SendMessage(found, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  Pump();

  Message::ActivateMdiChild(shop);
  Command(Wrenfold::kWriteDefinition);
  ui::HWND def = SourceWindow::ActiveChild();
  ASSERT_NE(def, shop);
  EXPECT_EQ(ui::GetWindowText(def), "Shop.def");
  EXPECT_EQ(SourceWindow::PathOf(def), sub + "/Shop.def");
  EXPECT_FALSE(SourceWindow::IsNamed(def));
  TextWindow::GotoPosition(SourceWindow::TextOf(def), 0, 0);
  std::string all, l;
  // GetLine reads the line the caret is on, so the walk starts at 0, 0 and NextLine moves the
  // caret until there is no further line. Reading before moving takes in the first line and the
  // last.
  do {
    TextWindow::GetLine(SourceWindow::TextOf(def), l);
    all += l + "\n";
  } while (TextWindow::NextLine(SourceWindow::TextOf(def), true));
  EXPECT_NE(all.find("DEFINITION MODULE Shop;"), std::string::npos) << all;
  EXPECT_NE(all.find("CLIENT TASK Sell @db;"), std::string::npos) << all;
}

// What the painter draws: pieces with their colours.
TEST_F(Commands, ThePainterDrawsPiecesInTheirColours) {
  ui::HDC dc = ui::CreateRecordingDC();
  ui::SetTextColor(dc, 0x000001);  // the window's normal colour
  WFerrors::Reset();
  WFerrors::SetSourceFile("F.kdl");
  WFerrors::Add(13, 0, 3, 1);
  // Paints one line and gives its texts with their colours. One drawing step may hold several
  // coloured pieces, so each is broken up first, and steps that draw no text are dropped.
  auto ops = [&](int32_t line, std::string_view text) {
    SyntaxColour::PaintLine(dc, "F.kdl", line, 8, 0, text);
    std::vector<ui::DrawOp> steps;
    for (const ui::DrawOp& op : ui::TakeDrawing(dc)) ui::TextPieceSteps(op, steps);
    std::vector<std::pair<std::string, ui::COLORREF>> out;
    for (const ui::DrawOp& op : steps)
      if (op.kind == ui::DrawOp::Text) out.emplace_back(op.text, op.color);
    return out;
  };
  using O = std::vector<std::pair<std::string, ui::COLORREF>>;
  EXPECT_EQ(ops(0, "  SELECT NODE %n FROM topNode; // x"),
            (O{{"  SELECT NODE ", 0xFF0000}, {"%n ", 0}, {"FROM ", 0xFF0000}, {"topNode", 0xFF80FF},
               {"; // ", 0x000001}, {"x", 0x80FFFF}}));
  // On an error line the keyword and the name lose their own colours and become one piece. The
  // separators and the remark's text keep theirs.
  EXPECT_EQ(ops(3, "IF x; // y"), (O{{"IF x", 0x0000FF}, {"; // ", 0x000001}, {"y", 0x80FFFF}}));
  EXPECT_EQ(ops(3, "IF x;"), (O{{"IF x", 0x0000FF}, {";", 0x000001}}));
  EditorOptions::Current().useColour = false;
  EXPECT_EQ(ops(0, "MODULE M;"), (O{{"MODULE M;", 0x000001}}));
  ui::DeleteDC(dc);
  WFerrors::Reset();
}

// The painter's step for a line is the line's runs in their colours, a run
// of blanks joining the piece beside it and pieces of one colour joined:
// the same step as drawing those pieces, whatever the line, on plain and
// error lines, with the window's normal colour its own or the variables'.
TEST_F(Commands, ThePainterDrawsTheRunsOfEveryLineInTheirColours) {
  ui::HDC dc = ui::CreateRecordingDC();
  WFerrors::Reset();
  WFerrors::SetSourceFile("F.kdl");
  WFerrors::Add(13, 0, 1, 1);
  const EditorOptions::Settings& s = EditorOptions::Current();
  // Indexed by LineColours::Colour, so the order must follow that enum. The leading 0 only fills
  // the place of kNormal, for which the window's colour is used instead.
  const ui::COLORREF kOf[LineColours::kColours] = {
      0, s.colours[EditorOptions::kKeywords], s.colours[EditorOptions::kVariables],
      s.colours[EditorOptions::kStrings], s.colours[EditorOptions::kRemarks], s.colours[EditorOptions::kErrors],
      s.colours[EditorOptions::kBasic], s.colours[EditorOptions::kMeta]};
  // Builds the drawing from Split's runs. A piece is the offset where it ends and its colour, and
  // it is closed only when a run of another colour comes. For "  SELECT NODE %n" the first piece
  // is closed at 14, when "%n" arrives: two blanks, SELECT, a blank, NODE and a blank, all in the
  // keyword colour.
  auto expected = [&](std::string_view text, bool error, ui::COLORREF normal) {
    std::vector<LineColours::Run> runs;
    LineColours::Split(text, error, runs);
    std::vector<ui::TextPiece> pieces;
    bool coloured = false;
    ui::COLORREF open = normal;
    uint32_t end = 0;
    for (const LineColours::Run& run : runs) {
      // Only spaces count as blanks; a run with a tab in it is a piece in the normal colour.
      const bool blanks = run.colour == LineColours::Colour::kNormal &&
                          text.substr(run.start, run.length).find_first_not_of(' ') == std::string_view::npos;
      if (!blanks) {
        const ui::COLORREF colour = run.colour == LineColours::Colour::kNormal ? normal : kOf[int(run.colour)];
        // Until a first coloured run has come there is nothing to close, so blanks at the start of
        // a line join the piece after them.
        if (coloured && colour != open) pieces.push_back({end, open});
        coloured = true;
        open = colour;
      }
      // Moves on for blanks too, which puts them into the piece before them.
      end = run.start + run.length;
    }
    // Closes the last piece. A line of spaces only becomes one piece in the normal colour, and an
    // empty line has none.
    if (end > 0) pieces.push_back({end, coloured ? open : normal});
    ui::TextOutPieces(dc, 8, 0, text.substr(0, end), pieces);
    return ui::TakeDrawing(dc);
  };
  // The second colour is the variables' own, so a name and the plain text beside it must join into
  // one piece: colours are compared, not kinds of run.
  for (ui::COLORREF normal : {ui::COLORREF{0x000001}, s.colours[EditorOptions::kVariables]}) {
    ui::SetTextColor(dc, normal);
    for (const std::string& text : wftest::ColourLines()) {
      for (int32_t line : {0, 1}) {
        SyntaxColour::PaintLine(dc, "F.kdl", line, 8, 0, text);
        // Taking the drawing empties the device context. That must happen before expected() draws
        // on the same one, or the two would mix.
        const std::vector<ui::DrawOp> drawn = ui::TakeDrawing(dc);
        const std::vector<ui::DrawOp> want = expected(text, line == 1, normal);
        ASSERT_EQ(drawn.size(), want.size()) << text;
        for (size_t i = 0; i < drawn.size(); ++i) {
          ASSERT_EQ(drawn[i].text, want[i].text);
          ASSERT_EQ(drawn[i].color, want[i].color) << text;
          ASSERT_TRUE(drawn[i].pieces == want[i].pieces) << "line \"" << text << "\" error " << line;
          ASSERT_EQ(drawn[i].rect.right, want[i].rect.right);
        }
      }
    }
  }
  ui::DeleteDC(dc);
  WFerrors::Reset();
}

}  // namespace

#include <filesystem>
#include <unistd.h>

namespace {

// The menu items' texts as a user reads them: without "&" and the key
// after a tab; the popups' own titles too.
void MenuTexts(ui::HMENU menu, std::vector<std::string>& texts) {
  for (int i = 0; i < ui::GetMenuItemCount(menu); ++i) {
    std::string text = ui::GetMenuString(menu, static_cast<ui::UINT>(i), ui::MF_BYPOSITION);
    // Without a tab, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\t'));
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (!text.empty()) texts.push_back(text);
    // Popups are followed to any depth, each title going before its items.
    if (ui::HMENU sub = ui::GetSubMenu(menu, i); sub != 0) MenuTexts(sub, texts);
  }
}

// Online Help opens the help page the build puts beside the program (no
// setting needed); the page is plain HTML and tells of every menu command.
TEST_F(Commands, OnlineHelpOpensTheHelpPageThatComesWithTheProgram) {
  const std::string shipped = std::string(VARN_BINARY_DIR) + "/ide/help/wrenfold.htm";
  ASSERT_TRUE(platform::FileExists(shipped));
  std::string page = ReadFile(shipped);
  std::vector<std::string> texts;
  MenuTexts(MainWindow::Menu(), texts);
  // Guards the loop below, which would pass without checking anything if the menu gave no texts.
  EXPECT_GT(texts.size(), 30u);
  for (const std::string& text : texts) EXPECT_NE(page.find(text), std::string::npos) << text;
  EXPECT_EQ(std::system(("xmllint --html --noout '" + shipped + "' 2>/dev/null").c_str()), 0);

  // The program folder is the test's: the page copied there, an opener
  // that writes down what it was given.
  std::filesystem::create_directories(dir / "help");
  std::filesystem::copy_file(shipped, dir / "help/wrenfold.htm");
  const std::string seen = dir / "seen.txt";
  // The script writes its first argument and a line end into seen.txt, so the check below expects
  // the "\n" too.
  WriteFile(dir / "opener.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + seen + "'\n");
  ::chmod((dir / "opener.sh").c_str(), 0755);
  testing_support::ScopedEnvironment opener{"VARN_OPENER", dir / "opener.sh"};
  Command(Wrenfold::kOnlineHelp);
  // The opener is a process of its own and may finish after the command returns. Waits in steps of
  // 1 ms, about 5 seconds at the most, until the file has content; the shell creates it empty
  // before printf fills it.
  for (int i = 0; i < 5000 && ReadFile(seen).empty(); ++i) ::usleep(1000);
  EXPECT_EQ(ReadFile(seen), "file://" + dir / "help/wrenfold.htm" + "\n");
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
}

}  // namespace
