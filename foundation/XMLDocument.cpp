#include "foundation/XMLDocument.h"

#include <cstring>
#include <string>

#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/RandomFile.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "foundation/XmlContent.h"

namespace XMLDocument {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

void Put(TextRec* text, std::string_view characters) {
  Text::PutChars(text, characters.data(), static_cast<uint32_t>(characters.size()));
}

void Tabs(TextRec* text, int32_t depth) {
  for (int32_t i = 0; i < depth; ++i) Put(text, "\t");
}

bool HasTextChild(const XmlElement* element) {
  const ListRec* list = element->children;
  for (auto* b = list->first; b != nullptr; b = b->next) {
    for (int32_t i = b->low; i <= b->high; ++i) {
      if (XMLelement::IsText(static_cast<const XmlElement*>(b->items[i]))) return true;
    }
  }
  return false;
}

// One element with its subtree: indented by depth tabs on lines of its own,
// unless inline. The children of an element holding text are inline, so
// that no white space is added to its text.
void WriteTree(TextRec* text, const XmlElement* element, int32_t depth, bool isInline) {
  if (XMLelement::IsText(element)) {
    XMLlint::AppendContent(text, Text::View(element->content));
    return;
  }
  if (!isInline) Tabs(text, depth);
  Put(text, "<");
  Put(text, XMLelement::TypeNameView(element));
  const ListRec* attributes = element->attributes;
  if (attributes != nullptr) {
    for (auto* b = attributes->first; b != nullptr; b = b->next) {
      for (int32_t i = b->low; i <= b->high; ++i) {
        Put(text, " ");
        Text::AppendText(text, static_cast<const TextRec*>(b->items[i]));
      }
    }
  }
  if (List::IsEmpty(element->children)) {
    Put(text, "/>");
  } else {
    Put(text, ">");
    bool childrenInline = isInline || element->type->hasText || HasTextChild(element);
    if (!childrenInline) Put(text, kLineEnd);
    for (auto* b = element->children->first; b != nullptr; b = b->next) {
      for (int32_t i = b->low; i <= b->high; ++i) {
        WriteTree(text, static_cast<const XmlElement*>(b->items[i]), depth + 1, childrenInline);
      }
    }
    if (!childrenInline) Tabs(text, depth);
    Put(text, "</");
    Put(text, XMLelement::TypeNameView(element));
    Put(text, ">");
  }
  if (!isInline) Put(text, kLineEnd);
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Cp1252::Upper(a[i]) != Cp1252::Upper(b[i])) return false;
  }
  return true;
}

}  // namespace

XmlDoc* Create() {
  auto* document = new XmlDoc();
  document->table = XMLdtd::Create();
  return document;
}

void Dispose(XmlDoc*& document) {
  if (document == nullptr) return;
  XMLelement::Dispose(document->root, nullptr);
  XMLdtd::Dispose(document->table);
  delete document;
  document = nullptr;
}

int32_t Parse(const TextRec* text, XmlDoc* document) {
  if (document == nullptr) return 0;
  XMLelement::Dispose(document->root, nullptr);
  return XmlContent::Parse(document->root, document->table, text);
}

XmlElement* Root(const XmlDoc* document) { return document == nullptr ? nullptr : document->root; }

int32_t ParseFile(std::string_view fileName, XmlDoc* document) {
  if (document == nullptr) return XMLlint::kCannotOpen;
  // Reading while others may read and write.
  TextFileRec* file = nullptr;
  if (!TextFile::OpenShared(file, fileName, TextFile::kSequentialScan, TextFile::kShareRead)) {
    return XMLlint::kCannotOpen;
  }
  XMLelement::Dispose(document->root, nullptr);
  int32_t code = XmlContent::ParseFile(document->root, document->table, file);
  TextFile::Close(file);
  return code;
}

void WriteText(TextRec* text, std::string_view encoding, bool withDefinition, const XmlDoc* document) {
  if (text == nullptr || document == nullptr) return;
  if (encoding.empty()) {
    Put(text, "<?xml version=\"1.0\"?>");
  } else {
    if (SameIgnoringCase(encoding, "UTF-8")) Put(text, "\xEF\xBB\xBF");
    Put(text, "<?xml version=\"1.0\" encoding=\"");
    XMLlint::AppendAttributeValue(text, encoding);
    Put(text, "\"?>");
  }
  Put(text, kLineEnd);
  Put(text, kLineEnd);
  if (withDefinition) {
    std::string_view rootName = document->root != nullptr
                                    ? XMLelement::TypeNameView(document->root)
                                    : std::string_view();
    if (rootName.empty()) {
      XmlType* first = nullptr;
      List::First(document->table->types);
      List::GetAs(document->table->types, first);
      rootName = XMLdtd::TypeNameView(first);
    }
    XMLdtd::WriteDefinition(text, document->table, rootName, kLineEnd);
  }
  if (document->root != nullptr) WriteTree(text, document->root, 0, false);
}

bool Write(std::string_view encoding, std::string_view fileName, bool withDefinition,
           const XmlDoc* document) {
  if (document == nullptr) return false;
  Text::Holder text(Text::Create(4096));
  WriteText(text.get(), encoding, withDefinition, document);
  // The file is replaced as a whole when it is closed.
  TextFileRec* file = nullptr;
  if (!TextFile::Create(file, fileName)) return false;
  bool ok = RandomFile::WriteBytes(text->length, text->buffer, file);
  return TextFile::Close(file) && ok;
}

bool WriteFile(std::string_view fileName, const XmlDoc* document) {
  return Write("", fileName, false, document);
}

XmlElement* AddElement(std::string_view text, std::string_view name, XmlElement* parent,
                       XmlDoc* document) {
  if (document == nullptr) return nullptr;
  XmlType* type = XMLdtd::DeclareType(name, document->table);
  if (parent == nullptr) parent = document->root;
  XmlElement* element = XMLelement::Create(type);
  if (!text.empty()) {
    XMLelement::AddChild(XMLelement::CreateText(text), element);
    XMLdtd::MarkText(type);
  }
  if (parent == nullptr) {
    document->root = element;
  } else {
    XMLdtd::AddChildType(type, parent->type);
    XMLelement::AddChild(element, parent);
  }
  return element;
}

XmlElement* AddElementText(const TextRec* text, std::string_view name, XmlElement* parent,
                           XmlDoc* document) {
  return AddElement(Text::View(text), name, parent, document);
}

XmlElement* AddRepeatedElement(std::string_view text, std::string_view name, XmlElement* parent,
                               XmlDoc* document) {
  if (document == nullptr) return nullptr;
  XMLdtd::MarkRepeated(XMLdtd::DeclareType(name, document->table));
  if (text.empty()) return nullptr;
  return AddElement(text, name, parent, document);
}

}  // namespace XMLDocument
