// The select dialog as the display shows it, against a reference image:
// a given list of nodes drawn as the browsers draw them (boxes, the first
// node chosen), the proposal in the edit and no "Su&pers" button.
//
// The reference image lives in inspector/tests/screens/;
// VARN_UPDATE_SCREENSHOTS=1 writes it anew from this run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "inspector/NodeDialogs.h"
#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/WinUtil.h"

namespace {

// Brings the window framework up on Qt's display before a test and takes it down afterwards. The
// test opens the select dialog over three given nodes, checks its controls and then compares its
// picture with the stored one. A fatal failure in SetUp skips the test body, but gtest still runs
// TearDown.
class NodeDialogScreens : public ::testing::Test {
 protected:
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
  // Dialogs end first, while the window core and the display still exist; AWindow, the first
  // framework part started, ends last.
  void TearDown() override {
    Dialog::Terminate();
    ui::Reset();
    uiqt::Detach();
    AWindow::Terminate();
  }
};

Delver::NodeItem Node(int position, const std::string& name, int32_t flags) {
  Delver::NodeItem node;
  node.id = Ident{7, position};
  node.flags = flags;
  node.name = name;
  return node;
}

TEST_F(NodeDialogScreens, TheSelectDialogOverAGivenList) {
  NodeSearch::Select select;
  select.model.id = Ident{7, 0};
  select.caption = "Select node...";
  select.proposal = "Ma*";
  select.overList = true;
  // Cat alone carries kNoChildren, so the picture covers both kinds of box.
  select.given = {Node(2, "Animal", 0), Node(3, "Mammal", 0), Node(5, "Cat", Delver::kNoChildren)};
  Dialog::DialogBox* d = NodeDialogs::CreateSelect(select, true);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Dialog::Execute(d));
  // Execute has returned with the dialog still open, so the test itself must turn both queues
  // before the state and picture are read.
  for (int i = 0; i < 8; ++i) {
    uiqt::ProcessEvents();
    ui::PumpMessages();
  }
  ui::HWND window = Dialog::Window(*d);
  EXPECT_EQ(ui::GetWindowText(window), "Select node...");
  EXPECT_EQ(ui::GetWindowText(Dialog::GetItem(*d, 200)), "Ma*");
  EXPECT_FALSE(ui::IsWindowVisible(Dialog::GetItem(*d, 235)));
  EXPECT_TRUE(ui::IsWindowEnabled(Dialog::GetItem(*d, 1)));
  EXPECT_EQ(ui::SendMessage(Dialog::GetItem(*d, 110), ui::LB_GETCURSEL, 0, 0), 0);

  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(window, image));
  ASSERT_GT(image.width, 0);
  std::string path = std::string(VARN_SOURCE_DIR) + "/inspector/tests/screens/select.png";
  const char* update = std::getenv("VARN_UPDATE_SCREENSHOTS");
  // Only the first character counts; an updating run returns here without comparing anything.
  if (update != nullptr && *update == '1') {
    ASSERT_TRUE(uiqt::SavePng(image, path));
    return;
  }
  uiqt::Image reference;
  ASSERT_TRUE(uiqt::LoadPng(path, reference)) << "no reference image " << path;
  int64_t different = uiqt::DifferentPixels(image, reference, 48);
  EXPECT_GE(different, 0) << image.width << "x" << image.height;
  // Up to one percent may differ, rounded down: 90050 entries in pixels allow 900. The check above
  // catches a negative result, which would pass this one.
  EXPECT_LE(different, static_cast<int64_t>(image.pixels.size() / 100));
  // The expectations above don't stop the test, so the actual picture is kept for any difference,
  // even a tolerated one.
  if (different != 0) {
    const char* tmp = std::getenv("VARN_TEST_TMP");
    uiqt::SavePng(image, std::string(tmp != nullptr ? tmp : "/tmp") + "/select-actual.png");
  }
}

}  // namespace
