/*
 * Turns stored settings, command lines, paths and source lines into the short texts and values the
 * environment works with. The functions share no state and do not call each other, and the strings
 * they return own their characters, so an argument need only live during the call. Some fit
 * together: ParseColour reads what ColourText writes, and FirstArgument removes the quotes that
 * the open command of FileTypeEntries puts around the file.
 */
#include "ide/model/WrenfoldText.h"

#include "foundation/StringUtil.h"

namespace WrenfoldText {

std::string ColourText(uint32_t colour) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // The body runs at least once, so 0 gives "0". Digits come lowest first and go in at the front:
  // 0xA0B adds B, 0 and A and reads "A0B".
  do {
    text.insert(text.begin(), kDigits[colour & 0xF]);
    colour >>= 4;
  } while (colour != 0);
  return text;
}

uint32_t ParseColour(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint32_t value = 0;
  uint32_t digit;
  // Eight digits fill the 32 bits; a ninth would shift the first one out.
  for (int digits = 0; i < text.size() && digits < 8 && StringUtil::TextToDigit(digit, text[i], 16);
       ++i, ++digits) {
    value = value << 4 | digit;
  }
  return value;
}

std::vector<FileTypeEntry> FileTypeEntries(std::string_view programFile) {
  std::string program(programFile);
  std::string open = "\"" + program + "\" \"%1\"";
  std::string icon = program + ",1";
  return {
      {".kdl", "kdlfile"},
      {"kdlfile", "VARN KDL File"},
      {"kdlfile\\DefaultIcon", icon},
      {"kdlfile\\shell\\open\\command", open},
      {".prj", "prjfile"},
      {"prjfile", "Wrenfold Project"},
      {"prjfile\\DefaultIcon", icon},
      {"prjfile\\shell\\open\\command", open},
  };
}

std::string FirstArgument(std::string_view arguments) {
  size_t i = 0;
  while (i < arguments.size() && arguments[i] == ' ') ++i;
  if (i < arguments.size() && arguments[i] == '"') {
    size_t end = arguments.find('"', i + 1);
    // Without a closing quote the word runs to the end of the arguments.
    if (end == std::string_view::npos) end = arguments.size();
    return std::string(arguments.substr(i + 1, end - i - 1));
  }
  size_t end = arguments.find(' ', i);
  if (end == std::string_view::npos) end = arguments.size();
  return std::string(arguments.substr(i, end - i));
}

std::string FileNameOf(std::string_view path) {
  // A path that ends in a separator gives an empty name.
  size_t cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool SamePath(std::string_view a, std::string_view b) {
  // Swapping separators keeps the length, so paths of different length cannot match. Case counts.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '\\' ? '/' : a[i];
    char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string SaveQuestion(std::string_view fileName) {
  static constexpr std::string_view kFront = "The file ";
  static constexpr std::string_view kBack = " has changed!||||Do you want to save the changes?";
  static constexpr std::string_view kEllipsis = "...";
  // The fixed parts take 9 and 49 characters, which leaves 22 for the name; a longer one becomes
  // "..." and its last 19 characters.
  size_t room = kQuestionLength - kFront.size() - kBack.size();
  std::string text(kFront);
  if (fileName.size() <= room) {
    text += fileName;
  } else {
    text += kEllipsis;
    text += fileName.substr(fileName.size() - (room - kEllipsis.size()));
  }
  text += kBack;
  return text;
}

bool ImportTarget(std::string_view line, std::string& module, std::string& task) {
  module.clear();
  task.clear();
  size_t import = line.find("IMPORT");
  if (import != std::string_view::npos) {
    size_t start = import + 7;  // "IMPORT" and one more character
    // On a line that ends in "IMPORT" start would be one past the end, and substr would throw.
    if (start > line.size()) start = line.size();
    size_t end = line.find_first_of(" ;", start);
    if (end == std::string_view::npos) end = line.size();
    module.assign(line.substr(start, end - start));
    return !module.empty();
  }
  if (line.find('.') == std::string_view::npos) return false;
  size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  size_t end = line.find_first_of(" .", start);
  if (end == std::string_view::npos) end = line.size();
  module.assign(line.substr(start, end - start));
  if (end < line.size()) {
    // For "Shop.Run now" end is 4, at the dot, so the task is "Run".
    size_t taskStart = end + 1;
    size_t taskEnd = line.find(' ', taskStart);
    if (taskEnd == std::string_view::npos) taskEnd = line.size();
    task.assign(line.substr(taskStart, taskEnd - taskStart));
  }
  return !module.empty();
}

std::string CaretText(int32_t line, int32_t column) {
  return "Ln: " + std::to_string(line + 1) + " Col: " + std::to_string(column + 1);
}

}  // namespace WrenfoldText
