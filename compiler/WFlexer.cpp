/*
 * Turns source lines into tokens for the parser and brings it back into step after errors.
 * NextToken either replays the last token or calls Scan, which reads characters through Next and
 * Peek and looks names up in the symbol table as it meets them. One process-wide Scanner holds
 * what the sources share, and a ScannerState holds the position in one source, stacked by
 * PushSource and PopSource around an import. Start comes first, and its source must outlive the
 * scan. After an error raised through Error or ErrorAt the scanner resumes at a ";", or yields no
 * further tokens once the code table is full.
 */
#include "compiler/WFlexer.h"

#include <cstring>
#include <vector>

#include "compiler/WFerrors.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"
#include "platform/File.h"

namespace WFlexer {

using namespace WFtokens;

namespace {

constexpr int kEnd = -1;                 // no further character
constexpr size_t kMaxLiteral = 255;      // operand texts of module files
constexpr int32_t kNameLength = WFsymbol::kNameLength;

struct ScannerState {
  int32_t module = 0;     // imported module read by this state; 0 the main source
  int32_t line = 0;       // current line, from 0
  // Once a character has been read, this equals its column counted from 1, which is the form
  // tokens and error positions use.
  size_t column = 0;      // next character; text.size() is the line end
  // A view into memory of the line source, so it is valid only as long as that source keeps the
  // line.
  std::string_view text;  // the current line
  bool atEnd = false;     // no further line
  bool pushedBack = false;
  int32_t state = 0;      // 0 between tokens, 98 skipping to ";"
  // The source that is read in either case: the caller's object for the main source, or the one
  // held in owned for an import.
  LineSource* source = nullptr;
  std::unique_ptr<LineSource> owned;
  std::string file;
};

struct Scanner {
  ScannerState s;
  // The sources waiting for an import to finish, the innermost importer last.
  std::vector<ScannerState> suspended;
  // The token NextToken delivered last, kept for replay and for AfterError. It is shared by the
  // sources while pushedBack belongs to one of them, so no token should be pending when PushSource
  // is called.
  TokenRecord last;
  bool expression = false;
  bool aborted = false;        // error 36: no further token for the rest of the compile
  int32_t onlyScope = -1;      // ExpectInScope: look names up in this scope only
  std::string literal;         // the literal being read
  StatusSink status = nullptr;
};

Scanner& S() {
  // Lives for the process; Start and Stop begin and end each source.
  static Scanner scanner;
  return scanner;
}

void FirstLine(ScannerState& s) {
  std::string_view line;
  if (s.source != nullptr && s.source->NextLine(line)) {
    s.text = line;
    s.column = 0;
  } else {
    s.atEnd = true;
    s.text = {};
    // One past the end of the empty text, so Next goes straight to kEnd instead of first reporting
    // a line end.
    s.column = 1;
  }
}

// The next character: the line's bytes, then 0 once for its end; then the
// next line. kEnd after the last line.
inline int Next(ScannerState& s) {
  for (;;) {
    // The cast keeps bytes from 128 up positive; without it a byte of 255 could be taken for kEnd.
    if (s.column < s.text.size()) return static_cast<unsigned char>(s.text[s.column++]);
    if (s.column == s.text.size()) {
      // Moves past the size, so that the line end is reported once and the following call fetches
      // a line.
      ++s.column;
      return 0;
    }
    std::string_view line;
    if (s.atEnd || s.source == nullptr || !s.source->NextLine(line)) {
      s.atEnd = true;
      return kEnd;
    }
    ++s.line;
    s.text = line;
    s.column = 0;
  }
}

// The character after the last one read, on the same line (0 at its end).
inline int Peek(const ScannerState& s) {
  return s.column < s.text.size() ? static_cast<unsigned char>(s.text[s.column]) : 0;
}

inline bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsNameChar(int c) { return IsLetter(c) || IsDigit(c); }

// Returns false so that a scanning routine can end with it directly. The column is held to at most
// one past the line's last character.
bool EndToken(TokenRecord& t) {
  const ScannerState& s = S().s;
  t = TokenRecord{};
  t.klass = kEndClass;
  t.code = -1;
  t.line = s.line;
  t.column = static_cast<int32_t>(s.column > s.text.size() ? s.text.size() + 1 : s.column);
  return false;
}

void Simple(TokenRecord& t, int32_t klass, int32_t code, int32_t line, int32_t column) {
  t.klass = klass;
  t.code = code;
  t.value = -1;
  t.line = line;
  t.column = column;
  t.length = 0;
}

// A name: an identifier, or a variable with its sigil. False when it is a
// bare sigil (reported; the scanner then skips to ";").
bool ScanName(int first, int32_t kind, TokenRecord& t, int32_t line, int32_t column) {
  ScannerState& s = S().s;
  t.line = line;
  t.column = column;
  t.name[0] = static_cast<char>(first);
  uint8_t length = 1;
  while (IsNameChar(Peek(s))) {
    char c = s.text[s.column++];
    // Further characters are read but dropped, so an overlong name stays one token, and names that
    // agree in their first kNameLength characters are the same name. The terminating 0 written
    // below needs one more byte in the buffer.
    if (length < kNameLength) t.name[length++] = c;
  }
  t.length = length;
  t.name[length] = 0;
  if (kind != kIdentifier && length == 1) {
    // The position is the one after the sigil, where the identifier was expected.
    WFerrors::Add(3, kIdentifier, line, column + 1);
    s.state = 98;
    return false;
  }
  // The sigil is part of the name looked up, so $x and %x are different symbols. A known name
  // takes its class and code from the table; kind serves only for unknown ones.
  WFsymbol::Found f = S().onlyScope >= 0 ? WFsymbol::LookupInScope(t.Name(), S().onlyScope)
                                         : WFsymbol::Lookup(t.Name());
  if (f.found) {
    t.klass = f.klass;
    t.code = f.code;
    t.value = f.index;
  } else {
    t.klass = kUnknownClass;
    t.code = kind;
    t.value = -1;
  }
  return true;
}

// Characters beyond kMaxLiteral are dropped and reported once per literal, through tooLong.
// Scanning goes on, so the shortened literal still becomes a token.
void KeepLiteral(int c, int32_t line, int32_t column, bool& tooLong) {
  std::string& text = S().literal;
  if (text.size() < kMaxLiteral) {
    text += static_cast<char>(c);
  } else if (!tooLong) {
    tooLong = true;
    WFerrors::Add(WFerrors::kLiteralTooLong, 0, line, column);
  }
}

// A number literal from its first character (a digit or "-"). False when it
// ends in a character that is no delimiter (error 32 at that character).
bool ScanNumber(int first, TokenRecord& t, int32_t line, int32_t column) {
  ScannerState& s = S().s;
  S().literal.clear();
  bool tooLong = false;
  KeepLiteral(first, line, column, tooLong);
  for (;;) {
    int c = Peek(s);
    if (IsDigit(c) || c == '.') {
      ++s.column;
      KeepLiteral(c, line, column, tooLong);
      continue;
    }
    // The delimiter is only peeked at, so the next scan delivers it as a token of its own.
    if (c == 0 || c == ' ' || c == '\t' || std::strchr("()*+-/;", c) != nullptr) break;
    // The bad character is consumed first, which makes column its position and lets Scan go on
    // behind it: 12a4 reports error 32 at the a and then yields the number 4.
    ++s.column;
    WFerrors::Add(32, 0, s.line, static_cast<int32_t>(s.column));
    return false;
  }
  Simple(t, kNameClass, kNumber, line, column);
  t.value = WFstrings::Add(S().literal);
  return true;
}

// A string literal after its opening quote. False when the line ends first.
bool ScanString(int quote, TokenRecord& t, int32_t line, int32_t column) {
  ScannerState& s = S().s;
  int c = Next(s);
  if (c == quote) {
    Simple(t, kNameClass, kString, line, column);
    t.value = WFstrings::kEmpty;
    return true;
  }
  S().literal.clear();
  bool tooLong = false;
  for (;;) {
    if (c == 0 || c == kEnd) {
      // Reported at the opening quote. The line end has been consumed by now, so scanning resumes
      // on the next line.
      WFerrors::Add(2, 0, line, column);
      return false;
    }
    KeepLiteral(c, line, column, tooLong);
    c = Next(s);
    // Only the kind of quote that opened the string closes it; the other kind is ordinary text,
    // and there is no escape character.
    if (c == quote) break;
  }
  Simple(t, kNameClass, kString, line, column);
  t.value = WFstrings::Add(S().literal);
  return true;
}

// Scans one token: the line machine of the scanner.
bool Scan(TokenRecord& t) {
  Scanner& sc = S();
  ScannerState& s = sc.s;
  for (;;) {
    if (sc.aborted) return EndToken(t);
    // Recovery after an error: characters are dropped unread up to the next ";", which is then
    // delivered as a token so that the parser can finish the broken statement on it. No tokens are
    // formed here, so a ";" inside a string or a remark ends the skip as well.
    if (s.state == 98) {
      int c;
      do {
        c = Next(s);
      } while (c != ';' && c != kEnd);
      s.state = 0;
      if (c == kEnd) return EndToken(t);
      Simple(t, kPunctuationClass, kSemicolon, s.line, static_cast<int32_t>(s.column));
      return true;
    }
    int c = Next(s);
    if (c == kEnd) return EndToken(t);
    int32_t line = s.line;
    int32_t column = static_cast<int32_t>(s.column);
    switch (c) {
      case ' ':
      case '\t':
      case 0:
        continue;
      case '"':
      case '\'':
        if (ScanString(c, t, line, column)) return true;
        continue;
      case '#': Simple(t, kPunctuationClass, kHash, line, column); return true;
      case '(': Simple(t, kPunctuationClass, kOpenParen, line, column); return true;
      case ')': Simple(t, kPunctuationClass, kCloseParen, line, column); return true;
      case '+': Simple(t, kPunctuationClass, kPlus, line, column); return true;
      case '.': Simple(t, kPunctuationClass, kDot, line, column); return true;
      case ';': Simple(t, kPunctuationClass, kSemicolon, line, column); return true;
      case '<': Simple(t, kPunctuationClass, kLess, line, column); return true;
      case '>': Simple(t, kPunctuationClass, kGreater, line, column); return true;
      case '\\': Simple(t, kPunctuationClass, kBackslash, line, column); return true;
      case '=': Simple(t, kKeywordClass, kEquals, line, column); return true;
      case '*':
        // Expression mode decides what several characters mean: "*" is an operator or a star, "-"
        // a minus or the start of a number, "/" an operator or the start of a remark, and ":" the
        // start of ":=" or a colon.
        Simple(t, kPunctuationClass, sc.expression ? kTimes : kStar, line, column);
        return true;
      case '-':
        if (sc.expression) {
          Simple(t, kPunctuationClass, kMinus, line, column);
          return true;
        }
        if (ScanNumber(c, t, line, column)) return true;
        continue;
      case '/': {
        if (sc.expression) {
          Simple(t, kPunctuationClass, kSlash, line, column);
          return true;
        }
        int d = Next(s);
        if (d == kEnd) return EndToken(t);
        if (d != '/' && d != '*') WFerrors::Add(1, kRemark, line, column);
        // The rest of the line is dropped in every case.
        if (s.column <= s.text.size()) s.column = s.text.size();
        if (d == '*') {
          bool star = false;
          for (;;) {
            int e = Next(s);
            if (e == kEnd) return EndToken(t);
            if (star && e == '/') break;
            star = e == '*';
          }
        }
        continue;
      }
      case ':':
        if (!sc.expression) {
          Simple(t, kPunctuationClass, kColon, line, column);
          return true;
        }
        if (Peek(s) == '=') {
          ++s.column;
          Simple(t, kPunctuationClass, kBecomes, line, column);
          return true;
        }
        // The character after the colon is consumed along with it before the error is reported.
        if (Next(s) == kEnd) return EndToken(t);
        WFerrors::Add(3, kBecomes, line, column);
        continue;
      case '$':
        if (ScanName(c, kTextVar, t, line, column)) return true;
        continue;
      case '%':
        if (ScanName(c, kClassVar, t, line, column)) return true;
        continue;
      case '`':
        if (ScanName(c, kModelVar, t, line, column)) return true;
        continue;
      case '@':
        if (ScanName(c, kDatabaseVar, t, line, column)) return true;
        continue;
      case '?':
        if (ScanName(c, kCollector, t, line, column)) return true;
        continue;
      default:
        if (IsLetter(c)) {
          // The result can be ignored: only a bare sigil makes ScanName fail, and a plain
          // identifier has none.
          ScanName(c, kIdentifier, t, line, column);
          return true;
        }
        if (IsDigit(c)) {
          if (ScanNumber(c, t, line, column)) return true;
          continue;
        }
        // Just this one byte is dropped; scanning goes on behind it without skipping to ";".
        WFerrors::Add(29, c, line, column);
        continue;
    }
  }
}

}  // namespace

// The line handed out is a view into text_, without its "\n" or "\r\n". A newline at the very end
// starts no further line: "a\n" gives one line, "a\n\nb" gives three.
bool TextLines::NextLine(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  size_t end = text_.find('\n', position_);
  if (end == std::string::npos) end = text_.size();
  line = std::string_view(text_).substr(position_, end - position_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  position_ = end + 1;
  return true;
}

bool ReadFileLines(const std::string& path, std::unique_ptr<TextLines>& lines) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::Read)) return false;
  int64_t size = file.Size();
  if (size < 0) return false;
  std::string text(static_cast<size_t>(size), '\0');
  // An empty file needs no read and counts as a success. On failure lines is left untouched.
  if (size > 0 && !file.ReadAt(0, text.data(), text.size())) return false;
  lines = std::make_unique<TextLines>(std::move(text));
  return true;
}

