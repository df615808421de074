/*
 * Holds one process-wide conversation in a static owner that Connect fills and Disconnect
 * destroys. Execute and Request go through it and report failure while it is empty, so a caller
 * may use them without asking Connected first.
 */
#include "installer/ProgmanDde.h"

#include <memory>

#include "platform/ProgramGroups.h"
#include "platform/ShellFolders.h"

namespace ProgmanDde {
namespace {

std::unique_ptr<platform::ProgramManager>& Conversation() {
  // The conversation from Connect to Disconnect.
  static std::unique_ptr<platform::ProgramManager> conversation;
  return conversation;
}

}  // namespace

bool Connect() {
  if (Conversation() != nullptr) return true;
  if (platform::DataHomeFolder().empty() || platform::ConfigHomeFolder().empty()) return false;
  Conversation() = std::make_unique<platform::ProgramManager>();
  return true;
}

bool Execute(std::string_view command) {
  return Conversation() != nullptr && Conversation()->Execute(command);
}

bool Request(std::string_view item, std::string& data, size_t size) {
  data.clear();
  if (Conversation() == nullptr || !Conversation()->Request(item, data)) return false;
  // A longer answer is cut rather than refused, so the last field of the data can be incomplete.
  if (data.size() > size) data.resize(size);
  return !data.empty();
}

void Disconnect() { Conversation().reset(); }

bool Connected() { return Conversation() != nullptr; }

}  // namespace ProgmanDde
