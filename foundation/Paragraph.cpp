/*
 * Edits a paragraph kept as a doubly linked list of blocks, each holding an array of line texts,
 * through a cursor stored both as line and column and as block and index. Locate turns a line
 * number into block and index using the blocks' first-line numbers, so these must be renumbered
 * after lines are inserted or removed. From Create on there is at least one block with one line,
 * and the cursor functions rely on that. A line may be nullptr and then counts as empty.
 */
#include "foundation/Paragraph.h"

#include <algorithm>
#include <cstring>

#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace Paragraph {
namespace {

// With after nullptr the block becomes the first one. Its first-line number is not set here, so
// the caller has to renumber.
ParagraphBlock* AddBlock(ParagraphRec* p, ParagraphBlock* after) {
  ParagraphBlock* block = Memory::New<ParagraphBlock>().release();
  block->previous = after;
  if (after == nullptr) {
    block->next = p->first;
    p->first = block;
  } else {
    block->next = after->next;
    after->next = block;
  }
  if (block->next != nullptr) block->next->previous = block;
  return block;
}

// Unlinks and frees a block whose lines are gone.
void RemoveBlock(ParagraphRec* p, ParagraphBlock* block) {
  if (block->previous != nullptr) {
    block->previous->next = block->next;
  } else {
    p->first = block->next;
  }
  if (block->next != nullptr) block->next->previous = block->previous;
  // Dispose calls this with blocks that still hold lines; coming from RemoveLine the count is
  // already 0.
  for (int32_t i = 0; i < block->count; ++i) Text::Dispose(block->lines[i]);
  Memory::Delete(block);
}

// First-line numbers from block on.
void Renumber(ParagraphBlock* block) {
  // Builds on the number and count of the block before, which must be right already. Blocks of 10,
  // 4 and 7 lines get 0, 10 and 14.
  for (; block != nullptr; block = block->next) {
    block->firstLine =
        block->previous == nullptr ? 0 : block->previous->firstLine + block->previous->count;
  }
}

// Moves the upper half of a full block (lines count/2 and up) into a new
// block after it.
ParagraphBlock* SplitBlock(ParagraphRec* p, ParagraphBlock* block) {
  ParagraphBlock* upper = AddBlock(p, block);
  const int32_t keep = block->count / 2;
  for (int32_t i = keep; i < block->count; ++i) {
    upper->lines[i - keep] = block->lines[i];
    block->lines[i] = nullptr;
  }
  upper->count = block->count - keep;
  block->count = keep;
  return upper;
}

// Puts the current block and index on a line number (0..last line).
void Locate(ParagraphRec* p, int32_t line) {
  // Starting at the current block keeps a move to a nearby line short, but requires that this
  // block has not been freed.
  ParagraphBlock* block = p->current != nullptr ? p->current : p->first;
  while (line < block->firstLine && block->previous != nullptr) block = block->previous;
  while (line >= block->firstLine + block->count && block->next != nullptr) block = block->next;
  p->current = block;
  p->index = line - block->firstLine;
  p->line = line;
}

TextRec*& CursorText(const ParagraphRec* p) { return p->current->lines[p->index]; }

int32_t Length(const TextRec* text) { return static_cast<int32_t>(Text::Length(text)); }

// Call it once the cursor line is placed. Going from column 9 to a line of 4 characters gives 4,
// and the 9 is not remembered.
void ClampColumn(ParagraphRec* p) { p->column = std::clamp(p->column, 0, Length(CursorText(p))); }

// Inserts text as the line after the cursor line and moves the cursor onto
// it at column 0.
void InsertLine(ParagraphRec* p, TextRec* text) {
  ParagraphBlock* block = p->current;
  int32_t at = p->index + 1;
  if (block->count == kBlockLines) {
    // After the last slot no split is needed: the new line opens the next block if that has room,
    // or else a new block.
    if (p->index == kBlockLines - 1) {
      ParagraphBlock* next = block->next;
      block = next != nullptr && next->count < kBlockLines ? next : AddBlock(p, block);
      at = 0;
    } else {
      ParagraphBlock* upper = SplitBlock(p, block);
      // The cursor line itself moved to the upper half. If blocks held 8 lines and the index were
      // 5, the lower half would keep 4, the cursor line would be at 1 in the upper one and the new
      // line would go to 2.
      if (p->index >= block->count) {
        at = p->index - block->count + 1;
        block = upper;
      }
    }
  }
  for (int32_t i = block->count; i > at; --i) block->lines[i] = block->lines[i - 1];
  block->lines[at] = text;
  ++block->count;
  ++p->lastLine;
  // Begins at the old cursor block, which is the changed block or lies before it; the line number
  // set below needs the new first-line number.
  Renumber(p->current);
  p->current = block;
  p->index = at;
  p->line = block->firstLine + at;
  p->column = 0;
}

// Removes line index of block; the cursor must be placed again afterwards.
void RemoveLine(ParagraphRec* p, ParagraphBlock* block, int32_t index) {
  Text::Dispose(block->lines[index]);
  for (int32_t i = index; i + 1 < block->count; ++i) block->lines[i] = block->lines[i + 1];
  block->lines[--block->count] = nullptr;
  --p->lastLine;
  ParagraphBlock* renumberFrom = block;
  if (block->count == 0) {
    if (block->previous == nullptr && block->next == nullptr) {
      block->count = 1;  // the only block keeps one empty line
      p->lastLine = 0;
    } else {
      // Picked before the block is freed. The following block takes its number from whichever
      // block now precedes it.
      renumberFrom = block->next != nullptr ? block->next : block->previous;
      RemoveBlock(p, block);
    }
  }
  Renumber(renumberFrom);
  // The current block may just have been freed, so Locate gets one that surely exists to start
  // from.
  p->current = p->first;
}

void Put(char* characters, size_t size, std::string_view text) {
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  if (n > 0) std::memcpy(characters, text.data(), n);
  characters[n] = '\0';
}

}  // namespace

