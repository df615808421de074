#include "foundation/XmlContent.h"

#include <vector>

#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"

namespace XmlContent {
namespace {

struct Builder {
  // The tree lies in an arena of its own, which its root releases.
  XmlArena* arena = Memory::New<XmlArena>().release();
  XmlTypeTable* table = nullptr;
  XmlReader* reader = nullptr;
  XmlElement* root = nullptr;      // the tree (the first element for documents)
  XmlElement* current = nullptr;   // the element whose content is being read
  std::vector<XmlElement*> stack;  // the elements enclosing current
};

bool Event(void* data, int32_t kind, const TextRec* text, const TextRec* name) {
  auto& b = *static_cast<Builder*>(data);
  switch (kind) {
    case XMLlint::kStartTag: {
      XmlType* type = XMLdtd::DeclareTypeText(text, b.table);
      XmlElement* element = XMLelement::CreateIn(*b.arena, type);
      if (b.current != nullptr) {
        XMLdtd::AddChildType(type, b.current->type);
        XMLelement::AddChild(element, b.current);
      } else if (b.root == nullptr) {
        b.root = element;
      } else {
        // A second top-level element cannot reach here (one element is
        // read per document); keep it from leaking all the same.
        XMLelement::AddChild(element, b.root);
      }
      b.stack.push_back(b.current);
      b.current = element;
      break;
    }
    case XMLlint::kEndTag: {
      // The current element's type has that name (compared by name, so that
      // an element named like the text type closes as well).
      if (b.current != nullptr && XMLdtd::TypeNameView(b.current->type) == Text::View(text)) {
        if (b.stack.empty()) {
          XMLlint::SetError(*b.reader, XMLlint::kTagStackUnderflow, "");
        } else {
          b.current = b.stack.back();
          b.stack.pop_back();
        }
      }
      break;
    }
    case XMLlint::kText:
      if (b.current != nullptr) {
        XMLelement::AddChild(XMLelement::CreateTextIn(*b.arena, Text::View(text)), b.current);
        XMLdtd::MarkText(b.current->type);
      }
      break;
    case XMLlint::kAttribute:
      if (b.current != nullptr) {
        XMLdtd::DeclareAttribute(Text::View(text), Text::View(name), b.current->type);
        XMLelement::AddAttributeIn(*b.arena, Text::View(name), Text::View(text), b.current);
      }
      break;
    default:
      break;
  }
  return true;
}

// Elements still open after a reading without error give error 17. The
// root takes the arena over (freed here when there is none).
int32_t Finish(Builder& b, XmlElement* expectedCurrent) {
  XmlReader& r = *b.reader;
  if (r.errorCode == 0 && b.current != expectedCurrent) {
    XMLlint::SetError(r, XMLlint::kTagExpected, XMLdtd::TypeNameView(b.current->type));
  }
  if (b.root != nullptr) b.arena->root = b.root;
  else XMLelement::ReleaseArena(b.arena);
  return r.errorCode;
}

}  // namespace

int32_t Parse(XmlElement*& root, XmlTypeTable* table, const TextRec* text) {
  Builder b;
  b.table = table;
  b.root = XMLelement::CreateIn(*b.arena, XMLdtd::DeclareType("Content", table));
  b.current = b.root;
  XmlReader* reader = XMLlint::Create(Event, &b);
  b.reader = reader;
  XMLlint::Parse(text, *reader);
  int32_t code = Finish(b, b.root);
  XMLlint::Dispose(reader);
  root = b.root;
  return code;
}

namespace {

int32_t BuildDocument(XmlElement*& root, XmlTypeTable* table, XmlReader& reader, TextFileRec* file) {
  Builder b;
  b.table = table;
  b.reader = &reader;
  XMLlint::EventProc event = reader.event;
  void* eventData = reader.eventData;
  reader.event = Event;
  reader.eventData = &b;
  if (file != nullptr) XMLlint::ParseFile(file, reader);
  else XMLlint::ParseDocument(reader, reader.input, reader.inputData);
  int32_t code = Finish(b, nullptr);
  reader.event = event;
  reader.eventData = eventData;
  root = b.root;
  return code;
}

}  // namespace

int32_t ParseFile(XmlElement*& root, XmlTypeTable* table, TextFileRec* file) {
  XmlReader* reader = XMLlint::Create(nullptr);
  int32_t code = BuildDocument(root, table, *reader, file);
  XMLlint::Dispose(reader);
  return code;
}

int32_t ParseDocument(XmlElement*& root, XmlTypeTable* table, XmlReader& reader) {
  return BuildDocument(root, table, reader, nullptr);
}

}  // namespace XmlContent
