/*
 * Fetches named strings from version blocks, either the running program's own or one that
 * ReadBlock loaded from a file, through the platform layer, and copies them into caller buffers.
 */
#include "foundation/VersionInfo.h"

#include <cstring>
#include <string>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "platform/VersionResource.h"

namespace VersionInfo {

bool BlockValue(char* characters, size_t size, std::span<const uint8_t> block,
                std::string_view name) {
  std::string_view value;
  if (size == 0 || !platform::FindVersionValue(block, Text::Chars(name), value)) return false;
  // With size 8 a value of 10 characters is cut to 7 and the terminator lands at index 7; size 0
  // was refused above, so size - 1 cannot wrap.
  size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(characters, value.data(), n);
  characters[n] = '\0';
  return true;
}

bool GetValue(char* characters, size_t size, std::string_view name) {
  return BlockValue(characters, size, platform::OwnVersionBlock(), name);
}

bool ReadBlock(std::vector<uint8_t>& block, std::string_view fileName) {
  std::string path(Text::Chars(fileName));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return platform::ReadVersionBlock(path, block);
}

void AppendNewText(std::string_view characters, ListRec* list) {
  List::Append(list, Text::FromString(Text::Chars(characters)));
}

}  // namespace VersionInfo