ParagraphRec* Create() {
  auto p = Memory::New<ParagraphRec>();
  p->first = p->current = Memory::New<ParagraphBlock>().release();
  p->first->count = 1;
  return p.release();
}

void Dispose(ParagraphRec*& p) {
  if (p == nullptr) return;
  while (p->first != nullptr) RemoveBlock(p, p->first);
  Memory::Delete(p);
}

void GetPosition(int32_t& column, int32_t& line, const ParagraphRec* p) {
  column = p->column;
  line = p->line;
}

void SetPosition(int32_t column, int32_t line, ParagraphRec* p) {
  // The line comes first, because the column is limited by the length of the line the cursor lands
  // on.
  Locate(p, std::clamp(line, 0, p->lastLine));
  p->column = column;
  ClampColumn(p);
}

bool NextLine(ParagraphRec* p) {
  if (p->line >= p->lastLine) return false;
  Locate(p, p->line + 1);
  ClampColumn(p);
  return true;
}

bool PreviousLine(ParagraphRec* p) {
  if (p->line <= 0) return false;
  Locate(p, p->line - 1);
  ClampColumn(p);
  return true;
}

bool Left(ParagraphRec* p) {
  if (p->column <= 0) return false;
  --p->column;
  return true;
}

// Answers the length of the cursor line, also when the column is already at the end and stays
// there.
int32_t Right(ParagraphRec* p) {
  const int32_t length = Length(CursorText(p));
  if (p->column < length) ++p->column;
  return length;
}

void Home(ParagraphRec* p) { p->column = 0; }

void End(ParagraphRec* p) { p->column = Length(CursorText(p)); }

// This is the number of the last line counted from 0, so a paragraph of one line answers 0.
int32_t LineCount(const ParagraphRec* p) { return p->lastLine; }

void GetLine(char* characters, size_t size, const ParagraphRec* p) {
  Put(characters, size, Text::View(CursorText(p)));
}

void GetLineStart(char* characters, size_t size, const ParagraphRec* p) {
  Put(characters, size, Text::View(CursorText(p)).substr(0, static_cast<size_t>(p->column)));
}

void GetLineRest(char* characters, size_t size, const ParagraphRec* p) {
  // The column must not exceed the line's length, since substr throws beyond it.
  Put(characters, size, Text::View(CursorText(p)).substr(static_cast<size_t>(p->column)));
}

void InsertChar(char character, ParagraphRec* p) {
  InsertString(std::string_view(&character, 1), p);
}

void InsertString(std::string_view characters, ParagraphRec* p) {
  // A single character is taken as it is, even a 0; longer input ends at its first 0, and the
  // column advances by the cut length.
  if (characters.size() != 1) characters = Text::Chars(characters);
  TextRec*& text = CursorText(p);
  if (text == nullptr) text = Text::Create(static_cast<uint32_t>(characters.size()));
  Text::InsertChars(text, static_cast<uint32_t>(p->column), characters.data(),
                    static_cast<uint32_t>(characters.size()));
  p->column += static_cast<int32_t>(characters.size());
}

// Overwrites the character at the cursor, or appends at the end of the line. Unlike InsertString
// it creates no text for a nullptr line but answers false.
bool PutChar(char character, ParagraphRec* p) {
  TextRec* text = CursorText(p);
  if (text == nullptr) return false;
  if (p->column < Length(text)) {
    text->buffer[p->column] = character;
  } else {
    Text::PutChars(text, &character, 1);
  }
  ++p->column;
  return true;
}

void NewLine(ParagraphRec* p) {
  TextRec*& text = CursorText(p);
  TextRec* rest = Text::Create(0);
  if (text != nullptr) {
    // The tail must be copied before the line is cut. With "hello" and column 2, "he" stays and
    // "llo" becomes the new line.
    Text::CopyPart(text, rest, static_cast<uint32_t>(p->column), -1);
    Text::SetLength(text, static_cast<uint32_t>(p->column));
  }
  InsertLine(p, rest);
}

bool JoinLines(ParagraphRec* p) {
  if (p->line >= p->lastLine) return false;
  const int32_t line = p->line;
  const int32_t column = p->column;
  // The next line may lie in another block, so its block and index are noted before the cursor
  // returns.
  Locate(p, line + 1);
  TextRec* next = CursorText(p);
  ParagraphBlock* block = p->current;
  const int32_t index = p->index;
  Locate(p, line);
  if (Length(next) > 0) {
    TextRec*& text = CursorText(p);
    if (text == nullptr) text = Text::Create(0);
    // Has to happen before RemoveLine, which disposes the next line's text.
    Text::AppendText(text, next);
  }
  RemoveLine(p, block, index);
  Locate(p, line);
  // The old column is kept, so after a join at the end of the line the cursor stands where the two
  // texts meet.
  p->column = column;
  return true;
}

// True only when two lines were joined; removing a character within the line answers false.
bool DeleteChar(ParagraphRec* p) {
  TextRec* text = CursorText(p);
  if (p->column < Length(text)) {
    Text::Delete(text, static_cast<uint32_t>(p->column), 1);
    return false;
  }
  return JoinLines(p);
}

void DeleteLine(ParagraphRec* p) {
  const int32_t line = p->line;
  RemoveLine(p, p->current, p->index);
  Locate(p, std::min(line, p->lastLine));
  p->column = 0;
}

}  // namespace Paragraph
