// The Remover's module state and texts, for its tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Remover {

// The program group's description is read up to this many bytes.
inline constexpr size_t kGroupDataSize = 200;
// The closing message is cut to this many characters.
inline constexpr size_t kMessageSize = 1024;

struct LeftFile {
  int group = 0;
  int file = 0;
  std::string entry;  // File_j as recorded
  std::string path;
};

struct State {
  std::string recordPath;
  std::string folder;     // [Setup] Folder
  std::string directory;  // [Setup] Directory
  bool groupAvailable = false;
  std::vector<LeftFile> left;  // recorded files that could not be removed
};

State& S();
void ResetState();

// The text after the closing message.
std::string SummaryText(std::string_view name, std::string_view directory,
                        const std::vector<LeftFile>& left, std::string_view record);
// The third ","-separated field of a group's description (a field in
// double quotes may hold ",").
std::string ItemCountField(std::string_view description);

}  // namespace Remover
