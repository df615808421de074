// The diagnostic log debug.txt in the program's folder. Each write opens the
// file at its end, writes one piece and closes it again, so every line is on
// the disk at once and nothing is lost when the program stops abruptly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace DebugLog {

// Opens debug.txt in the program folder for appending, creating it (readable
// and writable by the owner only) when missing; when that succeeds the file
// is closed again and logging is switched on.
bool Enable();
// True while logging is on; callers test it before building a log line.
bool Logging();
// The log file's path while logging is on.
const std::string& Path();

// Appends the characters (up to their first 0) and n line ends (CR LF).
// Nothing happens when logging is off or the file cannot be opened.
void Write(std::string_view characters, int32_t n);

// Switches logging off.
void Terminate();

}  // namespace DebugLog
