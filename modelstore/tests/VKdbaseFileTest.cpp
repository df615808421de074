// Model files: creating, opening with every refusal, the header layouts of
// all versions, the changed mark, read-only files and handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>
#include <sys/stat.h>

#include "foundation/RandomFile.h"
#include "modelstore/VKdbase.h"
#include "platform/FileInt.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

// Takes model files through creating, opening, changing, closing and reopening, and compares
// handles, error codes and the bytes on disk with what the format asks for. OracleHeader runs a
// separate program and turns its name=value lines into a map, so written headers are judged by
// other code than that under test. New records reach the file at the close, so tests close the
// model before they read its bytes. The error state is shared, so tests clear it before a call
// whose code they check.
std::map<std::string, std::string> OracleHeader(const std::string& path) {
  std::string out;
  EXPECT_EQ(Shell(Oracle() + " header " + path, &out), 0);
  std::map<std::string, std::string> h;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) h[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return h;
}

TEST(ModelFile, NewFileIsTheBareHeader) {
  Folder dir;
  std::string path = dir / "new.vdb";
  Db db(VKdbase::Create(path));
  ASSERT_NE(db, 0u);
  EXPECT_TRUE(VKdbase::IsWritable(db));
  EXPECT_EQ(VKdbase::GetVersion(db), 134);
  // Read while the model is open, since closing gives up the handle.
  uint32_t id = VKdbase::GetModelId(db);
  ASSERT_TRUE(VKdbase::Close(*db));

  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 75u);
  std::string expected(75, '\0');
  // The explicit length 7 is needed because the version's high byte is 0 and would end a plain C
  // string. Version 134 is stored as 0x86 0x00, low byte first.
  expected.replace(0, 7, "VARN3\x86\x00", 7);
  PutWord32(expected, 27, id);
  EXPECT_EQ(bytes, expected);

  // The identifier packs the creation time: within a minute of now.
  std::time_t now = std::time(nullptr);
  std::tm t;
  localtime_r(&now, &t);
  // The low half holds the date alone, so the time passed here does not matter.
  EXPECT_EQ(id & 0xFFFF, VKdbase::PackModelId(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, 0, 0, 0) & 0xFFFF);
  // The high half is hour * 2048 + minute * 32 + seconds / 2. Dividing by 32 drops the seconds and
  // leaves hour * 64 + minute: 14:23 gives 919.
  int minutes = static_cast<int>(id >> 16) / 32;
  EXPECT_LE(std::abs(minutes - (t.tm_hour * 64 + t.tm_min)), 1);
}

TEST(ModelFile, ModelIdentifierPacksDateAndTime) {
  // Date: 44 years after 1980 * 512 + 5 * 32 + 17 = 0x58B1. Time: 14 * 2048 + 23 * 32 + 46 / 2 =
  // 0x72F7.
  EXPECT_EQ(VKdbase::PackModelId(2024, 5, 17, 14, 23, 46), 0x72F758B1u);
  EXPECT_EQ(VKdbase::PackModelId(1980, 1, 1, 0, 0, 0), 0x00000021u);
  EXPECT_EQ(VKdbase::PackModelId(1970, 1, 1, 0, 0, 1), 0x00000021u);  // before 1980: 1980
}

TEST(ModelFile, CreateRefusesAnExistingNameWithoutCode) {
  Folder dir;
  std::string path = dir / "m.vdb";
  WriteFile(path, "something else");
  Basics::ClearError();
  EXPECT_EQ(VKdbase::Create(path), 0u);
  // A taken name is told by the zero handle alone, so a caller cannot rely on the error code to
  // notice it.
  EXPECT_EQ(Basics::ErrorCode(), 0);
  EXPECT_EQ(ReadFile(path), "something else");
  EXPECT_EQ(VKdbase::Create(dir / "missing/m.vdb"), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -62);
}

// What a folder holds, by name, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator promises no order, and the results are compared with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Shared by the hook and the test. With failAt 0 no write fails, since the count is already 1 at
// the first one.
int writes = 0, failAt = 0;
bool CountWrites(int, uint64_t, size_t) { return ++writes != failAt; }

