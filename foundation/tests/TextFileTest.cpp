/*
 * Exercises TextFile's buffered reading and writing and RandomFile's byte writes against real
 * files in a temporary folder. A TextFileRec pointer is the handle: opening sets it, or makes it
 * null on failure, and Close makes it null again. Records that are open form one list shared by
 * the process, starting at FirstOpenFile, so a test that left a file open would disturb those that
 * look at the list. What is written after Create shows up under the file's own name only once
 * Close succeeds, which is why contents are compared after closing. The last test lowers the
 * process's file size limit to make writes fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "foundation/RandomFile.h"
#include "foundation/TextFile.h"
#include "platform/File.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using filetest::ReadFile;
using filetest::TempFolder;
using filetest::WriteFile;

// One ReadLine result. terminated is false when the characters filled the array and left no room
// for a '\0'.
struct Piece {
  std::string characters;
  bool terminated;
};

// Every ReadLine result for an array of the given size until the end.
std::vector<Piece> ReadAllLines(const std::string& path, size_t size) {
  std::vector<Piece> pieces;
  TextFileRec* file = nullptr;
  EXPECT_TRUE(TextFile::OpenExisting(file, path, TextFile::kShareRead));
  // The extra byte at index size is a guard: it has to keep its '#' through each read.
  std::vector<char> array(size + 1, '#');
  // The end is tested before reading, so an empty file gives no pieces, not one empty piece.
  while (!TextFile::EndOfFile(file)) {
    size_t n = TextFile::ReadLine(array.data(), size, file);
    // A count below size means a '\0' follows the characters. A count equal to size means there is
    // none, and the array may then be used only together with its count.
    bool terminated = n < size;
    if (terminated) {
      EXPECT_EQ(array[n], '\0');
    }
    EXPECT_EQ(array[size], '#') << "wrote past the array";
    // Built from the count, since a full array has no terminator to stop at.
    pieces.push_back({std::string(array.data(), n), terminated});
  }
  TextFile::Close(file);
  return pieces;
}

// What ReadLine must give, one character at a time: CR LF and LF end a line,
// a full array ends a piece without a terminator.
std::vector<Piece> Expected(const std::string& bytes, size_t size) {
  std::vector<Piece> pieces;
  size_t i = 0;
  while (i < bytes.size()) {
    // A piece counts as terminated unless it fills up, which includes a last line that ends with
    // the file and not with a line end.
    Piece piece{"", true};
    while (true) {
      // Fullness is tested before the next byte is looked at. With size 1, "a\n" gives "a"
      // unterminated, and the line end then forms an empty terminated piece. The size must be at
      // least 1, or no byte would be taken and the outer loop would not finish.
      if (piece.characters.size() == size) {
        piece.terminated = false;
        break;
      }
      if (i == bytes.size()) break;
      if (bytes[i] == '\n') {
        ++i;
        break;
      }
      // A CR counts as a line end only together with the LF after it; alone, or as the last byte,
      // it is an ordinary character. The bound is checked before bytes[i + 1] is read.
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        i += 2;
        break;
      }
      piece.characters += bytes[i++];
    }
    pieces.push_back(piece);
  }
  return pieces;
}

TEST(TextFile, ReadLineCases) {
  // In the row of 15 digits with size 10, the first read returns ten characters without a
  // terminator, the second the other five and takes the CR LF, and the third "z", ended by the end
  // of the file.
  struct Case {
    std::string bytes;
    size_t size;
    std::vector<Piece> pieces;
  } cases[] = {
      {"abc\r\ndef\r\n", 16, {{"abc", true}, {"def", true}}},
      {"abc\ndef", 16, {{"abc", true}, {"def", true}}},
      {"\r\n\n", 4, {{"", true}, {"", true}}},
      {"a\rb\r\nc\r", 8, {{"a\rb", true}, {"c\r", true}}},
      {"123456789012345\r\nz", 10, {{"1234567890", false}, {"12345", true}, {"z", true}}},
      // An array filled exactly is not terminated; the line end comes next.
      {"1234567890\r\n", 10, {{"1234567890", false}, {"", true}}},
      {"", 10, {}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    WriteFile(folder / "t.txt", c.bytes);
    auto pieces = ReadAllLines(folder / "t.txt", c.size);
    // ASSERT, since the loop below indexes both vectors by the same number.
    ASSERT_EQ(pieces.size(), c.pieces.size()) << c.bytes;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].characters, c.pieces[i].characters) << c.bytes << " #" << i;
      EXPECT_EQ(pieces[i].terminated, c.pieces[i].terminated) << c.bytes << " #" << i;
    }
  }
}

TEST(TextFile, ReadLineAgreesWithCharacterModelAcrossBufferEdges) {
  // Line ends at and around the buffer's edges, long lines, lone CRs.
  std::mt19937 random(7);
  // Four of the nine characters are CR or LF, so short lines, empty lines and lone CRs are all
  // frequent. The "- 1" below keeps the literal's own '\0' out of the draw.
  const char alphabet[] = "ab\r\n\r\nxyz";
  std::string bytes;
  for (int i = 0; i < 3 * static_cast<int>(TextFile::kBufferSize); ++i) {
    bytes += alphabet[random() % (sizeof alphabet - 1)];
    // Runs of 3000 are longer than the array sizes up to 2048, so those reads have to return
    // unterminated pieces.
    if (i % 997 == 0) bytes += std::string(3000, 'L');
  }
  std::string edge(TextFile::kBufferSize - 1, 'e');
  edge += "\r\n";  // CR ends the first buffer, LF starts the second
  // Has to go in front: only at the start of the file do kBufferSize - 1 characters put the CR on
  // the buffer's last byte.
  bytes = edge + bytes;
  TempFolder folder;
  WriteFile(folder / "r.txt", bytes);
  // From a single character up to more than the buffer holds, where one ReadLine may have to
  // refill the buffer before its array is full.
  for (size_t size : {size_t{1}, size_t{7}, size_t{255}, size_t{2048},
                      size_t{TextFile::kBufferSize - 1}, size_t{TextFile::kBufferSize + 5}}) {
    auto got = ReadAllLines(folder / "r.txt", size);
    auto want = Expected(bytes, size);
    ASSERT_EQ(got.size(), want.size()) << size;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].characters, want[i].characters) << size << " #" << i;
      ASSERT_EQ(got[i].terminated, want[i].terminated) << size << " #" << i;
    }
  }
}

TEST(TextFile, BinaryReadsDeliverBytesUnchanged) {
  TempFolder folder;
  // The length is given because the bytes include a '\0', at which the string would otherwise end.
  // The reads below take 1, 4 and 3 of the 8.
  std::string bytes("A\r\nB\0C\n\r", 8);
  WriteFile(folder / "b.bin", bytes);
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::OpenExisting(file, folder / "b.bin", TextFile::kShareRead));
  char c;
  ASSERT_TRUE(TextFile::GetChar(c, file));
  EXPECT_EQ(c, 'A');
  char block[4];
  EXPECT_EQ(TextFile::ReadBlock(4, block, file), 4u);
  EXPECT_EQ(std::string(block, 4), std::string("\r\nB\0", 4));
  char rest[10];
  // Ten are asked for and three are left, so the count returned is the only sign of how much of
  // rest is filled.
  EXPECT_EQ(TextFile::ReadChars(rest, sizeof rest, file), 3u);
  EXPECT_EQ(std::string(rest, 3), "C\n\r");
  EXPECT_TRUE(TextFile::EndOfFile(file));
  // At the end ReadChar returns '\0', which looks the same as a zero byte in the file; GetChar
  // tells the two apart by its result.
  EXPECT_EQ(TextFile::ReadChar(file), '\0');
  EXPECT_FALSE(TextFile::GetChar(c, file));
  TextFile::Close(file);
  EXPECT_EQ(file, nullptr);
}

TEST(TextFile, WritesUseCrLf) {
  TempFolder folder;
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::Create(file, folder / "w.txt"));
  EXPECT_TRUE(TextFile::WriteLine("one", file));
  // The text ends at its '\0' although the view is 11 long, and the number is how many line ends
  // follow it. Two here and one from WriteLn make the three after "two".
  EXPECT_TRUE(TextFile::WriteString(std::string_view("two\0ignored", 11), 2, file));
  EXPECT_TRUE(TextFile::WriteLn(file));
  EXPECT_TRUE(TextFile::WriteString("end", 0, file));
  // 5 bytes for "one" and its line end, 7 for "two" with two line ends, 2 for WriteLn and 3 for
  // "end".
  EXPECT_EQ(TextFile::Size(file), 17);
  EXPECT_TRUE(TextFile::Close(file));
  EXPECT_EQ(ReadFile(folder / "w.txt"), "one\r\ntwo\r\n\r\n\r\nend");
}

TEST(TextFile, LargeWriteThenReadBack) {
  TempFolder folder;
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::Create(file, folder / "big.txt"));
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    std::string line = std::to_string(i) + std::string(static_cast<size_t>(i % 50), '-');
    TextFile::WriteLine(line, file);
    expected += line + "\r\n";
  }
  // Reading the same file from the start after writing.
  ASSERT_TRUE(TextFile::SetPosition(0, file));
  // The longest line has 53 characters, four digits and 49 dashes, so each line fits with its
  // terminator.
  char line[100];
  TextFile::ReadLine(line, file);
  EXPECT_STREQ(line, "0");
  TextFile::ReadLine(line, file);
  EXPECT_STREQ(line, "1-");
  // Closing after reading only two lines must not cut the file off at the read position.
  EXPECT_TRUE(TextFile::Close(file));
  EXPECT_EQ(ReadFile(folder / "big.txt"), expected);
}

TEST(TextFile, CreateReplacesOnlyWhenClosed) {
  TempFolder folder;
  std::string path = folder / "p.xml";
  WriteFile(path, "old contents");
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::Create(file, path));
  TextFile::WriteLine("new", file);
  TextFile::SetPosition(0, file);  // written out, not yet in place
  EXPECT_EQ(ReadFile(path), "old contents");
  EXPECT_TRUE(TextFile::Close(file));
  EXPECT_EQ(ReadFile(path), "new\r\n");
  // No temporary file is left behind.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.Path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST(TextFile, ReadOnlyFilesAreRefusedForWriting) {
  TempFolder folder;
  std::string path = folder / "ro.txt";
  WriteFile(path, "keep");
  ::chmod(path.c_str(), 0444);
  TextFileRec* file = nullptr;
  // Create has to refuse by itself: putting a new file in another's place by a rename asks for
  // rights on the folder, not on the old file.
  EXPECT_FALSE(TextFile::Create(file, path));
  EXPECT_EQ(file, nullptr);
  // The share kind decides here: read and write access is refused, while the same call with
  // kShareRead opens the file.
  EXPECT_FALSE(TextFile::OpenShared(file, path, 0, TextFile::kShareReadWrite));
  EXPECT_EQ(file, nullptr);
  EXPECT_TRUE(TextFile::OpenShared(file, path, 0, TextFile::kShareRead));
  TextFile::Close(file);
  EXPECT_EQ(ReadFile(path), "keep");
}

TEST(TextFile, MissingFilesGiveNil) {
  TempFolder folder;
  // Starts at a value that is not null, so the null afterwards proves that the failed open set it.
  TextFileRec* file = reinterpret_cast<TextFileRec*>(1);
  EXPECT_FALSE(TextFile::OpenExisting(file, folder / "none.txt", TextFile::kShareRead));
  EXPECT_EQ(file, nullptr);
  // Missing folders on the way are not created.
  EXPECT_FALSE(TextFile::Create(file, folder / "no/such/folder.txt"));
  EXPECT_EQ(file, nullptr);
  // Failed opens must not leave a record in the list.
  EXPECT_EQ(TextFile::FirstOpenFile(), nullptr);
}

TEST(TextFile, DeleteOnCloseAndTermination) {
  TempFolder folder;
  TextFileRec* a = nullptr;
  TextFileRec* b = nullptr;
  TextFileRec* c = nullptr;
  ASSERT_TRUE(TextFile::Create(a, folder / "a.tmp"));
  ASSERT_TRUE(TextFile::Create(b, folder / "b.txt"));
  ASSERT_TRUE(TextFile::Create(c, folder / "c.tmp"));
  a->deleteOnClose = true;
  c->deleteOnClose = true;
  TextFile::WriteLine("a", a);
  TextFile::WriteLine("b", b);
  // The list keeps the order of opening, and closing a moves the head on to b.
  EXPECT_EQ(TextFile::FirstOpenFile(), a);
  EXPECT_EQ(a->next, b);
  TextFile::Close(a);
  EXPECT_FALSE(filetest::Exists(folder / "a.tmp"));
  EXPECT_EQ(TextFile::FirstOpenFile(), b);
  EXPECT_EQ(b->next, c);
  // Closes what is still open in the way Close would: b's text arrives under its name and c,
  // marked deleteOnClose, disappears. b and c are not passed in, and the test does not use them
  // afterwards.
  TextFile::Terminate();
  EXPECT_EQ(TextFile::FirstOpenFile(), nullptr);
  EXPECT_EQ(ReadFile(folder / "b.txt"), "b\r\n");
  EXPECT_FALSE(filetest::Exists(folder / "c.tmp"));
}

TEST(TextFile, AppendAndReopen) {
  TempFolder folder;
  std::string path = folder / "log.txt";
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::OpenAppend(file, path));  // created
  TextFile::WriteLine("first", file);
  TextFile::Close(file);
  ASSERT_TRUE(TextFile::OpenAppend(file, path));
  TextFile::WriteLine("second", file);
  // Unlike Close, this keeps the record, with open set to false, so that Reopen can use it. A
  // write in between is refused and its text does not turn up later.
  EXPECT_TRUE(TextFile::CloseHandle(file));
  EXPECT_FALSE(file->open);
  EXPECT_FALSE(TextFile::WriteLine("lost", file));
  // Writing goes on at the end of the file, so "third" follows "second".
  ASSERT_TRUE(TextFile::Reopen(file));
  EXPECT_EQ(file->mode, 6);
  TextFile::WriteLine("third", file);
  TextFile::Close(file);
  EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\nthird\r\n");
  std::filesystem::remove(path);
  TextFileRec* gone = nullptr;
  ASSERT_TRUE(TextFile::OpenAppend(gone, path));
  TextFile::CloseHandle(gone);
  // Removed while the handle is closed: Reopen must fail here and not create the file, as
  // OpenAppend does. Close is still needed to give up the record.
  std::filesystem::remove(path);
  EXPECT_FALSE(TextFile::Reopen(gone));
  TextFile::Close(gone);
}

TEST(TextFile, NamesWithBackslashesAndOtherCase) {
  TempFolder folder;
  WriteFile(folder / "Data.TXT", "x\r\n");
  // Opening has to turn the backslash into a folder separator and find "Data.TXT" in spite of the
  // lower case.
  std::string windowsStyle = folder.Path() + "\\data.txt";
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::OpenExisting(file, windowsStyle, TextFile::kShareRead));
  char line[8];
  TextFile::ReadLine(line, file);
  EXPECT_STREQ(line, "x");
  TextFile::Close(file);
  // Creating under another case replaces the existing file.
  ASSERT_TRUE(TextFile::Create(file, folder / "DATA.txt"));
  TextFile::WriteLine("y", file);
  TextFile::Close(file);
  // The old spelling of the name survives. The check that "DATA.txt" does not exist needs a file
  // system that distinguishes case.
  EXPECT_EQ(ReadFile(folder / "Data.TXT"), "y\r\n");
  EXPECT_FALSE(filetest::Exists(folder / "DATA.txt"));
}

TEST(TextFile, ShareKindsAgainstAnExclusiveHolder) {
  TempFolder folder;
  std::string path = folder / "s.txt";
  WriteFile(path, "s");
  platform::File holder;
  ASSERT_TRUE(TextFile::OpenInMode(holder, path, 5));  // read and write, nobody else
  TextFileRec* file = nullptr;
  // Kind 0 reads without a lock, as others may read and write meanwhile.
  EXPECT_TRUE(TextFile::OpenExisting(file, path, TextFile::kShareRead));
  TextFile::Close(file);
  platform::File reader;
  EXPECT_FALSE(TextFile::OpenInMode(reader, path, 1));
  EXPECT_FALSE(TextFile::OpenInMode(reader, path, 7));
  holder.Close();
  // The same mode that failed above now succeeds, which shows that the holder was the reason for
  // the refusal.
  EXPECT_TRUE(TextFile::OpenInMode(reader, path, 1));
}

TEST(TextFile, FileTime) {
  TempFolder folder;
  std::string path = folder / "t.txt";
  WriteFile(path, "t");
  // tm_year counts from 1900 and tm_mon from 0, so the 2 below is March and is expected back as
  // month 3.
  struct tm local = {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  // Lets mktime work out whether daylight saving applies, so the hour read back is 9 in whatever
  // time zone the test runs.
  local.tm_isdst = -1;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mktime(&local);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  DateRec date;
  ASSERT_TRUE(TextFile::GetFileTime(date, path));
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 7);
  EXPECT_EQ(date.hour, 9);
  EXPECT_EQ(date.minute, 5);
  EXPECT_EQ(date.second, 3);
  EXPECT_FALSE(TextFile::GetFileTime(date, folder / "missing"));
}

TEST(RandomFile, WritesOnlyToFilesOpenForWriting) {
  TempFolder folder;
  std::string path = folder / "x.xml";
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::Create(file, path));
  // The count decides how much is written, so the '\0' in the middle is stored like any byte.
  EXPECT_TRUE(RandomFile::WriteBytes(3, "a\0b", file));
  TextFile::Close(file);
  EXPECT_EQ(ReadFile(path), std::string("a\0b", 3));
  ASSERT_TRUE(TextFile::OpenExisting(file, path, TextFile::kShareRead));
  // A file opened for reading and a null file both answer false, and the contents stay as they
  // were.
  EXPECT_FALSE(RandomFile::WriteBytes(1, "z", file));
  TextFile::Close(file);
  EXPECT_FALSE(RandomFile::WriteBytes(1, "z", nullptr));
  EXPECT_EQ(ReadFile(path), std::string("a\0b", 3));
}

}  // namespace

namespace {

// Writes fail once a file would grow past a small limit (the process's file
// size limit, with the signal it raises ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Comes before the limit is lowered, because the default action of SIGXFSZ ends the process.
    // With the signal ignored, a write past the limit returns an error, which the code under test
    // can report.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the steps in reverse: the limit goes first, while the signal is still ignored. Both
  // settings hold for the whole process, so the object should live no longer than the writes it is
  // meant to stop.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  struct rlimit saved_;
  void (*previous_)(int);
};

TEST(TextFile, FailedWritesLeaveTheOldFile) {
  TempFolder folder;
  std::string path = folder / "projects.xml";
  WriteFile(path, "old contents");
  TextFileRec* file = nullptr;
  ASSERT_TRUE(TextFile::Create(file, path));
  {
    // 100 lines of 200 characters and a CR LF make 20200 bytes against a limit of 100. Close
    // stands inside the block as well, so that its own last write meets the limit.
    FileSizeLimit limit(100);
    std::string line(200, 'n');
    for (int i = 0; i < 100; ++i) TextFile::WriteLine(line, file);
    EXPECT_FALSE(TextFile::WriteLn(file));
    EXPECT_FALSE(TextFile::Close(file));
  }
  // A Close that reports failure still gives up the record and sets the pointer to null.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(ReadFile(path), "old contents");
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.Path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);  // the unfinished new file is gone

  // A write that failed once spoils the file, even when the writes after
  // it (here the close's) succeed.
  ASSERT_TRUE(TextFile::Create(file, path));
  {
    FileSizeLimit limit(100);
    // Ten characters more than the buffer holds, so part of the line has to go out while the limit
    // is in force.
    TextFile::WriteLine(std::string(TextFile::kBufferSize + 10, 'n'), file);
  }
  EXPECT_FALSE(TextFile::Close(file));
  EXPECT_EQ(ReadFile(path), "old contents");
}

}  // namespace
