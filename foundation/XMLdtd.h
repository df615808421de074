// Element types and the type table. The table records every element name
// met, the child types each may contain, whether it holds text, and every
// attribute name with the values seen; written out it is the document type
// definition of the document. Text nodes have the predefined type "PCDATA",
// which belongs to no table.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

struct ListRec;
struct TextRec;
struct XmlElement;

// One attribute declaration of a type: its name and the values seen, in the
// order first seen.
struct XmlAttributeDecl {
  TextRec* name = nullptr;
  ListRec* values = nullptr;  // of TextRec
  std::unordered_set<std::string_view> valueIndex;  // views of the value texts
};

struct XmlType {
  TextRec* name = nullptr;
  ListRec* children = nullptr;    // of XmlType, each once
  ListRec* attributes = nullptr;  // of XmlAttributeDecl
  bool hasText = false;
  bool repeated = false;          // written with "*" in the type definition
};

struct XmlTypeTable {
  ListRec* types = nullptr;  // of XmlType, in order of declaration
  std::unordered_map<std::string_view, XmlType*> typeIndex;  // views of the type names
};

namespace XMLdtd {

XmlTypeTable* Create();
// Frees the table with all its types and their lists.
void Dispose(XmlTypeTable*& table);

// The predefined type of text nodes.
XmlType* TextType();

// Finds the table's type of that name or appends a new one (also for the
// name "PCDATA": elements of that name are elements, not text nodes).
XmlType* DeclareType(std::string_view name, XmlTypeTable* table);
XmlType* DeclareTypeText(const TextRec* name, XmlTypeTable* table);
// nullptr when the table has no type of that name (exact comparison);
// "PCDATA" always gives the predefined text type.
XmlType* FindType(std::string_view name, const XmlTypeTable* table);
XmlType* FindTypeText(const TextRec* name, const XmlTypeTable* table);
const TextRec* TypeName(const XmlType* type);
std::string_view TypeNameView(const XmlType* type);

// Adds the attribute declaration if new, then the value if not yet listed.
void DeclareAttribute(std::string_view value, std::string_view name, XmlType* type);
void MarkText(XmlType* type);
void MarkRepeated(XmlType* type);
// Records child as a type allowed inside parent (once).
void AddChildType(XmlType* child, XmlType* parent);

// Appends an element in one line: a text element writes its content, any
// other element its tags with attributes and its children in order. Text is
// escaped so that reading it back gives the same tree.
void WriteElement(TextRec* text, const XmlElement* element);
// Appends the table as a document type definition (from "<!DOCTYPE " to
// "]>" and its line end), each line ending with lineEnd. rootName names the
// document element.
void WriteDefinition(TextRec* text, const XmlTypeTable* table, std::string_view rootName,
                     std::string_view lineEnd);

}  // namespace XMLdtd
