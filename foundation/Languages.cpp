/*
 * Translates between language numbers, codes and names through one constant table, where a number
 * is the table index plus one.
 */
#include "foundation/Languages.h"

#include "foundation/Cp1252.h"

namespace Languages {
namespace {

struct Language {
  const char* code;
  const char* name;
};

// The position is the number: "da" is 1 and "sv" is 15, so reordering rows renumbers languages.
// Codes must stay in lower case, since Find lowers only its argument.
constexpr Language kTable[kCount] = {
    {"da", "Danish"}, {"de", "German"},    {"nl", "Dutch"},     {"en", "English"},
    {"eo", "Esperanto"}, {"fi", "Finnish"}, {"fr", "French"},  {"fy", "Frisian"},
    {"is", "Icelandic"}, {"it", "Italian"}, {"la", "Latin"},   {"no", "Norwegian"},
    {"es", "Spanish"}, {"pt", "Portuguese"}, {"sv", "Swedish"},
};

}  // namespace

std::string_view Code(int32_t number) {
  return number >= 1 && number <= kCount ? kTable[number - 1].code : std::string_view();
}

std::string_view Name(int32_t number) {
  return number >= 1 && number <= kCount ? kTable[number - 1].name : std::string_view();
}

int32_t Find(std::string_view code) {
  // This check also keeps the two index reads below within the code.
  if (code.size() != 2) return 0;
  for (int32_t i = 0; i < kCount; ++i) {
    if (Cp1252::Lower(code[0]) == kTable[i].code[0] && Cp1252::Lower(code[1]) == kTable[i].code[1]) {
      return i + 1;
    }
  }
  return 0;
}

}  // namespace Languages
