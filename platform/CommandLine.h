// The program's arguments as one text, as the programs read them.
#pragma once

#include <string>

namespace platform {

// Called once by main with its arguments.
void SetArguments(int argc, const char* const* argv);

// The arguments after the program name joined by blanks, each in the
// programs' form (InternalName); an argument that is empty or holds a blank
// is put in double quotes so that it reads back as one token.
std::string ArgumentText();

}  // namespace platform
