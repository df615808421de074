// The file, folder, font and colour choosers as the programs call them,
// answered by scripts (no display), and printing to a PDF file that
// pdftotext reads back.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Print.h"
#include "platform/ui/core/Resources.h"
#include "winframe/CustomColors.h"
#include "winframe/FileIO.h"
#include "winframe/Printer.h"
#include "winframe/SelectDirectory.h"
#include "winframe/tests/FrameTestSupport.h"

namespace {

// Runs the choosers without a display and checks both what was asked and what became of the
// answer. A test queues a reply with Answer, calls a chooser, then looks at the copied request in
// asked, at mainEnabled and at the value returned. Each queued reply serves one chooser; a chooser
// with none queued is cancelled and writes a line to log. The printing test follows the same path
// through PrintDlg to get a device context, prints to it with PrintLines and reads the file back
// with PdfText.
class Choosers : public frametest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The open and save choosers take their titles from strings 5 and 6, which the tests compare
    // with asked.title.
    ui::AddString(ui::kProgramInstance, 5, "Open a Source");
    ui::AddString(ui::kProgramInstance, 6, "Save the Source As");
    frame = AWindow::Create(0, 0, "Main");
    ASSERT_TRUE(AWindow::CreateWindow(*frame, ui::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300));
    MainWindow::SetFrame(frame);
    MainWindow::Update();
    // The handle is kept because choosers given owner 0 fall back to this window, and Answer needs
    // it to see whether it is disabled.
    main = MainWindow::Handle();
    ASSERT_NE(main, 0u);
    ui::SetHeadlessLog([this](std::string_view line) { log.emplace_back(line); });
  }
  void TearDown() override {
    // The log function holds a pointer to this fixture, so it is removed before the fixture goes
    // away.
    ui::SetHeadlessLog(nullptr);
    Printer::Terminate();
    FrameTest::TearDown();
  }

  // A scripted answer that records the request and, when chosen, applies
  // the change.
  void Answer(std::function<void(ui::ChooserRequest&)> change, bool choose = true) {
    // The reply runs after Answer has returned, so change and choose are captured by value.
    ui::ScriptChooserAnswer([this, change, choose](ui::ChooserRequest& r) {
      // Copied before the change is applied, so asked shows the request as the program made it,
      // not as the script altered it.
      asked = r;
      mainEnabled = ui::IsWindowEnabled(main);
      if (change) change(r);
      // False cancels the chooser, even when change has already written to the request.
      return choose;
    });
  }

  AWindow::FrameWindow* frame = nullptr;
  ui::HWND main = 0;
  ui::ChooserRequest asked;
  bool mainEnabled = true;
  std::vector<std::string> log;
};

TEST_F(Choosers, FilterIndexesAndAddedExtensions) {
  // The filter is a row of pairs, a description and then its patterns, and the pairs count from 1.
  // Several patterns in one pair are separated by ";".
  const char* filter = "KDL source (*.kdl)|*.kdl|Text|*.txt;*.log|All files|*.*||";
  EXPECT_EQ(FileIO::FilterIndex("/src/demo.kdl", filter), 1);
  // "READ.LOG" matches "*.log", the second pattern of pair 2, so letter case does not matter.
  EXPECT_EQ(FileIO::FilterIndex("C:\\notes\\READ.LOG", filter), 2);
  // The catch-all "*.*" is not counted as a match: an unknown extension gives 0, not 3.
  EXPECT_EQ(FileIO::FilterIndex("/src/demo.doc", filter), 0);
  EXPECT_EQ(FileIO::FilterIndex("/src.d/demo", filter), 0);  // the folder's dot is no extension

  struct Case {
    std::string path;
    int index;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/home/me/demo", 1, "/home/me/demo.kdl"},
      {"/home/.config/demo", 2, "/home/.config/demo.txt"},  // a dot in a folder name does not count
      {"/home/me/demo.v2", 1, "/home/me/demo.v2"},          // a name with a dot stays as typed
      {"/home/me/demo", 3, "/home/me/demo"},                // "*.*" adds nothing
      {"/home/me/demo", 0, "/home/me/demo"},
      {"/home/me/demo", 9, "/home/me/demo"},
  };
  // Only the first pattern of a pair supplies the extension, so index 2 adds ".txt" and not
  // ".log". Indexes outside the pairs, here 0 and 9, leave the path alone.
  for (const Case& c : cases) {
    std::string path = c.path;
    FileIO::AddExtension(path, filter, c.index);
    EXPECT_EQ(path, c.expected) << c.path << " " << c.index;
  }
}

