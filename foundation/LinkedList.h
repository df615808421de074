// LinkedListRec: a doubly linked list of fixed-size elements with a cursor.
// Every element begins with a LinkedElement (previous, next) followed by its
// payload; elements are allocated zero-filled with the list's element size,
// so payloads are plain data.
#pragma once

#include <cstdint>

struct LinkedElement {
  LinkedElement* previous;
  LinkedElement* next;
};

struct LinkedListRec {
  LinkedElement* first = nullptr;
  LinkedElement* last = nullptr;
  LinkedElement* current = nullptr;  // the cursor
  int32_t elementSize = 0;           // bytes per element, links included
};

namespace LinkedList {

using Procedure = bool (*)(LinkedElement* element);  // false stops ForEach
using Finaliser = void (*)(LinkedElement* element);

LinkedListRec* Create(int32_t elementSize);
void Dispose(LinkedListRec*& list);
bool IsEmpty(const LinkedListRec* list);

LinkedElement* Append(LinkedListRec* list);
bool Append(LinkedListRec* list, LinkedElement*& element);
bool First(LinkedListRec* list, LinkedElement*& element);
bool Next(LinkedListRec* list, LinkedElement*& element);
void ForEach(LinkedListRec* list, Procedure procedure);

void NoFinaliser(LinkedElement* element);
void DeleteWith(LinkedListRec* list, LinkedElement*& element, Finaliser finaliser);
void Delete(LinkedListRec* list, LinkedElement*& element);
void ClearWith(LinkedListRec* list, Finaliser finaliser);
void Clear(LinkedListRec* list);

// Typed helpers for element structs whose first member is a LinkedElement.
template <typename T>
LinkedListRec* CreateFor() {
  return Create(static_cast<int32_t>(sizeof(T)));
}
template <typename T>
T* AppendAs(LinkedListRec* list) {
  return reinterpret_cast<T*>(Append(list));
}

}  // namespace LinkedList
