// The server's side of the query protocol: reads one request of a client,
// hands its elements to the server, and sends the answer.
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
// Reading never waits for a client. The listener collects what arrives in
// the connection's Incoming (Append) and serves the request (Serve) once it
// is complete, or once the connection ended or a limit cut it. Whether the
// bytes hold a whole request is found by running the reader itself over
// them without acting on anything, so "complete" means exactly what the
// reader will read. Bytes after the request's end are dropped with it.
//
// One request is served at a time (the reader's state is the module's own):
// the server's one thread serves a request to its end before the next.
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
  // The request was read under the session's key (its root decrypted): the
  // client holds the key. Called before the request's elements are handled.
  void (*keyProven)(ClientRecord* client) = nullptr;
};
void Install(const Handlers& handlers);

// Limits of one request. A request over maxBytes is answered -5 and its
// connection closed; a request not complete within requestTimeout of its
// first byte, or whose client sends nothing for idleTimeout, is read as far
// as it came and ends as a closed socket.
//
// Limits of the requests held while they arrive (each in the memory of its
// connection until it is complete): all of them together may hold
// maxRequestTotal, and each at least requestFloor whatever the others hold,
// so that clients sending halves of large requests on many connections
// cannot take the server's memory, while small requests of everyone are
// still read. A request that would grow past what is left is answered as
// one over maxBytes: -5 "Request too large", and its connection closed.
// So requests hold at most maxRequestTotal and a floor per place (256
// places: 64 MiB more), where without the total 256 connections could hold
// 4 GiB.
//
// Limits of the answers the server holds for clients that have not taken
// them yet (answers leave as the peer reads, and one that does not read
// keeps its answer in the server until its send deadline): a connection may
// hold maxAnswerBytes, all of them together maxAnswerTotal, and each at
// least answerFloor whatever the others hold, so that a few clients that do
// not read cannot stop small answers to everyone. Before an element of the
// answer is made, the room left is what it may take; a Reply that does not
// fit is answered -5 "Answer too large" in its place, and the rest of the
// request is not run (its elements could only be refused in turn). The
// connection stays.
struct Limits {
  uint64_t maxBytes = 16u << 20;   // memory one client may make the server hold
  uint32_t requestTimeout = 30000;  // milliseconds for the whole request
  uint32_t idleTimeout = 10010;     // milliseconds between two pieces of it
  uint64_t maxAnswerBytes = 16u << 20;   // as much as a request may bring
  uint64_t maxAnswerTotal = 128u << 20;  // eight such answers
  uint64_t answerFloor = 256u << 10;     // most answers are far smaller
  uint64_t maxRequestTotal = 128u << 20;  // eight requests of the largest size at once
  uint64_t requestFloor = 256u << 10;     // most requests are far smaller
};
void SetLimits(const Limits& limits);
const Limits& GetLimits();
// The memory that the requests being received hold, over all connections.
uint64_t HeldRequestTotal();

// Stream errors of the request reader: the XML reader's 13 "Unexpected end of
// file" and 14 "Socket closed", and the server's own.
constexpr int32_t kTooLarge = 20;   // "Request too large"
constexpr int32_t kMisplaced = 21;  // "Element in the wrong place": a request element inside a Query
constexpr int32_t kMalformed = 22;  // "Malformed element": a Model or Query start tag the reader cannot follow
constexpr int32_t kAnswerFull = 23;  // "Answer too large": the rest of the request is not run
// The text an answer gives for a stream error.
std::string_view StreamErrorText(int32_t code);

// The bytes of one request as they arrive, and when to look whether they
// are complete. Running the reader over everything received costs as much
// as the bytes, so it is run only where a request can end (the last bytes
// hold "/VARN", or the request is still short), and in all only a few times
// as many bytes as the request brought: a client that sends its request in
// many pieces that each look like an end cannot make the server read them
// over and over. A look that the budget refuses is made when the client has
// been quiet for a while (quietAt), each such wait twice as long as the last.
//
// The memory of the bytes grows by a quarter at a time (not doubling) and
// never past maxBytes, is counted in the total of all requests while it is
// held, and is given back when the request is served or dropped.
struct Incoming {
  std::string bytes;          // as received, encrypted ones too
  uint64_t firstAt = 0;       // loop-clock milliseconds of the first byte
  uint64_t lastAt = 0;        // of the latest piece
  uint64_t budget = 0;        // bytes the reader may still read in looks
  uint64_t quietAt = 0;       // 0, or when to look if nothing came since
  uint32_t quietDelay = 0;
  size_t held = 0;            // the memory of bytes counted in the total

  Incoming() = default;
  Incoming(const Incoming&) = delete;
  Incoming& operator=(const Incoming&) = delete;
  ~Incoming();
};
// What a piece made of the request.
enum class Arrival {
  kPartial,   // more is to come
  kComplete,  // the bytes hold the whole request
  kTooLarge,  // over maxBytes, or over what all requests together may still
              // hold: the bytes are kept only up to where it was cut
};
// Appends a piece that came at now and looks whether the request is
// complete, when that is worth it.
Arrival Append(Incoming& in, const char* bytes, size_t n, uint64_t now, SessionRec* session);
// Looks whether the request is complete, whatever the budget (at quietAt).
bool Check(Incoming& in, SessionRec* session);
// Runs the request, answers it and empties in. endError is the stream error
// at the end of the bytes: 14 for a connection that ended or a request cut
// at a deadline, kTooLarge for one cut at the size limit (bytes beyond the
// limit are not read). False when the connection must be closed: the socket
// was found closed, the request was too large, the answer could not be
// sent, or a fault interrupted an answer that had partly left.
bool Serve(ClientRecord* client, SessionRec* session, Incoming& in, int32_t endError);

// Serves one request from the session's socket, waiting for its bytes up to
// the limits: for users of the reader without an event loop (tests, tools).
// Result as Serve.
bool ServeRequest(ClientRecord* client, SessionRec* session);

}  // namespace VKxml
