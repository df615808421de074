/*
 * Holds the pending failure of the program as a code and a bounded message, turns codes into
 * readable texts, and converts node identifiers to and from text. The setters build one text each
 * and store it through SetMessage; a later error replaces an earlier one, except in SetErrorOnce.
 * Symbol and node names come from installed functions, with numbers as the fallback. The state,
 * the support address and both namers are plain globals without locking.
 */
#include "foundation/Basics.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Text.h"

namespace Basics {
namespace {

// The program's one error state (cleared by ClearError after each report)
// and the texts and namers installed once at start; all live for the
// process.
ErrorState state;
std::string supportAddress = "support@localhost";
SymbolNamer symbolNamer = nullptr;
NodeNamer nodeNamer = nullptr;

struct ErrorEntry {
  int32_t code;
  const char* message;
};

// "||" stands for a line break when a message is shown.
constexpr ErrorEntry kErrors[] = {
    {-1, "VARN Virtual Machine file not found!||VARN searches for VVM files in the default System "
         "directory||and the Projects System directory as defined in projects.xml!||||This concerns "
         "the module:"},
    {-2, "Write failed!"},
    {-3, nullptr},  // built with the support address
    {-4, "too many active tasks, there is a memory leak in the application!"},
    {-5, "Error in XML Query!"},
    {-6, "Error writing to disk (maybe full)!"},
    {-8, "VARN server is probably down!"},
    {-9, "VARN server is busy!"},
    {-11, "System node!"},
    {-12, "The specified VVM module is incompatible with this VARN version, please use Wrenfold to "
          "recompile the module!"},
    {-13, "This version of VARN is incompatible (too old) to interpret the specified VVM module!"},
    {-14, "Unexpected code in VVM!"},
    {-15, "Call stack overflow!"},
    {-16, "Time out!"},
    {-17, "Illegal assignment to graph!"},
    {-19, "Error in projects.xml, see "},
    {-20, "Invalid project!"},
    {-21, "Short term memory overflow!"},
    {-22, "Could not decode session key!"},
    {-50, "Read-only access!"},
    {-51, "Incompatible model!"},
    {-52, "Not a VARN model!"},
    {-53, "Model not opened!"},
    {-54, "Model not found!"},
    {-55, "Model is read only!"},
    {-56, "Model is corrupt!"},
    {-57, "Out of database handles!"},
    {-58, "Invalid model!"},
    {-59, "Invalid node identifier!"},
    {-60, "Invalid link identifier!"},
    {-61, "Invalid B+tree identifier!"},
    {-62, "Model not created!"},
    {-63, "Model already exists!"},
    {-64, "Model not copied!"},
    {-65, "Model not deleted!"},
    {-67, "Model is open, so it cannot be deleted!"},
    {-68, "Backup not created!"},
    {-69, "Model not restored!"},
    {-70, "Missing directory!"},
    {-71, "Model not present in reference model!"},
    {-72, "Stored sub-model has been changed!"},
    {-99, "Unknown error!"},
    {-100, "Wrong number of parameters!"},
    {-101, "Task not available!"},
    {-102, "Invalid identifier!"},
    {-150, "Node class not found!"},
    {-151, "Link class not found!"},
    {-152, "Qualifier not found!"},
    {-153, "Name already used!"},
    {-154, "Transit already exists!"},
    {-155, "Transit is inconsistent!"},
    {-156, "Invalid property!"},
    {-157, "Property conflicts with inherited properties!"},
    {-158, "UNIQUE generation is only valid for node classes!"},
    {-159, "UNKNOWN generation is only valid for value classes!"},
    {-160, "An instance can not have any children!"},
    {-200, "Link is redundant!"},
    {-201, "Link sanction is not okay!"},
    {-202, "Cardinality conflict!"},
    {-204, "Link is asymmetrically inconsistent!"},
    {-206, "Link is irreflexive!"},
};

// Copies at most 400 bytes; the array has one more, so the terminator fits even after a cut. The
// code is left to the caller.
void SetMessage(std::string_view text) {
  size_t n = std::min(text.size(), ErrorState::kMessageSize);
  std::memcpy(state.message, text.data(), n);
  state.message[n] = '\0';
}

// The fallback ignores nameSpace: without a namer, model 3 and node 26 give "3:1A".
std::string NodeName(uint32_t nameSpace, uint32_t model, uint32_t node) {
  if (nodeNamer != nullptr) return nodeNamer(nameSpace, model, node);
  return IdToText(Ident{static_cast<int32_t>(model), static_cast<int32_t>(node)});
}

}  // namespace

ErrorState& State() { return state; }
// Only negative codes count as failure here, while SetErrorOnce treats any nonzero code as
// occupied.
bool Failed() { return state.code < 0; }
int32_t ErrorCode() { return state.code; }
// A view into the state's own buffer up to its terminator: the next setter or ClearError changes
// what it shows, so copy the text to keep it.
std::string_view ErrorText() { return state.message; }

void ClearError() {
  state.code = 0;
  state.message[0] = '\0';
}

std::string ErrorMessage(int32_t code) {
  // Must stay ahead of the search: the table's entry for -3 holds nullptr, from which no
  // std::string may be built.
  if (code == -3) {
    return "Internal error in VARN while executing task!||Please send a bug report describing the "
           "problem to " + supportAddress + "!";
  }
  for (const ErrorEntry& e : kErrors) {
    if (e.code == code) return e.message;
  }
  char number[16];
  auto end = std::to_chars(number, number + sizeof number, code).ptr;
  // The number is cut to six characters, sign included: -7 stays whole, -1234567 is shown as
  // "-12345".
  size_t digits = std::min<size_t>(static_cast<size_t>(end - number), 6);
  return "undefined exception: " + std::string(number, digits) + "!";
}

void ErrorMessage(int32_t code, char* characters, size_t size) {
  if (size == 0) return;
  std::string message = ErrorMessage(code);
  // One byte is kept for the terminator: with size 6, "Write failed!" becomes "Write".
  size_t n = std::min(message.size(), size - 1);
  std::memcpy(characters, message.data(), n);
  characters[n] = '\0';
}

void SetSupportAddress(std::string_view address) { supportAddress = address; }

void SetError(int32_t code, std::string_view characters) {
  state.code = code;
  SetMessage(Text::Chars(characters));
}

void SetErrorText(int32_t code, const TextRec* text) {
  state.code = code;
  SetMessage(Text::View(text));
}

// With no namer, symbol 12 and text "abc" give "12=abc"; an empty text leaves out the "=" too. The
// message is finished before the state changes, so a namer still sees the previous error.
void SetErrorSymbol(int32_t code, int32_t symbol, std::string_view text) {
  std::string message = symbolNamer != nullptr ? symbolNamer(symbol) : std::to_string(symbol);
  text = Text::Chars(text);
  if (!text.empty()) {
    message += '=';
    message += text;
  }
  state.code = code;
  SetMessage(message);
}

void SetErrorNode(int32_t code, uint32_t model, uint32_t node) {
  state.code = code;
  SetMessage(node == 0 ? "NULL" : NodeName(0, model, node));
}

void SetErrorOnce(int32_t code, std::string_view context, std::string_view name) {
  // The first error wins until ClearError, so callers further up can report as well without hiding
  // the cause.
  if (state.code != 0) return;
  std::string message(Text::Chars(context));
  message += '.';
  message += Text::Chars(name);
  state.code = code;
  SetMessage(message);
}

void SetErrorNodes(int32_t code, uint32_t nameSpace, uint32_t model, uint32_t first, uint32_t second,
                   uint32_t third, uint32_t fourth) {
  state.code = code;
  state.message[0] = '\0';
  std::string message;
  // Skips absent nodes and puts a dot only between names already written: without a namer, model 1
  // with nodes 5, 0, 7, 0 gives "1:5.1:7".
  auto add = [&](uint32_t node, uint32_t displayIn) {
    if (node == 0) return;
    if (!message.empty()) message += '.';
    message += NodeName(displayIn, model, node);
  };
  // The first and fourth are written by their display names in the
  // namespace, the link class and qualifier between them by plain names.
  add(first, nameSpace);
  add(second, 0);
  add(third, 0);
  add(fourth, nameSpace);
  SetMessage(message);
}

// Passing nullptr brings back the numeric fallback.
void InstallSymbolNamer(SymbolNamer namer) { symbolNamer = namer; }
void InstallNodeNamer(NodeNamer namer) { nodeNamer = namer; }

bool IsNilId(const Ident& id) { return id.model == -1 && id.position == -1; }
bool IsZeroId(const Ident& id) { return id.model == 0 && id.position == 0; }
bool SameId(const Ident& a, const Ident& b) { return a == b; }

std::string IdToText(const Ident& id) {
  char buffer[24];
  // The cast to unsigned makes -1 come out as ffffffff instead of "-1", and bounds a word to eight
  // digits, so two words and the colon take at most 17 of the 24 bytes.
  auto hex = [](char* out, int32_t word) {
    return std::to_chars(out, out + 8, static_cast<uint32_t>(word), 16).ptr;
  };
  char* end = hex(buffer, id.model);
  *end++ = ':';
  end = hex(end, id.position);
  std::string text(buffer, end);
  // std::to_chars writes lower-case digits, hence the pass that raises a to f; model 26 and
  // position -1 end as "1A:FFFFFFFF".
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

void IdToText(char* characters, size_t size, const Ident& id) {
  if (size == 0) return;
  std::string text = IdToText(id);
  // A buffer of 18 bytes holds the longest identifier; a smaller one may get a cut text that reads
  // back as another node.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(characters, text.data(), n);
  characters[n] = '\0';
}

// Text without a colon gives nil, but a bad half gives only a 0 in its place: "1A:xyz" becomes
// model 26, position 0.
Ident TextToId(std::string_view characters) {
  characters = Text::Chars(characters);
  size_t colon = characters.find(':');
  if (colon == std::string_view::npos) return kNilId;
  auto word = [](std::string_view part) -> int32_t {
    // Parsed as unsigned so that FFFFFFFF fits and turns into -1 in the cast below, which lets nil
    // survive the round trip.
    uint32_t value = 0;
    if (part.empty()) return 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
    // The whole part must be digits: a second colon, a "0x" prefix or a value over 32 bits makes
    // the word 0.
    if (error != std::errc() || end != part.data() + part.size()) return 0;
    return static_cast<int32_t>(value);
  };
  return Ident{word(characters.substr(0, colon)), word(characters.substr(colon + 1))};
}

}  // namespace Basics