// A new file appears under its name whole or not at all: a create whose
// write fails (a full disk) reports -6 and leaves nothing, a database made
// without its name and given up leaves nothing, and a name taken by
// another writer before the first write-back is refused with -63, the
// other file untouched.
TEST(ModelFile, ANewFileGetsItsNameOnlyWhole) {
  Folder dir;
  const std::string path = dir / "new.vdb";
  // A first run without failures counts how many writes one Create makes, so the loop below can
  // fail each of them in turn.
  writes = failAt = 0;
  platform::SetWriteHook(CountWrites);
  VKdbase::Handle counted = VKdbase::Create(dir / "counted.vdb");
  // Removed before the close, so that the writes of Close are not counted.
  platform::SetWriteHook(nullptr);
  ASSERT_NE(counted, 0u);
  ASSERT_TRUE(VKdbase::Close(counted));
  std::filesystem::remove(dir / "counted.vdb");
  // Copied because the loop sets writes back to 0 on every round.
  const int all = writes;
  ASSERT_GE(all, 1);
  for (failAt = 1; failAt <= all; ++failAt) {
    SCOPED_TRACE(failAt);
    writes = 0;
    Basics::ClearError();
    platform::SetWriteHook(CountWrites);
    EXPECT_EQ(VKdbase::Create(path), 0u);
    platform::SetWriteHook(nullptr);
    EXPECT_EQ(Basics::ErrorCode(), -6);
    // Holds for a failure at each write: neither the name nor a temporary file may remain.
    EXPECT_TRUE(Entries(dir.Path()).empty()) << testing::PrintToString(Entries(dir.Path()));
  }

  VKdbase::Handle unnamed = VKdbase::CreateUnpublished(path);
  ASSERT_NE(unnamed, 0u);
  // The unnamed database already takes records, although nothing is to be seen under its path yet.
  EXPECT_NE(VKdbase::AddNode(unnamed, NodeRecord{}), 0u);
  EXPECT_FALSE(Exists(path));
  VKdbase::Discard(unnamed);
  EXPECT_EQ(unnamed, 0u);
  EXPECT_TRUE(Entries(dir.Path()).empty()) << testing::PrintToString(Entries(dir.Path()));

  VKdbase::Handle late = VKdbase::CreateUnpublished(path);
  ASSERT_NE(late, 0u);
  WriteFile(path, "another writer's");
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::Publish(late));
  EXPECT_EQ(Basics::ErrorCode(), -63);
  // A refused Publish leaves the database with the caller, who still has to give it up; this also
  // removes its file from the folder, as the listing below shows.
  VKdbase::Discard(late);
  EXPECT_EQ(ReadFile(path), "another writer's");
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"new.vdb"});
  Basics::ClearError();
}

