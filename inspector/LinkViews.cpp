/*
 * Runs the modal dialogs that add, change or delete links and that create link classes and
 * qualifiers in the current model. Each dialog function stops when there is no current model,
 * creates its dialog, attaches the handlers and only then executes it. The handlers edit a record
 * held by a shared_ptr, and the function passes it to the core once the dialog has ended with
 * success. Choosing a node goes through Select and showing an answer through ShowAnswer, both of
 * which look in H() for an installed procedure. A link that was added, changed or deleted also
 * invalidates the Links view.
 */
#include "inspector/LinkViews.h"

#include <memory>
#include <string>

#include "inspector/LinksView.h"
#include "inspector/core/LinkDialogs.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/V3linkclass.h"
#include "inspector/core/V3qualifier.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"

namespace LinkViews {

namespace {

// Items of the dialogs.
constexpr int kText = 200;          // the link's text; the new node's name
constexpr int kInverse = 201;
constexpr int kChosen = 207;        // the base class or the sanctioning qualifier
constexpr int kBasedOn = 206;
constexpr int kOne = 208, kMany = 209, kInverseOne = 210, kInverseMany = 211;
constexpr int kSanctionedBy = 218;
constexpr int kSanctioning = 224;
constexpr int kLinkClass = 227, kQualifier = 228, kHead = 226;
constexpr int kDelete = 106;

// The property boxes and their flags.
struct Box {
  int item;
  int32_t flag;
};
// Item numbers count only within a dialog: 231 is the reflexive box here, while Command takes 231
// as the command for a new link class. The table covers the boxes of more than one dialog, so a
// reader has to allow for boxes that its dialog lacks.
constexpr Box kPropertyBoxes[] = {{231, V3linkclass::kReflexive},    {225, V3linkclass::kIrreflexive},
                                  {216, V3linkclass::kTransitive},   {217, V3linkclass::kStrictTransitive},
                                  {230, V3linkclass::kSymmetrical},  {232, V3linkclass::kAsymmetrical},
                                  {223, V3linkclass::kAntiSymmetrical}, {205, V3qualifier::kInverse},
                                  {224, V3qualifier::kSanctioning}};

// Either member may be empty: Select then falls back to the node search, and ShowAnswer does
// nothing.
struct Hooks {
  SelectProc select;
  AnswerProc answer;
};

Hooks& H() {
  // Lives for the process: the procedures installed by InstallSelect and InstallAnswer.
  static Hooks hooks;
  return hooks;
}

// The flags of the property boxes the dialog has that are checked.
int32_t CheckedProperties(Dialog::DialogBox& d) {
  int32_t properties = 0;
  // A box the dialog lacks has no window and adds no flag. With the boxes 216 and 230 checked, the
  // result is kTransitive | kSymmetrical.
  for (const Box& box : kPropertyBoxes) {
    if (Dialog::GetItem(d, box.item) != 0 && Dialog::IsChecked(d, box.item)) properties |= box.flag;
  }
  return properties;
}

std::string ItemText(Dialog::DialogBox& d, int item, size_t size) {
  std::string text;
  Dialog::GetItemText(d, item, text, size + 1);
  return text;
}

// ---- Link dialogs ------------------------------------------------------------------

void ShowLink(Dialog::DialogBox& d, const LinkDialogs::Link& link) {
  // Called when the dialog opens and after each choice, so that the text and the state of "Ok"
  // follow the record.
  Dialog::SetItemText(d, kText, LinkDialogs::Text(link));
  Dialog::EnableItem(d, ui::IDOK, LinkDialogs::OkEnabled(link));
}

// "Link class...", "Qualifier..." and "Head...": the choice sets the part.
void OnSelectPart(Dialog::DialogBox& d, int item, std::string_view className, std::shared_ptr<LinkDialogs::Link> link,
                  void (*set)(LinkDialogs::Link&, const Delver::NodeItem&), Delver::NodeItem LinkDialogs::Link::*part) {
  // The handler runs long after this call has returned, so it captures by value. Its shared_ptr
  // keeps the link alive; className is only a view, so callers must pass text that lasts as long
  // as the dialog, as the literals in RunLinkDialog do. The member pointer just supplies the
  // present name as the proposal, while the change itself goes through set.
  Dialog::OnCommand(d, item, [link, className, set, part](Dialog::DialogBox& self) {
    Delver::NodeItem chosen;
    // A cancelled choice leaves both the link and the display as they were.
    if (!Select(Dialog::Window(self), className, ((*link).*part).name, chosen)) return;
    set(*link, chosen);
    ShowLink(self, *link);
  });
}

// The ADDLINK or CHANGELINK dialog on the link; true when it ended with
// "Ok" (deleted: with "Delete").
bool RunLinkDialog(std::string_view name, std::shared_ptr<LinkDialogs::Link> link, bool& deleted) {
  // Set before anything can fail, so the caller reads a defined value even when the dialog could
  // not be created.
  deleted = false;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), name)) return false;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [link](Dialog::DialogBox& self) { ShowLink(self, *link); });
  OnSelectPart(*d, kLinkClass, "LINKCLASS", link, LinkDialogs::SetLinkClass, &LinkDialogs::Link::linkClass);
  OnSelectPart(*d, kQualifier, "QUALIFIER", link, LinkDialogs::SetQualifier, &LinkDialogs::Link::qualifier);
  OnSelectPart(*d, kHead, "NODECLASS", link, LinkDialogs::SetHead, &LinkDialogs::Link::head);
  // Returning true keeps the dialog open, so an incomplete link cannot be accepted even if "Ok"
  // arrives while its button is disabled.
  Dialog::OnCommandBool(*d, ui::IDOK, [link](Dialog::DialogBox&) { return !LinkDialogs::OkEnabled(*link); });
  // The pointer refers to the caller's variable, which outlives the handler's use because Execute
  // returns only after the dialog has ended.
  bool* deleteFlag = &deleted;
  Dialog::OnCommand(*d, kDelete, [deleteFlag](Dialog::DialogBox& self) {
    *deleteFlag = true;
    Dialog::DialogBox* ending = &self;
    // Ends with true like "Ok", so the result of Execute alone does not tell the two apart; the
    // caller has to look at the flag as well.
    Dialog::End(ending, true);
  });
  return Dialog::Execute(d);
}

}  // namespace

