// The Connection dialog as the display shows it, against its reference
// image in inspector/tests/screens/ (VARN_UPDATE_SCREENSHOTS=1 writes it
// anew): opened on the focus node, the head ignored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "inspector/LinksView.h"
#include "inspector/core/Delver.h"
#include "platform/MessageBox.h"
#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Controls.h"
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

class LinkScreens : public ::testing::Test {
 protected:
  LinkScreens() : settings_("VARN_USER_SETTINGS", folder_ / "user") {}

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
    old_ = platform::SetMessageBoxHandler([this](const platform::MessageBoxRequest& request) {
      boxes_.push_back(std::string(request.text));
      return platform::BoxAnswer::No;
    });
  }
  void TearDown() override {
    Dialog::Terminate();
    ui::Reset();
    uiqt::Detach();
    AWindow::Terminate();
    Delver::Reset();
    platform::SetMessageBoxHandler(old_);
  }

  static void Pump() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }

  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "inspector/tests/screens", name);
  }

  testing_support::ScratchFolder folder_;
  testing_support::ScopedEnvironment settings_;
  platform::MessageBoxHandler old_;
  std::vector<std::string> boxes_;
};

TEST_F(LinkScreens, TheConnectionDialog) {
  // Without a server: the dialog opens on the focus node, nothing is sent.
  Delver::S().currentModel = Ident{7, 0};
  Delver::S().focus = Delver::NodeItem{Ident{7, 12}, 0, 1, "Cat"};
  Delver::S().hasFocus = true;
  LinksView::OpenConnection();
  Dialog::DialogBox* d = LinksView::ConnectionDialog();
  ASSERT_NE(d, nullptr);
  ui::HWND dialog = Dialog::Window(*d);
  ui::SendMessage(ui::GetDlgItem(dialog, 312), ui::BM_CLICK, 0, 0);  // any head
  Pump();
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(dialog, 200)), "Cat . * . * . *");
  EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dialog, 226)));
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(dialog, image));
  Compare(image, "connection");
  LinksView::Destroy();
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace

namespace {

// The modal dialogs of the link, model and task commands as their templates
// lay them out, before any of their fields is filled: every control placed
// inside the dialog and its labels readable.
TEST_F(LinkScreens, TheTemplatesOfTheModalDialogs) {
  for (const char* name : {"ADDLINK", "CHANGELINK", "NEWLINKCLASS", "NEWQUALIFIER", "REMOTEMODELS", "SELECTTASK"}) {
    SCOPED_TRACE(name);
    Dialog::DialogBox* d = nullptr;
    ASSERT_TRUE(Dialog::CreateModeless(d, MainWindow::Handle(), name));
    ASSERT_TRUE(Dialog::Execute(d));  // a modeless dialog is shown and returns at once
    Pump();
    uiqt::Image image;
    ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), image));
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    Compare(image, "template-" + lower);
    Dialog::End(d, false);
    Pump();
  }
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
