/*
 * Keeps one process-wide state and moves its settings between memory and the registry. Registry
 * calls work under the maker and program words set last, so ReadSettings and WriteSettings handle
 * the inspector's values first and then switch to the server's words for the rest of the function.
 * The project functions ask the server through Connection and NodeQuery. Routing a command needs
 * only ids, while enabling one also looks at the current model.
 */
#include "inspector/core/Delver.h"

#include <cstdlib>

#include "inspector/core/Connection.h"
#include "inspector/core/NodeQuery.h"
#include "platform/Folders.h"
#include "winframe/Registry.h"

namespace Delver {

State& S() {
  // Lives for the process: settings and program state; Reset puts back the start (tests).
  static State state;
  return state;
}

// Assigns into the existing object, so references taken from S() stay valid but see the start
// values.
void Reset() { S() = State{}; }

std::string Cut(std::string_view text, size_t size) { return std::string(text.substr(0, size)); }

int32_t NormaliseFontSize(int32_t size) {
  // Widened to 64 bits because the magnitude of the lowest int32_t does not fit in 32. The bounds
  // are inclusive: -64 and 64 stay, 65 becomes -13.
  if (size == 0 || std::abs(static_cast<int64_t>(size)) > 64) return -13;
  return size;
}

namespace {

// Reads and writes under the server's key, putting the inspector's words
// back on every path out.
class ServerKey {
 public:
  ServerKey() { Registry::SetProgram(kServerMaker, kServerProgram); }
  ~ServerKey() { Registry::SetProgram(kMaker, kTitle); }
  // A copy would put the inspector's words back at its own end, while the first object still needs
  // the server's.
  ServerKey(const ServerKey&) = delete;
  ServerKey& operator=(const ServerKey&) = delete;
};

Placement ReadPlacementValue(std::string_view subKey, std::string_view name, const Placement& def) {
  std::string text;
  Registry::ReadSetting(subKey, name, "", text);
  Placement p;
  // When parsing fails, p is dropped and def is returned whole, so no half-read placement gets
  // out.
  if (!text.empty() && Registry::ParsePlacement(text, p.x, p.y, p.w, p.h)) return p;
  return def;
}

void WritePlacementValue(std::string_view subKey, std::string_view name, const Placement& p) {
  Registry::WritePlacement(subKey, name, p.x, p.y, p.w, p.h);
}

// The values already in popup serve as the defaults, so the caller must fill it first.
void ReadPopup(std::string_view subKey, PopupSettings& popup) {
  popup.placement = ReadPlacementValue(subKey, "Window", popup.placement);
  popup.visible = Registry::ReadBool(subKey, "Visible", popup.visible);
}

void WritePopup(std::string_view subKey, const PopupSettings& popup) {
  WritePlacementValue(subKey, "Window", popup.placement);
  Registry::WriteBool(subKey, "Visible", popup.visible);
}

}  // namespace

void ReadSettings() {
  Settings def;
  Settings& s = S().settings;
  Registry::SetProgram(kMaker, kTitle);
  s.window = ReadPlacementValue("", "Window", def.window);
  s.maximized = Registry::ReadBool("", "Maximized", false);
  s.browser = ReadPlacementValue("", "Browser", def.browser);
  // ReadPopup falls back on what it finds; without this reset a second read would keep old values
  // for missing entries.
  s.links = def.links;
  s.sanctions = def.sanctions;
  s.script = def.script;
  ReadPopup("Links", s.links);
  ReadPopup("Sanctions", s.sanctions);
  ReadPopup("Script", s.script);
  std::string text;
  Registry::ReadSetting("", "Project", "", text);
  s.project = Cut(text, kNameSize);
  Registry::ReadSetting("", "Language", kDefaultNameSpace, text);
  s.language = text.empty() ? std::string(kDefaultNameSpace) : Cut(text, kNameSize);
  Registry::ReadSetting("", "HelpPage", "", text);
  s.helpPage = text;
  // From here to the end of the function, reads go to the server's key, so an inspector value must
  // be read above this line.
  ServerKey server;
  Registry::ReadSetting("", "User", "", text);
  s.user = Cut(text, kUserSize);
  Registry::ReadSetting("", "Server", "", text);
  s.server = Cut(text, kHostSize);
  s.local = Registry::ReadBool("", "Local", true);
  Registry::ReadSetting("Font", "Name", def.fontName, text);
  s.fontName = Cut(text, kNameSize);
  s.fontCharSet = Registry::ReadIntegerSetting("Font", "CharSet", def.fontCharSet);
  s.fontSize = NormaliseFontSize(Registry::ReadIntegerSetting("Font", "Size", def.fontSize));
}

void WriteSettings() {
  const Settings& s = S().settings;
  Registry::SetProgram(kMaker, kTitle);
  WritePlacementValue("", "Window", s.window);
  Registry::WriteBool("", "Maximized", s.maximized);
  WritePlacementValue("", "Browser", s.browser);
  WritePopup("Links", s.links);
  WritePopup("Sanctions", s.sanctions);
  WritePopup("Script", s.script);
  Registry::WriteSetting("", "Project", s.project);
  Registry::WriteSetting("", "Language", s.language);
  ServerKey server;
  if (!s.user.empty()) Registry::WriteSetting("", "User", s.user);
  Registry::WriteSetting("", "Server", s.server);
  Registry::WriteBool("", "Local", s.local);
  Registry::WriteSetting("Font", "Name", s.fontName);
  Registry::WriteIntegerSetting("Font", "CharSet", s.fontCharSet);
  Registry::WriteIntegerSetting("Font", "Size", s.fontSize);
}

std::string HelpPage() {
  const std::string& page = S().settings.helpPage;
  // The two texts are joined without a separator, so ProgramFolder must end in one.
  return page.empty() ? platform::ProgramFolder() + "help/delver.htm" : page;
}

std::string Caption(std::string_view project) {
  std::string caption(kTitle);
  if (!project.empty()) caption += " - " + std::string(project);
  return caption;
}

namespace {

bool MainCommand(uint32_t id) {
  switch (id) {
    case 9: case 11: case 12: case 13: case 14: case 16: case 19: case 21: case 22:
    case 31: case 32: case 81: case 82: case 83: case 91: case 99:
      return true;
    default:
      return id >= 1 && id <= 8;
  }
}

}  // namespace

Route RouteCommand(uint32_t id, uint32_t highestQueryId) {
  if (MainCommand(id)) return Route::Main;
  // With 599 as the highest id the range is empty and 600 goes to the browser; with 602, ids 600
  // to 602 go to the script.
  if (id >= 600 && id <= highestQueryId) return Route::Query;
  return Route::Browser;
}

bool CommandEnabled(uint32_t id) {
  if (id == 13 || id == 16) return !Basics::IsNilId(S().currentModel);
  return true;
}

bool Projects(std::string_view user, std::vector<std::string>& projects) {
  NodeQuery::Nodes answer;
  if (!NodeQuery::Run("", "getProjects", {NodeQuery::TextParam(user)}, &answer)) return false;
  // Cleared only after the request succeeded: on failure the caller's list stays as it was.
  projects.clear();
  for (const NodeItem& item : answer) projects.push_back(Cut(item.name, kNameSize));
  return true;
}

bool ChooseProject(std::string_view project) {
  bool accepted = Connection::SelectProject(project);
  // A refusal empties the project; the model name and proposal are cleared either way.
  S().settings.project = accepted ? Cut(project, kNameSize) : std::string();
  S().modelName.clear();
  S().modelProposal.clear();
  return accepted;
}

std::string ServerVersion() {
  NodeQuery::Nodes answer;
  if (!NodeQuery::Run("", "version", {}, &answer) || answer.empty()) return "";
  return answer.front().name;
}

}  // namespace Delver
