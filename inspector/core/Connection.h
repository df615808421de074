// The inspector's one connection to a VARN server: made from a host text,
// then the login and the project documents, then one transaction per
// request (send a document, read its reply), all on the window thread.
//
// Host texts:
//   ""                 the local server: 127.0.0.1 at the port its
//                      machine settings give it ("Port" beside "Home"),
//                      else the port of the service "varn" (else 3800),
//                      started from the program folder Home names when
//                      none is running
//   "/path/varn", "C:\..."  a program path (a text beginning with '/', or
//                      whose second character is ':'): the local server
//                      at that port, started from that program when none
//                      is running
//   "name", "name:4000", ":4000"  a server by name or dotted address, at
//                      the port given or the service's; an empty name is
//                      the local server
// Ports 80 and 8080 frame every request with an HTTP header; replies are
// read with or without one.
//
// Documents (each element with its start and end tag, even when empty):
//   login      <VARN><Client>c</Client><User>u</User><NameSpace>n</NameSpace></VARN>
//   project    <VARN><Project>p</Project></VARN>
//   name space <VARN><NameSpace>n</NameSpace></VARN>
//   request    <VARN><Query module="m" task="t">parameters</Query></VARN>
// Parameters by type: 1 <Node>, 4/5/6/7/15/16 <Node sub="linkclass|
// qualifier|integer|float|instance|eol">, 14 <Model> (its identifier
// alone: the server refuses a model element with content), any other
// <Text>; each with id="M:N" unless the identifier is 0:0.
//
// States: none -> open (Connect) -> keyed (a project reply brought a
// session key: the next document is the first one encrypted) -> down (a
// transaction failed: the connection is closed and freed) or closed.
//
// Session keys: a key the server sends encrypted is decrypted with the
// client's private key (see ClientKey.h). A client that cannot decode the
// key - no private key, or a key text that is no number - closes the
// connection and the project counts as refused with -22: the server has
// keyed the session, so nothing more could be understood on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct NListRec;
struct SessionRec;
struct TextRec;

struct ServerConnection {
  static constexpr size_t kNameSize = 40;  // the name width the server answers with
  static constexpr size_t kUserSize = 120;  // a user name as projects.xml holds it
  int32_t lastResult = 0;        // of the last reply read on this connection
  bool local = false;            // a server on this machine (empty host or a program path)
  bool xmlConform = false;       // the server writes '<' and '>' in texts as &lt; and &gt;
  SessionRec* session = nullptr; // owned
  NListRec* replyList = nullptr; // borrowed for one transaction
  char client[kNameSize + 1] = {};
  char user[kUserSize + 1] = {};
  char project[kNameSize + 1] = {};
  char nameSpace[kNameSize + 1] = {};
};

namespace Connection {

// The failure warning of Connect.
inline constexpr std::string_view kNoConnection = "A connection with VARN could not be established.";
// The server's window class, which tells that a local server runs.
inline constexpr std::string_view kServerWindowClass = "VARNWClass";

// Makes the current connection (callers close an earlier one first).
bool Open(std::string_view host, bool quiet);
// Makes a connection; quiet false shows kNoConnection on failure.
bool Connect(ServerConnection*& connection, std::string_view host, bool quiet);
// Sends the login document and, on success, keeps the three texts. Then
// asks the server to write '<' and '>' in the texts of its answers as
// entities, so that no name read from a model can end its element early.
bool Login(std::string_view nameSpace, std::string_view user, std::string_view client);
// Sends the project document; true when the server accepted it. A refused
// project keeps its result as the last result (-20); a session key that
// cannot be decoded closes the connection (last result -22).
bool SelectProject(std::string_view project);
// Sends the name-space document; keeps the name space on result 0.
bool SetNameSpace(std::string_view nameSpace);
ServerConnection* Current();
// The result of the last transaction (-8 when it failed), kept after the
// connection closed: why a login or project document failed.
int32_t LastResult();
// Shows the error text of the current connection's last result.
void ShowLastError();
void Disconnect();
// Closes the connection, then up to 100 times: step(), wait 25 ms, look
// for the server's window; ends early once it was missing 10 times. True
// when the last look still found it.
bool WaitServerGone(const std::function<void()>& step);
// Sends a request and reads its reply into the list. False when sending
// or reading failed: the current connection is then closed.
bool Transact(int32_t& result, NListRec* reply, const TextRec* request, ServerConnection* connection);

// Reaching the local server: a connection to 127.0.0.1 at the port, else
// (up to three passes) one more try when the server's window exists, or
// the server started from the program path (empty: Home from the settings
// followed by "varn"), waited for (its window 20 x 250 ms, then up to 51
// connections 20 ms apart). The socket, or -1.
int32_t StartLocalServer(std::string_view programPath, uint16_t port, bool skipFirstTry);

// What the platform is asked, replaceable by tests: whether the server's
// window exists, how a program is started (true when it was), and the
// port of a named service (false: none).
struct Platform {
  std::function<bool()> serverWindowExists;
  std::function<bool(const std::string& program)> startProgram;
  std::function<bool(std::string_view service, uint16_t& port)> servicePort;
};
void InstallPlatform(const Platform& platform);
// The default platform: the window looked for in the runtime folder, a
// program started in a session of its own and reaped, the services table.
Platform DefaultPlatform();
const Platform& CurrentPlatform();

// The program end: closes the current connection.
void Terminate();

}  // namespace Connection
