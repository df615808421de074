// The development environment's texts and rules that need no window: the
// colour texts of the editor settings, the file-type entries it registers,
// the file named on its command line, the close prompt, the module named on
// a source line, path comparison and the status bar's caret text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WrenfoldText {

// A colour as stored: the COLORREF 0x00BBGGRR in upper-case hexadecimal
// without leading zeros ("0" for black). Reading skips leading blanks and
// takes the leading hexadecimal digits (at most eight); a text without any
// reads as 0.
std::string ColourText(uint32_t colour);
uint32_t ParseColour(std::string_view text);

// One default value under the classes root: key and text.
struct FileTypeEntry {
  std::string key;
  std::string value;
};
// The entries for ".kdl" and ".prj" with the program file. The open command
// quotes the program file as well as "%1", so a folder with blanks cannot
// make it run another program.
std::vector<FileTypeEntry> FileTypeEntries(std::string_view programFile);

// The first word of the arguments; a word in double quotes keeps its
// blanks and loses its quotes.
std::string FirstArgument(std::string_view arguments);

// The path's last component (after the last '\', '/' or ':').
std::string FileNameOf(std::string_view path);
// Paths are the same file: compared after '\' became '/'.
bool SamePath(std::string_view a, std::string_view b);

// The question asked when a changed source closes, at most 80 characters.
// A long file name is shortened at its front ("..." and its end), so the
// question itself always survives.
inline constexpr size_t kQuestionLength = 80;
std::string SaveQuestion(std::string_view fileName);

// The module (and the task) a source line names for "Open...": after
// "IMPORT" and one more character the first word up to a blank or ";";
// else, on a line with ".", the first word (leading blanks skipped) up to a
// blank or "." and the task as the text after it up to the next blank.
// False when the line names no module.
bool ImportTarget(std::string_view line, std::string& module, std::string& task);

// "Ln: n Col: m", both counted from 1.
std::string CaretText(int32_t line, int32_t column);

}  // namespace WrenfoldText
