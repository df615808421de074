/*
 * Checks that a version block, a list of names and texts, is read correctly from the running
 * program and from ELF files, and that damaged input is refused. Block makes the bytes of a block,
 * BuildElf wraps them in a minimal ELF file, and the table of cases alters such a file before
 * ReadVersionBlock reads it from a scratch folder. Where objcopy is installed it serves as a
 * second, independent reader. The offsets in the table follow the layout BuildElf produces, so the
 * two must be changed together.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/VersionResource.h"
#include "platform/VersionValues.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::ScratchFolder;

// Stores the value in place, lowest byte first, as a little-endian file needs: 62 with width 2
// becomes 3E 00. The vector must already reach past the last byte written.
void Put(Bytes& b, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds an 8-byte header with the layout number at offset 4 and the count at offset 6, then a
// two-byte length and the bytes for each name and each text. Just the low byte of a length is
// filled, so names and texts must stay below 256 bytes. {"FileVersion", "9.8"} takes 8 + 2 + 11 +
// 2 + 3 = 26 bytes.
Bytes Block(std::initializer_list<std::pair<std::string, std::string>> values) {
  Bytes b = {'V', 'R', 'S', 'N', 1, 0, static_cast<uint8_t>(values.size()), 0};
  for (const auto& [name, text] : values) {
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(static_cast<uint8_t>(text.size()));
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
  }
  return b;
}

// A small relocatable ELF file: header, section names, the block, then the
// section headers (null, .shstrtab, .varn_version).
struct Elf {
  Bytes bytes;
  size_t namesAt = 64;
  size_t blockAt = 0;
  size_t headersAt = 0;
  size_t Header(size_t index) const { return headersAt + 64 * index; }
};

Elf BuildElf(const Bytes& block) {
  // The explicit length of 25 keeps the zero bytes inside the literal, which would otherwise end
  // the string at once. The name .shstrtab starts at offset 1 and .varn_version at 11; the section
  // headers below refer to them by these offsets.
  static const std::string names("\0.shstrtab\0.varn_version\0", 25);
  Elf elf;
  elf.blockAt = elf.namesAt + names.size();
  // Rounds up to a multiple of 8 for the section headers. With a block of 26 bytes the block
  // starts at 64 + 25 = 89 and ends at 115, so the headers start at 120 and the file has 120 + 3 *
  // 64 = 312 bytes.
  elf.headersAt = (elf.blockAt + block.size() + 7) & ~size_t{7};
  elf.bytes.assign(elf.headersAt + 3 * 64, 0);
  Bytes& b = elf.bytes;
  const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  std::copy(std::begin(ident), std::end(ident), b.begin());
  Put(b, 16, 1, 2);   // relocatable
  Put(b, 18, 62, 2);  // x86-64
  Put(b, 20, 1, 4);
  // The fields from here on say where the section headers start, how large the ELF header and one
  // section header are, that there are 3 of the latter, and that number 1 holds the section names.
  Put(b, 40, elf.headersAt, 8);
  Put(b, 52, 64, 2);
  Put(b, 58, 64, 2);
  Put(b, 60, 3, 2);
  Put(b, 62, 1, 2);
  std::copy(names.begin(), names.end(), b.begin() + static_cast<long>(elf.namesAt));
  std::copy(block.begin(), block.end(), b.begin() + static_cast<long>(elf.blockAt));
  // Header 0 is left all zero, as ELF requires for the null section.
  size_t h = elf.Header(1);
  Put(b, h + 0, 1, 4);
  Put(b, h + 4, 3, 4);  // string table
  Put(b, h + 24, elf.namesAt, 8);
  Put(b, h + 32, names.size(), 8);
  Put(b, h + 48, 1, 8);
  h = elf.Header(2);
  Put(b, h + 0, 11, 4);
  Put(b, h + 4, 1, 4);  // program data
  Put(b, h + 8, 2, 8);  // allocated
  Put(b, h + 24, elf.blockAt, 8);
  Put(b, h + 32, block.size(), 8);
  Put(b, h + 48, 1, 8);
  return elf;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // anything reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Value(std::span<const uint8_t> block, std::string_view name) {
  std::string_view text;
  return platform::FindVersionValue(block, name, text) ? std::string(text) : "<none>";
}

TEST(VersionResource, OwnBlockHoldsTheBuildValues) {
  auto own = platform::OwnVersionBlock();
  EXPECT_EQ(Value(own, "FileVersion"), VARN_VERSION_FILE_VERSION);
  EXPECT_EQ(Value(own, "ProductVersion"), VARN_VERSION_PRODUCT_VERSION);
  EXPECT_EQ(Value(own, "ProductName"), "VARN");
  EXPECT_EQ(Value(own, "FileDescription"), VARN_VERSION_FILE_DESCRIPTION);
  EXPECT_EQ(Value(own, "CompanyName"), VARN_VERSION_COMPANY_NAME);
  EXPECT_EQ(Value(own, "LegalCopyright"), VARN_VERSION_LEGAL_COPYRIGHT);
  EXPECT_EQ(Value(own, "Comments"), "<none>");
  // Unlike setting names, value names are matched with their case.
  EXPECT_EQ(Value(own, "fileversion"), "<none>");
}

TEST(VersionResource, ReadsTheBlockOfAProgramFile) {
  Bytes block;
  ASSERT_TRUE(platform::ReadVersionBlock("/proc/self/exe", block));
  auto own = platform::OwnVersionBlock();
  EXPECT_EQ(block, Bytes(own.begin(), own.end()));

  // objcopy, reading the same file, finds the same section contents.
  ScratchFolder folder;
  ASSERT_TRUE(folder.Ok());
  if (!Shell("command -v objcopy")) GTEST_SKIP() << "objcopy is not installed";
  // The link is resolved here because /proc/self/exe, opened by objcopy, would mean objcopy
  // itself.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  // The extra output file matters: without one objcopy would write its result back over the input,
  // which is this running program.
  ASSERT_TRUE(Shell("objcopy --dump-section .varn_version=" + (folder / "dumped") + " " + self +
                    " " + (folder / "copy")));
  EXPECT_EQ(ReadBytes(folder / "dumped"), block);

  // A program built elsewhere, given a block by objcopy.
  Bytes other = Block({{"FileDescription", "Other program"}, {"FileVersion", "1.2.3"}});
  WriteBytes(folder / "block", other);
  ASSERT_TRUE(Shell("objcopy --add-section .varn_version=" + (folder / "block") + " /bin/true " +
                  (folder / "true-with-block")));
  ASSERT_TRUE(platform::ReadVersionBlock(folder / "true-with-block", block));
  EXPECT_EQ(Value(block, "FileDescription"), "Other program");
  EXPECT_EQ(Value(block, "FileVersion"), "1.2.3");
  // The vector still holds the block of the previous read, so a failed read must also empty it.
  EXPECT_FALSE(platform::ReadVersionBlock("/bin/true", block));
  EXPECT_TRUE(block.empty());
}

TEST(VersionResource, RefusesMalformedFiles) {
  const Bytes good = Block({{"FileVersion", "9.8"}});
  struct Case {
    const char* what;
    std::function<void(Elf&)> change;
    bool found;
  };
  // The unchanged file comes first and must be accepted, which shows that the later refusals come
  // from the change made. The wrapping cases pick numbers whose sum overflows into the file: a
  // header offset of 2^64 - 101 plus 192 bytes of headers gives 91, which a plain comparison with
  // the file size of 312 would accept. Name offset 25 is just past the 25 bytes of names, and a
  // size of 24 cuts off the last terminating zero.
  const Case cases[] = {
      {"well formed", [](Elf&) {}, true},
      {"too short for a header", [](Elf& e) { e.bytes.resize(63); }, false},
      {"not ELF", [](Elf& e) { e.bytes[1] = 'X'; }, false},
      {"32-bit", [](Elf& e) { e.bytes[4] = 1; }, false},
      {"big-endian", [](Elf& e) { e.bytes[5] = 2; }, false},
      {"no sections", [](Elf& e) { Put(e.bytes, 60, 0, 2); }, false},
      {"odd header size", [](Elf& e) { Put(e.bytes, 58, 56, 2); }, false},
      {"names index out of range", [](Elf& e) { Put(e.bytes, 62, 3, 2); }, false},
      {"headers past the end", [](Elf& e) { e.bytes.resize(e.bytes.size() - 1); }, false},
      {"headers far past the end", [](Elf& e) { Put(e.bytes, 40, ~uint64_t{0} - 100, 8); }, false},
      {"names not a string table", [](Elf& e) { Put(e.bytes, e.Header(1) + 4, 1, 4); }, false},
      {"names past the end", [](Elf& e) { Put(e.bytes, e.Header(1) + 32, e.bytes.size(), 8); }, false},
      {"names offset wraps", [](Elf& e) { Put(e.bytes, e.Header(1) + 24, ~uint64_t{0}, 8); }, false},
      {"name offset past the names", [](Elf& e) { Put(e.bytes, e.Header(2), 25, 4); }, false},
      {"name without its end", [](Elf& e) { Put(e.bytes, e.Header(1) + 32, 24, 8); }, false},
      {"block past the end", [](Elf& e) { Put(e.bytes, e.Header(2) + 24, e.bytes.size() - 4, 8); }, false},
      {"block size wraps", [](Elf& e) { Put(e.bytes, e.Header(2) + 32, ~uint64_t{0}, 8); }, false},
      {"block too large", [](Elf& e) { Put(e.bytes, e.Header(2) + 32, 65537, 8); }, false},
      {"block without bytes in the file", [](Elf& e) { Put(e.bytes, e.Header(2) + 4, 8, 4); }, false},
      {"block not a version block", [](Elf& e) { e.bytes[e.blockAt] = 'X'; }, false},
      {"value running past the block", [](Elf& e) { e.bytes[e.blockAt + 8] = 200; }, false},
  };
  ScratchFolder folder;
  ASSERT_TRUE(folder.Ok());
  for (const Case& c : cases) {
    // Built anew for each case, so that changes do not add up.
    Elf elf = BuildElf(good);
    c.change(elf);
    WriteBytes(folder / "file", elf.bytes);
    Bytes block;
    EXPECT_EQ(platform::ReadVersionBlock(folder / "file", block), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(block, good);
      if (Shell("command -v objcopy")) {  // the test's file is a proper ELF file
        ASSERT_TRUE(Shell("objcopy --dump-section .varn_version=" + (folder / "dumped") + " " +
                        (folder / "file") + " " + (folder / "copy")));
        EXPECT_EQ(ReadBytes(folder / "dumped"), good);
      }
    } else {
      EXPECT_TRUE(block.empty()) << c.what;
    }
  }
  Bytes block;
  EXPECT_FALSE(platform::ReadVersionBlock(folder / "absent", block));
}

TEST(VersionResource, FindsValuesOnlyInWellFormedBlocks) {
  // The empty text in the middle checks that a length of 0 does not stop the search before B.
  Bytes block = Block({{"A", "first"}, {"Empty", ""}, {"B", "second"}});
  EXPECT_EQ(Value(block, "A"), "first");
  EXPECT_EQ(Value(block, "B"), "second");
  EXPECT_EQ(Value(block, "Empty"), "");
  EXPECT_EQ(Value(block, "C"), "<none>");

  Bytes bad = block;
  bad[4] = 2;  // unknown layout
  EXPECT_EQ(Value(bad, "A"), "<none>");
  bad = block;
  bad.resize(bad.size() - 1);  // the last value runs past the end
  // Values are checked as the search reaches them: A is found before the damage, while B claims 6
  // bytes of which 5 are left.
  EXPECT_EQ(Value(bad, "A"), "first");
  EXPECT_EQ(Value(bad, "B"), "<none>");
  bad = block;
  bad[6] = 9;  // more values than the block holds
  // The search for a missing name follows the false count past the third value and has to stop at
  // the end of the bytes.
  EXPECT_EQ(Value(bad, "C"), "<none>");
  EXPECT_EQ(Value(Bytes{'V', 'R', 'S'}, "A"), "<none>");
}

}  // namespace
