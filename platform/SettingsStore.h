// Settings in place of the registry: one text file per root key.
//
//   root                       file
//   HKEY_CURRENT_USER          <user folder>/user.reg
//   HKEY_LOCAL_MACHINE         <machine folder>/machine.reg
//   HKEY_CLASSES_ROOT          <machine folder>/classes.reg
//   HKEY_USERS                 <machine folder>/users.reg
//   HKEY_PERFORMANCE_DATA      none: reads as empty, writes fail
//
// The user folder is $VARN_USER_SETTINGS, else $XDG_CONFIG_HOME/varn, else
// $HOME/.config/varn; the machine folder is $VARN_MACHINE_SETTINGS, else
// /etc/varn, which only an administrator may write (so a rights test by
// writing there keeps its meaning).
//
// File syntax, one key per section, values in the order they were made:
//
//   [Software\Fenmoor\VARN]
//   "Home"="/opt/varn/"
//   "Count"=dword:0000000a
//   @="value without a name"
//
// Inside quotes "\\" stands for a backslash, "\"" for a quote, and "\xHH" for
// a control byte, so that any value name (a path with blanks and ':') and
// any text round-trips. Texts are stored as their bytes (Windows-1252 from
// the programs, UTF-8 where a user wrote it). Lines the store does not
// understand are kept as they are. Key and value names are compared ignoring
// case and keep the case they were first written with.
//
// Every write is a read-modify-write of the whole file under an exclusive
// lock on "<file>.lock", written to a new file that is synced and renamed
// over the old one: a second process loses nothing, and a crash leaves the
// old or the new file. Readers take no lock; they see one or the other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t kClassesRoot = 0x80000000;
inline constexpr uint32_t kCurrentUser = 0x80000001;
inline constexpr uint32_t kLocalMachine = 0x80000002;
inline constexpr uint32_t kUsers = 0x80000003;
inline constexpr uint32_t kPerformanceData = 0x80000004;

enum class SettingKind { Missing, Text, Number };

struct Setting {
  SettingKind kind = SettingKind::Missing;
  std::string text;     // Text
  uint32_t number = 0;  // Number
};

// The file of a root ("" for a root without one).
std::string SettingsFile(uint32_t root);

// Key paths are names joined by '\'; empty names (a leading, trailing or
// doubled '\') are skipped. The value name "" is the key's unnamed value.

// False (value Missing) when the key or value is missing or the file cannot
// be read.
bool ReadSetting(uint32_t root, std::string_view key, std::string_view name, Setting& value);
// Creates the key (and the file and folder) when needed. False when the
// store cannot be written, the lock is not had within its deadline, or a
// key name holds a control character or ']'.
bool WriteSetting(uint32_t root, std::string_view key, std::string_view name,
                  const Setting& value);
bool WriteTextSetting(uint32_t root, std::string_view key, std::string_view name,
                      std::string_view text);
bool WriteNumberSetting(uint32_t root, std::string_view key, std::string_view name,
                        uint32_t number);
// False when the value was not there.
bool DeleteSetting(uint32_t root, std::string_view key, std::string_view name);

// An existing key is no failure.
bool CreateSettingsKey(uint32_t root, std::string_view key);
// Deletes the key with its values and every key below it; false when it
// was not there.
bool DeleteSettingsKey(uint32_t root, std::string_view key);
bool SettingsKeyExists(uint32_t root, std::string_view key);
// Value names of a key, and the names of the keys directly below it, in
// file order with their case kept. False when the key is missing.
bool ListSettings(uint32_t root, std::string_view key, std::vector<std::string>& names);
bool ListSettingsKeys(uint32_t root, std::string_view key, std::vector<std::string>& names);

}  // namespace platform
