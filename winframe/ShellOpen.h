// Opening a document with the desktop's opener for its kind (a web page in
// the browser, a text in the editor), with the system's failure texts.
//
// The opener is the program named by VARN_OPENER, else "xdg-open"; it gets
// the document as its one argument and never goes through a shell.
#pragma once

#include <string_view>

namespace ShellOpen {

// Above 32 when the opener was started; else the failure code (2 for a
// local file that does not exist, 0 when no opener could be started, 31
// for any other failure), after the warning that names it.
int Open(std::string_view document);
// Starts the opener with target (a path or an address) without waiting
// for it; false when it could not be started.
bool StartOpener(std::string_view target);
// The warning's text for a failure code (the part after the first line).
std::string_view FailureText(int code);

}  // namespace ShellOpen
