// Screenshot tests: a grabbed window against its reference image.
//
// The reference images live in the source tree; VARN_UPDATE_SCREENSHOTS=1
// writes them anew from the run instead of comparing. A run whose picture
// differs keeps it as "<name>-actual.png" in the test folder (VARN_TEST_TMP)
// so the difference can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/qt/QtDisplay.h"

namespace screentest {

// Channel difference a pixel may have before it counts as different: font
// rendering varies a little between machines.
constexpr int kChannelTolerance = 48;

// Compares image with folder/name.png below the source tree; at most one
// pixel in a hundred may differ.
inline void Compare(const uiqt::Image& image, const std::string& folder, const std::string& name) {
  ASSERT_GT(image.width, 0) << name;
  const std::string path = std::string(VARN_SOURCE_DIR) + "/" + folder + "/" + name + ".png";
  const char* update = std::getenv("VARN_UPDATE_SCREENSHOTS");
  if (update != nullptr && *update == '1') {
    ASSERT_TRUE(uiqt::SavePng(image, path));
    return;
  }
  uiqt::Image reference;
  ASSERT_TRUE(uiqt::LoadPng(path, reference)) << "no reference image " << path;
  const int64_t different = uiqt::DifferentPixels(image, reference, kChannelTolerance);
  EXPECT_GE(different, 0) << name << ": " << image.width << "x" << image.height << " against "
                          << reference.width << "x" << reference.height;
  EXPECT_LE(different, static_cast<int64_t>(image.pixels.size() / 100)) << name;
  if (different != 0) {
    const char* tmp = std::getenv("VARN_TEST_TMP");
    uiqt::SavePng(image, std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + "-actual.png");
  }
}

}  // namespace screentest
