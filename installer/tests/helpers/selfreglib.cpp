// A library that registers itself (its version block says so): the
// registration program is run for it.
#include "VersionBlock.h"

[[gnu::section(".varn_version"), gnu::used]] const std::array<uint8_t, testhelper::BlockSize()> kVersionBlock =
    testhelper::BuildBlock();

extern "C" int SelfRegisteringLibrary() { return static_cast<int>(kVersionBlock.size()); }
