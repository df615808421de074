/*
 * Compiles one module from a line source into records in the code table and hands them to the
 * writer as a file or as bytes. Compile resets the shared state, then CompileModule reads the
 * heading, the imports and the declarations, and Task and Forward handle the declarations one by
 * one. An import runs the same CompileModule again on its own source, symbol level and code table.
 * The parser state is a single object for the process, so only one compile can run at a time.
 */
#include "compiler/WFcompiler.h"

#include <memory>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompilerInt.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlibrary.h"
#include "compiler/WFstatements.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"
#include "compiler/WFwriter.h"

namespace WFcompiler {

using namespace WFtokens;
using WFlexer::TokenRecord;
using WFlibrary::Emit;

namespace {

constexpr int32_t kMaxDebugStack = 32;  // nested debug switches remembered (one bit each in a word)
constexpr uint32_t kGeneratorSeed = 20011;  // generated names are the same in every compile

// The fields outside parser outlast a compile: ResetParser touches parser alone, so the debug
// switches and the hook stay as last set.
struct Compiler {
  bool initialised = false;
  bool includeDebug = false;
  bool skipDebug = false;
  ParserState parser;
  ImportFailedHook importFailed = nullptr;
  std::string moduleFile;
};

Compiler& C() {
  // Lives for the process; Init and ResetParser start each compilation afresh.
  static Compiler compiler;
  return compiler;
}

bool IsKnown(const TokenRecord& t, int32_t code) {
  return t.klass == kNameClass && t.code == code;
}

// Bit debugDepth holds the saved switch. At depth 1 with debug on, bit 1 is set and the depth
// becomes 2; the pop returns to depth 1 and reads that bit. The bit must also be cleared for off,
// since a pop leaves old bits in the word.
void PushDebugBit() {
  ParserState& p = Parser();
  if (p.debugDepth >= kMaxDebugStack) return;
  if (p.debugOn) {
    p.debugStack |= 1u << p.debugDepth;
  } else {
    p.debugStack &= ~(1u << p.debugDepth);
  }
  ++p.debugDepth;
}

void PopDebugBit() {
  ParserState& p = Parser();
  if (p.debugDepth <= 0) return;
  --p.debugDepth;
  p.debugOn = (p.debugStack >> p.debugDepth) & 1u;
}

// Declares a parameter or DEFINE variable of the current task.
int32_t Declare(const TokenRecord& t, bool parameter) {
  // A symbol's value holds the number of the task that last declared it. In task 3 a variable
  // marked 2 is free to declare and one marked 3 is a duplicate, so nothing has to be cleared
  // between tasks.
  ParserState& p = Parser();
  int32_t symbol = t.value >= 0 ? t.value : EnterSymbol(t.Name(), t.code);
  if (symbol < 0) return -1;
  if (WFsymbol::GetValue(symbol) == p.taskNumber) {
    WFlexer::ErrorAt(t, 17, 0);
    return -1;
  }
  WFsymbol::SetValue(symbol, p.taskNumber);
  p.declared.push_back(DeclaredVariable{symbol, t, parameter});
  return symbol;
}

// Parameters up to ";": variables, ":" before an output parameter.
// Declared (task) or only named (FORWARD); each gives PARAMIN or PARAMOUT
// through record.
template <typename Record>
void Parameters(bool declare, Record record) {
  for (;;) {
    TokenRecord t;
    Next(t);
    bool output = t.Is(kColon);
    if (output) Next(t);
    if (!IsVariable(t)) {
      // A ";" ends the list normally, but not straight after ":", where a variable must follow.
      if (output || !t.Is(kSemicolon)) WFlexer::ErrorAt(t, 3, output ? int32_t{kClassVar} : int32_t{kSemicolon});
      break;
    }
    int32_t symbol;
    if (declare) {
      symbol = Declare(t, true);
    } else {
      symbol = t.value >= 0 ? t.value : EnterSymbol(t.Name(), t.code);
    }
    if (symbol < 0) break;
    record(output ? op::kParamOut : op::kParamIn, t.code, symbol);
  }
  WFlexer::SkipSemicolons();
}

// Must run before the next task starts, while declared and taskNumber still belong to this one. A
// client task's first declaration is exempt when it is a database parameter, so such a parameter
// may go unused.
void UnusedCheck() {
  ParserState& p = Parser();
  for (size_t i = 0; i < p.declared.size(); ++i) {
    const DeclaredVariable& d = p.declared[i];
    if (p.usedInTask[d.symbol] == p.taskNumber) continue;
    if (i == 0 && p.clientTask && d.parameter && WFsymbol::Code(d.symbol) == kDatabaseVar) continue;
    WFlexer::Report(d.token, WFerrors::kUnusedSymbol, 0);
  }
}

// The heading and parameters go into data slots, not code records, and the task's value becomes
// the heading's slot. Task later recognises the FORWARD by that value and compares the parameters
// that follow it.
void Forward() {
  ParserState& p = Parser();
  TokenRecord name;
  if (!Expect(kTask)) return;
  Next(name);
  ++p.taskNumber;
  if (!IsUnknownName(name)) {
    WFlexer::ErrorAt(name, 17, 0);
    return;
  }
  int32_t task = EnterSymbol(name.Name(), kTaskName);
  if (task < 0) return;
  int32_t slot = WFlibrary::AddDataSlot(kTask, kTaskName, task);
  if (slot == 0) return;
  WFsymbol::SetValue(task, slot);
  Parameters(false, [](int32_t opcode, int32_t kind, int32_t symbol) {
    WFlibrary::AddDataSlot(opcode, kind, symbol);
  });
  p.forwards.push_back(ForwardTask{task, name});
}

// The parameters of a task that completes a FORWARD must repeat it.
bool SameParameters(int32_t forwardSlot, int32_t header) {
  // Walks both lists together, the FORWARD's in the data slots and the task's in the code records.
  // Only direction and variable kind count, so names may differ. Two parameters against one gives
  // false on the second turn; lists that end together give true.
  const WFlibrary::CodeTable& t = WFlibrary::Table();
  int32_t i = forwardSlot + 1, j = header + 1;
  for (;; ++i, ++j) {
    bool a = i < t.nextData && (t.slots[i].opcode == op::kParamIn || t.slots[i].opcode == op::kParamOut);
    bool b = j <= t.count && (t.slots[j].opcode == op::kParamIn || t.slots[j].opcode == op::kParamOut);
    if (!a || !b) return a == b;
    if (t.slots[i].opcode != t.slots[j].opcode || t.slots[i].kind != t.slots[j].kind) return false;
  }
}

void Task(int32_t opcode) {
  ParserState& p = Parser();
  p.clientTask = opcode == op::kClientTask;
  p.declared.clear();
  WFlibrary::MarkLine(WFlexer::CurrentLine());
  ++p.taskNumber;
  TokenRecord name;
  Next(name);
  int32_t task = -1;
  int32_t forwardSlot = 0;
  if (IsUnknownName(name)) {
    task = EnterSymbol(name.Name(), kTaskName);
  } else if (IsKnown(name, kTaskName) && WFlibrary::IsForwardSlot(WFsymbol::GetValue(name.value))) {
    task = name.value;
    // Read before SetValue below replaces the FORWARD's slot with the task's own header.
    forwardSlot = WFsymbol::GetValue(task);
  } else {
    WFlexer::ErrorAt(name, 17, 0);
  }
  p.task = task;
  int32_t header = Emit(opcode, kTaskName, task);
  if (task >= 0) WFsymbol::SetValue(task, header);
  Parameters(true, [](int32_t record, int32_t kind, int32_t symbol) { Emit(record, kind, symbol); });
  if (forwardSlot > 0) {
    if (!SameParameters(forwardSlot, header)) WFlexer::Report(name, 37, 0);
    // Takes the task off the open list, so that CompileDeclarations does not report it as never
    // completed.
    for (auto i = p.forwards.begin(); i != p.forwards.end(); ++i) {
      if (i->symbol == task) {
        p.forwards.erase(i);
        break;
      }
    }
    // The module loader enters a task name with the kind of the first
    // record that names it: a call made before a HIDDEN TASK's declaration
    // carries the hidden kind, so that the task stays out of other
    // modules' reach.
    if (opcode == op::kHiddenTask) {
      for (int32_t i = 1; i < header; ++i) {
        WFlibrary::Slot call = WFlibrary::ReadSlot(i);
        if (call.opcode == op::kInternalCall && call.operand == task) {
          WFlibrary::SetSlot(i, call.opcode, op::kHiddenTask, call.operand);
        }
      }
    }
  }
  for (;;) {
    TokenRecord t;
    Next(t);
    if (t.Is(kDefine)) {
      TokenRecord v;
      Next(v);
      if (!IsVariable(v)) {
        WFlexer::ErrorAt(v, 27, 0);
        Expect(kSemicolon);
        continue;
      }
      int32_t symbol = Declare(v, false);
      if (symbol >= 0) Emit(op::kDefine, v.code, symbol);
      Expect(kSemicolon);
    } else if (t.Is(kBackslash)) {
      MetaWord(t);
    } else {
      WFlexer::PushBack();
      break;
    }
  }
  // Taken before the debug record is emitted, so it marks the first slot after the parameters and
  // DEFINEs whether or not debugging is on. InsertDefines needs this position once the body is
  // compiled.
  int32_t bodyStart = WFlibrary::Count() + 1;
  if (Debugging()) Emit(op::kPragmaDebug, 1, -1);
  Lines(false);
  Expect(kBegin);
  WFstatements::Block(WFstatements::kMainBlock);
  TokenRecord end;
  if (WFlexer::Expect(end, kEnd)) {
    Next(name);
    if (task >= 0 && name.value != task) WFlexer::ErrorAt(name, 5, task);
  }
  Lines(true);
  if (Debugging()) Emit(op::kPragmaDebug, 0, -1);
  UnusedCheck();
  WFlibrary::InsertDefines(bodyStart);
  Emit(op::kEndTask, kTaskName, task);
  Expect(kSemicolon);
}

// "#debug on|off|time|profile" between declarations (no ";" follows).
bool DeclarationPragma() {
  ParserState& p = Parser();
  TokenRecord w, v;
  Next(w);
  if (!w.Is(kDebug)) {
    WFlexer::ErrorAt(w, 3, kDebug);
    return false;
  }
  Next(v);
  if (!v.Is(kOn) && !v.Is(kOff) && !v.Is(kTime) && !v.Is(kProfile)) {
    WFlexer::ErrorAt(v, 20, 0);
    return false;
  }
  if (SkipDebug()) return true;
  if (v.Is(kOn) || v.Is(kProfile)) p.debugOn = true;
  if (v.Is(kProfile)) p.profileOn = true;
  if (v.Is(kOff)) p.debugOn = p.profileOn = false;
  return true;
}

// Skips tokens up to "\ENDIF" (or "\ELSE" when its part is compiled).
void SkipConditional(const TokenRecord& start, bool elseCompiles) {
  ParserState& p = Parser();
  for (;;) {
    TokenRecord t;
    if (!Next(t)) {
      WFlexer::ErrorAt(start, 43, 0);
      return;
    }
    if (!t.Is(kBackslash)) continue;
    TokenRecord w;
    Next(w);
    // Leaves conditionalBlock set, because the part after "\ELSE" is now compiled and MetaWord
    // must accept the "\ENDIF" that closes it.
    if (elseCompiles && w.Is(kElse)) {
      p.conditionalBlock = true;
      return;
    }
    if (w.Is(kEndif)) return;
    if (w.klass == kEndClass) {
      WFlexer::ErrorAt(start, 43, 0);
      return;
    }
    WFlexer::ErrorAt(w, 42, kEndif);
  }
}

}  // namespace

ParserState& Parser() { return C().parser; }

void ResetParser() {
  ParserState& p = C().parser;
  p.nesting = 0;
  p.importShown = false;
  p.mainModule = true;
  p.taskNumber = 0;
  p.clientTask = false;
  p.task = -1;
  p.declared.clear();
  // Task numbers start again from 0 here, and an old mark could equal a new number and hide an
  // unused variable. Numbers are raised before use, so the first is 1 and a mark of 0 matches no
  // task.
  p.usedInTask.fill(0);
  p.forwards.clear();
  p.exitLists.clear();
  p.debugOn = false;
  p.profileOn = false;
  p.debugStack = 0;
  p.debugDepth = 0;
  p.conditionalBlock = false;
  p.depth = 0;
}

bool IncludeDebug() { return C().includeDebug; }
bool SkipDebug() { return C().skipDebug; }
bool Debugging() { return C().includeDebug || C().parser.debugOn; }

// The time record, written only when profiling, goes out before the line records. With force it is
// written even if the line has not moved on.
void Lines(bool force) {
  if (!Debugging() || WFlexer::Aborted()) return;
  int32_t line = WFlexer::CurrentLine();
  if (Parser().profileOn && (force || WFlibrary::LinePassed(line))) Emit(op::kDebugTime, kNil, -1);
  WFlibrary::EmitDebugLines(force, line);
}

// Gives the result of EmitLineRecord for a line that gets a record of its own, or 0 when no debug
// records are wanted or the lexer has aborted.
int32_t OwnLine(int32_t line) {
  if (!Debugging() || WFlexer::Aborted()) return 0;
  if (Parser().profileOn && WFlibrary::LinePassed(line)) Emit(op::kDebugTime, kNil, -1);
  WFlibrary::EmitDebugLines(false, line);
  return WFlibrary::EmitLineRecord(line);
}

// A negative result has already been reported as an overflow, so callers need only stop.
int32_t EnterSymbol(std::string_view name, int32_t code) {
  int32_t symbol = WFsymbol::Enter(name, code);
  if (symbol < 0) WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
  return symbol;
}

// Takes its own count back on failure, so a caller pairs it with Shallower only after true.
bool Deeper() {
  if (++Parser().depth <= kMaxNesting) return true;
  --Parser().depth;
  WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
  return false;
}

void Shallower() {
  if (Parser().depth > 0) --Parser().depth;
}

// Called with the backslash already read. Conditional blocks do not nest: one flag records that a
// part is being compiled. Reaching "\ELSE" with the flag set means the first part was compiled, so
// the rest is skipped up to "\ENDIF".
void MetaWord(const TokenRecord& backslash) {
  (void)backslash;
  ParserState& p = Parser();
  TokenRecord w;
  Next(w);
  if (w.Is(kIfdebug)) {
    if (p.conditionalBlock) {
      WFlexer::ErrorAt(w, 42, kEndif);
      return;
    }
    if (!SkipDebug()) {
      p.conditionalBlock = true;
      return;
    }
    SkipConditional(w, true);
    return;
  }
  if ((w.Is(kElse) || w.Is(kEndif)) && p.conditionalBlock) {
    p.conditionalBlock = false;
    if (w.Is(kElse)) SkipConditional(w, false);
    return;
  }
  WFlexer::ErrorAt(w, 42, kIfdebug);
}

// ---- Modules ----

void CompileModule(std::string& name, int32_t expected) {
  ParserState& p = Parser();
  PushDebugBit();
  TokenRecord t;
  int32_t module = -1;
  if (WFlexer::Expect(t, kModule)) {
    Next(t);
    // An expected of 0 is the main module, which may bring a new name; an import must carry the
    // very symbol it was imported by.
    if (expected == 0) {
      if (IsUnknownName(t)) {
        module = EnterSymbol(t.Name(), kModuleName);
      } else if (IsKnown(t, kModuleName)) {
        module = t.value;
      } else {
        WFlexer::ErrorAt(t, 3, kModuleName);
      }
    } else if (IsKnown(t, kModuleName) && t.value == expected) {
      module = expected;
    } else {
      WFlexer::ErrorAt(t, 4, expected);
    }
  }
  if (module >= 0) {
    name.assign(WFsymbol::Name(module));
    WFsymbol::EnterScope(module);
    Emit(op::kModule, kModuleName, module);
    Emit(op::kSource, kString, module);
  }
  // Leaves before nesting is raised, so only the debug switch has to be put back.
  if (module < 0 || WFerrors::HasErrors()) {
    PopDebugBit();
    return;
  }
  ++p.nesting;
  WFlexer::SkipSemicolons();
  bool importsOk = true;
  for (;;) {
    Next(t);
    if (!t.Is(kImport)) {
      WFlexer::PushBack();
      break;
    }
    TokenRecord n;
    Next(n);
    int32_t imported = -1;
    if (IsUnknownName(n)) {
      imported = EnterSymbol(n.Name(), kModuleName);
    } else if (IsKnown(n, kModuleName)) {
      imported = n.value;
    } else {
      WFlexer::ErrorAt(n, 3, kModuleName);
    }
    if (imported < 0) {
      importsOk = false;
      break;
    }
    Emit(op::kImport, kModuleName, imported);
    // Nesting is 1 in the main module and 2 inside an import. An import's own imports are
    // therefore recorded but not compiled, and modules that import each other cannot recurse
    // without end.
    if (p.nesting == 1 && !CompileImport(n, imported)) {
      importsOk = false;
      break;
    }
    WFlexer::SkipSemicolons();
  }
  bool main = p.nesting == 1;
  --p.nesting;
  if (importsOk) {
    CompileDeclarations(main);
    WFsymbol::LeaveScope();
    TokenRecord end;
    if (WFlexer::Expect(end, kEnd)) {
      Next(t);
      if (!IsKnown(t, kModuleName) || t.value != module) WFlexer::ErrorAt(t, 4, module);
      Emit(op::kEndModule, kNil, -1);
    }
  }
  PopDebugBit();
}

bool CompileImport(const TokenRecord& name, int32_t module) {
  ParserState& p = Parser();
  std::string path;
  if (!IncludeDirectories::FindModule(name.Name(), path)) {
    WFlexer::ErrorAt(name, 25, 0);
    return false;
  }
  std::unique_ptr<WFlexer::TextLines> lines;
  if (!WFlexer::ReadFileLines(path, lines)) {
    WFlexer::ErrorAt(name, 26, 0);
    return false;
  }
  WFlexer::PushSource(module, std::move(lines), path);
  // The import compiles against its own symbol level, code table and error state, so its records
  // do not mix with those of the importing module.
  WFsymbol::EnterLevel();
  WFlibrary::PushCodeTable();
  WFerrors::EnterImport();
  std::string importedName;
  bool wasMain = p.mainModule;
  CompileModule(importedName, module);
  // CompileDeclarations cleared this for the import.
  p.mainModule = wasMain;
  bool ok = !WFerrors::HasErrors();
  if (ok) {
    WFlibrary::PopCodeTable();
    WFsymbol::LeaveLevel();
  } else if (!p.importShown) {
    p.importShown = true;
    if (C().importFailed != nullptr) C().importFailed(path);
  }
  WFlexer::PopSource();
  WFerrors::LeaveImport();
  return ok;
}

// Reads declarations until a token that starts none, which is pushed back so that CompileModule
// can check it as the module's END. Conditional words are handled here too, between tasks.
void CompileDeclarations(bool main) {
  ParserState& p = Parser();
  p.mainModule = main;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (t.Is(kTask)) {
      Task(op::kTask);
    } else if (t.Is(kHidden) || t.Is(kClient)) {
      if (Expect(kTask)) Task(t.Is(kHidden) ? op::kHiddenTask : op::kClientTask);
    } else if (t.Is(kForward)) {
      Forward();
    } else if (t.Is(kHash)) {
      if (!DeclarationPragma()) break;
    } else if (t.Is(kBackslash)) {
      MetaWord(t);
    } else if (t.Is(kSemicolon)) {
      WFlexer::ErrorAt(t, 3, kSemicolon);
      break;
    } else {
      WFlexer::PushBack();
      break;
    }
  }
  // Task removes each FORWARD it completes, so what is left has no body.
  for (const ForwardTask& f : p.forwards) WFlexer::Report(f.token, 38, f.symbol);
  p.forwards.clear();
}