void InstallSelect(SelectProc select) { H().select = std::move(select); }

bool Select(ui::HWND owner, std::string_view className, std::string_view proposal, Delver::NodeItem& chosen) {
  // An installed procedure replaces the search completely, and its result is passed on unchanged.
  if (H().select) return H().select(owner, className, proposal, chosen);
  const Delver::State& s = Delver::S();
  return NodeSearch::SelectNode(chosen, proposal, className, NodeQuery::ModelRef{s.currentModel, s.modelName});
}

void InstallAnswer(AnswerProc show) { H().answer = std::move(show); }

void ShowAnswer(ui::HWND owner, const NListRec& answer, std::string_view title) {
  if (H().answer) H().answer(owner, answer, title);
}

// The result says whether the command belongs here, not whether the model changed: a cancelled
// "ADDLINK" still gives true.
bool Command(uint32_t id) {
  switch (id) {
    case 219: AddLink(); return true;
    case 231: NewLinkClass(); return true;
    case 232: NewQualifier(); return true;
    case 41: LinksView::OpenConnection(); return true;
    default: return false;
  }
}

bool AddLink() {
  const Delver::State& s = Delver::S();
  if (Basics::IsNilId(s.currentModel)) return false;
  LinkDialogs::Link& kept = LinkDialogs::Current();
  // Without a focus an empty node item is passed. The record prepared here is the kept one, so it
  // is up to StartAdd what remains of the earlier choices.
  LinkDialogs::StartAdd(kept, s.currentModel, s.hasFocus ? s.focus : Delver::NodeItem{});
  // The handlers need a record they can share, so the dialog works on a copy that is written back
  // below.
  auto link = std::make_shared<LinkDialogs::Link>(kept);
  bool deleted = false;
  bool ok = RunLinkDialog("ADDLINK", link, deleted);
  kept = *link;  // the choices are kept for the next dialog, also when cancelled
  if (!ok || !LinkDialogs::Add(kept)) return false;
  LinksView::Invalidate();
  return true;
}

