// XmlReader: a small, lenient XML reader that goes through its input one
// character at a time and reports start tags, end tags, texts and attributes
// to an event procedure. It checks well-formedness as far as the programs
// need it and stops at the first error with a code (1..19), a short text and
// the line and column where it stopped.
//
// Leniency and rules the callers rely on:
// - Parse keeps white space; ParseFile thins runs of it in texts (see
//   ParseContent in the source). An attribute xml:space="preserve" switches
//   keeping on for an element and its descendants, any other value switches
//   it off. Texts that are only white space are never delivered.
// - Character references (&#n; &#xn;) and the five predefined entities are
//   decoded in texts and attribute values; a decoded character is data and
//   never thinned. An "&" that starts no valid reference stays as it is.
// - Comments, declarations (DOCTYPE) and processing instructions are
//   skipped; text between a comment or declaration and the next tag is
//   dropped. CDATA sections are skipped like declarations, up to the next "<".
// - Elements nest at most kMaxDepth deep: a start tag deeper than that ends
//   the reading without an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct TextRec;
class Arena;
struct XmlReader;
struct XmlElement;
struct TextFileRec;

namespace XMLlint {

// Event kinds. For tags `text` is the tag name and `name` is nullptr; for a
// text event `text` is the text; for an attribute `text` is the decoded value
// and `name` the attribute name. The texts belong to the reader and are valid
// only during the call; the procedure copies what it keeps. Its result
// becomes the reader's continue flag.
enum : int32_t { kStartTag = 1, kEndTag = 2, kText = 3, kAttribute = 4 };
using EventProc = bool (*)(void* data, int32_t kind, const TextRec* text, const TextRec* name);

// Refills reader.block (up to kBlockSize bytes) and sets blockData and
// blockLength (blockData may point at the caller's own bytes); false when
// no input is left. A 0 byte in a block ends the input.
using InputProc = bool (*)(XmlReader& reader);

constexpr int32_t kBlockSize = 4096;  // bytes of input taken at once
constexpr int32_t kMaxDepth = 100;  // nesting of elements: reading ends there, before deep input exhausts the stack
constexpr size_t kShortText = 40;

// Error codes.
enum : int32_t {
  kBadVersion = 1,
  kBadStandalone = 2,
  kBadDeclarationAttribute = 3,
  kBadDeclaration = 4,
  kDeclarationExpected = 5,
  kLessThanExpected = 6,
  kGreaterThanExpected = 7,
  kQuoteExpected = 8,
  kBlankExpected = 9,
  kNoBlankAllowed = 10,
  kCommentEndExpected = 11,
  kCommentStartExpected = 12,
  kUnexpectedEnd = 13,
  kSocketClosed = 14,
  kEndTagMismatch = 15,
  kTagStackUnderflow = 16,
  kTagExpected = 17,
  kCannotOpen = 18,
  kEqualsExpected = 19,
};

}  // namespace XMLlint

struct XmlReader {
  const TextRec* source = nullptr;  // the text being parsed (Parse)
  void* file = nullptr;             // the open input file (ParseFile)
  void* inputData = nullptr;        // for other input procedures
  XMLlint::InputProc input = nullptr;
  XMLlint::EventProc event = nullptr;
  void* eventData = nullptr;
  char encoding[XMLlint::kShortText + 1] = {};
  char pushedBack = 0;  // a character given back to the input, 0 for none
  bool proceed = false;      // cleared by an event answering false or an error
  bool wellFormed = false;   // true until the first error
  bool endOfInput = false;   // the last block has been taken
  bool topGap = false;       // reading between top-level tags (end of input is normal)
  int32_t errorCode = 0;
  int32_t line = 0;          // position of the next character, from 1
  int32_t column = 0;
  int32_t charactersRead = 0;
  uint32_t bytesTaken = 0;   // how much of the source went into blocks
  int32_t blockPosition = 0;
  int32_t blockLength = 0;
  const char* blockData = nullptr;  // the current block (block, or the source's own bytes)
  TextRec* rootName = nullptr;
  char errorText[XMLlint::kShortText + 1] = {};
  char block[XMLlint::kBlockSize + 1] = {};

  // Working texts handed to the event procedure, kept between calls so that
  // reading allocates nothing once they have grown.
  TextRec* name = nullptr;
  TextRec* text = nullptr;
  TextRec* value = nullptr;
  // The names of the open elements, one after the other, for matching end
  // tags: open element d occupies nameStack[nameStart[d] .. nameStart[d+1]).
  TextRec* nameStack = nullptr;
  uint32_t nameStart[XMLlint::kMaxDepth + 2] = {};
};

namespace XMLlint {

XmlReader* Create(EventProc event, void* data = nullptr);
void Dispose(XmlReader*& reader);

// Parses a whole text: any number of top-level elements and texts, white
// space kept. True when well-formed. The text must not change meanwhile.
bool Parse(const TextRec* text, XmlReader& reader);
// Parses a document from an open text file (a TextFileRec) read in blocks:
// it must begin with an XML declaration; then exactly one element is read,
// white space thinned.
bool ParseFile(TextFileRec* file, XmlReader& reader);
// Parses a document from any input procedure, with the rules of ParseFile.
bool ParseDocument(XmlReader& reader, InputProc input, void* inputData);

int32_t GetError(const XmlReader& reader);
// The short text recorded with the error (often empty).
void GetErrorText(const XmlReader& reader, char* characters, size_t size);
void GetPosition(const XmlReader& reader, int32_t& line, int32_t& column);
// The number of characters read so far.
int32_t GetDepth(const XmlReader& reader);
// The message of an error code; empty for codes without one.
std::string_view ErrorMessage(int32_t code);

// Records an error: only the first one counts; clears continue and
// well-formed.
void SetError(XmlReader& reader, int32_t code, std::string_view text);
// True for nullptr or a text of white space only (9..13, 32).
bool IsBlank(const TextRec* text);

// Writing: every text that goes between tags or into an attribute value is
// escaped so that the reader gives back exactly the same bytes. Appends the
// escaped characters to text. The bytes that no Windows-1252 character
// stands for (81, 8D, 8F, 90, 9D hexadecimal) go as character references
// too, so that a document declared windows-1252 holds none of them raw.
void AppendContent(TextRec* text, std::string_view characters);
void AppendAttributeValue(TextRec* text, std::string_view characters);
// The first control character that XML 1.0 has no form for, not even as a
// reference (all below 32 except tab, line feed and carriage return), or
// -1 when the characters have none. Documents holding one are refused.
int FirstUnwritable(std::string_view characters);

// Attribute texts: the form name="value" in which elements keep their
// attributes, the value escaped. AttributeText makes a new text (in the
// arena when one is given).
TextRec* AttributeText(std::string_view value, std::string_view name, Arena* arena = nullptr);
// Splits an attribute text; false when it has no "=" followed by a quote.
bool SplitAttribute(const TextRec* attribute, TextRec* value, TextRec* name);
// Walk an element's attributes (through its list's iterator): false when
// there are no more. value and name may be nullptr.
bool FirstAttribute(TextRec* value, TextRec* name, XmlElement* element);
bool NextAttribute(TextRec* value, TextRec* name, XmlElement* element);

}  // namespace XMLlint
