// The tokens of the inspector's query scripts, read from the script
// window's text (its selection, or all of it) and from the files that
// "#include" names.
//
// Tokens: identifiers (a letter or '#', then letters, digits and '_'),
// numbers, strings in double or single quotes (on one line; the text
// without the quotes), "[class: name]" instances (the text keeps the
// brackets), "[any name]" bracketed names (an identifier whose text is
// the content; never taken as a keyword), and ".", ";", "(", ")". Blanks
// and line ends separate tokens; "//" starts a remark to the end of the
// line.
//
// Every file read is a source of its own on the include stack: a source
// gives its tokens to its end, where NextToken answers false until the
// caller pops it with EndInclude. A file already on the stack, or one
// more than kIncludeDepth deep, is refused, so a script cannot include
// itself for ever.
//
// A token longer than kTokenSize characters is an error rather than a
// different (cut) name or text; lines have no length limit. After an
// error the scanner is stopped until the next Attach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileIdentity.h"

namespace ScriptScanner {

enum TokenKind : int32_t {
  kIdentifier = 1,  // also directives and bracketed names
  kString = 2,
  kNumber = 3,
  kInstance = 4,
  kDot = 5,
  kSemicolon = 6,
  kOpen = 7,
  kClose = 8,
};

// Script errors and their warnings (ErrorText).
enum ErrorCode : int32_t {
  kNoSemicolon = -1,
  kIncludeName = -2,
  kInstanceFormat = -3,
  kUndefinedCharacter = -4,
  kRemark = -5,
  kOpenString = -6,
  kNoClose = -7,
  kNoModel = -8,
  kQueryName = -9,
  kTokenTooLong = -10,
  kIncludeCycle = -11,
  kIncludeTooDeep = -12,
  kTaskNameTooLong = -13,
};

inline constexpr size_t kTokenSize = 256;  // the longest token a script line holds; longer ones are cut
inline constexpr size_t kIncludeDepth = 16;  // include files open at once

struct Token {
  int32_t kind = 0;
  std::string text;
  bool bracketed = false;  // an identifier written "[...]"
  int32_t line = 0;        // where it starts, from 1
};

struct Source {
  std::string text;
  size_t position = 0;
  size_t end = 0;
  int32_t line = 1;
  std::string file;                  // empty: the script window
  platform::FileIdentity identity;   // of the file, for the cycle check
};

struct State {
  std::vector<Source> stack;  // the script, then the include files being read
  Token last;
  bool pushedBack = false;
  bool stopped = false;
  int32_t error = 0;          // the script error that stopped it, or 0
  int32_t errorLine = 0;
  std::string errorFile;
};

// Starts reading text from begin to end (no selection, begin == end: all
// of it). The line count starts at the line of begin.
void Attach(State& state, std::string_view text, size_t begin, size_t end);
// The next token; false at the end of the current source or after an error.
bool NextToken(State& state, Token& token);
// The last token is given again by the next NextToken.
void PushBack(State& state);

// Reads the file (a path in the programs' form) as a new source. False
// when the file is missing (nothing happens) or refused (a script error:
// already being read, or too deep).
bool Include(State& state, const std::string& path, bool& missing);
// Ends the innermost include file; reading goes on in the one before.
void EndInclude(State& state);
// Include files still open (0 while reading the script itself).
size_t IncludeDepth(const State& state);

// Stops the scanner with a script error at the line of the last token and
// shows its warning.
void Fail(State& state, int32_t code);
// The warning of a script error.
std::string_view ErrorText(int32_t code);

}  // namespace ScriptScanner
