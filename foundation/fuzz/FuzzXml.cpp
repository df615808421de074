// libFuzzer target for the XML reader and tree builder: any input must end
// with a code of the reader, and the tree built from it must write out into
// a text that reads back into the same tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "foundation/XmlContent.h"
#include "foundation/tests/XmlTestSupport.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

bool Input(XmlReader& reader) {
  auto* s = static_cast<Source*>(reader.inputData);
  size_t n = s->size - s->position;
  if (n > 7) n = 7;  // small blocks: every boundary gets exercised
  if (n == 0) return false;
  std::memcpy(reader.block, s->data + s->position, n);
  s->position += n;
  reader.blockData = reader.block;
  reader.blockLength = static_cast<int32_t>(n);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDoc* doc = XMLDocument::Create();
  Text::Holder text(Text::Create(0));
  Text::PutChars(text.get(), reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  int32_t code = XMLDocument::Parse(text.get(), doc);
  if (code < 0 || code > 19) std::abort();
  std::string first = xmltest::WrittenChildren(doc->root);
  Text::Holder again(Text::Create(0));
  Text::PutChars(again.get(), first.data(), static_cast<uint32_t>(first.size()));
  if (XMLDocument::Parse(again.get(), doc) != 0 || xmltest::WrittenChildren(doc->root) != first) std::abort();
  XMLDocument::Dispose(doc);

  XmlTypeTable* table = XMLdtd::Create();
  XmlElement* root = nullptr;
  XmlReader* reader = XMLlint::Create(nullptr);
  Source source{data, size, 0};
  reader->input = Input;
  reader->inputData = &source;
  code = XmlContent::ParseDocument(root, table, *reader);
  if (code < 0 || code > 19) std::abort();
  XMLlint::Dispose(reader);
  XMLelement::Dispose(root, nullptr);
  XMLdtd::Dispose(table);
  return 0;
}