void Start(LineSource& source, std::string_view file) {
  Scanner& sc = S();
  sc.suspended.clear();
  sc.s = ScannerState{};
  sc.s.source = &source;
  sc.s.file.assign(file);
  FirstLine(sc.s);
  sc.last = TokenRecord{};
  sc.expression = false;
  // Cleared here and not in Stop, so Aborted still answers for the compile after Stop.
  sc.aborted = false;
  sc.onlyScope = -1;
  WFerrors::SetSourceFile(file);
}

// Releases the sources owned by imports and drops the pointer to the caller's, then blanks the
// status text.
void Stop() {
  Scanner& sc = S();
  sc.suspended.clear();
  sc.s = ScannerState{};
  sc.expression = false;
  if (sc.status != nullptr) sc.status("");
}

bool NextToken(TokenRecord& token) {
  Scanner& sc = S();
  if (sc.s.pushedBack) {
    sc.s.pushedBack = false;
    // The token comes back as it was first scanned: a name declared or an expression mode switched
    // in the meantime does not change it. Only one token can be replayed.
    token = sc.last;
    return token.klass != kEndClass;
  }
  bool ok = Scan(token);
  sc.last = token;
  return ok;
}

void PushBack() { S().s.pushedBack = true; }

const TokenRecord& LastToken() { return S().last; }