bool ChangeLink(const LinksWindow::Link& listed) {
  const Delver::State& s = Delver::S();
  if (Basics::IsNilId(s.currentModel)) return false;
  // Two records are needed: former stays as the link was listed, and the dialog edits the copy.
  // Delete gets former, so parts chosen before pressing "Delete" do not alter which link is
  // removed, and ChangeLink gets both states.
  LinkDialogs::Link former;
  LinkDialogs::StartChange(former, s.currentModel, listed);
  if (!LinkDialogs::OkEnabled(former)) return false;
  auto link = std::make_shared<LinkDialogs::Link>(former);
  bool deleted = false;
  bool ok = RunLinkDialog("CHANGELINK", link, deleted);
  // Done before the result is tested, so the choices of a cancelled change also become the current
  // ones.
  LinkDialogs::Current() = *link;
  if (!ok) return false;
  // Any outcome of ChangeLink other than Changed counts as no change, and the Links view then
  // stays as it is.
  bool changed = deleted ? LinkDialogs::Delete(former)
                         : LinkDialogs::ChangeLink(former, *link) == LinkDialogs::Change::Changed;
  if (changed) LinksView::Invalidate();
  return changed;
}

// ---- New link class ------------------------------------------------------------------

bool NewLinkClass() {
  const Ident model = Delver::S().currentModel;
  if (Basics::IsNilId(model)) return false;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "NEWLINKCLASS")) return false;
  // Shared by the handlers and this function, which still needs the entered values after the
  // dialog is gone.
  auto linkClass = std::make_shared<V3linkclass::NewLinkClass>();
  linkClass->model = model;
  // Remembers that the inverse field has had the focus, so that its proposal is made at most once.
  auto inverseEntered = std::make_shared<bool>(false);
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [linkClass](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, kChosen, linkClass->baseName);
    Dialog::CheckRadio(self, kOne, kMany, linkClass->one ? kOne : kMany);
    Dialog::CheckRadio(self, kInverseOne, kInverseMany, linkClass->inverseOne ? kInverseOne : kInverseMany);
    // The name is still empty at this point; the EN_CHANGE handler enables "Ok" with the first
    // character and disables it again when the field is emptied.
    Dialog::EnableItem(self, ui::IDOK, false);
  });
  Dialog::OnNotify(*d, kText, ui::EN_CHANGE, [](Dialog::DialogBox& self) {
    Dialog::EnableItem(self, ui::IDOK, !ItemText(self, kText, V3linkclass::kNameSize).empty());
    return true;
  });
  Dialog::OnNotify(*d, kInverse, ui::EN_SETFOCUS, [inverseEntered](Dialog::DialogBox& self) {
    if (*inverseEntered) return true;
    *inverseEntered = true;
    // Text already entered is kept. If the user clears the proposal and comes back, the field
    // stays empty, because the flag is already set.
    if (ItemText(self, kInverse, V3linkclass::kNameSize).empty()) {
      Dialog::SetItemText(self, kInverse,
                          V3linkclass::InverseProposal(ItemText(self, kText, V3linkclass::kNameSize)));
    }
    return true;
  });
  Dialog::OnCommand(*d, kBasedOn, [linkClass](Dialog::DialogBox& self) {
    Delver::NodeItem chosen;
    if (!Select(Dialog::Window(self), "LINKCLASS", linkClass->baseName, chosen)) return;
    // The id identifies the base class; the name is cut to kNameSize and serves for display and as
    // the next proposal.
    linkClass->baseId = chosen.id;
    linkClass->baseName = Delver::Cut(chosen.name, V3linkclass::kNameSize);
    Dialog::SetItemText(self, kChosen, linkClass->baseName);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [linkClass](Dialog::DialogBox& self) {
    linkClass->name = ItemText(self, kText, V3linkclass::kNameSize);
    // Returning true keeps the dialog open until there is a name.
    if (linkClass->name.empty()) return true;
    linkClass->inverse = ItemText(self, kInverse, V3linkclass::kNameSize);
    linkClass->properties = CheckedProperties(self);
    // One button of each pair is enough: kMany checked means kOne is not, which gives false.
    linkClass->one = Dialog::IsChecked(self, kOne);
    linkClass->inverseOne = Dialog::IsChecked(self, kInverseOne);
    return false;  // ends with "Ok"
  });
  // The && makes sure that a cancelled dialog never reaches Add.
  return Dialog::Execute(d) && V3linkclass::Add(*linkClass);
}

