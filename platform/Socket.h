// TCP sockets over IPv4 for the server and its clients: plain non-blocking
// calls, and waits that always end at a deadline. An event loop drives the
// listener and its connections from readiness; the waits here are for the
// few places that must finish one transfer before they return (a request
// being read, an answer being sent, a client's transaction).
//
// Every descriptor made here is close-on-exec and non-blocking; sends never
// raise SIGPIPE (a peer that has gone only makes the send fail). Addresses
// and ports are in host byte order. -1 is "no socket" (0 is a valid one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr int kNoSocket = -1;
constexpr uint32_t kAnyAddress = 0;             // 0.0.0.0: every local address
constexpr uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// A moment on the steady clock (SteadyMilliseconds) at which a wait gives up.
using Deadline = uint64_t;
Deadline DeadlineAfter(uint32_t milliseconds);
// Milliseconds left until the deadline, 0 when it has passed.
uint32_t MillisecondsLeft(Deadline deadline);

enum class WaitResult {
  kReady,     // the socket can be read (data, end of stream or an error to collect) or written
  kTimedOut,  // the deadline came first
  kFailed,    // the socket is invalid or the wait itself failed
};
WaitResult WaitReadable(int socket, Deadline deadline);
WaitResult WaitWritable(int socket, Deadline deadline);

// A listening socket on address:port (port 0: the system picks one) with
// SO_REUSEADDR, so a restart can bind the port while old connections are in
// TIME_WAIT, and the system's largest backlog. -1 on failure.
int ListenTcp(uint32_t address, uint16_t port);
// Takes one waiting connection, without waiting: its socket (with
// TCP_NODELAY, so multi-piece answers do not wait for the peer's delayed
// acknowledgement) and the peer's address and port. -1 when no connection
// is waiting or the accept failed.
int AcceptTcp(int listener, uint32_t& address, uint16_t& port);
// Connects to address:port, waiting at most until the deadline. -1 on failure.
int ConnectTcp(uint32_t address, uint16_t port, Deadline deadline);
// The local port a socket is bound to; false when it cannot be read.
bool LocalPort(int socket, uint16_t& port);
// A connected pair of local stream sockets (for a peer in the same program).
bool SocketPair(int& first, int& second);

// The address of a host: dotted IPv4 text, else a lookup through the
// system's resolver (whose own time-outs bound it). False when none is found.
bool ResolveHost(std::string_view host, uint32_t& address);
// Dotted text of an address ("127.0.0.1").
std::string AddressText(uint32_t address);
// The port of a named TCP service from the services database; false when
// the service is not listed.
bool ServicePort(std::string_view name, uint16_t& port);

// Transfers without waiting. SendSome answers the bytes the system took,
// ReceiveSome the bytes received (0: the peer closed its side); both answer
// kWouldBlock when nothing can move now and -1 on an error.
constexpr long kWouldBlock = -2;
long SendSome(int socket, const void* bytes, size_t n);
long ReceiveSome(int socket, void* buffer, size_t n);
// Sends all n bytes, waiting for room until the deadline; false when the
// peer is gone, an error occurred or the deadline passed first.
bool SendAll(int socket, const void* bytes, size_t n, Deadline deadline);

// Ends both directions (the peer sees the end of the stream).
void ShutdownSocket(int socket);
// Ends only this side's sending: the peer sees the end of the stream and
// can still answer.
void ShutdownSending(int socket);
// Closes the descriptor; -1 is ignored.
void CloseSocket(int socket);
// The error number of the last failed socket call on this thread.
int LastSocketError();

// Sleeps; 0 only gives the processor to other threads.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace platform
