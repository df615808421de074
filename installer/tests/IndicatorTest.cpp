// The progress indicator's bars: which lines each step draws, watched
// through a display that records what reaches it.
#include <map>
#include <string>
#include <vector>

#include "installer/Indicator.h"
#include "installer/IndicatorInt.h"
#include "installer/tests/InstallerTestSupport.h"
#include "platform/ui/core/Display.h"

namespace {

using namespace installertest;

// Keeps each window's draw operations in the order they arrive, so a test can read what one step
// put on one frame without any rendering.
class RecordingDisplay : public ui::Display {
 public:
  void Draw(ui::HWND window, std::vector<ui::DrawOp>&& ops) override {
    for (ui::DrawOp& op : ops) drawn[window].push_back(std::move(op));
  }
  std::map<ui::HWND, std::vector<ui::DrawOp>> drawn;
};

class Bars : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    ui::AttachDisplay(&display);
    Indicator::Open();
    ASSERT_NE(Indicator::S().window, 0u);
    // Opening the indicator may draw as well; emptying the record here leaves just what the test's
    // own steps add.
    display.drawn.clear();
  }
  void TearDown() override {
    // The display is a member of this fixture, so it is detached before the framework stops and
    // before it is destroyed.
    ui::AttachDisplay(nullptr);
    Sandbox::TearDown();
  }
  ui::HWND Frame(int id) { return ui::GetDlgItem(Indicator::S().window, id); }
  // The heights of the horizontal lines drawn on a frame since the last
  // look, in order; fills as "fill".
  std::vector<std::string> Drawn(int id) {
    std::vector<std::string> out;
    for (const ui::DrawOp& op : display.drawn[Frame(id)]) {
      if (op.kind == ui::DrawOp::Lines && op.points.size() == 2 && op.points[0].y == op.points[1].y &&
          op.points[0].x == 1 && op.points[1].x == Indicator::S().width - 1) {
        out.push_back(std::to_string(op.points[0].y));
      } else if (op.kind == ui::DrawOp::Fill) {
        out.push_back("fill");
      }
    }
    // Emptying the frame's record makes the next call return just what came after this one, which
    // is how a step that draws nothing shows as an empty list.
    display.drawn[Frame(id)].clear();
    return out;
  }
  // Bars grow upwards from the bottom, so the heights count down, with both ends included:
  // Range(98, 68) has 31 entries.
  static std::vector<std::string> Range(int from, int to) {
    std::vector<std::string> out;
    for (int y = from; y >= to; --y) out.push_back(std::to_string(y));
    return out;
  }
  RecordingDisplay display;
};

TEST_F(Bars, EachStepDrawsTheLinesDownToItsShareOfTheHeight) {
  EXPECT_EQ(Indicator::S().height, 221);  // 136 dialog units
  // A height of 100 makes the shares easy to follow: with three groups the last lines fit 100 -
  // 100 * step / 3 + 1 in whole numbers, which is 68, 35 and 1.
  Indicator::S().height = 100;
  Indicator::SetGroups(3);
  Indicator::StepGroup();
  EXPECT_EQ(Drawn(Indicator::kGroupFrame), Range(98, 68));
  Indicator::StepGroup();
  EXPECT_EQ(Drawn(Indicator::kGroupFrame), Range(67, 35));
  Indicator::StepGroup();
  EXPECT_EQ(Drawn(Indicator::kGroupFrame), Range(34, 1));
  Indicator::StepGroup();  // beyond its steps: nothing
  EXPECT_EQ(Drawn(Indicator::kGroupFrame), std::vector<std::string>{});
  EXPECT_EQ(Drawn(Indicator::kFileFrame), std::vector<std::string>{});
}

TEST_F(Bars, TheFileBarIsClearedForEachGroupAndAGroupWithoutFilesLeavesItEmpty) {
  Indicator::S().height = 100;
  Indicator::SetFiles(2);
  Indicator::StepFile();
  // The fill comes from SetFiles clearing the frame; the first of two steps then covers half the
  // height, down to 51.
  EXPECT_EQ(Drawn(Indicator::kFileFrame), [] {
    std::vector<std::string> v{"fill"};
    for (int y = 98; y >= 51; --y) v.push_back(std::to_string(y));
    return v;
  }());
  Indicator::SetFiles(0);
  Indicator::StepFile();
  EXPECT_EQ(Drawn(Indicator::kFileFrame), std::vector<std::string>{"fill"});
  ui::HWND frame = Frame(Indicator::kFileFrame);
  EXPECT_EQ(ui::GetClassName(frame), Indicator::kFrameClass);
}

}  // namespace
