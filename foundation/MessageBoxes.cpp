/*
 * Shows warnings and yes/no questions under one title and owner window, both kept in a State for
 * the process. Warning and Ask go straight to Show, which reads title and owner anew for each box;
 * ShowWarning and ShowQuestion first expand the line breaks in a copy of the text.
 */
#include "foundation/MessageBoxes.h"

#include "foundation/Text.h"
#include "platform/MessageBox.h"

namespace MessageBoxes {
namespace {

struct State {
  std::string title;
  uint32_t owner = 0;
};

State& Module() {
  // Lives for the process: the handler and texts installed at start.
  static State state;
  return state;
}

platform::BoxAnswer Show(platform::BoxKind kind, std::string_view characters) {
  platform::MessageBoxRequest request;
  request.kind = kind;
  request.title = Module().title;
  request.text = Text::Chars(characters);
  request.owner = Module().owner;
  return platform::ShowMessageBox(request);
}

}  // namespace

void SetTitle(std::string_view title) { Module().title = Text::Chars(title); }
const std::string& Title() { return Module().title; }
void SetOwner(uint32_t window) { Module().owner = window; }
uint32_t Owner() { return Module().owner; }

void ExpandBreaks(char* characters, size_t size) {
  // Looks at i + 1 only while it is inside size, and steps over both characters of a replaced
  // pair, so "a|||b" becomes "a", CR, LF, "|b".
  for (size_t i = 0; i + 1 < size && characters[i] != '\0'; ++i) {
    if (characters[i] == '|' && characters[i + 1] == '|') {
      characters[i] = '\r';
      characters[++i] = '\n';
    }
  }
}

void ExpandBreaks(std::string& characters) {
  ExpandBreaks(characters.data(), characters.size());
}

void ShowWarning(std::string_view characters) {
  std::string text(Text::Chars(characters));
  ExpandBreaks(text);
  Warning(text);
}

bool ShowQuestion(std::string_view characters) {
  std::string text(Text::Chars(characters));
  ExpandBreaks(text);
  return Ask(text);
}

void Warning(std::string_view characters) { Show(platform::BoxKind::Warning, characters); }

bool Ask(std::string_view characters) {
  // Any answer other than Yes counts as no.
  return Show(platform::BoxKind::Question, characters) == platform::BoxAnswer::Yes;
}

}  // namespace MessageBoxes
