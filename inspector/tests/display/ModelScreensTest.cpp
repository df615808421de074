// The statistics dialog as the display shows it, with its counts and the
// two tables filled, against its reference image in
// inspector/tests/screens/ (VARN_UPDATE_SCREENSHOTS=1 writes it anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "inspector/ModelView.h"
#include "inspector/core/Delver.h"
#include "platform/MessageBox.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/WinUtil.h"

namespace {

class ModelScreens : public ::testing::Test {
 protected:
  ModelScreens() : settings_("VARN_USER_SETTINGS", folder_ / "user") {}

  void SetUp() override {
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
    ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
    std::string error;
    ASSERT_TRUE(ui::LoadResourceFile("delver.res", ui::kProgramInstance, error)) << error;
    AWindow::Init(ui::kProgramInstance);
    MainWindow::Init();
    Alert::Init();
    Message::Init();
    Dialog::Init();
    WinUtil::Init();
    Delver::Reset();
  }
  void TearDown() override {
    Dialog::Terminate();
    ui::Reset();
    uiqt::Detach();
    AWindow::Terminate();
  }

  testing_support::ScratchFolder folder_;
  testing_support::ScopedEnvironment settings_;
};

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
  for (int i = 0; i < 8; ++i) {
    uiqt::ProcessEvents();
    ui::PumpMessages();
  }
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*dialog), image));
  screentest::Compare(image, "inspector/tests/screens", "statistics");
  Dialog::End(dialog, true);
}

}  // namespace
