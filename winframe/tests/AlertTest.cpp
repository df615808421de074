// Alerts: message texts, "||" breaks, "%s" arguments, and the boxes.
#include <string>
#include <vector>

#include "winframe/AlertInt.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

using frametest::FrameTest;
using platform::BoxAnswer;
using platform::BoxKind;

using Alerts = FrameTest;

// Checks how alert texts are built and how the boxes behave, by calling Alert's functions and
// comparing strings and recorded boxes. Texts pass through one chain: a message is looked up, its
// arguments filled in, its breaks expanded, and the result shown. The tests reach shared state,
// namely the text table, the current language and the scripted box answers, so the order of calls
// inside a test matters.
TEST_F(Alerts, LineBreaksAreExpandedInOnePass) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"one||two", "one\r\ntwo"},
      {"one\\ntwo", "one\r\ntwo"},
      {"a\\nb||c", "a\r\nb\r\nc"},  // a "\n" before a later "||" is not skipped
      {"|||", "\r\n|"},
      {"no break | here \\", "no break | here \\"},
  };
  // ExpandLineBreaks edits the string in place, so each case works on a copy and keeps the input
  // for the failure message. In "|||" the first two bars form a break and the third stays.
  for (const Case& c : cases) {
    std::string text = c.in;
    Alert::ExpandLineBreaks(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST_F(Alerts, MessageTextsComeFromTheTableThenTheLibraryThenTheProgram) {
  const ui::HINSTANCE library = 7;
  ui::AddString(ui::kProgramInstance, 500, "program 500");
  ui::AddString(ui::kProgramInstance, 501, "program 501");
  ui::AddString(library, 501, "library 501");
  ui::AddString(ui::kProgramInstance, 502, "Copy %s to %s?");
  ui::SetResourceInstance(library);
  // Table keys combine the language and the id. Message 500 in language 3 is kept under 3100500,
  // while the text that GetText finds for 40 is under 3000041.
  Alert::PutText(3 * 1000000 + 500 + 100000, "table 500");
  Alert::PutText(3 * 1000000 + 40 + 1, "tooltip 40");
  std::string text;
  Alert::MessageText(text, 500);
  EXPECT_EQ(text, "table 500");
  // Both the library and the program hold 501 and the table does not, so this shows that the
  // library comes first.
  Alert::MessageText(text, 501);
  EXPECT_EQ(text, "library 501");
  Alert::MessageText(text, 999);
  EXPECT_EQ(text, "Alert not found in resource file!");
  Alert::GetText(text, 40);
  EXPECT_EQ(text, "tooltip 40");
  Alert::SetLanguage(4);  // another language: nothing in the table
  Alert::GetText(text, 40);
  EXPECT_EQ(text, "");
  Alert::GetTextDefault(text, 500, "fallback");
  EXPECT_EQ(text, "fallback");

  struct Case {
    std::string arguments, out;
  } cases[] = {
      {"a.mdb|b.mdb", "Copy a.mdb to b.mdb?"},
      {"a.mdb", "Copy a.mdb to ?"},
      {"%s|x", "Copy %s to x?"},  // an argument is never filled in again
      {"", "Copy  to ?"},
  };
  // The arguments are split at "|" and fill the "%s" places from left to right. A missing argument
  // leaves its place empty.
  for (const Case& c : cases) {
    Alert::Format(text, 502, c.arguments);
    EXPECT_EQ(text, c.out) << c.arguments;
  }
  // With the table emptied, and no 500 in the library, the lookup falls through to the program.
  Alert::ClearTexts();
  Alert::SetLanguage(3);
  Alert::MessageText(text, 500);
  EXPECT_EQ(text, "program 500");
}

TEST_F(Alerts, BoxesDisableTheMainWindowOnlyWhileShownAndRestoreWhatWasThere) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100));
  ui::HWND main = AWindow::Handle(*f);
  ui::HWND edit = ui::CreateWindow("MDICLIENT", "", ui::WS_CHILD, 0, 0, 1, 1, main, 5, 0, nullptr);
  MainWindow::SetFrame(f);
  MainWindow::Update();
  ui::SetFocus(edit);

  // One answer for each of the three questions below. The warning offers no choice and takes none.
  boxes.answers = {BoxAnswer::Yes, BoxAnswer::No, BoxAnswer::Cancel};
  EXPECT_TRUE(Alert::Ask("Close?||Really?"));
  EXPECT_EQ(Alert::AskCancel("Save?"), ui::IDNO);
  EXPECT_EQ(Alert::AskCancel("Save?"), ui::IDCANCEL);
  Alert::Warning("careful");
  ASSERT_EQ(boxes.shown.size(), 4u);
  EXPECT_EQ(boxes.shown[0].kind, BoxKind::Question);
  EXPECT_EQ(boxes.shown[0].title, "Test Program");
  EXPECT_EQ(boxes.shown[0].text, "Close?\r\nReally?");
  EXPECT_EQ(boxes.shown[1].kind, BoxKind::QuestionWithCancel);
  EXPECT_EQ(boxes.shown[3].kind, BoxKind::Warning);
  for (const auto& b : boxes.shown) EXPECT_FALSE(b.ownerEnabled);
  EXPECT_TRUE(ui::IsWindowEnabled(main));
  // Disabling the main window must not cost the child its focus, so it is checked after the last
  // box has closed.
  EXPECT_EQ(ui::GetFocus(), edit);

  // Shown while a modal dialog keeps the main window disabled: it stays so.
  ui::EnableWindow(main, false);
  boxes.answers = {BoxAnswer::Yes};
  EXPECT_TRUE(Alert::AskServer("There are still clients connected to VARN!"));
  EXPECT_FALSE(ui::IsWindowEnabled(main));
}

TEST_F(Alerts, HeadlessBoxesAnswerTheSafeChoiceAtOnceOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Alert::Ask("Delete the model?"));
  EXPECT_EQ(Alert::AskCancel("Save changes?"), ui::IDCANCEL);
  Alert::Warning("Disk full||Nothing was lost");
  // A break comes out here as a bare "\n", and the warning has no "[answered ...]" part because
  // there is nothing to choose.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Test Program: Delete the model? [answered No]\n"
            "Test Program: Save changes? [answered Cancel]\n"
            "Test Program: Disk full\nNothing was lost\n");
}

}  // namespace
