// Reasoning options: the switches with which a task runs the network's
// reasoning, set per statement by the PRAGMA instructions and saved and
// restored around blocks (PRAGMA PUSH and POP). They are reset to the
// defaults at the start of every task.
//
// Who reads them: the link search (inheritance, transitivity) and link
// insertion (fast linking) of the network, the SoundAs index of the model
// store (SoundAs), and the machine's own link tests (checking, sanction
// mechanism). Every change is passed on to the network and the store at
// once, so they never see a stale switch.
//
// Saved options are packed into one byte each:
//   bit 0 checking, 1 fast linking, 2 inheritance, 3 transitivity,
//   4 SoundAs; bit 5 when the sanction mechanism is 0, bit 6 when it is 1,
//   bit 7 otherwise (so any mechanism other than 0 and 1 comes back as 2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/VKcode.h"

struct ReasoningOptions {
  bool inheritance = true;
  bool transitivity = true;
  bool checking = true;
  bool fastLinking = false;
  bool soundAs = false;
  int32_t sanctionMechanism = 1;  // 0 none, 1 the qualifier's class, 2 that class's class
  friend bool operator==(const ReasoningOptions&, const ReasoningOptions&) = default;
};

namespace VMoptions {

const ReasoningOptions& Current();
// Sets the options and passes them on.
void Set(const ReasoningOptions& options);
// The defaults, the saved options dropped (before every task).
void Reset();

uint8_t Pack(const ReasoningOptions& options);
ReasoningOptions Unpack(uint8_t packed);

// PRAGMA PUSH saves the packed options; PRAGMA POP restores the most
// recently saved ones and does nothing when none is saved.
void Push();
void Pop();
size_t SavedCount();

// The instructions (call kind 1): PRAGMA PUSH, POP, and the switches,
// which take their value from the kind word (1 on, anything else off; the
// sanction mechanism takes the kind word itself).
void PragmaPush(VKcode::CodePointer& pointer);
void PragmaPop(VKcode::CodePointer& pointer);
void PragmaSwitch(VKcode::CodePointer& pointer);

}  // namespace VMoptions
