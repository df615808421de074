// The server's event log varn.log in the program folder: start and stop,
// listening, connections, clients, projects, models, inactivity. It is open
// only when the program opened it (the log switch, or the service); while
// it is closed every line is dropped.
//
// A line: "yyyy-mm-dd; hh:mm:ss" TAB value TAB message TAB text CR LF, the
// value in upper-case hexadecimal without leading zeros. Control characters
// in message and text (names a client chose among them) are written as "?",
// so that no text can begin a line or field of its own.
//
// A line that would be written while the file holds more than kSizeLimit
// bytes first moves the file aside to "varn<yyyymmdd><hhmmss>.log" (with
// "_<n>" before ".log" when that name is taken, so no earlier file is ever
// replaced) and begins a new varn.log with the line. When the move fails the
// line goes on into the old file.
//
// The server's one thread writes it; each line is one write at the file's end.
#pragma once

#include <cstdint>
#include <string_view>

namespace VKlog {

// Bytes before the log moves aside under a dated name: each file stays small to read.
constexpr uint64_t kSizeLimit = 64000;

// Opens (or creates, mode 0640) varn.log; nothing when it is open already.
// A file that cannot be made or opened leaves the log closed and says so on
// standard error ("Could not create " / "Could not append to " and the path).
void Open();
bool IsOpen();
void WriteLine(std::string_view text, std::string_view message, uint32_t value);
// Moves the log aside and begins a new one ("Could not append to new log
// file " and the path on standard error when the new one cannot be opened).
void Rotate();
// Also the module's termination procedure.
void Close();

}  // namespace VKlog
