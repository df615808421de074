// XmlDoc: a type table with the element tree it describes. Documents are
// read from texts or files and written with indentation, optionally with the
// table as their document type definition.
#pragma once

#include <cstdint>
#include <string_view>

struct TextRec;
struct XmlElement;
struct XmlTypeTable;

struct XmlDoc {
  XmlTypeTable* table = nullptr;
  XmlElement* root = nullptr;
};

namespace XMLDocument {

XmlDoc* Create();
void Dispose(XmlDoc*& document);

// Replaces the tree by one parsed from the text (under a root of type
// "Content"); the reader's error code, 0 when well-formed.
int32_t Parse(const TextRec* text, XmlDoc* document);
XmlElement* Root(const XmlDoc* document);

// Reads a document file (declaration and one element) into a new tree,
// declaring its types in the document's table. 18 when the file cannot be
// opened (the document is then unchanged), else the reader's error code.
int32_t ParseFile(std::string_view fileName, XmlDoc* document);
// The same for a document held in memory (what WriteText wrote, say).
int32_t ParseBytes(std::string_view bytes, XmlDoc* document);

// Writes the document into text: the declaration (with the encoding unless
// it is empty; "UTF-8" in any case also puts the byte-order mark first), the
// type definition when asked, then the tree, each line ending with CR LF.
void WriteText(TextRec* text, std::string_view encoding, bool withDefinition, const XmlDoc* document);
// Writes the document to a file, replacing it as a whole: a crash leaves
// either the old or the new file. False when it cannot be written.
bool Write(std::string_view encoding, std::string_view fileName, bool withDefinition,
           const XmlDoc* document);
// Write without encoding and without type definition.
bool WriteFile(std::string_view fileName, const XmlDoc* document);

// Declares the type name (as allowed child of the parent's type), creates an
// element, gives it a text child when text is not empty (marking the type as
// holding text) and appends it to the parent, or with parent nullptr to the
// root; a document without a root gets the element as its root.
XmlElement* AddElement(std::string_view text, std::string_view name, XmlElement* parent,
                       XmlDoc* document);
XmlElement* AddElementText(const TextRec* text, std::string_view name, XmlElement* parent,
                           XmlDoc* document);
// The same, marking the type as repeated; creates nothing (nullptr) for an
// empty text.
XmlElement* AddRepeatedElement(std::string_view text, std::string_view name, XmlElement* parent,
                               XmlDoc* document);

}  // namespace XMLDocument
