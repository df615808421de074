#include "foundation/XMLelement.h"

#include <cstring>
#include <memory>
#include <vector>

#include "foundation/List.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLlint.h"

namespace XMLelement {
namespace {

// Walks a list's items without moving its iterator, so that callers walking
// the same list keep their place. f answers false to stop.
template <typename T, typename F>
bool Walk(const ListRec* list, F f) {
  if (list == nullptr) return true;
  for (auto* b = list->first; b != nullptr; b = b->next) {
    for (int32_t i = b->low; i <= b->high; ++i) {
      if (!f(static_cast<T*>(b->items[i]))) return false;
    }
  }
  return true;
}

// True when an attribute text name="value" has that name.
bool IsNamed(const TextRec* attribute, std::string_view name) {
  std::string_view a = Text::View(attribute);
  return a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=';
}

void Put(TextRec* text, std::string_view characters) {
  Text::PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
}

void Touch(const XmlElement* element) {
  if (element != nullptr && element->arena != nullptr) element->arena->touched = true;
}

// The text and its characters lie in an arena (a text that outgrew its
// place there has a buffer of its own to free).
bool WhollyPlaced(const TextRec* text) {
  constexpr uint32_t kBoth = Text::kPlaced | Text::kInline;
  return (text->flags & kBoth) == kBoth;
}

}  // namespace

XmlElement* Create(XmlType* type) {
  XmlElement* element = Memory::New<XmlElement>().release();
  element->type = type;
  return element;
}

XmlElement* CreateText(std::string_view text) {
  XmlElement* element = Create(XMLdtd::TextType());
  element->content = Text::Create(static_cast<uint32_t>(text.size()));
  Put(element->content, text);
  return element;
}

XmlElement* CreateTextRec(const TextRec* text) { return CreateText(Text::View(text)); }

XmlElement* CreateIn(XmlArena& arena, XmlType* type) {
  auto* element = arena.blocks.New<XmlElement>();
  element->type = type;
  element->arena = &arena;
  return element;
}

XmlElement* CreateTextIn(XmlArena& arena, std::string_view text) {
  XmlElement* element = CreateIn(arena, XMLdtd::TextType());
  element->content = Text::CreateIn(arena.blocks, static_cast<uint32_t>(text.size()));
  Put(element->content, text);
  if (!WhollyPlaced(element->content)) arena.touched = true;
  return element;
}

void AddAttributeIn(XmlArena& arena, std::string_view name, std::string_view value, XmlElement* element) {
  AddAttribute(XMLlint::AttributeText(value, name, &arena.blocks), element);
}

void ReleaseArena(XmlArena*& arena) { Memory::Delete(arena); }

namespace {


// A list of the element: in its arena when it has one.
ListRec* NewList(XmlElement* element) {
  if (element->arena == nullptr) return List::Create();
  auto* list = element->arena->blocks.New<ListRec>();
  list->arena = &element->arena->blocks;
  return list;
}

void DisposeList(ListRec*& list, const XmlElement* element) {
  if (list == nullptr) return;
  if (element->arena != nullptr) {
    std::destroy_at(list);  // its index, if any; the arena holds the rest
    list = nullptr;
  } else {
    List::Dispose(list);
  }
}

}  // namespace

void Dispose(XmlElement*& element, XmlElement* parent) {
  if (element == nullptr) return;
  if (parent != nullptr) {
    List::Remove(parent->children, element);
    Touch(parent);  // the list now has an index
  }
  XmlArena* wholeArena =
      element->arena != nullptr && element->arena->root == element ? element->arena : nullptr;
  if (wholeArena != nullptr && !wholeArena->touched) {
    element = nullptr;
    ReleaseArena(wholeArena);
    return;
  }
  // Free the subtree without recursion: a tree built by hand may be deep.
  // What lies in an arena goes with the arena; texts and lists may still
  // hold blocks of their own.
  std::vector<XmlElement*> pending{element};
  while (!pending.empty()) {
    XmlElement* e = pending.back();
    pending.pop_back();
    Walk<XmlElement>(e->children, [&](XmlElement* c) {
      pending.push_back(c);
      return true;
    });
    DisposeList(e->children, e);
    if (e->attributes != nullptr) {
      Text::FreeAll(e->attributes);
      DisposeList(e->attributes, e);
    }
    Text::Dispose(e->content);
    if (e->arena == nullptr) Memory::Delete(e);
  }
  element = nullptr;
  ReleaseArena(wholeArena);
}

void AddChild(XmlElement* child, XmlElement* parent) {
  if (child == nullptr || parent == nullptr) return;
  if (child->arena != parent->arena) Touch(parent);
  if (parent->children == nullptr) parent->children = NewList(parent);
  List::Append(parent->children, child);
}

bool IsText(const XmlElement* element) {
  return element != nullptr && element->type == XMLdtd::TextType();
}

bool HasType(const XmlElement* element, std::string_view name) {
  return element != nullptr && XMLdtd::TypeNameView(element->type) == name;
}

const TextRec* GetTypeName(const XmlElement* element) {
  return element == nullptr ? nullptr : XMLdtd::TypeName(element->type);
}

std::string_view TypeNameView(const XmlElement* element) { return Text::View(GetTypeName(element)); }

bool FirstChild(XmlElement*& child, XmlElement* element) {
  child = nullptr;
  if (element == nullptr || element->children == nullptr) return false;
  List::First(element->children);
  return List::GetAs(element->children, child);
}

bool NextChild(XmlElement*& child, XmlElement* element) {
  child = nullptr;
  if (element == nullptr || element->children == nullptr) return false;
  List::Next(element->children);
  return List::GetAs(element->children, child);
}

int32_t ChildCount(const XmlElement* element) {
  return element == nullptr ? 0 : List::Count(element->children);
}

void GetText(TextRec* text, const XmlElement* element) {
  if (text == nullptr) return;
  Text::Clear(text);
  if (element == nullptr) return;
  if (IsText(element)) {
    Text::AppendText(text, element->content);
    return;
  }
  Walk<XmlElement>(element->children, [text](XmlElement* c) {
    if (IsText(c)) Text::AppendText(text, c->content);
    else XMLdtd::WriteElement(text, c);
    return true;
  });
}

void GetTextChars(char* characters, size_t size, const XmlElement* element) {
  Text::Holder text(Text::Create(0));
  GetText(text.get(), element);
  Text::GetString(text.get(), characters, size);
}

bool SetText(std::string_view text, XmlElement* element) {
  if (element == nullptr) return false;
  Touch(element);  // the text may outgrow its place
  XmlElement* target = element;
  if (!IsText(element)) {
    XmlElement* first = nullptr;
    if (List::IsEmpty(element->children)) {
      AddChild(CreateText(text), element);
      XMLdtd::MarkText(element->type);
      return true;
    }
    first = static_cast<XmlElement*>(element->children->first->items[element->children->first->low]);
    if (!IsText(first)) return false;
    target = first;
  }
  if (target->content == nullptr) target->content = Text::Create(0);
  Text::SetLength(target->content, 0);
  Put(target->content, text);
  return true;
}

bool FindChild(XmlElement*& child, std::string_view name, XmlElement* element) {
  child = nullptr;
  if (element == nullptr) return false;
  Walk<XmlElement>(element->children, [&](XmlElement* c) {
    if (!HasType(c, name)) return true;
    child = c;
    return false;
  });
  return child != nullptr;
}

bool GetAttribute(TextRec* value, std::string_view name, XmlElement* element) {
  if (element == nullptr) return false;
  const TextRec* found = nullptr;
  Walk<TextRec>(element->attributes, [&](TextRec* a) {
    if (!IsNamed(a, name)) return true;
    found = a;
    return false;
  });
  if (found == nullptr) return false;
  return XMLlint::SplitAttribute(found, value, nullptr);
}

bool HasAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return false;
  Text::Holder wanted(XMLlint::AttributeText(value, name));
  return !Walk<TextRec>(element->attributes,
                        [&](TextRec* a) { return Text::Compare(a, wanted.get()) != 1; });
}

