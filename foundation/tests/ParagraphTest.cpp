/*
 * Tests the paragraph editor, which keeps its lines in a chain of small blocks together with a
 * cursor of line and column. BlockSizes checks the links and counters of that structure while it
 * measures the blocks, and Lines returns the text alone. Fixed cases cover splitting, joining and
 * removing blocks, and a long run of random edits is then compared with a plain vector of strings.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/Paragraph.h"
#include "foundation/Text.h"

namespace {

// Returns the number of lines in each block and checks the rules on the way: firstLine is the
// total of the blocks before it, no block is empty or over-full, the links agree in both
// directions, and lastLine is an index, one less than the number of lines.
std::vector<int32_t> BlockSizes(const ParagraphRec* p) {
  std::vector<int32_t> sizes;
  int32_t line = 0;
  for (const ParagraphBlock* b = p->first; b != nullptr; b = b->next) {
    EXPECT_EQ(b->firstLine, line);
    EXPECT_GE(b->count, 1);
    EXPECT_LE(b->count, Paragraph::kBlockLines);
    if (b->next != nullptr) {
      EXPECT_EQ(b->next->previous, b);
    }
    line += b->count;
    sizes.push_back(b->count);
  }
  EXPECT_EQ(line, p->lastLine + 1);
  // The cursor is stored twice, as block plus index and as line number, and every edit has to keep
  // the two in step.
  EXPECT_EQ(p->current->firstLine + p->index, p->line);
  return sizes;
}

std::vector<std::string> Lines(const ParagraphRec* p) {
  std::vector<std::string> lines;
  for (const ParagraphBlock* b = p->first; b != nullptr; b = b->next) {
    for (int32_t i = 0; i < b->count; ++i) lines.emplace_back(Text::View(b->lines[i]));
  }
  return lines;
}

// Builds the lines "0" to "9", which fill exactly one block, with the cursor after the "9". The
// caller has to dispose of the result.
ParagraphRec* TenLines() {
  ParagraphRec* p = Paragraph::Create();
  for (int i = 0; i < 10; ++i) {
    if (i > 0) Paragraph::NewLine(p);
    Paragraph::InsertString(std::to_string(i), p);
  }
  return p;
}

TEST(Paragraph, NewLineInAFullBlock) {
  ParagraphRec* p = TenLines();
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{10}));
  // SetPosition takes the column first, then the line.
  Paragraph::SetPosition(0, 0, p);
  Paragraph::NewLine(p);  // split: the upper half moves, the new line joins the lower
  // The ten lines split into 5 and 5, and the new line makes the lower block 6. At column 0 all
  // the text moves down to the new line and an empty one stays behind.
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{6, 5}));
  EXPECT_EQ(Lines(p)[0], "");
  EXPECT_EQ(Lines(p)[1], "0");
  EXPECT_EQ(p->line, 1);
  Paragraph::Dispose(p);

  p = TenLines();
  Paragraph::SetPosition(1, 9, p);
  Paragraph::NewLine(p);  // on the block's last slot: a new block after it
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{10, 1}));
  EXPECT_EQ(p->line, 10);
  Paragraph::SetPosition(0, 9, p);
  Paragraph::NewLine(p);  // the next block has room
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{10, 2}));
  EXPECT_EQ(p->line, 10);
  Paragraph::SetPosition(0, 7, p);
  Paragraph::NewLine(p);  // cursor in the upper half: it follows its line
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{5, 6, 2}));
  EXPECT_EQ(p->line, 8);
  EXPECT_EQ(Lines(p)[7], "");
  EXPECT_EQ(Lines(p)[8], "7");
  Paragraph::Dispose(p);
  // Dispose also clears the caller's pointer.
  EXPECT_EQ(p, nullptr);
}

TEST(Paragraph, CursorMoves) {
  ParagraphRec* p = Paragraph::Create();
  char line[16];
  // A new paragraph already has one line, but without a Text, and it reads as empty.
  Paragraph::GetLine(line, sizeof line, p);
  EXPECT_STREQ(line, "");
  EXPECT_FALSE(Paragraph::PutChar('x', p));  // the line has no Text yet
  EXPECT_FALSE(Paragraph::NextLine(p));
  EXPECT_FALSE(Paragraph::PreviousLine(p));
  EXPECT_FALSE(Paragraph::Left(p));
  EXPECT_EQ(Paragraph::Right(p), 0);
  Paragraph::InsertString("long line", p);
  Paragraph::NewLine(p);
  Paragraph::InsertString("ab", p);
  int32_t column, lineNumber;
  Paragraph::GetPosition(column, lineNumber, p);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(lineNumber, 1);
  EXPECT_TRUE(Paragraph::PreviousLine(p));
  Paragraph::End(p);
  EXPECT_EQ(p->column, 9);
  EXPECT_TRUE(Paragraph::NextLine(p));
  EXPECT_EQ(p->column, 2);  // clamped
  Paragraph::SetPosition(99, 99, p);
  EXPECT_EQ(p->line, 1);
  EXPECT_EQ(p->column, 2);
  Paragraph::SetPosition(-3, -3, p);
  EXPECT_EQ(p->line, 0);
  EXPECT_EQ(p->column, 0);
  // The answer is 9, equal to the length of "long line", although the cursor only moves to column
  // 1.
  EXPECT_EQ(Paragraph::Right(p), 9);
  EXPECT_EQ(p->column, 1);
  Paragraph::GetLineStart(line, sizeof line, p);
  EXPECT_STREQ(line, "l");
  // A size of 5 leaves room for four characters and the terminator.
  Paragraph::GetLineRest(line, 5, p);
  EXPECT_STREQ(line, "ong ");
  // Replaces the character at the cursor instead of inserting. At the end of the line, as with the
  // '!' below, it appends.
  EXPECT_TRUE(Paragraph::PutChar('O', p));
  Paragraph::End(p);
  EXPECT_TRUE(Paragraph::PutChar('!', p));
  Paragraph::GetLine(line, sizeof line, p);
  EXPECT_STREQ(line, "lOng line!");
  // There are two lines, yet the answer is 1: this is the index of the last line.
  EXPECT_EQ(Paragraph::LineCount(p), 1);
  Paragraph::Dispose(p);
}

TEST(Paragraph, DeletingCharactersAndLines) {
  ParagraphRec* p = Paragraph::Create();
  Paragraph::InsertString("ab", p);
  Paragraph::NewLine(p);
  Paragraph::InsertString("cd", p);
  Paragraph::SetPosition(0, 0, p);
  // The result tells whether a line was joined, not whether something was deleted.
  EXPECT_FALSE(Paragraph::DeleteChar(p));  // a character each
  EXPECT_FALSE(Paragraph::DeleteChar(p));
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"", "cd"}));
  EXPECT_TRUE(Paragraph::DeleteChar(p));  // the end of the line: joins
  EXPECT_EQ(Lines(p), (std::vector<std::string>{"cd"}));
  Paragraph::End(p);
  EXPECT_FALSE(Paragraph::DeleteChar(p));  // nothing to join
  // A paragraph never drops below one line, so the text goes but the line stays.
  Paragraph::DeleteLine(p);                // the only line is emptied
  EXPECT_EQ(Lines(p), (std::vector<std::string>{""}));
  EXPECT_EQ(p->lastLine, 0);
  Paragraph::Dispose(p);

  p = TenLines();
  Paragraph::SetPosition(0, 9, p);
  Paragraph::NewLine(p);  // blocks 10 and 1
  Paragraph::SetPosition(1, 10, p);
  Paragraph::DeleteLine(p);  // empties and removes the second block
  EXPECT_EQ(BlockSizes(p), (std::vector<int32_t>{10}));
  EXPECT_EQ(p->line, 9);
  EXPECT_EQ(p->column, 0);
  Paragraph::Dispose(p);
}

// Random edits against a vector of strings.
TEST(Paragraph, AgreesWithSimpleModel) {
  // The fixed seed gives the same edits on each run, so a failing step number can be reproduced.
  std::mt19937 random(5);
  ParagraphRec* p = Paragraph::Create();
  // Starts with one empty line, like a new paragraph.
  std::vector<std::string> model{""};
  int32_t line = 0, column = 0;
  for (int step = 0; step < 6000; ++step) {
    // Inserting, breaking lines and moving the cursor have two chances in eight each, deleting a
    // character and deleting a line one each.
    switch (random() % 8) {
      case 0:
      case 1: {
        char c = static_cast<char>('a' + random() % 26);
        Paragraph::InsertChar(c, p);
        model[line].insert(static_cast<size_t>(column), 1, c);
        ++column;
        break;
      }
      case 2:
      case 3: {
        Paragraph::NewLine(p);
        // The text after the cursor must be saved before the line is shortened, because it becomes
        // the new line.
        std::string rest = model[line].substr(static_cast<size_t>(column));
        model[line].resize(static_cast<size_t>(column));
        model.insert(model.begin() + line + 1, rest);
        ++line;
        column = 0;
        break;
      }
      case 4: {
        bool joined = Paragraph::DeleteChar(p);
        // The model decides what should happen from its state before the edit: remove a character,
        // join the next line, or do nothing at the very end.
        if (column < static_cast<int32_t>(model[line].size())) {
          model[line].erase(static_cast<size_t>(column), 1);
          EXPECT_FALSE(joined);
        } else if (line + 1 < static_cast<int32_t>(model.size())) {
          model[line] += model[line + 1];
          model.erase(model.begin() + line + 1);
          EXPECT_TRUE(joined);
        } else {
          EXPECT_FALSE(joined);
        }
        break;
      }
      case 5: {
        // Only a quarter of these steps delete a line, so the text can grow over several blocks.
        if (random() % 4 != 0) break;
        Paragraph::DeleteLine(p);
        model.erase(model.begin() + line);
        // Mirrors the rule that the only line is emptied and not removed.
        if (model.empty()) model.emplace_back();
        line = std::min(line, static_cast<int32_t>(model.size()) - 1);
        column = 0;
        break;
      }
      default: {
        // Lines from -1 to one past the last and columns from -1 to 10, so positions outside the
        // text are tried as well.
        int32_t l = static_cast<int32_t>(random() % (model.size() + 2)) - 1;
        int32_t c = static_cast<int32_t>(random() % 12) - 1;
        Paragraph::SetPosition(c, l, p);
        line = std::clamp(l, 0, static_cast<int32_t>(model.size()) - 1);
        column = std::clamp(c, 0, static_cast<int32_t>(model[line].size()));
        break;
      }
    }
    ASSERT_EQ(p->line, line) << step;
    ASSERT_EQ(p->column, column) << step;
    ASSERT_EQ(p->lastLine + 1, static_cast<int32_t>(model.size())) << step;
    // The cursor is compared after each step; walking the whole structure is left to every
    // fiftieth.
    if (step % 50 == 0) {
      BlockSizes(p);
      ASSERT_EQ(Lines(p), model) << step;
    }
  }
  EXPECT_EQ(Lines(p), model);
  Paragraph::Dispose(p);
}

}  // namespace
