// The inspector's program-wide state and its settings: the login texts,
// the current model and focus node (they follow the current browser), the
// browser font, the placements of the windows; the caption; which handler
// a menu command goes to; the Project dialog's list and choice; the
// server's version for the About box.
//
// Settings (current user):
//   Software\Morvane\Delver            "Window", "Maximized", "Browser",
//                                      "Project", "Language"
//   Software\Morvane\Delver\Links      "Window", "Visible"  (and so Sanctions,
//                                      Script)
//   Software\Morvane\Delver\Hosts      the login dialog's host list (Login.h)
//   Software\fenmoor\VARN              "User", "Server", "Local"
//   Software\fenmoor\VARN\Font         "Name", "CharSet", "Size"
// The second key is the server's; the settings module's maker and program
// words are switched to it for those values and back afterwards. Key names
// compare without case, so "fenmoor" and "Fenmoor" are one key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Basics.h"

namespace Delver {

inline constexpr std::string_view kTitle = "Delver";
inline constexpr std::string_view kMaker = "Morvane";
inline constexpr std::string_view kServerMaker = "fenmoor";
inline constexpr std::string_view kServerProgram = "VARN";
inline constexpr std::string_view kDefaultNameSpace = "INTERNAL";
// The page the Online Help command opens: the setting "HelpPage" under the
// inspector's key (an address or a file) when it names one, else the help
// page that comes with the program, "help/delver.htm" in its folder.
std::string HelpPage();

// The Windows limits of the texts, kept so that a long text is cut where
// the program always cut it.
inline constexpr size_t kModelNameSize = 260;
inline constexpr size_t kUserSize = 120;  // a user name as projects.xml holds it
inline constexpr size_t kHostSize = 255;  // a DNS host name
inline constexpr size_t kNameSize = 40;  // the name width the server answers with

struct Placement {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Placement&) const = default;
};

// A node as the inspector shows it: identifier, node flags, item type and
// name (Windows-1252, as the server answers).
struct NodeItem {
  Ident id = Basics::kZeroId;
  int32_t flags = 0;
  int32_t type = 1;
  std::string name;
};

// Node flags of the answers the inspector reads.
enum : int32_t {
  kNoChildren = 1,  // no subclasses
  kNoParents = 2,   // a top node
  kSystemNode = 4,
  kAbstract = 8,
};

struct PopupSettings {
  Placement placement;
  bool visible = true;
};

struct Settings {
  Placement window{80, 0, 300, 76};
  bool maximized = false;
  Placement browser{80, 80, 300, 320};
  PopupSettings links{{80, 400, 300, 200}, true};
  PopupSettings sanctions{{380, 400, 300, 200}, true};
  PopupSettings script{{380, 80, 300, 320}, true};
  std::string project;
  std::string language{kDefaultNameSpace};
  std::string user;
  std::string server;
  bool local = true;
  std::string fontName{"Courier New"};
  int32_t fontCharSet = 0;
  int32_t fontSize = 16;
  std::string helpPage;  // empty: the program's own page
};

// The program-wide state.
struct State {
  Settings settings;
  std::string client{kTitle};          // the client name of the login
  Ident currentModel = Basics::kNilId;  // nil when no model is open
  std::string modelName;
  std::string modelProposal;            // the model chooser's next proposal (empty: none)
  NodeItem focus;                       // the current browser's selected node
  bool hasFocus = false;
};
State& S();
// Back to the program's start (tests).
void Reset();

// A font size of 0 or of magnitude above 64 becomes -13.
int32_t NormaliseFontSize(int32_t size);
// Reads every setting into S().settings (defaults for missing values).
void ReadSettings();
// Writes them; the user name only when not empty.
void WriteSettings();

// "Delver - project", or "Delver" without a project.
std::string Caption(std::string_view project);

// Where a command of the main window goes.
enum class Route { Main, Query, Browser };
// Commands of the main window's own table go to it; 600 up to the highest
// Query-menu id (599: none) to the script; any other to the current browser.
Route RouteCommand(uint32_t id, uint32_t highestQueryId);
// "Backup" (13) and "Statistics..." (16) only with an open model.
bool CommandEnabled(uint32_t id);

// The projects of a user (built-in getProjects; at most 40 characters each).
bool Projects(std::string_view user, std::vector<std::string>& projects);
// The Project dialog's choice: the project document; a refused project
// leaves none. The remembered model name is cleared. True when accepted.
bool ChooseProject(std::string_view project);
// The server's version (first Text item of the built-in version), or "".
std::string ServerVersion();

// Cuts a text to at most size characters (the program's fixed buffers).
std::string Cut(std::string_view text, size_t size);

}  // namespace Delver
