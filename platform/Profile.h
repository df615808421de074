// Profile files: texts of "[section]" headers and "key=value" lines, read
// and written by section and key (the installer's Setup.ini and uninstall
// records).
//
// Reading: section and key names are compared ignoring case, the first
// section and the first key of a name count, blanks around names and
// values are dropped and so is one pair of matching quotes ('"' or '\'')
// around a value. Lines starting with ';' are remarks; lines that are
// neither headers nor "key=value" are skipped.
//
// Writing replaces the value of an existing key where it stands, appends a
// new key after the last entry of its section and a new section at the end
// of the file, and keeps every other line as it was. Lines end with CR LF;
// LF alone is read as well. Each write replaces the file as a whole (a new
// file renamed over the old one), so a crash leaves the old or the new
// contents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The value of key in section, cut to width characters; def (cut the same
// way) when the file, the section or the key is missing.
std::string ReadProfileString(const std::string& file, std::string_view section,
                              std::string_view key, std::string_view def, size_t width);

// Sets key in section to value, creating the file and the section when
// needed. False when the file cannot be read or written, or when a name
// holds a line end or (a section name) a ']', or a key name a '='.
bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes the first line of key in section; true when the key is gone
// (also when it was never there), false when the file cannot be written.
bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key);

}  // namespace platform