void AddAttribute(TextRec* attribute, XmlElement* element) {
  if (attribute == nullptr || element == nullptr) return;
  if (!WhollyPlaced(attribute)) Touch(element);
  if (element->attributes == nullptr) element->attributes = NewList(element);
  List::Append(element->attributes, attribute);
}

void MakeAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return;
  AddAttribute(XMLlint::AttributeText(value, name), element);
}

void SetAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return;
  // An attribute the element has already gets the new value in its place:
  // two of one name would make the element ill-formed.
  TextRec* present = nullptr;
  Walk<TextRec>(element->attributes, [&](TextRec* a) {
    if (!IsNamed(a, name)) return true;
    present = a;
    return false;
  });
  if (present != nullptr) {
    Touch(element);  // the text may outgrow its place
    Text::Holder replacement(XMLlint::AttributeText(value, name));
    Text::SetString(present, Text::View(replacement.get()));
  } else {
    MakeAttribute(name, value, element);
  }
  XMLdtd::DeclareAttribute(value, name, element->type);
}

bool RemoveAttribute(std::string_view name, XmlElement* element) {
  if (element == nullptr) return false;
  TextRec* found = nullptr;
  Walk<TextRec>(element->attributes, [&](TextRec* a) {
    if (!IsNamed(a, name)) return true;
    found = a;
    return false;
  });
  if (found == nullptr) return false;
  List::Remove(element->attributes, found);
  Touch(element);  // the list now has an index
  Text::Dispose(found);
  return true;
}

bool NextAttributeText(const TextRec*& attribute, XmlElement* element) {
  attribute = nullptr;
  if (element == nullptr || element->attributes == nullptr) return false;
  TextRec* a = nullptr;
  if (!List::GetAs(element->attributes, a)) return false;
  List::Next(element->attributes);
  attribute = a;
  return true;
}

void AddUnique(ListRec* list, void* item) {
  if (list != nullptr && !List::Find(list, item)) List::Append(list, item);
}

bool FindItem(ListRec* list, void* item) { return List::Find(list, item); }

XmlAttributeDecl* FindAttributeType(const XmlType* type, std::string_view name) {
  if (type == nullptr) return nullptr;
  XmlAttributeDecl* found = nullptr;
  Walk<XmlAttributeDecl>(type->attributes, [&](XmlAttributeDecl* d) {
    if (Text::View(d->name) != name) return true;
    found = d;
    return false;
  });
  return found;
}

bool HasValue(const XmlAttributeDecl* declaration, std::string_view value) {
  return declaration != nullptr && declaration->valueIndex.count(value) != 0;
}

}  // namespace XMLelement
