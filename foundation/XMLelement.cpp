/*
 * Builds, changes, searches and frees trees of elements, whose records are either blocks of their
 * own or pieces of an arena. The creating functions make loose nodes, AddChild and AddAttribute
 * link them in, and Dispose unlinks a node and frees everything below it. The arena's touched flag
 * ties these together: a change that may bring separately allocated memory into an arena tree sets
 * it, and Dispose reads it to choose between dropping the arena at once and walking the tree.
 * Attribute functions work on whole escaped texts, which XMLlint builds and splits. The stepwise
 * walks keep their position in the element, so FirstChild or FirstAttributeText has to come before
 * the matching Next call.
 */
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

// True when an attribute text name="value" has that name.
bool IsNamed(const TextRec* attribute, std::string_view name) {
  std::string_view a = Text::View(attribute);
  // The "=" must follow the name directly, so a longer name with the same beginning does not
  // match: for "id", the text id="7" has "=" at index 2, while idx="7" has "x" there. The size
  // test comes first and keeps that index inside the text.
  return a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=';
}

void Put(TextRec* text, std::string_view characters) {
  Text::PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
}

// Call this for a change that may give the tree memory outside its arena. Without the mark,
// Dispose would drop the arena and leave that memory unfreed. An element without an arena needs no
// mark, since Dispose walks its subtree anyway.
void Touch(const XmlElement* element) {
  if (element != nullptr && element->arena != nullptr) element->arena->touched = true;
}

// The text and its characters lie in an arena (a text that outgrew its
// place there has a buffer of its own to free).
bool WhollyPlaced(const TextRec* text) {
  constexpr uint32_t kBoth = Text::kPlaced | Text::kInline;
  // Both flags are required, so testing for a nonzero result would not do: one flag alone does not
  // show that record and characters both lie in the arena.
  return (text->flags & kBoth) == kBoth;
}

// The first attribute of that name, with the one before it in the chain
// (the last attribute for the first); nullptr when there is none.
XmlAttribute* FindNamed(const XmlElement* element, std::string_view name, XmlAttribute** before = nullptr) {
  XmlAttribute* last = element->lastAttribute;
  if (last == nullptr) return nullptr;
  // Starting with the last link as the previous one gives even the first attribute a predecessor.
  // With a single attribute, the link found and the one before it are the same, which
  // RemoveAttribute uses to recognise that case.
  XmlAttribute* previous = last;
  for (XmlAttribute* a = last->next;; previous = a, a = a->next) {
    if (IsNamed(a->text, name)) {
      if (before != nullptr) *before = previous;
      return a;
    }
    if (a == last) return nullptr;
  }
}

// Links an attribute text in as the element's last attribute: the link is
// a piece of the element's arena when it has one.
void LinkAttribute(TextRec* text, XmlElement* element) {
  XmlAttribute* link = element->arena != nullptr ? element->arena->blocks.New<XmlAttribute>()
                                                 : Memory::New<XmlAttribute>().release();
  link->text = text;
  XmlAttribute* last = element->lastAttribute;
  if (last == nullptr) {
    link->next = link;
  } else {
    // The new link takes over the pointer to the first attribute before the old last link is
    // redirected. In the other order the way back to the first would be lost.
    link->next = last->next;
    last->next = link;
  }
  element->lastAttribute = link;
}

// Must make the same choice as LinkAttribute: a link from an arena is released with the arena and
// may not be deleted by itself.
void FreeLink(XmlAttribute* link, const XmlElement* element) {
  if (element->arena == nullptr) Memory::Delete(link);
}

// Frees an element's attribute texts and links.
void FreeAttributes(XmlElement* element) {
  XmlAttribute* last = element->lastAttribute;
  if (last == nullptr) return;
  XmlAttribute* a = last->next;
  for (;;) {
    // The next link and the end test are both taken before the link is freed, as neither may be
    // read from it afterwards.
    XmlAttribute* next = a->next;
    const bool wasLast = a == last;
    Text::Dispose(a->text);
    FreeLink(a, element);
    if (wasLast) break;
    a = next;
  }
  element->lastAttribute = nullptr;
  element->attributeWalk = nullptr;
}

// Takes a child out of its parent's chain (the parent's walk steps over it).
void Unlink(XmlElement* child, XmlElement* parent) {
  // Only a child of this parent is taken out.
  if (child->parent != parent) return;
  XmlElement* first = parent->firstChild;
  // The walk position names the child to be given next, so it has to move on while the removed
  // child still knows its sibling.
  if (parent->childWalk == child) parent->childWalk = child->next;
  if (child == first) {
    parent->firstChild = child->next;
    // The second child becomes the first and inherits the pointer to the last. With children A and
    // B, removing A makes B its own previous, as a sole child must be.
    if (child->next != nullptr) child->next->previous = child->previous;
  } else {
    child->previous->next = child->next;
    if (child->next != nullptr) child->next->previous = child->previous;
    else first->previous = child->previous;  // the new last
  }
  child->next = child->previous = child->parent = nullptr;
  --parent->childCount;
}

}  // namespace

