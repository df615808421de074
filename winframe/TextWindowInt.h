// Inside view of TextWindow: the state of a text window, for the module and
// its tests.
//
// Invariant: caretLine is a line of the text and caretColumn lies within
// it whenever a message is handled (a linked view whose text changed is
// brought back within it first); the selection runs from the anchor to the
// end, empty when both are the same; firstVisible <= lastVisible.
#pragma once

#include <cstdint>

#include "foundation/Paragraph.h"
#include "winframe/TextWindow.h"

namespace TextWindow {

// Flags.
inline constexpr uint8_t kModified = 0x1;
inline constexpr uint8_t kOverwrite = 0x2;
inline constexpr uint8_t kDrawing = 0x4;
inline constexpr uint8_t kReadOnly = 0x8;
inline constexpr uint8_t kTabMode = 0x10;
inline constexpr uint8_t kLongTextMode = 0x20;

struct TextWindowState {
  ui::HWND window = 0;
  ui::RECT client;
  ParagraphRec* lines = nullptr;  // shared with the linked view
  Options options;
  int32_t lineHeight = 16;  // font height + external leading
  int32_t charWidth = 7;    // average character width
  int32_t origin = kLeftMargin;  // x of the text's left end
  int32_t caretX = kLeftMargin;
  int32_t caretY = 0;
  int32_t caretLine = 0;
  int32_t caretColumn = 0;
  int32_t firstVisible = 0;
  int32_t lastVisible = 0;  // the row below the last whole one
  int32_t visibleCount = 0;  // lastVisible - firstVisible - 2, at least 0
  uint8_t flags = kDrawing;
  TextWindowState* linked = nullptr;
  int32_t anchorLine = 0;
  int32_t anchorColumn = 0;
  int32_t endLine = 0;
  int32_t endColumn = 0;
  // The block the last line was read from (lines are read in runs): reset
  // whenever lines are added or removed, as blocks may go with them.
  const ParagraphBlock* readBlock = nullptr;
};

// The state of a text window; nullptr for another window.
TextWindowState* StateOf(ui::HWND window);

}  // namespace TextWindow
