#include "inspector/core/SocketReceive.h"

#include "foundation/XmlStream.h"
#include "platform/Socket.h"
#include "winframe/Alert.h"

namespace SocketReceive {
namespace {

constexpr uint32_t kDefaultPatience = 30000;
// Lives for the process: kDefaultPatience unless a test sets its own (SetPatience).
uint32_t patience = kDefaultPatience;

constexpr const char* kKeepWaiting =
    "The VARN server has not answered for a while.||Do you want to keep waiting for its answer?";

}  // namespace

void SetPatience(uint32_t milliseconds) { patience = milliseconds; }

bool Receive(XmlStreamRec& stream) {
  if (!stream.ok) return false;
  for (;;) {
    switch (XmlStream::ReceiveBlock(stream, platform::DeadlineAfter(patience))) {
      case XmlStream::Receive::kData:
        XmlStream::DecryptBlocks(stream);
        // Fewer than 8 bytes of an encrypted reply are all carried: wait
        // for the rest of their block.
        if (stream.filled > 0) return true;
        continue;
      case XmlStream::Receive::kTimedOut:
        if (Alert::Ask(kKeepWaiting)) continue;
        break;
      default:
        break;
    }
    XmlStream::SetStreamError(stream, XmlStream::kSocketClosed);
    return false;
  }
}

}  // namespace SocketReceive
