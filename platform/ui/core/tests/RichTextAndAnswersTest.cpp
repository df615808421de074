// The rich-text box (runs, lines, formats, scrolling) and answer scripts
// for runs without a display.
#include <cstring>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/ui/core/AnswerScript.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/RichEditControl.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using coretest::CoreTest;
using testing_support::WriteFile;

using RichText = CoreTest;

// The class has to be registered before a window of it can be created. The box is read-only for
// the user's keys, but text sent by message still goes in.
ui::HWND MakeBox() {
  ui::RegisterRichEditClass();
  return ui::CreateWindow(ui::kRichEditClass, "", ui::WS_VISIBLE | ui::ES_READONLY, 0, 0, 200, 60, 0, 0, 0, nullptr);
}

// Appends text: the selection message first drops any selection and puts the caret at the end,
// then the replacement inserts there. Without the first step the text would go to wherever the
// caret was left.
void Put(ui::HWND box, const char* text) {
  ui::SendMessage(box, ui::EM_SETSEL, static_cast<ui::WPARAM>(-1), -1);
  ui::SendMessage(box, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(text));
}

// Each field is filled on each call, but the mask decides which of them apply. A bit in the mask
// that is missing from the effects switches that effect off. The height is in twips, so 160 means
// 8 points.
void Format(ui::HWND box, ui::WPARAM scope, uint32_t mask, uint32_t effects, ui::COLORREF color = 0) {
  ui::CHARFORMAT cf;
  cf.dwMask = mask;
  cf.dwEffects = effects;
  cf.crTextColor = color;
  cf.szFaceName = "Courier New";
  cf.yHeight = 160;
  ui::SendMessage(box, ui::EM_SETCHARFORMAT, scope, reinterpret_cast<ui::LPARAM>(&cf));
}

// EM_GETLINE reads the buffer's capacity from its first two bytes, low byte first: 200 is stored
// as C8 00. The answer is a count and the text is not terminated, so the string is built from that
// count. The size must not exceed the 256 bytes of the buffer.
std::string Line(ui::HWND box, int line, uint16_t size = 200) {
  char buffer[256] = {};
  buffer[0] = static_cast<char>(size & 0xFF);
  buffer[1] = static_cast<char>(size >> 8);
  auto n = ui::SendMessage(box, ui::EM_GETLINE, static_cast<ui::WPARAM>(line), reinterpret_cast<ui::LPARAM>(buffer));
  return std::string(buffer, static_cast<size_t>(n));
}

