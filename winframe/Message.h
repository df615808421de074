// Message records, the non-waiting message check, and the MDI client of the
// program (the development environment's documents).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

struct TextRec;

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

// ---- menus (by command id unless a position is named) ----
ui::HMENU LoadMenu(std::string_view name);  // from the resource library
void EnableMenuItem(ui::HMENU menu, ui::UINT id, bool enable);
void CheckMenuItem(ui::HMENU menu, ui::UINT id, bool check);
int MenuItemCount(ui::HMENU menu);  // 0 on error
bool GetMenuItemText(ui::HMENU menu, int position, std::string& text);
bool GetMenuString(ui::HMENU menu, int position, std::string& text);  // false when empty
void AppendMenuItem(ui::HMENU menu, ui::UINT id, std::string_view text);
void AppendSeparator(ui::HMENU menu);
void InsertMenuItem(ui::HMENU menu, int position, ui::UINT id, std::string_view text);
void InsertSeparator(ui::HMENU menu, int position);
void ModifyMenuItem(ui::HMENU menu, int position, ui::UINT id, std::string_view text);
void InsertSubMenu(ui::HMENU menu, int position, ui::HMENU subMenu, std::string_view text);
void RemoveSubMenu(ui::HMENU menu, int position);

// ---- drawing ----
void PatBlt(ui::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop);
void SetPixel(ui::HDC dc, int32_t x, int32_t y, ui::COLORREF colour);
int SetBkMode(ui::HDC dc, int mode);
// Both 0 when it fails.
void TextObjectExtent(ui::HDC dc, const TextRec* text, int32_t& height, int32_t& width);
void DestroyImageList(ui::HIMAGELIST list);

}  // namespace Message
