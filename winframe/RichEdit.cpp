/*
 * Walks a list of texts through the list's own cursor, so NextEntry goes on from wherever the last
 * call on that list left it; the caller's text is created on first use and then overwritten.
 */
#include "winframe/RichEdit.h"

#include "foundation/List.h"
#include "foundation/Text.h"

namespace RichEdit {
namespace {

bool Take(ListRec* list, TextRec*& text) {
  void* item = nullptr;
  if (list == nullptr || !List::Get(list, item)) return false;
  if (text == nullptr) text = Text::Create(0);
  Text::SetString(text, Text::View(static_cast<const TextRec*>(item)));
  return true;
}

}  // namespace

bool Succeeded(intptr_t result) { return result >= 0; }

bool FirstEntry(ListRec* list, TextRec*& text) {
  if (list == nullptr) return false;
  List::First(list);
  return Take(list, text);
}

bool NextEntry(ListRec* list, TextRec*& text) {
  if (list == nullptr) return false;
  List::Next(list);
  return Take(list, text);
}

}  // namespace RichEdit
