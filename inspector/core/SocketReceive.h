// Fills the reply reader's buffer from the connection's socket: received
// bytes go behind the 0 to 7 carried from the last receive, and while
// decryption is on only whole 8-byte blocks are decrypted in place and
// handed on; the rest waits for the next receive.
#pragma once

#include <cstdint>

struct XmlStreamRec;

namespace SocketReceive {

// The refill procedure of the reply reader. False, with stream error 14,
// when the socket failed or the peer closed it, when the user stops the
// wait for a reply, and at once when a stream error is pending.
bool Receive(XmlStreamRec& stream);

// How long a reply may be silent before the user is asked whether to keep
// waiting (a stalled server would otherwise freeze the window thread).
void SetPatience(uint32_t milliseconds);

}  // namespace SocketReceive
