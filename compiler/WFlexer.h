// The scanner: turns source lines into tokens. Lines come from a LineSource
// (a file's lines now, an editor window's lines later); imported modules'
// sources are read through a stack of suspended scanner states. Lines of any
// length are read; names are cut to 40 characters and literals longer than
// 255 characters are reported (the module file holds at most 255).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace WFlexer {

struct TokenRecord {
  int32_t klass = 0;   // 0, 1000, 2000, 3000, 4000, 5000; 0xFFFF unknown name; -1 end
  int32_t code = 0;    // token code; for a known symbol the symbol's code
  int32_t value = -1;  // symbol index, literal handle (0xFFFF empty string), or -1
  int32_t line = 0;    // line of the token's first character, from 0
  int32_t column = 0;  // column just after the token's first character (first = 1)
  uint8_t length = 0;  // the name of an identifier or variable, cut to 40
  char name[41] = {};
  std::string_view Name() const { return std::string_view(name, length); }
  bool Is(int32_t c) const { return code == c && klass != 0xFFFF; }
};

// A source of lines: each call gives the next line without its line end;
// the view stays valid until the next call. False when no line is left.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool NextLine(std::string_view& line) = 0;
};

// The lines of a text held in memory: split at LF, one CR before it dropped.
class TextLines : public LineSource {
 public:
  explicit TextLines(std::string text) : text_(std::move(text)) {}
  bool NextLine(std::string_view& line) override;

 private:
  std::string text_;
  size_t position_ = 0;
};

// Reads a whole file into TextLines; false when it cannot be read.
bool ReadFileLines(const std::string& path, std::unique_ptr<TextLines>& lines);

// Starts scanning the main source; file names it in messages.
void Start(LineSource& source, std::string_view file);
// Ends scanning and unwinds the stack of suspended sources.
void Stop();
// The pushed-back token if there is one, else the next token; false (and a
// token of class -1) at the end of the source.
bool NextToken(TokenRecord& token);
void PushBack();
// Reads a token and accepts it when its class or code equals code; else,
// when report is set, error 3 with extra code at the token.
bool Expect(TokenRecord& token, int32_t code, bool report = true);
// Like Expect, but names are looked up only in the given module's scope; a
// name not found there gives value -1.
bool ExpectInScope(TokenRecord& token, int32_t scope, int32_t code);
// Reads tokens while they are ";" and pushes back the first other one.
void SkipSemicolons();
// The last token delivered.
const TokenRecord& LastToken();

// Reports an error through the error list: at the token, or at the current
// position. Afterwards error 36 stops the token stream; any other error
// makes the scanner skip to the next ";" (or resume at the offending token
// when that was the ";" itself).
void Error(int32_t number, int32_t extra);
void ErrorAt(const TokenRecord& token, int32_t number, int32_t extra);
void ErrorAt(int32_t line, int32_t column, int32_t number, int32_t extra);
// Adds a message to the list without changing the scanner's state.
void Report(const TokenRecord& token, int32_t number, int32_t extra);
bool Aborted();

int32_t CurrentLine();
// In expression mode "*" is intersection, "-" minus, "/" divide and ":="
// one token.
void SetExpressionMode(bool on);
bool ExpressionMode();

// Suspends the current source and reads the imported module's source.
void PushSource(int32_t module, std::unique_ptr<LineSource> source, std::string file);
// Ends the imported source and resumes the suspended one where it stood.
void PopSource();
// The file of the source being read.
const std::string& CurrentFile();

// Status texts ("Importing M...") for a progress display; none by default.
using StatusSink = void (*)(std::string_view text);
void InstallStatusSink(StatusSink sink);

}  // namespace WFlexer