TEST_F(Choosers, OpenStartsAtTheCurrentFileAndSaveTakesANewName) {
  // No filter index is passed in; 2 is worked out from the extension of "notes.txt".
  FileDialog* d = FileIO::Create(0, 0, "KDL|*.kdl|Text|*.txt||", "", "/work/models/notes.txt");
  EXPECT_EQ(d->owner, main);  // 0: the main window
  EXPECT_EQ(d->filterIndex, 2);
  Answer([](ui::ChooserRequest& r) { r.path = "/work/models/other.txt"; });
  std::string path;
  ASSERT_TRUE(FileIO::Open(d, path));
  EXPECT_EQ(asked.kind, ui::ChooserKind::Open);
  // The current file is split in two: its folder becomes the starting directory and the bare name
  // is what the chooser offers.
  EXPECT_EQ(asked.directory, "/work/models");
  EXPECT_EQ(asked.path, "notes.txt");
  EXPECT_EQ(asked.filterIndex, 2);
  EXPECT_EQ(asked.title, "Open a Source");
  EXPECT_EQ(asked.owner, main);
  // The main window is disabled only while the chooser is up, and the next line checks that it is
  // enabled again.
  EXPECT_FALSE(mainEnabled);
  EXPECT_TRUE(ui::IsWindowEnabled(main));
  EXPECT_EQ(path, "/work/models/other.txt");

  // A new name without extension: the chosen filter's is added.
  Answer([](ui::ChooserRequest& r) {
    r.path = "/work/new/module";
    r.filterIndex = 1;
  });
  ASSERT_TRUE(FileIO::SaveAs(d, path));
  EXPECT_EQ(asked.kind, ui::ChooserKind::Save);
  EXPECT_EQ(asked.title, "Save the Source As");
  EXPECT_EQ(asked.directory, "/work/models");
  EXPECT_EQ(path, "/work/new/module.kdl");
  // The record remembers the completed path and the chosen filter, so the next chooser starts from
  // them.
  EXPECT_EQ(d->file, path);
  EXPECT_EQ(d->filterIndex, 1);

  // Cancelled: nothing changes. Without an answer: cancelled and logged.
  Answer([](ui::ChooserRequest& r) { r.path = "/elsewhere/x.kdl"; }, false);
  EXPECT_FALSE(FileIO::Open(d, path));
  // A cancel empties the caller's string but keeps the file in the record, so callers must test
  // the result before using path.
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(d->file, "/work/new/module.kdl");
  // The previous reply has been used up, so this chooser finds none and is cancelled.
  EXPECT_FALSE(FileIO::SaveAs(d, path));
  EXPECT_EQ(log.back(), "chooser save \"Save the Source As\": answered Cancel");

  // A model file without extension (the filter "*.*", default "*").
  FileDialog* models = FileIO::Create(main, 0, "Model|*.*||", "*", "");
  Answer([](ui::ChooserRequest& r) { r.path = "/data/demo"; });
  ASSERT_TRUE(FileIO::SaveAs(models, path));
  EXPECT_EQ(path, "/data/demo");
  FileIO::Dispose(models);
  FileIO::Dispose(d);
  // Dispose also clears the caller's pointer.
  EXPECT_EQ(d, nullptr);
}

TEST_F(Choosers, FoldersFontsAndColours) {
  std::string file = dir / "project.prj";
  std::ofstream(file) << "x";
  Answer([](ui::ChooserRequest& r) { r.path = "/chosen/folder"; });
  std::string path = file;
  // Choose takes a file path, starts in that file's folder and puts the file name back behind the
  // chosen folder, so "project.prj" survives the move.
  ASSERT_TRUE(SelectDirectory::Choose(path, "Where to?", 0));
  EXPECT_EQ(asked.kind, ui::ChooserKind::Folder);
  EXPECT_EQ(asked.path, dir.Path());
  EXPECT_EQ(asked.title, "Where to?");
  EXPECT_FALSE(mainEnabled);
  EXPECT_EQ(path, "/chosen/folder/project.prj");

  RecentFiles::DefaultFont();
  Answer([](ui::ChooserRequest& r) {
    r.font.lfFaceName = "DejaVu Sans Mono";
    r.font.lfHeight = 20;
  });
  ASSERT_TRUE(RecentFiles::ChooseFont());
  EXPECT_EQ(asked.kind, ui::ChooserKind::Font);
  EXPECT_EQ(asked.maxSize, 40);
  EXPECT_EQ(asked.owner, main);
  EXPECT_FALSE(asked.fixedPitchOnly);
  // These values come from DefaultFont, as the copy was taken before the script set the height to
  // 20.
  EXPECT_EQ(asked.font.lfHeight, 16);
  EXPECT_EQ(asked.font.lfPitchAndFamily, 0x30);
  std::string face;
  int32_t height = 0;
  // Starts at 9 so that the check below proves GetFont has written it.
  uint8_t charSet = 9;
  RecentFiles::GetFont(face, height, charSet);
  EXPECT_EQ(face, "DejaVu Sans Mono");
  EXPECT_EQ(height, 20);
  EXPECT_EQ(charSet, ui::ANSI_CHARSET);
  Answer(nullptr, false);
  EXPECT_FALSE(RecentFiles::ChooseFixedFont());
  EXPECT_TRUE(asked.fixedPitchOnly);
  // Unlike ChooseFont above, the fixed-pitch chooser is opened without an owner.
  EXPECT_EQ(asked.owner, 0u);
  // The cancelled chooser leaves the font picked earlier in force.
  EXPECT_EQ(RecentFiles::CurrentFont().lfHeight, 20);

  CustomColors::Init();
  Answer([](ui::ChooserRequest& r) {
    r.color = ui::RGB(10, 20, 30);
    r.customColors[3] = ui::RGB(1, 2, 3);
  });
  ui::COLORREF colour = ui::RGB(255, 0, 0);
  ASSERT_TRUE(CustomColors::Choose(colour));
  EXPECT_EQ(asked.color, ui::RGB(255, 0, 0));
  EXPECT_EQ(asked.customColors[0], ui::RGB(255, 255, 255));
  EXPECT_EQ(colour, ui::RGB(10, 20, 30));
  // The custom colours edited in the chooser are kept as well as the chosen colour, so they can be
  // offered again.
  EXPECT_EQ(CustomColors::Colors()[3], ui::RGB(1, 2, 3));
}

