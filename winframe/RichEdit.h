// Helpers around the rich-text control: result tests and walking a list of
// texts.
#pragma once

#include <cstdint>

struct ListRec;
struct TextRec;

namespace RichEdit {

bool Succeeded(intptr_t result);  // result >= 0
// The first (next) text of the list copied into text; false at the end.
bool FirstEntry(ListRec* list, TextRec*& text);
bool NextEntry(ListRec* list, TextRec*& text);

}  // namespace RichEdit