TEST_F(RichText, TextGoesInAtTheCaretInTheFormatOfThatMomentAndReadsBackByLines) {
  ui::HWND box = MakeBox();
  ASSERT_NE(box, 0u);
  Put(box, "Terms");
  // With nothing selected, the format changes no existing text; it is kept for what is inserted
  // next.
  Format(box, ui::SCF_SELECTION, ui::CFM_BOLD, ui::CFE_BOLD);
  Put(box, " of use");
  // Bold is in the mask but not in the effects, so this turns bold off and sets the colour in one
  // call.
  Format(box, ui::SCF_SELECTION, ui::CFM_BOLD | ui::CFM_COLOR, 0, ui::RGB(200, 0, 0));
  // Holds all three line endings, "\r\n", "\n" and "\r", and each has to end exactly one line.
  Put(box, "\r\n1. first\nsecond\rthird");
  ui::SendMessage(box, ui::EM_SETSEL, 0, 0);
  ui::SendMessage(box, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LPARAM>(">"));  // at the start, in the current format

  ui::RichContents c;
  ASSERT_TRUE(ui::GetRichContents(box, c));
  // The inserted ">" stays a run of its own because it took the red of the current format, not the
  // format of "Terms" behind it. The other runs are "Terms", the bold " of use" and the red
  // remainder.
  ASSERT_EQ(c.runs.size(), 4u);
  EXPECT_EQ(c.runs[0].text, ">");
  EXPECT_EQ(c.runs[0].color, ui::RGB(200, 0, 0));
  EXPECT_EQ(c.runs[1].text, "Terms");
  EXPECT_TRUE(c.runs[2].bold);
  EXPECT_EQ(c.runs[2].text, " of use");
  EXPECT_EQ(c.runs[3].color, ui::RGB(200, 0, 0));
  EXPECT_EQ(ui::SendMessage(box, ui::EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(Line(box, 0), ">Terms of use");
  EXPECT_EQ(Line(box, 1), "1. first");
  EXPECT_EQ(Line(box, 3), "third");
  EXPECT_EQ(Line(box, 0, 6), ">Terms");  // cut to the buffer's size
  EXPECT_EQ(ui::SendMessage(box, ui::EM_LINEINDEX, 2, 0), 24);
  // The argument is a character index, not a line number; 24 lies in "second", which has 6
  // characters.
  EXPECT_EQ(ui::SendMessage(box, ui::EM_LINELENGTH, 24, 0), 6);

  // All text at once: one colour, the weights kept.
  Format(box, ui::SCF_ALL, ui::CFM_COLOR | ui::CFM_FACE | ui::CFM_SIZE, 0, ui::RGB(0, 0, 0));
  ASSERT_TRUE(ui::GetRichContents(box, c));
  EXPECT_EQ(c.face, "Courier New");
  // With one colour throughout, ">" and "Terms" no longer differ and merge into one run. The bold
  // " of use" still separates them from the rest, since bold was not in the mask.
  EXPECT_EQ(c.runs.size(), 3u);
  for (const ui::RichRun& run : c.runs) EXPECT_EQ(run.color, ui::RGB(0, 0, 0));

  ui::SendMessage(box, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>(""));
  // An emptied box still counts one line, and index -1 asks about the line of the caret.
  EXPECT_EQ(ui::SendMessage(box, ui::EM_GETLINECOUNT, 0, 0), 1);
  EXPECT_EQ(ui::SendMessage(box, ui::EM_LINELENGTH, static_cast<ui::WPARAM>(-1), 0), 0);
}

TEST_F(RichText, KeysScrollWithinTheText) {
  ui::HWND box = MakeBox();  // 60 pixels: four lines of 11 pixels and margins
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  Put(box, text.c_str());  // 21 lines, the last one empty
  auto top = [&] { return ui::SendMessage(box, ui::EM_GETFIRSTVISIBLELINE, 0, 0); };
  ui::SendMessage(box, ui::EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(top(), 21 - 5);
  ui::SendMessage(box, ui::WM_KEYDOWN, ui::VK_HOME, 0);
  EXPECT_EQ(top(), 0);
  ui::SendMessage(box, ui::WM_KEYDOWN, ui::VK_UP, 0);
  EXPECT_EQ(top(), 0);
  ui::SendMessage(box, ui::WM_KEYDOWN, ui::VK_NEXT, 0);
  // A page is the five visible lines, so the first line moves from 0 to 5.
  EXPECT_EQ(top(), 5);
  ui::SendMessage(box, ui::WM_KEYDOWN, ui::VK_END, 0);
  EXPECT_EQ(top(), 16);  // never past the end
}

// ---- answer scripts ----

class AnswerScripts : public CoreTest {
 protected:
  // The base fixture goes first, because its Reset would otherwise run after the dialog resource
  // had been added. An empty message box handler makes questions fall through to the scripted or
  // headless answer.
  void SetUp() override {
    CoreTest::SetUp();
    std::string error;
    ASSERT_TRUE(ui::ParseResources(
        "dialog ASK 0 0 100 50\n caption \"Directories...\"\n edit 204 \"\" 5 5 90 12\n"
        " autocheckbox 205 \"&Keep\" 5 20 60 10\n defbutton 1 \"Ok\" 5 34 40 12\n"
        " pushbutton 2 \"Cancel\" 50 34 40 12\nend\n",
        "test.res", ui::kProgramInstance, error))
        << error;
    ui::SetHeadlessLog([this](std::string_view line) { log.emplace_back(line); });
    previous = platform::SetMessageBoxHandler({});
  }
  // Undoes SetUp before the base class resets the core. The log callback captures this fixture and
  // must not outlive it, and answers left over from one script must not reach the next test.
  void TearDown() override {
    platform::SetMessageBoxHandler(previous);
    ui::SetHeadlessLog({});
    ui::ClearScriptedAnswers();
    CoreTest::TearDown();
  }
  static intptr_t Proc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM) {
    if (message == ui::WM_INITDIALOG) return 1;
    if (message == ui::WM_COMMAND && (ui::LOWORD(wParam) == ui::IDOK || ui::LOWORD(wParam) == ui::IDCANCEL)) {
      // The controls are read before the dialog is ended. A "+" behind the text stands for the
      // ticked box. Cancel records them as well, so Text() reflects the latest run whichever
      // button closed it.
      Text() = ui::GetDlgItemText(dialog, 204) + (ui::IsDlgButtonChecked(dialog, 205) ? "+" : "");
      ui::EndDialog(dialog, ui::LOWORD(wParam));
      return 1;
    }
    return 0;
  }
  // The dialog procedure is a plain static function without access to the fixture, so its result
  // is kept in a static that can still be read after the dialog has closed.
  static std::string& Text() {
    static std::string text;
    return text;
  }
  intptr_t Run() { return ui::DialogBoxParam(ui::kProgramInstance, "ASK", 0, Proc, 0); }
  static platform::BoxAnswer Question() {
    platform::MessageBoxRequest r;
    r.kind = platform::BoxKind::Question;
    r.title = "Setup";
    r.text = "Keep it?";
    return platform::ShowMessageBox(r);
  }

  std::vector<std::string> log;
  platform::MessageBoxHandler previous;
};

TEST_F(AnswerScripts, DialogsAndQuestionsAreAnsweredInOrder) {
  // Inside a quoted text a doubled quote stands for one quote, so the path arrives as /opt/My
  // "VARN". One dialog line may hold several actions, carried out from left to right, and a line
  // starting with a semicolon is a comment.
  WriteFile(dir / "answers",
            "; an unattended run\n"
            "dialog \"Directories...\" text 204 \"/opt/My \"\"VARN\"\"\" check 205 click 1\n"
            "box yes\nbox no\n"
            "dialog \"Other caption\" click 1\n"
            "dialog click 1\n");
  std::string error;
  ASSERT_TRUE(ui::UseAnswerScript(dir / "answers", error)) << error;
  EXPECT_EQ(Run(), ui::IDOK);
  EXPECT_EQ(Text(), "/opt/My \"VARN\"+");
  EXPECT_EQ(Question(), platform::BoxAnswer::Yes);
  EXPECT_EQ(Question(), platform::BoxAnswer::No);
  EXPECT_EQ(Question(), platform::BoxAnswer::No);  // none left: the headless answer
  // The mismatched answer is used up even though the dialog is cancelled. The next run therefore
  // gets the last line, which names no caption and fits any dialog.
  EXPECT_EQ(Run(), ui::IDCANCEL);                  // another caption was expected
  EXPECT_EQ(Run(), ui::IDOK);
  EXPECT_EQ(Run(), ui::IDCANCEL);  // nothing left
  // A mismatch must not pass silently: the headless log has to name the caption that the script
  // expected.
  bool logged = false;
  for (const std::string& line : log) logged |= line.find("expected \"Other caption\"") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(AnswerScripts, ChoosersTakeTheScriptedPathOrAreCancelled) {
  std::string pdf = dir / "agreement.pdf";
  // The division binds tighter than the plus, so each path is joined first and then placed between
  // the quotes. The spaces in "My VARN" are why paths are quoted.
  WriteFile(dir / "answers", "choose \"" + dir / "My VARN" + "\"\nchoose cancel\nchoose \"" + pdf + "\"\n");
  std::string error;
  ASSERT_TRUE(ui::UseAnswerScript(dir / "answers", error)) << error;
  ui::ChooserRequest folder;
  folder.kind = ui::ChooserKind::Folder;
  folder.path = dir.Path();
  ASSERT_TRUE(ui::RunChooser(folder));
  EXPECT_EQ(folder.path, dir / "My VARN");
  ui::ChooserRequest cancelled;
  cancelled.kind = ui::ChooserKind::Open;
  cancelled.path = "kept";
  EXPECT_FALSE(ui::RunChooser(cancelled));
  // A cancelled chooser leaves the caller's path untouched.
  EXPECT_EQ(cancelled.path, "kept");
  ui::ChooserRequest print;
  print.kind = ui::ChooserKind::Print;
  ASSERT_TRUE(ui::RunChooser(print));
  // For printing, the scripted path becomes the output file of the print target instead of the
  // request's path.
  EXPECT_EQ(print.target, (ui::PrintTarget{"", pdf}));
  EXPECT_FALSE(ui::RunChooser(folder));  // nothing left: cancelled
}

TEST_F(AnswerScripts, MalformedLinesAreReportedWithTheirLine) {
  struct Case {
    const char* script;
    const char* fault;
  } cases[] = {
      {"box maybe\n", "(1): unknown answer maybe"},
      {"\nbox\n", "(2): box needs one answer"},
      {"dialog text 204\n", "(1): text needs a quoted text"},
      {"dialog push 1\n", "(1): unknown action push"},
      {"dialog click\n", "(1): a control id after click"},
      {"dialog \"open\n", "(1): a text without its closing quote"},
      {"menu 4\n", "(1): unknown answer kind menu"},
      {"choose /opt\n", "(1): choose needs a quoted path or cancel"},
      {"choose\n", "(1): choose needs a quoted path or cancel"},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "bad", c.script);
    std::string error;
    EXPECT_FALSE(ui::UseAnswerScript(dir / "bad", error)) << c.script;
    // The whole message is compared: the path of the script file, directly followed by the
    // bracketed line number and the fault.
    EXPECT_EQ(error, dir / "bad" + c.fault) << c.script;
  }
  std::string error;
  EXPECT_FALSE(ui::UseAnswerScript(dir / "missing", error));
  testing_support::ScopedEnvironment none{"VARN_UI_ANSWERS", ""};
  EXPECT_TRUE(ui::UseAnswerScriptFromEnvironment(error));
}

}  // namespace
