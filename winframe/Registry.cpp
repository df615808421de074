/*
 * Reads and writes a program's settings in the platform's settings store, as texts, numbers,
 * yes/no words, window placements and a version. SetProgram supplies two words kept for the whole
 * process, from which ProgramKey builds the key path, so it must run before the functions that
 * take a subKey. Those work under the current user's root, reading and writing through ReadString,
 * WriteString and their integer counterparts, which accept any root. Reads fall back on the
 * caller's default, and placement reads also replace values that do not fit the screen.
 */
#include "winframe/Registry.h"

#include <charconv>

#include "platform/SettingsStore.h"
#include "platform/VersionResource.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"

namespace Registry {
namespace {

// Field widths of the maker and program words, and of the version text.
constexpr size_t kMakerSize = 40;
constexpr size_t kProgramSize = 60;  // a program's name in the settings
constexpr size_t kVersionSize = 40;  // a version text

struct Module {
  std::string maker;
  std::string program;
};

Module& M() {
  // Lives for the process: the maker and program words SetProgram gave; never reset.
  static Module module;
  return module;
}

std::string Key(std::string_view subKey) {
  std::string key;
  ProgramKey(key, subKey);
  return key;
}

// A decimal number with an optional sign, blanks around it allowed.
bool ParseDecimal(std::string_view text, int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus, so a plus has to go first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x" fails, and so does a value beyond 32 bits.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

void SetProgram(std::string_view maker, std::string_view program) {
  M().maker = std::string(maker.substr(0, kMakerSize));
  M().program = std::string(program.substr(0, kProgramSize));
}

uint32_t RootKey(int number) {
  switch (number) {
    case 1: return kLocalMachine;
    case 2: return kCurrentUser;
    case 3: return kUsers;
    case 4: return kPerformanceData;
    default: return kClassesRoot;
  }
}

void ProgramKey(std::string& key, std::string_view subKey) {
  // Maker "A", program "B" and subKey "C" give "Software\A\B\C".
  key = "Software\\" + M().maker + "\\" + M().program;
  if (!subKey.empty()) {
    key += '\\';
    key += subKey;
  }
}

void ReadString(uint32_t root, std::string_view key, std::string_view name, std::string_view def,
                std::string& text) {
  platform::Setting value;
  // A value stored as a number counts as missing here, while ReadInteger takes both kinds.
  if (platform::ReadSetting(root, key, name, value) && value.kind == platform::SettingKind::Text) {
    text = std::move(value.text);
  } else {
    text = std::string(def);
  }
}

bool WriteString(uint32_t root, std::string_view key, std::string_view name, std::string_view text) {
  return platform::WriteTextSetting(root, key, name, text);
}

int32_t ReadInteger(uint32_t root, std::string_view key, std::string_view name, int32_t def) {
  platform::Setting value;
  if (!platform::ReadSetting(root, key, name, value)) return def;
  // Reverses the cast in WriteInteger: -1 is stored as 4294967295 and comes back as -1.
  if (value.kind == platform::SettingKind::Number) return static_cast<int32_t>(value.number);
  int32_t n;
  // n is read only after a successful parse, as it has no value otherwise.
  return ParseDecimal(value.text, n) ? n : def;
}

void WriteInteger(uint32_t root, std::string_view key, std::string_view name, int32_t value) {
  platform::WriteNumberSetting(root, key, name, static_cast<uint32_t>(value));
}

bool DeleteKey(uint32_t root, std::string_view key) { return platform::DeleteSettingsKey(root, key); }

bool DeleteValue(std::string_view subKey, std::string_view name) {
  return platform::DeleteSetting(kCurrentUser, Key(subKey), name);
}

void ReadSetting(std::string_view subKey, std::string_view name, std::string_view def,
                 std::string& text) {
  ReadString(kCurrentUser, Key(subKey), name, def, text);
}

void WriteSetting(std::string_view subKey, std::string_view name, std::string_view text) {
  WriteString(kCurrentUser, Key(subKey), name, text);
}

int32_t ReadIntegerSetting(std::string_view subKey, std::string_view name, int32_t def) {
  return ReadInteger(kCurrentUser, Key(subKey), name, def);
}

void WriteIntegerSetting(std::string_view subKey, std::string_view name, int32_t value) {
  WriteInteger(kCurrentUser, Key(subKey), name, value);
}

bool ReadBool(std::string_view subKey, std::string_view name, bool def) {
  std::string text;
  ReadSetting(subKey, name, "", text);
  if (text.empty()) return def;
  // The comparison is exact, so "yes" in small letters gives false.
  return text == "Yes";
}

void WriteBool(std::string_view subKey, std::string_view name, bool value) {
  WriteSetting(subKey, name, value ? "Yes" : "No");
}

void PlacementText(std::string& text, int32_t x, int32_t y, int32_t w, int32_t h) {
  text = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h);
}

bool ParsePlacement(std::string_view text, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  int32_t* out[4] = {&x, &y, &w, &h};
  bool allPositive = true;
  for (int i = 0; i < 4; ++i) {
    // The first three numbers end at the next blank and the fourth takes the rest. From "10 20 300
    // 200" the first round reads 10 and leaves "20 300 200"; a doubled blank gives an empty piece,
    // which fails.
    size_t end = i < 3 ? text.find(' ') : text.size();
    if (end == std::string_view::npos) return false;  // a number is missing
    if (!ParseDecimal(text.substr(0, end), *out[i])) return false;
    // A negative number does not end the loop, so the remaining numbers are still read although
    // the result will be false.
    if (*out[i] < 0) allPositive = false;
    text.remove_prefix(i < 3 ? end + 1 : end);
  }
  return allPositive;
}

void ReadPlacement(std::string_view subKey, std::string_view name, std::string_view def, int32_t& x,
                   int32_t& y, int32_t& w, int32_t& h) {
  std::string text;
  ReadSetting(subKey, name, def, text);
  if (!ParsePlacement(text, x, y, w, h)) {
    // A failed parse may already have set some of the four, so they are reset together. The
    // default text goes through the same parse.
    x = y = w = h = kDefault;
    return;
  }
  int32_t width = ui::ScreenWidth();
  int32_t height = ui::ScreenHeight();
  // Each value is judged alone: on a 1000 by 800 screen, "5000 20 300 200" loses only its x.
  if (x > width) x = kDefault;
  if (y > height) y = kDefault;
  if (w > width) w = kDefault;
  if (h > height) h = kDefault;
}

void WritePlacement(std::string_view subKey, std::string_view name, int32_t x, int32_t y,
                    int32_t w, int32_t h) {
  std::string text;
  PlacementText(text, x, y, w, h);
  WriteSetting(subKey, name, text);
}

bool ReadWindowPlacement(std::string_view subKey, std::string_view def, int32_t& x, int32_t& y,
                         int32_t& w, int32_t& h) {
  ReadPlacement(subKey, "Window", def, x, y, w, h);
  bool maximized = ReadBool(subKey, "Maximized", false);
  // The four numbers still describe the normal placement; only the start show state becomes
  // maximized.
  if (maximized) ui::SetStartShowState(ui::SW_SHOWMAXIMIZED);
  return maximized;
}

void WriteWindowPlacement(std::string_view subKey) {
  ui::HWND window = MainWindow::Handle();
  if (!ui::IsWindow(window)) return;
  if (ui::IsZoomed(window)) {
    WriteBool(subKey, "Maximized", true);  // the last normal placement stays
    return;
  }
  // A minimized window's rectangle does not tell where it will be restored, so the stored
  // placement is kept.
  if (ui::IsIconic(window)) return;
  ui::RECT r;
  ui::GetWindowRect(window, r);
  // Sizes are stored, not the far corner: left 10 and right 310 give width 300.
  WritePlacement(subKey, "Window", r.left, r.top, r.right - r.left, r.bottom - r.top);
  // Replaces a "Yes" from an earlier maximized state, which ReadWindowPlacement would otherwise
  // still follow.
  WriteBool(subKey, "Maximized", false);
}

bool VersionChanged(std::string_view subKey) {
  std::string_view version;
  if (!platform::FindVersionValue(platform::OwnVersionBlock(), "FileVersion", version)) return false;
  // The same shortened text is compared and stored; a full text held against a shortened one would
  // differ on every call.
  version = version.substr(0, kVersionSize);
  std::string stored;
  ReadSetting(subKey, "Version", "", stored);
  if (stored == version) return false;
  // Storing at once makes the report a single one: with the new text in place, the next call for
  // this subKey returns false.
  WriteSetting(subKey, "Version", version);
  return true;
}

bool ProgramVersionChanged() { return VersionChanged(""); }

}  // namespace Registry
