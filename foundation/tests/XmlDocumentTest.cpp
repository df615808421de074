/*
 * Tests the XML code from parsing through editing to writing, mostly by comparing exact written
 * text. A document holds a root element and a type table; parsing and adding elements fill both,
 * and a written definition is derived from the table. Parsing a text puts its top elements under a
 * root of type Content, while a file's root is its own top element. Trees are built by hand or
 * read, then edited, written and often read back, and some tests hand the file to outside programs
 * if these are installed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/List.h"
#include "foundation/Text.h"
#include "foundation/XMLDocument.h"
#include "foundation/XMLdtd.h"
#include "foundation/XMLelement.h"
#include "foundation/XMLlint.h"
#include "foundation/XmlContent.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under VARN_TEST_TMP (or the system's), removed at the end.
class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("VARN_TEST_TMP");
    fs::path root = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(root);
    // mkdtemp replaces the six X in place, so afterwards the string itself is the name of the new
    // folder and can be stored as the path.
    std::string pattern = (root / "xmlXXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TempFolder() {
    // With an error code, remove_all reports a file system failure there instead of throwing,
    // which in a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Returns the bytes unchanged; a file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The stream closes on return, so the data is there for whoever opens the
// path next.
void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// The shell runs the command, so it may carry arguments. Only exit status 0 counts as present; a
// missing program makes the shell return another status.
bool HaveProgram(const char* command) {
  return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// By default no encoding is named and no definition is written. A document that is refused gives
// an empty string.
std::string WriteText(const XmlDoc* doc, std::string_view encoding = "", bool withDefinition = false) {
  Text::Holder text(Text::Create(0));
  XMLDocument::WriteText(text.get(), encoding, withDefinition, doc);
  return Text::ToString(text.get());
}

// This form has no line breaks or tabs and writes an empty element as <b></b>, whereas WriteText
// lays out the tree and writes <b/>. Expected strings must follow the function used.
std::string Serialized(const XmlElement* element) {
  Text::Holder text(Text::Create(0));
  XMLdtd::WriteElement(text.get(), element);
  return Text::ToString(text.get());
}

// The children of the root written one after the other.
std::string SerializedChildren(const XmlElement* root) {
  std::string all;
  for (const XmlElement* child : XMLelement::Children(root)) all += Serialized(child);
  return all;
}

// The list is a chain of blocks, each with its used slots from low to high inclusive, hence two
// loops. The names come out in list order.
std::vector<std::string> TypeNames(const XmlTypeTable* table) {
  std::vector<std::string> names;
  for (auto* b = table->types->first; b != nullptr; b = b->next) {
    for (int32_t i = b->low; i <= b->high; ++i) {
      names.emplace_back(XMLdtd::TypeNameView(static_cast<XmlType*>(b->items[i])));
    }
  }
  return names;
}

std::string Attribute(XmlElement* element, std::string_view name) {
  Text::Holder value(Text::Create(0));
  if (!XMLelement::GetAttribute(value.get(), name, element)) return "<none>";
  return Text::ToString(value.get());
}

// For an element with only text this gives the plain characters; where there are child elements
// too, they appear as markup between the texts.
std::string GetText(const XmlElement* element) {
  Text::Holder text(Text::Create(0));
  XMLelement::GetText(text.get(), element);
  return Text::ToString(text.get());
}

TEST(XmlDocument, ParseBuildsTreeAndTypeTable) {
  XmlDoc* doc = XMLDocument::Create();
  // Two top elements are accepted because they become children of the Content root. The mix of
  // quotes and references checks that both quote signs are read and that values are decoded.
  Text::Holder xml(Text::FromString("<a x='1' y=\"&quot;q&apos;\">t<b/>u<b x='2'/></a><c/>"));
  ASSERT_EQ(XMLDocument::Parse(xml.get(), doc), 0);
  XmlElement* root = XMLDocument::Root(doc);
  ASSERT_TRUE(XMLelement::HasType(root, "Content"));
  // Types stand in the order they were first met, the root's own first. b occurs twice in the text
  // but once here, and the text runs add no entry.
  EXPECT_EQ(TypeNames(doc->table), (std::vector<std::string>{"Content", "a", "b", "c"}));
  ASSERT_EQ(XMLelement::ChildCount(root), 2);

  XmlElement* a = nullptr;
  ASSERT_TRUE(XMLelement::FirstChild(a, root));
  EXPECT_TRUE(XMLelement::HasType(a, "a"));
  XmlElement* c = nullptr;
  // c is null at this call, yet it receives the child after a: the position of the walk is not
  // taken from the variable. FirstChild on the same parent must therefore come before NextChild.
  ASSERT_TRUE(XMLelement::NextChild(c, root));
  EXPECT_TRUE(XMLelement::HasType(c, "c"));
  EXPECT_FALSE(XMLelement::NextChild(c, root));

  EXPECT_EQ(Attribute(a, "x"), "1");
  EXPECT_EQ(Attribute(a, "y"), "\"q'");
  EXPECT_EQ(Attribute(a, "z"), "<none>");
  EXPECT_TRUE(XMLelement::HasAttribute("y", "\"q'", a));
  // The whole decoded value is compared, so a part of it is no match.
  EXPECT_FALSE(XMLelement::HasAttribute("y", "q", a));
  // Text runs count as children: t, the first b, u and the second b make 4.
  EXPECT_EQ(XMLelement::ChildCount(a), 4);
  EXPECT_EQ(GetText(a), "t<b></b>u<b x=\"2\"></b>");

  XmlType* typeA = XMLdtd::FindType("a", doc->table);
  XmlType* typeB = XMLdtd::FindType("b", doc->table);
  ASSERT_NE(typeA, nullptr);
  EXPECT_TRUE(typeA->hasText);
  EXPECT_FALSE(typeB->hasText);
  // Both b elements share one type, so a's type lists a single child type. Text is not listed
  // there; hasText records it.
  EXPECT_EQ(List::Count(typeA->children), 1);
  EXPECT_TRUE(XMLelement::FindItem(typeA->children, typeB));
  // Only the second b has x, but the declaration belongs to the type and so holds for both.
  XmlAttributeDecl* x = XMLelement::FindAttributeType(typeB, "x");
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(XMLelement::HasValue(x, "2"));
  // PCDATA finds the shared text type although the table's own list, checked above, has no such
  // entry. An unknown name gives null.
  EXPECT_EQ(XMLdtd::FindType("PCDATA", doc->table), XMLdtd::TextType());
  EXPECT_EQ(XMLdtd::FindType("zz", doc->table), nullptr);

  // Walking attributes splits name and decoded value.
  Text::Holder name(Text::Create(0)), value(Text::Create(0));
  std::string seen;
  for (bool more = XMLlint::FirstAttribute(value.get(), name.get(), a); more;
       more = XMLlint::NextAttribute(value.get(), name.get(), a)) {
    seen += Text::ToString(name.get()) + "=" + Text::ToString(value.get()) + ";";
  }
  EXPECT_EQ(seen, "x=1;y=\"q';");
  XMLDocument::Dispose(doc);
}

TEST(XmlDocument, ParseErrorsFromReaderAndBuilder) {
  // A closing tag of another name gives 15 and an element still open at the end gives 13. An empty
  // text is no error, nor is an element that bears the name of the text type.
  struct Case {
    std::string xml;
    int32_t code;
  } cases[] = {
      {"<a></b>", 15},
      {"<a><b>", 13},
      {"", 0},
      {"<PCDATA>x<a/></PCDATA>", 0},
  };
  for (const Case& c : cases) {
    XmlDoc* doc = XMLDocument::Create();
    Text::Holder xml(Text::FromString(c.xml));
    EXPECT_EQ(XMLDocument::Parse(xml.get(), doc), c.code) << c.xml;
    XMLDocument::Dispose(doc);
  }
  // The reader stops silently below 100 levels; the builder finds the open
  // elements and names the innermost.
  std::string deep;
  // Builds <e1> to <e101> without any closing tag, just past the depth at which reading stops.
  for (int i = 1; i <= 101; ++i) deep += "<e" + std::to_string(i) + ">";
  XmlElement* root = nullptr;
  // Without a document the test holds root and table itself. Elements point to their types in the
  // table, so the root is disposed of before the table.
  XmlTypeTable* table = XMLdtd::Create();
  Text::Holder xml(Text::FromString(deep));
  EXPECT_EQ(XmlContent::Parse(root, table, xml.get()), 17);
  XMLelement::Dispose(root, nullptr);
  XMLdtd::Dispose(table);
}

TEST(XmlDocument, ElementNamedLikeTextTypeKeepsChildren) {
  XmlDoc* doc = XMLDocument::Create();
  // The name alone must not make the parser take this element for a text run: its tag, attribute,
  // text and child all have to survive.
  Text::Holder xml(Text::FromString("<PCDATA a='1'>x<b/></PCDATA>"));
  ASSERT_EQ(XMLDocument::Parse(xml.get(), doc), 0);
  EXPECT_EQ(SerializedChildren(doc->root), "<PCDATA a=\"1\">x<b></b></PCDATA>");
  XMLDocument::Dispose(doc);
}

TEST(XmlDocument, ElementEditing) {
  XmlDoc* doc = XMLDocument::Create();
  // A null parent in an empty document makes the new element the root.
  XmlElement* root = XMLDocument::AddElement("", "R", nullptr, doc);
  XmlElement* a = XMLDocument::AddElement("old", "A", root, doc);
  XmlElement* b = XMLDocument::AddElement("", "B", root, doc);
  XmlElement* found = nullptr;
  ASSERT_TRUE(XMLelement::FindChild(found, "B", root));
  EXPECT_EQ(found, b);
  EXPECT_FALSE(XMLelement::FindChild(found, "C", root));

  // SetText: own first text child, a new child, or nothing for other content.
  EXPECT_TRUE(XMLelement::SetText("new & <x>", a));
  EXPECT_EQ(GetText(a), "new & <x>");
  // Six bytes take five characters and the terminator, so "new & <x>" is cut to "new &".
  char chars[6];
  XMLelement::GetTextChars(chars, sizeof chars, a);
  EXPECT_STREQ(chars, "new &");
  // B was added with an empty text and so has no text child. SetText gives it one and also marks
  // the type, so that a definition written later allows text in B.
  EXPECT_FALSE(b->type->hasText);
  EXPECT_TRUE(XMLelement::SetText("b", b));
  EXPECT_TRUE(b->type->hasText);
  // The root's first child is the element A, not a text, so the call refuses instead of putting
  // text among child elements.
  EXPECT_FALSE(XMLelement::SetText("r", root));

  // Attributes: set declares in the type and replaces the value of one
  // the element has; remove takes the first of a name.
  XMLelement::SetAttribute("k", "v1", a);
  // MakeAttribute adds to the element only and leaves the type alone, so FindAttributeType finds
  // no m below.
  XMLelement::MakeAttribute("m", "undeclared", a);
  XMLelement::SetAttribute("k", "v\"2", a);
  EXPECT_EQ(Attribute(a, "k"), "v\"2");
  // The declaration still knows v1 after the element's value was replaced; values are collected in
  // the type and not exchanged there.
  EXPECT_TRUE(XMLelement::HasValue(XMLelement::FindAttributeType(a->type, "k"), "v1"));
  EXPECT_TRUE(XMLelement::HasValue(XMLelement::FindAttributeType(a->type, "k"), "v\"2"));
  EXPECT_EQ(XMLelement::FindAttributeType(a->type, "m"), nullptr);
  // k was set again but keeps its place before m. A quote is escaped in the attribute value, and &
  // < > in the text.
  EXPECT_EQ(Serialized(a), "<A k=\"v&quot;2\" m=\"undeclared\">new &amp; &lt;x&gt;</A>");
  // MakeAttribute does not look for an existing k, so the element now has two: "v\"2" in front and
  // "second" at the end. Removing k once takes the front one, and the later one becomes visible,
  // now behind m.
  XMLelement::MakeAttribute("k", "second", a);
  EXPECT_TRUE(XMLelement::RemoveAttribute("k", a));
  EXPECT_EQ(Attribute(a, "k"), "second");
  EXPECT_FALSE(XMLelement::RemoveAttribute("none", a));
  EXPECT_EQ(Serialized(a), "<A m=\"undeclared\" k=\"second\">new &amp; &lt;x&gt;</A>");

  // Disposing with the parent takes the element out of the tree.
  XMLelement::Dispose(a, root);
  // Dispose takes the pointer by reference and clears it, so that the caller keeps no address of a
  // freed element.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(XMLelement::ChildCount(root), 1);
  XMLDocument::Dispose(doc);
}

// A tree read from a file lies in one arena: editing it puts blocks of
// their own into it (grown texts, new elements and attributes, list
// indexes), which disposing of the tree or of a part frees as well (the
// sanitizer build sees any leak or use after free). The elements of U hold
// text, so their children stay inline.
TEST(XmlDocument, ReadTreeEditing) {
  TempFolder folder;
  const std::string path = folder.File("p.xml");
  // Layout is chosen by type, not by element: the first U holds the text t, so the second U, which
  // has only V, is written inline as well. P has no text, so each of its children gets a line and
  // a tab.
  WriteAll(path, "<?xml version=\"1.0\"?>\r\n<P s='1'><U n=\"a\" k='x'>t</U><U n=\"b\"><V/></U><H>h</H></P>");
  const std::string longText(300, 'z');  // beyond any text's room in the arena
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why the long text is
    // passed as an argument.
    void (*edit)(XmlDoc*, const std::string&);
    std::string written;
  };
  const std::vector<Case> cases = {
      {"untouched", [](XmlDoc*, const std::string&) {},
       "<P s=\"1\">\r\n\t<U n=\"a\" k=\"x\">t</U>\r\n\t<U n=\"b\"><V/></U>\r\n\t<H>h</H>\r\n</P>\r\n"},
      {"texts and attributes grow",
       [](XmlDoc* doc, const std::string& text) {
         XmlElement* u = nullptr;
         ASSERT_TRUE(XMLelement::FindChild(u, "U", doc->root));
         EXPECT_TRUE(XMLelement::SetText(text, u));
         XMLelement::SetAttribute("n", text, u);
         XMLelement::SetAttribute("s", "2", doc->root);
       },
       "<P s=\"2\">\r\n\t<U n=\"" + longText + "\" k=\"x\">" + longText +
           "</U>\r\n\t<U n=\"b\"><V/></U>\r\n\t<H>h</H>\r\n</P>\r\n"},
      {"parts removed and added",
       [](XmlDoc* doc, const std::string&) {
         XmlElement* u = nullptr;
         ASSERT_TRUE(XMLelement::FindChild(u, "U", doc->root));
         // The element is changed before it is disposed of, so the part being freed mixes records
         // from the arena with a block of its own while the rest of the tree lives on.
         EXPECT_TRUE(XMLelement::RemoveAttribute("n", u));
         XMLelement::MakeAttribute("m", "new", u);
         XMLelement::Dispose(u, doc->root);
         // The first U is gone, so the same search now gives the one with n="b", and W is added
         // behind its V.
         ASSERT_TRUE(XMLelement::FindChild(u, "U", doc->root));
         XMLDocument::AddElement("w", "W", u, doc);
         XmlElement* h = nullptr;
         ASSERT_TRUE(XMLelement::FindChild(h, "H", doc->root));
         XMLelement::Dispose(h, doc->root);
       },
       "<P s=\"1\">\r\n\t<U n=\"b\"><V/><W>w</W></U>\r\n</P>\r\n"},
  };
  for (const Case& c : cases) {
    XmlDoc* doc = XMLDocument::Create();
    ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0) << c.name;
    // Without an arena the edits below would not test the mix of arena records and separate
    // blocks.
    ASSERT_NE(doc->root->arena, nullptr);
    c.edit(doc, longText);
    EXPECT_EQ(WriteText(doc), "<?xml version=\"1.0\"?>\r\n\r\n" + c.written) << c.name;
    // Reading again replaces the edited tree.
    ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0) << c.name;
    // The file was not touched by the edit, so both U and the H are back, whatever was removed
    // before.
    EXPECT_EQ(XMLelement::ChildCount(doc->root), 3) << c.name;
    XMLDocument::Dispose(doc);
  }
}

// Random edits of an element read from a file (its records in the arena)
// and of one made by hand, against a plain model of its children and
// attributes: every walk gives the model's order, also when the walk's
// own element is removed under it, and what is written agrees.
TEST(XmlDocument, EditsKeepChildrenAndAttributesInOrder) {
  TempFolder folder;
  const std::string path = folder.File("e.xml");
  WriteAll(path, "<?xml version=\"1.0\"?>\r\n<R a0='0' a1='1'><c0/><c1/><c2/></R>");
  // The fixed seed repeats the same edits in each run, so a step number from a failure message
  // leads back to the same state. Both rounds draw from one generator, so the second continues the
  // sequence of the first.
  std::mt19937 random(38);
  for (bool fromFile : {true, false}) {
    XmlDoc* doc = XMLDocument::Create();
    std::vector<std::string> children;
    std::vector<std::pair<std::string, std::string>> attributes;
    if (fromFile) {
      ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0);
      children = {"c0", "c1", "c2"};
      attributes = {{"a0", "0"}, {"a1", "1"}};
    } else {
      XMLDocument::AddElement("", "R", nullptr, doc);
    }
    XmlElement* root = doc->root;
    // Numbering starts above c0 to c2 and a0, a1, and one counter serves both kinds. No name
    // occurs twice, so a lookup by name always means one entry of the model.
    int made = 10;
    for (int step = 0; step < 400; ++step) {
      SCOPED_TRACE(testing::Message() << (fromFile ? "read" : "made") << " step " << step);
      // 0 adds a child, 1 removes one, 2 to 4 add, remove or change an attribute, and 5 walks and
      // removes. An empty list turns the step into an add, so the modulo by size below never
      // divides by 0.
      const int what = static_cast<int>(random() % 6);
      if (what == 0 || children.empty()) {
        std::string name = "c" + std::to_string(made++);
        XMLDocument::AddElement("", name, root, doc);
        children.push_back(name);
      } else if (what == 1) {
        size_t at = random() % children.size();
        XmlElement* child = nullptr;
        ASSERT_TRUE(XMLelement::FindChild(child, children[at], root));
        XMLelement::Dispose(child, root);
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (what == 2 || attributes.empty()) {
        std::string name = "a" + std::to_string(made++);
        XMLelement::SetAttribute(name, "v", root);
        attributes.emplace_back(name, "v");
      } else if (what == 3) {
        size_t at = random() % attributes.size();
        EXPECT_TRUE(XMLelement::RemoveAttribute(attributes[at].first, root));
        attributes.erase(attributes.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (what == 4) {
        size_t at = random() % attributes.size();
        // The model changes the value in place: setting an existing attribute must not move it to
        // the end.
        attributes[at].second = std::to_string(step);
        XMLelement::SetAttribute(attributes[at].first, attributes[at].second, root);
      } else {
        // A walk that removes every other child as it goes.
        std::vector<std::string> seen, kept;
        XmlElement* child = nullptr;
        // The first child is kept and the second dropped, and so on: from c0, c1, c2 the walk
        // leaves c0 and c2.
        bool drop = false;
        for (bool more = XMLelement::FirstChild(child, root); more; more = XMLelement::NextChild(child, root)) {
          seen.emplace_back(XMLelement::TypeNameView(child));
          // This sets child to null in the middle of the walk. NextChild must still reach the
          // following child, so removal has to keep the walk's position valid.
          if (drop) XMLelement::Dispose(child, root);
          else kept.push_back(seen.back());
          drop = !drop;
        }
        // Although children vanished on the way, the walk must have visited each one once and in
        // order.
        EXPECT_EQ(seen, children);
        children = kept;
      }
      // The chain is read in two ways, by the First and Next calls and by the range, because
      // either could break alone after an edit.
      std::vector<std::string> walked, ranged;
      XmlElement* child = nullptr;
      for (bool more = XMLelement::FirstChild(child, root); more; more = XMLelement::NextChild(child, root)) {
        walked.emplace_back(XMLelement::TypeNameView(child));
      }
      for (const XmlElement* c : XMLelement::Children(root)) ranged.emplace_back(XMLelement::TypeNameView(c));
      ASSERT_EQ(walked, children);
      ASSERT_EQ(ranged, children);
      ASSERT_EQ(XMLelement::ChildCount(root), static_cast<int32_t>(children.size()));
      // Names and values here are only letters and digits, so the expected text can be put
      // together without escaping.
      std::string expected = "<R";
      for (const auto& [name, value] : attributes) expected += " " + name + "=\"" + value + "\"";
      expected += ">";
      for (const std::string& name : children) expected += "<" + name + "></" + name + ">";
      ASSERT_EQ(Serialized(root), expected + "</R>");
      Text::Holder name(Text::Create(0)), value(Text::Create(0));
      size_t at = 0;
      for (bool more = XMLlint::FirstAttribute(value.get(), name.get(), root); more;
           more = XMLlint::NextAttribute(value.get(), name.get(), root), ++at) {
        // Stops before the model is indexed past its end if the walk runs too long; the comparison
        // after the loop catches one that ends too early.
        ASSERT_LT(at, attributes.size());
        EXPECT_EQ(Text::View(name.get()), attributes[at].first);
      }
      EXPECT_EQ(at, attributes.size());
    }
    XMLDocument::Dispose(doc);
  }
}

// A child lies in one parent's chain: added to another it moves there, and
// disposed of it leaves the chain that held it, whichever parent was named.
TEST(XmlDocument, AChildLiesInOneParent) {
  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "R", nullptr, doc);
  XmlElement* a = XMLDocument::AddElement("", "A", root, doc);
  XmlElement* b = XMLDocument::AddElement("", "B", root, doc);
  XmlElement* c = XMLDocument::AddElement("", "C", a, doc);
  XMLelement::AddChild(c, b);
  EXPECT_EQ(XMLelement::ChildCount(a), 0);
  EXPECT_EQ(XMLelement::ChildCount(b), 1);
  EXPECT_EQ(Serialized(root), "<R><A></A><B><C></C></B></R>");
  XMLelement::AddChild(a, b);  // moved behind C, out of R
  EXPECT_EQ(Serialized(root), "<R><B><C></C><A></A></B></R>");
  // Dispose clears only the pointer it is given. c keeps the old address and must not be used
  // after this.
  XmlElement* stray = c;
  XMLelement::Dispose(stray, root);  // B held it
  EXPECT_EQ(stray, nullptr);
  // The root held just B before the call, so naming it as the parent must not change its count.
  EXPECT_EQ(XMLelement::ChildCount(root), 1);
  EXPECT_EQ(Serialized(root), "<R><B><A></A></B></R>");
  XMLDocument::Dispose(doc);
}

// Builds the document the writing tests share. It has each form of content a definition can state
// here: text only (Home), children only (Users), both (Note) and neither (Empty). The caller must
// dispose of it.
XmlDoc* ProjectsDocument() {
  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "Projects", nullptr, doc);
  XMLDocument::AddElement("C:\\x", "Home", root, doc);
  XmlElement* project = XMLDocument::AddElement("", "Project", root, doc);
  XMLelement::SetAttribute("secure", "yes", project);
  XMLDocument::AddElement("P&Q", "Name", project, doc);
  XmlElement* users = XMLDocument::AddElement("", "Users", project, doc);
  XmlElement* user = XMLDocument::AddElement("abc", "User", users, doc);
  // The space keeps "a b" from being an XML name token, so it cannot stand in a list of allowed
  // values and the attribute is declared CDATA. The values yes and root can be listed.
  XMLelement::SetAttribute("name", "a b", user);
  // With an empty text nothing is added and null comes back. With a text, as in the next call, the
  // null parent means the existing root, and the type is marked as repeated, which gives Admin* in
  // the definition.
  EXPECT_EQ(XMLDocument::AddRepeatedElement("", "Admin", nullptr, doc), nullptr);
  XmlElement* admin = XMLDocument::AddRepeatedElement("k", "Admin", nullptr, doc);
  XMLelement::SetAttribute("name", "root", admin);
  XmlElement* note = XMLDocument::AddElement("t", "Note", root, doc);
  XMLDocument::AddElement("", "B", note, doc);
  XMLDocument::AddElement("", "Empty", root, doc);
  return doc;
}

TEST(XmlDocument, WriteWithDefinition) {
  XmlDoc* doc = ProjectsDocument();
  // Element lines follow the order in which the types were added, and the attribute lines come
  // after them. The star behind a group allows its members in any order and number. Note mixes
  // text and B and is therefore written inline, while elements with only child elements are
  // indented.
  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n\r\n"
      "<!DOCTYPE Projects [\r\n"
      "  <!ELEMENT Projects (Home | Project | Admin* | Note | Empty)* >\r\n"
      "  <!ELEMENT Home (#PCDATA) >\r\n"
      "  <!ELEMENT Project (Name | Users)* >\r\n"
      "  <!ELEMENT Name (#PCDATA) >\r\n"
      "  <!ELEMENT Users (User)* >\r\n"
      "  <!ELEMENT User (#PCDATA) >\r\n"
      "  <!ELEMENT Admin (#PCDATA) >\r\n"
      "  <!ELEMENT Note (#PCDATA | B)* >\r\n"
      "  <!ELEMENT B EMPTY >\r\n"
      "  <!ELEMENT Empty EMPTY >\r\n"
      "  <!ATTLIST Project secure (yes) #IMPLIED >\r\n"
      "  <!ATTLIST User name CDATA #IMPLIED >\r\n"
      "  <!ATTLIST Admin name (root) #IMPLIED >\r\n"
      "]>\r\n\r\n"
      "<Projects>\r\n"
      "\t<Home>C:\\x</Home>\r\n"
      "\t<Project secure=\"yes\">\r\n"
      "\t\t<Name>P&amp;Q</Name>\r\n"
      "\t\t<Users>\r\n"
      "\t\t\t<User name=\"a b\">abc</User>\r\n"
      "\t\t</Users>\r\n"
      "\t</Project>\r\n"
      "\t<Admin name=\"root\">k</Admin>\r\n"
      "\t<Note>t<B/></Note>\r\n"
      "\t<Empty/>\r\n"
      "</Projects>\r\n";
  EXPECT_EQ(WriteText(doc, "", true), expected);
  // Encodings: UTF-8 in any case puts the byte-order mark first.
  EXPECT_TRUE(WriteText(doc, "utf-8").starts_with("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n\r\n<Projects>"));
  EXPECT_TRUE(WriteText(doc, "ISO-8859-1").starts_with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n\r\n<Projects>"));
  XMLDocument::Dispose(doc);
}

TEST(XmlDocument, WrittenDefinitionIsValid) {
  if (!HaveProgram("xmllint --version")) GTEST_SKIP() << "xmllint not installed";
  TempFolder folder;
  XmlDoc* doc = ProjectsDocument();
  const std::string path = folder.File("projects.xml");
  ASSERT_TRUE(XMLDocument::Write("ISO-8859-1", path, true, doc));
  // The definition stands in the file itself, so --valid checks both that it is well-formed and
  // that the tree below obeys it.
  EXPECT_EQ(std::system(("xmllint --valid --noout " + path).c_str()), 0) << ReadAll(path);
  // Overwrites the same path, so the file read back below is the one that begins with a byte-order
  // mark.
  ASSERT_TRUE(XMLDocument::Write("UTF-8", path, true, doc));
  EXPECT_EQ(std::system(("xmllint --valid --noout " + path).c_str()), 0) << ReadAll(path);

  // A document read back keeps validating against the definition written
  // from its own table (which cannot know which types were marked repeated).
  XmlDoc* again = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::ParseFile(path, again), 0);
  const std::string second = folder.File("again.xml");
  ASSERT_TRUE(XMLDocument::Write("", second, true, again));
  EXPECT_EQ(std::system(("xmllint --valid --noout " + second).c_str()), 0) << ReadAll(second);
  // Compared without definitions, because the star of Admin is lost in reading. The encoding named
  // in the file does not carry over either: both are written with none.
  EXPECT_EQ(WriteText(again), WriteText(doc));
  XMLDocument::Dispose(again);
  XMLDocument::Dispose(doc);
}

TEST(XmlDocument, ParseFileErrors) {
  TempFolder folder;
  XmlDoc* doc = XMLDocument::Create();
  Text::Holder xml(Text::FromString("<kept/>"));
  ASSERT_EQ(XMLDocument::Parse(xml.get(), doc), 0);
  // A file that cannot be opened must be noticed before the old tree is given up.
  EXPECT_EQ(XMLDocument::ParseFile(folder.File("missing.xml"), doc), 18);
  EXPECT_EQ(SerializedChildren(doc->root), "<kept></kept>");  // unchanged

  const std::string path = folder.File("p.xml");
  WriteAll(path, "<Projects/>");
  // A file has to begin with an XML declaration; a text given to Parse does not, as <kept/> showed
  // above.
  EXPECT_EQ(XMLDocument::ParseFile(path, doc), 5);
  WriteAll(path, "<?xml version=\"1.0\"?>\n<Projects><Project></Projects>");
  // From here the codes are the same as for Parse: 15 for the wrong closing tag, 13 for elements
  // left open.
  EXPECT_EQ(XMLDocument::ParseFile(path, doc), 15);
  WriteAll(path, "<?xml version=\"1.0\"?>\n<Projects><Project>");
  EXPECT_EQ(XMLDocument::ParseFile(path, doc), 13);
  // The mark, the comment and the white space between elements must leave nothing in the tree,
  // while the blanks inside Home belong to its text.
  WriteAll(path, "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<Projects>\r\n\t<Home> h </Home>\r\n</Projects>\r\n");
  ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0);
  EXPECT_TRUE(XMLelement::HasType(doc->root, "Projects"));
  // Blanks at the edges of a text are written as references, so that a later reading does not lose
  // them as layout.
  EXPECT_EQ(Serialized(doc->root), "<Projects><Home>&#32;h&#32;</Home></Projects>");
  XMLDocument::Dispose(doc);
}

TEST(XmlDocument, WriteReplacesWholeFileOrFails) {
  TempFolder folder;
  XmlDoc* doc = ProjectsDocument();
  EXPECT_FALSE(XMLDocument::WriteFile(folder.File("missing/p.xml"), doc));
  EXPECT_FALSE(XMLDocument::WriteFile("", doc));
  const std::string path = folder.File("p.xml");
  // The old content is much longer than the new document, so any bytes left over from it would
  // show in the comparison.
  WriteAll(path, std::string(10000, 'x'));
  ASSERT_TRUE(XMLDocument::WriteFile(path, doc));
  EXPECT_EQ(ReadAll(path), WriteText(doc));
  XMLDocument::Dispose(doc);
}

// Texts from outside (user names, key texts) stored in a document come back
// unchanged and never add elements.
TEST(XmlDocument, StoredTextsCannotAddElements) {
  TempFolder folder;
  // Written without escaping, this text would close User, Users and Project and open an Admin
  // element. The name below tries the same from inside an attribute, by ending the quoted value
  // and the tag.
  const std::string key = "</User></Users></Project><Admin name=\"eve\"/><Project>";
  const std::string name = "x\"/><Admin name=\"eve";
  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "Projects", nullptr, doc);
  XmlElement* users = XMLDocument::AddElement("", "Users", root, doc);
  XmlElement* user = XMLDocument::AddElement(key, "User", users, doc);
  XMLelement::SetAttribute("name", name, user);
  const std::string path = folder.File("projects.xml");
  ASSERT_TRUE(XMLDocument::WriteFile(path, doc));
  // users and user point into freed memory from here on; FindChild sets both again before they are
  // used. What is checked below comes from the file alone.
  XMLDocument::Dispose(doc);

  doc = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0);
  EXPECT_EQ(XMLelement::ChildCount(doc->root), 1);
  XmlElement* found = nullptr;
  EXPECT_FALSE(XMLelement::FindChild(found, "Admin", doc->root));
  ASSERT_TRUE(XMLelement::FindChild(users, "Users", doc->root));
  ASSERT_TRUE(XMLelement::FindChild(user, "User", users));
  EXPECT_EQ(GetText(user), key);
  EXPECT_EQ(Attribute(user, "name"), name);
  // The search above covers only the root's children; the table would also show an Admin that had
  // landed deeper in the tree.
  EXPECT_EQ(XMLdtd::FindType("Admin", doc->table), nullptr);
  XMLDocument::Dispose(doc);
}

// Any bytes as element text and attribute value survive writing a file and
// reading it back, and writing a tree into a text and parsing that.
TEST(XmlDocument, ArbitraryBytesRoundTrip) {
  TempFolder folder;
  std::mt19937 random(20240611);
  const std::string special = "<>&\"'; \t\r\n#x";
  std::vector<std::string> values;
  for (int i = 0; i < 300; ++i) {
    std::string s;
    // Lengths run from 0 to 23, so empty texts and values occur as well.
    int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) {
      // Half of the characters come from the markup and white space set, so difficult neighbours
      // such as & and # meet often; the others may be any byte from 0 to 255.
      char c = random() % 2 == 0 ? special[random() % special.size()] : static_cast<char>(random() % 256);
      // Asks about one character at a time: a negative result means it can be written, and
      // otherwise a ? takes its place.
      s += XMLlint::FirstUnwritable(std::string_view(&c, 1)) < 0 ? c : '?';  // refused: see below
    }
    values.push_back(s);
  }
  // A text of nothing but blanks must not be dropped as layout. The next one looks like references
  // and must come back as it is, not as "&AA".
  values.push_back(std::string(5000, ' '));
  values.push_back("&amp;&#65;&#x41;&lt");

  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "R", nullptr, doc);
  for (const std::string& v : values) {
    XmlElement* e = XMLDocument::AddElement(v, "E", root, doc);
    XMLelement::SetAttribute("v", v, e);
  }
  const std::string path = folder.File("bytes.xml");
  ASSERT_TRUE(XMLDocument::Write("windows-1252", path, true, doc));

  auto check = [&](XmlElement* parent, const char* how) {
    // An ASSERT inside the lambda leaves only the lambda, so the documents are still disposed of
    // at the end of the test.
    ASSERT_EQ(XMLelement::ChildCount(parent), static_cast<int32_t>(values.size())) << how;
    XmlElement* e = nullptr;
    size_t i = 0;
    for (bool more = XMLelement::FirstChild(e, parent); more; more = XMLelement::NextChild(e, parent), ++i) {
      EXPECT_EQ(GetText(e), values[i]) << how << " text " << i;
      EXPECT_EQ(Attribute(e, "v"), values[i]) << how << " attribute " << i;
    }
  };
  XmlDoc* fromFile = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::ParseFile(path, fromFile), 0);
  check(fromFile->root, "file");

  Text::Holder text(Text::Create(0));
  XMLdtd::WriteElement(text.get(), root);
  XmlDoc* fromText = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::Parse(text.get(), fromText), 0);
  XmlElement* r = nullptr;
  // The parsed text has a Content root above R, whereas the root read from the file is R itself.
  ASSERT_TRUE(XMLelement::FindChild(r, "R", fromText->root));
  check(r, "text");
  XMLDocument::Dispose(fromText);
  XMLDocument::Dispose(fromFile);
  XMLDocument::Dispose(doc);
}

// Every file written is well-formed for outside tools: bytes without a
// Windows-1252 character go as references, a document without an encoding
// name that holds bytes above 7F says windows-1252, an attribute set again
// has one value, and a text with a control character XML cannot hold is
// refused with a clear error instead of written.
TEST(XmlDocument, WrittenFilesAreWellFormedForOutsideTools) {
  TempFolder folder;
  std::string all = "\t\r\n";
  // The counter is an int, because a one-byte counter could never get past FF and the loop would
  // not end.
  for (int c = 0x20; c <= 0xFF; ++c) all += static_cast<char>(c);
  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "R", nullptr, doc);
  XmlElement* e = XMLDocument::AddElement(all, "E", root, doc);
  XMLelement::SetAttribute("v", "first", e);
  XMLelement::SetAttribute("v", all, e);
  EXPECT_EQ(Serialized(e).find("first"), std::string::npos);
  const std::string path = folder.File("w.xml");
  ASSERT_TRUE(XMLDocument::Write("", path, false, doc));
  const std::string written = ReadAll(path);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", 0), 0u) << written;
  for (char raw : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    // The detour over unsigned char makes the message show 129 for the byte 81 instead of a
    // negative number.
    EXPECT_EQ(written.find(raw), std::string::npos) << static_cast<int>(static_cast<unsigned char>(raw));
  }
  // Only this check depends on the tool; reading the file back is tested in any case.
  if (HaveProgram("xmllint --version")) {
    EXPECT_EQ(std::system(("xmllint --noout " + path).c_str()), 0) << written;
  }
  XmlDoc* back = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::ParseFile(path, back), 0);
  XmlElement* b = nullptr;
  ASSERT_TRUE(XMLelement::FirstChild(b, back->root));
  EXPECT_EQ(GetText(b), all);
  EXPECT_EQ(Attribute(b, "v"), all);
  XMLDocument::Dispose(back);
  // Plain ASCII stays without an encoding name.
  XmlDoc* plain = XMLDocument::Create();
  XMLDocument::AddElement("text", "P", nullptr, plain);
  EXPECT_EQ(WriteText(plain).rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u);
  XMLDocument::Dispose(plain);

  // Each text is tried first as an attribute value and then as element text, since both ways must
  // be refused.
  for (const char* bad : {"a\x01z", "\x0B", "x\x1F"}) {
    XmlElement* holder = XMLDocument::AddElement("", "Bad", root, doc);
    XMLelement::SetAttribute("v", bad, holder);
    // The error state outlasts a call, so it is cleared to make sure that the code and text below
    // come from this write.
    Basics::ClearError();
    const std::string refused = folder.File("refused.xml");
    EXPECT_FALSE(XMLDocument::Write("", refused, false, doc)) << bad;
    EXPECT_EQ(Basics::ErrorCode(), -2);
    EXPECT_NE(Basics::ErrorText().find("<Bad> holds control character"), std::string::npos)
        << Basics::ErrorText();
    // A refused write must leave no file behind, not even an empty or partial one. Writing into a
    // text is refused in the same way and leaves that text empty.
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_EQ(WriteText(doc), "");
    // Without this the old element would make the next write fail by itself, and the text tried
    // there would prove nothing.
    XMLelement::Dispose(holder, root);
    XMLDocument::AddElement(bad, "Bad", root, doc);
    EXPECT_FALSE(XMLDocument::Write("", refused, false, doc)) << bad;
    holder = nullptr;
    // The new element was not kept in a variable, but the earlier Bad is gone, so the name finds
    // the right one.
    ASSERT_TRUE(XMLelement::FindChild(holder, "Bad", root));
    XMLelement::Dispose(holder, root);
  }
  Basics::ClearError();
  XMLDocument::Dispose(doc);
}

// Reading gives the same as a file would: a leading byte-order mark is no
// text, and references are read whatever the number of leading zeros (a
// reference to character 0 is none and stays as it was written).
TEST(XmlDocument, ReadingSkipsTheMarkAndReadsLongReferences) {
  XmlDoc* doc = XMLDocument::Create();
  // Decimal 66 is B, decimal 65 is A and hexadecimal 43 is C, despite the zeros in front. Three
  // references stay as written: the one to character 0, the one with its x behind zeros, and 999,
  // which does not fit into a byte.
  Text::Holder text(Text::FromString("\xEF\xBB\xBF<A v=\"&#00000000000066;\">&#0000000065;&#x00000000000043;"
                                     "&#0000;&#00x41;&#0000000000000000000000000000000000000000000000000999;</A>"));
  ASSERT_EQ(XMLDocument::Parse(text.get(), doc), 0);
  ASSERT_EQ(XMLelement::ChildCount(doc->root), 1);
  XmlElement* a = nullptr;
  ASSERT_TRUE(XMLelement::FirstChild(a, doc->root));
  EXPECT_EQ(GetText(a), "AC&#0000;&#00x41;&#0000000000000000000000000000000000000000000000000999;");
  EXPECT_EQ(Attribute(a, "v"), "B");
  XMLDocument::Dispose(doc);
}

// A reference to character 0 in a hand-edited file stays text: a 0 byte
// would cut a name short wherever it is taken as characters, and a tree
// holding one could never be written back.
TEST(XmlDocument, ZeroReferenceStaysText) {
  TempFolder folder;
  const std::string path = folder.File("p.xml");
  // Decimal and hexadecimal forms are both tried, in attribute values and in element text.
  WriteAll(path, "<?xml version=\"1.0\"?>\r\n<P><U n=\"ad&#0;min\" k='&#x00;'>x&#0;y</U></P>");
  XmlDoc* doc = XMLDocument::Create();
  ASSERT_EQ(XMLDocument::ParseFile(path, doc), 0);
  XmlElement* u = nullptr;
  ASSERT_TRUE(XMLelement::FindChild(u, "U", doc->root));
  EXPECT_EQ(Attribute(u, "n"), "ad&#0;min");
  EXPECT_EQ(Attribute(u, "k"), "&#x00;");
  EXPECT_EQ(GetText(u), "x&#0;y");
  const std::string written = folder.File("written.xml");
  ASSERT_TRUE(XMLDocument::WriteFile(written, doc)) << Basics::ErrorText();
  // Reading into the same document replaces its tree, so u must be looked up again. The kept & was
  // written escaped, which is why the second reading gives the same characters and not a
  // reference.
  ASSERT_EQ(XMLDocument::ParseFile(written, doc), 0);
  ASSERT_TRUE(XMLelement::FindChild(u, "U", doc->root));
  EXPECT_EQ(Attribute(u, "n"), "ad&#0;min");
  EXPECT_EQ(GetText(u), "x&#0;y");
  XMLDocument::Dispose(doc);
}

// An outside reader sees in our files exactly the texts we stored.
TEST(XmlDocument, OutsideReaderSeesStoredTexts) {
  // The macro is a string literal that joins with the arguments. The command also fails if Python
  // is there but its XML module cannot be imported.
  if (!HaveProgram(VARN_PYTHON3 " -c 'import xml.etree.ElementTree'")) GTEST_SKIP() << "no python3";
  if (!HaveProgram("xmllint --version")) GTEST_SKIP() << "xmllint not installed";
  TempFolder folder;
  std::mt19937 random(7);
  // Characters every XML reader accepts, in ISO-8859-1.
  std::string alphabet = "<>&\"'; \t\r\n#x=/!?-[]";
  // The marks listed above come in a second time here and so are drawn more often than letters.
  // The bytes 7F to 9F are left out.
  for (int c = 0x20; c < 0x7F; ++c) alphabet += static_cast<char>(c);
  for (int c = 0xA0; c <= 0xFF; ++c) alphabet += static_cast<char>(c);
  XmlDoc* doc = XMLDocument::Create();
  XmlElement* root = XMLDocument::AddElement("", "R", nullptr, doc);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    std::string s;
    int length = static_cast<int>(random() % 30);
    for (int k = 0; k < length; ++k) s += alphabet[random() % alphabet.size()];
    XmlElement* e = XMLDocument::AddElement(s, "E", root, doc);
    XMLelement::SetAttribute("v", s, e);
    std::string hex;
    // As an unsigned char each half is an index from 0 to 15: the byte E9 gives e and 9. A signed
    // char would give a negative index for bytes above 7F.
    for (unsigned char c : s) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    // Text and attribute hold the same string, so each line has its hex twice, in the form the
    // script prints.
    expected += hex + " " + hex + "\n";
  }
  const std::string path = folder.File("outside.xml");
  ASSERT_TRUE(XMLDocument::Write("ISO-8859-1", path, true, doc));
  EXPECT_EQ(std::system(("xmllint --valid --noout " + path).c_str()), 0);
  const std::string script = folder.File("dump.py");
  // In latin-1 each character has the number of its byte, so encoding gives back exactly the bytes
  // stored. ElementTree reports an element without text as None, which the script turns into an
  // empty string.
  WriteAll(script,
           "import sys, xml.etree.ElementTree as ET\n"
           "for e in ET.parse(sys.argv[1]).getroot():\n"
           "    t = (e.text or '').encode('latin-1').hex()\n"
           "    v = e.get('v').encode('latin-1').hex()\n"
           "    print(t, v)\n");
  const std::string out = folder.File("dump.txt");
  ASSERT_EQ(std::system((std::string(VARN_PYTHON3) + " " + script + " " + path + " > " + out).c_str()), 0);
  EXPECT_EQ(ReadAll(out), expected);
  XMLDocument::Dispose(doc);
}

}  // namespace