// The new element has no parent, so the caller has to link it into a tree or dispose of it.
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

// Does not make the element the arena's root. Until arena.root is set to it, Dispose treats it as
// an inner element and leaves the arena in place.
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
  // Checked after the characters are put in, because only then is it settled whether the text has
  // stayed in the arena.
  if (!WhollyPlaced(element->content)) arena.touched = true;
  return element;
}

// The text is placed in the given arena but its link in the element's own, so the element should
// be one created in this same arena.
void AddAttributeIn(XmlArena& arena, std::string_view name, std::string_view value, XmlElement* element) {
  AddAttribute(XMLlint::AttributeText(value, name, &arena.blocks), element);
}

void ReleaseArena(XmlArena*& arena) { Memory::Delete(arena); }

void Dispose(XmlElement*& element, XmlElement* parent) {
  if (element == nullptr) return;
  // Out of the chain that holds it, whichever parent the caller named, so
  // no chain keeps a freed element.
  (void)parent;
  if (element->parent != nullptr) Unlink(element, element->parent);
  // Determined before any freeing, since it reads the element. It stays nullptr for an inner
  // element, whose subtree is then walked while its arena lives on.
  XmlArena* wholeArena =
      element->arena != nullptr && element->arena->root == element ? element->arena : nullptr;
  if (wholeArena != nullptr && !wholeArena->touched) {
    element = nullptr;
    ReleaseArena(wholeArena);
    return;
  }
  // Free the subtree without recursion: a tree built by hand may be deep.
  // What lies in an arena goes with the arena; texts may still hold blocks
  // of their own.
  std::vector<XmlElement*> pending{element};
  while (!pending.empty()) {
    XmlElement* e = pending.back();
    pending.pop_back();
    // Children are queued before their parent is freed, because their chain starts in it. Their
    // own next pointers are still readable here, as a child is freed only when it is taken from
    // the list later.
    for (XmlElement* c = e->firstChild; c != nullptr; c = c->next) pending.push_back(c);
    FreeAttributes(e);
    Text::Dispose(e->content);
    if (e->arena == nullptr) Memory::Delete(e);
  }
  element = nullptr;
  ReleaseArena(wholeArena);
}

void AddChild(XmlElement* child, XmlElement* parent) {
  if (child == nullptr || parent == nullptr) return;
  if (child->arena != parent->arena) Touch(parent);
  // A child lies in one chain: one that has a parent moves to this one.
  if (child->parent != nullptr) Unlink(child, child->parent);
  child->parent = parent;
  // Read after the unlinking, which may have changed it: adding a parent's first child to that
  // same parent again moves it to the end. The count goes down and up by one and stays right.
  XmlElement* first = parent->firstChild;
  child->next = nullptr;
  if (first == nullptr) {
    parent->firstChild = child;
    child->previous = child;
  } else {
    XmlElement* last = first->previous;
    last->next = child;
    child->previous = last;
    first->previous = child;
  }
  ++parent->childCount;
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
  if (element == nullptr || element->firstChild == nullptr) return false;
  child = element->firstChild;
  // The position moves past the child before the caller sees it, so the caller may dispose of that
  // child and still go on. Once the last child has been given the position is nullptr, and
  // children appended after that are not visited.
  element->childWalk = child->next;
  return true;
}

bool NextChild(XmlElement*& child, XmlElement* element) {
  child = nullptr;
  if (element == nullptr || element->childWalk == nullptr) return false;
  child = element->childWalk;
  element->childWalk = child->next;
  return true;
}

int32_t ChildCount(const XmlElement* element) { return element == nullptr ? 0 : element->childCount; }

void GetText(TextRec* text, const XmlElement* element) {
  if (text == nullptr) return;
  Text::Clear(text);
  if (element == nullptr) return;
  if (IsText(element)) {
    Text::AppendText(text, element->content);
    return;
  }
  for (const XmlElement* c : Children(element)) {
    if (IsText(c)) Text::AppendText(text, c->content);
    else XMLdtd::WriteElement(text, c);
  }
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
    if (element->firstChild == nullptr) {
      AddChild(CreateText(text), element);
      XMLdtd::MarkText(element->type);
      return true;
    }
    // An element whose first child is not text is left unchanged, even if a later child is text.
    // When the first child is text, its content is replaced and the siblings after it stay.
    if (!IsText(element->firstChild)) return false;
    target = element->firstChild;
  }
  if (target->content == nullptr) target->content = Text::Create(0);
  Text::SetLength(target->content, 0);
  Put(target->content, text);
  return true;
}