TEST(ModelFile, OpenRefusals) {
  Folder dir;
  std::string good(75, '\0');
  good.replace(0, 7, "VARN3\x86\x00", 7);
  // Overwrites bytes of the sound header without changing its length, so a case differs from a
  // good file in just that place.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  std::string anchorInHeader = good;
  // Offsets 19 and 31 both get position 10, which lies within the 75 header bytes, where no record
  // can start.
  PutWord32(anchorInHeader, 19, 10);  // first node inside the header
  PutWord32(anchorInHeader, 31, 10);
  std::string soundPastEnd = good;
  // The directory takes 4097 bytes, so from position 70 it would run far past the end of a 75-byte
  // file.
  PutWord32(soundPastEnd, 71, 70);
  // A damaged file is named with what was found damaged.
  struct Case {
    const char* name;
    std::string bytes;
    int32_t code;
    // Null where the file is refused without being called damaged; the error text is then the path
    // alone.
    const char* damage;
  } cases[] = {
      {"dirty", with(0, "vARN3"), -56, "changes never written back"},
      {"foreign", with(0, "XARN3"), -52, nullptr},
      {"short", "VA", -52, nullptr},
      {"empty", "", -52, nullptr},
      {"no version", "VARN3", -56, "header cut short"},
      {"version 129", with(5, std::string("\x81\x00", 2)), -51, nullptr},
      {"version 0", with(5, std::string("\x00\x00", 2)), -51, nullptr},
      {"cut header", good.substr(0, 60), -56, "header cut short"},
      {"cut 130 header", with(5, std::string("\x82\x00", 2)).substr(0, 66), -56, "header cut short"},
      {"anchor in header", anchorInHeader, -56, "node chain"},
      {"sound past end", soundPastEnd, -56, "SoundAs directory"},
  };
  // The signature decides first: without a full one the file is foreign (-52), even when it is
  // empty. With it, a version below 130 gives -51, and a header that is cut short or contradicts
  // itself gives -56. "VARN3" alone is therefore damaged, while "VA" is foreign.
  for (const Case& c : cases) {
    // The same name serves every case, so a refused open must also let go of the file.
    std::string path = dir / "bad.vdb";
    WriteFile(path, c.bytes);
    Basics::ClearError();
    EXPECT_EQ(VKdbase::Open(path), 0u) << c.name;
    EXPECT_EQ(Basics::ErrorCode(), c.code) << c.name;
    EXPECT_EQ(Basics::ErrorText(), c.damage ? path + ": " + c.damage : path) << c.name;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.name;  // refused files are not touched
  }
  Basics::ClearError();
  EXPECT_EQ(VKdbase::Open(dir / "missing.vdb"), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -54);
  EXPECT_EQ(VKdbase::Open(dir.Path()), 0u);
  // A folder exists but cannot be opened as a file, which gives another code than a missing name.
  EXPECT_EQ(Basics::ErrorCode(), -53);
  // Every version from 130 up opens, also versions this program never wrote.
  for (uint16_t version : {130, 131, 132, 133, 134, 135, 400}) {
    // Low byte first: 400 becomes 0x90 0x01. Built from two characters, the string keeps a high
    // byte of 0, as for 134.
    std::string b = with(5, std::string{static_cast<char>(version & 0xFF), static_cast<char>(version >> 8)});
    WriteFile(dir / "v.vdb", b);
    Db db(VKdbase::Open(dir / "v.vdb"));
    EXPECT_NE(db, 0u) << version;
    EXPECT_EQ(VKdbase::GetVersion(db), version);
  }
}

TEST(ModelFile, FirstChangeMarksTheFileAndCloseClearsIt) {
  Folder dir;
  std::string path = dir / "m.vdb";
  VKdbase::Handle h = VKdbase::Create(path);
  // Closed and opened again so that the test starts from a file without changes.
  ASSERT_TRUE(VKdbase::Close(h));
  Db db(VKdbase::Open(path));
  ASSERT_NE(db, 0u);
  EXPECT_EQ(ReadFile(path).substr(0, 5), "VARN3");  // reading changes nothing
  NodeRecord r;
  // Position 75 is the end of the empty file; a refused read must not mark the file either.
  EXPECT_FALSE(VKdbase::GetNode(db, 75, r));
  EXPECT_EQ(ReadFile(path).substr(0, 5), "VARN3");

  ASSERT_EQ(VKdbase::AddNode(db, Node(1)), 75u);
  std::string dirty = ReadFile(path);
  // The lower-case first letter is the changed mark. It has to be on disk before any record is, so
  // that a file left behind halfway can be recognized.
  EXPECT_EQ(dirty.substr(0, 5), "vARN3");  // on disk at once
  EXPECT_EQ(dirty.size(), 75u);            // the record itself waits for the close
  EXPECT_TRUE(Exists(RandomFile::JournalPath(path)));

  // A copy of the file in that state (without its journal) is refused.
  WriteFile(dir / "copy.vdb", dirty);
  // The mark alone is enough for the refusal, although the copy still has a sound length and no
  // half-written record.
  EXPECT_EQ(VKdbase::Open(dir / "copy.vdb"), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -56);

  ASSERT_TRUE(VKdbase::Close(*db));
  std::string closed = ReadFile(path);
  EXPECT_EQ(closed.substr(0, 5), "VARN3");
  // The 75 header bytes plus one node of 30.
  EXPECT_EQ(closed.size(), 105u);
  EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
  Db again(VKdbase::Open(path));
  ASSERT_NE(again, 0u);
  EXPECT_EQ(VKdbase::NumberOfNodes(again), 1u);
}

