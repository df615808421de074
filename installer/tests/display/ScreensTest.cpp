// Setup's windows as the display shows them, against reference images:
// the agreement dialog with a formatted licence, and the progress
// indicator part way through an installation; and the agreement printed
// through the display's print dialog to a PDF file.
//
// Reference images live in installer/tests/screens/;
// VARN_UPDATE_SCREENSHOTS=1 writes them anew from this run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "installer/Indicator.h"
#include "installer/IndicatorInt.h"
#include "installer/Setup.h"
#include "installer/SetupInt.h"
#include "installer/tests/InstallerTestSupport.h"
#include "platform/ui/core/RichEditControl.h"
#include "platform/ui/qt/QtDisplay.h"
#include "platform/ui/qt/tests/ScreenCompare.h"
#include "winframe/Printer.h"

// Leaks that are not ours: the libraries below Qt keep storage to the end
// of the process (see platform/ui/qt/tests/QtDisplayTest.cpp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

namespace {

using namespace installertest;

class Screens : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    ::chmod((root / "run").c_str(), 0700);  // Qt takes a runtime folder only its owner may enter
    ASSERT_TRUE(uiqt::Attach()) << "no Qt platform";
  }
  void TearDown() override {
    Dialog::Terminate();
    ui::Reset();
    uiqt::Detach();
    Sandbox::TearDown();
  }

  // Qt's runtime folder inside the sandbox too.
  ScopedEnvironment qtRuntime{"XDG_RUNTIME_DIR", root / "run"};

  static void Pump() {
    for (int i = 0; i < 8; ++i) {
      uiqt::ProcessEvents();
      ui::PumpMessages();
    }
  }

  static void Compare(const uiqt::Image& image, const std::string& name) {
    screentest::Compare(image, "installer/tests/screens", name);
  }
};

TEST_F(Screens, TheAgreementDialog) {
  WriteFile(root / "pkg/license.html",
            "<html><h1>VARN Licence</h1><p>You may use VARN on any number of machines.</p>"
            "<ol type=\"a\"><li>Keep this notice.</li><li>Tell us what breaks.</li></ol>"
            "<pre>  VARN developers\n  the knowledge kit</pre></html>");
  Setup::S().agreementPath = root / "pkg/license.html";
  Dialog::DialogBox* d = Setup::AgreementDialog(false);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Dialog::Execute(d));
  Pump();
  ui::RichContents contents;
  ASSERT_TRUE(ui::GetRichContents(Dialog::GetItem(*d, 201), contents));
  ASSERT_FALSE(contents.runs.empty());
  EXPECT_EQ(contents.runs[0].text, "VARN Licence");
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Dialog::Window(*d), image));
  EXPECT_EQ(image.width, 485);  // 323 dialog units
  Compare(image, "agreement");
}

TEST_F(Screens, TheIndicatorPartWayThrough) {
  Indicator::Open();
  ASSERT_NE(Indicator::S().window, 0u);
  Indicator::SetGroups(3);
  Indicator::StepGroup();
  Indicator::SetFiles(4);
  Indicator::StepFile();
  Indicator::StepFile();
  Indicator::StepFile();
  Pump();
  uiqt::Image image;
  ASSERT_TRUE(uiqt::Grab(Indicator::S().window, image));
  Compare(image, "indicator");
}

// Accepts the display's print dialog once it shows.
void AcceptPrintDialogWhenShown() {
  ui::Loop().Post([] {
    QPrintDialog* d = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<QPrintDialog*>(w); p != nullptr && p->isVisible()) d = p;
    if (d == nullptr) {
      AcceptPrintDialogWhenShown();  // not yet: next turn
      return;
    }
    d->accept();
  });
}

TEST_F(Screens, PrintingTheAgreementGoesThroughTheDisplayToAPdfFile) {
  if (!HasPdfToText()) GTEST_SKIP() << "pdftotext is not installed";
  WriteFile(root / "pkg/license.txt", "VARN Licence\r\nYou may use VARN on any number of machines.\r\n");
  Setup::S().agreementPath = root / "pkg/license.txt";
  Dialog::DialogBox* d = Setup::AgreementDialog(false);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Dialog::Execute(d));
  Pump();
  std::string pdf = root / "licence.pdf";
  Printer::Record().devNames.file = pdf;  // offered by the dialog
  AcceptPrintDialogWhenShown();
  ui::SendMessage(Dialog::Window(*d), ui::WM_COMMAND, 101, 0);
  Pump();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
  std::string text = PdfText(pdf);
  size_t title = text.find("VARN Licence");
  ASSERT_NE(title, std::string::npos) << text;
  EXPECT_NE(text.find("You may use VARN on any number of machines.", title), std::string::npos) << text;
  Printer::Terminate();
}

}  // namespace
