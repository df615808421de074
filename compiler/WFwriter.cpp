/*
 * Puts the finished code table out as a module file, and extracts definition texts from source.
 * ModuleBytes turns each record into its operand text and collects the module in memory;
 * WriteModuleFile then writes it to the System folder beside the source. The listing switch, its
 * sink and the write limit are shared by the whole process and must be set before writing.
 * WriteDefinition is independent of this and works line by line from a source to a sink.
 */
#include "compiler/WFwriter.h"

#include <vector>

#include "compiler/WFlibrary.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"
#include "compiler/WFwriterInt.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"
#include "platform/File.h"
#include "platform/Path.h"

namespace WFwriter {

namespace {

constexpr size_t kMaxOperandText = 255;  // a text operand's length travels in one byte
constexpr size_t kMaxListingLine = 120;  // longer listing lines are cut

struct Writer {
  bool listing = false;
  // May be empty: a listing appears only when the switch is on and a sink is installed.
  LineSink listingSink;
  int64_t writeBudget = -1;  // test hook: bytes a write may put out (-1: no limit)
};

Writer& W() {
  // Lives for the process; each module written starts its parts afresh.
  static Writer writer;
  return writer;
}

// A path counts as full when it begins with a slash or backslash or has ":" as its second
// character; others are put under the current folder.
std::string FullPath(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))) {
    return std::string(path);
  }
  return platform::CurrentFolder() + "/" + std::string(path);
}

// The operand text of a record.
std::string_view OperandText(const WFlibrary::Slot& s, const std::string& sourcePath) {
  // Too long a path loses its beginning, so the file name survives: of 300 characters the last 255
  // are kept. The view points into sourcePath, which must outlive it.
  if (s.opcode == Opcodes::kSource) {
    std::string_view path = sourcePath;
    return path.size() > kMaxOperandText ? path.substr(path.size() - kMaxOperandText) : path;
  }
  if (s.kind == WFtokens::kString) {
    return s.operand == WFstrings::kEmpty ? std::string_view() : WFstrings::Get(s.operand);
  }
  if (s.kind == WFtokens::kNumber) return WFstrings::Get(s.operand);
  // Records without an operand carry -1 and get an empty text here.
  if (s.operand < 0 || s.operand >= WFsymbol::kSize) return {};
  return WFsymbol::Name(s.operand);
}

}  // namespace

void SetListing(bool on) { W().listing = on; }
void ToggleListing() { W().listing = !W().listing; }
bool Listing() { return W().listing; }
void InstallListingSink(LineSink sink) { W().listingSink = std::move(sink); }

// The folder keeps its separator: "src/a.txt" with module M gives "src/System/M.vvm". Without a
// folder the result is relative, "System/M.vvm".
std::string ModuleFilePath(std::string_view sourcePath, std::string_view moduleName) {
  size_t end = sourcePath.find_last_of("/\\");
  std::string folder = end == std::string_view::npos ? std::string() : std::string(sourcePath.substr(0, end + 1));
  return folder + "System/" + std::string(moduleName) + ".vvm";
}

std::string ListingLine(int32_t opcode, int32_t kind, int32_t operand, std::string_view text) {
  std::string line = std::to_string(opcode) + " (" + WFtokens::TokenName(opcode) + ")     " +
                     std::to_string(kind);
  // A jump's kind is shown as a bare number, without a token name.
  if (opcode != Opcodes::kJump) line += " (" + WFtokens::TokenName(kind) + ")     ";
  if (kind == WFtokens::kString || kind == WFtokens::kNumber) line += std::to_string(operand) + "= ";
  line.append(text);
  // Adds a visible backslash and zero, not a null character; the cut below may remove it from long
  // lines.
  line += "\\0";
  if (line.size() > kMaxListingLine) line.resize(kMaxListingLine);
  return line;
}

