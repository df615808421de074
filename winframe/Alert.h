// Message boxes with the program's title, and message texts: a table of
// texts by language in front of the string resources, "||" line breaks and
// "%s" arguments.
//
// Boxes go through the platform's message-box handler: a display shows
// them; headless, the default handler writes the text to standard error and
// answers the safe choice (No, or Cancel) at once; tests install scripted
// answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

struct TextRec;

namespace Alert {

inline constexpr std::string_view kNotFound = "Alert not found in resource file!";

void Init();
void Terminate();

void Warning(std::string_view text);
bool Ask(std::string_view text);        // true for Yes
bool AskServer(std::string_view text);  // the same box, for the server's window
int AskCancel(std::string_view text);   // ui::IDYES, ui::IDNO or ui::IDCANCEL

// Every "||" and every backslash followed by 'n' becomes CR LF.
void ExpandLineBreaks(std::string& text);
// The text of a message number: the text table, then the current resource
// library, then the program's own strings, then kNotFound.
void MessageText(std::string& text, uint32_t id);
// The message text of id with each "%s", left to right, replaced by the
// next of the '|'-separated arguments (nothing when they run out).
void Format(std::string& text, uint32_t id, std::string_view arguments);
// Table texts: key language * 1,000,000 + id + 100,000, else def.
void GetTextDefault(std::string& text, uint32_t id, std::string_view def);
// Command texts: key language * 1,000,000 + id + 1, else empty.
void GetText(std::string& text, uint32_t id);
void ClearTexts();
// A text of the table by its full key; false when there is none.
bool TableText(uint32_t key, std::string& text);
// The current language index (3 at start).
int32_t Language();
// A system icon by its index in the module's table (0 application,
// 1 error, 2 question, 3 warning, 4 information); 0 for another index.
uint32_t LoadSystemIcon(int index);

// ---- list boxes ----
// A "LISTBOX" child (WS_CHILD, WS_VISIBLE, WS_VSCROLL and style), 100 by 100.
ui::HWND CreateListBox(ui::HWND parent, uint32_t style);
void ClearList(ui::HWND list);
void AddListString(ui::HWND list, std::string_view text);
// Inserts at index (-1: the end); index becomes where it went.
void InsertListString(ui::HWND list, int& index, std::string_view text);
void DeleteListItem(ui::HWND list, int index);
// An item without text that carries a 32-bit value.
void AddListData(ui::HWND list, uint32_t value);
void InsertListData(ui::HWND list, int& index, uint32_t value);
void AddListObject(ui::HWND list, const TextRec* text);
bool FindListObject(ui::HWND list, const TextRec* text, int& index);  // exact text
// Empty when the item has no text; cut at size - 1 characters.
void GetListString(ui::HWND list, int index, std::string& text, size_t size = 256);
bool GetListSelection(ui::HWND list, int& index);
bool GetSelectedItems(ui::HWND list, std::vector<int>& items);
bool GetListData(ui::HWND list, int index, uint32_t& value);
bool FindListString(ui::HWND list, std::string_view text, int& index);  // prefix
int ListCount(ui::HWND list);     // 0 on error
int ListTopIndex(ui::HWND list);  // 0 on error
// Multiple or extended selection: the caret to the item; else the item
// selected, or the one before when that fails.
void SelectListItem(ui::HWND list, int index);
// As SelectListItem; with multiple selection only that item stays selected.
void SelectOnly(ui::HWND list, int index);
// The item under a point of the list's parent: caret or selection there.
void SelectAtPoint(ui::HWND list, ui::POINT point, bool caretOnly);
bool GetListItemRect(ui::HWND list, int index, ui::RECT& rect);
bool HasStyle(ui::HWND window, uint32_t style);
void EnableWindow(ui::HWND window, bool enable);
bool KeyDown(int key);

// ---- image lists and colours ----
ui::HIMAGELIST CreateImageList(int32_t cx, int32_t cy, uint32_t flags, bool masked, int count);
// Loads a bitmap resource and adds its images; the first's index, -1 on failure.
int AddBitmap(ui::HIMAGELIST imageList, std::string_view name);
void SetSysTextColor(ui::HDC dc, int index);
void SetSysBkColor(ui::HDC dc, int index);

}  // namespace Alert
