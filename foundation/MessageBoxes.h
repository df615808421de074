// Warnings and yes/no questions shown with the program's message-box title.
// Message texts mark their line breaks with "||".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace MessageBoxes {

// The title of every box (empty at start; each program sets its own).
void SetTitle(std::string_view title);
const std::string& Title();
// The window disabled while a box is shown (0: none).
void SetOwner(uint32_t window);
uint32_t Owner();

// Replaces every "||" by carriage return and line feed, in place (the length
// stays the same); characters end at their first 0 or after size bytes.
void ExpandBreaks(char* characters, size_t size);
void ExpandBreaks(std::string& characters);

// Expand the breaks, then show.
void ShowWarning(std::string_view characters);
bool ShowQuestion(std::string_view characters);  // true for Yes
// Show the text as it is.
void Warning(std::string_view characters);
bool Ask(std::string_view characters);

}  // namespace MessageBoxes
