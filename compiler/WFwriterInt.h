// Test hooks of the module writer.
#pragma once

#include <cstdint>

namespace WFwriter {

// Lets a module file write put out at most bytes bytes and then fail, as a
// full disk would (-1: no limit).
void SetWriteBudgetForTest(int64_t bytes);

}  // namespace WFwriter
