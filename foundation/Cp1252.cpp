#include "foundation/Cp1252.h"

namespace Cp1252 {
namespace {

constexpr Tables Build() {
  Tables t{};
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<uint8_t>(c);
    t.lower[c] = static_cast<uint8_t>(c);
    t.letter[c] = false;
  }
  auto pair = [&t](int lowerCase, int upperCase) {
    t.upper[lowerCase] = static_cast<uint8_t>(upperCase);
    t.lower[upperCase] = static_cast<uint8_t>(lowerCase);
    t.letter[lowerCase] = true;
    t.letter[upperCase] = true;
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
  // Latin-1 letters: 0xE0..0xFE map to 0xC0..0xDE, except the division sign.
  for (int c = 0xE0; c <= 0xFE; ++c) {
    if (c != 0xF7) pair(c, c - 0x20);
  }
  pair(0x9A, 0x8A);  // s caron
  pair(0x9C, 0x8C);  // oe ligature
  pair(0x9E, 0x8E);  // z caron
  pair(0xFF, 0x9F);  // y diaeresis
  // Letters without a one-byte case partner: f hook, modifier circumflex,
  // feminine and masculine ordinals, micro sign, sharp s.
  for (int c : {0x83, 0x88, 0xAA, 0xB5, 0xBA, 0xDF}) t.letter[c] = true;
  return t;
}

}  // namespace

constexpr Tables kBuilt = Build();
const Tables kTables = kBuilt;

}  // namespace Cp1252
