// Names compared ignoring case as the programs compare them: the letters
// of Windows-1252 that the code page has in both cases.
#pragma once

#include <cstdint>

namespace platform {

// The upper-case form of a Windows-1252 byte; other bytes stay.
inline char FoldNameByte(char c) {
  auto b = static_cast<uint8_t>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A: return static_cast<char>(0x8A);
    case 0x9C: return static_cast<char>(0x8C);
    case 0x9E: return static_cast<char>(0x8E);
    case 0xFF: return static_cast<char>(0x9F);
    default: return c;
  }
}

}  // namespace platform
