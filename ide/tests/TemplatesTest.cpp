// The code templates of the Macro menu, headless: each dialog answered
// from a script writes its text at the caret of the source window, the
// link class's inverse is filled in, "Sanctioning" takes the qualifier's
// properties, a cancelled dialog writes nothing, and the whole text that
// the dialogs wrote compiles.
#include <gtest/gtest.h>

#include <functional>

#include "compiler/WFerrors.h"
#include "ide/TemplateDialogs.h"
#include "ide/core/CodeTemplates.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Controls.h"

namespace {

class Templates : public wftest::Program {
 protected:
  static void Set(ui::HWND d, int id, const char* text) {
    ui::SetWindowText(ui::GetDlgItem(d, id), text);
    ui::SendMessage(d, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<uint16_t>(id), ui::EN_CHANGE), 0);
  }
  static void Click(ui::HWND d, int id) { ui::SendMessage(ui::GetDlgItem(d, id), ui::BM_CLICK, 0, 0); }
  static bool Checked(ui::HWND d, int id) { return ui::SendMessage(ui::GetDlgItem(d, id), ui::BM_GETCHECK, 0, 0) != 0; }
  static bool Enabled(ui::HWND d, int id) { return ui::IsWindowEnabled(ui::GetDlgItem(d, id)); }
  static std::string Field(ui::HWND d, int id) { return ui::GetWindowText(ui::GetDlgItem(d, id)); }

  // Runs the template command with the dialog answered by answer.
  static void Template(ui::UINT command, std::function<void(ui::HWND)> answer) {
    ui::ScriptDialogAnswer(std::move(answer));
    Command(command);
  }
  static std::string Line(ui::HWND text, int32_t line) {
    int32_t l, c;
    TextWindow::GetCaret(text, l, c);
    std::string s;
    TextWindow::GotoPosition(text, line, 0);
    TextWindow::GetLine(text, s);
    TextWindow::GotoPosition(text, l, c);
    return s;
  }
};

TEST_F(Templates, EachDialogWritesItsTextAndTheModuleCompiles) {
  std::string source = dir / "Shop.kdl";
  WriteFile(source, "MODULE Shop;\r\n\r\nEND Shop\r\n");
  Wrenfold::OpenPath(source);
  Pump();
  ui::HWND text = ActiveText();
  ASSERT_NE(text, 0u);
  TextWindow::GotoPosition(text, 1, 0);

  // Task: "Ok" waits for a name; the parameters start as "@model".
  Template(TemplateDialogs::kTask, [](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Task...");
    EXPECT_FALSE(Enabled(d, ui::IDOK));
    EXPECT_EQ(Field(d, 247), "@model");
    EXPECT_TRUE(Checked(d, 250));
    Set(d, 200, "Go");
    Set(d, 247, "@model $name :`m");
    Click(d, 252);
    EXPECT_TRUE(Enabled(d, ui::IDOK));
    Click(d, ui::IDOK);
  });
  EXPECT_EQ(Line(text, 1), "CLIENT TASK Go @model $name :`m;");
  EXPECT_EQ(Caret(text), (std::pair<int32_t, int32_t>{3, 2}));  // inside BEGIN and END

  // Select: from and to, the kind; the user completes the statement.
  Template(TemplateDialogs::kSelect, [](ui::HWND d) {
    EXPECT_FALSE(Enabled(d, ui::IDOK));  // no "to" yet
    Set(d, 225, "`m");
    Click(d, 218);
    Click(d, ui::IDOK);
  });
  Type("Animal;\r");

  // Node class, with the update prefix.
  Template(TemplateDialogs::kNodeClass, [](ui::HWND d) {
    EXPECT_EQ(Field(d, 226), "topNodeClass");
    EXPECT_TRUE(Checked(d, 243));
    Set(d, 200, "Animal");
    Click(d, ui::IDOK);
  });

  // Link class: entering the empty inverse field fills in the inverse.
  Template(TemplateDialogs::kLinkClass, [](ui::HWND d) {
    Set(d, 200, "hasPart");
    ui::SetFocus(ui::GetDlgItem(d, 229));
    EXPECT_EQ(Field(d, 229), "isPartOf");
    Click(d, 230);
    Click(d, ui::IDOK);
  });

  // Qualifier: "Sanctioning" sets and locks the properties.
  Template(TemplateDialogs::kQualifier, [](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Qualifier class...");
    EXPECT_EQ(Field(d, 226), "systemSanction");
    EXPECT_TRUE(Checked(d, 238));
    Set(d, 200, "q");
    Click(d, 234);
    EXPECT_FALSE(Checked(d, 238));
    EXPECT_TRUE(Checked(d, 242));
    EXPECT_FALSE(Enabled(d, 238));
    EXPECT_FALSE(Enabled(d, 229));
    Click(d, 234);  // unchecked: enabled again, the values stay
    EXPECT_TRUE(Enabled(d, 238));
    EXPECT_FALSE(Checked(d, 238));
    Click(d, 234);
    Click(d, ui::IDOK);
  });

  // A cancelled dialog writes nothing.
  std::string before = Line(text, 1);
  int32_t lines = 0;
  TextWindow::GotoPosition(text, 0, 0);
  do ++lines; while (TextWindow::NextLine(text, false));
  Command(TemplateDialogs::kTask);  // no answer: cancelled
  int32_t after = 0;
  TextWindow::GotoPosition(text, 0, 0);
  do ++after; while (TextWindow::NextLine(text, false));
  EXPECT_EQ(after, lines);

  // What the dialogs wrote, read back from the saved file.
  Command(Wrenfold::kSave);
  std::string saved = ReadFile(source);
  for (const char* expected :
       {"CLIENT TASK Go @model $name :`m;\r\nBEGIN\r\n", "FROM @model TO `m\r\n", "SELECT CHILDREN Animal;",
        "UPDATE @model\r\n", "ADD NODECLASS 'Animal'\r\n", "PARENTS topNodeClass;", "ADD LINKCLASS 'hasPart'",
        "INVERSE 'isPartOf'", "CARDINALITY ONE MANY;", "ADD QUALIFIER 'q'", "SANCTIONED BY systemSanction",
        "PROPERTIES sanctioning\r\n", "INHERITANCE normal;"}) {
    EXPECT_NE(saved.find(expected), std::string::npos) << expected << "\n" << saved;
  }
  // The run keeps the values for the next opening (not the cleared name).
  EXPECT_EQ(CodeTemplates::Current().to, "`m");
  EXPECT_EQ(CodeTemplates::Current().kind, CodeTemplates::SelectKind::kChildren);

  // The module compiles without an error (a warning names the unused
  // parameter).
  platform::CreateFolder(dir / "System");
  Command(Wrenfold::kCompile);
  EXPECT_FALSE(WFerrors::HasErrors()) << saved << (WFerrors::Count() > 0 ? WFerrors::Entry(0).message : "");
  EXPECT_TRUE(platform::FileExists(dir / "System/Shop.vvm"));
}

}  // namespace
