/*
 * Runs the Open and Save As choosers on a FileDialog record and works out which filter and
 * extension go with a file name. Create parses the filter text into pairs and picks the starting
 * filter. Open and SaveAs both go through Run, which turns the record into a chooser request and,
 * only after a choice, writes the file and filter index back, so the next call starts from them.
 * Filter indexes are 1-based throughout, with 0 for none. The caller owns the record from Create
 * until Dispose.
 */
#include "winframe/FileIO.h"

#include "foundation/Cp1252.h"
#include "foundation/Memory.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"
#include "winframe/WinUtil.h"

namespace FileIO {
namespace {

// File names are at most this long (the record's buffers).
constexpr size_t kPathSize = 260;
// Titles are at most this long.
constexpr size_t kTitleSize = 40;

size_t LastSeparator(std::string_view path) { return path.find_last_of("\\/"); }

std::string_view LastComponent(std::string_view path) {
  size_t at = LastSeparator(path);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Cp1252::Upper(c);
  return out;
}

// The extension a pattern stands for: what follows its leading "*." (of
// the first pattern where it lists several, "*.txt;*.log").
std::string_view PatternExtension(std::string_view pattern) {
  pattern = pattern.substr(0, pattern.find(';'));
  if (pattern.size() >= 2 && pattern[0] == '*' && pattern[1] == '.') return pattern.substr(2);
  return {};
}

// Looks for a dot in the last component only, so a dotted folder does not count: "src.d/notes"
// with "*.kdl" becomes "src.d/notes.kdl". An index of 0 or past the last pair adds nothing.
void AddPatternExtension(std::string& path, const std::vector<std::pair<std::string, std::string>>& pairs,
                         int index) {
  if (LastComponent(path).find('.') != std::string_view::npos) return;
  if (index <= 0 || static_cast<size_t>(index) > pairs.size()) return;
  std::string_view ext = PatternExtension(pairs[static_cast<size_t>(index) - 1].second);
  if (ext.empty() || ext == "*") return;  // "*.*" stands for any file: nothing to add
  path += ".";
  path += ext;
}

// path is emptied first and stays empty when the record is null or nothing is chosen; the record
// then keeps its old file and filter.
bool Run(FileDialog* d, std::string& path, ui::ChooserKind kind) {
  path.clear();
  if (d == nullptr) return false;
  ui::ChooserRequest request;
  request.kind = kind;
  request.owner = d->owner != 0 ? d->owner : MainWindow::Handle();
  size_t split = LastSeparator(d->file);
  // The folder goes without its separator: "src/a.kdl" splits into "src" and "a.kdl".
  request.directory = split == std::string::npos ? std::string() : d->file.substr(0, split);
  request.path = split == std::string::npos ? d->file : d->file.substr(split + 1);
  uint32_t titleId = d->titleId != 0 ? d->titleId : kind == ui::ChooserKind::Open ? kOpenTitle : kSaveTitle;
  std::string title;
  if (ui::LoadString(ui::ResourceInstance(), titleId, title) || ui::LoadString(ui::kProgramInstance, titleId, title)) {
    request.title = title.substr(0, kTitleSize);
  }
  request.filters = d->filters;
  request.filterIndex = d->filterIndex;
  bool chosen = WinUtil::RunChooser(request, MainWindow::Handle());
  if (!chosen || request.path.empty()) return false;
  path = request.path;
  int index = request.filterIndex > 0 ? request.filterIndex : d->filterIndex;
  AddPatternExtension(path, d->filters, index);
  // The default extension is a fallback for a name still without a dot, as when "*.*" or no filter
  // is chosen.
  if (LastComponent(path).find('.') == std::string_view::npos && !d->defaultExtension.empty() &&
      d->defaultExtension != "*") {
    path += "." + d->defaultExtension;
  }
  d->filterIndex = index;
  d->file = path.substr(0, kPathSize);
  return true;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFilter(std::string_view filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> parts;
  size_t start = 0;
  // The extra turn at i == size closes the last part, which has no '|' after it.
  for (size_t i = 0; i <= filter.size(); ++i) {
    if (i == filter.size() || filter[i] == '|') {
      parts.emplace_back(filter.substr(start, i - start));
      start = i + 1;
    }
  }
  // Takes the parts two at a time: "A|*.a||" splits into "A", "*.a", "" and "", which makes one
  // pair. An odd part at the end is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
    pairs.emplace_back(parts[i], parts[i + 1]);
  }
  return pairs;
}

// "b.LOG" against "Text|*.txt;*.log||" compares "LOG" with "TXT", then with "LOG", and returns 1.
// "*.*" yields "*", which an ordinary extension does not equal, so it does not match such a file.
int FilterIndex(std::string_view path, std::string_view filter) {
  std::string_view name = LastComponent(path);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : Upper(name.substr(dot + 1));
  auto pairs = ParseFilter(filter);
  for (size_t i = 0; i < pairs.size(); ++i) {
    // A pattern may list several ("*.txt;*.log").
    std::string_view patterns = pairs[i].second;
    size_t from = 0;
    for (size_t k = 0; k <= patterns.size(); ++k) {
      if (k < patterns.size() && patterns[k] != ';') continue;
      if (Upper(PatternExtension(patterns.substr(from, k - from))) == ext) return static_cast<int>(i + 1);
      from = k + 1;
    }
  }
  return 0;
}

void AddExtension(std::string& path, std::string_view filter, int index) {
  AddPatternExtension(path, ParseFilter(filter), index);
}

FileDialog* Create(ui::HWND owner, uint32_t titleId, std::string_view filter, std::string_view defaultExtension,
                   std::string_view file) {
  auto d = Memory::New<FileDialog>();
  d->owner = owner != 0 ? owner : MainWindow::Handle();
  d->titleId = titleId;
  d->filters = ParseFilter(filter);
  d->defaultExtension = std::string(defaultExtension.substr(0, kPathSize));
  d->file = std::string(file.substr(0, kPathSize));
  d->filterIndex = FilterIndex(file, filter);
  return d.release();
}

void Dispose(FileDialog*& dialog) { Memory::Delete(dialog); }

bool Open(FileDialog* dialog, std::string& path) { return Run(dialog, path, ui::ChooserKind::Open); }

bool SaveAs(FileDialog* dialog, std::string& path) { return Run(dialog, path, ui::ChooserKind::Save); }

void SetFile(FileDialog* dialog, std::string_view path) {
  if (dialog == nullptr) return;
  dialog->file = std::string(path.substr(0, kPathSize));
  std::string filter;
  // Rebuilds the text form because FilterIndex takes no pairs; the '|' added after the loop
  // completes the closing "||".
  for (const auto& [description, pattern] : dialog->filters) filter += description + "|" + pattern + "|";
  filter += "|";
  dialog->filterIndex = FilterIndex(path, filter);
}

}  // namespace FileIO
