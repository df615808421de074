/*
 * Turns the values held in the one Values object behind Current() into KDL text. The opening
 * functions reset some of these values, SetSanctioning and the ready tests apply the dialog rules,
 * and the template functions read the values and write through a Writer. The three ADD templates
 * begin with UpdatePrefix, which sets the indentation and the optional UPDATE line. Values not
 * reset on opening carry over from the last use.
 */
#include "ide/core/CodeTemplates.h"

#include "foundation/DateTime.h"

namespace CodeTemplates {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The caret's column (0 starts a statement on its own line).
int32_t CaretColumn(Writer& out) {
  int32_t line = 0, column = 0;
  out.GetCaret(line, column);
  return column;
}

// At column 0 a statement is indented by two blanks; with "Include" it
// stands in an UPDATE of the model; the ADD follows two blanks further in.
void UpdatePrefix(Writer& out) {
  const Values& v = Current();
  if (CaretColumn(out) == 0) out.Write("  ");
  if (v.updateInclude) {
    out.Write("UPDATE " + v.updateModel);
    out.NewLine();
    out.Indent();
  }
  // From column 0 with the start values, the caller's ADD follows "  UPDATE @model", a new line,
  // one indent step and these two blanks. Without the UPDATE it follows four blanks.
  out.Write("  ");
}

}  // namespace

Values& Current() {
  // Lives for the process: the values the template dialogs last took; Init resets them.
  static Values values;
  return values;
}

void Init() { Current() = Values{}; }

void OpeningTask() {
  Current().name.clear();
  Current().parameters = "@model";
}

void OpeningNodeClass() { Current().nodeClass.clear(); }

void OpeningLinkClass() {
  Current().linkClass.clear();
  Current().inverse.clear();
}

void OpeningQualifier() { Current().qualifier.clear(); }

std::string FirstInverseNotification(std::string_view name, std::string_view inverseField) {
  return inverseField.empty() ? InverseName(name) : std::string(inverseField);
}

// Unchecking does not bring back the former flags: from the start values, checking and unchecking
// leaves only irreflexive and inverseProperty set, and Qualifier then writes "PROPERTIES
// irreflexive inverse".
void SetSanctioning(bool checked) {
  Values& v = Current();
  v.sanctioning = checked;
  if (!checked) return;
  v.inheritance = Inheritance::kNormal;
  v.symmetrical = v.antisymmetrical = v.asymmetrical = v.transitive = false;
  v.irreflexive = v.inverseProperty = true;
}

// Alias, base, inverse and the task's parameters are not required; when they are empty, the
// templates leave their text out.
bool TaskReady(const Values& v) { return !v.name.empty(); }
bool SelectReady(const Values& v) { return !v.from.empty() && !v.to.empty(); }
bool NodeClassReady(const Values& v) { return !v.nodeClass.empty() && !v.nodeParents.empty(); }
bool LinkClassReady(const Values& v) { return !v.linkClass.empty() && !v.linkParents.empty(); }
bool QualifierReady(const Values& v) { return !v.qualifier.empty() && !v.sanctionedBy.empty(); }

std::string InverseName(std::string_view s) {
  if (StartsWith(s, "has")) return "is" + std::string(s.substr(3)) + "Of";
  if (StartsWith(s, "is")) {
    std::string_view rest = s.substr(2);
    // The size test keeps the unsigned size() - 2 from wrapping: for "is" the rest is empty and
    // the answer is "has". The ending is optional, so "isPart" also gives "hasPart".
    if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "Of") rest.remove_suffix(2);
    return "has" + std::string(rest);
  }
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') {
    std::string result = "is" + std::string(s);
    result[2] = static_cast<char>(result[2] - 'a' + 'A');
    if (result.back() == 's') {
      result.back() = 'd';
      return result + "By";
    }
    return result + "Of";
  }
  return s.empty() ? std::string() : "inverse" + std::string(s);
}

std::string Quoted(std::string_view name) {
  if (!name.empty() && name[0] == '$') return std::string(name);
  return "'" + std::string(name) + "'";
}

std::string Today() {
  char text[16];
  DateTime::TodayText(text, sizeof text, '-', 0);
  return text;
}

void InsertModuleHeader(Writer& out, std::string_view name, std::string_view date,
                        std::string_view author) {
  int32_t line = 0, column = 0;
  out.GetCaret(line, column);
  const std::string n(name);
  for (const std::string& text :
       {"// Name:     " + n, "// Creation: " + std::string(date), "// LastEdit: " + std::string(date),
        "// Author:   " + std::string(author), std::string("// System:   VARN Wrenfold"),
        std::string("// Remarks:  "), std::string(), std::string(), "MODULE " + n + ";", std::string(),
        std::string(), std::string(), "END " + n}) {
    out.Write(text);
    out.NewLine();
  }
  out.SetCaret(line + 5, 13);
}

