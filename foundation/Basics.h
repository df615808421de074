// The program's one error state, the table of error texts, and node
// identifiers (Ident) with their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Check.h"  // VARN_CHECK

struct TextRec;

// Identifier of a node: the model's database number and the node's position
// in that model. nil is -1:-1 (no node); zero is 0:0 (no identifier given).
struct Ident {
  int32_t model = 0;
  int32_t position = 0;
  friend bool operator==(const Ident&, const Ident&) = default;
};

struct ErrorState {
  static constexpr size_t kMessageSize = 400;  // what failed and on what; longer texts are cut
  int32_t code = 0;                      // 0 none, negative: pending error
  char message[kMessageSize + 1] = {};   // what failed, e.g. "VKdbase.GetNode"
  bool reportErrors = true;              // the inspector shows errors while set
  bool reportNotFound = true;            // while clear it is silent about -150
};

namespace Basics {


constexpr Ident kNilId{-1, -1};
constexpr Ident kZeroId{0, 0};

// The program's error state (one per program, used on one thread).
ErrorState& State();
bool Failed();
int32_t ErrorCode();
std::string_view ErrorText();
// Code 0 and an empty message, as before each query.
void ClearError();

// The table's message for a code, truncated to size - 1 and terminated.
void ErrorMessage(int32_t code, char* characters, size_t size);
std::string ErrorMessage(int32_t code);
// The address named in the message of code -3.
void SetSupportAddress(std::string_view address);

void SetError(int32_t code, std::string_view characters);
void SetErrorText(int32_t code, const TextRec* text);
void SetErrorSymbol(int32_t code, int32_t symbol, std::string_view text);
// Nodes are named by their 32-bit identifiers: the model's handle and the
// node's position, 0 for none (a node 0 is written "NULL", or skipped in
// SetErrorNodes; a nameSpace 0 asks for plain names).
void SetErrorNode(int32_t code, uint32_t model, uint32_t node);
void SetErrorOnce(int32_t code, std::string_view context, std::string_view name);
void SetErrorNodes(int32_t code, uint32_t nameSpace, uint32_t model, uint32_t first, uint32_t second,
                   uint32_t third, uint32_t fourth);

// Names that only higher layers can write: the virtual machine installs the
// symbol namer, the network the node namer. A node namer writes the plain
// name when nameSpace is 0 and the display name in that namespace
// otherwise. Until installed, symbols are written as numbers and nodes as
// their identifiers (model and position in hexadecimal, as IdToText).
using SymbolNamer = std::string (*)(int32_t symbol);
using NodeNamer = std::string (*)(uint32_t nameSpace, uint32_t model, uint32_t node);
void InstallSymbolNamer(SymbolNamer namer);
void InstallNodeNamer(NodeNamer namer);

// Identifiers
bool IsNilId(const Ident& id);
bool IsZeroId(const Ident& id);
bool SameId(const Ident& a, const Ident& b);
// Text form: both words as unsigned upper-case hexadecimal without leading
// zeros, joined by ':' (nil is FFFFFFFF:FFFFFFFF).
void IdToText(char* characters, size_t size, const Ident& id);
std::string IdToText(const Ident& id);
Ident TextToId(std::string_view characters);

}  // namespace Basics