// code may also name a token class. The unknown class is shut out there, but an undeclared name
// still passes when its code, such as kIdentifier, is the one asked for.
bool Expect(TokenRecord& token, int32_t code, bool report) {
  NextToken(token);
  if (token.code == code || (token.klass == code && token.klass != kUnknownClass)) return true;
  if (report) ErrorAt(token, 3, code);
  return false;
}

bool ExpectInScope(TokenRecord& token, int32_t scope, int32_t code) {
  Scanner& sc = S();
  sc.onlyScope = scope;
  NextToken(token);
  // Restored at once, so that the next name is looked up in the ordinary way again. A token that
  // was pushed back is not looked up anew.
  sc.onlyScope = -1;
  return token.code == code && token.klass != kUnknownClass;
}

void SkipSemicolons() {
  TokenRecord t;
  while (NextToken(t) && t.code == kSemicolon) {
  }
  // Also pushes back the end of the source, which NextToken then reports again.
  PushBack();
}

namespace {
void AfterError(int32_t number) {
  Scanner& sc = S();
  if (number == WFerrors::kCodeTableOverflow) {
    // From here on Scan returns only end tokens, which lets the parser's loops run out.
    sc.aborted = true;
    return;
  }
  if (sc.last.code == kSemicolon && sc.last.klass == kPunctuationClass) {
    // Skipping from here would run on to the ";" of the following statement and lose that
    // statement.
    sc.s.pushedBack = true;  // resume at the offending ";" itself
  } else {
    sc.s.state = 98;
  }
}
}  // namespace

