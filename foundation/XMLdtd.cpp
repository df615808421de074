/*
 * Keeps the type table that describes a document's elements and writes it out as a document type
 * definition. Types and attribute values are added as they are met, found again by hash indexes
 * whose keys are views into the texts the table owns, and kept in lists that fix the output order.
 * Those texts must therefore not change or move while indexed. The text type is one static object
 * shared by all tables, and the functions that alter a type leave it alone.
 */
#include "foundation/XMLdtd.h"

#include <string>

#include "foundation/List.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"

namespace XMLdtd {
namespace {

// The predefined text type lives in static storage: nothing to set up at
// start or free at the end, and no table can dispose it.
char textTypeName[] = "PCDATA";
// The built-in text type: made once, never changed.
TextRec textTypeNameRec{sizeof textTypeName, 0, sizeof textTypeName - 1, Text::kFixed, textTypeName};
XmlType textType{&textTypeNameRec, nullptr, nullptr, false, false};

// Visits the items block by block, with low and high both inclusive. It leaves the list itself as
// it is, so calls can be nested; f may free the item but must not change the list.
template <typename T, typename F>
void ForEach(const ListRec* list, F f) {
  if (list == nullptr) return;
  for (auto* b = list->first; b != nullptr; b = b->next) {
    for (int32_t i = b->low; i <= b->high; ++i) f(static_cast<T*>(b->items[i]));
  }
}

// Frees the child list but not the types in it, which belong to the table and are freed in their
// own turn. The value index holds views of the freed texts and is not searched after this.
void DisposeType(XmlType* type) {
  Text::Dispose(type->name);
  List::Dispose(type->children);
  ForEach<XmlAttributeDecl>(type->attributes, [](XmlAttributeDecl* d) {
    Text::Dispose(d->name);
    Text::FreeList(d->values);
    Memory::Delete(d);
  });
  List::Dispose(type->attributes);
  Memory::Delete(type);
}

void Put(TextRec* text, std::string_view characters) {
  Text::PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
}

// A value that may stand in an enumerated attribute type.
bool IsNameToken(std::string_view value) {
  if (value.empty()) return false;
  for (char c : value) {
    // ASCII letters, digits and four marks: 10 and top-left pass, a value with a space does not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

XmlTypeTable* Create() {
  XmlTypeTable* table = Memory::New<XmlTypeTable>().release();
  table->types = List::Create();
  return table;
}

void Dispose(XmlTypeTable*& table) {
  if (table == nullptr) return;
  ForEach<XmlType>(table->types, DisposeType);
  List::Dispose(table->types);
  Memory::Delete(table);
}

XmlType* TextType() { return &textType; }

XmlType* FindType(std::string_view name, const XmlTypeTable* table) {
  // Answered before the table is consulted, so it holds with a null table and even when the table
  // declares its own type of that name.
  if (name == "PCDATA") return &textType;
  if (table == nullptr) return nullptr;
  auto it = table->typeIndex.find(name);
  return it == table->typeIndex.end() ? nullptr : it->second;
}

XmlType* FindTypeText(const TextRec* name, const XmlTypeTable* table) {
  return FindType(Text::View(name), table);
}

XmlType* DeclareType(std::string_view name, XmlTypeTable* table) {
  // Without a table nothing can be declared: the answer is the text type for PCDATA, else nullptr.
  if (table == nullptr) return FindType(name, table);
  // An element named like the text type is an element all the same: it gets
  // a type of the table, so that it keeps its children.
  auto it = table->typeIndex.find(name);
  if (it != table->typeIndex.end()) return it->second;
  XmlType* type = nullptr;
  type = Memory::New<XmlType>().release();
  type->name = Text::Create(static_cast<uint32_t>(name.size()));
  Put(type->name, name);
  List::Append(table->types, type);
  // Keyed by the type's own copy of the name, taken after Put has filled it; a view of the
  // argument could outlive its characters.
  table->typeIndex.emplace(Text::View(type->name), type);
  return type;
}

XmlType* DeclareTypeText(const TextRec* name, XmlTypeTable* table) {
  return DeclareType(Text::View(name), table);
}

const TextRec* TypeName(const XmlType* type) { return type == nullptr ? nullptr : type->name; }

std::string_view TypeNameView(const XmlType* type) { return Text::View(TypeName(type)); }

void DeclareAttribute(std::string_view value, std::string_view name, XmlType* type) {
  if (type == nullptr || type == &textType) return;
  XmlAttributeDecl* decl = XMLelement::FindAttributeType(type, name);
  if (decl == nullptr) {
    decl = Memory::New<XmlAttributeDecl>().release();
    decl->name = Text::Create(static_cast<uint32_t>(name.size()));
    Put(decl->name, name);
    decl->values = List::Create();
    if (type->attributes == nullptr) type->attributes = List::Create();
    List::Append(type->attributes, decl);
  }
  // For the values 1, 2, 1 the third call stops here, so the list holds 1 and 2.
  if (XMLelement::HasValue(decl, value)) return;
  TextRec* copy = Text::Create(static_cast<uint32_t>(value.size()));
  Put(copy, value);
  List::Append(decl->values, copy);
  decl->valueIndex.insert(Text::View(copy));
}

void MarkText(XmlType* type) {
  if (type != nullptr && type != &textType) type->hasText = true;
}

void MarkRepeated(XmlType* type) {
  if (type != nullptr && type != &textType) type->repeated = true;
}

void AddChildType(XmlType* child, XmlType* parent) {
  if (child == nullptr || parent == nullptr || parent == &textType) return;
  if (parent->children == nullptr) parent->children = List::Create();
  XMLelement::AddUnique(parent->children, child);
}

void WriteElement(TextRec* text, const XmlElement* element) {
  if (text == nullptr || element == nullptr) return;
  if (XMLelement::IsText(element)) {
    XMLlint::AppendContent(text, Text::View(element->content));
    return;
  }
  std::string_view name = XMLelement::TypeNameView(element);
  Put(text, "<");
  Put(text, name);
  for (const TextRec* a : XMLelement::Attributes(element)) {
    Put(text, " ");
    Text::AppendText(text, a);
  }
  // An element without children still gets both tags here, where the indented writer in
  // XMLDocument uses the short empty form.
  Put(text, ">");
  for (const XmlElement* c : XMLelement::Children(element)) WriteElement(text, c);
  Put(text, "</");
  Put(text, name);
  Put(text, ">");
}

void WriteDefinition(TextRec* text, const XmlTypeTable* table, std::string_view rootName,
                     std::string_view lineEnd) {
  if (text == nullptr || table == nullptr) return;
  Put(text, "<!DOCTYPE ");
  Put(text, rootName);
  Put(text, " [");
  Put(text, lineEnd);
  ForEach<XmlType>(table->types, [&](XmlType* type) {
    Put(text, "  <!ELEMENT ");
    Put(text, TypeNameView(type));
    // Text alone gives (#PCDATA), text with a child b gives (#PCDATA | b)*, a repeated b and a
    // plain c without text give (b* | c)*, and neither text nor children gives EMPTY.
    bool children = !List::IsEmpty(type->children);
    if (!children && !type->hasText) {
      Put(text, " EMPTY");
    } else {
      Put(text, " (");
      const char* separator = "";
      if (type->hasText) {
        Put(text, "#PCDATA");
        separator = " | ";
      }
      ForEach<XmlType>(type->children, [&](XmlType* child) {
        Put(text, separator);
        Put(text, TypeNameView(child));
        // Mixed content lists names only; elsewhere a repeated type says so.
        if (child->repeated && !type->hasText) Put(text, "*");
        separator = " | ";
      });
      Put(text, children ? ")*" : ")");
    }
    Put(text, " >");
    Put(text, lineEnd);
  });
  // A second pass, so all attribute declarations follow all element declarations.
  ForEach<XmlType>(table->types, [&](XmlType* type) {
    ForEach<XmlAttributeDecl>(type->attributes, [&](XmlAttributeDecl* decl) {
      Put(text, "  <!ATTLIST ");
      Put(text, TypeNameView(type));
      Put(text, " ");
      Text::AppendText(text, decl->name);
      bool enumerable = !List::IsEmpty(decl->values);
      // One value that is no name token, such as one with a space, turns the whole attribute into
      // CDATA. The values left and right give (left | right).
      ForEach<TextRec>(decl->values, [&](TextRec* v) { enumerable = enumerable && IsNameToken(Text::View(v)); });
      if (enumerable) {
        Put(text, " (");
        const char* separator = "";
        ForEach<TextRec>(decl->values, [&](TextRec* v) {
          Put(text, separator);
          Text::AppendText(text, v);
          separator = " | ";
        });
        Put(text, ")");
      } else {
        Put(text, " CDATA");
      }
      // Declared optional, whatever the elements seen carried.
      Put(text, " #IMPLIED >");
      Put(text, lineEnd);
    });
  });
  Put(text, "]>");
  Put(text, lineEnd);
  Put(text, lineEnd);
}

}  // namespace XMLdtd
