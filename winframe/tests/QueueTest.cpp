// Queues (blocks of 26 values, membership tests, elements) and progress
// bars (how often the control is set).
#include <cstdint>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "winframe/Dialog.h"
#include "winframe/ProgressBar.h"
#include "winframe/Queue.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

// Drives queues of 32-bit values and a progress bar control through their public calls and checks
// what comes out. Create hands back a queue through the pointer it is given, and Dispose sets that
// pointer to null again. Pop and TakeLast both take the value put last, so values are read back in
// reverse order. For the progress bar, a substitute window procedure records each position on its
// way to the control, because the control itself shows just its latest position and not how often
// it was set.
class QueueTest : public frametest::FrameTest {};

TEST_F(QueueTest, ValuesGoInBlocksOf26) {
  QueueBlock* q = nullptr;
  Queue::Create(q);
  // A marker value: the Pop that fails on the empty queue must leave it as it is.
  uint32_t value = 77;
  EXPECT_TRUE(Queue::IsEmpty(q));
  EXPECT_FALSE(Queue::Pop(q, value));
  EXPECT_EQ(value, 77u);
  for (uint32_t i = 1; i <= 26; ++i) Queue::Put(q, i);
  EXPECT_EQ(Queue::BlockCount(q), 1);
  // The first block is full at 26, so this value opens a second one; taking it out again gives
  // that block back.
  Queue::Put(q, 27);
  EXPECT_EQ(Queue::BlockCount(q), 2);
  ASSERT_TRUE(Queue::Pop(q, value));
  EXPECT_EQ(value, 27u);
  EXPECT_EQ(Queue::BlockCount(q), 1);
  for (uint32_t i = 26; i >= 1; --i) {
    ASSERT_TRUE(Queue::TakeLast(q, value));
    EXPECT_EQ(value, i);
  }
  EXPECT_TRUE(Queue::IsEmpty(q));
  // 60 values need three blocks (26 + 26 + 8). Clear goes back to one empty block and keeps the
  // queue usable, whereas Dispose ends it.
  for (uint32_t i = 0; i < 60; ++i) Queue::Put(q, i);
  Queue::Clear(q);
  EXPECT_EQ(Queue::BlockCount(q), 1);
  EXPECT_TRUE(Queue::IsEmpty(q));
  Queue::Dispose(q);
  EXPECT_EQ(q, nullptr);
}

TEST_F(QueueTest, ContainsFindsWhatIsInTheQueueAndEndsForWhatIsNot) {
  QueueBlock* q = nullptr;
  Queue::Create(q);
  // Multiples of 7 up to 6993, spread over 39 blocks; 5 is no multiple of 7, so the search for it
  // has to run through them all and stop.
  for (uint32_t i = 0; i < 1000; ++i) Queue::Put(q, i * 7);
  EXPECT_TRUE(Queue::Contains(q, 999 * 7));
  EXPECT_FALSE(Queue::Contains(q, 5));
  Queue::Put(q, 0xFFFFFFFFu);  // nil: a large unsigned value like any other
  EXPECT_TRUE(Queue::Contains(q, 0xFFFFFFFFu));
  uint32_t value = 0;
  ASSERT_TRUE(Queue::Pop(q, value));
  EXPECT_FALSE(Queue::Contains(q, 0xFFFFFFFFu));
  // Many puts and pops on one block, then values that were never there.
  Queue::Clear(q);
  EXPECT_FALSE(Queue::Contains(q, 1));
  // Each round takes out what it put in, so the queue is empty again after at most 20 values. The
  // largest value ever put is 499 * 31 + 19 * 29 = 16020, well below the 123456 looked for
  // afterwards.
  for (uint32_t round = 0; round < 500; ++round) {
    for (uint32_t i = 0; i < 20; ++i) Queue::Put(q, round * 31 + i * 29);
    for (uint32_t i = 0; i < 20; ++i) Queue::Pop(q, value);
  }
  EXPECT_FALSE(Queue::Contains(q, 123456));
  // 62 was put and popped before (round 2, i 0), so a value that has left must be found again once
  // it is back.
  Queue::Put(q, 62);
  EXPECT_TRUE(Queue::Contains(q, 62));
  Queue::Dispose(q);
}

