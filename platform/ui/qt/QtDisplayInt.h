// Inside view of the Qt display for its tests: the widget that shows a
// window (to send it the user's keys and clicks).
#pragma once

#include "platform/ui/core/Types.h"

class QWidget;

namespace uiqt {

// The widget of a window (a top-level window's client area); nullptr when
// the display shows none.
QWidget* WidgetOf(ui::HWND window);
// The widget that takes the user's keys for the window's top-level window.
QWidget* KeyTarget(ui::HWND window);

}  // namespace uiqt