// Runs pdftotext with "-" as its output file and collects what it prints. If the command cannot be
// started the result is empty.
std::string PdfText(const std::string& pdf) {
  std::string out;
  std::string command = "pdftotext -enc UTF-8 '" + pdf + "' - 2>/dev/null";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Prints lines as the installer prints its agreement: the extent of "Test"
// gives the margin and the line height, a page ends before a line would
// reach the last line height of it.
int PrintLines(ui::HDC dc, const std::string& name, const std::vector<std::string>& lines) {
  ui::DOCINFO info;
  info.lpszDocName = name;
  if (ui::StartDoc(dc, info) <= 0) return ui::SP_ERROR;
  ui::StartPage(dc);
  ui::SIZE test;
  ui::GetTextExtentPoint(dc, "Test", test);
  int32_t y = 0;
  int32_t height = ui::GetDeviceCaps(dc, ui::VERTRES);
  for (const std::string& line : lines) {
    // With a page height of 1000 and a line height of 100, y = 700 still prints because 800 is
    // below 900, but y = 800 starts a new page.
    if (y + test.cy >= height - test.cy) {
      ui::EndPage(dc);
      ui::StartPage(dc);
      y = 0;
    }
    ui::TextOut(dc, test.cx, y, line);
    y += test.cy;
  }
  ui::EndPage(dc);
  return ui::EndDoc(dc);
}

TEST_F(Choosers, PrintingWritesAPdfThatReadsBackWithThePrintedLines) {
  // The text can only be read back with this tool, so the test is skipped, not failed, where it is
  // missing.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  ui::PRINTDLG& record = Printer::Record();
  EXPECT_EQ(record.lStructSize, 66u);
  EXPECT_EQ(record.Flags, 0x0010010Cu);
  EXPECT_EQ(record.hwndOwner, main);
  EXPECT_EQ(record.nCopies, 1);
  EXPECT_FALSE(record.hasDevNames);

  // Cancelled: no context.
  Answer(nullptr, false);
  EXPECT_FALSE(ui::PrintDlg(record));
  // A cancelled print dialog must leave no context behind that a caller could print to.
  EXPECT_EQ(record.hDC, 0u);

  std::string pdf = dir / "agreement.pdf";
  Answer([&](ui::ChooserRequest& r) { r.target.file = pdf; });
  ASSERT_TRUE(ui::PrintDlg(record));
  EXPECT_EQ(asked.kind, ui::ChooserKind::Print);
  EXPECT_EQ(record.devNames.file, pdf);
  ASSERT_NE(record.hDC, 0u);
  // A page needs an open document, so StartPage fails until PrintLines has called StartDoc.
  EXPECT_EQ(ui::StartPage(record.hDC), ui::SP_ERROR);  // no document yet

  std::vector<std::string> lines;
  for (int i = 1; i <= 120; ++i) lines.push_back("Line " + std::to_string(i) + " of the (licence) text");
  // The literal is split before the "e" because "e" is a hex digit and would otherwise be read as
  // part of the \xDF escape.
  lines.push_back("Gr\xFC\xDF" "e \x80 5");  // Windows-1252
  EXPECT_GT(PrintLines(record.hDC, "Agreement", lines), 0);
  std::string text = PdfText(pdf);
  // The search goes on from the end of the last match, so the lines must appear in the order they
  // were printed.
  size_t at = 0;
  for (const std::string& line : lines) {
    std::string expected = line;
    // The text comes back as UTF-8: the single bytes FC, DF and 80 become C3 BC, C3 9F and E2 82
    // AC.
    if (line.rfind("Gr", 0) == 0) expected = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC 5";
    size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " in\n" << text;
    at = found + expected.size();
  }
  // pdftotext ends each page with a form feed, so counting them counts pages.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);  // two pages
  ui::DeleteDC(record.hDC);
  // The record is a reference to the Printer's own, so the deleted handle must not stay in it.
  record.hDC = 0;

  // A target that cannot be written: an error, and no file.
  ui::HDC bad = ui::CreatePrinterDC(ui::PrintTarget{"", dir / "no such folder/x.pdf"});
  EXPECT_LT(PrintLines(bad, "Nowhere", {"a"}), 0);
  ui::DeleteDC(bad);
  EXPECT_FALSE(platform::FileExists(dir / "no such folder/x.pdf"));
}

}  // namespace
