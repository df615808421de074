// Inside view of AWindow for its tests.
#pragma once

#include <cstddef>

namespace AWindow {

// Records not yet freed (disposed ones whose handler or loop still runs
// included).
size_t LiveRecords();

}  // namespace AWindow
