// Test helpers of the window core: a fixture that starts every test from a
// fresh core on the virtual clock, and a window class whose procedure is a
// lambda of the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tests/ScratchFolder.h"
#include "platform/ui/core/Window.h"

namespace coretest {

using Proc = std::function<ui::LRESULT(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM)>;

// The procedure of every "TestWindow": the test's lambda, else default
// processing.
inline Proc& TestProc() {
  static Proc proc;
  return proc;
}

inline ui::LRESULT Trampoline(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  if (TestProc()) return TestProc()(w, m, wp, lp);
  return ui::DefWindowProc(w, m, wp, lp);
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Reset();
    ui::Loop().UseVirtualTime(1000);
    TestProc() = nullptr;
    ui::WindowClass c;
    c.proc = Trampoline;
    c.className = "TestWindow";
    c.windowExtra = 8;
    ASSERT_TRUE(ui::RegisterClass(c));
  }
  void TearDown() override {
    TestProc() = nullptr;
    ui::Reset();
  }
  static ui::HWND Make(const char* title = "w", ui::HWND parent = 0, uint32_t style = 0) {
    return ui::CreateWindow("TestWindow", title, style, 0, 0, 100, 100, parent, 0, 0, nullptr);
  }

  testing_support::ScratchFolder dir;
  testing_support::ScopedEnvironment runtime{"VARN_RUNTIME_DIR", dir / "run"};
};

}  // namespace coretest
