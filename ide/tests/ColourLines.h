// Lines of KDL source for checking how lines are coloured: every kind of
// token and separator, and names that the kept colours of words confuse
// easily (names that differ in the middle only, of every length around a
// word's eight key bytes, more of them than there are slots).
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace wftest {

inline std::vector<std::string> ColourLines() {
  std::vector<std::string> lines = {
      "", " ", "  ", "\t", "/", "//", "///", "a//b", "a / / b", "x:=//", "x := 1 //", "'open", "\"a\" 'b'", "'a''b'",
      "\\IFDEBUG x", "\\", "\t\tIF x THEN", "a/ /b // c", "@db.topNode", "NIL", "nil", "Nil", "SELECTED", "SELECX",
      "topNodeClass", "topNodeClasz", "isSubclassOf", "isSubclaszOf", "ABCDEFGHIJ ABCDXFGHIJ ABCDEFGHIJ",
      "Walk12 Walk32 Walk12 Walk32",
      "NODECLASS NODEXLASS NODECLASS NODEXLASS", "topNodeClass topNoXeClass topNodeClass topNoXeClass", "abcdefghijklmnopqrstuvw abcdefghijklmnopqrstuvwx abcdefghijklmnopqrstuvw",
      "# : . , ? ( ) ; = + - * / @", "x\xe9y \xff", "MODULE CLIENT TASK BEGIN END DEFINE FOREACH IN DO ENDFOR"};
  static const char* kWords[] = {"SELECT", "NODE", "FROM", "topNode", "WHERE", "NAME", "MATCHES", "IF", "THEN",
                                 "ELSIF", "ENDIF", "RAISE", "EXISTS", "LINK", "checking", "on", "debug", "$text",
                                 "%class", "?node", "`temp", "'str'", "\"str\"", "\\ENDIF", "1001", "x", "ab"};
  static const char* kSeparators[] = {" ", "  ", "; ", " := ", ".", "(", ")", ", ", "\t", " // ", "/", "-", "@"};
  uint32_t seed = 38;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    for (uint32_t w = 0, count = next(9); w < count; ++w) {
      if (w > 0 || next(3) == 0) line += kSeparators[next(std::size(kSeparators))];
      if (next(2) == 0) {
        line += kWords[next(std::size(kWords))];
      } else {  // a name of 1 to 30 characters, most differing in one place only
        std::string name(1 + next(30), 'N');
        name[next(static_cast<uint32_t>(name.size()))] = static_cast<char>('a' + next(26));
        line += name;
      }
    }
    lines.push_back(line);
  }
  return lines;
}


}  // namespace wftest