// Cost: one pass over the records into one buffer; no per-record allocation
// beyond the buffer's growth.
bool ModuleBytes(std::string_view sourcePath, std::string& bytes) {
  // Slots are counted from 1 to count inclusive; slot 0 is not written.
  const WFlibrary::CodeTable& t = WFlibrary::Table();
  std::string path = FullPath(sourcePath);
  bool listing = W().listing && W().listingSink;
  ModuleFile::Writer writer;
  // The source record is written only with debug information, so the count
  // is the records written + 1 either way.
  for (int32_t i = 1; i <= t.count; ++i) {
    const WFlibrary::Slot& s = t.slots[i];
    if (s.opcode == Opcodes::kSource && !t.debugInfo) continue;
    std::string_view text = OperandText(s, path);
    writer.Add(s.opcode, s.kind, text);
    if (listing) W().listingSink(ListingLine(s.opcode, s.kind, s.operand, text));
  }
  std::span<const uint8_t> b = writer.Bytes();
  // The buffer is filled even if the writer has failed, so callers must test the result before
  // using it.
  bytes.assign(reinterpret_cast<const char*>(b.data()), b.size());
  return writer.Ok();
}

// The module is built in memory before the file is created, so a failure there leaves an existing
// module file untouched.
bool WriteModuleFile(std::string_view sourcePath, std::string_view moduleName) {
  std::string path = ModuleFilePath(sourcePath, moduleName);
  if (W().listing && W().listingSink) W().listingSink(path);
  std::string bytes;
  if (!ModuleBytes(sourcePath, bytes)) {
    WFsymbol::Alert("The destination file '" + path + "' could not be written!");
    return false;
  }
  platform::File file;
  if (!file.CreateReplacing(path)) {
    WFsymbol::Alert("The destination file '" + path + "' could not be created!");
    return false;
  }
  size_t n = bytes.size();
  int64_t budget = W().writeBudget;
  // A cut length makes the comparison with bytes.size() fail, so Commit is skipped just as after a
  // real short write.
  if (budget >= 0 && static_cast<int64_t>(n) > budget) n = static_cast<size_t>(budget);
  bool ok = file.WriteAt(0, bytes.data(), n) && n == bytes.size() && file.Commit();
  file.Close();
  if (!ok) {
    // The file was not replaced: an older one stays, and a new one never appeared.
    WFsymbol::Alert("The destination file '" + path + "' could not be written!");
  }
  return ok;
}

void SetWriteBudgetForTest(int64_t bytes) { W().writeBudget = bytes; }

// ---- Definitions ----

namespace {

// A line shorter than the prefix gives a shorter substring and so doesn't match. Indented lines
// don't match either.
bool StartsWith(std::string_view line, std::string_view prefix) {
  return line.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Copies the MODULE line, the CLIENT declarations and the comments that belong to them. Comments
// are stored as copies, because whether they are wanted depends on a later line and NextLine
// refills the view.
void WriteDefinition(WFlexer::LineSource& source, const LineSink& sink) {
  std::vector<std::string> comments;
  bool moduleSeen = false;
  std::string_view line;
  bool pending = source.NextLine(line);
  while (pending) {
    if (StartsWith(line, "//")) {
      comments.emplace_back(line);
      pending = source.NextLine(line);
      continue;
    }
    if (!moduleSeen && StartsWith(line, "MODULE")) {
      moduleSeen = true;
      for (const std::string& c : comments) sink(c);
      comments.clear();
      sink("");
      sink("DEFINITION " + std::string(line));
      sink("");
      pending = source.NextLine(line);
      continue;
    }
    if (moduleSeen && StartsWith(line, "CLIENT")) {
      for (const std::string& c : comments) sink(c);
      comments.clear();
      sink(line);
      // A declaration may span lines; it is copied up to and including the first line that
      // contains a ";".
      bool complete = line.find(';') != std::string_view::npos;
      pending = source.NextLine(line);
      while (pending && !complete) {
        sink(line);
        complete = line.find(';') != std::string_view::npos;
        pending = source.NextLine(line);
      }
      // Comments directly after a declaration belong to it, so they are written now and not
      // collected for the next one.
      while (pending && StartsWith(line, "//")) {
        sink(line);
        pending = source.NextLine(line);
      }
      sink("");
      // The next line has already been read, so the loop must go on without another NextLine or it
      // would be lost.
      continue;
    }
    // After MODULE any other line, even a blank one, separates comments from a following CLIENT.
    // Before MODULE they are all kept for the head.
    if (moduleSeen) comments.clear();
    pending = source.NextLine(line);
  }
}

}  // namespace WFwriter
