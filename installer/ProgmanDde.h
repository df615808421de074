// The one conversation with the program manager, through which Setup makes
// the program group and its items and the Remover shows, empties and
// removes the group. The program manager is the platform's group store
// (platform/ProgramGroups.h), talked to inside the process; it is there
// when the XDG folders are known.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ProgmanDde {

// Opens the conversation (an open one is kept); true when it exists.
bool Connect();
// Runs a command text such as "[CreateGroup(\"VARN\")]"; false without a
// conversation or when a command fails.
bool Execute(std::string_view command);
// The program manager's data on item (a group's name: its description),
// at most size characters; false without a conversation or data.
bool Request(std::string_view item, std::string& data, size_t size);
// Ends the conversation when one is open.
void Disconnect();
bool Connected();

}  // namespace ProgmanDde
