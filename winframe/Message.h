// Message records, the non-waiting message check, and the MDI client of the
// program (the development environment's documents).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/core/Types.h"

namespace AWindow {
struct FrameWindow;
}

namespace Message {

void Init();

std::unique_ptr<ui::MSG> NewMsg();
void DisposeMsg(std::unique_ptr<ui::MSG>& msg);
// Removes the next message; false when none waits.
bool PeekMessage(ui::MSG& msg, ui::HWND window);
bool IsQuit(const ui::MSG& msg);

// The "MDICLIENT" child of the frame (id 1) with the frame menu's sub-menu
// at windowMenuPosition as its window menu; kept as the program's client.
ui::HWND CreateMdiClient(AWindow::FrameWindow& frame, int windowMenuPosition, ui::UINT firstChildId);
ui::HWND MdiClient();
ui::HWND CreateMdiChild(std::string_view className, std::string_view title);
void ActivateMdiChild(ui::HWND child);
bool ActiveMdiChild(ui::HWND& child);
void TileHorizontal();
void TileVertical();
void Cascade();
// packedSize: width in the low 16 bits, height in the high 16 bits.
void MoveMdiClient(int32_t x, int32_t y, uint32_t packedSize);
void EnumMdiChildren(const std::function<void(ui::HWND child, void* data)>& proc, void* data);
bool TranslateMdiAccelerator(const ui::MSG& msg);

}  // namespace Message
