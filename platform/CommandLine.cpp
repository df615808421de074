/*
 * Keeps a copy of the program's arguments and joins them into one text, which is empty until
 * SetArguments has run.
 */
#include "platform/CommandLine.h"

#include <string_view>
#include <vector>

#include "platform/Path.h"

namespace platform {
namespace {

// The program's arguments: set once at start (SetArguments), for the process.
std::vector<std::string>* arguments = nullptr;

}  // namespace

void SetArguments(int argc, const char* const* argv) {
  static std::vector<std::string> list;
  list.clear();
  for (int i = 1; i < argc; ++i) list.emplace_back(argv[i]);
  arguments = &list;
}

std::string ArgumentText() {
  std::string text;
  if (arguments == nullptr) return text;
  for (const std::string& argument : *arguments) {
    // An empty argument adds two quotes, so the text is empty only before the first argument and
    // no blank is lost.
    if (!text.empty()) text += ' ';
    std::string internal = InternalName(argument);
    bool quote = internal.empty() || internal.find_first_of(" \t") != std::string::npos;
    if (quote) text += '"';
    text += internal;
    if (quote) text += '"';
  }
  return text;
}

}  // namespace platform
