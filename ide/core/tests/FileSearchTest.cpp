// File search: files below a folder by pattern and contents, case, hidden
// folders, folders reached through symbolic links (loops included), files
// that cannot be read, and the dialog's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ide/core/FileSearch.h"
#include "ide/core/TextFind.h"
#include "platform/tests/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class Search : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    for (const char* folder : {"src/b", "src/.hidden", "src/a/deep"}) fs::create_directories(dir / folder);
    filetest::WriteFile(dir / "src/main.kdl", "MODULE Main;\r\nIMPORT Util;\r\nEND Main\r\n");
    filetest::WriteFile(dir / "src/Util.KDL", "MODULE Util;\nEND Util\n");
    filetest::WriteFile(dir / "src/notes.txt", "IMPORT Util\n");
    filetest::WriteFile(dir / "src/b/x.kdl", "// import util here\n");
    filetest::WriteFile(dir / "src/a/deep/y.kdl", "nothing\nat all IMPORT\n");
    filetest::WriteFile(dir / "src/.hidden/z.kdl", "IMPORT\n");
    fs::create_directories(dir / "src/c.kdl");  // a folder that matches the pattern
  }
  filetest::TempFolder dir;
};

TEST_F(Search, ListsMatchingFilesBelowTheFolderWhoseTextHoldsTheString) {
  const std::string pattern = dir / "src\\*.kdl";
  EXPECT_EQ(FileSearch::Search(pattern, "IMPORT", true), (Lines{"a/deep/y.kdl", "main.kdl"}));
  EXPECT_EQ(FileSearch::Search(pattern, "IMPORT", false), (Lines{"a/deep/y.kdl", "b/x.kdl", "main.kdl"}));
  // An empty string lists every matching file; hidden folders are skipped.
  EXPECT_EQ(FileSearch::Search(pattern, "", true), (Lines{"a/deep/y.kdl", "b/x.kdl", "main.kdl", "Util.KDL"}));
  EXPECT_EQ(FileSearch::Search(dir / "src/*.txt", "Util", true), Lines{"notes.txt"});
  EXPECT_EQ(FileSearch::Search(dir / "none/*.kdl", "", true), Lines{});
  EXPECT_EQ(FileSearch::PathOf(pattern, "b/x.kdl"), dir / "src/b/x.kdl");
}

TEST_F(Search, SymbolicLinksNeverLeadIntoALoop) {
  fs::create_directory_symlink(dir / "src", dir / "src/a/deep/back");  // up the tree
  fs::create_directory_symlink(dir / "src/b", dir / "src/b2");         // a second way in
  fs::create_directory_symlink(dir / "src/a/self", dir / "src/a/self"); // dangling onto itself
  EXPECT_EQ(FileSearch::Search(dir / "src/*.kdl", "", true),
            (Lines{"a/deep/y.kdl", "b/x.kdl", "main.kdl", "Util.KDL"}));
}

TEST_F(Search, LongLinesAreReadInPieces) {
  // Lines are read in pieces of 256 characters: a string inside one piece
  // is found, one across two pieces is not.
  filetest::WriteFile(dir / "src/b/inside.kdl", std::string(250, ' ') + "needle" + std::string(10, ' ') + "\n");
  filetest::WriteFile(dir / "src/b/across.kdl", std::string(252, ' ') + "needle\n");
  EXPECT_TRUE(FileSearch::Contains(dir / "src/b/inside.kdl", "needle", true));
  EXPECT_FALSE(FileSearch::Contains(dir / "src/b/across.kdl", "needle", true));
  EXPECT_FALSE(FileSearch::Contains(dir / "src/b/missing.kdl", "", true));
  filetest::WriteFile(dir / "src/b/empty.kdl", "");
  EXPECT_TRUE(FileSearch::Contains(dir / "src/b/empty.kdl", "", true));
  EXPECT_FALSE(FileSearch::Contains(dir / "src/b/empty.kdl", "a", true));
  filetest::WriteFile(dir / "src/b/second.kdl", "\n\nfind me\n");
  EXPECT_TRUE(FileSearch::Contains(dir / "src/b/second.kdl", "ME", false));
}

TEST_F(Search, TheDialogKeepsItsFieldsAndHandsTheStringToFind) {
  FileSearch::Init();
  TextFind::Init();
  FileSearch::Opening();
  EXPECT_NE(FileSearch::State().pattern.find("*.kdl"), std::string::npos);
  EXPECT_TRUE(FileSearch::State().caseSensitive);
  EXPECT_EQ(FileSearch::Run("Util", dir / "src/*.kdl"), (Lines{"main.kdl", "Util.KDL"}));
  EXPECT_EQ(TextFind::State().findText, "Util");
  EXPECT_EQ(FileSearch::State().pattern, dir / "src/*.kdl");
  FileSearch::Opening();  // a pattern once set stays
  EXPECT_EQ(FileSearch::State().pattern, dir / "src/*.kdl");
  FileSearch::Init();
  TextFind::Init();
}

}  // namespace