bool FindChild(XmlElement*& child, std::string_view name, XmlElement* element) {
  child = nullptr;
  // Leaves the element's walk position alone, so it can be used in the middle of a
  // FirstChild/NextChild walk.
  for (XmlElement* c : Children(element)) {
    if (HasType(c, name)) {
      child = c;
      return true;
    }
  }
  return false;
}

bool GetAttribute(TextRec* value, std::string_view name, XmlElement* element) {
  if (element == nullptr) return false;
  const XmlAttribute* found = FindNamed(element, name);
  if (found == nullptr) return false;
  return XMLlint::SplitAttribute(found->text, value, nullptr);
}

bool HasAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return false;
  Text::Holder wanted(XMLlint::AttributeText(value, name));
  for (const TextRec* a : Attributes(element)) {
    // Both sides are compared in escaped form: a value a<b is looked for as a&lt;b. Unlike
    // GetAttribute, the search does not stop at the first attribute of that name, so a later one
    // with the wanted value counts too.
    if (Text::Compare(a, wanted.get()) == 1) return true;
  }
  return false;
}

void AddAttribute(TextRec* attribute, XmlElement* element) {
  if (attribute == nullptr || element == nullptr) return;
  if (!WhollyPlaced(attribute)) Touch(element);
  LinkAttribute(attribute, element);
}

void MakeAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return;
  AddAttribute(XMLlint::AttributeText(value, name), element);
}

void SetAttribute(std::string_view name, std::string_view value, XmlElement* element) {
  if (element == nullptr) return;
  // An attribute the element has already gets the new value in its place:
  // two of one name would make the element ill-formed.
  XmlAttribute* present = FindNamed(element, name);
  if (present != nullptr) {
    Touch(element);  // the text may outgrow its place
    Text::Holder replacement(XMLlint::AttributeText(value, name));
    // Only the characters change. The link stays, so the attribute keeps its position in the order
    // and a walk standing on it remains valid.
    Text::SetString(present->text, Text::View(replacement.get()));
  } else {
    MakeAttribute(name, value, element);
  }
  XMLdtd::DeclareAttribute(value, name, element->type);
}

bool RemoveAttribute(std::string_view name, XmlElement* element) {
  if (element == nullptr) return false;
  XmlAttribute* before = nullptr;
  XmlAttribute* found = FindNamed(element, name, &before);
  if (found == nullptr) return false;
  // Done while lastAttribute still names the old last link. In a circular chain that comparison is
  // what tells the end; simply following next from the last would start the walk over at the first
  // attribute.
  if (element->attributeWalk == found) element->attributeWalk = found == element->lastAttribute ? nullptr : found->next;
  if (found == before) {
    element->lastAttribute = nullptr;  // it was the only one
  } else {
    before->next = found->next;
    if (found == element->lastAttribute) element->lastAttribute = before;
  }
  Text::Dispose(found->text);
  FreeLink(found, element);
  return true;
}

void FirstAttributeText(XmlElement* element) {
  if (element == nullptr) return;
  element->attributeWalk = element->lastAttribute != nullptr ? element->lastAttribute->next : nullptr;
}

bool NextAttributeText(const TextRec*& attribute, XmlElement* element) {
  attribute = nullptr;
  if (element == nullptr || element->attributeWalk == nullptr) return false;
  XmlAttribute* a = element->attributeWalk;
  // The chain has no null end, so the walk stops by comparing with the last link.
  element->attributeWalk = a == element->lastAttribute ? nullptr : a->next;
  attribute = a->text;
  return true;
}

void AddUnique(ListRec* list, void* item) {
  if (list != nullptr && !List::Find(list, item)) List::Append(list, item);
}

bool FindItem(ListRec* list, void* item) { return List::Find(list, item); }

XmlAttributeDecl* FindAttributeType(const XmlType* type, std::string_view name) {
  if (type == nullptr || type->attributes == nullptr) return nullptr;
  for (auto* b = type->attributes->first; b != nullptr; b = b->next) {
    // Both bounds are inclusive: a block with low 2 and high 4 supplies items 2, 3 and 4, and one
    // whose low exceeds its high supplies none.
    for (int32_t i = b->low; i <= b->high; ++i) {
      auto* d = static_cast<XmlAttributeDecl*>(b->items[i]);
      if (Text::View(d->name) == name) return d;
    }
  }
  return nullptr;
}

bool HasValue(const XmlAttributeDecl* declaration, std::string_view value) {
  return declaration != nullptr && declaration->valueIndex.count(value) != 0;
}

}  // namespace XMLelement
