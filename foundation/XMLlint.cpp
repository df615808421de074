#include "foundation/XMLlint.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "foundation/Cp1252.h"
#include "foundation/List.h"
#include "foundation/Memory.h"
#include "foundation/Text.h"
#include "foundation/TextFile.h"
#include "foundation/XMLelement.h"

namespace XMLlint {
namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();  // counts are 32-bit: they stop, never wrap

// What ParseElement met after a "<".
enum class Tag { kStart, kEnd, kStop };

using Cp1252::IsBlank;

// ---- Working texts ----------------------------------------------------------

inline void Reset(TextRec* t) {
  t->length = 0;
  t->buffer[0] = '\0';
}

// Appends without terminating; Terminate before the text is handed out.
// Grows by doubling so that long texts cost linear time.
inline void Put(TextRec* t, char c) {
  if (t->length + 1 >= t->capacity) Text::Reserve(t, std::max<uint32_t>(t->capacity, 64));
  t->buffer[t->length++] = c;
}

inline void PutRun(TextRec* t, const char* p, uint32_t n) {
  if (uint64_t{t->length} + n + 1 > t->capacity) {
    Text::Reserve(t, std::max<uint32_t>(n, t->capacity));
  }
  std::memcpy(t->buffer + t->length, p, n);
  t->length += n;
}

inline void Terminate(TextRec* t) { t->buffer[t->length] = '\0'; }

// ---- Input ------------------------------------------------------------------

// A text supplies up to kBlockSize characters at a time straight from its
// buffer; a block shorter than that is the last.
bool TextInput(XmlReader& r) {
  uint32_t length = Text::Length(r.source);
  if (r.bytesTaken >= length) return false;
  const char* start = r.source->buffer + r.bytesTaken;
  auto n = static_cast<int32_t>(std::min<uint32_t>(length - r.bytesTaken, kBlockSize));
  if (n < kBlockSize) r.endOfInput = true;
  r.blockData = start;
  r.blockLength = n;
  r.bytesTaken += static_cast<uint32_t>(n);
  return n > 0;
}

// An open text file supplies blocks of kBlockSize bytes.
bool FileInput(XmlReader& r) {
  auto* file = static_cast<TextFileRec*>(r.file);
  size_t n = TextFile::ReadBlock(kBlockSize, r.block, file);
  r.blockData = r.block;
  r.blockLength = static_cast<int32_t>(n);
  if (n < static_cast<size_t>(kBlockSize)) r.endOfInput = true;
  r.bytesTaken += static_cast<uint32_t>(n);
  return n > 0;
}

// Takes the next block; false when none is left (no error recorded). A 0
// byte ends the input, whatever the source.
bool Refill(XmlReader& r) {
  r.blockPosition = 0;
  r.blockLength = 0;
  if (r.endOfInput || r.input == nullptr) return false;
  if (!r.input(r) || r.blockLength <= 0) {
    r.endOfInput = true;
    r.blockLength = 0;
    return false;
  }
  r.blockLength = std::min(r.blockLength, kBlockSize);
  const void* zero = std::memchr(r.blockData, 0, static_cast<size_t>(r.blockLength));
  if (zero != nullptr) {
    r.blockLength = static_cast<int32_t>(static_cast<const char*>(zero) - r.blockData);
    r.endOfInput = true;
  }
  return r.blockLength > 0;
}

inline void Count(XmlReader& r, char c) {
  if (r.charactersRead != kMaxCount) ++r.charactersRead;
  if (c == '\n') {
    if (r.line != kMaxCount) ++r.line;
    r.column = 1;
  } else if (c != '\r' && r.column != kMaxCount) {
    ++r.column;
  }
}

// True when another character can be read (without recording an error).
bool MoreInput(XmlReader& r) {
  return r.pushedBack != 0 || r.blockPosition < r.blockLength || Refill(r);
}

// The next character; at the end of the input 0, and error 13 is recorded.
inline char NextChar(XmlReader& r) {
  if (r.pushedBack != 0) {
    char c = r.pushedBack;
    r.pushedBack = 0;
    return c;
  }
  if (r.blockPosition >= r.blockLength && !Refill(r)) {
    SetError(r, kUnexpectedEnd, "");
    return 0;
  }
  char c = r.blockData[r.blockPosition++];
  Count(r, c);
  return c;
}

inline void PushBack(XmlReader& r, char c) { r.pushedBack = c; }

// Skips white space; the first other character (0 at the end of input).
char SkipBlanks(XmlReader& r) {
  char c = NextChar(r);
  while (r.proceed && IsBlank(c)) c = NextChar(r);
  return c;
}

// Reads on until c is the wanted character (c itself may be it already).
void SkipTo(XmlReader& r, char c, char wanted) {
  while (r.proceed && c != wanted) c = NextChar(r);
}

// ---- References -------------------------------------------------------------

// The byte a reference stands for (the characters between "&" and ";").
// A reference to character 0 stands for nothing in a document (XML has no
// such character, and a 0 byte would end the text wherever it is taken as
// characters): reading keeps it as it is. The attribute texts an element
// holds use it for a 0 byte of a value set by a program (withZero).
bool ReferenceValue(std::string_view ref, char& c, bool withZero = false) {
  if (ref == "amp") c = '&';
  else if (ref == "lt") c = '<';
  else if (ref == "gt") c = '>';
  else if (ref == "quot") c = '"';
  else if (ref == "apos") c = '\'';
  else if (ref.size() >= 2 && ref[0] == '#') {
    bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    uint32_t value = 0;
    for (char d : digits) {
      uint32_t v;
      if (d >= '0' && d <= '9') v = static_cast<uint32_t>(d - '0');
      else if (hex && d >= 'a' && d <= 'f') v = static_cast<uint32_t>(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') v = static_cast<uint32_t>(d - 'A' + 10);
      else return false;
      value = value * (hex ? 16 : 10) + v;
      if (value > 255) return false;  // texts hold single bytes
    }
    if (value == 0 && !withZero) return false;
    c = static_cast<char>(value);
  } else {
    return false;
  }
  return true;
}

inline bool IsReferenceChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

constexpr size_t kMaxReference = 10;  // "#x" and eight digits, or a short name

// After "&": either one decoded byte (put through `data`) or, when the
// characters form no valid reference, "&" and those characters literally;
// the character that ended the attempt goes back to the input. A number's
// leading zeros beyond the first say nothing: they are counted rather
// than kept, so that any number of them reads like any other reference.
template <typename Data>
void ReadReference(XmlReader& r, Data data) {
  char ref[kMaxReference];
  size_t n = 0;
  size_t zerosAt = 0, zeros = 0;  // the zeros left out, and where they stood
  char c = 0;
  bool pending = false;
  while (n < kMaxReference) {
    c = NextChar(r);
    if (!IsReferenceChar(c)) {
      pending = true;
      break;
    }
    const size_t digitsAt = n >= 2 && ref[1] == 'x' ? 2 : 1;
    if (c == '0' && n == digitsAt + 1 && ref[0] == '#' && ref[digitsAt] == '0') {
      zerosAt = n;
      ++zeros;
      continue;
    }
    ref[n++] = c;
  }
  char decoded = 0;
  if (pending && c == ';' && ReferenceValue(std::string_view(ref, n), decoded)) {
    data(decoded);
    return;
  }
  data('&');
  for (size_t i = 0; i < n; ++i) {
    if (i == zerosAt) {
      for (size_t k = 0; k < zeros; ++k) data('0');
    }
    data(ref[i]);
  }
  if (zeros > 0 && zerosAt == n) {
    for (size_t k = 0; k < zeros; ++k) data('0');
  }
  if (pending && c != 0) PushBack(r, c);
}

// ---- Delivering events -----------------------------------------------------

void Deliver(XmlReader& r, int32_t kind, TextRec* text, const TextRec* name) {
  Terminate(text);
  if (r.event != nullptr && !r.event(r.eventData, kind, text, name)) r.proceed = false;
}

// ---- Names and quoted values -------------------------------------------------

// Characters that end a name: white space and a set of others.
struct StopSet {
  bool stops[256] = {};
  constexpr explicit StopSet(std::string_view others) {
    stops[0] = true;
    for (int c = 9; c <= 13; ++c) stops[c] = true;
    stops[static_cast<unsigned char>(' ')] = true;
    for (char c : others) stops[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return stops[static_cast<unsigned char>(c)]; }
};
constexpr StopSet kTagName(">/");
constexpr StopSet kAttributeName("=<>/");
constexpr StopSet kDeclarationName("=?<>\"'");

// Takes the characters of the current block from the read position on while
// they are not stops, counting them as NextChar would (none of them may be a
// line feed or carriage return). Fast path of the loops below.
template <typename Stop>
inline void TakeRun(XmlReader& r, TextRec* t, Stop stop) {
  if (r.pushedBack != 0) return;
  const char* p = r.blockData + r.blockPosition;
  const char* end = r.blockData + r.blockLength;
  const char* q = p;
  while (q != end && !stop(*q)) ++q;
  auto n = static_cast<int32_t>(q - p);
  if (n == 0) return;
  PutRun(t, p, static_cast<uint32_t>(n));
  r.blockPosition += n;
  r.charactersRead = static_cast<int32_t>(std::min<int64_t>(int64_t{r.charactersRead} + n, kMaxCount));
  r.column = static_cast<int32_t>(std::min<int64_t>(int64_t{r.column} + n, kMaxCount));
}

// Reads a name starting with c into r.name, up to white space or one of the
// stop characters; the character that ended it is the result.
char ReadName(XmlReader& r, char c, const StopSet& stops) {
  Reset(r.name);
  while (r.proceed && !stops(c)) {
    Put(r.name, c);
    TakeRun(r, r.name, stops);
    c = NextChar(r);
  }
  Terminate(r.name);
  return c;
}

inline bool IsLineChar(char c) { return c == '\n' || c == '\r'; }

// Reads a value up to the closing quote into r.value, decoding references.
void ReadQuoted(XmlReader& r, char quote, bool decode) {
  Reset(r.value);
  auto data = [&r](char d) { Put(r.value, d); };
  auto stop = [quote](char c) { return c == quote || c == '&' || c == 0 || IsLineChar(c); };
  for (;;) {
    TakeRun(r, r.value, stop);
    char c = NextChar(r);
    if (!r.proceed || c == quote) break;
    if (c == '&' && decode) ReadReference(r, data);
    else Put(r.value, c);
  }
  Terminate(r.value);
}

// ---- Comments, declarations, processing instructions ---------------------

// After "<!": a comment ends at "-->" or at a third "-" in a row; anything
// else is a declaration. Either way reading goes on after the next "<".
// Between a top-level comment or declaration and that "<" the input may end
// as it may between top-level tags.
void SkipComment(XmlReader& r, bool topLevel) {
  char c = NextChar(r);
  if (c == '-') {
    c = NextChar(r);
    if (c == '-') {
      int dashes = 0;
      for (;;) {
        c = NextChar(r);
        if (!r.proceed) return;
        if (c == '-') {
          if (++dashes == 3) break;
        } else if (c == '>') {
          if (dashes >= 2) break;
          SetError(r, kCommentEndExpected, "");
          return;
        } else {
          dashes = 0;
        }
      }
      r.topGap = topLevel;
      c = NextChar(r);
    }
  }
  if (!r.proceed) return;
  r.topGap = topLevel;
  SkipTo(r, c, '<');
  if (r.proceed) r.topGap = false;
}

// After "<?": skips up to "?>"; error 7 when the input ends first.
void SkipInstruction(XmlReader& r) {
  char previous = 0;
  for (;;) {
    if (!MoreInput(r)) {
      SetError(r, kGreaterThanExpected, "?>");
      return;
    }
    char c = NextChar(r);
    if (c == '>' && previous == '?') return;
    previous = c;
  }
}

// What follows a "<" once comments and declarations are skipped.
enum class Markup { kTag, kInstruction, kStop };

// After "<": skips comments and declarations (each up to the next "<") and
// a processing instruction. kTag leaves in c the first character of a tag
// after its "<"; after kInstruction reading goes on after the instruction.
Markup SkipMarkup(XmlReader& r, bool topLevel, char& c) {
  c = NextChar(r);
  while (c == '!' && r.proceed) {
    SkipComment(r, topLevel);
    if (!r.proceed) return Markup::kStop;
    c = NextChar(r);
  }
  if (!r.proceed) return Markup::kStop;
  if (c == '?') {
    SkipInstruction(r);
    return r.proceed ? Markup::kInstruction : Markup::kStop;
  }
  return Markup::kTag;
}

// ---- Tags ---------------------------------------------------------------------

void ParseContent(XmlReader& r, int32_t depth, bool keep);

bool SameAsOpen(const XmlReader& r, int32_t depth, const TextRec* name) {
  uint32_t start = r.nameStart[depth];
  uint32_t end = r.nameStart[depth + 1];
  return name->length == end - start &&
         std::memcmp(r.nameStack->buffer + start, name->buffer, name->length) == 0;
}

// Reads the attributes of a start tag after the white space that ended its
// name. The result is the character that closed the tag ('>' or '/'), 0
// after an error.
char ReadAttributes(XmlReader& r, bool& keep) {
  for (;;) {
    char c = SkipBlanks(r);
    if (!r.proceed) return 0;
    c = ReadName(r, c, kAttributeName);
    if (!r.proceed) return 0;
    if (r.name->length == 0) {
      if (c == '>' || c == '/') return c;
      SetError(r, kGreaterThanExpected, "");
      return 0;
    }
    if (IsBlank(c)) c = SkipBlanks(r);
    if (c != '=') {
      SetError(r, kEqualsExpected, Text::View(r.name));
      return 0;
    }
    c = SkipBlanks(r);
    if (c != '"' && c != '\'') {
      SetError(r, kQuoteExpected, Text::View(r.name));
      return 0;
    }
    ReadQuoted(r, c, true);
    if (!r.proceed) return 0;
    if (Text::View(r.name) == "xml:space") keep = Text::View(r.value) == "preserve";
    Deliver(r, kAttribute, r.value, r.name);
    if (!r.proceed) return 0;
    c = NextChar(r);
    if (c == '>' || c == '/') return c;
    if (!IsBlank(c)) {
      SetError(r, kBlankExpected, Text::View(r.name));
      return 0;
    }
  }
}

// One tag, c being its first character after "<", with, for a start tag,
// its attributes and content. depth is the nesting depth of the element (0
// at the top); the element open at depth - 1, if any, is the one an end tag
// must close.
Tag ParseElement(XmlReader& r, int32_t depth, bool keep, char c) {
  if (IsBlank(c)) {
    SetError(r, kNoBlankAllowed, "");
    return Tag::kStop;
  }
  if (c == '/') {
    c = ReadName(r, NextChar(r), kTagName);
    if (!r.proceed) return Tag::kStop;
    if (IsBlank(c)) c = SkipBlanks(r);
    if (c != '>') {
      SetError(r, kGreaterThanExpected, Text::View(r.name));
      return Tag::kStop;
    }
    if (r.name->length == 0) {
      SetError(r, kTagExpected, "");
      return Tag::kStop;
    }
    if (depth == 0 || !SameAsOpen(r, depth - 1, r.name)) {
      SetError(r, kEndTagMismatch, Text::View(r.name));
      return Tag::kStop;
    }
    Deliver(r, kEndTag, r.name, nullptr);
    return Tag::kEnd;
  }

  c = ReadName(r, c, kTagName);
  if (!r.proceed) return Tag::kStop;
  if (r.name->length == 0) {
    SetError(r, kTagExpected, "");
    return Tag::kStop;
  }
  if (depth >= kMaxDepth) {  // too deep: reading ends here, without an error
    r.proceed = false;
    return Tag::kStop;
  }
  // Keep the name for the end tag before the event may look at it.
  uint32_t start = r.nameStart[depth];
  r.nameStack->length = start;
  PutRun(r.nameStack, r.name->buffer, r.name->length);
  r.nameStart[depth + 1] = r.nameStack->length;
  if (depth == 0) Text::Assign(r.rootName, r.name);
  Deliver(r, kStartTag, r.name, nullptr);
  if (!r.proceed) return Tag::kStop;
  if (IsBlank(c)) c = ReadAttributes(r, keep);
  if (!r.proceed) return Tag::kStop;
  if (c == '/') {
    c = NextChar(r);
    if (c != '>') {
      SetError(r, kGreaterThanExpected, "/");
      return Tag::kStop;
    }
    // The end event of an empty element carries its name again.
    Reset(r.name);
    PutRun(r.name, r.nameStack->buffer + start, r.nameStart[depth + 1] - start);
    Deliver(r, kEndTag, r.name, nullptr);
    return Tag::kStart;
  }
  ParseContent(r, depth + 1, keep);
  return Tag::kStart;
}

// Text thinning, used while white space is not kept: the first white-space
// character after data is kept and the following ones are dropped, but the
// last one of a run of two or more is added back before the next data; a run
// at the beginning is reduced to its last character. A single blank between
// two words stays; three become two.
struct Thinning {
  uint32_t run = 0;    // white-space characters since the last data
  char last = 0;       // the last of them
  bool atStart = true; // no data yet in this text
  bool hasData = false;
};

inline void PutWhite(TextRec* t, Thinning& s, char c, bool keep) {
  if (keep) {
    Put(t, c);
    return;
  }
  if (!s.atStart && s.run == 0) Put(t, c);
  ++s.run;
  s.last = c;
}

inline void PutData(TextRec* t, Thinning& s, char c, bool keep) {
  if (!keep && s.run > 0 && (s.atStart || s.run >= 2)) Put(t, s.last);
  Put(t, c);
  s.run = 0;
  s.atStart = false;
  s.hasData = true;
}

// Characters that are not plain data in a text.
constexpr StopSet kTextStop("<&");

// The content of an element at depth (or the top level for depth 0 in
// Parse), up to its end tag.
void ParseContent(XmlReader& r, int32_t depth, bool keep) {
  TextRec* text = r.text;
  Reset(text);
  Thinning s;
  auto data = [&](char d) { PutData(text, s, d, keep); };
  auto deliverText = [&]() {
    if (s.hasData) Deliver(r, kText, text, nullptr);
    Reset(text);
    s = Thinning();
  };
  while (r.proceed) {
    if (depth == 0) r.topGap = true;
    char c = NextChar(r);
    if (!r.proceed) break;
    if (c == '<') {
      // Comments and instructions do not end the text; a tag does.
      r.topGap = false;
      Markup markup = SkipMarkup(r, depth == 0, c);
      if (markup == Markup::kStop) break;
      if (markup == Markup::kInstruction) continue;
      deliverText();
      if (!r.proceed) return;
      Tag tag = ParseElement(r, depth, keep, c);
      if (tag == Tag::kEnd || tag == Tag::kStop) break;
    } else if (c == '&') {
      ReadReference(r, data);
    } else if (IsBlank(c)) {
      PutWhite(text, s, c, keep);
    } else {
      PutData(text, s, c, keep);
      TakeRun(r, text, kTextStop);  // more data characters need no thinning
    }
  }
  // The end of the input at the top level is where a text ends normally.
  if (depth == 0 && r.errorCode == kUnexpectedEnd && r.topGap) {
    r.errorCode = 0;
    r.errorText[0] = '\0';
    r.wellFormed = true;
    r.proceed = true;
    deliverText();
  }
}

void ResetState(XmlReader& r) {
  r.pushedBack = 0;
  r.proceed = true;
  r.wellFormed = true;
  r.endOfInput = false;
  r.topGap = false;
  r.errorCode = 0;
  r.errorText[0] = '\0';
  r.encoding[0] = '\0';
  r.line = 1;
  r.column = 1;
  r.charactersRead = 0;
  r.bytesTaken = 0;
  r.blockPosition = 0;
  r.blockLength = 0;
  r.blockData = r.block;
  Text::Clear(r.rootName);
  Reset(r.nameStack);
}

void CopyShort(char* destination, std::string_view characters) {
  size_t n = std::min(characters.size(), kShortText);
  std::memcpy(destination, characters.data(), n);
  destination[n] = '\0';
}

// The XML declaration: name="value" pairs up to "?>".
void ReadDeclaration(XmlReader& r) {
  for (;;) {
    char c = SkipBlanks(r);
    if (!r.proceed) return;
    if (c == '?') {
      if (NextChar(r) != '>') SetError(r, kBadDeclaration, "");
      return;
    }
    c = ReadName(r, c, kDeclarationName);
    if (!r.proceed) return;
    if (c != '=' || r.name->length == 0) {
      SetError(r, kBadDeclaration, Text::View(r.name));
      return;
    }
    c = NextChar(r);
    if (c != '"' && c != '\'') {
      SetError(r, kQuoteExpected, Text::View(r.name));
      return;
    }
    ReadQuoted(r, c, false);
    if (!r.proceed) return;
    std::string_view name = Text::View(r.name);
    std::string_view value = Text::View(r.value);
    if (name == "version") {
      if (value != "1.0") SetError(r, kBadVersion, value);
    } else if (name == "standalone") {
      if (value != "yes" && value != "no") SetError(r, kBadStandalone, "no|yes");
    } else if (name == "encoding") {
      CopyShort(r.encoding, value);
    } else {
      SetError(r, kBadDeclarationAttribute, name);
    }
    if (!r.proceed) return;
  }
}

}  // namespace

// ---- Creation -----------------------------------------------------------------

XmlReader* Create(EventProc event, void* data) {
  XmlReader* r = Memory::New<XmlReader>().release();
  r->event = event;
  r->eventData = data;
  r->rootName = Text::Create(0);
  r->name = Text::Create(64);
  r->text = Text::Create(256);
  r->value = Text::Create(64);
  r->nameStack = Text::Create(256);
  r->blockData = r->block;
  return r;
}

void Dispose(XmlReader*& reader) {
  if (reader == nullptr) return;
  Text::Dispose(reader->rootName);
  Text::Dispose(reader->name);
  Text::Dispose(reader->text);
  Text::Dispose(reader->value);
  Text::Dispose(reader->nameStack);
  Memory::Delete(reader);
}

// ---- Parsing ------------------------------------------------------------------

bool Parse(const TextRec* text, XmlReader& reader) {
  ResetState(reader);
  reader.source = text;
  reader.input = TextInput;
  // A UTF-8 byte-order mark in front is no text, as in a file.
  if (Text::View(text).substr(0, 3) == "\xEF\xBB\xBF") {
    reader.bytesTaken = 3;
    CopyShort(reader.encoding, "UTF-8");
  }
  ParseContent(reader, 0, true);
  reader.topGap = false;
  return reader.wellFormed;
}

bool ParseFile(TextFileRec* file, XmlReader& reader) {
  reader.file = file;
  return ParseDocument(reader, FileInput, nullptr);
}

bool ParseDocument(XmlReader& r, InputProc input, void* inputData) {
  ResetState(r);
  r.input = input;
  r.inputData = inputData;
  // Up to 20 characters may come before the declaration's "<"; a UTF-8
  // byte-order mark among them sets the encoding.
  char lead[20];
  int n = 0;
  char c = 0;
  while (MoreInput(r)) {
    c = NextChar(r);
    if (c == '<' || n == 20) break;
    lead[n++] = c;
  }
  if (c == '<' && n >= 3 && std::memcmp(lead, "\xEF\xBB\xBF", 3) == 0) CopyShort(r.encoding, "UTF-8");
  bool declared = c == '<';
  for (char expected : std::string_view("?xml")) {
    if (!declared || !MoreInput(r) || NextChar(r) != expected) {
      declared = false;
      break;
    }
  }
  if (declared && MoreInput(r)) {
    c = NextChar(r);
    if (IsBlank(c)) {
      ReadDeclaration(r);
    } else if (c == '?') {
      if (NextChar(r) != '>') SetError(r, kBadDeclaration, "");
    } else {
      declared = false;
    }
  } else {
    declared = false;
  }
  if (!declared) {
    SetError(r, kDeclarationExpected, "<?xml?>");
    return false;
  }
  // Then exactly one element, after white space and processing instructions.
  while (r.proceed) {
    c = SkipBlanks(r);
    if (!r.proceed) break;
    if (c != '<') {
      SetError(r, kLessThanExpected, "");
      break;
    }
    Markup markup = SkipMarkup(r, false, c);
    if (markup == Markup::kInstruction) continue;
    if (markup == Markup::kTag) ParseElement(r, 0, false, c);
    break;
  }
  return r.wellFormed;
}

// ---- State --------------------------------------------------------------------

int32_t GetError(const XmlReader& reader) { return reader.errorCode; }

void GetErrorText(const XmlReader& reader, char* characters, size_t size) {
  if (size == 0) return;
  size_t n = std::min(std::strlen(reader.errorText), size - 1);
  std::memcpy(characters, reader.errorText, n);
  characters[n] = '\0';
}

void GetPosition(const XmlReader& reader, int32_t& line, int32_t& column) {
  line = reader.line;
  column = reader.column;
}

int32_t GetDepth(const XmlReader& reader) { return reader.charactersRead; }

std::string_view ErrorMessage(int32_t code) {
  static constexpr std::string_view kTexts[] = {
      "",
      "XML declaration specifies incompatible version",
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
      "'=' expected",
  };
  if (code < 1 || code >= static_cast<int32_t>(std::size(kTexts))) return {};
  return kTexts[code];
}

void SetError(XmlReader& reader, int32_t code, std::string_view text) {
  reader.proceed = false;
  reader.wellFormed = false;
  if (reader.errorCode != 0) return;
  reader.errorCode = code;
  CopyShort(reader.errorText, text);
}

bool IsBlank(const TextRec* text) {
  for (char c : Text::View(text)) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// ---- Writing ------------------------------------------------------------------

namespace {

// Appends a character reference &#n;.
void PutReference(TextRec* t, unsigned char c) {
  char buffer[8] = {'&', '#'};
  size_t n = 2;
  if (c >= 100) buffer[n++] = static_cast<char>('0' + c / 100);
  if (c >= 10) buffer[n++] = static_cast<char>('0' + c / 10 % 10);
  buffer[n++] = static_cast<char>('0' + c % 10);
  buffer[n++] = ';';
  PutRun(t, buffer, static_cast<uint32_t>(n));
}

// Markup characters and quotes become entities; control characters other
// than tab and line feed, and the bytes without a Windows-1252 character,
// become references.
bool PutEscaped(TextRec* t, char c) {
  switch (c) {
    case '<': PutRun(t, "&lt;", 4); return true;
    case '>': PutRun(t, "&gt;", 4); return true;
    case '&': PutRun(t, "&amp;", 5); return true;
    case '"': PutRun(t, "&quot;", 6); return true;
    case '\'': PutRun(t, "&apos;", 6); return true;
    default: break;
  }
  auto u = static_cast<unsigned char>(c);
  if ((u < 32 && c != '\t' && c != '\n') || u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 ||
      u == 0x9D) {
    PutReference(t, u);
    return true;
  }
  return false;
}

}  // namespace

int FirstUnwritable(std::string_view characters) {
  for (char c : characters) {
    auto u = static_cast<unsigned char>(c);
    if (u < 32 && c != '\t' && c != '\n' && c != '\r') return u;
  }
  return -1;
}

void AppendContent(TextRec* text, std::string_view characters) {
  if (text == nullptr) return;
  const size_t n = characters.size();
  for (size_t i = 0; i < n; ++i) {
    char c = characters[i];
    if (PutEscaped(text, c)) continue;
    if (IsBlank(c)) {
      // Only a single blank, tab or line feed between two other characters
      // survives the reader's thinning as it is; other white space goes as
      // references, which are data.
      bool single = i > 0 && i + 1 < n && !IsBlank(characters[i - 1]) && !IsBlank(characters[i + 1]);
      if (!single) {
        PutReference(text, static_cast<unsigned char>(c));
        continue;
      }
    }
    Put(text, c);
  }
  Terminate(text);
}

void AppendAttributeValue(TextRec* text, std::string_view characters) {
  if (text == nullptr) return;
  for (char c : characters) {
    if (PutEscaped(text, c)) continue;
    if (c == '\t' || c == '\n') {
      PutReference(text, static_cast<unsigned char>(c));
      continue;
    }
    Put(text, c);
  }
  Terminate(text);
}

// ---- Attribute texts ------------------------------------------------------

namespace {

// The bytes each character takes in an attribute value as AppendAttributeValue
// writes it: 1 for itself, else its entity's or reference's length.
constexpr std::array<uint8_t, 256> kValueSizes = [] {
  std::array<uint8_t, 256> sizes{};
  for (int u = 0; u < 256; ++u) {
    const char c = static_cast<char>(u);
    const bool reference = (u < 32 && c != '\t' && c != '\n') || u == 0x81 || u == 0x8D || u == 0x8F ||
                           u == 0x90 || u == 0x9D || c == '\t' || c == '\n';
    sizes[u] = c == '<' || c == '>' ? 4 : c == '&' ? 5 : c == '"' || c == '\'' ? 6
               : reference ? static_cast<uint8_t>(4 + (u >= 10) + (u >= 100)) : 1;  // &#, digits, ;
  }
  return sizes;
}();

}  // namespace

TextRec* AttributeText(std::string_view value, std::string_view name, Arena* arena) {
  // Sized exactly once: the text is made by one allocation and never moved.
  size_t escaped = 0;
  for (char c : value) escaped += kValueSizes[static_cast<unsigned char>(c)];
  const auto size = static_cast<uint32_t>(name.size() + escaped + 3);
  TextRec* t = arena != nullptr ? Text::CreateIn(*arena, size) : Text::Create(size);
  PutRun(t, name.data(), static_cast<uint32_t>(name.size()));
  PutRun(t, "=\"", 2);
  if (escaped == value.size()) {
    PutRun(t, value.data(), static_cast<uint32_t>(value.size()));
  } else {
    AppendAttributeValue(t, value);
  }
  Put(t, '"');
  Terminate(t);
  return t;
}

bool SplitAttribute(const TextRec* attribute, TextRec* value, TextRec* name) {
  std::string_view a = Text::View(attribute);
  size_t equals = a.find('=');
  if (equals == std::string_view::npos || equals + 1 >= a.size()) return false;
  char quote = a[equals + 1];
  if (quote != '"' && quote != '\'') return false;
  size_t end = a.find(quote, equals + 2);
  if (end == std::string_view::npos) end = a.size();
  if (name != nullptr) Text::SetString(name, a.substr(0, equals));
  if (value != nullptr) {
    // Decode what the writer escaped.
    std::string_view v = a.substr(equals + 2, end - equals - 2);
    Reset(value);
    for (size_t i = 0; i < v.size(); ++i) {
      char decoded = 0;
      if (v[i] == '&') {
        size_t end = i + 1;
        while (end < v.size() && IsReferenceChar(v[end])) ++end;
        if (end < v.size() && v[end] == ';' &&
            ReferenceValue(v.substr(i + 1, end - i - 1), decoded, true)) {
          Put(value, decoded);
          i = end;
          continue;
        }
      }
      Put(value, v[i]);
    }
    Terminate(value);
  }
  return true;
}

bool FirstAttribute(TextRec* value, TextRec* name, XmlElement* element) {
  if (element == nullptr) return false;
  XMLelement::FirstAttributeText(element);
  return NextAttribute(value, name, element);
}

bool NextAttribute(TextRec* value, TextRec* name, XmlElement* element) {
  const TextRec* text = nullptr;
  while (XMLelement::NextAttributeText(text, element)) {
    if (SplitAttribute(text, value, name)) return true;
  }
  return false;
}

}  // namespace XMLlint
