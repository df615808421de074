/*
 * Gets the user from program start to a logged-in connection. Run first tries the command line's
 * host, user and project, then shows the dialog again and again until a login works or the user
 * cancels. The dialog opens the connection itself and its Ok stores the choices in the settings,
 * from which LogIn takes user and project. A refused project still counts as logged in, with the
 * project emptied.
 */
#include "inspector/core/Login.h"

#include <algorithm>

#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "platform/Account.h"
#include "winframe/Alert.h"
#include "winframe/Registry.h"

namespace Login {

namespace {

constexpr std::string_view kHostsKey = "Hosts";
constexpr std::string_view kUserNameWord = "%USERNAME%";
constexpr int32_t kNoProject = -20;

// Changes ASCII letters only, whatever the locale; other bytes pass through.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Options ParseArguments(const std::vector<std::string>& arguments) {
  Options options;
  options.given = !arguments.empty();
  for (const std::string& whole : arguments) {
    // The cut comes before the prefix is looked at, so the four prefix characters count towards
    // the limit. A later argument with the same prefix replaces an earlier one, and an unknown one
    // is skipped though given stays true.
    std::string argument = whole.substr(0, kArgumentSize);
    if (argument.starts_with("srv:")) {
      options.host = Delver::Cut(argument.substr(4), Delver::kHostSize);
    } else if (argument.starts_with("usr:")) {
      options.user = Delver::Cut(ExpandUserName(argument.substr(4)), Delver::kUserSize);
    } else if (argument.starts_with("prj:")) {
      options.project = Delver::Cut(argument.substr(4), Delver::kNameSize);
    }
  }
  return options;
}

// Replaces each occurrence of the word, in any ASCII case, by the login name in lower case. With
// the login name "ADMIN", "x%UserName%y" becomes "xadminy". The inserted name is not searched
// again, as the position moves only through the input.
std::string ExpandUserName(std::string_view text) {
  std::string result;
  size_t at = 0;
  while (at < text.size()) {
    bool match = text.size() - at >= kUserNameWord.size();
    for (size_t i = 0; match && i < kUserNameWord.size(); ++i) match = Upper(text[at + i]) == kUserNameWord[i];
    if (match) {
      result += Lower(platform::LoginName());
      at += kUserNameWord.size();
    } else {
      result += text[at++];
    }
  }
  return result;
}

Outcome LogIn() {
  Delver::State& s = Delver::S();
  if (!Connection::Login(s.settings.language, s.settings.user, s.client)) {
    // The login document went unanswered (the connection is gone), or a
    // text could not be sent (the client has said why).
    bool down = Connection::Current() == nullptr;
    // The state of the connection is read before this call, so the warning tells a connection
    // already lost from one closed here.
    Connection::Disconnect();
    if (down) Alert::Warning(Connection::kNoConnection);
    return Outcome::Failed;
  }
  if (Connection::SelectProject(s.settings.project)) return Outcome::LoggedIn;
  if (Connection::Current() == nullptr) {
    // Not a refusal: the transaction failed or the session key could not
    // be read, and the connection has been closed.
    if (Connection::LastResult() == -8) {
      Alert::Warning(Connection::kNoConnection);
    } else {
      Connection::ShowLastError();
    }
    return Outcome::Failed;
  }
  if (Connection::LastResult() == kNoProject) {
    Alert::Warning("The project '" + s.settings.project + "' does not exist.");
  } else {
    Connection::ShowLastError();
  }
  // Emptied only after the message above has used the name.
  s.settings.project.clear();
  return Outcome::ProjectRefused;
}

std::vector<std::string> ReadHosts() {
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  std::vector<std::string> hosts;
  for (int i = 0; i < kHostsRead; ++i) {
    std::string text;
    Registry::ReadSetting(kHostsKey, std::to_string(i), "", text);
    // Gaps close up: if value "1" is empty, the host stored as "2" becomes the second entry.
    if (!text.empty()) hosts.push_back(Delver::Cut(text, Delver::kHostSize));
  }
  return hosts;
}

// Puts the chosen host first and the others after it in their old order. With hosts a, b, c and
// host b, the values become 0 = b, 1 = a, 2 = c, and those from 3 to kHostsWritten are deleted.
void StoreHosts(const std::vector<std::string>& hosts, std::string_view host) {
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  Registry::WriteSetting(kHostsKey, "0", host);
  int next = 1;
  for (size_t i = 0; i < hosts.size() && i < static_cast<size_t>(kHostsWritten); ++i) {
    if (hosts[i] == host) continue;
    Registry::WriteSetting(kHostsKey, std::to_string(next++), hosts[i]);
  }
  // Values left from a longer list would come back at the next start.
  for (int i = next; i <= kHostsWritten; ++i) Registry::DeleteValue(kHostsKey, std::to_string(i));
}

// ---- the dialog ----

void LoginDialog::Start() {
  const Delver::Settings& s = Delver::S().settings;
  hosts = ReadHosts();
  hostText = hosts.empty() ? std::string() : hosts.front();
  user = s.user;
  project = s.project;
  defaultServer = s.local;
  connected = false;
  madeBefore_ = false;
  // The first try at the default server is quiet; when it fails, the dialog just starts with that
  // choice switched off.
  quiet_ = true;
  if (defaultServer) {
    Connect();
    if (!connected) defaultServer = false;
  }
  quiet_ = false;
}

void LoginDialog::Connect() {
  if (madeBefore_) {
    connected = false;
    waiting = true;
    // An unset step is replaced by one that does nothing, so a callable is passed either way.
    Connection::WaitServerGone(step ? step : [] {});
    waiting = false;
  }
  // An empty host stands for the default server, as in Run, where a command line without a host
  // sets local.
  std::string host = defaultServer ? std::string() : hostText;
  if (!defaultServer) Delver::S().settings.server = hostText;
  if (Connection::Open(host, quiet_)) {
    connected = true;
    madeBefore_ = true;
    FillProjects();
  }
}

void LoginDialog::UserChanged(std::string_view text) {
  user = Delver::Cut(text, Delver::kUserSize);
  if (connected) FillProjects();
}

void LoginDialog::FillProjects() {
  projects.clear();
  // The server lists the projects of the user the connection is logged in
  // as, so the typed name is sent as the login first (a login carries no
  // secret; "Ok" sends it again).
  const Delver::State& s = Delver::S();
  if (user.empty() || !Connection::Login(s.settings.language, user, s.client)) return;
  // The result can be ignored: on failure Projects leaves the list alone, and it was emptied
  // above.
  Delver::Projects(user, projects);
  std::sort(projects.begin(), projects.end());
}

void LoginDialog::Ok() {
  Delver::Settings& s = Delver::S().settings;
  s.user = user;
  s.server = hostText;
  StoreHosts(hosts, hostText);
  s.project = Delver::Cut(project, Delver::kNameSize);
  s.local = defaultServer;
}

bool Run(std::string_view programName, const std::vector<std::string>& arguments,
         const std::function<bool(LoginDialog&)>& runDialog) {
  Delver::State& s = Delver::S();
  s.client = Delver::Cut(programName, Delver::kNameSize);
  Options options = ParseArguments(arguments);
  if (options.given) {
    s.settings.user = options.user;
    s.settings.server = options.host;
    s.settings.project = options.project;
    if (Connection::Open(options.host, false)) {
      s.settings.local = options.host.empty();
      // When this fails, the settings keep the command line's user and project, and the dialog's
      // Start proposes them.
      if (LogIn() != Outcome::Failed) return true;
    }
  }
  for (;;) {
    LoginDialog dialog;
    if (!runDialog(dialog)) {
      Connection::Disconnect();
      return false;
    }
    // LogIn works from the settings, so runDialog must have called Ok before it returns true.
    // Without a connection LogIn is skipped and a fresh dialog comes up.
    if (Connection::Current() != nullptr && LogIn() != Outcome::Failed) return true;
  }
}

}  // namespace Login
