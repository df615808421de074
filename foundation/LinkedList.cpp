/*
 * Manages a doubly linked list whose elements are raw blocks of one size, fixed when the list is
 * created. First and Next hand out elements through the cursor stored in the list, while ForEach
 * and ClearWith walk the links without it. Payloads are not looked at here, so whatever they own
 * must be released by a finaliser.
 */
#include "foundation/LinkedList.h"

#include "foundation/Memory.h"

namespace LinkedList {
namespace {

// The memory owner of the module's records: registered once, never reset.
Memory::Owner owner = Memory::RegisterOwner("LinkedList");

}  // namespace

LinkedListRec* Create(int32_t elementSize) {
  LinkedListRec* list = Memory::New<LinkedListRec>().release();
  // An element must at least hold its two links, so a smaller size is raised to that.
  list->elementSize = elementSize < static_cast<int32_t>(sizeof(LinkedElement))
                          ? static_cast<int32_t>(sizeof(LinkedElement))
                          : elementSize;
  return list;
}

// Runs no finaliser; payloads that own something need ClearWith before this.
void Dispose(LinkedListRec*& list) {
  if (list == nullptr) return;
  Clear(list);
  Memory::Delete(list);
}

bool IsEmpty(const LinkedListRec* list) { return list == nullptr || list->first == nullptr; }

LinkedElement* Append(LinkedListRec* list) {
  LinkedElement* element = nullptr;
  Memory::Allocate(owner, element, static_cast<size_t>(list->elementSize));
  // Only previous is set: next is already null because the block comes zero-filled.
  element->previous = list->last;
  if (list->last != nullptr) list->last->next = element; else list->first = element;
  list->last = element;
  return element;
}

bool Append(LinkedListRec* list, LinkedElement*& element) {
  element = Append(list);
  return true;
}

bool First(LinkedListRec* list, LinkedElement*& element) {
  list->current = list->first;
  return Next(list, element);
}

// The cursor stands one ahead of the element handed out. At the end it stays null, so further
// calls keep returning false.
bool Next(LinkedListRec* list, LinkedElement*& element) {
  element = list->current;
  if (element == nullptr) return false;
  list->current = element->next;
  return true;
}

void ForEach(LinkedListRec* list, Procedure procedure) {
  if (list == nullptr) return;
  for (LinkedElement* e = list->first; e != nullptr;) {
    // The successor is read first, so the procedure may delete the element it is given.
    LinkedElement* next = e->next;
    if (!procedure(e)) return;
    e = next;
  }
}

void NoFinaliser(LinkedElement*) {}

void DeleteWith(LinkedListRec* list, LinkedElement*& element, Finaliser finaliser) {
  if (list == nullptr || element == nullptr) return;
  LinkedElement* e = element;
  if (list->current == e) list->current = e->previous;
  if (e->previous != nullptr) e->previous->next = e->next;
  if (e->next != nullptr) e->next->previous = e->previous;
  if (list->first == e) {
    list->first = e->next;
    list->current = e->next;
  }
  if (list->last == e) list->last = e->previous;
  // The element is already out of the list here, but its memory is still valid for the finaliser.
  finaliser(e);
  Memory::Deallocate(owner, e, static_cast<size_t>(list->elementSize));
  element = nullptr;
}

void Delete(LinkedListRec* list, LinkedElement*& element) { DeleteWith(list, element, NoFinaliser); }

void ClearWith(LinkedListRec* list, Finaliser finaliser) {
  if (list == nullptr) return;
  for (LinkedElement* e = list->first; e != nullptr;) {
    LinkedElement* next = e->next;
    // Earlier elements are already freed, so a finaliser must not follow the previous link.
    finaliser(e);
    Memory::Deallocate(owner, e, static_cast<size_t>(list->elementSize));
    e = next;
  }
  list->first = list->last = list->current = nullptr;
}

void Clear(LinkedListRec* list) { ClearWith(list, NoFinaliser); }

}  // namespace LinkedList
