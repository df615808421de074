// The words of a line of the window core's text files (resource files and
// answer scripts): words are separated by blanks, a text in double quotes
// may hold "" for a quote, and ';' outside a text starts a comment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ui::core {

struct Token {
  std::string text;
  bool quoted = false;
};

// The tokens of one line; false for a text without its closing quote. With
// escapes, \t, \n and \\ in a text stand for a tab, a line break and a
// backslash.
bool Tokenize(std::string_view line, std::vector<Token>& out, bool escapes);

}  // namespace ui::core