// ---- Entry points ----

void Init() {
  WFsymbol::Init();
  WFtokens::EnterReservedWords();
  C().initialised = true;
}

void SetIncludeDebug(bool on) {
  C().includeDebug = on;
  // The two switches are never on together; turning one off leaves the other as it was.
  if (on) C().skipDebug = false;
}

void SetSkipDebug(bool on) {
  C().skipDebug = on;
  if (on) C().includeDebug = false;
}

namespace {

// One compile from the start of the source to the written module (or the
// bytes); state from an earlier compile never carries over.
Outcome Compile(WFlexer::LineSource& source, std::string_view sourcePath, std::string& moduleName,
                std::string* bytes) {
  moduleName.clear();
  if (sourcePath.empty()) return Outcome::kNotCompiled;
  if (!C().initialised) Init();
  ResetParser();
  // Everything left by the last compile goes before the lexer starts, since CompileModule enters
  // symbols and emits records from its first token on.
  WFlibrary::FreeCodeTables();
  WFlibrary::NewCodeTable();
  WFerrors::Reset();
  WFsymbol::ClearUser();
  WFsymbol::SeedGenerator(kGeneratorSeed);
  WFstrings::Clear();
  WFlexer::Start(source, sourcePath);
  CompileModule(moduleName, 0);
  bool ok = true;
  WFerrors::Result(ok);
  Outcome outcome = Outcome::kErrors;
  // Set even when there were errors, in which case moduleName may be empty.
  C().moduleFile = WFwriter::ModuleFilePath(sourcePath, moduleName);
  if (ok) {
    if (bytes != nullptr) {
      outcome = WFwriter::ModuleBytes(sourcePath, *bytes) ? Outcome::kWritten : Outcome::kWriteFailed;
    } else {
      outcome = WFwriter::WriteModuleFile(sourcePath, moduleName) ? Outcome::kWritten
                                                                  : Outcome::kWriteFailed;
    }
  }
  // Debugging() then depends on the include switch alone until the next compile. The code tables
  // are freed only now because the writer above needs them.
  C().parser.debugOn = false;
  C().parser.profileOn = false;
  C().parser.debugDepth = 0;
  WFlexer::Stop();
  WFlibrary::FreeCodeTables();
  WFstrings::Clear();
  return outcome;
}

}  // namespace

