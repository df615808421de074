// The paged file's inside, for its owner's checks and for tests: the state
// check asserted at every transition, and the hook through which tests
// crash or fail any step of writing back, playing back or taking memory.
#pragma once

#include <cstdint>

#include "foundation/RandomFile.h"

namespace RandomFile {

// The invariant of a paged file: pages are loaded only up to the highest
// page and each lies in its chunk with a valid length; a page is marked
// changed exactly when a block of it is; an open journal has at least its
// header and began at a size not above the file's. Asserted (VARN_CHECK)
// after every change of the journal and every write-back.
bool StateSound(const PagedFile& pf);

// Tests: a hook called before each step of writing back and playing back,
// and before memory is taken for pages, so that a crash can be simulated
// at any step (the hook may end the process) or the step made to fail as
// an input/output error or a lack of memory would (the hook returns false).
enum class Step {
  JournalWrite, JournalSync, FileWrite, FileSync, JournalRemove,  // writing back
  Truncate, Restore,                                             // playing back
  PageMemory,                                                    // loading a page
};
using StepHook = bool (*)(Step step, int descriptor, uint64_t offset, uint64_t length);
void SetStepHook(StepHook hook);

}  // namespace RandomFile
