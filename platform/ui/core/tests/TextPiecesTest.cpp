// A text drawn in pieces of their own colours (TextOutPieces): one drawing
// step with a transparent background, which comes to the same steps as a
// TextOut of each piece where the one before ends; piece by piece with an
// opaque background; pieces that do not cover the text are refused.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Display.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using coretest::CoreTest;

// A display whose characters are of different widths, so a piece's place
// shows whose measuring it came from.
struct UnevenWidths : ui::Display {
  bool MeasureText(const ui::DrawFont& font, std::string_view text, ui::SIZE& size) override {
    size.cx = 0;
    for (char c : text) size.cx += 3 + static_cast<unsigned char>(c) % 5;
    size.cy = font.height;
    return true;
  }
};

// The steps of each piece drawn on its own, as painters drew them: TextOut
// in the piece's colour, then on by the piece's measured width.
std::vector<ui::DrawOp> OneByOne(ui::HDC dc, int32_t x, int32_t y, std::string_view text,
                                 const std::vector<ui::TextPiece>& pieces) {
  ui::COLORREF kept = ui::GetTextColor(dc);
  uint32_t at = 0;
  for (const ui::TextPiece& piece : pieces) {
    std::string_view part = text.substr(at, piece.end - at);
    ui::SetTextColor(dc, piece.color);
    ui::TextOut(dc, x, y, part);
    ui::SIZE size;
    ui::GetTextExtentPoint(dc, part, size);
    x += size.cx;
    at = piece.end;
  }
  ui::SetTextColor(dc, kept);
  return ui::TakeDrawing(dc);
}

void ExpectSameSteps(const std::vector<ui::DrawOp>& got, const std::vector<ui::DrawOp>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].text, want[i].text);
    EXPECT_EQ(got[i].color, want[i].color);
    EXPECT_EQ(got[i].rect.left, want[i].rect.left);
    EXPECT_EQ(got[i].rect.top, want[i].rect.top);
    EXPECT_EQ(got[i].rect.right, want[i].rect.right);
    EXPECT_EQ(got[i].rect.bottom, want[i].rect.bottom);
    EXPECT_EQ(got[i].font, want[i].font);
    EXPECT_TRUE(got[i].pieces.empty());
  }
}

const std::string kLine = "  SELECT NODE %n FROM topNode; // x";
const std::vector<ui::TextPiece> kPieces = {
    {14, 0xFF0000}, {17, 0x000000}, {22, 0xFF0000}, {29, 0xFF80FF}, {34, 0x000001}, {35, 0x80FFFF}};

TEST_F(CoreTest, ATransparentTextInPiecesIsOneStepThatComesToEachPieceWhereTheOneBeforeEnds) {
  UnevenWidths uneven;
  for (ui::Display* display : {static_cast<ui::Display*>(nullptr), static_cast<ui::Display*>(&uneven)}) {
    SCOPED_TRACE(display == nullptr ? "fixed metrics" : "display's widths");
    ui::AttachDisplay(display);
    ui::HDC dc = ui::CreateRecordingDC();
    ui::LOGFONT logFont;
    logFont.lfHeight = 16;
    logFont.lfFaceName = "Courier New";
    ui::HFONT font = ui::CreateFontIndirect(logFont);
    ui::SelectObject(dc, font);
    ui::SetBkMode(dc, ui::TRANSPARENT);
    ui::SetTextColor(dc, 0x123456);

    ASSERT_TRUE(ui::TextOutPieces(dc, 8, 32, kLine, kPieces));
    std::vector<ui::DrawOp> one = ui::TakeDrawing(dc);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, kLine);
    EXPECT_EQ(one[0].pieces, kPieces);
    EXPECT_EQ(one[0].color, kPieces[0].color);
    EXPECT_EQ(ui::GetTextColor(dc), 0x123456u);
    std::vector<ui::DrawOp> steps;
    ui::TextPieceSteps(one[0], steps);
    ExpectSameSteps(steps, OneByOne(dc, 8, 32, kLine, kPieces));

    // One piece is a plain text step.
    ASSERT_TRUE(ui::TextOutPieces(dc, 8, 32, "MODULE", std::vector<ui::TextPiece>{{6, 0x00FF00}}));
    one = ui::TakeDrawing(dc);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].pieces.empty());
    EXPECT_EQ(one[0].color, 0x00FF00u);
    ui::DeleteDC(dc);
    ui::DeleteObject(font);
    ui::AttachDisplay(nullptr);
  }
}

