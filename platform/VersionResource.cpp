/*
 * Packs the program's version texts into a block at build time, places it in a named section of
 * the program file, and finds such a block in an ELF file on disk by parsing its headers. The
 * block is "VRSN", a 16-bit 1, a 16-bit count, then for each value a name and a text, each after
 * its 16-bit length, low byte first. BuildBlock writes this layout and WalkBlock reads it, so they
 * must change together. ReadVersionBlock checks every offset and size against the file before
 * using it, then walks the whole block before handing it out.
 */
#include "platform/VersionResource.h"

#include <array>

#include "platform/File.h"
#include "platform/VersionValues.h"

namespace platform {
namespace {

struct Value {
  std::string_view name;
  std::string_view text;
};

constexpr Value kValues[] = {
    {"CompanyName", VARN_VERSION_COMPANY_NAME},
    {"FileDescription", VARN_VERSION_FILE_DESCRIPTION},
    {"FileVersion", VARN_VERSION_FILE_VERSION},
    {"LegalCopyright", VARN_VERSION_LEGAL_COPYRIGHT},
    {"ProductName", VARN_VERSION_PRODUCT_NAME},
    {"ProductVersion", VARN_VERSION_PRODUCT_VERSION},
};

constexpr size_t BlockSize() {
  // The 8 bytes are the mark, the 1 and the count; each value adds 4 for its two lengths.
  // "ProductName" with a text of 4 bytes takes 4 + 11 + 4 = 19.
  size_t size = 8;
  for (const Value& value : kValues) size += 4 + value.name.size() + value.text.size();
  return size;
}

template <size_t N>
constexpr void PutU16(std::array<uint8_t, N>& block, size_t& at, size_t value) {
  block[at++] = static_cast<uint8_t>(value & 0xFF);
  block[at++] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

template <size_t N>
constexpr void PutBytes(std::array<uint8_t, N>& block, size_t& at, std::string_view bytes) {
  for (char c : bytes) block[at++] = static_cast<uint8_t>(c);
}

// BlockSize must add up exactly what is written here: too small a sum would overrun the array, too
// large a one would leave zeros at the end.
constexpr std::array<uint8_t, BlockSize()> BuildBlock() {
  std::array<uint8_t, BlockSize()> block{};
  size_t at = 0;
  PutBytes(block, at, "VRSN");
  PutU16(block, at, 1);
  PutU16(block, at, std::size(kValues));
  for (const Value& value : kValues) {
    PutU16(block, at, value.name.size());
    PutBytes(block, at, value.name);
    PutU16(block, at, value.text.size());
    PutBytes(block, at, value.text);
  }
  return block;
}

// ReadVersionBlock refuses larger blocks, so a program carrying one could not be read back; the
// build stops instead.
static_assert(BlockSize() <= kMaxVersionBlock);

// Kept in its own section of the program file; `used` keeps it even where
// nothing else refers to it.
[[gnu::section(".varn_version"), gnu::used]] const std::array<uint8_t, BlockSize()> kOwnBlock =
    BuildBlock();

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift, so that the top one does not land in the sign bit of an
  // int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }

// True when [offset, offset + size) lies inside a file of fileSize bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // Written without offset + size, which could wrap: in a file of 100 bytes, offset 10 with size
  // 2^64 - 1 would sum to 9 and pass, while here the size is compared with 90.
  return offset <= fileSize && size <= fileSize - offset;
}

constexpr size_t kElfHeaderSize = 64;  // fixed by the 64-bit ELF format
constexpr size_t kSectionHeaderSize = 64;  // fixed by the 64-bit ELF format
constexpr uint32_t kStringTable = 3;  // SHT_STRTAB
constexpr uint32_t kNoBits = 8;       // SHT_NOBITS
constexpr uint64_t kMaxNameTable = 1 << 20;  // a larger section name table is taken for a damaged file, not read

struct Section {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
};

// The caller keeps index below the section count; there is no check here.
Section SectionAt(const std::vector<uint8_t>& headers, size_t index) {
  const uint8_t* p = headers.data() + index * kSectionHeaderSize;
  return Section{U32(p), U32(p + 4), U64(p + 24), U64(p + 32)};
}

// Missing means that the walk reached the end with every bound in order, which is the good outcome
// when no name was given.
enum class Walk { Found, Missing, Malformed };

// Walks the block's values looking for name (every value's bounds are
// checked on the way; with name nullptr the whole block is checked).
Walk WalkBlock(std::span<const uint8_t> block, const std::string_view* name,
               std::string_view& text) {
  if (block.size() < 8 || block[0] != 'V' || block[1] != 'R' || block[2] != 'S' ||
      block[3] != 'N' || U16(block.data() + 4) != 1) {
    return Walk::Malformed;
  }
  // The views point into the block without copying, so a text found is valid only as long as the
  // block's bytes are.
  auto chars = [&](size_t from, size_t n) {
    return std::string_view(reinterpret_cast<const char*>(block.data()) + from, n);
  };
  size_t count = U16(block.data() + 6);
  size_t at = 8;
  for (size_t i = 0; i < count; ++i) {
    // at never passes the end of the block, so this subtraction cannot wrap below zero.
    if (block.size() - at < 2) return Walk::Malformed;
    size_t nameLength = U16(block.data() + at);
    at += 2;
    // The extra 2 covers the text length behind the name. With 10 bytes left, a name of 9 needs 11
    // and is malformed.
    if (block.size() - at < nameLength + 2) return Walk::Malformed;
    std::string_view entryName = chars(at, nameLength);
    at += nameLength;
    size_t textLength = U16(block.data() + at);
    at += 2;
    if (block.size() - at < textLength) return Walk::Malformed;
    // The first of several equal names wins, and the values after it are not checked.
    if (name != nullptr && entryName == *name) {
      text = chars(at, textLength);
      return Walk::Found;
    }
    at += textLength;
  }
  return Walk::Missing;
}

}  // namespace

std::span<const uint8_t> OwnVersionBlock() { return kOwnBlock; }

bool FindVersionValue(std::span<const uint8_t> block, std::string_view name,
                      std::string_view& text) {
  return WalkBlock(block, &name, text) == Walk::Found;
}

bool ReadVersionBlock(const std::string& path, std::vector<uint8_t>& block) {
  // Cleared first, and again after a failed read or check, so that false leaves the block empty.
  block.clear();
  File file;
  if (!file.Open(path, OpenMode::Read)) return false;
  int64_t signedSize = file.Size();
  if (signedSize < static_cast<int64_t>(kElfHeaderSize)) return false;
  auto fileSize = static_cast<uint64_t>(signedSize);

  uint8_t header[kElfHeaderSize];
  if (!file.ReadAt(0, header, sizeof header)) return false;
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F' ||
      header[4] != 2 /* 64-bit */ || header[5] != 1 /* little-endian */ || header[6] != 1) {
    return false;
  }
  uint64_t sectionsAt = U64(header + 0x28);
  uint16_t entrySize = U16(header + 0x3A);
  uint16_t count = U16(header + 0x3C);
  uint16_t namesIndex = U16(header + 0x3E);
  // No sections, extended numbering (count 0 or index 0xFFFF) or an odd
  // header size: no block to be found here.
  if (count == 0 || entrySize != kSectionHeaderSize || namesIndex >= count) return false;
  if (!Inside(sectionsAt, uint64_t{count} * kSectionHeaderSize, fileSize)) return false;

