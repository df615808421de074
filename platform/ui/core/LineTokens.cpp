/*
 * Splits a line in one left-to-right pass: bare words are copied as they stand, while quoted texts
 * lose their quotes and have their escapes resolved on the way.
 */
#include "platform/ui/core/LineTokens.h"

#include <utility>

namespace ui::core {

bool Tokenize(std::string_view line, std::vector<Token>& out, bool escapes) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == ';') break;
    Token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i];
        if (d == '"') {
          // Must be tested before the quote is taken as the closing one: "a""b" gives the single
          // token a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            t.text += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (escapes && d == '\\' && i + 1 < line.size()) {
          char e = line[i + 1];
          if (e == 't' || e == 'n' || e == '\\') {
            t.text += e == 't' ? '\t' : e == 'n' ? '\n' : '\\';
            i += 2;
            continue;
          }
        }
        t.text += d;
        ++i;
      }
      if (!closed) return false;
    } else {
      // A quote inside a bare word is an ordinary character, so ab"c" stays one token with quoted
      // false.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ';') {
        t.text += line[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return true;
}

}  // namespace ui::core