TEST_F(QueueTest, ElementsAreTheirWordsAndTheirSumIsTheirKey) {
  QueueBlock* q = nullptr;
  Queue::Create(q);
  struct Ident {
    uint32_t model, node;
  };
  for (uint32_t i = 0; i < 20; ++i) {
    Ident id{i, 100 + i};
    Queue::PutElement(q, &id, sizeof id);
  }
  EXPECT_EQ(Queue::BlockCount(q), 2);  // 40 words
  // The key of the last element, 138. No single word is above 119, so only a sum can match, and
  // the sums 100 + 2 * i give 138 for i = 19 alone.
  EXPECT_TRUE(Queue::Contains(q, 19 + 119));
  Ident got{0, 0};
  ASSERT_TRUE(Queue::TakeElement(&got, sizeof got, q));
  EXPECT_EQ(got.model, 19u);
  EXPECT_EQ(got.node, 119u);
  EXPECT_FALSE(Queue::Contains(q, 19 + 119));

  // A size that is not made of words: a warning, nothing changes.
  char odd[6] = {};
  Queue::PutElement(q, odd, sizeof odd);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Element size is 6! Must be multiple of 4");
  ASSERT_TRUE(Queue::TakeElement(&got, sizeof got, q));
  EXPECT_EQ(got.model, 18u);
  // Fewer words than the element: false, the element untouched.
  Queue::Clear(q);
  Queue::Put(q, 5);
  got = Ident{1, 2};
  EXPECT_FALSE(Queue::TakeElement(&got, sizeof got, q));
  EXPECT_EQ(got.model, 1u);
  Queue::Dispose(q);
}

// Counts the positions a progress bar control is set to.
std::vector<uint32_t>& Positions() {
  static std::vector<uint32_t> positions;
  return positions;
}
ui::WNDPROC original = nullptr;
// Passes every message on, so the control keeps its range and position and GetProgress can still
// be asked.
ui::LRESULT Counting(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (m == ui::PBM_SETPOS) Positions().push_back(static_cast<uint32_t>(wp));
  return ui::CallWindowProc(original, w, m, wp, lp);
}

TEST_F(QueueTest, AProgressBarIsSetAsOftenAsItsRangeNeeds) {
  AWindow::FrameWindow* f = AWindow::Create(0, 0, "Main");
  ASSERT_TRUE(AWindow::CreateWindow(*f, ui::WS_OVERLAPPEDWINDOW, 0, 0, 300, 100));
  ui::HWND bar = ui::CreateWindow(ui::kProgressClass, "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 200, 20,
                                  AWindow::Handle(*f), 7, 0, nullptr);
  original = reinterpret_cast<ui::WNDPROC>(ui::SetWindowLong(bar, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(Counting)));
  ProgressBarRecord* p = ProgressBar::Create(bar);
  ProgressBar::SetRange(p, 20000);
  Positions().clear();
  for (int i = 0; i < 100; ++i) ProgressBar::Step(p);
  // With a range of 20000 the control is set at every 20th step; with 10000, further down, at each
  // step.
  EXPECT_EQ(Positions(), (std::vector<uint32_t>{20, 40, 60, 80, 100}));
  int32_t low = 0, high = 0, position = 0;
  ASSERT_TRUE(ui::GetProgress(bar, low, high, position));
  EXPECT_EQ(high, 20000);
  EXPECT_EQ(position, 100);
  ProgressBar::SetRange(p, 10000);
  Positions().clear();
  for (int i = 0; i < 3; ++i) ProgressBar::Step(p);
  EXPECT_EQ(Positions(), (std::vector<uint32_t>{1, 2, 3}));
  ProgressBar::Reset(p);
  ASSERT_TRUE(ui::GetProgress(bar, low, high, position));
  EXPECT_EQ(position, 0);
  ProgressBar::Dispose(p);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