  // count has 16 bits, so this is at most 65535 * 64 = 4194240 bytes, already known to lie inside
  // the file.
  std::vector<uint8_t> headers(size_t{count} * kSectionHeaderSize);
  if (!file.ReadAt(sectionsAt, headers.data(), headers.size())) return false;

  Section names = SectionAt(headers, namesIndex);
  if (names.type != kStringTable || names.size > kMaxNameTable ||
      !Inside(names.offset, names.size, fileSize)) {
    return false;
  }
  std::vector<char> nameTable(names.size);
  if (names.size > 0 && !file.ReadAt(names.offset, nameTable.data(), nameTable.size())) {
    return false;
  }

  for (size_t i = 0; i < count; ++i) {
    Section section = SectionAt(headers, i);
    // A name offset outside the table rules out only this section; the search goes on.
    if (section.name >= nameTable.size()) continue;
    std::string_view rest(nameTable.data() + section.name, nameTable.size() - section.name);
    size_t end = rest.find('\0');
    // The comparison runs up to the terminating zero, so a longer name that merely begins the same
    // does not match.
    if (end == std::string_view::npos || rest.substr(0, end) != kVersionSection) continue;
    // A SHT_NOBITS section has no bytes in the file to read. The first section with the right name
    // decides: if it is unusable, no later one is tried.
    if (section.type == kNoBits || section.size > kMaxVersionBlock ||
        !Inside(section.offset, section.size, fileSize)) {
      return false;
    }
    block.resize(section.size);
    if (section.size > 0 && !file.ReadAt(section.offset, block.data(), block.size())) {
      block.clear();
      return false;
    }
    std::string_view unused;
    if (WalkBlock(block, nullptr, unused) == Walk::Malformed) {
      block.clear();
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace platform