TEST_F(CoreTest, AnOpaqueTextInPiecesIsDrawnPieceByPieceWithItsBackgrounds) {
  UnevenWidths uneven;
  ui::AttachDisplay(&uneven);
  ui::HDC dc = ui::CreateRecordingDC();
  ui::SetBkMode(dc, ui::OPAQUE);
  ui::SetBkColor(dc, 0x00FFFF);
  ASSERT_TRUE(ui::TextOutPieces(dc, 4, 2, kLine, kPieces));
  std::vector<ui::DrawOp> got = ui::TakeDrawing(dc);
  std::vector<ui::DrawOp> want = OneByOne(dc, 4, 2, kLine, kPieces);
  ASSERT_EQ(got.size(), 2 * kPieces.size());  // a fill and a text each
  ExpectSameSteps(got, want);
  ui::DeleteDC(dc);
  ui::AttachDisplay(nullptr);
}

TEST_F(CoreTest, PiecesThatDoNotCoverTheTextDrawNothing) {
  ui::HDC dc = ui::CreateRecordingDC();
  const std::vector<std::vector<ui::TextPiece>> bad = {
      {},                                   // none for a text
      {{3, 1}},                             // short of the end
      {{3, 1}, {3, 2}, {6, 3}},             // an empty piece
      {{4, 1}, {2, 2}, {6, 3}},             // ends falling
      {{3, 1}, {7, 2}},                     // past the end
  };
  for (const auto& pieces : bad) EXPECT_FALSE(ui::TextOutPieces(dc, 0, 0, "SELECT", pieces));
  EXPECT_TRUE(ui::TakeDrawing(dc).empty());
  EXPECT_TRUE(ui::TextOutPieces(dc, 0, 0, "", {}));  // nothing to draw
  EXPECT_TRUE(ui::TakeDrawing(dc).empty());
  EXPECT_FALSE(ui::TextOutPieces(0, 0, 0, "SELECT", std::vector<ui::TextPiece>{{6, 1}}));  // no context
  ui::DeleteDC(dc);
}

// A step keeps a line's few pieces in itself and more on the heap; either
// way copies and moves of the step carry the same pieces, and the source
// of a move is left empty.
TEST_F(CoreTest, AStepKeepsItsPiecesThroughCopiesAndMovesFewOrMany) {
  ui::HDC dc = ui::CreateRecordingDC();
  ui::SetBkMode(dc, ui::TRANSPARENT);
  for (size_t count : {size_t{2}, size_t{ui::TextPieces::kInline}, size_t{ui::TextPieces::kInline + 1}, size_t{20}}) {
    SCOPED_TRACE(count);
    std::string line;
    std::vector<ui::TextPiece> pieces;
    for (size_t i = 0; i < count; ++i) {
      line += i % 2 == 0 ? "ab" : "c";
      pieces.push_back({static_cast<uint32_t>(line.size()), static_cast<ui::COLORREF>(0x100 * i + 1)});
    }
    ASSERT_TRUE(ui::TextOutPieces(dc, 0, 0, line, pieces));
    std::vector<ui::DrawOp> one = ui::TakeDrawing(dc);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].pieces, pieces);
    ui::DrawOp copy = one[0];
    ui::DrawOp assigned;
    assigned = copy;
    EXPECT_EQ(assigned.pieces, pieces);
    ui::DrawOp moved = std::move(copy);
    EXPECT_EQ(moved.pieces, pieces);
    EXPECT_TRUE(copy.pieces.empty());  // NOLINT(bugprone-use-after-move)
    ui::DrawOp moveAssigned;
    moveAssigned.pieces.assign(pieces.begin(), pieces.begin() + 1);
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned.pieces, pieces);
    EXPECT_TRUE(moveAssigned.pieces == one[0].pieces);
    std::vector<ui::DrawOp> steps;
    ui::TextPieceSteps(moveAssigned, steps);
    ASSERT_EQ(steps.size(), count);
    EXPECT_EQ(steps.back().color, pieces.back().color);
    EXPECT_EQ(steps.back().text, count % 2 == 0 ? "c" : "ab");
  }
  ui::DeleteDC(dc);
}

}  // namespace
