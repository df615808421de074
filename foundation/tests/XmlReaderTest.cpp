/*
 * Strings of XML go through the reader, and what it reports is compared with what is expected. The
 * handler's calls are collected into one flat line such as S:a|A:x=1|T:t|E:a, for start tag,
 * attribute, text and end tag, so a single string comparison checks content and order together.
 * ParseText takes a bare fragment, keeps its white space and allows several roots, whereas
 * ParseDocument demands an XML declaration, thins white space and stops after the root element.
 * Failures are checked by code, short error text and, in some tests, position. Where the reader's
 * own state matters, a test creates the reader itself and has to dispose of it after the last look
 * at that state.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/XmlTestSupport.h"

namespace {

using xmltest::Outcome;
using xmltest::ParseDocument;
using xmltest::ParseText;

// Numbers each level by its depth, so a test can search the events for one particular level.
// Nested(2) gives <e1><e2></e2></e1>; the second loop counts down because end tags must close the
// innermost element first.
std::string Nested(int depth) {
  std::string xml;
  for (int i = 1; i <= depth; ++i) xml += "<e" + std::to_string(i) + ">";
  for (int i = depth; i >= 1; --i) xml += "</e" + std::to_string(i) + ">";
  return xml;
}

// The expected events are written with a bar between them, and an empty string means that nothing
// at all is delivered. The one exception is the 100-level case, whose events are left empty and
// checked separately.
struct EventCase {
  const char* name;
  std::string xml;
  std::string events;
};

TEST(XmlReader, EventsOfWellFormedTexts) {
  // References become single bytes: &#x42; gives B and &#233; gives the byte E9, while &#300; does
  // not fit into a byte and stays as written, as do &#0; and names the reader does not know. A
  // processing instruction does not split a text, so x<?pi a?b ?>y arrives as one T:xy, but after
  // a comment or a CDATA section the characters up to the next tag or instruction are lost.
  const EventCase cases[] = {
      {"empty text", "", ""},
      {"empty element", "<a/>", "S:a|E:a"},
      {"blank before slash", "<a />", "S:a|E:a"},
      {"attributes in both quotes", "<a x='1' y=\"2\">t</a>", "S:a|A:x=1|A:y=2|T:t|E:a"},
      {"blanks around equals", "<a x = '1' />", "S:a|A:x=1|E:a"},
      {"quote of the other kind inside", "<a x='say \"hi\"' y=\"it's\"/>",
       "S:a|A:x=say \"hi\"|A:y=it's|E:a"},
      {"white space kept", "<a>  x \t\n y  </a>", "S:a|T:  x \t\n y  |E:a"},
      {"blank texts are not delivered", "<a>\n  <b/>\n</a>", "S:a|S:b|E:b|E:a"},
      {"top-level texts and several roots", "hi<a/> <b></b>bye", "T:hi|S:a|E:a|S:b|E:b|T:bye"},
      {"doctype skipped",
       "<!DOCTYPE a [\n<!ELEMENT a (#PCDATA)>\n<!ATTLIST a x CDATA #IMPLIED>\n]>\n<a>x</a>",
       "S:a|T:x|E:a"},
      {"text after a comment dropped", "<a>x<!-- c -->dropped<b/>y</a>", "S:a|T:x|S:b|E:b|T:y|E:a"},
      {"comment ends at a third dash", "<a><!-- c --- rest --><b/></a>", "S:a|S:b|E:b|E:a"},
      {"comment at the end of the text", "<a/><!-- c -->", "S:a|E:a"},
      {"declaration at the end of the text", "<a/><!DOCTYPE a>", "S:a|E:a"},
      {"processing instructions skipped", "<?xml version='1.0'?><a>x<?pi a?b ?>y</a>",
       "S:a|T:xy|E:a"},
      {"text goes on after a comment up to the next tag", "<a>x<!-- c -->dropped<?pi?>y<b/></a>",
       "S:a|T:xy|S:b|E:b|E:a"},
      {"CDATA skipped to the next tag", "<a><![CDATA[x]]>lost<b/></a>", "S:a|S:b|E:b|E:a"},
      {"entities and references decoded",
       "<a v='&lt;&amp;&#65;&#x42;&#x6a;&quot;'>&quot;&apos;&gt;&#9;&#233;</a>",
       "S:a|A:v=<&ABj\"|T:\"'>\t\xE9|E:a"},
      {"ampersands that start no reference stay",
       "<a v='&#;&x&#0;'>R & D &foo; &#300; &#xZ; &#0; &#x000; &amp &lt<b/>&longername0123;</a>",
       "S:a|A:v=&#;&x&#0;|T:R & D &foo; &#300; &#xZ; &#0; &#x000; &amp &lt|S:b|E:b|T:&longername0123;|E:a"},
      // Where XML is stricter than this reader, documents read as before.
      {"an attribute name given twice", "<a x='1' x='2'/>", "S:a|A:x=1|A:x=2|E:a"},
      {"markup characters inside a value", "<a x='<b>&'/>", "S:a|A:x=<b>&|E:a"},
      {"names of any characters", "<1a -b='1'/>", "S:1a|A:-b=1|E:1a"},
      {"control characters, stray bytes and ]]> are text", "<a>\x01 \xC3( ]]></a>",
       "S:a|T:\x01 \xC3( ]]>|E:a"},
      {"two dashes inside a comment", "<a><!-- a -- b --><b/></a>", "S:a|S:b|E:b|E:a"},
      {"a reference is data, not blank", "<a>&#32;</a><b> &#10; </b>", "S:a|T: |E:a|S:b|T: \n |E:b"},
      {"names end at blank, slash or bracket", "<a.b:c-d>x</a.b:c-d >", "S:a.b:c-d|T:x|E:a.b:c-d"},
      {"100 levels are read completely", Nested(100), ""},  // filled below
  };
  for (const EventCase& c : cases) {
    Outcome o = ParseText(c.xml);
    EXPECT_TRUE(o.wellFormed) << c.name << ": code " << o.code;
    EXPECT_EQ(o.code, 0) << c.name;
    // The view makes this a comparison of characters; two plain char pointers would be compared by
    // address.
    if (std::string_view(c.name) == "100 levels are read completely") {
      // The last two end tags show that the reader came back up to the outermost element, and the
      // adjacent S:e100|E:e100 shows that the deepest one was opened and closed.
      EXPECT_TRUE(o.events.ends_with("|E:e2|E:e1")) << c.name;
      EXPECT_NE(o.events.find("S:e100|E:e100"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(o.events, c.events) << c.name;
    }
  }
}

// Reading stops at the start tag of level 101, before the first end tag, so 100 S events arrive
// and no E event. The result still counts as well formed with code 0, so a caller cannot tell from
// the code that the content was cut off.
TEST(XmlReader, DeeperThanTheLimitEndsSilently) {
  Outcome o = ParseText(Nested(101) + "<after/>");
  EXPECT_TRUE(o.wellFormed);
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.events.find("S:e100"), std::string::npos);
  EXPECT_EQ(o.events.find("S:e101"), std::string::npos);
  EXPECT_EQ(o.events.find("E:"), std::string::npos);
  EXPECT_EQ(o.events.find("after"), std::string::npos);
}

// The second argument is the number of events after which the handler asks to stop. With 2, the
// start tag and its attribute arrive, b and the end tags do not, and stopping this way is not an
// error.
TEST(XmlReader, EventProcedureStopsReading) {
  Outcome o = ParseText("<a x='1'><b/></a>", 2);
  EXPECT_EQ(o.events, "S:a|A:x=1");
  EXPECT_TRUE(o.wellFormed);
  EXPECT_EQ(o.code, 0);
}

// Line and column count from 1 and name the place just after the last character read, not the
// start of the faulty markup. For <a></b> the mismatch is known once all 7 characters are read,
// hence column 8.
struct ErrorCase {
  const char* xml;
  int32_t code;
  const char* text;
  int32_t line;
  int32_t column;
};

TEST(XmlReader, ErrorsWithTextAndPosition) {
  // For code 15 the text is the name in the end tag, not that of the open element: <a></b> reports
  // b. An end tag with nothing open gives the same code 15, not 16. Input that ends too early
  // gives 13, except inside a processing instruction, where it is 7 with the missing ?> as text.
  const ErrorCase cases[] = {
      {"<a></b>", 15, "b", 1, 8},
      {"<a>\r\n  <b>\n</a>", 15, "a", 3, 5},  // CR does not move the column
      {"</a>", 15, "a", 1, 5},
      {"< a/>", 10, "", 1, 3},
      {"<a/ >", 7, "/", 1, 5},
      {"<a x='1'/x>", 7, "/", 1, 11},
      {"<a =''/>", 7, "", 1, 5},
      {"</a x>", 7, "a", 1, 6},
      {"<a x/>", 19, "x", 1, 6},
      {"<a x=1/>", 8, "x", 1, 7},
      {"<a x='1'y='2'/>", 9, "x", 1, 10},
      {"<a><!-- x > y --></a>", 11, "", 1, 12},
      {"<a><!--->", 11, "", 1, 10},
      {"<a>", 13, "", 1, 4},
      {"<a>text", 13, "", 1, 8},
      {"<a x='1", 13, "", 1, 8},
      {"<a><!-- never closed", 13, "", 1, 21},
      {"<a", 13, "", 1, 3},
      {"<a/><", 13, "", 1, 6},
      {"<a/>x<!", 13, "", 1, 8},
      {"<>", 17, "", 1, 3},
      {"<a></>", 17, "", 1, 7},
      {"<?pi never closed", 7, "?>", 1, 18},
  };
  for (const ErrorCase& c : cases) {
    Outcome o = ParseText(c.xml);
    EXPECT_FALSE(o.wellFormed) << c.xml;
    EXPECT_EQ(o.code, c.code) << c.xml;
    EXPECT_EQ(o.errorText, c.text) << c.xml;
    EXPECT_EQ(o.line, c.line) << c.xml;
    EXPECT_EQ(o.column, c.column) << c.xml;
  }
}

// The name in the end tag has 100 characters, of which the error text keeps the first 40.
TEST(XmlReader, ErrorTextIsShort) {
  std::string name(100, 'n');
  Outcome o = ParseText("<a></" + name + ">");
  EXPECT_EQ(o.code, 15);
  EXPECT_EQ(o.errorText, std::string(40, 'n'));
}

TEST(XmlReader, ErrorMessages) {
  // Order matters: the message for a code stands at index code - 1, so an entry added in the
  // middle would shift the expectations for the codes behind it.
  const char* texts[] = {"XML declaration specifies incompatible version",
                         "XML declaration contains invalid value for 'standalone'",
                         "XML declaration contains invalid attribute",
                         "XML declaration invalid",
                         "XML declaration expected",
                         "'<' expected",
                         "'>' expected",
                         "quote expected",
                         "white space separator expected",
                         "No white space allowed",
                         "'-->' expected",
                         "'<!--' expected",
                         "Unexpected end of file",
                         "Socket closed",
                         "End tag does not match start tag",
                         "TagStack underflow",
                         "Tag expected",
                         "Input file could not be opened",
                         "'=' expected"};
  for (int32_t code = 1; code <= 19; ++code) EXPECT_EQ(XMLlint::ErrorMessage(code), texts[code - 1]);
  // Numbers outside 1 to 19 give an empty message, negative ones included.
  for (int32_t code : {0, 20, -1, 1000}) EXPECT_EQ(XMLlint::ErrorMessage(code), "") << code;
}

// The events are those delivered before the error, so they need not be empty when the code is not
// 0: an unclosed root around <b/> still yields S:a|S:b|E:b before code 13.
struct DocumentCase {
  const char* name;
  std::string xml;
  int32_t code;
  const char* text;
  std::string events;
};

TEST(XmlReader, DocumentProlog) {
  // Up to 20 characters may stand before the declaration; with 21 it counts as missing. The
  // declaration is stricter than an element: a blank before the equals sign is code 4 here but
  // allowed in a start tag. For standalone the error text lists the permitted values, not the one
  // found.
  const DocumentCase cases[] = {
      {"plain", "<?xml version=\"1.0\"?>\r\n\r\n<a/>", 0, "", "S:a|E:a"},
      {"all three attributes",
       "<?xml version='1.0' encoding='windows-1252' standalone='yes'?><a/>", 0, "", "S:a|E:a"},
      {"comments and instructions before the root",
       "<?xml version='1.0'?>\n<?style x?>\n<!-- c -->\n<?other?>\n<a/>", 0, "", "S:a|E:a"},
      {"anything after the root is not read", "<?xml version='1.0'?><a/><b/>junk<", 0, "", "S:a|E:a"},
      {"20 characters before the declaration", std::string(20, ' ') + "<?xml version='1.0'?><a/>", 0,
       "", "S:a|E:a"},
      {"21 characters before the declaration", std::string(21, ' ') + "<?xml version='1.0'?><a/>", 5,
       "<?xml?>", ""},
      {"no declaration", "<a/>", 5, "<?xml?>", ""},
      {"empty file", "", 5, "<?xml?>", ""},
      {"other instruction first", "<?xml-stylesheet x?><a/>", 5, "<?xml?>", ""},
      {"version", "<?xml version='2.0'?><a/>", 1, "2.0", ""},
      {"standalone", "<?xml standalone='maybe'?><a/>", 2, "no|yes", ""},
      {"unknown attribute", "<?xml version='1.0' lang='en'?><a/>", 3, "lang", ""},
      {"not closed by ?>", "<?xml version='1.0'><a/>", 4, "", ""},
      {"blank before equals", "<?xml version ='1.0'?><a/>", 4, "version", ""},
      {"unquoted value", "<?xml version=1.0?><a/>", 8, "version", ""},
      {"text instead of the root", "<?xml version='1.0'?> text <a/>", 6, "", ""},
      {"nothing after the declaration", "<?xml version='1.0'?>\n", 13, "", ""},
      {"unclosed instruction", "<?xml version='1.0'?><?pi", 7, "?>", ""},
      {"root not closed", "<?xml version='1.0'?><a><b/>", 13, "", "S:a|S:b|E:b"},
      {"end tag as root", "<?xml version='1.0'?></a>", 15, "a", ""},
  };
  for (const DocumentCase& c : cases) {
    Outcome o = ParseDocument(c.xml);
    EXPECT_EQ(o.code, c.code) << c.name;
    EXPECT_EQ(o.wellFormed, c.code == 0) << c.name;
    EXPECT_EQ(o.errorText, c.text) << c.name;
    EXPECT_EQ(o.events, c.events) << c.name;
  }
}

// A byte order mark sets the encoding to UTF-8 even when the declaration names none, and without
// either the encoding stays empty.
TEST(XmlReader, DocumentEncoding) {
  struct Case {
    std::string xml;
    // Null marks the case whose name is too long: 50 letters are given and the first 40 are
    // expected back.
    const char* encoding;
  } cases[] = {
      {"<?xml version='1.0'?><a/>", ""},
      {"\xEF\xBB\xBF<?xml version='1.0'?><a/>", "UTF-8"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", "ISO-8859-1"},
      {"<?xml version='1.0' encoding='" + std::string(50, 'e') + "'?><a/>", nullptr},
  };
  for (const Case& c : cases) {
    xmltest::EventLog log;
    XmlReader* reader = XMLlint::Create(xmltest::Record, &log);
    xmltest::StringSource source{c.xml};
    EXPECT_TRUE(XMLlint::ParseDocument(*reader, xmltest::StringInput, &source));
    // Encoding and root name belong to the reader, so both are looked at before it is disposed of.
    // Wrapping the encoding in a string compares characters, not pointers.
    EXPECT_EQ(std::string(reader->encoding), c.encoding ? c.encoding : std::string(40, 'e'));
    EXPECT_EQ(Text::View(reader->rootName), "a");
    XMLlint::Dispose(reader);
  }
}

// A run of blanks between words shrinks to its first and last character, so a\t\n b becomes a\t b,
// and a run at either end of a text shrinks to one. Blanks written as references are never
// thinned: two of them with two plain blanks on each side leave four. Under xml:space='preserve'
// the text stays whole, also in child elements, until one sets default again.
TEST(XmlReader, DocumentThinsWhiteSpace) {
  const std::string prolog = "<?xml version='1.0'?>\n";
  const std::pair<std::string, std::string> cases[] = {
      {"<a>a b</a>", "S:a|T:a b|E:a"},
      {"<a>a   b</a>", "S:a|T:a  b|E:a"},
      {"<a>a\t\n b</a>", "S:a|T:a\t b|E:a"},
      {"<a>   x</a>", "S:a|T: x|E:a"},
      {"<a>\nx</a>", "S:a|T:\nx|E:a"},
      {"<a>x   </a>", "S:a|T:x |E:a"},
      {"<a>x   y<b/>   w</a>", "S:a|T:x  y|S:b|E:b|T: w|E:a"},
      {"<a>  &#32;&#32;  </a>", "S:a|T: \x20\x20 |E:a"},
      {"<a>\n\t<b>\n\t</b>\n</a>", "S:a|S:b|E:b|E:a"},
      {"<a xml:space='preserve'>x   y<b>  z  <c xml:space='default'>p   q</c></b></a>",
       "S:a|A:xml:space=preserve|T:x   y|S:b|T:  z  |S:c|A:xml:space=default|T:p  q|E:c|E:b|E:a"},
  };
  for (const auto& [xml, events] : cases) {
    Outcome o = ParseDocument(prolog + xml);
    EXPECT_EQ(o.code, 0) << xml;
    EXPECT_EQ(o.events, events) << xml;
  }
}

// Block boundaries anywhere give the same events and the same error.
TEST(XmlReader, BlocksOfAnySize) {
  // The texts place references, a comment, a declaration and an end tag with inner blanks where
  // small blocks will cut them. The last two fail, with a wrong end tag and an attribute without a
  // value, so that code and position are compared for errors too.
  const std::string docs[] = {
      "<?xml version='1.0' encoding='x'?>\n<!-- c --><r a='1&amp;2'>x &lt; y<b\n c=\"&#65;\"/>  z\t"
      "&#x20;<c xml:space='preserve'>  p  </c><!DOCTYPE q>skip<d/></r>",
      "<?xml version='1.0'?><r><a>&amp</a><b>&#12345678;</b></r  >",
      "<?xml version='1.0'?><r><a></b></r>",
      "<?xml version='1.0'?><r><a x='1' y></a></r>",
  };
  for (const std::string& doc : docs) {
    // The run with the default block size serves as the expected result, so no events are spelled
    // out here.
    Outcome whole = ParseDocument(doc);
    for (size_t chunk = 1; chunk <= 9; ++chunk) {
      Outcome o = ParseDocument(doc, chunk);
      EXPECT_EQ(o.events, whole.events) << doc << " chunk " << chunk;
      EXPECT_EQ(o.code, whole.code) << doc << " chunk " << chunk;
      EXPECT_EQ(o.line, whole.line) << doc << " chunk " << chunk;
      EXPECT_EQ(o.column, whole.column) << doc << " chunk " << chunk;
    }
  }
}

TEST(XmlReader, LongTextsAndZeroByte) {
  // The length is more than three blocks and no multiple of one, yet the text must arrive as a
  // single event.
  std::string big(3 * XMLlint::kBlockSize + 7, 'x');
  Outcome o = ParseText("<a>" + big + "</a>");
  EXPECT_EQ(o.events, "S:a|T:" + big + "|E:a");
  // A 0 byte ends the input.
  std::string withZero("<a/>t\0<b/>", 10);
  // The length 10 given above keeps the zero byte inside the string. The text before the zero is
  // still delivered, and <b/> behind it is not read.
  o = ParseText(withZero);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.events, "S:a|E:a|T:t");
  // Here the zero comes while a is open, so the end tag behind it does not count and the result is
  // code 13, unexpected end.
  o = ParseText(std::string("<a>\0</a>", 8));
  EXPECT_EQ(o.code, 13);
}

TEST(XmlReader, CountsCharactersAndLines) {
  xmltest::EventLog log;
  XmlReader* reader = XMLlint::Create(xmltest::Record, &log);
  Text::Holder text(Text::FromString("<a>\r\nxy\n</a>"));
  ASSERT_TRUE(XMLlint::Parse(text.get(), *reader));
  // GetDepth returns the number of characters read, not a nesting level: 3 + 2 + 2 + 1 + 4 = 12,
  // with CR and LF counted separately.
  EXPECT_EQ(XMLlint::GetDepth(*reader), 12);
  int32_t line = 0, column = 0;
  XMLlint::GetPosition(*reader, line, column);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 5);
  // The reader can be used again.
  Text::SetString(text.get(), "<b/>");
  ASSERT_TRUE(XMLlint::Parse(text.get(), *reader));
  // The count starts again with each parse: 4 for <b/>, not 16.
  EXPECT_EQ(XMLlint::GetDepth(*reader), 4);
  XMLlint::Dispose(reader);
}

// A null text counts as blank, and so do vertical tab and form feed, while one other character
// among blanks is enough to make a text not blank.
TEST(XmlReader, IsBlank) {
  Text::Holder blank(Text::FromString(" \t\r\n\v\f")), text(Text::FromString(" x "));
  EXPECT_TRUE(XMLlint::IsBlank(nullptr));
  EXPECT_TRUE(XMLlint::IsBlank(blank.get()));
  EXPECT_FALSE(XMLlint::IsBlank(text.get()));
}

}  // namespace