void ErrorAt(int32_t line, int32_t column, int32_t number, int32_t extra) {
  // Keeps follow-up messages out of the list once the code table has overflowed.
  if (S().aborted) return;
  WFerrors::Add(number, extra, line, column);
  AfterError(number);
}

void ErrorAt(const TokenRecord& token, int32_t number, int32_t extra) {
  ErrorAt(token.line, token.column, number, extra);
}

// Uses the place the scanner has reached, which lies behind the last token.
void Error(int32_t number, int32_t extra) {
  const ScannerState& s = S().s;
  ErrorAt(s.line, static_cast<int32_t>(s.column), number, extra);
}

// Records the message without AfterError, so the parser carries on with the very next token.
void Report(const TokenRecord& token, int32_t number, int32_t extra) {
  if (S().aborted) return;
  WFerrors::Add(number, extra, token.line, token.column);
}

bool Aborted() { return S().aborted; }

int32_t CurrentLine() { return S().s.line; }

// The mode applies when a token is scanned, so it has to be set before the token it should affect
// is read. PushSource and PopSource do not change it.
void SetExpressionMode(bool on) { S().expression = on; }
bool ExpressionMode() { return S().expression; }

void PushSource(int32_t module, std::unique_ptr<LineSource> source, std::string file) {
  Scanner& sc = S();
  // The line view survives the move, because the source object itself stays where it is.
  sc.suspended.push_back(std::move(sc.s));
  sc.s = ScannerState{};
  sc.s.module = module;
  sc.s.owned = std::move(source);
  sc.s.source = sc.s.owned.get();
  sc.s.file = std::move(file);
  FirstLine(sc.s);
  WFerrors::SetSourceFile(sc.s.file);
  if (sc.status != nullptr) {
    sc.status("Importing " + std::string(WFsymbol::Name(module)) + "...");
  }
}

void PopSource() {
  Scanner& sc = S();
  if (sc.suspended.empty()) return;
  // Overwriting the state destroys the import's own source, and with it the lines that views
  // pointed into. Errors then have to be assigned to the importing file again.
  sc.s = std::move(sc.suspended.back());
  sc.suspended.pop_back();
  WFerrors::SetSourceFile(sc.s.file);
  if (sc.status != nullptr) {
    sc.status(sc.s.module != 0 ? "Importing " + std::string(WFsymbol::Name(sc.s.module)) + "..."
                               : std::string());
  }
}

const std::string& CurrentFile() { return S().s.file; }

void InstallStatusSink(StatusSink sink) { S().status = sink; }

}  // namespace WFlexer
