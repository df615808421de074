#include "vm/VKcode.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

namespace VKcode {
namespace {

// One loaded module. The literal texts are views into one block of bytes,
// so a module's literals cost two allocations however many there are.
struct CodeArray {
  int32_t lookupScope = 0;
  int32_t moduleSymbol = -1;
  std::vector<Slot> slots;
  std::string literalBytes;
  std::vector<TextRec> literals;  // literal k is literals[k - 1]
};

// Handles: bits 0-15 the position in the list + 1, bits 16-30 the
// generation, which UnloadAll advances.
constexpr int32_t kMaxArrays = 0xFFFF;

struct State {
  std::vector<std::unique_ptr<CodeArray>> modules;  // in load order
  ModuleFile::Image image;  // the module being loaded; its room is reused
  std::vector<uint8_t> bytes;  // its file; the room is reused as well
  int32_t generation = 1;
  SourceHook sourceHook = nullptr;
};

State& Module() {
  // Lives for the process: Init empties it, UnloadAll and Terminate unload
  // every module.
  static State state;
  return state;
}

ArrayHandle HandleOf(size_t position) {
  return (Module().generation << 16) | static_cast<int32_t>(position + 1);
}

CodeArray* Find(ArrayHandle handle) {
  State& s = Module();
  const int32_t position = (handle & 0xFFFF) - 1;
  if ((handle >> 16) != s.generation || position < 0 ||
      position >= static_cast<int32_t>(s.modules.size())) {
    return nullptr;
  }
  return s.modules[position].get();
}

std::unique_ptr<CodeArray> NewCodeArray(size_t slots, int32_t lookupScope) {
  auto array = std::make_unique<CodeArray>();
  array->slots.resize(slots);
  array->lookupScope = lookupScope;
  return array;
}

// Loader state of one module: the array being filled, its handle-to-be,
// the current scope and every symbol entered (to take back on failure).
struct Loading {
  CodeArray* array;
  ArrayHandle handle;
  int32_t scope;
  std::vector<int32_t> entered;
  std::string_view source;  // the SOURCE path, passed on once the module is loaded
  bool hasSource = false;
};

int32_t AddLiteral(CodeArray& array, std::string_view text) {
  // The bytes were reserved in full before the first literal: no view moves.
  char* start = array.literalBytes.data() + array.literalBytes.size();
  array.literalBytes.append(text);
  array.literalBytes.push_back('\0');
  TextRec view;
  view.capacity = static_cast<uint32_t>(text.size() + 1);
  view.length = static_cast<uint32_t>(text.size());
  view.flags = Text::kFixed;
  view.buffer = start;
  array.literals.push_back(view);
  return static_cast<int32_t>(array.literals.size());
}

// Turns record i of the module into its slot: the operand value, the
// symbols the record enters, and what its opcode means to the loader.
// False only when the symbol table is full.
// Cost: one symbol lookup per record with a name, one insertion per new name.
bool ReadRecord(Loading& loading, int32_t i, const ModuleFile::Record& record) {
  Slot& slot = loading.array->slots[i];
  slot.opcode = record.opcode;
  slot.kind = record.kind;
  slot.operand = -1;
  if (record.kind == Opcodes::kString || record.kind == Opcodes::kNumber) {
    slot.operand = record.operand.empty() ? 0 : AddLiteral(*loading.array, record.operand);
  } else if (!record.operand.empty()) {
    int32_t index, kind;
    if (VKsymbol::Lookup(record.operand, loading.scope, index, kind)) {
      slot.operand = index;
    } else {
      if (record.opcode == Opcodes::kClientTask || record.opcode == Opcodes::kHiddenTask) {
        slot.kind = record.opcode;
      }
      index = VKsymbol::Insert(record.operand, loading.scope, slot.kind);
      if (index < 0) return false;
      loading.entered.push_back(index);
      slot.operand = index;
      if (slot.kind == Opcodes::kQualifiedName) {
        const size_t at = record.operand.find('@');
        int32_t variable, variableKind;
        if (at != std::string_view::npos &&
            VKsymbol::Lookup(record.operand.substr(at), loading.scope, variable, variableKind)) {
          VKsymbol::SetValue(index, variable, -1);
        }
      }
    }
  }
  switch (record.opcode) {
    case Opcodes::kModule:
      VKsymbol::SetValue(slot.operand, i, loading.handle);
      loading.scope = slot.operand;
      break;
    case Opcodes::kSource:
      slot.kind = loading.scope;
      loading.source = record.operand;
      loading.hasSource = true;
      break;
    case Opcodes::kTask:
    case Opcodes::kHiddenTask:
    case Opcodes::kClientTask:
      VKsymbol::SetValue(slot.operand, i, loading.handle);
      break;
    default:
      break;
  }
  return true;
}

std::string Described(std::string_view name, const std::string& detail) {
  return std::string(name) + ": " + detail;
}

bool Fail(int32_t code, std::string_view text) {
  Basics::SetError(code, text);
  return false;
}

}  // namespace

void Init() { Module().modules.clear(); }

void Terminate() { UnloadAll(); }

int32_t ModuleNameScope(int32_t lookupScope) {
  return lookupScope >= 0 && lookupScope < VKsymbol::kSize ? -2 - lookupScope : lookupScope;
}

bool CheckHeader(std::span<const uint8_t> bytes, std::string_view name) {
  if (bytes.size() < ModuleFile::kSignatureSize ||
      std::string_view(reinterpret_cast<const char*>(bytes.data()), ModuleFile::kSignatureSize) !=
          ModuleFile::kSignature) {
    return Fail(-12, name);
  }
  if (bytes.size() < ModuleFile::kHeaderSize) {
    return Fail(-14, Described(name, "the file ends inside its header"));
  }
  const uint16_t version = static_cast<uint16_t>(bytes[7] | (bytes[8] << 8));
  if (version < ModuleFile::kVersion) return Fail(-12, name);
  if (version > ModuleFile::kVersion) return Fail(-13, name);
  return true;
}

bool CheckModuleName(std::string_view inFile, std::string_view requested) {
  return inFile.substr(0, VKsymbol::kNameLength) == requested.substr(0, VKsymbol::kNameLength);
}

// Cost: Parse (one pass over the bytes), then one pass over the slots with
// a symbol lookup per name; three allocations for the array (slots,
// literal bytes, literal views) however large the module is.
bool LoadModule(std::span<const uint8_t> bytes, std::string_view name, int32_t lookupScope,
                int32_t& moduleSymbol) {
  moduleSymbol = -1;
  State& state = Module();
  const int32_t scope = ModuleNameScope(lookupScope);
  int32_t index, kind;
  if (VKsymbol::Lookup(name, scope, index, kind)) {
    if (kind != Opcodes::kModuleName) return Fail(-1, name);
    moduleSymbol = index;
    return true;
  }
  if (!CheckHeader(bytes, name)) return false;
  ModuleFile::Image& image = state.image;
  ModuleFile::Fault fault;
  if (!ModuleFile::Parse(bytes, image, fault)) {
    return Fail(fault.code, fault.code == -14 ? Described(name, fault.detail) : std::string(name));
  }
  // The name is checked before anything is entered: a file that names
  // another module must not redirect that module's symbols to its code.
  const std::string_view inFile = image.slots[1].operand;
  if (!CheckModuleName(inFile, name)) return Fail(-1, name);
  if (state.modules.size() >= kMaxArrays) return Fail(-3, Described(name, "too many modules"));

  std::unique_ptr<CodeArray> array = NewCodeArray(image.slots.size(), lookupScope);
  size_t literalBytes = 0, literalCount = 0;
  for (const ModuleFile::Record& r : image.slots) {
    if ((r.kind == Opcodes::kString || r.kind == Opcodes::kNumber) && !r.operand.empty()) {
      literalBytes += r.operand.size() + 1;
      ++literalCount;
    }
  }
  array->literalBytes.reserve(literalBytes);
  array->literals.reserve(literalCount);

  Loading loading{array.get(), HandleOf(state.modules.size()), scope, {}, {}, false};
  const auto size = static_cast<int32_t>(image.slots.size());
  for (int32_t i = 1; i < size; ++i) {
    if (!ReadRecord(loading, i, image.slots[i])) {
      for (int32_t entered : loading.entered) VKsymbol::Delete(entered);
      return Fail(-3, Described(name, "the symbol table is full"));
    }
  }
  array->moduleSymbol = loading.scope;
  moduleSymbol = loading.scope;
  state.modules.push_back(std::move(array));
  if (loading.hasSource && state.sourceHook != nullptr) state.sourceHook(moduleSymbol, loading.source);
  return true;
}

bool LoadModule(ClientRecord* client, std::string_view name, int32_t& moduleSymbol) {
  moduleSymbol = -1;
  if (!VKfiles::IsModuleName(name)) return Fail(-1, name);
  const int32_t own = VMclient::ProjectNumber(client);
  int32_t index, kind;
  if (VKsymbol::Lookup(name, ModuleNameScope(own), index, kind)) {
    if (kind != Opcodes::kModuleName) return Fail(-1, name);
    moduleSymbol = index;
    return true;
  }
  VKfiles::ModuleStream stream;
  int32_t scope;
  if (!VKfiles::OpenModule(client, name, scope, stream)) return false;
  if (scope != own && VKsymbol::Lookup(name, ModuleNameScope(scope), index, kind) &&
      kind == Opcodes::kModuleName) {
    moduleSymbol = index;
    return true;
  }
  State& state = Module();
  if (!stream.Read(state.bytes)) return Fail(-1, name);
  stream.Close();
  return LoadModule(state.bytes, name, scope, moduleSymbol);
}

void UnloadAll() {
  State& s = Module();
  s.modules.clear();
  s.generation = s.generation == 0x7FFF ? 1 : s.generation + 1;
}

int32_t LoadedCount() { return static_cast<int32_t>(Module().modules.size()); }

std::span<const Slot> Slots(ArrayHandle array) {
  const CodeArray* a = Find(array);
  return a == nullptr ? std::span<const Slot>() : std::span<const Slot>(a->slots);
}

const TextRec* Literal(ArrayHandle array, int32_t operand) {
  const CodeArray* a = Find(array);
  if (a == nullptr || operand < 1 || operand > static_cast<int32_t>(a->literals.size())) {
    return nullptr;
  }
  return &a->literals[operand - 1];
}

int32_t LookupScope(ArrayHandle array) {
  const CodeArray* a = Find(array);
  return a == nullptr ? 0 : a->lookupScope;
}

int32_t ModuleSymbol(ArrayHandle array) {
  const CodeArray* a = Find(array);
  return a == nullptr ? -1 : a->moduleSymbol;
}

bool Load(CodePointer& pointer) {
  const CodeArray* a = Find(pointer.array);
  pointer.slots = a != nullptr ? a->slots.data() : nullptr;
  pointer.count = a != nullptr ? static_cast<int32_t>(a->slots.size()) : 0;
  if (a == nullptr || pointer.index < 1 || pointer.index >= pointer.count) {
    return Fail(-14, std::to_string(pointer.index));
  }
  const Slot& slot = a->slots[pointer.index];
  pointer.opcode = slot.opcode;
  pointer.kind = slot.kind;
  pointer.operand = slot.operand;
  return true;
}

bool SetPointer(int32_t symbol, CodePointer& pointer) {
  int32_t index, array;
  VKsymbol::GetValue(symbol, index, array);
  pointer.index = index;
  pointer.array = array;
  return Load(pointer);
}

bool PreviousInstruction(CodePointer& pointer) {
  --pointer.index;
  return Load(pointer);
}

bool Jump(CodePointer& pointer) {
  const int32_t target = Opcodes::JumpTarget(pointer.index, pointer.kind);
  if (target < 0) return Fail(-14, std::to_string(pointer.index));
  pointer.index = target;
  if (pointer.slots == nullptr || target < 1 || target >= pointer.count) return Load(pointer);
  const Slot& slot = pointer.slots[target];
  pointer.opcode = slot.opcode;
  pointer.kind = slot.kind;
  pointer.operand = slot.operand;
  return true;
}

void InstallSourceHook(SourceHook hook) { Module().sourceHook = hook; }

}  // namespace VKcode
