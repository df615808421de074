// The compiler's error list: at most 20 messages of one compile with their
// numbers, positions and source files, the table of message texts, and the
// one message builder that both the Errors dialog and the command-line
// compiler use. The numbers are the compiler's own (1..49, 99; warnings from
// 1000 on), unrelated to the server's error codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WFerrors {

constexpr int32_t kMaxEntries = 20;  // errors kept per compilation: the first ones are the useful ones
constexpr int32_t kFirstWarning = 1000;

// Numbers this compiler adds to the table.
constexpr int32_t kExitOutsideForeach = 47;
constexpr int32_t kLiteralTooLong = 48;
constexpr int32_t kListTooLong = 49;
constexpr int32_t kCodeTableOverflow = 36;
constexpr int32_t kUnusedSymbol = 1001;

struct CompileError {
  int32_t number = 0;
  int32_t extra = 0;   // 0, the expected token code or symbol, or the character (29)
  int32_t line = 0;    // counted from 0
  int32_t column = 0;  // counted from 0
  std::string file;    // the source the position belongs to
  std::string message; // built when the entry was recorded
};

// Empties the list, clears the errors-present flag and the import depth.
void Reset();
// Records one message: warnings are dropped inside imports; at most 20
// entries; the column (counted from 1) becomes 0-based unless it is 0; an
// entry on the previous entry's spot moves one column right.
void Add(int32_t number, int32_t extra, int32_t line, int32_t column);
// True when the list holds any entry; ok is true when none is an error.
bool Result(bool& ok);
// An error (not a warning) was recorded since the last reset.
bool HasErrors();
void EnterImport();
void LeaveImport();
int32_t ImportDepth();

// The source file that positions belong to from now on (the scanner sets it
// whenever it changes sources).
void SetSourceFile(std::string_view file);
const std::string& SourceFile();

int32_t Count();
const CompileError& Entry(int32_t index);  // 0-based
// An entry below 1000 lies on that line of the file.
bool LineHasError(int32_t line, std::string_view file);

// The table's text for a number ("unknown error" for numbers it lacks).
std::string_view Text(int32_t number);
// The message: the text, then for extra != 0 the symbol's name (4, 5, 16,
// 38) or the token's display name after ": " and " expected!"; 29 and
// messages without extra end with "!". symbolName is used for 4, 5, 16, 38.
std::string Message(int32_t number, int32_t extra, std::string_view symbolName);
// "FILE:LINE:COL: Error N: text" with 1-based line and column.
std::string CommandLineText(const CompileError& entry, std::string_view mainFile);
// "Error... (i/n)" or "Warning... (i/n)", i counted from 1, both among
// the messages the dialog steps through (while errors are present, the
// errors alone).
std::string Caption(int32_t index);
// The dialog's "Find next": the first entry after index that lies after
// (or, when inclusive, at) the caret; only errors while any is present.
// -1 when none.
int32_t FindNext(int32_t index, int32_t line, int32_t column, bool inclusive);
// The same for a caret in the source file: entries of other files (the
// imported modules) lie after it, in the list's order.
int32_t FindNext(int32_t index, std::string_view file, int32_t line, int32_t column,
                 bool inclusive);

}  // namespace WFerrors
