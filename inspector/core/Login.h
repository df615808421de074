// The inspector's first command: a connection to a server, the login
// document and a project, from the command line when it gives options,
// else through the login dialog (its state is LoginDialog below; the view
// shows it and hands it the user's actions).
//
// Command-line options (each argument at most 300 characters, prefixes
// matched with case; other arguments are ignored):
//   srv:host     the server host text (empty: the local server)
//   usr:name     the user; %USERNAME% (any case) is the login name in
//                lower case
//   prj:name     the project
//
// A login whose login or project document cannot be sent or answered (the
// connection went down, a session key that could not be read) is a failed
// login, never a missing project: the command-line path falls back to the
// dialog, the dialog is shown again. Only a project the server refuses
// (-20) is reported as not existing; the inspector then stays logged in
// without a project.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Login {

inline constexpr size_t kArgumentSize = 300;  // a host, a user and a project on the command line
// Values "0" to "4" of the key Hosts are read; value "0" and up to five
// more are written.
inline constexpr int kHostsRead = 5;
inline constexpr int kHostsWritten = 5;

struct Options {
  bool given = false;  // the command line had arguments
  std::string user, host, project;
};
Options ParseArguments(const std::vector<std::string>& arguments);
// %USERNAME% (any case) replaced by the login name in lower case.
std::string ExpandUserName(std::string_view text);

// The login and project documents on the current connection, with the
// program-wide texts (Delver::S()).
enum class Outcome { LoggedIn, ProjectRefused, Failed };
Outcome LogIn();

// The host list of the settings (non-empty values "0" to "4" of Hosts).
std::vector<std::string> ReadHosts();
// Value "0" := host; then each of the first five entries that differs
// from it as "1", "2", ...; the values after the last written are deleted.
void StoreHosts(const std::vector<std::string>& hosts, std::string_view host);

// The login dialog's state.
class LoginDialog {
 public:
  // Step procedure while waiting for a local server to go away (the
  // view's progress bar).
  std::function<void()> step;

  // The controls.
  std::vector<std::string> hosts;  // host list (204)
  std::string hostText;            // its edit text
  bool defaultServer = false;      // check box 202
  std::string user;                // edit 200
  std::vector<std::string> projects;  // combo box 201
  std::string project;                // its text
  bool connected = false;
  bool waiting = false;               // the Connect button says "Waiting..."

  // What the controls show.
  bool OkEnabled() const { return connected && !user.empty(); }
  bool UserEnabled() const { return connected; }
  bool ProjectEnabled() const { return connected; }
  bool OkIsDefault() const { return connected; }

  // Dialog start: the host list, the user, the check box; with the box
  // checked a quiet connection attempt (clearing the box when it fails).
  void Start();
  // Button 4.
  void Connect();
  // The user edit changed. The project list is that user's: the server
  // lists the projects of the user a connection is logged in as, so the
  // name is sent as the login document first (it carries no secret; "Ok"
  // sends it again).
  void UserChanged(std::string_view text);
  // "Ok": the program-wide texts and the host list are stored.
  void Ok();

 private:
  bool quiet_ = true;
  bool madeBefore_ = false;
  void FillProjects();
};

// The login: from the options when given, else (or when they do not lead
// to a login) the dialog, which runDialog shows and which answers whether
// it ended with "Ok". True when logged in.
bool Run(std::string_view programName, const std::vector<std::string>& arguments,
         const std::function<bool(LoginDialog&)>& runDialog);

}  // namespace Login
