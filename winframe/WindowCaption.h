// A window's caption with the name of the document it shows.
#pragma once

#include <string_view>

#include "platform/ui/core/Types.h"

namespace WindowCaption {

// The caption is cut before an existing " - "; a non-empty document is
// appended after " - " (256 characters at most in all).
void SetDocument(ui::HWND window, std::string_view document);

}  // namespace WindowCaption