void Task(Writer& out) {
  const Values& v = Current();
  int32_t line = 0, column = 0;
  out.GetCaret(line, column);
  switch (v.visibility) {
    case Visibility::kModule: out.Write("HIDDEN TASK "); break;
    case Visibility::kClients: out.Write("CLIENT TASK "); break;
    case Visibility::kOtherModules: out.Write("TASK "); break;
  }
  out.Write(v.name);
  if (!v.parameters.empty()) out.Write(" " + v.parameters);
  out.Write(";");
  out.NewLine();
  out.Write("BEGIN");
  out.NewLine();
  out.Write("  ");
  out.NewLine();
  out.Write("END " + v.name + ";");
  out.NewLine();
  out.SetCaret(line + 2, 2);
}

void Select(Writer& out) {
  const Values& v = Current();
  if (CaretColumn(out) == 0) out.Write("  ");
  out.Write("FROM " + v.from + " TO " + v.to);
  out.NewLine();
  out.Indent();
  out.Write("  SELECT ");
  // No line break or semicolon follows the last word: the caret stays behind it for the rest of
  // the statement.
  switch (v.kind) {
    case SelectKind::kParents: out.Write("PARENTS "); break;
    case SelectKind::kChildren: out.Write("CHILDREN "); break;
    case SelectKind::kAncestors: out.Write("ANCESTORS "); break;
    case SelectKind::kDescendants: out.Write("DESCENDANTS "); break;
    case SelectKind::kNodes: out.Write("NODES "); break;
    case SelectKind::kLinks: out.Write("LINKS "); break;
    case SelectKind::kRelations: out.Write("RELATIONS "); break;
  }
}

void NodeClass(Writer& out) {
  const Values& v = Current();
  UpdatePrefix(out);
  out.Write("ADD NODECLASS " + Quoted(v.nodeClass));
  out.NewLine();
  // The optional lines must come before PARENTS, which carries the semicolon that ends the
  // statement.
  if (!v.alias.empty()) {
    out.Indent();
    out.Write("ALIAS " + Quoted(v.alias));
    out.NewLine();
  }
  if (!v.base.empty()) {
    out.Indent();
    out.Write("BASE " + v.base);
    out.NewLine();
  }
  out.Indent();
  out.Indent();
  out.Write("PARENTS " + v.nodeParents + ";");
  out.NewLine();
}

void LinkClass(Writer& out) {
  const Values& v = Current();
  UpdatePrefix(out);
  out.Write("ADD LINKCLASS " + Quoted(v.linkClass));
  out.NewLine();
  // The line after ADD takes two indent steps, later lines one. In text without tabs, the steps
  // below "    ADD LINKCLASS" reach columns 4 and 8, and on the next line a single step reaches 8
  // again. This step stands outside the test so that PARENTS gets both when there is no inverse.
  out.Indent();
  if (!v.inverse.empty()) {
    out.Indent();
    out.Write("INVERSE " + Quoted(v.inverse));
    out.NewLine();
  }
  out.Indent();
  out.Write("PARENTS " + v.linkParents);
  out.NewLine();
  out.Indent();
  out.Write(std::string("CARDINALITY ") + (v.cardinality == Cardinality::kOne ? "ONE " : "MANY ") +
            (v.inverseCardinality == Cardinality::kOne ? "ONE" : "MANY") + ";");
  out.NewLine();
}

void Qualifier(Writer& out) {
  const Values& v = Current();
  UpdatePrefix(out);
  out.Write("ADD QUALIFIER " + Quoted(v.qualifier));
  out.NewLine();
  out.Indent();
  out.Indent();
  out.Write("SANCTIONED BY " + v.sanctionedBy);
  out.NewLine();
  out.Indent();
  std::string properties = "PROPERTIES";
  // Sanctioning is written alone, although SetSanctioning also sets irreflexive and
  // inverseProperty; the single flags count only without it.
  if (v.sanctioning) {
    properties += " sanctioning";
  } else {
    if (v.symmetrical) properties += " symmetrical";
    if (v.asymmetrical) properties += " asymmetrical";
    if (v.antisymmetrical) properties += " antisymmetrical";
    if (v.transitive) properties += " transitive";
    if (v.irreflexive) properties += " irreflexive";
    if (v.inverseProperty) properties += " inverse";
  }
  out.Write(properties);
  out.NewLine();
  out.Indent();
  switch (v.inheritance) {
    case Inheritance::kNormal: out.Write("INHERITANCE normal"); break;
    case Inheritance::kDefault: out.Write("INHERITANCE default"); break;
    case Inheritance::kNotInherited: out.Write("INHERITANCE no"); break;
  }
  out.Write(";");
  out.NewLine();
}

}  // namespace CodeTemplates
