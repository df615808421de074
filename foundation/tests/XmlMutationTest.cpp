// Mutated, truncated and deeply nested documents: the reader always ends
// with a code of its own, never crashes or hangs, gives the same result for
// any block size, and whatever tree it builds writes out into a document
// that reads back into the same tree.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "foundation/XmlContent.h"
#include "foundation/tests/XmlTestSupport.h"

namespace {

std::string Nested(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<n a='" + std::to_string(i) + "'>t";
  for (int i = 0; i < depth; ++i) xml += "</n>";
  return xml;
}

const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = {
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n\r\n<!DOCTYPE P [\r\n  <!ELEMENT P (U)* >\r\n]>\r\n"
      "<P>\r\n\t<U name=\"a&amp;b\" access='admin'>0123abcd</U>\r\n\t<H>C:\\x &lt; y</H>\r\n</P>\r\n",
      "<?xml version='1.0' standalone='yes'?><!-- c --><?pi x?><r xml:space=\"preserve\">  a  "
      "<b x='&#34;' y=\"&#x27;\"/>&#32;&#9;<c xml:space='default'> p   q </c><![CDATA[z]]>w</r>",
      "<html><h1>Title</h1><p>Some <b>bold</b> text &amp; more &copy; &#169;</p><ol type='a'>"
      "<li>one</li><li>two</li></ol><pre>  keep   this </pre></html>",
      "top <a/> <b c=''>&lt&gt;&#;&#x;&#xFF;</b> tail",
      "\xFF\xFFi<?\xA2X?<?X?>\nX<\aX>i<?XX<\aX>X>i<DX?>\aX",
      "<r>x<?pi?>\ny<!-- c -->z<?p?> w <!DOCTYPE d>v</r>",
      Nested(98),
      Nested(105),
  };
  return seeds;
}

std::string Mutate(std::string s, std::mt19937& random) {
  static const char* const fragments[] = {"<",  ">",  "/",  "!",   "-",         "?",  "&",   ";",  "#",
                                          "\"", "'",  "=",  " ",   "\n",        "\r", "\t",  "<!--", "-->",
                                          "</", "/>", "<?", "?>",  "<![CDATA[", "]]>", "&#x", "&#",  "&amp;",
                                          "<a>", "</a>", " x='1'", "xml:space='preserve'", "<?xml version='1.0'?>"};
  int mutations = 1 + static_cast<int>(random() % 4);
  for (int m = 0; m < mutations; ++m) {
    size_t at = s.empty() ? 0 : random() % (s.size() + 1);
    switch (random() % 6) {
      case 0:  // overwrite a byte
        if (!s.empty()) s[random() % s.size()] = static_cast<char>(random() % 256);
        break;
      case 1:
      case 2:  // insert a fragment
        s.insert(at, fragments[random() % std::size(fragments)]);
        break;
      case 3: {  // delete a range
        size_t n = random() % 8;
        if (at < s.size()) s.erase(at, n);
        break;
      }
      case 4: {  // duplicate a range
        if (at < s.size()) s.insert(at, s.substr(at, random() % 40));
        break;
      }
      default:  // truncate
        s.resize(at);
        break;
    }
  }
  return s;
}

bool ReaderCode(int32_t code) { return code >= 0 && code <= 19 && code != 14 && code != 16 && code != 18; }

// A document read from a string by the tree builder; its writing (no
// definition), empty when no root was read.
int32_t DocumentTree(const std::string& xml, size_t chunk, std::string& written) {
  XmlDoc* doc = XMLDocument::Create();
  XmlReader* reader = XMLlint::Create(nullptr);
  xmltest::StringSource source{xml, 0, chunk};
  reader->input = xmltest::StringInput;
  reader->inputData = &source;
  int32_t code = XmlContent::ParseDocument(doc->root, doc->table, *reader);
  XMLlint::Dispose(reader);
  Text::Holder text(Text::Create(0));
  if (doc->root != nullptr) XMLDocument::WriteText(text.get(), "", false, doc);
  written = Text::ToString(text.get());
  XMLDocument::Dispose(doc);
  return code;
}

TEST(XmlMutation, MutatedDocumentsNeverBreakTheReader) {
  std::mt19937 random(1105);
  int wellFormed = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string& seed = Seeds()[random() % Seeds().size()];
    std::string xml = Mutate(seed, random);
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << xml);

    // The reader on the whole text: one of its codes, a short text.
    xmltest::Outcome o = xmltest::ParseText(xml);
    ASSERT_TRUE(ReaderCode(o.code)) << o.code;
    EXPECT_EQ(o.wellFormed, o.code == 0);
    EXPECT_LE(o.errorText.size(), XMLlint::kShortText);
    wellFormed += o.wellFormed ? 1 : 0;

    // The tree of the text writes out into a text that reads back into the
    // same tree, whatever happened while reading.
    XmlDoc* doc = XMLDocument::Create();
    Text::Holder text(Text::Create(0));
    Text::PutChars(text.get(), xml.data(), static_cast<uint32_t>(xml.size()));
    int32_t code = XMLDocument::Parse(text.get(), doc);
    ASSERT_TRUE(code == 17 || ReaderCode(code)) << code;
    std::string first = xmltest::WrittenChildren(doc->root);
    Text::Holder again(Text::Create(0));
    Text::PutChars(again.get(), first.data(), static_cast<uint32_t>(first.size()));
    ASSERT_EQ(XMLDocument::Parse(again.get(), doc), 0) << first;
    EXPECT_EQ(xmltest::WrittenChildren(doc->root), first);
    XMLDocument::Dispose(doc);

    // As a document: the same events and error for small blocks as for
    // whole ones, and a written tree reads back the same.
    xmltest::Outcome whole = xmltest::ParseDocument(xml);
    ASSERT_TRUE(ReaderCode(whole.code)) << whole.code;
    size_t chunk = 1 + random() % 13;
    xmltest::Outcome pieces = xmltest::ParseDocument(xml, chunk);
    EXPECT_EQ(pieces.events, whole.events);
    EXPECT_EQ(pieces.code, whole.code);
    EXPECT_EQ(pieces.line, whole.line);
    EXPECT_EQ(pieces.column, whole.column);

    std::string written;
    code = DocumentTree(xml, chunk, written);
    ASSERT_TRUE(code == 17 || ReaderCode(code)) << code;
    if (!written.empty()) {
      std::string rewritten;
      EXPECT_EQ(DocumentTree(written, XMLlint::kBlockSize, rewritten), 0) << written;
      EXPECT_EQ(rewritten, written);
    }
  }
  // The mutations leave a fair share of documents intact.
  EXPECT_GT(wellFormed, 300);
}

}  // namespace
