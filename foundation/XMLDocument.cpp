/*
 * Joins an element tree and its type table into one document that can be parsed, built element by
 * element and written. The readers drop the old tree, then let XmlContent build a new one against
 * the same table, so types gather over successive reads. Writing first checks the whole tree for
 * characters XML cannot hold, then composes all output in memory before a caller's text or a file
 * is touched. Elements point to types the table owns, so the table must outlive the tree.
 */
#include "foundation/XMLDocument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/Memory.h"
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
  for (const XmlElement* c : XMLelement::Children(element)) {
    if (XMLelement::IsText(c)) return true;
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
  for (const TextRec* a : XMLelement::Attributes(element)) {
    Put(text, " ");
    Text::AppendText(text, a);
  }
  if (element->firstChild == nullptr) {
    Put(text, "/>");
  } else {
    Put(text, ">");
    // The type flag counts as well as the element's own children: once a type is marked as holding
    // text, all elements of that type have their children written inline. Inline passes down the
    // whole subtree. For a root a with a child b holding hi, b gets a line of its own, indented by
    // one tab, and hi stands directly between b's tags.
    bool childrenInline = isInline || element->type->hasText || HasTextChild(element);
    if (!childrenInline) Put(text, kLineEnd);
    for (const XmlElement* c : XMLelement::Children(element)) WriteTree(text, c, depth + 1, childrenInline);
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

// Every text and attribute value of the tree has a well-formed form; else
// the error names the element and the character (-2, with the procedure).
bool Writable(const XmlElement* root, const char* procedure) {
  // An explicit stack instead of recursion, so a deep tree costs no call stack here. The last
  // child is popped first, so with several bad texts the error names the first one met in that
  // order, not in document order.
  std::vector<const XmlElement*> pending;
  if (root != nullptr) pending.push_back(root);
  Text::Holder value(Text::Create(64));
  while (!pending.empty()) {
    const XmlElement* e = pending.back();
    pending.pop_back();
    int bad = XMLelement::IsText(e) ? XMLlint::FirstUnwritable(Text::View(e->content)) : -1;
    for (const TextRec* a : XMLelement::Attributes(e)) {
      if (bad < 0 && XMLlint::SplitAttribute(a, value.get(), nullptr)) {
        bad = XMLlint::FirstUnwritable(Text::View(value.get()));
      }
    }
    for (const XmlElement* c : XMLelement::Children(e)) pending.push_back(c);
    if (bad >= 0) {
      char text[160];
      // A long element name is cut to what fits in the buffer; the precision argument is needed
      // because the name is a view, which need not end in a terminator.
      std::snprintf(text, sizeof text, "%s: <%.*s> holds control character %d, which XML cannot hold",
                    procedure, static_cast<int>(XMLelement::TypeNameView(e).size()),
                    XMLelement::TypeNameView(e).data(), bad);
      Basics::SetError(-2, text);
      return false;
    }
  }
  return true;
}

// The declaration, the type definition when asked, and the tree; false
// (nothing written) when the tree holds a text that XML cannot hold.
bool Compose(TextRec* text, std::string_view encoding, bool withDefinition, const XmlDoc* document,
             const char* procedure) {
  if (!Writable(document->root, procedure)) return false;
  // Definition and tree go into a separate body because the declaration, which precedes them,
  // depends on the bytes they turn out to hold.
  Text::Holder body(Text::Create(4096));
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
    XMLdtd::WriteDefinition(body.get(), document->table, rootName, kLineEnd);
  }
  if (document->root != nullptr) WriteTree(body.get(), document->root, 0, false);
  // Bytes above 7F without a declared encoding would be read as UTF-8 by
  // other programs: the document says what they are.
  if (encoding.empty()) {
    // A single E9 byte in the body is enough to declare windows-1252; a body of plain ASCII keeps
    // the declaration without encoding.
    for (char c : Text::View(body.get())) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        encoding = "windows-1252";
        break;
      }
    }
  }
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
  Text::AppendText(text, body.get());
  return true;
}

}  // namespace

XmlDoc* Create() {
  XmlDoc* document = Memory::New<XmlDoc>().release();
  document->table = XMLdtd::Create();
  return document;
}

void Dispose(XmlDoc*& document) {
  if (document == nullptr) return;
  XMLelement::Dispose(document->root, nullptr);
  XMLdtd::Dispose(document->table);
  Memory::Delete(document);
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
  // Dropped after the file is open, so a failed open leaves the old tree in place.
  XMLelement::Dispose(document->root, nullptr);
  int32_t code = XmlContent::ParseFile(document->root, document->table, file);
  TextFile::Close(file);
  return code;
}

namespace {

struct ByteSource {
  std::string_view bytes;
  size_t at = 0;
};

// Feeds the reader from memory one block at a time: a source one byte longer than a block yields a
// full block, then a block of 1 byte, then false for the end.
bool ByteInput(XmlReader& reader) {
  auto* source = static_cast<ByteSource*>(reader.inputData);
  size_t n = std::min(source->bytes.size() - source->at, static_cast<size_t>(XMLlint::kBlockSize));
  if (n == 0) return false;
  std::memcpy(reader.block, source->bytes.data() + source->at, n);
  source->at += n;
  reader.blockData = reader.block;
  reader.blockLength = static_cast<int32_t>(n);
  return true;
}

}  // namespace

int32_t ParseBytes(std::string_view bytes, XmlDoc* document) {
  if (document == nullptr) return XMLlint::kCannotOpen;
  XmlReader* reader = XMLlint::Create(nullptr);
  // The reader holds a pointer to this local, so it must be disposed before the function returns;
  // the bytes are not copied as a whole and must stay valid during the call.
  ByteSource source{bytes};
  reader->input = ByteInput;
  reader->inputData = &source;
  XMLelement::Dispose(document->root, nullptr);
  int32_t code = XmlContent::ParseDocument(document->root, document->table, *reader);
  XMLlint::Dispose(reader);
  return code;
}

void WriteText(TextRec* text, std::string_view encoding, bool withDefinition, const XmlDoc* document) {
  if (text == nullptr || document == nullptr) return;
  // The result is dropped: for a tree that cannot be written the caller sees text unchanged and
  // the error set by Writable.
  Compose(text, encoding, withDefinition, document, "XMLDocument.WriteText");
}

bool Write(std::string_view encoding, std::string_view fileName, bool withDefinition,
           const XmlDoc* document) {
  if (document == nullptr) return false;
  Text::Holder text(Text::Create(4096));
  // Composing comes before creating the file, so an unwritable tree does not touch the old one.
  if (!Compose(text.get(), encoding, withDefinition, document, "XMLDocument.Write")) return false;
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
  // From here on parent is nullptr only when the document has no root yet.
  if (parent == nullptr) parent = document->root;
  XmlElement* element = XMLelement::Create(type);
  if (!text.empty()) {
    XMLelement::AddChild(XMLelement::CreateText(text), element);
    // Marks the type for all its elements, so WriteTree puts their children inline and the
    // definition lists #PCDATA.
    XMLdtd::MarkText(type);
  }
  if (parent == nullptr) {
    document->root = element;
  } else {
    // Keeps the definition in step with the tree: the parent's type must list each child type
    // added here.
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
  // Declared and marked before the test for text, so the type appears in the definition even when
  // no element is made.
  XMLdtd::MarkRepeated(XMLdtd::DeclareType(name, document->table));
  if (text.empty()) return nullptr;
  return AddElement(text, name, parent, document);
}

}  // namespace XMLDocument