Outcome CompileCurrent(WFlexer::LineSource& source, std::string_view sourcePath,
                       std::string& moduleName) {
  return Compile(source, sourcePath, moduleName, nullptr);
}

bool CompileForMake(WFlexer::LineSource& source, std::string_view sourcePath,
                    std::string& moduleName) {
  return CompileCurrent(source, sourcePath, moduleName) == Outcome::kWritten;
}

Outcome CompileFile(const std::string& sourcePath, std::string& moduleName) {
  std::unique_ptr<WFlexer::TextLines> lines;
  // An unreadable source never reaches Compile, so moduleName is cleared here as well.
  if (!WFlexer::ReadFileLines(sourcePath, lines)) {
    moduleName.clear();
    return Outcome::kNotCompiled;
  }
  return CompileCurrent(*lines, sourcePath, moduleName);
}

// Writes no module file; sourcePath must still be non-empty, or nothing is compiled and bytes
// stays empty.
bool CompileToBytes(std::string_view text, std::string_view sourcePath, std::string& bytes) {
  WFlexer::TextLines lines{std::string(text)};
  std::string name;
  bytes.clear();
  return Compile(lines, sourcePath, name, &bytes) == Outcome::kWritten;
}

// An empty source path or an unreadable file leaves the path of the compile before.
const std::string& ModuleFile() { return C().moduleFile; }

void InstallImportFailedHook(ImportFailedHook hook) { C().importFailed = hook; }

}  // namespace WFcompiler
