/*
 * Keeps the messages of a compile in one process-wide list and turns their numbers into readable
 * text. Add filters each message, adjusts its position, stamps it with the current source file and
 * stores its finished wording, so the command line text, the caption and the two searches work
 * from the entries alone. Numbers from kFirstWarning on are warnings; while errorsPresent is set,
 * the caption and the searches pass over them. Reset belongs before a compile, and SetSourceFile
 * before the messages of each source.
 */
#include "compiler/WFerrors.h"

#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"

namespace WFerrors {

namespace {

struct List {
  std::vector<CompileError> entries;
  // Set when an error is recorded and cleared by Reset; recording a warning leaves it alone.
  bool errorsPresent = false;
  int32_t importDepth = 0;
  // Copied into new entries. Reset does not clear it, so it holds until the next SetSourceFile.
  std::string file;
};

List& L() {
  // Lives for the process; Reset empties it before each compilation.
  static List list;
  return list;
}

struct TextOf {
  int32_t number;
  const char* text;
};

// Text searches from the top, so the order is free, but a number listed twice would show its first
// text. Message completes these texts: 3 is empty so that just the token's name appears, and 29
// ends in an open parenthesis that Message closes.
constexpr TextOf kTexts[] = {
    {1, "(Lexical) invalid remark"},
    {2, "(Lexical) String not terminated"},
    {3, ""},
    {4, "Module name"},
    {5, "Task name"},
    {6, "invalid cardinality value, expected ONE or MANY"},
    {7, "invalid inheritance value"},
    {8, "inheritance value must be 'normal' for sanctioning qualifier"},
    {9, "NODECLASS, LINKCLASS or QUALIFIER expected"},
    {10, "ADD, MODIFY or DELETE expected"},
    {11, "NODE, CHILD, PARENT or SIBLING expected"},
    {12, "NODES, LINKS, RELATIONS, CHILDREN, PARENTS or SIBLINGS expected"},
    {13, "Undefined symbol"},
    {14, "Qualifier properties expected (e.g. 'transitive')"},
    {15, "Property 'sanctioning' can only be combined with 'inverse'"},
    {16, "Collector expected (e.g. ?node)"},
    {17, "Symbol redefined"},
    {18, "Source and destination must be different"},
    {19, "Possible pragma values are 'inheritance', 'transitivity', 'checking', "
         "'sanctionMechanism', 'fastlink'"},
    {20, "Possible pragma values are 'on' and 'off'"},
    {21, "Node class variable expected"},
    {22, "NODE or LINK expected"},
    {23, "'.' or MATCHES expected"},
    {24, "too many parameters"},
    {25, "Module not found"},
    {26, "Module file could not be opened"},
    {27, "DEFINE %class, @database, `model or $text"},
    {28, "Operator (+, -, *, /) expected"},
    {29, "Undefined character ("},
    {30, "Number must be between -2,147,483,647 and 2,147,483,647"},
    {31, "Exception must be a number between -32768 and -1"},
    {32, "Only digits are allowed in a number"},
    {33, "Boolean expression expected"},
    {34, "PARENT, CHILD, ANCESTOR or DESCENDANT expected"},
    {35, "a nodeclass can have only one base"},
    {36, "Code table overflow! Please try to break this KDL module up in two or more smaller "
         "modules"},
    {37, "Task does not match previous definition"},
    {38, "Forward task declaration"},
    {39, "Possible pragma values are 'on', 'off', 'time', 'profile', a variable name or a piece "
         "of text"},
    {40, "For the moment all parts of this link speci" "fication have to be '%'"},
    {41, "An exception may only contain variables and strings"},
    {42, "Invalid meta keyword"},
    {43, "Conditional compilation block not ended, use '\\ENDIF'"},
    {44, "EXCEPT only allowed in a tasks main statement block"},
    {45, "Already in EXCEPT part"},
    {46, "Can not alter FOREACH variable within the loop"},
    {kExitOutsideForeach, "EXIT is only allowed inside FOREACH"},
    {kLiteralTooLong, "(Lexical) Literal longer than 255 characters"},
    {kListTooLong, "Too many entries in this list"},
    {99, "unknown error"},
    {kUnusedSymbol, "Unused symbol"},
};

}  // namespace

void Reset() {
  List& l = L();
  l.entries.clear();
  l.errorsPresent = false;
  l.importDepth = 0;
}

std::string_view Text(int32_t number) {
  for (const TextOf& t : kTexts) {
    if (t.number == number) return t.text;
  }
  return "unknown error";
}

// Number 25 with extra 0 gives "Module not found!", 29 with the character & gives "Undefined
// character (&)!", and 5 with the symbol Foo gives "Task name: Foo expected!".
std::string Message(int32_t number, int32_t extra, std::string_view symbolName) {
  std::string message(Text(number));
  if (number == 29) {
    message += static_cast<char>(extra);
    message += ")!";
    return message;
  }
  if (number == 16 && extra != 0) message = "Collector mismatch";
  if (extra == 0) return message + "!";
  // For these four numbers extra is a symbol index, not a token code, so the name comes from the
  // caller. Add tests the same four before it looks the name up; the two lists must stay alike.
  std::string name = number == 4 || number == 5 || number == 16 || number == 38
                         ? std::string(symbolName)
                         : WFtokens::TokenName(extra);
  if (!message.empty()) message += ": ";
  return message + name + " expected!";
}

void Add(int32_t number, int32_t extra, int32_t line, int32_t column) {
  List& l = L();
  if (l.importDepth > 0 && number >= kFirstWarning) return;
  if (static_cast<int32_t>(l.entries.size()) >= kMaxEntries) return;
  // The scanner counts columns from 1, entries from 0. A column of 0 stays as it is, since it
  // would become -1.
  if (column != 0) --column;
  if (!l.entries.empty()) {
    const CompileError& last = l.entries.back();
    // The searches step strictly past the caret, so a second entry on the same spot could not be
    // reached. Two messages in a row at scanner column 5 are stored at columns 4 and 5.
    if (last.line == line && last.column == column && last.file == l.file) ++column;
  }
  CompileError e;
  e.number = number;
  e.extra = extra;
  e.line = line;
  e.column = column;
  e.file = l.file;
  std::string_view symbol;
  if (number == 4 || number == 5 || number == 16 || number == 38) symbol = WFsymbol::Name(extra);
  // Built now, while extra still refers to the current symbol table; showing the entry later needs
  // no lookup.
  e.message = Message(number, extra, symbol);
  l.entries.push_back(std::move(e));
  if (number < kFirstWarning) l.errorsPresent = true;
}

// The two answers are independent: with nothing but warnings in the list it returns true and ok is
// true as well.
bool Result(bool& ok) {
  ok = !L().errorsPresent;
  return !L().entries.empty();
}

bool HasErrors() { return L().errorsPresent; }
void EnterImport() { ++L().importDepth; }
void LeaveImport() {
  // An unmatched call must not take the depth below 0, or the next EnterImport would just bring it
  // back to 0 and Add would keep that import's warnings.
  if (L().importDepth > 0) --L().importDepth;
}
int32_t ImportDepth() { return L().importDepth; }

void SetSourceFile(std::string_view file) { L().file.assign(file); }
const std::string& SourceFile() { return L().file; }

int32_t Count() { return static_cast<int32_t>(L().entries.size()); }
// An index outside 0 to Count() - 1 makes at() throw std::out_of_range.
const CompileError& Entry(int32_t index) { return L().entries.at(static_cast<size_t>(index)); }

bool LineHasError(int32_t line, std::string_view file) {
  for (const CompileError& e : L().entries) {
    // Line numbers repeat from one source to the next, so the file has to match too.
    if (e.number < kFirstWarning && e.line == line && e.file == file) return true;
  }
  return false;
}

std::string CommandLineText(const CompileError& entry, std::string_view mainFile) {
  std::string text(entry.file.empty() ? mainFile : std::string_view(entry.file));
  text += ':' + std::to_string(entry.line + 1) + ':' + std::to_string(entry.column + 1) + ": ";
  text += entry.number >= kFirstWarning ? "Warning " : "Error ";
  return text + std::to_string(entry.number) + ": " + entry.message;
}

std::string Caption(int32_t index) {
  if (index < 0 || index >= Count()) return "Error...";
  // Counted among the messages Find next steps through: while errors are
  // present the warnings are passed over, so they count neither.
  const List& l = L();
  auto stepped = [&l](const CompileError& e) { return !l.errorsPresent || e.number < kFirstWarning; };
  int32_t position = 0, total = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    if (!stepped(l.entries[static_cast<size_t>(i)])) continue;
    ++total;
    // With an error, a warning and an error in the list, index 2 gives position 2 and total 2, so
    // the caption reads "Error... (2/2)".
    if (i <= index) ++position;
  }
  std::string caption = Entry(index).number >= kFirstWarning ? "Warning... (" : "Error... (";
  return caption + std::to_string(position) + "/" + std::to_string(total) + ")";
}

