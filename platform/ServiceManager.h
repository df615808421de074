// The service manager's side of a service (systemd): readiness and state
// texts sent as datagrams to the socket that $NOTIFY_SOCKET names, and the
// console of a program run in the foreground.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// True when a service manager started this process ($NOTIFY_SOCKET or
// $INVOCATION_ID is set).
bool UnderServiceManager();

// Sends state lines ("READY=1", "STATUS=text", "STOPPING=1", joined by
// newlines) to $NOTIFY_SOCKET (a path, or "@name" for an abstract name).
// False when there is no such socket or the datagram could not be sent.
bool NotifyServiceManager(std::string_view state);

// This process's id.
int ProcessId();

// True when the standard input is a terminal.
bool InputIsTerminal();
// Reads from the standard input, which must be readable (watched by the
// event loop), so the read does not wait: the number of bytes, 0 at its
// end, -1 when it cannot be read.
long ReadInput(char* buffer, size_t n);

}  // namespace platform
