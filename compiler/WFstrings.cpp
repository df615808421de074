#include "compiler/WFstrings.h"

#include <string>
#include <vector>

namespace WFstrings {

namespace {

// All texts in one growing buffer: one append per literal, no allocation
// per literal once the buffer has grown.
struct Pool {
  std::string characters;
  std::vector<uint32_t> starts;  // literal i is [starts[i], starts[i + 1])
};

Pool& P() {
  // Lives for the process; Clear empties it before each compilation.
  static Pool pool;
  return pool;
}

}  // namespace

int32_t Add(std::string_view text) {
  Pool& p = P();
  if (p.starts.empty()) p.starts.push_back(0);
  p.characters.append(text);
  p.starts.push_back(static_cast<uint32_t>(p.characters.size()));
  return kFirstHandle + static_cast<int32_t>(p.starts.size()) - 2;
}

std::string_view Get(int32_t handle) {
  const Pool& p = P();
  int64_t i = static_cast<int64_t>(handle) - kFirstHandle;
  if (i < 0 || i + 1 >= static_cast<int64_t>(p.starts.size())) return {};
  return std::string_view(p.characters).substr(p.starts[i], p.starts[i + 1] - p.starts[i]);
}

void Clear() {
  Pool& p = P();
  p.characters.clear();
  p.starts.clear();
}

}  // namespace WFstrings