// A path written with backslashes, or naming its folder in another case,
// leads to the one file: made, changed and closed through it, nothing is
// left behind (no journal, no temporary file) and it opens again.
TEST(ModelFile, PathsWrittenAnotherWayLeadToTheOneFile) {
  Folder dir;
  std::filesystem::create_directory(dir / "Models");
  // The folder was made as Models: the first path reaches it through backslashes, the second
  // through capitals.
  const std::string ways[] = {dir.Path() + "\\Models\\a.vdb", dir / "MODELS/b.vdb"};
  for (const std::string& path : ways) {
    SCOPED_TRACE(path);
    VKdbase::Handle h = VKdbase::Create(path);
    ASSERT_NE(h, 0u) << Basics::ErrorCode();
    ASSERT_NE(VKdbase::AddNode(h, Node(1)), 0u);
    ASSERT_TRUE(VKdbase::Close(h));
    for (int round = 0; round < 2; ++round) {
      Db db(VKdbase::Open(path));
      ASSERT_NE(db, 0u) << Basics::ErrorCode();
      // Each round adds a node, so the first finds the one from the creation and the second finds
      // two.
      EXPECT_EQ(VKdbase::NumberOfNodes(db), 1u + round);
      ASSERT_NE(VKdbase::AddNode(db, Node(2)), 0u);
      ASSERT_TRUE(VKdbase::Close(*db));
    }
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "Models")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.vdb", "b.vdb"}));
  // One entry means that no second folder MODELS and no file with backslashes in its name was made
  // beside Models.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Files of every version, made by hand from the layout by the oracle: read
// at their own offsets, written back in their own layout.
TEST(ModelFile, EveryHeaderLayoutReadAndWrittenInPlace) {
  Folder dir;
  for (int version : {130, 131, 133, 134}) {
    SCOPED_TRACE(version);
    std::string path = dir / ("v" + std::to_string(version) + ".vdb");
    ASSERT_EQ(Shell(Oracle() + " build " + std::to_string(version) + " " + path), 0);
    std::string before = ReadFile(path);
    // The header's length depends on the version, and the positions below all follow from it.
    uint32_t size = VKdbase::HeaderSizeOf(static_cast<uint16_t>(version));
    // Two nodes of 30 bytes, a link of 38, then a text of 10 + 5 + 7 characters + a 0 byte = 23.
    // In version 134 this gives 75, 105, 135, 173 and 196.
    uint32_t a = size, b = a + 30, link = b + 30, text = link + 38, freed = text + 23;

    Db db(VKdbase::Open(path));
    ASSERT_NE(db, 0u);
    EXPECT_EQ(VKdbase::GetVersion(db), version);
    EXPECT_EQ(VKdbase::GetModelId(db), 0x72F758B1u);
    EXPECT_EQ(VKdbase::NumberOfNodes(db), 2u);
    EXPECT_EQ(VKdbase::NumberOfLinks(db), 1u);
    EXPECT_EQ(VKdbase::FirstNode(db), a);
    EXPECT_EQ(VKdbase::NextNode(db, a), b);
    NodeRecord node;
    ASSERT_TRUE(VKdbase::GetNode(db, b, node));
    // The fields are the text, the flags, the first incoming link, the first outgoing link and the
    // class: b is the link's head and has a as its class.
    EXPECT_EQ(node, (NodeRecord{0, 0x80000001, link, 0, a}));
    LinkRecord l;
    ASSERT_TRUE(VKdbase::GetLink(db, link, l));
    EXPECT_EQ(l.tail, a);
    EXPECT_EQ(l.head, b);
    TextHeader th;
    std::string chars;
    ASSERT_TRUE(VKdbase::GetText(db, text, th, chars));
    EXPECT_EQ(chars, "topNode");
    EXPECT_EQ(th.node, a);

    // The freed node is reused; base lists freed by the old program are not
    // (before 134), so a new base list goes to the end.
    ASSERT_EQ(VKdbase::AddNode(db, Node(1)), freed);
    ASSERT_TRUE(VKdbase::AddBases(db, freed, {a, b}));
    ASSERT_TRUE(VKdbase::GetNode(db, freed, node));
    // For version 134 the freed list right behind the freed node is taken again, at 196 + 30 =
    // 226; older files grow at their old end instead.
    EXPECT_EQ(node.classWord, version < 134 ? static_cast<uint32_t>(before.size()) : freed + 30);
    ASSERT_TRUE(VKdbase::Close(*db));

    std::string after = ReadFile(path);
    auto h = OracleHeader(path);
    EXPECT_EQ(h["signature"], "VARN3");
    EXPECT_EQ(h["version"], std::to_string(version));
    EXPECT_EQ(h["nodes"], "3");
    // The reused node joins the end of the chain, whatever its place in the file.
    EXPECT_EQ(h["lastNode"], std::to_string(freed));
    EXPECT_EQ(h["freeNodes"], "0");
    EXPECT_EQ(h["freeBaseLists"], "0");
    // Version 133 carries a value in this word that the program must give back as it found it.
    EXPECT_EQ(h["reserved"], version == 133 ? std::to_string(0x12345678) : "0");
    // The first record right behind the shorter header is untouched.
    EXPECT_EQ(after.substr(size, 30), before.substr(size, 30));
    if (version == 130) {
      EXPECT_EQ(h["soundDirectory"], "0");
    }
  }
}

// A file written through the record procedures and the same file made by
// hand from the layout are the same bytes.
TEST(ModelFile, WrittenFileMatchesTheLayoutByteForByte) {
  Folder dir;
  std::string ours = dir / "ours.vdb", hand = dir / "hand.vdb";
  Db db(VKdbase::Create(ours));
  ASSERT_NE(db, 0u);
  char id[16];
  // The identifier comes from the creation time, so the oracle must be given the same one for the
  // files to match.
  std::snprintf(id, sizeof id, "0x%X", VKdbase::GetModelId(db));
  // The records are added in the order in which the oracle lays them out, since each position
  // follows from what was added before it.
  NodeId a = VKdbase::AddNode(db, Node(0x80000001));
  NodeId b = VKdbase::AddNode(db, Node(0x80000001, a));
  LinkRecord lr = Link(b, a, b, 0x10F00);
  LinkId link = VKdbase::AddLink(db, lr);
  TextHeader th;
  th.node = a;
  uint32_t text = VKdbase::AddText(db, th, "topNode");
  // The nodes are completed only now, because the positions of the text and the link were not
  // known when they were added.
  ASSERT_TRUE(VKdbase::SetNode(db, a, NodeRecord{text, 0x80000001, 0, link, 0}));
  ASSERT_TRUE(VKdbase::SetNode(db, b, NodeRecord{0, 0x80000001, link, 0, a}));
  NodeId f = VKdbase::AddNode(db, Node(1));
  ASSERT_TRUE(VKdbase::AddBases(db, f, {a, b}));
  ASSERT_TRUE(VKdbase::DeleteNode(db, f));  // frees the node and its base list
  ASSERT_TRUE(VKdbase::Close(*db));

  ASSERT_EQ(Shell(Oracle() + " build 134 " + hand + " " + id), 0);
  EXPECT_EQ(ReadFile(ours), ReadFile(hand));
  std::string oursDump, handDump;
  // Each program reads the file the other one made, so equal dumps show that both understand the
  // layout alike.
  Shell(Tool() + " dump " + hand, &handDump);
  Shell(Oracle() + " dump " + ours, &oursDump);
  EXPECT_EQ(oursDump, handDump);
}

TEST(ModelFile, ReadOnlyFileRefusesEveryChangeAndStaysIdentical) {
  Folder dir;
  std::string path = dir / "ro.vdb";
  // Declared outside the block because the positions are needed after the first database is closed
  // at its end.
  NodeId a, b;
  LinkId link;
  uint32_t text, bnode;
  {
    Db db(VKdbase::Create(path));
    // Records of several kinds, so that the changes tried below name live ones and can fail for
    // the read-only file alone.
    a = VKdbase::AddNode(db, Node(1));
    b = VKdbase::AddNode(db, Node(1));
    link = VKdbase::AddLink(db, Link(a, a, b));
    TextHeader th;
    th.node = a;
    text = VKdbase::AddText(db, th, "name");
    bnode = VKdbase::AddBNode(db, VKdbase::BNodeBody{});
    VKdbase::SoundDirectory dir0{};
    ASSERT_TRUE(VKdbase::SetSoundDirectory(db, dir0));
  }
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  std::string before = ReadFile(path);
  Db db(VKdbase::Open(path));  // also as root: decided from the mode bits
  ASSERT_NE(db, 0u);
  EXPECT_FALSE(VKdbase::IsWritable(db));
  VKdbase::BNodeBody body{};
  VKdbase::SoundPage page{};
  VKdbase::SoundDirectory directory{};
  TextHeader th;
  th.node = a;
  // The names must be those of the procedures, since the loop expects them in the error text.
  const std::pair<const char*, std::function<bool()>> changes[] = {
      {"MarkModified", [&] { return VKdbase::MarkModified(db); }},
      {"AddNode", [&] { return VKdbase::AddNode(db, Node(1)) != 0; }},
      {"SetNode", [&] { return VKdbase::SetNode(db, a, Node(1)); }},
      {"DeleteNode", [&] { return VKdbase::DeleteNode(db, b); }},
      {"AddLink", [&] { return VKdbase::AddLink(db, Link(a, a, b)) != 0; }},
      {"SetLink", [&] { return VKdbase::SetLink(db, link, Link(a, a, b)); }},
      {"DeleteLink", [&] { return VKdbase::DeleteLink(db, link); }},
      {"AddText", [&] { return VKdbase::AddText(db, th, "x") != 0; }},
      {"SetTextPrev", [&] { return VKdbase::SetTextPrev(db, text, 0); }},
      {"SetTextNext", [&] { return VKdbase::SetTextNext(db, text, 0); }},
      {"DeleteText", [&] { return VKdbase::DeleteText(db, text); }},
      {"AddBases", [&] { return VKdbase::AddBases(db, a, {b}); }},
      {"SetBTreeRoot", [&] { return VKdbase::SetBTreeRoot(db, bnode); }},
      {"AddBNode", [&] { return VKdbase::AddBNode(db, body) != 0; }},
      {"SetBNode", [&] { return VKdbase::SetBNode(db, bnode, body); }},
      {"SetBNodeParent", [&] { return VKdbase::SetBNodeParent(db, bnode, 0); }},
      {"DeleteBNode", [&] { return VKdbase::DeleteBNode(db, bnode); }},
      {"SetSoundDirectory", [&] { return VKdbase::SetSoundDirectory(db, directory); }},
      {"AddSoundPage", [&] { return VKdbase::AddSoundPage(db, page) != 0; }},
      {"SetSoundPage", [&] { return VKdbase::SetSoundPage(db, 75, page); }},
  };
  for (const auto& [name, change] : changes) {
    Basics::ClearError();
    EXPECT_FALSE(change()) << name;
    EXPECT_EQ(Basics::ErrorCode(), -55) << name;
    EXPECT_EQ(Basics::ErrorText(), std::string("VKdbase.") + name);
  }
  // Short-term records live in memory and are allowed.
  NodeId temporary = VKdbase::AddNode(db, Node(0x21));
  // The first short-term position, just above 0x40000000, where no position in a file can lie.
  EXPECT_EQ(temporary, 0x40000001u);
  EXPECT_TRUE(VKdbase::SetNode(db, temporary, Node(0x21, a)));
  // Closing the file off and taking it back must work without writing, as the comparison with the
  // first bytes shows.
  EXPECT_TRUE(VKdbase::CloseFile(db));
  EXPECT_TRUE(VKdbase::Reopen(*db));
  ASSERT_TRUE(VKdbase::Close(*db));
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(Exists(RandomFile::JournalPath(path)));
}

TEST(ModelFile, SetReadOnlyRefusesChangesOfAWritableFile) {
  Folder dir;
  Db db(VKdbase::Create(dir / "m.vdb"));
  NodeId a = VKdbase::AddNode(db, Node(1));
  VKdbase::SetReadOnly(db);
  EXPECT_FALSE(VKdbase::IsWritable(db));
  // The file itself may be written; the refusal comes from the handle's own state.
  EXPECT_FALSE(VKdbase::SetNode(db, a, Node(2)));
  EXPECT_EQ(Basics::ErrorCode(), -55);
}

TEST(ModelFile, AFileIsOpenOnceAtATime) {
  Folder dir;
  std::string path = dir / "m.vdb";
  Db db(VKdbase::Create(path));
  ASSERT_NE(db, 0u);
  Basics::ClearError();
  EXPECT_EQ(VKdbase::Open(path), 0u);
  // The second open fails even within the same program, with the code for a file that cannot be
  // opened.
  EXPECT_EQ(Basics::ErrorCode(), -53);
  ASSERT_TRUE(VKdbase::Close(*db));
  Db again(VKdbase::Open(path));
  EXPECT_NE(again, 0u);
}

TEST(ModelFile, ClosedHandlesAreRefused) {
  Folder dir;
  VKdbase::Handle h = VKdbase::Create(dir / "m.vdb");
  // A copy is kept because Close sets the caller's handle to 0.
  VKdbase::Handle stale = h;
  ASSERT_TRUE(VKdbase::Close(h));
  EXPECT_EQ(h, 0u);
  // A new database may take the same slot; the old handle stays refused.
  Db other(VKdbase::Create(dir / "n.vdb"));
  EXPECT_NE(other, stale);
  NodeRecord r;
  // No database, a closed one, and two values never handed out here; the calls must answer with an
  // error instead of reaching for a database.
  for (VKdbase::Handle bad : {0u, stale, 0xFFFFFFFFu, 0x12345u}) {
    Basics::ClearError();
    EXPECT_FALSE(VKdbase::GetNode(bad, 75, r));
    EXPECT_EQ(Basics::ErrorCode(), -58);
    EXPECT_EQ(Basics::ErrorText(), "VKdbase.GetNode");
    EXPECT_EQ(VKdbase::AddNode(bad, Node(1)), 0u);
    EXPECT_EQ(Basics::ErrorText(), "VKdbase.AddNode");
    EXPECT_FALSE(VKdbase::IsOpen(bad));
    EXPECT_EQ(VKdbase::GetModelId(bad), 0u);
  }
}

TEST(ModelFile, CloseFileWritesBackAndReopenContinues) {
  Folder dir;
  std::string path = dir / "m.vdb";
  Db db(VKdbase::Create(path));
  NodeId a = VKdbase::AddNode(db, Node(1));
  // Unlike Close, this keeps the handle for a later Reopen.
  ASSERT_TRUE(VKdbase::CloseFile(db));
  // Closed off: a copy of the file opens on its own.
  WriteFile(dir / "copy.vdb", ReadFile(path));
  {
    Db copy(VKdbase::Open(dir / "copy.vdb"));
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(VKdbase::NumberOfNodes(copy), 1u);
  }
  NodeRecord r;
  EXPECT_FALSE(VKdbase::GetNode(db, a, r));  // nothing between the two
  // Between the two calls the handle answers like a closed one.
  EXPECT_EQ(Basics::ErrorCode(), -58);
  ASSERT_TRUE(VKdbase::Reopen(*db));
  ASSERT_TRUE(VKdbase::GetNode(db, a, r));
  NodeId b = VKdbase::AddNode(db, Node(2));
  ASSERT_TRUE(VKdbase::CloseFile(db));
  // A file that changed meanwhile is not taken back: the handle goes.
  std::string bytes = ReadFile(path);
  // Ten more bytes are enough for the file to count as changed.
  WriteFile(path, bytes + std::string(10, '\0'));
  // Copied first, because a failed Reopen sets the handle to 0 and the old value is tried again
  // below.
  VKdbase::Handle h = *db;
  EXPECT_FALSE(VKdbase::Reopen(*db));
  EXPECT_EQ(Basics::ErrorCode(), -53);
  EXPECT_EQ(*db, 0u);
  EXPECT_FALSE(VKdbase::GetNode(h, b, r));
  EXPECT_EQ(Basics::ErrorCode(), -58);
}

}  // namespace
