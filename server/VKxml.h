// The server's side of the query protocol: reads one request from a
// client's socket, hands its elements to the server, and sends the answer.
//
// A request (the bytes are read as they come; no entities are decoded):
//   [HTTP header, on a session with HTTP framing]
//   <VARN> { <Client>..</Client> | <User>..</User> | <NameSpace>..</NameSpace>
//          | <Project>..</Project> | <Query [module="M"] task="T"> {argument} </Query> } </VARN>
//   argument := <Text>bytes</Text> | <Model id="M:N"></Model>
//             | <Node [id="M:N"] [flags="HEX"] [sub="WORD"]>bytes</Node>
// The answer is "OK" when nothing was written, else <VARN> with a Project
// element for a selected secure or a refused project, and a Reply for each
// query that answered items or failed, in the order of the request.
//
// One request is served at a time (the reader's state is the module's own):
// the server's one thread serves a request to its end before the next.
// Every wait for the client's bytes ends at a deadline, and a request is
// held to a size limit, so no client can hold the thread or fill the memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct ClientRecord;  // the listener's record of a connection
struct NListRec;
struct SessionRec;

namespace VKxml {

// What selecting a project answered.
enum class ProjectAnswer {
  kRefused,   // answered <Project result="-20">name</Project>
  kAccepted,  // nothing is answered
  kKeyMade,   // a session key was made: <Project>name</Project><SessionKey ...>
};

// The server's handling of the request's elements, installed at start-up.
// A handler left nullptr is skipped (a query without a dispatcher answers 0).
struct Handlers {
  void (*setClientName)(ClientRecord* client, std::string_view name) = nullptr;
  void (*setUser)(ClientRecord* client, std::string_view user) = nullptr;
  // The client's namespace; the handler also resets the network's naming cache.
  void (*setLanguage)(ClientRecord* client, std::string_view nameSpace) = nullptr;
  // Selects the project. For kKeyMade keyText is the key as it is sent and
  // keyEncrypted whether it is encrypted with the user's public key.
  ProjectAnswer (*setProject)(ClientRecord* client, std::string_view project, std::string& keyText,
                              bool& keyEncrypted) = nullptr;
  // Runs one query: items go into the answer list; the result is 0 or an
  // error code whose message the error state holds.
  int32_t (*dispatch)(NListRec* answer, NListRec* arguments, std::string_view task, std::string_view module,
                      ClientRecord* client) = nullptr;
};
void Install(const Handlers& handlers);

// Limits of one request. A request over maxBytes is answered -5 and its
// connection closed; a request not complete within requestTimeout, or whose
// client sends nothing for idleTimeout, ends as a closed socket.
struct Limits {
  uint64_t maxBytes = 16u << 20;   // memory one client may make the server hold
  uint32_t requestTimeout = 30000;  // milliseconds for the whole request
  uint32_t idleTimeout = 10010;     // milliseconds between two pieces of it
};
void SetLimits(const Limits& limits);
const Limits& GetLimits();

// Stream errors of the request reader: the XML reader's 13 "Unexpected end of
// file" and 14 "Socket closed", and the server's own.
constexpr int32_t kTooLarge = 20;   // "Request too large"
constexpr int32_t kMisplaced = 21;  // "Element in the wrong place": a request element inside a Query
constexpr int32_t kMalformed = 22;  // "Malformed element": a Model or Query start tag the reader cannot follow
// The text an answer gives for a stream error.
std::string_view StreamErrorText(int32_t code);

// Reads one request from the session's socket, runs it and sends the answer.
// False when the connection must be closed: the socket was found closed (or
// silent past the deadlines), the request was too large, the answer could not
// be sent, or a fault interrupted an answer that had partly left.
bool ServeRequest(ClientRecord* client, SessionRec* session);

}  // namespace VKxml
