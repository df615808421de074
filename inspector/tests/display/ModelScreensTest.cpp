// The statistics dialog as the display shows it, with its counts and the
// two tables filled, against its reference image in
// inspector/tests/screens/ (VARN_UPDATE_SCREENSHOTS=1 writes it anew).
#include <gtest/gtest.h>

#include <string>

#include "inspector/ModelView.h"
#include "inspector/core/Delver.h"
#include "inspector/tests/display/ScreenFixture.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "winframe/Dialog.h"

namespace {

class ModelScreens : public delver_test::ScreenTest {};

TEST_F(ModelScreens, TheStatisticsDialog) {
  Dialog::DialogBox* dialog = ModelView::OpenStatistics();
  ASSERT_NE(dialog, nullptr);
  ModelCommands::Statistics s;
  s.counted = true;
  s.nodes = 1000042;
  s.links = 1999999;
  s.parents = {1, 999990, 40, 7, 3, 0, 0, 0, 1, 0};
  s.children = {900000, 50000, 20000, 9000, 9000, 5000, 3000, 2000, 1000, 1042};
  ModelView::ShowStatistics(*dialog, s);
  Pump();
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*dialog), image));
  Compare(image, "statistics");
  Dialog::End(dialog, true);
}

}  // namespace
