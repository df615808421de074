// Loaded modules: the loader that turns a module file into a code array,
// the list of loaded modules, and code pointers that move over the arrays.
//
// A code array holds one slot (opcode, kind word, operand; int32 each) per
// record of its module file; slot 0 is unused, the MODULE record is slot 1,
// END MODULE the last slot, IMPORT records take no slot. The loader turns
// each operand text into a value:
//   kinds 1006 (string) and 1013 (number): a literal of the array, numbered
//     from 1 (Literal gives its text); 0 for an empty text;
//   any other kind without a text: -1;
//   any other kind with a text: the index of that name's symbol in the
//     module's scope, entered with the record's kind when it is new (a new
//     HIDDEN TASK or CLIENT TASK name gets kind 9512 or 9513, in the slot as
//     well; a new qualified name "x@db" gets the symbol of "@db" as value).
// MODULE, TASK, HIDDEN TASK and CLIENT TASK give their symbol the value pair
// (slot index, array handle); the SOURCE record's kind word becomes the
// module symbol and its path goes to the source hook.
//
// Arrays are named by 32-bit handles (position in the list and a
// generation), never by pointers; a handle from before UnloadAll resolves
// to nothing.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct ClientRecord;
struct TextRec;

namespace VKcode {

struct Slot {
  int32_t opcode = 0;
  int32_t kind = 0;
  int32_t operand = -1;
};

using ArrayHandle = int32_t;  // 0: none

// The current instruction: the slot at index of an array. The pointer also
// keeps where the array's slots are, so that moving on costs no lookup of
// the handle; that view is taken again from the handle whenever the pointer
// is set or leaves the array. Arrays do not move or change while loaded,
// and nothing unloads them while a task runs.
struct CodePointer {
  int32_t opcode = 0;
  int32_t kind = 0;
  int32_t operand = -1;
  int32_t index = 0;
  ArrayHandle array = 0;
  const Slot* slots = nullptr;  // of the array, while it is loaded
  int32_t count = 0;            // slots in the array (slot 0 unused)
};

void Init();
// Unloads every module.
void Terminate();

// Module names are entered under a scope made from the lookup scope (the
// client's project number, 0 without a project, 10000 for the server's
// default System folder). Names inside a module are scoped by the module's
// symbol index (0..2550), so the lookup scopes that could be such an index
// (0: no project) are moved out of that range (to -2 - scope); the others
// stay as they are.
int32_t ModuleNameScope(int32_t lookupScope);

// Loads a module from the bytes of its file (a .vvm file or a library
// member) for the requested name, its name entered under
// ModuleNameScope(lookupScope). True with the module's symbol; a module of
// that name already loaded in that scope is answered without reading. On
// failure nothing stays entered or loaded and the error is set:
//   -12 no module file signature, or a version below 40002 (the name)
//   -13 a version above 40002 (the name)
//   -14 a damaged file: see ModuleFile::Parse (the name and where)
//   -1  the MODULE record names another module, or the name is entered in
//       that scope as something else (the requested name)
//   -3  the symbol table is full (the name)
bool LoadModule(std::span<const uint8_t> bytes, std::string_view name, int32_t lookupScope,
                int32_t& moduleSymbol);
// Loads a module for a client on first use. A name that is no module name
// (VKfiles::IsModuleName) is refused with -1. A module already loaded in the
// client's scope (ModuleNameScope of its project number) is answered at
// once; otherwise the module is found (VKfiles::OpenModule: -70, -1) and,
// unless it was found in the default System folder and is loaded in scope
// 10000 already, read and loaded as above.
bool LoadModule(ClientRecord* client, std::string_view name, int32_t& moduleSymbol);
// Signature and version (the first two checks of LoadModule).
bool CheckHeader(std::span<const uint8_t> bytes, std::string_view name);
// True when the two names are equal over their first 40 characters.
bool CheckModuleName(std::string_view inFile, std::string_view requested);

// Frees every loaded module and empties the list; symbols are not touched
// (the caller clears them with VKsymbol::ClearAll).
void UnloadAll();
int32_t LoadedCount();

// The slots of an array (slot 0 included); empty for a stale handle.
std::span<const Slot> Slots(ArrayHandle array);
// The text of a literal operand; nullptr for 0 (the empty text) and for
// anything that is no literal of the array. Valid while the array is loaded.
const TextRec* Literal(ArrayHandle array, int32_t operand);
// The lookup scope in force when the array was loaded, and its module.
int32_t LookupScope(ArrayHandle array);
int32_t ModuleSymbol(ArrayHandle array);

// Code pointers. Each move loads the slot at the new index; a move outside
// the array sets -14 (with the index) and answers false.
bool SetPointer(int32_t symbol, CodePointer& pointer);
bool Load(CodePointer& pointer);
// Cost on the way through an array: one bounds test and three loads.
inline bool NextInstruction(CodePointer& pointer) {
  const int32_t next = pointer.index + 1;
  if (pointer.slots == nullptr || next >= pointer.count) {
    pointer.index = next;
    return Load(pointer);
  }
  const Slot& slot = pointer.slots[next];
  pointer.index = next;
  pointer.opcode = slot.opcode;
  pointer.kind = slot.kind;
  pointer.operand = slot.operand;
  return true;
}
bool PreviousInstruction(CodePointer& pointer);
// JUMP, NEXT and EXIT: by the pointer's kind word (Opcodes::JumpTarget).
bool Jump(CodePointer& pointer);

// The SOURCE record of a module compiled with debug information: its path
// is passed on while loading (the debug link installs the hook).
using SourceHook = void (*)(int32_t moduleSymbol, std::string_view path);
void InstallSourceHook(SourceHook hook);

}  // namespace VKcode
