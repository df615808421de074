/*
 * Turns script text into tokens, one per NextToken call, read from the source on top of a stack.
 * Attach comes first, as NextToken answers false while the stack is empty. Include pushes a file
 * and EndInclude pops it; each source keeps its own position and line, so the including text goes
 * on where it stopped. State::last ties the steps together: Scan stores the token there, PushBack
 * has it given again, and Fail takes the error line from it. False from NextToken means either the
 * end of a source or an error; stopped tells them apart.
 */
#include "inspector/core/ScriptScanner.h"

#include "platform/File.h"
#include "platform/Path.h"
#include "winframe/Alert.h"

namespace ScriptScanner {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Steps over one line end ("\r\n", "\n" or "\r") at the position.
void SkipLineEnd(Source& source) {
  // Bounded by end, not by the text: a selection that ends between "\r" and "\n" counts the "\r"
  // as a whole line end.
  if (source.text[source.position] == '\r' && source.position + 1 < source.end &&
      source.text[source.position + 1] == '\n') {
    ++source.position;
  }
  ++source.position;
  ++source.line;
}

bool ReadFile(const std::string& path, std::string& text) {
  platform::File file;
  if (!file.Open(platform::ResolvePath(path), platform::OpenMode::Read)) return false;
  int64_t size = file.Size();
  if (size < 0) return false;
  text.resize(static_cast<size_t>(size));
  // An empty file succeeds without a read and becomes a source that ends at once.
  return size == 0 || file.ReadAt(0, text.data(), text.size());
}

// Skips blanks, line ends and remarks, then reads one token. At the end of the source it returns
// false with stopped still unset; the other false returns follow a Fail.
bool Scan(State& state, Source& s, Token& token) {
  token = Token{};
  for (;;) {
    while (s.position < s.end && (s.text[s.position] == ' ' || s.text[s.position] == '\t')) ++s.position;
    if (s.position >= s.end) return false;
    char c = s.text[s.position];
    if (IsLineEnd(c)) {
      SkipLineEnd(s);
      continue;
    }
    if (c != '/') break;
    token.line = s.line;
    // Fail reads its line from state.last, so the line must be stored before the check for the
    // second "/".
    state.last = token;
    if (s.position + 1 >= s.end || s.text[s.position + 1] != '/') {
      Fail(state, kRemark);
      return false;
    }
    while (s.position < s.end && !IsLineEnd(s.text[s.position])) ++s.position;
  }
  token.line = s.line;
  // Stored before the body is read, so an unterminated string or instance is reported at its own
  // line, not at the previous token's.
  state.last = token;
  char c = s.text[s.position++];
  if (c == '.' || c == ';' || c == '(' || c == ')') token.text.push_back(c);
  switch (c) {
    case '.': token.kind = kDot; break;
    case ';': token.kind = kSemicolon; break;
    case '(': token.kind = kOpen; break;
    case ')': token.kind = kClose; break;
    case '"':
    case '\'':
      token.kind = kString;
      for (;;) {
        if (s.position >= s.end || IsLineEnd(s.text[s.position])) {
          Fail(state, kOpenString);
          return false;
        }
        char next = s.text[s.position++];
        // Only the quote that opened the string closes it: "it's" in double quotes keeps its
        // apostrophe. There is no escape character.
        if (next == c) break;
        token.text.push_back(next);
      }
      break;
    case '[': {
      bool instance = false;
      token.text.push_back('[');
      for (;;) {
        if (s.position >= s.end || IsLineEnd(s.text[s.position])) {
          Fail(state, kInstanceFormat);
          return false;
        }
        char next = s.text[s.position++];
        // A colon anywhere before the first "]" makes it an instance.
        if (next == ':') instance = true;
        token.text.push_back(next);
        if (next == ']') break;
      }
      if (instance) {
        token.kind = kInstance;
      } else {
        token.kind = kIdentifier;
        token.bracketed = true;
        // Drops both brackets: "[model]" has 7 characters, so 5 are kept from index 1. "[]" gives
        // an empty name.
        token.text = token.text.substr(1, token.text.size() - 2);
      }
      break;
    }
    default:
      if (IsLetter(c) || c == '#') {
        token.kind = kIdentifier;
        token.text.push_back(c);
        while (s.position < s.end && (IsLetter(s.text[s.position]) || IsDigit(s.text[s.position]) ||
                                      s.text[s.position] == '_')) {
          token.text.push_back(s.text[s.position++]);
        }
      } else if (IsDigit(c)) {
        // Digits only, with no sign or fraction: "12ab" gives the number 12, then the identifier
        // ab.
        token.kind = kNumber;
        token.text.push_back(c);
        while (s.position < s.end && IsDigit(s.text[s.position])) {
          token.text.push_back(s.text[s.position++]);
        }
      } else {
        Fail(state, kUndefinedCharacter);
        return false;
      }
  }
  // Checked once the token is whole, so that the error names its line.
  if (token.text.size() > kTokenSize) {
    Fail(state, kTokenTooLong);
    return false;
  }
  state.last = token;
  return true;
}

}  // namespace

