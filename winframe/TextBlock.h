// Text collected for the clipboard: a growing block of bytes, handed to
// the clipboard as its text (CF_TEXT) once.
#pragma once

#include <cstdint>
#include <string_view>

struct TextBlockRecord {
  uint32_t capacity = 0;  // bytes of memory
  uint32_t used = 0;      // bytes of text in it
  bool handedOver = false;
  char* memory = nullptr;  // zero-filled beyond the text
};

namespace TextBlock {

// Growth step and first capacity.
inline constexpr uint32_t kStep = 1024;

TextBlockRecord* Create();
void Dispose(TextBlockRecord*& block);
// Appends the text; room is kept for it and three more bytes, grown in
// steps of kStep. When memory cannot grow the text is dropped.
void Append(TextBlockRecord* block, std::string_view text);
void AppendLineEnd(TextBlockRecord* block);  // CR LF
void AppendChars(TextBlockRecord* block, uint32_t n, char character);
// Empties the clipboard and gives it the text, the first time only; false
// when it was handed over before or the clipboard could not be opened.
bool ToClipboard(TextBlockRecord* block);

}  // namespace TextBlock
