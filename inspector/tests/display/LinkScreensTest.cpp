// The Connection dialog as the display shows it, against its reference
// image in inspector/tests/screens/ (VARN_UPDATE_SCREENSHOTS=1 writes it
// anew): opened on the focus node, the head ignored.
#include <gtest/gtest.h>

#include <string>

#include "inspector/LinksView.h"
#include "inspector/core/Delver.h"
#include "inspector/tests/display/ScreenFixture.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/qt/QtDisplay.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"

namespace {

class LinkScreens : public delver_test::ScreenTest {};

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
  EXPECT_TRUE(boxes_.shown.empty());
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
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
