// Test hooks of the runtime folder's endpoints.
#pragma once

namespace platform {

// The user id peers must run as (-1: this process's own, the default), so
// that a test can see a connection from another user refused.
void SetPeerUserForTesting(long uid);

}  // namespace platform