// ---- New qualifier ---------------------------------------------------------------------

namespace {

// The inheritance choices and the property boxes follow "Sanctioning".
void ShowSanctioning(Dialog::DialogBox& d, const V3qualifier::NewQualifier& qualifier) {
  const bool sanctioning = (qualifier.properties & V3qualifier::kSanctioning) != 0;
  // When sanctioning is switched on, the controls first take the values of the record and are then
  // disabled below. When it is switched off they keep what they show and only become usable again.
  if (sanctioning) {
    Dialog::CheckRadio(d, V3qualifier::kNormal, V3qualifier::kNotInherited, qualifier.inheritance);
    for (const Box& box : kPropertyBoxes) {
      if (box.item != kSanctioning) Dialog::SetCheck(d, box.item, (qualifier.properties & box.flag) != 0);
    }
  }
  // The inheritance constants double as the item numbers of the radio buttons, so they must stay
  // consecutive from kNormal to kNotInherited and match the dialog template.
  for (int item = V3qualifier::kNormal; item <= V3qualifier::kNotInherited; ++item) {
    Dialog::EnableItem(d, item, !sanctioning);
  }
  for (const Box& box : kPropertyBoxes) {
    // The sanctioning box itself stays enabled, otherwise the user could not switch it off again.
    if (box.item != kSanctioning) Dialog::EnableItem(d, box.item, !sanctioning);
  }
}

}  // namespace

bool NewQualifier() {
  const Ident model = Delver::S().currentModel;
  if (Basics::IsNilId(model)) return false;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "NEWQUALIFIER")) return false;
  auto qualifier = std::make_shared<V3qualifier::NewQualifier>();
  qualifier->model = model;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [qualifier](Dialog::DialogBox& self) {
    Dialog::SetItemText(self, kChosen, qualifier->sanctionedByName);
    Dialog::CheckRadio(self, V3qualifier::kNormal, V3qualifier::kNotInherited, qualifier->inheritance);
    Dialog::EnableItem(self, ui::IDOK, false);
  });
  Dialog::OnNotify(*d, kText, ui::EN_CHANGE, [](Dialog::DialogBox& self) {
    Dialog::EnableItem(self, ui::IDOK, !ItemText(self, kText, V3qualifier::kNameSize).empty());
    return true;
  });
  Dialog::OnCommand(*d, kSanctionedBy, [qualifier](Dialog::DialogBox& self) {
    Delver::NodeItem chosen;
    if (!Select(Dialog::Window(self), "QUALIFIER", qualifier->sanctionedByName, chosen)) return;
    qualifier->sanctionedById = chosen.id;
    qualifier->sanctionedByName = Delver::Cut(chosen.name, V3qualifier::kNameSize);
    Dialog::SetItemText(self, kChosen, qualifier->sanctionedByName);
  });
  Dialog::OnCommand(*d, kSanctioning, [qualifier](Dialog::DialogBox& self) {
    // The order matters: the boxes are read first so that the record holds the user's present
    // choices, then SetSanctioning adjusts the record, and then the controls are brought in line
    // with it.
    qualifier->properties = CheckedProperties(self);
    V3qualifier::SetSanctioning(*qualifier, Dialog::IsChecked(self, kSanctioning));
    ShowSanctioning(self, *qualifier);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [qualifier](Dialog::DialogBox& self) {
    qualifier->name = ItemText(self, kText, V3qualifier::kNameSize);
    if (qualifier->name.empty()) return true;
    // Stands as the default in case no radio button is checked.
    int inheritance = V3qualifier::kNormal;
    Dialog::FindChecked(self, V3qualifier::kNormal, V3qualifier::kNotInherited, inheritance);
    qualifier->inheritance = inheritance;
    // Disabled boxes are read as well, so the flags that ShowSanctioning has set and locked are
    // part of the result.
    qualifier->properties = CheckedProperties(self);
    return false;  // ends with "Ok"
  });
  return Dialog::Execute(d) && V3qualifier::Add(*qualifier);
}

}  // namespace LinkViews