void Attach(State& state, std::string_view text, size_t begin, size_t end) {
  state = State{};
  if (end > text.size()) end = text.size();
  if (begin >= end) {
    begin = 0;
    end = text.size();
  }
  Source source;
  source.text.assign(text);
  source.position = begin;
  source.end = end;
  for (size_t i = 0; i < begin; ++i) {
    // A "\r\n" pair is counted at its "\n". If begin falls between the two, the pair is not
    // counted here but when Scan steps over the "\n".
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++source.line;
  }
  state.stack.push_back(std::move(source));
}

bool NextToken(State& state, Token& token) {
  if (state.stopped || state.stack.empty()) return false;
  if (state.pushedBack) {
    state.pushedBack = false;
    token = state.last;
    return true;
  }
  return Scan(state, state.stack.back(), token);
}

void PushBack(State& state) {
  // Only one token can be given back, since state.last holds just the latest.
  if (!state.stopped) state.pushedBack = true;
}

bool Include(State& state, const std::string& path, bool& missing) {
  missing = false;
  Source source;
  // Both steps fill a local source, so a missing file leaves the state untouched and the caller
  // can go on.
  if (!platform::GetFileIdentity(path, source.identity) || !ReadFile(path, source.text)) {
    missing = true;
    return false;
  }
  for (const Source& open : state.stack) {
    // The script window has an empty file name and no identity to compare, so it is passed over.
    if (!open.file.empty() && open.identity == source.identity) {
      Fail(state, kIncludeCycle);
      return false;
    }
  }
  // With 16 include files open, a 17th is refused; the script itself does not count.
  if (IncludeDepth(state) >= kIncludeDepth) {
    Fail(state, kIncludeTooDeep);
    return false;
  }
  source.end = source.text.size();
  source.file = path;
  // Growing the stack may move its sources, so no reference to one may be kept across this call.
  state.stack.push_back(std::move(source));
  // A token pushed back before the include is dropped, or it would come out as the new file's
  // first.
  state.pushedBack = false;
  return true;
}

void EndInclude(State& state) {
  // The script itself stays on the stack, so a surplus call does nothing.
  if (state.stack.size() > 1) state.stack.pop_back();
}

size_t IncludeDepth(const State& state) { return state.stack.empty() ? 0 : state.stack.size() - 1; }

void Fail(State& state, int32_t code) {
  // The first error wins: later ones neither replace its code and line nor show a second warning.
  if (state.stopped) return;
  state.stopped = true;
  state.error = code;
  state.errorLine = state.last.line;
  state.errorFile = state.stack.empty() ? std::string() : state.stack.back().file;
  std::string text(ErrorText(code));
  text += "||Line " + std::to_string(state.errorLine);
  if (!state.errorFile.empty()) text += " of " + state.errorFile;
  Alert::Warning(text);
}

std::string_view ErrorText(int32_t code) {
  switch (code) {
    case kNoSemicolon: return "Each statement must be terminated by a semicolon (;)!";
    case kIncludeName: return "#include must be followed by a filename between quotes!";
    case kInstanceFormat: return "The format of an instance is [class: name]!";
    case kUndefinedCharacter: return "undefined character!";
    case kRemark: return "Remarks must start with //";
    case kOpenString: return "String not terminated!";
    case kNoClose: return ") expected!";
    case kNoModel: return "Model is not opened!";
    case kQueryName: return "#query must be followed by a name between quotes!";
    case kTokenTooLong: return "A name, number or text of a script may have at most 256 characters!";
    case kIncludeCycle: return "#include names a file that is already being read!";
    case kIncludeTooDeep: return "#include files are nested too deeply!";
    case kTaskNameTooLong: return "A module or task name may have at most 40 characters!";
    default: return "Unknown Exception";
  }
}

}  // namespace ScriptScanner
