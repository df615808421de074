// The Debugger's side of the debug link: it reads the server's records from
// the shared-memory object "DebugObject" and writes what they say (trace
// texts, variables, module sources, the source lines a module passed) to
// the output, or to the file "Debugger.log" while that is open. It keeps the
// table of the modules whose sources it loaded.
//
// Nothing here needs a window: the output is an interface the program
// implements with its text window (and the tests with a string).
//
// A record (1028 bytes; 32-bit numbers little-endian; a text of n
// characters takes n + 1 bytes):
//   0  kind: 1 text, 2 variable, 3 module source, 4 line
//   text      4  the text, 512 characters
//   variable  4  the name, 40 characters; 45 the value, 256 characters
//   source    4  the module number; 8 the source file's path, 255 characters
//   line      4  the module number; 8 the line number
// Every text is read within its n characters: a field the server did not
// end with a 0 is cut there, never read beyond.
//
// The Debugger reads a queue: it tells the server so in the object's header
// (word 56: the slots it takes), and the server then puts the records into
// a ring of kRingSlots slots after the user area (each laid out as the user
// area), counting them in word 60; the Debugger counts what it took in word
// 64. Message 1025 then means "records are waiting": all of them are taken
// under the lock and shown as one run. Before any other message of the
// server the waiting records are shown first, so the order holds. A server
// that writes one record at a time into the user area is read as before.
//
// Line reports: each shows the source lines its module passed since the
// previous report, earlier ones marked by a leading '-', the reached line
// as it stands. Line numbers are signed: a report of a negative line is
// ignored, and the lines marked '-' are only those the source holds, so a
// stray number costs at most the source's length, never a run without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DebugObject {

// The shared object and the record layout (the server writes the same).
inline constexpr std::string_view kObjectName = "DebugObject";
inline constexpr size_t kUserAreaSize = 1028;  // one record; the server writes the same layout
inline constexpr int32_t kTextRecord = 1;
inline constexpr int32_t kVariableRecord = 2;
inline constexpr int32_t kSourceRecord = 3;
inline constexpr int32_t kLineRecord = 4;
inline constexpr size_t kTextAt = 4;
inline constexpr size_t kTextWidth = 512;
inline constexpr size_t kNameAt = 4;
inline constexpr size_t kNameWidth = 40;
inline constexpr size_t kValueAt = 45;
inline constexpr size_t kValueWidth = 256;
inline constexpr size_t kModuleAt = 4;
inline constexpr size_t kPathAt = 8;
inline constexpr size_t kPathWidth = 255;
inline constexpr size_t kLineAt = 8;
// The ring of records (the server's side keeps the same numbers).
inline constexpr size_t kRingSlots = 256;
inline constexpr size_t kObjectUserSize = kUserAreaSize * (1 + kRingSlots);  // the user area, then the ring
inline constexpr size_t kRingReaderAt = 56;
inline constexpr size_t kRingWrittenAt = 60;
inline constexpr size_t kRingTakenAt = 64;

// The longest wait for the object's lock: the server holds it only while
// it writes one record, so a longer wait means a writer that hangs; its
// record is then skipped.
inline constexpr uint32_t kLockTimeoutMs = 2000;

// At most this many modules are held (the table of the design).
inline constexpr int kMaxModules = 10;
// A module's name and a source line are cut to these lengths.
inline constexpr size_t kNameLength = 40;
inline constexpr size_t kLineLength = 256;  // a source line as the listing shows it

inline constexpr std::string_view kLogFileName = "Debugger.log";

struct DebugRecord {
  int32_t kind = 0;
  std::string text;   // kind 1
  std::string name;   // kind 2
  std::string value;  // kind 2
  int32_t module = 0; // kinds 3, 4
  std::string path;   // kind 3
  int32_t line = 0;   // kind 4
};

// Reads the record of a user area of kUserAreaSize bytes, every text within
// its width.
void ReadRecord(const uint8_t* area, DebugRecord& record);

struct ModuleEntry {
  std::string name;     // as found in its source, at most kNameLength
  int32_t module = 0;   // the number the server sends with its records
  int32_t lastLine = -1;  // the next line to show; -1 when none was shown
  std::vector<std::string> lines;  // the source's lines, each at most kLineLength
};

// Where the window's text goes.
class Output {
 public:
  virtual ~Output() = default;
  // Appends text at the end of the last line.
  virtual void Write(std::string_view text) = 0;
  // Ends the last line.
  virtual void WriteLn() = 0;
  // Empties the text.
  virtual void Clear() = 0;
  // Puts the caret (where the user's view follows) at the end.
  virtual void CaretToEnd() = 0;
  // The wait cursor shows from Busy(true) to Busy(false).
  virtual void Busy(bool) {}
  // A run of records: the output need not show anything before Run(false).
  virtual void Run(bool) {}
};

// Module start: no log file, ToFile off, an empty table, the current-line
// buffer empty; opens (or creates) the shared object. False when the
// object cannot be had (the records then cannot be read; everything else
// works).
bool Init();
// The termination: OnClear, then the log file closed and the object given up.
void Terminate();

// The output (nullptr: none; what would go there is dropped).
void SetOutput(Output* output);

// 1025: takes the waiting records (or the one record of the user area)
// under the object's lock (skipped when the lock cannot be had) and handles
// them.
void OnRecord();
// The records waiting in the ring, handled (what every message of the
// server does first).
void TakeWaiting();
// A record at hand (what OnRecord does once it has read it).
void HandleRecord(const DebugRecord& record);
// 1026: every module forgotten, the output and the current-line buffer
// cleared; no module is current.
void OnClear();
// 1027: the module's last line forgotten (writing its "MODULE" line when it
// becomes current).
void OnModuleReset(int32_t module);
// 1028: "Time: hh:mm:ss:mmm".
void OnTime();

// To the log file when it is open, else to the output.
void WriteText(std::string_view text);
void WriteLn();
// In decimal, without leading zeros or blanks.
void WriteNumber(int64_t n);

// The first entry of the module (its index), writing "MODULE <name>" when
// it was not the current one and making it current; -1 when none.
int FindModule(int32_t module);
void LoadModuleSource(int32_t module, std::string_view path);
void ShowLine(int32_t module, int32_t line);
// As many blanks as the current-line buffer begins with.
void WriteIndent();

// New (command 11): clears the output and the current-line buffer, closes
// the log file; with ToFile on creates "Debugger.log" in the current folder
// and says so in the output.
void NewOutput();
bool ToFile();
void SetToFile(bool on);
bool LogOpen();

// Inside view for tests.
const std::vector<ModuleEntry>& Modules();
int CurrentModule();
const std::string& CurrentLine();

}  // namespace DebugObject
