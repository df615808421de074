// The program's help: pages in the folder "help" beside the program,
// opened with the desktop's opener. The help file of a program is
// "help/<program>.htm"; a context is shown as that page's anchor with the
// context number.
#pragma once

#include <cstdint>
#include <string>

namespace WinHelp {

// Module start: finds the help file.
void Init();
const std::string& HelpFile();  // empty when the program has none
// Shows the help at context id; false when there is no help file.
bool Show(uint32_t contextId);

}  // namespace WinHelp
