// Helpers of the tests of Delver's windows without a display: the window
// framework started on the headless core as the program starts it (with
// its resources), and stopped again, with the client and the program's
// state as at program start either way.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "inspector/core/Delver.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/Framework.h"

namespace delver_test {

// On a window core just reset: delver.res loaded, the framework's modules
// started; a resource file that does not load fails the test.
inline void StartWindows() {
  ui::UseEmbeddedFiles(ui_embedded::kFiles, ui_embedded::kCount);
  std::string error;
  ASSERT_TRUE(ui::LoadResourceFile("delver.res", ui::kProgramInstance, error)) << error;
  Framework::Start();
  ResetClient();
  Delver::Reset();
}

// Open dialogs ended, every window gone, the framework stopped.
inline void StopWindows() {
  Framework::Stop();
  ResetClient();
  Delver::Reset();
}

}  // namespace delver_test
