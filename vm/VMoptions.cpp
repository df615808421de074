#include "vm/VMoptions.h"

#include <vector>

#include "modelstore/VKsound.h"
#include "network/VKbasic.h"
#include "vm/VMtask.h"
#include "vm/code/Opcodes.h"

namespace VMoptions {
namespace {

// The reasoning options in force and the saved ones, kept in the task state:
// one task's, back to the defaults at every task's start (Reset, through
// VMtask::Reset).
ReasoningOptions& current = VMtask::state.options;
std::vector<uint8_t>& saved = VMtask::state.savedOptions;

// The network and sound code work from their own settings, so a change to current has no effect
// there until this has run.
void PassOn() {
  VKbasic::Options& network = VKbasic::CurrentOptions();
  network.inheritance = current.inheritance;
  network.transitivity = current.transitivity;
  network.fastLinking = current.fastLinking;
  network.checking = current.checking;
  network.sanctionMechanism = current.sanctionMechanism;
  VKsound::SetOption(current.soundAs);
}

}  // namespace

const ReasoningOptions& Current() { return current; }

void Set(const ReasoningOptions& options) {
  current = options;
  PassOn();
}

// Saved options go too, so a push without its pop does not reach the next task.
void Reset() {
  Set(ReasoningOptions());
  saved.clear();
  saved.shrink_to_fit();
}

uint8_t Pack(const ReasoningOptions& o) {
  uint8_t packed = 0;
  if (o.checking) packed |= 0x01;
  if (o.fastLinking) packed |= 0x02;
  if (o.inheritance) packed |= 0x04;
  if (o.transitivity) packed |= 0x08;
  if (o.soundAs) packed |= 0x10;
  // One of three bits is set: checking and inheritance with mechanism 1 give 0x01 | 0x04 | 0x40 =
  // 0x45. A mechanism other than 0 or 1 packs as 0x80 and unpacks as 2.
  packed |= o.sanctionMechanism == 0 ? 0x20 : o.sanctionMechanism == 1 ? 0x40 : 0x80;
  return packed;
}

ReasoningOptions Unpack(uint8_t packed) {
  ReasoningOptions o;
  o.checking = packed & 0x01;
  o.fastLinking = packed & 0x02;
  o.inheritance = packed & 0x04;
  o.transitivity = packed & 0x08;
  o.soundAs = packed & 0x10;
  o.sanctionMechanism = (packed & 0x20) ? 0 : (packed & 0x40) ? 1 : 2;
  return o;
}

void Push() { saved.push_back(Pack(current)); }

// With nothing saved, the options in force stay as they are.
void Pop() {
  if (saved.empty()) return;
  const uint8_t packed = saved.back();
  saved.pop_back();
  Set(Unpack(packed));
}

size_t SavedCount() { return saved.size(); }

void PragmaPush(VKcode::CodePointer& pointer) {
  Push();
  VKcode::NextInstruction(pointer);
}

void PragmaPop(VKcode::CodePointer& pointer) {
  Pop();
  VKcode::NextInstruction(pointer);
}

void PragmaSwitch(VKcode::CodePointer& pointer) {
  ReasoningOptions o = current;
  // A kind other than 1 switches the option off.
  const bool on = pointer.kind == 1;
  switch (pointer.opcode) {
    case Opcodes::kPragmaInheritance:
      o.inheritance = on;
      break;
    case Opcodes::kPragmaTransitivity:
      o.transitivity = on;
      break;
    case Opcodes::kPragmaSanctionmechanism:
      // Here the kind is the mechanism number itself, not a switch.
      o.sanctionMechanism = pointer.kind;
      break;
    case Opcodes::kPragmaChecking:
      o.checking = on;
      break;
    case Opcodes::kPragmaFastlink:
      o.fastLinking = on;
      break;
    case Opcodes::kPragmaSoundas:
      o.soundAs = on;
      break;
    default:
      break;
  }
  Set(o);
  VKcode::NextInstruction(pointer);
}

}  // namespace VMoptions
