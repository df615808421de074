// Setup's module state and the pieces its tests look at.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "platform/ui/core/Gdi.h"

namespace Dialog {
struct DialogBox;
}

namespace Setup {

// Widths of the texts read from Setup.ini.
inline constexpr size_t kTitleWidth = 80;
inline constexpr size_t kPathWidth = 260;
inline constexpr size_t kKeyWidth = 200;
inline constexpr size_t kQuestionWidth = 400;
inline constexpr size_t kNumberWidth = 20;
inline constexpr size_t kItemNameWidth = 40;
inline constexpr size_t kItemArgumentsWidth = 200;

// The Remover as it lies beside Setup and as it is installed.
inline constexpr std::string_view kRemoverName = "remover";
inline constexpr std::string_view kRecordFolder = "Setup/";

struct State {
  std::string setupDirectory;    // with a trailing separator
  std::string iniPath;
  std::string title;             // 80
  std::string group;             // 80
  std::string installDirectory;  // 260, with a trailing separator
  std::string agreementPath;     // 260
  std::string recordPath;        // 260
  bool groupCreated = false;
  bool fresh = false;
  bool recordWritten = false;    // the Remover is installed and the record started
  // The shared files the record of an earlier install of this package
  // listed (target paths, compared ignoring case): they were counted then,
  // and a reinstall does not count them again. Any other shared file is
  // counted, also on a reinstall.
  std::set<std::string> countedShared;
  ui::HFONT titleFont = 0;
  ui::HWND agreementBox = 0;     // while the agreement dialog is open
};

State& S();
// Forgets everything (program start, tests).
void ResetState();

// Setup.ini's values.
std::string IniText(std::string_view section, std::string_view key, size_t width);
// A decimal number of up to 20 characters; anything else gives def.
int32_t IniNumber(std::string_view section, std::string_view key, int32_t def);
int32_t NumberText(std::string_view text, int32_t def);

// A folder of Setup.ini: one starting with "." has its first two
// characters replaced by the install folder.
std::string DotRule(std::string_view folder);
// A trailing separator unless the text ends with one.
std::string WithSeparator(std::string folder);

// The command that adds an item; empty when a text would change the
// command (a double quote or a square bracket in the target, name or
// working folder; a bracket, an open quote, or a "," or ")" outside quotes
// in the arguments).
std::string AddItemCommand(std::string_view target, std::string_view name,
                           std::string_view arguments, std::string_view workingDirectory);

// A program-manager command on a group: "[<verb>("<group>"<tail>)]";
// empty when the group's name holds a double quote or a square bracket,
// which would change the command.
std::string GroupCommand(std::string_view verb, std::string_view group, std::string_view tail = {});

// The message for a spooler's result when printing fails.
std::string PrintErrorText(int code);

// The UninstallString of a package: the installed Remover's path and the
// record's name, each in double quotes.
std::string UninstallCommand(std::string_view removerPath, std::string_view name);

// Self-registration: whether a file's version values ask for it, the
// registration program (only by its full path in the system or Windows
// folder; empty when it is in neither), and a program run to its end.
bool RegistersItself(const std::string& file);
std::string RegistrationProgram();
void RunAndWait(const std::string& program, std::string_view arguments);

// The agreement dialog with its handlers (modeless for screenshots); the
// box is filled once it shows, from S().agreementPath. nullptr without its
// template.
Dialog::DialogBox* AgreementDialog(bool modal);

// The title window's painting (tests look at what it drew).
void PaintTitle(ui::HDC dc, int32_t width, int32_t height);

}  // namespace Setup
