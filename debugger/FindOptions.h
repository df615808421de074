// The Debugger's find settings: the text searched for last, the flags (bit
// 0 match case, bit 1 downwards) and the Find dialog while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Dialog {
struct DialogBox;
}

namespace FindOptions {

inline constexpr size_t kTextLength = 80;  // the Find dialog's field width
inline constexpr uint32_t kMatchCase = 0x1;
inline constexpr uint32_t kDownwards = 0x2;

// Module start: an empty text, downwards, no dialog.
void Init();

const std::string& Text();
// Cut to kTextLength characters.
void SetText(const std::string& text);
uint32_t Flags();
void SetFlags(uint32_t flags);
Dialog::DialogBox*& FindDialog();

}  // namespace FindOptions
