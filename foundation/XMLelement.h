// XmlElement: one node of an element tree. A text node has the predefined
// type "PCDATA" and holds its text in content; other elements have children
// and attributes. Attributes are kept as texts name="value" with the value
// escaped as it is written, so that splitting them is never fooled by the
// characters of a value.
//
// Children and attributes are linked into the element's records themselves
// instead of lists of blocks: a tree read from a document has one element
// record per node and one small link per attribute, which keeps a large
// document's tree within a few times the document's size. Children form a
// doubly linked chain (the first child's previous is the last child, so
// appending and removing cost one step); attributes a circular chain whose
// last link the element holds (appending costs one step, removing walks the
// element's attributes). Each element keeps one walk position for its
// children and one for its attributes (FirstChild/NextChild,
// NextAttributeText); Children() and Attributes() walk without them.
//
// A tree read from a document lies in an arena of its own (XmlArena): its
// elements, their texts and attribute links are pieces of a few large
// blocks, freed at once with the root. Elements made later are blocks of
// their own; an arena element taken out of its tree before the root goes
// keeps its room in the arena until then. Elements never move between
// trees, and the texts and links of a tree are changed through this module
// only.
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
  // element, a grown text, an attribute text): the root's disposal then
  // walks the tree to free them, else it frees the arena alone.
  bool touched = false;
};

// One attribute of an element, in the element's circular chain.
struct XmlAttribute {
  XmlAttribute* next = nullptr;  // after the last: the first
  TextRec* text = nullptr;       // name="value"
};

struct XmlElement {
  XmlType* type = nullptr;
  TextRec* content = nullptr;          // text nodes only
  XmlElement* next = nullptr;          // the next sibling, nullptr after the last
  XmlElement* previous = nullptr;      // the previous sibling; the first child's: the last
  XmlElement* parent = nullptr;        // the element whose chain holds this one
  XmlElement* firstChild = nullptr;
  XmlElement* childWalk = nullptr;     // the child NextChild gives next
  XmlAttribute* lastAttribute = nullptr;
  XmlAttribute* attributeWalk = nullptr;  // the attribute NextAttributeText gives next
  XmlArena* arena = nullptr;           // the arena the element lies in, else nullptr
  int32_t childCount = 0;
};

namespace XMLelement {

// Walking the children or attribute texts of an element without its walk
// positions: for (XmlElement* child : XMLelement::Children(element)).
// The chain must not change during such a walk.
class ChildRange {
 public:
  class iterator {
   public:
    explicit iterator(XmlElement* at) : at_(at) {}
    XmlElement* operator*() const { return at_; }
    iterator& operator++() {
      at_ = at_->next;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    XmlElement* at_;
  };
  explicit ChildRange(const XmlElement* element) : first_(element != nullptr ? element->firstChild : nullptr) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(nullptr); }

 private:
  XmlElement* first_;
};

class AttributeRange {
 public:
  class iterator {
   public:
    iterator(XmlAttribute* at, const XmlAttribute* last) : at_(at), last_(last) {}
    TextRec* operator*() const { return at_->text; }
    iterator& operator++() {
      at_ = at_ == last_ ? nullptr : at_->next;
      return *this;
    }
    bool operator!=(const iterator& other) const { return at_ != other.at_; }

   private:
    XmlAttribute* at_;
    const XmlAttribute* last_;
  };
  explicit AttributeRange(const XmlElement* element)
      : last_(element != nullptr ? element->lastAttribute : nullptr) {}
  iterator begin() const { return iterator(last_ != nullptr ? last_->next : nullptr, last_); }
  iterator end() const { return iterator(nullptr, last_); }

 private:
  XmlAttribute* last_;
};

inline ChildRange Children(const XmlElement* element) { return ChildRange(element); }
inline AttributeRange Attributes(const XmlElement* element) { return AttributeRange(element); }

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
// Removes the element from the children of the parent that holds it (the
// parent argument is only the caller's view of it), then frees it with its
// children, attributes and content.
void Dispose(XmlElement*& element, XmlElement* parent);

void AddChild(XmlElement* child, XmlElement* parent);
bool IsText(const XmlElement* element);
bool HasType(const XmlElement* element, std::string_view name);
const TextRec* GetTypeName(const XmlElement* element);
std::string_view TypeNameView(const XmlElement* element);

// Walk the children through the element's walk position: false when there
// are none (more). One such walk of an element's children at a time; a child
// removed during it is stepped over.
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
// The attribute text at the element's attribute walk position (set to the
// first by FirstAttributeText), which then moves on; false at the end.
void FirstAttributeText(XmlElement* element);
bool NextAttributeText(const TextRec*& attribute, XmlElement* element);

// List helpers of the type table.
// Appends item unless the same pointer is in the list.
void AddUnique(ListRec* list, void* item);
bool FindItem(ListRec* list, void* item);
XmlAttributeDecl* FindAttributeType(const XmlType* type, std::string_view name);
bool HasValue(const XmlAttributeDecl* declaration, std::string_view value);

}  // namespace XMLelement
