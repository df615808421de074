// Building an element tree from the reader's events. Element types are
// declared in a type table as they are met, so that the table describes the
// document afterwards.
#pragma once

#include <cstdint>

struct TextRec;
struct TextFileRec;
struct XmlElement;
struct XmlReader;
struct XmlTypeTable;

namespace XmlContent {

// Parses a text into a tree under a new root element of type "Content";
// the result is the reader's error code, or 16 or 17 from the tree builder
// (17: elements still open at the end). root receives the tree also after
// an error; the caller disposes it.
int32_t Parse(XmlElement*& root, XmlTypeTable* table, const TextRec* text);
// Parses a document (declaration and one element) from an open file; its
// element becomes the root (nullptr when none was read).
int32_t ParseFile(XmlElement*& root, XmlTypeTable* table, TextFileRec* file);
// The same for a reader whose input procedure is set up by the caller
// (reader.input and reader.inputData). The reader's event procedure is
// replaced during the call.
int32_t ParseDocument(XmlElement*& root, XmlTypeTable* table, XmlReader& reader);

}  // namespace XmlContent
