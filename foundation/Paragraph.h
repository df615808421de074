// A multi-line text with a cursor, the store behind the text windows. Lines
// are kept in blocks of up to ten; a line that has never held a character
// has no Text (nullptr) and reads as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TextRec;

namespace Paragraph {
constexpr int32_t kBlockLines = 10;  // small blocks: an insertion moves few lines
}  // namespace Paragraph

struct ParagraphBlock {
  ParagraphBlock* previous = nullptr;
  ParagraphBlock* next = nullptr;
  int32_t firstLine = 0;  // number of the block's first line
  int32_t count = 0;      // lines in the block
  TextRec* lines[Paragraph::kBlockLines] = {};
};

struct ParagraphRec {
  int32_t line = 0;      // cursor line, from 0
  int32_t column = 0;    // cursor column, from 0
  int32_t lastLine = 0;  // number of lines - 1
  int32_t index = 0;     // of the cursor line within the current block
  ParagraphBlock* first = nullptr;
  ParagraphBlock* current = nullptr;
};

namespace Paragraph {

// A paragraph of one empty line.
ParagraphRec* Create();
// Frees every block with its line Texts; p becomes nullptr.
void Dispose(ParagraphRec*& p);

void GetPosition(int32_t& column, int32_t& line, const ParagraphRec* p);
// The line is clamped to 0..last line, then the column to 0..line length.
void SetPosition(int32_t column, int32_t line, ParagraphRec* p);
// False at the last or first line; the column is clamped to the new line.
bool NextLine(ParagraphRec* p);
bool PreviousLine(ParagraphRec* p);
// False at column 0.
bool Left(ParagraphRec* p);
// One column right when not at the line's end; answers the line length.
int32_t Right(ParagraphRec* p);
void Home(ParagraphRec* p);
void End(ParagraphRec* p);
// The last line's number.
int32_t LineCount(const ParagraphRec* p);

// The cursor line, the part before the column, the part from the column on;
// truncated to the array and terminated.
void GetLine(char* characters, size_t size, const ParagraphRec* p);
void GetLineStart(char* characters, size_t size, const ParagraphRec* p);
void GetLineRest(char* characters, size_t size, const ParagraphRec* p);

// Insert at the column and move past what was inserted.
void InsertChar(char character, ParagraphRec* p);
void InsertString(std::string_view characters, ParagraphRec* p);
// Overwrites the character at the column (appends at the end) and moves on;
// false for a line without Text.
bool PutChar(char character, ParagraphRec* p);
// Splits the cursor line at the column; the cursor goes to column 0 of the
// new line.
void NewLine(ParagraphRec* p);
// Deletes the character at the column; at the end of the line it joins the
// next line instead and answers true (false when there is none).
bool DeleteChar(ParagraphRec* p);
// Appends the next line to the cursor line; the cursor stays. False at the
// last line.
bool JoinLines(ParagraphRec* p);
// Removes the cursor line; the cursor keeps its line number (clamped) at
// column 0. The only line of a paragraph is emptied instead.
void DeleteLine(ParagraphRec* p);

}  // namespace Paragraph
