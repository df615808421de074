// Code templates without windows: the KDL text of a new module's header and
// skeleton and of the five templates of the "Macro" menu (a task, a SELECT
// statement, and ADD statements for a node class, a link class and a
// qualifier), the values their dialogs ask for (kept for the next use in
// the same run), and the rules of those dialogs.
//
// A template writes through a Writer at the caret of the source window:
// Write inserts text and moves past it, NewLine breaks the line, Indent is
// one indent step of the text window (a tab in tabbed text, else blanks up
// to the next word of the line above, else four blanks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace CodeTemplates {

class Writer {
 public:
  virtual ~Writer() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void NewLine() = 0;
  virtual void Indent() = 0;
  virtual void GetCaret(int32_t& line, int32_t& column) = 0;
  virtual void SetCaret(int32_t line, int32_t column) = 0;
};

// Radio groups, valued by their dialog controls.
enum class Visibility : int32_t { kModule = 250, kOtherModules = 251, kClients = 252 };
enum class SelectKind : int32_t {
  kParents = 217,
  kChildren = 218,
  kAncestors = 219,
  kDescendants = 220,
  kNodes = 221,
  kLinks = 222,
  kRelations = 223,
};
enum class Cardinality : int32_t { kOne, kMany };
enum class Inheritance : int32_t { kNormal = 235, kDefault = 236, kNotInherited = 237 };

// Field widths of the dialogs.
constexpr size_t kNameWidth = 20;
constexpr size_t kParametersWidth = 200;
constexpr size_t kModelWidth = 20;
constexpr size_t kClassWidth = 80;

// The template values with their values at program start.
struct Values {
  // Task (and the name of a new module).
  std::string name;
  std::string parameters = "@model";
  Visibility visibility = Visibility::kModule;
  // Select.
  std::string from = "@model";
  std::string to;
  SelectKind kind = SelectKind::kNodes;
  // The update prefix of the three ADD templates.
  std::string updateModel = "@model";
  bool updateInclude = true;
  // Node class.
  std::string nodeClass;
  std::string alias;
  std::string base;
  std::string nodeParents = "topNodeClass";
  // Link class.
  std::string linkClass;
  std::string inverse;
  std::string linkParents = "topLinkClass";
  Cardinality cardinality = Cardinality::kMany;
  Cardinality inverseCardinality = Cardinality::kMany;
  // Qualifier.
  std::string qualifier;
  std::string sanctionedBy = "systemSanction";
  bool sanctioning = false;
  Inheritance inheritance = Inheritance::kNormal;
  bool symmetrical = true;
  bool antisymmetrical = true;
  bool asymmetrical = true;
  bool transitive = true;
  bool irreflexive = true;
  bool inverseProperty = true;
};

// The values of the run.
Values& Current();
// Back to the values at program start.
void Init();

// What each dialog resets when it opens.
void OpeningTask();       // name cleared, parameters "@model"
void OpeningNodeClass();  // name cleared
void OpeningLinkClass();  // name and inverse cleared
void OpeningQualifier();  // name cleared
// The link class dialog fills an empty inverse field from the name at the
// first notification of that field in each opening; answers the field.
std::string FirstInverseNotification(std::string_view name, std::string_view inverseField);
// Checking "Sanctioning": inheritance normal, symmetrical, antisymmetrical,
// asymmetrical and transitive cleared, irreflexive and inverse set (the
// dialog then disables those controls); unchecking changes no value.
void SetSanctioning(bool checked);

// "Ok" is enabled while the required fields are filled.
bool TaskReady(const Values& v);
bool SelectReady(const Values& v);
bool NodeClassReady(const Values& v);
bool LinkClassReady(const Values& v);
bool QualifierReady(const Values& v);

// The inverse of a link class name: hasPart -> isPartOf, isPartOf ->
// hasPart, uses -> isUsedBy, part -> isPartOf, Parent -> inverseParent;
// empty stays empty.
std::string InverseName(std::string_view name);
// A name between apostrophes, or unchanged when it starts with "$" (a
// text variable).
std::string Quoted(std::string_view name);
// Today as "DD-MM-YYYY".
std::string Today();

// The header and skeleton of a new module (date "DD-MM-YYYY"); the caret
// ends on the "// Remarks:  " line at column 13.
void InsertModuleHeader(Writer& out, std::string_view name, std::string_view date,
                        std::string_view author);
// The templates, written with the current values.
void Task(Writer& out);
void Select(Writer& out);
void NodeClass(Writer& out);
void LinkClass(Writer& out);
void Qualifier(Writer& out);

}  // namespace CodeTemplates
