// XmlElement: one node of an element tree. A text node has the predefined
// type "PCDATA" and holds its text in content; other elements have children
// and attributes. Attributes are kept as texts name="value" with the value
// escaped as it is written, so that splitting them is never fooled by the
// characters of a value.
//
// A tree read from a document lies in an arena of its own (XmlArena): its
// elements, their texts and lists are pieces of a few large blocks, freed
// at once with the root. Elements made later are blocks of their own; an
// arena element taken out of its tree before the root goes keeps its room
// in the arena until then. Elements never move between trees, and the
// texts and lists of a tree are changed through this module only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Arena.h"

struct ListRec;
struct TextRec;
struct XmlType;
struct XmlAttributeDecl;

struct XmlElement;

struct XmlArena {
  Arena blocks;
  XmlElement* root = nullptr;  // disposing of it releases the arena
  // Set once a change may have given the tree blocks of their own (an
  // element, a grown text, a list index): the root's disposal then walks
  // the tree to free them, else it frees the arena alone.
  bool touched = false;
};

struct XmlElement {
  XmlType* type = nullptr;
  TextRec* content = nullptr;     // text nodes only
  ListRec* children = nullptr;    // of XmlElement, created on first use
  ListRec* attributes = nullptr;  // of TextRec name="value", created on first use
  XmlArena* arena = nullptr;      // the arena the element lies in, else nullptr
};

namespace XMLelement {

XmlElement* Create(XmlType* type);
// The tree builder's forms: the element, a text node, an attribute text
// name="value" in the arena.
XmlElement* CreateIn(XmlArena& arena, XmlType* type);
XmlElement* CreateTextIn(XmlArena& arena, std::string_view text);
void AddAttributeIn(XmlArena& arena, std::string_view name, std::string_view value, XmlElement* element);
// Frees an arena whose tree is empty or was never handed out.
void ReleaseArena(XmlArena*& arena);
// A text node holding a copy of the text.
XmlElement* CreateText(std::string_view text);
XmlElement* CreateTextRec(const TextRec* text);
// Removes the element from the parent's children when a parent is given,
// then frees it with its children, attributes and content.
void Dispose(XmlElement*& element, XmlElement* parent);

void AddChild(XmlElement* child, XmlElement* parent);
bool IsText(const XmlElement* element);
bool HasType(const XmlElement* element, std::string_view name);
const TextRec* GetTypeName(const XmlElement* element);
std::string_view TypeNameView(const XmlElement* element);

// Walk the children through the children list's iterator: false when there
// are none (more). One walk of an element's children at a time.
bool FirstChild(XmlElement*& child, XmlElement* element);
bool NextChild(XmlElement*& child, XmlElement* element);
int32_t ChildCount(const XmlElement* element);

// The text of an element: a text node's content; else its text children's
// contents and its other children written as markup, in order (so an element
// holding one text gives that text exactly).
void GetText(TextRec* text, const XmlElement* element);
// The same into a character array of the given size (truncated, terminated).
void GetTextChars(char* characters, size_t size, const XmlElement* element);
// Sets the content of a text node, else of the element's first child when
// that is a text node, else adds a text child when the element has no
// children (marking its type as holding text). False when none applies.
bool SetText(std::string_view text, XmlElement* element);

// The first child of that type name.
bool FindChild(XmlElement*& child, std::string_view name, XmlElement* element);

// Attributes. GetAttribute gives the decoded value of the first attribute
// of that name.
bool GetAttribute(TextRec* value, std::string_view name, XmlElement* element);
// An attribute name="value" exists.
bool HasAttribute(std::string_view name, std::string_view value, XmlElement* element);
// Appends an attribute text (the element takes it over).
void AddAttribute(TextRec* attribute, XmlElement* element);
// Appends name="value" without declaring it in the type.
void MakeAttribute(std::string_view name, std::string_view value, XmlElement* element);
// Sets name="value": replaces the value of an attribute of that name the
// element has (in its place), else appends it; declares name and value in
// the element's type.
void SetAttribute(std::string_view name, std::string_view value, XmlElement* element);
// Removes the first attribute of that name.
bool RemoveAttribute(std::string_view name, XmlElement* element);
// The attribute text under the attributes list's iterator, which then
// moves on; false at the end.
bool NextAttributeText(const TextRec*& attribute, XmlElement* element);

// List helpers of the type table.
// Appends item unless the same pointer is in the list.
void AddUnique(ListRec* list, void* item);
bool FindItem(ListRec* list, void* item);
XmlAttributeDecl* FindAttributeType(const XmlType* type, std::string_view name);
bool HasValue(const XmlAttributeDecl* declaration, std::string_view value);

}  // namespace XMLelement