// The first search after the dialog opens is inclusive, so a message at
// line 0, column 0 (the caret's start) is shown too.
int32_t FindNext(int32_t index, int32_t line, int32_t column, bool inclusive) {
  const List& l = L();
  // The entry at index is itself examined; the comparison with the caret is what moves the search
  // past it. A negative index starts at the first entry.
  for (int32_t i = index < 0 ? 0 : index; i < Count(); ++i) {
    const CompileError& e = l.entries[i];
    if (l.errorsPresent && e.number >= kFirstWarning) continue;
    if (e.line > line || (e.line == line && (e.column > column || (inclusive && e.column == column)))) {
      return i;
    }
  }
  return -1;
}

int32_t FindNext(int32_t index, std::string_view file, int32_t line, int32_t column,
                 bool inclusive) {
  const List& l = L();
  for (int32_t i = index < 0 ? 0 : index; i < Count(); ++i) {
    const CompileError& e = l.entries[i];
    if (l.errorsPresent && e.number >= kFirstWarning) continue;
    // Positions in another file cannot be compared with this caret, so such an entry matches at
    // once. Among these entries index alone decides where the search resumes.
    if (e.file != file) return i;
    if (e.line > line || (e.line == line && (e.column > column || (inclusive && e.column == column)))) {
      return i;
    }
  }
  return -1;
}

}  // namespace WFerrors
