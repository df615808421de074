// A version block that asks for self-registration, for the test helpers:
// they link nothing of ours, so this is their only block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace testhelper {

struct Value {
  std::string_view name;
  std::string_view text;
};

inline constexpr Value kValues[] = {
    {"FileDescription", "Self-registering test file"},
    {"FileVersion", "1.0"},
    {"OLESelfRegister", ""},
};

constexpr size_t BlockSize() {
  size_t size = 8;
  for (const Value& v : kValues) size += 4 + v.name.size() + v.text.size();
  return size;
}

constexpr std::array<uint8_t, BlockSize()> BuildBlock() {
  std::array<uint8_t, BlockSize()> block{};
  size_t at = 0;
  auto u16 = [&](size_t v) {
    block[at++] = static_cast<uint8_t>(v & 0xFF);
    block[at++] = static_cast<uint8_t>(v >> 8);
  };
  auto bytes = [&](std::string_view s) {
    for (char c : s) block[at++] = static_cast<uint8_t>(c);
  };
  bytes("VRSN");
  u16(1);
  u16(std::size(kValues));
  for (const Value& v : kValues) {
    u16(v.name.size());
    bytes(v.name);
    u16(v.text.size());
    bytes(v.text);
  }
  return block;
}

}  // namespace testhelper
