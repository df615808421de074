/*
 * Runs the five code template dialogs from one table and writes the chosen template into a text
 * window. Run finds the row of a command and Ask shows its dialog, with the row's functions
 * filling the fields, reading them back and deciding when "Ok" is enabled.
 * CodeTemplates::Current() is the state shared by all of it: the dialog opens with it, "Ok" stores
 * the fields in it, and the row's write function, called after that, takes no other input than the
 * writer. Cancelling therefore writes no text.
 */
#include "ide/TemplateDialogs.h"

#include <string>

#include "ide/Wrenfold.h"
#include "platform/ui/core/Controls.h"
#include "winframe/Dialog.h"
#include "winframe/TextWindow.h"

namespace TemplateDialogs {

using CodeTemplates::Values;

// The writer passes each call on to the text window and keeps no caret of its own, so GetCaret and
// SetCaret work on the position the user sees.
void TextWindowWriter::Write(std::string_view text) { TextWindow::WriteString(window_, text); }
void TextWindowWriter::NewLine() { TextWindow::WriteLn(window_); }
void TextWindowWriter::Indent() { TextWindow::InsertTabs(1, window_); }
void TextWindowWriter::GetCaret(int32_t& line, int32_t& column) { TextWindow::GetCaret(window_, line, column); }
void TextWindowWriter::SetCaret(int32_t line, int32_t column) { TextWindow::GotoPosition(window_, line, column); }

namespace {

// Dialog items.
constexpr int kName = 200;
constexpr int kParents = 226;  // also "sanctioned by"
constexpr int kAlias = 227;
constexpr int kBase = 228;
constexpr int kInverse = 229;  // the link class's inverse, the qualifier's property "inverse"
constexpr int kFrom = 224;
constexpr int kModel = 225;  // also the select's "to"
constexpr int kInclude = 243;
constexpr int kParameters = 247;
constexpr int kSanctioning = 234;
constexpr int kSymmetrical = 238, kAsymmetrical = 239, kAntisymmetrical = 240, kTransitive = 241,
              kIrreflexive = 242;
constexpr int kNormal = 235, kNotInherited = 237;

std::string Text(Dialog::DialogBox& d, int id, size_t width) {
  std::string text;
  Dialog::GetItemText(d, id, text, width + 1);
  return text;
}

int Radio(Dialog::DialogBox& d, int first, int last) {
  // Starts at first, which is the answer if FindChecked leaves id alone because no button is
  // checked.
  int id = first;
  Dialog::FindChecked(d, first, last, id);
  return id;
}

// The update prefix of the three ADD templates.
void FillUpdate(Dialog::DialogBox& d, const Values& v) {
  Dialog::SetItemText(d, kModel, v.updateModel);
  Dialog::SetCheck(d, kInclude, v.updateInclude);
}
void ReadUpdate(Dialog::DialogBox& d, Values& v) {
  v.updateModel = Text(d, kModel, CodeTemplates::kModelWidth);
  v.updateInclude = Dialog::IsChecked(d, kInclude);
}

// One template: its dialog, what it resets at opening, how its fields show
// and read the values, when "Ok" is enabled, and its text.
struct Template {
  ui::UINT command;
  const char* dialog;
  // Called before the fields are filled. The select's does nothing, so its dialog opens with the
  // values of its last "Ok".
  void (*opening)();
  void (*fill)(Dialog::DialogBox&, const Values&);
  void (*read)(Dialog::DialogBox&, Values&);
  bool (*ready)(const Values&);
  // A change in these fields is what runs ready again, so a field that ready depends on has to be
  // listed here, or "Ok" would keep an outdated state.
  int required[2];  // the fields "Ok" waits for (0: none)
  void (*write)(CodeTemplates::Writer&);
};

// The qualifier's properties follow "Sanctioning": with it checked they
// take its values and are disabled.
void EnableProperties(Dialog::DialogBox& d, bool sanctioning) {
  // Covers the items 235 to 242: the three inheritance buttons and the five relation check boxes.
  // kSanctioning, 234, lies just below and stays enabled, so the user can uncheck it again;
  // kInverse, 229, lies outside the range and needs its own call. Renumbering the dialog items
  // must keep this run unbroken.
  for (int id = kNormal; id <= kIrreflexive; ++id) Dialog::EnableItem(d, id, !sanctioning);
  Dialog::EnableItem(d, kInverse, !sanctioning);
}

void FillQualifierProperties(Dialog::DialogBox& d, const Values& v) {
  Dialog::SetCheck(d, kSanctioning, v.sanctioning);
  // The values of Inheritance are the item numbers of its buttons, so the cast gives the button to
  // check, and reading casts the checked item back.
  Dialog::CheckRadio(d, kNormal, kNotInherited, static_cast<int>(v.inheritance));
  Dialog::SetCheck(d, kSymmetrical, v.symmetrical);
  Dialog::SetCheck(d, kAntisymmetrical, v.antisymmetrical);
  Dialog::SetCheck(d, kAsymmetrical, v.asymmetrical);
  Dialog::SetCheck(d, kTransitive, v.transitive);
  Dialog::SetCheck(d, kIrreflexive, v.irreflexive);
  Dialog::SetCheck(d, kInverse, v.inverseProperty);
  // Comes with every fill, so a dialog that opens with sanctioning set shows its properties
  // disabled from the start.
  EnableProperties(d, v.sanctioning);
}

// In each row fill and read have to cover the same fields: one that is filled but not read would
// show the user's entry and then lose it at "Ok".
const Template kTemplates[] = {
    {kTask, "TASK", CodeTemplates::OpeningTask,
     [](Dialog::DialogBox& d, const Values& v) {
       Dialog::SetItemText(d, kName, v.name);
       Dialog::SetItemText(d, kParameters, v.parameters);
       // Visibility also uses item numbers as values: 251 checks the middle button, and Radio
       // returns 251 when it is read back.
       Dialog::CheckRadio(d, 250, 252, static_cast<int>(v.visibility));
     },
     [](Dialog::DialogBox& d, Values& v) {
       v.name = Text(d, kName, CodeTemplates::kNameWidth);
       v.parameters = Text(d, kParameters, CodeTemplates::kParametersWidth);
       v.visibility = static_cast<CodeTemplates::Visibility>(Radio(d, 250, 252));
     },
     CodeTemplates::TaskReady, {kName, 0}, CodeTemplates::Task},
    {kSelect, "SELECT", [] {},
     [](Dialog::DialogBox& d, const Values& v) {
       Dialog::SetItemText(d, kFrom, v.from);
       Dialog::SetItemText(d, kModel, v.to);
       // SelectKind holds item numbers as well, 217 to 223.
       Dialog::CheckRadio(d, 217, 223, static_cast<int>(v.kind));
     },
     [](Dialog::DialogBox& d, Values& v) {
       v.from = Text(d, kFrom, CodeTemplates::kModelWidth);
       v.to = Text(d, kModel, CodeTemplates::kModelWidth);
       v.kind = static_cast<CodeTemplates::SelectKind>(Radio(d, 217, 223));
     },
     CodeTemplates::SelectReady, {kFrom, kModel}, CodeTemplates::Select},
    {kNodeClass, "NODECLASS", CodeTemplates::OpeningNodeClass,
     [](Dialog::DialogBox& d, const Values& v) {
       FillUpdate(d, v);
       Dialog::SetItemText(d, kName, v.nodeClass);
       Dialog::SetItemText(d, kAlias, v.alias);
       Dialog::SetItemText(d, kBase, v.base);
       Dialog::SetItemText(d, kParents, v.nodeParents);
     },
     [](Dialog::DialogBox& d, Values& v) {
       ReadUpdate(d, v);
       v.nodeClass = Text(d, kName, CodeTemplates::kClassWidth);
       v.alias = Text(d, kAlias, CodeTemplates::kClassWidth);
       v.base = Text(d, kBase, CodeTemplates::kClassWidth);
       v.nodeParents = Text(d, kParents, CodeTemplates::kClassWidth);
     },
     CodeTemplates::NodeClassReady, {kName, kParents}, CodeTemplates::NodeClass},
    {kLinkClass, "LINKCLASS", CodeTemplates::OpeningLinkClass,
     [](Dialog::DialogBox& d, const Values& v) {
       FillUpdate(d, v);
       Dialog::SetItemText(d, kName, v.linkClass);
       Dialog::SetItemText(d, kInverse, v.inverse);
       Dialog::SetItemText(d, kParents, v.linkParents);
       // Cardinality is not stored as an item number, so it is translated both ways: kOne is
       // button 230 here and 232 for the inverse, anything else 231 and 233.
       Dialog::CheckRadio(d, 230, 231, v.cardinality == CodeTemplates::Cardinality::kOne ? 230 : 231);
       Dialog::CheckRadio(d, 232, 233, v.inverseCardinality == CodeTemplates::Cardinality::kOne ? 232 : 233);
     },
     [](Dialog::DialogBox& d, Values& v) {
       ReadUpdate(d, v);
       v.linkClass = Text(d, kName, CodeTemplates::kClassWidth);
       v.inverse = Text(d, kInverse, CodeTemplates::kClassWidth);
       v.linkParents = Text(d, kParents, CodeTemplates::kClassWidth);
       v.cardinality = Radio(d, 230, 231) == 230 ? CodeTemplates::Cardinality::kOne : CodeTemplates::Cardinality::kMany;
       v.inverseCardinality =
           Radio(d, 232, 233) == 232 ? CodeTemplates::Cardinality::kOne : CodeTemplates::Cardinality::kMany;
     },
     CodeTemplates::LinkClassReady, {kName, kParents}, CodeTemplates::LinkClass},
    {kQualifier, "QUALIFIER", CodeTemplates::OpeningQualifier,
     [](Dialog::DialogBox& d, const Values& v) {
       FillUpdate(d, v);
       Dialog::SetItemText(d, kName, v.qualifier);
       Dialog::SetItemText(d, kParents, v.sanctionedBy);
       FillQualifierProperties(d, v);
     },
     [](Dialog::DialogBox& d, Values& v) {
       ReadUpdate(d, v);
       v.qualifier = Text(d, kName, CodeTemplates::kClassWidth);
       v.sanctionedBy = Text(d, kParents, CodeTemplates::kClassWidth);
       v.sanctioning = Dialog::IsChecked(d, kSanctioning);
       v.inheritance = static_cast<CodeTemplates::Inheritance>(Radio(d, kNormal, kNotInherited));
       v.symmetrical = Dialog::IsChecked(d, kSymmetrical);
       v.antisymmetrical = Dialog::IsChecked(d, kAntisymmetrical);
       v.asymmetrical = Dialog::IsChecked(d, kAsymmetrical);
       v.transitive = Dialog::IsChecked(d, kTransitive);
       v.irreflexive = Dialog::IsChecked(d, kIrreflexive);
       v.inverseProperty = Dialog::IsChecked(d, kInverse);
     },
     CodeTemplates::QualifierReady, {kName, kParents}, CodeTemplates::Qualifier},
};

// The dialog's current values: those of the run with the fields read over
// them (the run's own stay until "Ok").
Values Shown(Dialog::DialogBox& d, const Template& t) {
  // Works on a copy, so checking whether "Ok" may be enabled leaves the run's values alone. Values
  // that the dialog has no field for keep what the run holds.
  Values v = CodeTemplates::Current();
  t.read(d, v);
  return v;
}

bool Ask(const Template& t) {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, Wrenfold::FrameHandle(), t.dialog)) return false;
  // Follows the creation, so a dialog that cannot be made leaves the run's values as they were,
  // and precedes Execute, so the fields are filled with the reset values.
  t.opening();
  const Template* tp = &t;
  // Captured by reference in the focus handler, which is sound because Execute runs the dialog to
  // its end before Ask returns.
  bool inverseNotified = false;  // the link class's inverse field, in this opening
  auto updateOk = [tp](Dialog::DialogBox& box) { Dialog::EnableItem(box, ui::IDOK, tp->ready(Shown(box, *tp))); };
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [tp, updateOk](Dialog::DialogBox& box) {
    // Filling comes first, since updateOk judges what the fields show, not the run's values.
    tp->fill(box, CodeTemplates::Current());
    updateOk(box);
  });
  for (int field : t.required) {
    if (field == 0) continue;
    Dialog::OnNotify(*d, field, ui::EN_CHANGE, [updateOk](Dialog::DialogBox& box) {
      updateOk(box);
      return true;
    });
  }
  if (t.command == kLinkClass) {
    // The first time the inverse field is entered in this opening, an
    // empty field is filled with the inverse of the name.
    Dialog::OnNotify(*d, kInverse, ui::EN_SETFOCUS, [&inverseNotified](Dialog::DialogBox& box) {
      if (inverseNotified) return true;
      inverseNotified = true;
      std::string name = Text(box, kName, CodeTemplates::kClassWidth);
      std::string inverse = Text(box, kInverse, CodeTemplates::kClassWidth);
      std::string filled = CodeTemplates::FirstInverseNotification(name, inverse);
      // The field is set only when the text differs, so an entry the rule leaves unchanged is not
      // written again.
      if (filled != inverse) Dialog::SetItemText(box, kInverse, filled);
      return true;
    });
  }
  if (t.command == kQualifier) {
    Dialog::OnCommand(*d, kSanctioning, [tp](Dialog::DialogBox& box) {
      // The rule works on the run's values: they are put back afterwards,
      // as only "Ok" keeps what the dialog shows.
      Values kept = CodeTemplates::Current();
      // SetSanctioning takes no values, it works on Current(), so what the user has entered so far
      // is put there first and the rule's result is shown from there.
      tp->read(box, CodeTemplates::Current());
      if (Dialog::IsChecked(box, kSanctioning)) {
        CodeTemplates::SetSanctioning(true);
        FillQualifierProperties(box, CodeTemplates::Current());
      } else {
        // Unchecking enables the property fields again and leaves them showing what they showed.
        EnableProperties(box, false);
      }
      CodeTemplates::Current() = kept;
    });
  }
  Dialog::OnCommandBool(*d, ui::IDOK, [tp](Dialog::DialogBox& box) {
    Values v = Shown(box, *tp);
    // Tests the fields once more, whatever state the button is in, so values that are not ready do
    // not reach Current().
    if (!tp->ready(v)) return true;  // not ready: the dialog stays
    CodeTemplates::Current() = v;
    return false;
  });
  return Dialog::Execute(d);
}

}  // namespace

bool Run(ui::UINT command, ui::HWND textWindow) {
  for (const Template& t : kTemplates) {
    if (t.command != command) continue;
    // Without a text window no dialog is shown. A cancelled dialog also ends here, before anything
    // is written.
    if (textWindow == 0 || !Ask(t)) return false;
    TextWindowWriter writer(textWindow);
    // Takes the values that "Ok" has just stored in Current(), so it must follow Ask.
    t.write(writer);
    return true;
  }
  // Reached for a command that has no row in the table.
  return false;
}

}  // namespace TemplateDialogs
