/*
 * Tests MFile from both sides of its byte layout, along with its plain buffered files and its path
 * and folder helpers. A container is a four-byte signature followed by fixed-size records that
 * point to each other by file offset; the chain starting at the first record is the directory,
 * which gives each entry's name and the offset of its first record. Build, Entry and At assemble
 * such files by hand, so reading is checked without the writer and the writer is checked against
 * known bytes. ReadEntry and Names then go through the public calls, releasing an entry before its
 * container is closed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "foundation/MFile.h"
#include "platform/Path.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using filetest::ReadFile;
using filetest::TempFolder;
using filetest::WriteFile;

// ---- Hand-built containers ----

void U32(std::string& out, size_t at, uint32_t value) {
  // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01. The
  // string is not grown, so the four bytes from `at` must already exist.
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

// One record before it is laid out as bytes. The links are file offsets, with 0 for no neighbour.
// In these tests kind 0 marks directory records and kind 1 entry records.
struct RawRecord {
  uint32_t previous = 0, next = 0;
  uint8_t kind = 0;
  // Given separately from data's length so that a test can claim more or fewer bytes than the
  // record really holds.
  uint32_t used = 0;
  std::string data;
};

// Joins the signature and the records in the given order, so the record at index k starts at
// At(k). Links and counts are written as given and never checked, which is what lets the damage
// tests use it.
std::string Build(const std::vector<RawRecord>& records, std::string signature = "EMF1") {
  std::string out = signature;
  for (const RawRecord& r : records) {
    // Starting from zeros pads short data, so each record has its full size and those after it
    // stay at their offsets.
    std::string record(MFile::kRecordSize, '\0');
    U32(record, 0, r.previous);
    U32(record, 4, r.next);
    record[8] = static_cast<char>(r.kind);
    // The count follows the single kind byte directly, so it sits unaligned at 9 and the data
    // begins at 9 + 4 = 13.
    U32(record, 9, r.used);
    // Data may be at most kRecordSize - 13 bytes. Longer data would lengthen the record and shift
    // each one after it.
    record.replace(13, r.data.size(), r.data);
    out += record;
  }
  return out;
}

// Offset of record k, past the 4 signature bytes. With records of 525 bytes, At(0) is 4, At(1) is
// 529 and At(2) is 1054.
constexpr uint32_t At(uint32_t k) { return 4 + k * MFile::kRecordSize; }

// One directory item: name length, name without a terminator, then the offset of the entry's first
// record. Entry("one", At(1)) takes 4 + 3 + 4 = 11 bytes.
std::string Entry(std::string_view name, uint32_t position) {
  std::string out(4, '\0');
  U32(out, 0, static_cast<uint32_t>(name.size()));
  out += name;
  out += std::string(4, '\0');
  U32(out, out.size() - 4, position);
  return out;
}

// Returns the whole contents of an entry, or an empty string with opened set to false. An empty
// entry gives the same string, so callers tell the two apart by opened.
std::string ReadEntry(MFileRec* container, std::string_view name, bool& opened) {
  MFileRec* entry = nullptr;
  opened = MFile::OpenEntry(entry, name, container);
  std::string bytes;
  if (!opened) return bytes;
  // Reading one byte at a time makes the loop cross each record boundary by itself and stop at the
  // first failed Read, with no need to know the length.
  char c;
  while (MFile::Read(1, &c, entry)) bytes += c;
  // A failed Read alone could also mean trouble in mid-entry; this confirms that the loop stopped
  // at the end.
  EXPECT_TRUE(MFile::AtEnd(entry));
  MFile::Release(entry);
  return bytes;
}

// Lists the entry names in directory order. sound receives ForEachEntry's own result, and names
// found before any damage are still returned.
std::vector<std::string> Names(MFileRec* container, bool& sound) {
  std::vector<std::string> names;
  sound = MFile::ForEachEntry(
      [](std::string_view name, void* context) {
        // The lambda captures nothing and gets the vector through context. Its true means go on,
        // the opposite of the FindFiles callbacks further down.
        static_cast<std::vector<std::string>*>(context)->emplace_back(name);
        return true;
      },
      &names, container);
  return names;
}

TEST(MFile, ReadsHandBuiltContainer) {
  TempFolder folder;
  std::string directory = Entry("one", At(1)) + Entry("two", At(2));
  // 600 bytes do not fit in one record, so "two" is split into 512 and 88 bytes over records 2 and
  // 3, linked both ways.
  std::string big(600, 'x');
  WriteFile(folder / "ok.vlib",
            Build({{0, 0, 0, static_cast<uint32_t>(directory.size()), directory},
                   {0, 0, 1, 5, "hello"},
                   {0, At(3), 1, 512, big.substr(0, 512)},
                   {At(2), 0, 1, 88, big.substr(512)}}));
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Open(container, folder / "ok.vlib", 0));
  bool sound;
  EXPECT_EQ(Names(container, sound), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(sound);
  bool opened;
  EXPECT_EQ(ReadEntry(container, "one", opened), "hello");
  EXPECT_TRUE(opened);
  EXPECT_EQ(ReadEntry(container, "two", opened), big);
  EXPECT_EQ(ReadEntry(container, "ONE", opened), "");  // names compare exactly
  EXPECT_FALSE(opened);
  EXPECT_TRUE(MFile::Close(container));
  EXPECT_EQ(container, nullptr);
}

// Every way a container can be damaged: refused, no hang, no read outside.
TEST(MFile, RefusesDamagedContainers) {
  // The directory item for "m" is 4 + 1 + 4 = 9 bytes, so used is 9 in the cases where the
  // directory itself is sound.
  const std::string good = Entry("m", At(1));
  const auto used = static_cast<uint32_t>(good.size());
  // Damage to the signature, the size or the directory chain must already make Open fail. Damage
  // to an item or to an entry's own chain is found only when that entry is opened. For example, a
  // two-record file ends at 1054, so an item pointing to At(7) = 3679 leads outside it, while
  // At(1) + 13 = 542 lies inside it but is not the start of a record.
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;  // Open succeeds; the entry "m" then cannot be read
  } cases[] = {
      {"signature", Build({{0, 0, 0, used, good}, {0, 0, 1, 1, "a"}}, "EMF2"), false},
      {"too short", std::string("EMF1") + std::string(300, '\0'), false},
      {"directory loops on itself", Build({{0, At(0), 0, used, good}, {0, 0, 1, 1, "a"}}), false},
      {"directory loop of two",
       Build({{0, At(1), 0, 512, good + std::string(512 - good.size(), '\0')},
              {At(0), At(0), 0, 0, ""}}),
       false},
      {"directory used count", Build({{0, 0, 0, 513, good}, {0, 0, 1, 1, "a"}}), false},
      {"directory next past the end", Build({{0, At(2), 0, used, good}, {0, 0, 1, 1, "a"}}), false},
      {"directory next not a record", Build({{0, At(1) + 1, 0, used, good}, {0, 0, 1, 1, "a"}}),
       false},
      {"entry position not a record",
       Build({{0, 0, 0, used, Entry("m", At(1) + 13)}, {0, 0, 1, 1, "a"}}), true},
      {"entry position past the end",
       Build({{0, 0, 0, used, Entry("m", At(7))}, {0, 0, 1, 1, "a"}}), true},
      {"entry position zero", Build({{0, 0, 0, used, Entry("m", 0)}, {0, 0, 1, 1, "a"}}), true},
      {"entry position huge", Build({{0, 0, 0, used, Entry("m", 0xFFFFFFF0u)}, {0, 0, 1, 1, "a"}}),
       true},
      {"entry used count", Build({{0, 0, 0, used, good}, {0, 0, 1, 0xFFFFFFFFu, "a"}}), true},
      {"entry loops",
       Build({{0, 0, 0, used, good}, {0, At(2), 1, 512, "a"}, {At(1), At(1), 1, 1, "b"}}), true},
      {"entry loops on itself", Build({{0, 0, 0, used, good}, {0, At(1), 1, 3, "abc"}}), true},
      {"name too long",
       Build({{0, 0, 0, 264, Entry(std::string(256, 'm'), At(1))}, {0, 0, 1, 1, "a"}}), true},
      {"name length huge", Build({{0, 0, 0, used, "\xFF\xFF\xFF\xFFm"}, {0, 0, 1, 1, "a"}}), true},
      {"entry cut short", Build({{0, 0, 0, used - 2, good}, {0, 0, 1, 1, "a"}}), true},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    WriteFile(folder / "bad.vlib", c.bytes);
    // A non-null start value shows that a failing Open sets the pointer to null itself. It is
    // never followed.
    MFileRec* container = reinterpret_cast<MFileRec*>(8);
    ASSERT_EQ(MFile::Open(container, folder / "bad.vlib", 0), c.opens) << c.what;
    if (!c.opens) {
      EXPECT_EQ(container, nullptr) << c.what;
      // Nothing was opened, so there is no container to read or close.
      continue;
    }
    bool opened;
    // The returned bytes do not matter here; the damaged entry has to be refused as a whole,
    // before a single byte is handed out.
    ReadEntry(container, "m", opened);
    EXPECT_FALSE(opened) << c.what;
    MFile::Close(container);
  }
  // A sound directory whose listing is cut short reports the damage.
  WriteFile(folder / "cut.vlib",
            Build({{0, 0, 0, used + 3, good + "\x01\x00\x00"}, {0, 0, 1, 1, "a"}}));
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Open(container, folder / "cut.vlib", 0));
  bool sound = true;
  // The three extra bytes counted in used are too few for another name length. The complete item
  // before them is still delivered, and only the result tells that the list broke off.
  EXPECT_EQ(Names(container, sound), (std::vector<std::string>{"m"}));
  EXPECT_FALSE(sound);
  MFile::Close(container);
}

TEST(MFile, ReadingStopsWhereAChainTurnsBadLater) {
  // The entry's chain is sound when opened; then a record is damaged on disk.
  TempFolder folder;
  std::string path = folder / "late.vlib";
  // The entry has 512 + 2 = 514 bytes in records 1 and 2, and OpenEntry accepts this chain while
  // it is still sound.
  std::string bytes = Build({{0, 0, 0, 13, Entry("m", At(1))},
                             {0, At(2), 1, 512, std::string(512, 'a')},
                             {At(1), 0, 1, 2, "bc"}});
  WriteFile(path, bytes);
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Open(container, path, 0));
  MFileRec* entry = nullptr;
  ASSERT_TRUE(MFile::OpenEntry(entry, "m", container));
  // Offset 9 within a record is its used count. 9999 is far more than the 512 data bytes a record
  // can hold.
  U32(bytes, At(2) + 9, 9999);
  WriteFile(path, bytes);  // same inode, new contents
  // A request for 600 bytes has to go past the first record's 512 and so reaches the damaged one.
  std::vector<char> all(600);
  EXPECT_FALSE(MFile::Read(600, all.data(), entry));
  // After the failure the entry counts as finished, so a loop that waits for AtEnd also stops.
  EXPECT_TRUE(MFile::AtEnd(entry));
  MFile::Release(entry);
  MFile::Close(container);
}

// ---- Writing, then reading back ----

TEST(MFile, ExactRecordLayout) {
  // Compares the writer's output with hand-built bytes, so a change in padding, link order or
  // record allocation shows up here even if MFile can still read its own files.
  TempFolder folder;
  std::string path = folder / "lib.vlib";
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, path));
  MFileRec* a = nullptr;
  MFileRec* b = nullptr;
  ASSERT_TRUE(MFile::NewEntry(a, "A", container));
  // The temporary string lives until the whole statement ends, so the pointer stays valid during
  // the call.
  ASSERT_TRUE(MFile::PutBytes(std::string(512, 'a').data(), 512, a));
  ASSERT_TRUE(MFile::Release(a));
  ASSERT_TRUE(MFile::NewEntry(b, "Bee", container));
  ASSERT_TRUE(MFile::PutBytes(std::string(513, 'b').data(), 513, b));
  ASSERT_TRUE(MFile::Release(b));
  ASSERT_TRUE(MFile::Close(container));

  // The directory holds 9 bytes for "A" and 11 for "Bee". Exactly 512 bytes must not start an
  // empty second record, while 513 bytes need one for the last byte, linked back to the record
  // before it.
  std::string expected = Build({{0, 0, 0, 9 + 11, Entry("A", At(1)) + Entry("Bee", At(2))},
                                {0, 0, 1, 512, std::string(512, 'a')},  // 512 bytes: one record
                                {0, At(3), 1, 512, std::string(512, 'b')},
                                {At(2), 0, 1, 1, "b"}});
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(MFile, ManyEntriesWrittenSideBySide) {
  TempFolder folder;
  std::string path = folder / "many.vlib";
  std::map<std::string, std::string> contents;
  std::vector<std::string> order;
  // Lengths on either side of one and two full records, plus nothing at all and a longer chain.
  // Thirty groups go through the eight sizes at least three times.
  const size_t sizes[] = {0, 1, 511, 512, 513, 1024, 1025, 5000};
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, path));
  // 60 entries: the directory needs a second record (9 bytes per entry).
  for (int group = 0; group < 30; ++group) {
    MFileRec* first = nullptr;
    MFileRec* second = nullptr;
    // One-character names from '!' (33) up to '\' (92), two to a group, so no name comes twice.
    std::string n1(1, static_cast<char>('!' + 2 * group)),
        n2(1, static_cast<char>('!' + 2 * group + 1));
    ASSERT_TRUE(MFile::NewEntry(first, n1, container));
    ASSERT_TRUE(MFile::NewEntry(second, n2, container));
    order.push_back(n1);
    order.push_back(n2);
    // Both grow at once, taking new records turn about.
    size_t size = sizes[group % 8];
    for (size_t i = 0; i < size; ++i) {
      // The two entries get different byte patterns, so a record linked into the wrong chain would
      // show up as wrong contents.
      char c1 = static_cast<char>(i * 7 + group), c2 = static_cast<char>(i * 13 + group);
      MFile::PutBytes(&c1, 1, first);
      MFile::PutBytes(&c2, 1, second);
      contents[n1] += c1;
      contents[n2] += c2;
    }
    // Indexing creates the key if it is absent. Without this, the entries of length 0 would be
    // missing from the map and never read back.
    contents[n1];
    contents[n2];
    ASSERT_TRUE(MFile::Release(first));
    ASSERT_TRUE(MFile::Release(second));
  }
  ASSERT_TRUE(MFile::Close(container));
  // After the signature the file must consist of whole records, even where the last one is only
  // partly used.
  EXPECT_EQ((ReadFile(path).size() - 4) % MFile::kRecordSize, 0u);

  ASSERT_TRUE(MFile::Open(container, path, 0));
  bool sound;
  // Entries are listed in the order they were created, not in the order they were finished or
  // filled.
  EXPECT_EQ(Names(container, sound), order);
  EXPECT_TRUE(sound);
  for (auto& [name, bytes] : contents) {
    bool opened;
    EXPECT_EQ(ReadEntry(container, name, opened), bytes) << name;
    EXPECT_TRUE(opened);
  }
  MFile::Close(container);
}

TEST(MFile, WordsStringsAndRewind) {
  TempFolder folder;
  std::string path = folder / "w.vlib";
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, path));
  MFileRec* entry = nullptr;
  ASSERT_TRUE(MFile::NewEntry(entry, "mod", container));
  MFile::WriteWord(40002, entry);
  // Only the part before the zero byte is stored. If "junk" were written too, the next ReadString
  // would return it instead of the L's.
  MFile::WriteString(std::string_view("VARNVMC\0junk", 12), entry);
  MFile::WriteString(std::string(300, 'L'), entry);
  // Stores the name's length in four bytes, the name, then the pair's second number, 12 bytes for
  // "name". The 7 does not appear in the entry.
  MFile::WriteCounted(MFile::Pair{7, 0x01020304}, "name", entry);
  MFile::Release(entry);
  MFile::Close(container);

  ASSERT_TRUE(MFile::Open(container, path, 0));
  ASSERT_TRUE(MFile::OpenEntry(entry, "mod", container));
  // The second pass repeats the same reads after Rewind, which shows that reaching the end and
  // failing there leaves the entry usable.
  for (int pass = 0; pass < 2; ++pass) {
    uint16_t word = 0;
    ASSERT_TRUE(MFile::ReadWord(word, entry));
    EXPECT_EQ(word, 40002);
    char text[256];
    ASSERT_TRUE(MFile::ReadString(text, sizeof text, entry));
    EXPECT_STREQ(text, "VARNVMC");
    ASSERT_TRUE(MFile::ReadString(text, sizeof text, entry));  // kept what fits
    // The buffer takes 255 characters and a terminator. The other 45 are skipped rather than left
    // for the next call, or the counted bytes below would be out of step.
    EXPECT_EQ(std::string(text), std::string(255, 'L'));
    uint8_t counted[12];
    ASSERT_TRUE(MFile::Read(12, counted, entry));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(counted), 12),
              std::string("\x04\0\0\0name\x04\x03\x02\x01", 12));
    EXPECT_TRUE(MFile::AtEnd(entry));
    EXPECT_FALSE(MFile::ReadWord(word, entry));
    EXPECT_FALSE(MFile::ReadString(text, sizeof text, entry));
    ASSERT_TRUE(MFile::Rewind(entry));
  }
  MFile::Release(entry);
  MFile::Close(container);
}

TEST(MFile, CreateKeepsOldFileUntilClosed) {
  TempFolder folder;
  std::string path = folder / "keep.vlib";
  WriteFile(path, "old library");
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, path));
  // The new container must not touch the file at the path before Close, so the old contents can
  // still be read while writing goes on.
  EXPECT_EQ(ReadFile(path), "old library");
  ASSERT_TRUE(MFile::Close(container));
  EXPECT_EQ(ReadFile(path).substr(0, 4), "EMF1");
  // A container without entries still has its directory record: 4 + 525 = 529 bytes.
  EXPECT_EQ(ReadFile(path).size(), 4 + MFile::kRecordSize);
  ASSERT_TRUE(MFile::Open(container, path, 0));
  bool sound;
  EXPECT_TRUE(Names(container, sound).empty());
  EXPECT_TRUE(sound);
  MFile::Close(container);
}

TEST(MFile, PlainFileThroughTheBuffer) {
  TempFolder folder;
  std::string path = folder / "m.vvm";
  MFileRec* file = nullptr;
  // A plain file goes through the same writing calls but gets neither signature nor records: the
  // bytes lie on disk just as they were put.
  ASSERT_TRUE(MFile::CreatePlain(file, path));
  MFile::PutBytes("VARNVMC", 7, file);
  MFile::WriteWord(0x9C42, file);
  std::string filler(1000, 'f');
  MFile::PutBytes(filler.data(), filler.size(), file);
  MFile::WriteString("end", file);
  ASSERT_TRUE(MFile::Close(file));
  // The word is stored low byte first, 42 then 9C, and WriteString adds a zero byte after "end".
  EXPECT_EQ(ReadFile(path), std::string("VARNVMC\x42\x9C", 9) + filler + std::string("end\0", 4));
}

TEST(MFile, NamesThatCannotBeWritten) {
  TempFolder folder;
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, folder / "n.vlib"));
  MFileRec* entry = nullptr;
  // 255 characters is the longest name accepted. A refused name leaves the entry pointer null and
  // the container still usable, as the next NewEntry shows.
  EXPECT_FALSE(MFile::NewEntry(entry, std::string(256, 'n'), container));
  EXPECT_EQ(entry, nullptr);
  EXPECT_TRUE(MFile::NewEntry(entry, std::string(255, 'n'), container));
  MFile::Release(entry);
  MFile::Close(container);
  EXPECT_FALSE(MFile::Create(container, folder / "missing/n.vlib"));
  EXPECT_FALSE(MFile::Open(container, folder / "missing.vlib", 0));
}

// An outside reader of the layout: Python parses what we wrote.
TEST(MFile, IndependentReaderAgrees) {
  TempFolder folder;
  std::string path = folder / "py.vlib";
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Create(container, path));
  // None, 700 and 1536 bytes take one, two and exactly three records. The map is sorted by name,
  // which fixes the order of the lines expected from the script.
  std::map<std::string, size_t> sizes{{"Alpha", 0}, {"Beta", 700}, {"Gamma", 1536}};
  for (auto& [name, size] : sizes) {
    MFileRec* entry = nullptr;
    ASSERT_TRUE(MFile::NewEntry(entry, name, container));
    for (size_t i = 0; i < size; ++i) {
      // The pattern repeats every 251 bytes, which does not divide the 512 bytes of a record, so
      // swapped or repeated records break the sequence.
      char c = static_cast<char>(i % 251);
      MFile::PutBytes(&c, 1, entry);
    }
    MFile::Release(entry);
  }
  MFile::Close(container);
  std::string script = folder / "read.py";
  // The script knows only the layout: '<IIBI' unpacks the 13 header bytes without padding, and
  // chain(4) starts at the directory. It checks the signature and size, follows the links, and
  // prints each name with its length and whether the pattern held.
  WriteFile(script, R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'EMF1' and (len(data) - 4) % 525 == 0
def chain(pos):
    out = b''
    while True:
        prev, nxt, kind, used = struct.unpack_from('<IIBI', data, pos)
        out += data[pos + 13:pos + 13 + used]
        if nxt == 0:
            return out
        pos = nxt
d = chain(4)
i = 0
while i < len(d):
    n, = struct.unpack_from('<I', d, i)
    name = d[i + 4:i + 4 + n].decode()
    first, = struct.unpack_from('<I', d, i + 4 + n)
    body = chain(first)
    ok = all(b == k % 251 for k, b in enumerate(body))
    print(name, len(body), ok)
    i += 8 + n
)");
  std::string command = std::string(VARN_PYTHON3) + " " + script + " " + path;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // A failed assert in the script ends Python with a non-zero status, which is caught here even if
  // some output looked right.
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_EQ(output, "Alpha 0 True\nBeta 700 True\nGamma 1536 True\n");
}

// ---- Paths and folders ----

TEST(MFile, SplitPath) {
  // Each row is a path and its four parts. Leading blanks are dropped, a server with its share
  // counts as the drive, both slashes separate, and only the last dot after the last separator
  // starts the extension. So "file.tar.gz" gives "file.tar" and ".gz", and the dot in "a.b/c"
  // stays in the folder.
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* extension;
  } cases[] = {
      {"C:\\dir\\sub\\file.ext", "C:", "\\dir\\sub\\", "file", ".ext"},
      {"  C:file.tar.gz", "C:", "", "file.tar", ".gz"},
      {"\\\\server\\share\\dir\\x.y", "\\\\server\\share", "\\dir\\", "x", ".y"},
      {"//server/share", "//server/share", "", "", ""},
      {"/usr/lib/", "", "/usr/lib/", "", ""},
      {"name.", "", "", "name", "."},
      {"noext", "", "", "noext", ""},
      {"a.b/c", "", "a.b/", "c", ""},
  };
  for (const Case& c : cases) {
    MFile::PathParts parts;
    MFile::SplitPath(parts, c.path);
    EXPECT_STREQ(parts.drive, c.drive) << c.path;
    EXPECT_STREQ(parts.folder, c.folder) << c.path;
    EXPECT_STREQ(parts.name, c.name) << c.path;
    EXPECT_STREQ(parts.extension, c.extension) << c.path;
  }
}

TEST(MFile, Folders) {
  TempFolder folder;
  // Only what comes before the last separator is created, so an empty path has nothing to do and
  // succeeds.
  EXPECT_TRUE(MFile::CreatePath(""));
  EXPECT_TRUE(MFile::CreatePath(folder / "a\\b/c\\"));
  EXPECT_TRUE(MFile::DirectoryExists(folder / "a/b/c"));
  // Found although the folders were created in lower case, so the lookup ignores case as well as
  // the kind of slash.
  EXPECT_TRUE(MFile::DirectoryExists(folder / "A\\B\\C\\"));
  EXPECT_TRUE(MFile::CreatePath(folder / "x/y/file.txt"));  // the last part is a file name
  EXPECT_TRUE(MFile::DirectoryExists(folder / "x/y"));
  EXPECT_FALSE(MFile::DirectoryExists(folder / "x/y/file.txt"));
  WriteFile(folder / "plain", "");
  // A plain file stands where a folder is needed, so the path cannot be built below it.
  EXPECT_FALSE(MFile::CreatePath(folder / "plain/below/"));
  EXPECT_FALSE(MFile::DirectoryExists(folder / "plain"));
  EXPECT_TRUE(MFile::DirectoryExists("C:"));
  EXPECT_TRUE(MFile::DirectoryExists("C:\\"));
  EXPECT_FALSE(MFile::DirectoryExists("Q:"));
  EXPECT_FALSE(MFile::DirectoryExists(""));
  EXPECT_TRUE(MFile::CreateDirectory(folder / "one\\"));
  // Unlike CreatePath, CreateDirectory fails if the folder is already there.
  EXPECT_FALSE(MFile::CreateDirectory(folder / "one"));
  char path[64] = "C:\\dir\\";
  // The result is the length after stripping. "C:\dir" has 6 characters, and the second call finds
  // nothing to remove.
  EXPECT_EQ(MFile::StripBackslash(path), 6u);
  EXPECT_STREQ(path, "C:\\dir");
  EXPECT_EQ(MFile::StripBackslash(path), 6u);
  // The added trailing separator follows the kind used in the base: a backslash here, a slash in
  // the next call.
  MFile::JoinFolder(path, sizeof path, "C:\\base\\", "Sub");
  EXPECT_STREQ(path, "C:\\base\\Sub\\");
  MFile::JoinFolder(path, sizeof path, "/base/", "Sub");
  EXPECT_STREQ(path, "/base/Sub/");
  ::setenv("VARN_WINDOWS_DIR", "/opt/win", 1);
  // The folder comes from the environment variable set just above, and SystemDirectory builds on
  // it. The variable belongs to the whole process, so it is removed afterwards to keep later tests
  // unaffected.
  MFile::WindowsDirectory(path, sizeof path);
  EXPECT_STREQ(path, "/opt/win/");
  MFile::SystemDirectory(path, sizeof path);
  EXPECT_STREQ(path, "/opt/win/system32/");
  ::unsetenv("VARN_WINDOWS_DIR");
}

TEST(MFile, CopyMoveDelete) {
  TempFolder folder;
  WriteFile(folder / "src.txt", "source");
  // The target comes first and the source second in these calls. Copying a file onto itself is
  // refused, and the next line makes sure that it was not emptied on the way.
  EXPECT_FALSE(MFile::CopyIfDifferent(folder / "src.txt", folder / "src.txt"));
  EXPECT_EQ(ReadFile(folder / "src.txt"), "source");
  EXPECT_TRUE(MFile::CopyIfDifferent(folder / "dst.txt", folder / "src.txt"));
  EXPECT_EQ(ReadFile(folder / "dst.txt"), "source");
  WriteFile(folder / "src.txt", "changed");
  EXPECT_TRUE(MFile::CopyFile(folder / "dst.txt", folder / "src.txt"));
  EXPECT_EQ(ReadFile(folder / "dst.txt"), "changed");
  EXPECT_FALSE(MFile::MoveFile(folder / "dst.txt", folder / "src.txt"));  // target exists
  // The source is found although its name is given in another case.
  EXPECT_TRUE(MFile::MoveFile(folder / "moved.txt", folder / "SRC.TXT"));
  EXPECT_EQ(ReadFile(folder / "moved.txt"), "changed");
  EXPECT_TRUE(MFile::DeleteFile(folder / "moved.txt"));
  EXPECT_FALSE(MFile::DeleteFile(folder / "moved.txt"));
}

TEST(MFile, FindFiles) {
  TempFolder folder;
  for (const char* name : {"b.vlib", "A.VLIB", "c.lib", "m.vvm"}) WriteFile(folder / name, "");
  std::filesystem::create_directories(folder / "d.vlib");
  std::vector<std::string> seen;
  auto collect = [](std::string_view name, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
    // False asks for the next file. FindFiles returns true only when a callback stopped it, so a
    // full listing ends in false.
    return false;
  };
  EXPECT_FALSE(MFile::FindFiles("*.vlib", folder.Path(), collect, &seen));
  // The pattern ignores case, the names arrive sorted, and the folder d.vlib is left out although
  // its name matches.
  EXPECT_EQ(seen, (std::vector<std::string>{"A.VLIB", "b.vlib"}));
  seen.clear();
  auto stopAtFirst = [](std::string_view name, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
    return true;
  };
  EXPECT_TRUE(MFile::FindFiles("*.*", folder.Path() + "\\", stopAtFirst, &seen));
  EXPECT_EQ(seen, (std::vector<std::string>{"A.VLIB"}));
  // A missing folder is treated like one without matches: false.
  EXPECT_FALSE(MFile::FindFiles("*", folder / "missing", stopAtFirst, &seen));
}

}  // namespace
