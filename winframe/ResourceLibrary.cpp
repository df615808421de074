#include "winframe/ResourceLibrary.h"

#include <sys/stat.h>

#include <map>

#include "platform/Path.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"

namespace ResourceLibrary {
namespace {

// Longest string resource the programs read.
constexpr size_t kStringSize = 1024;

struct Module {
  ui::HINSTANCE next = 2;  // instances of libraries; 1 is the program
  std::map<ui::HINSTANCE, std::string> libraries;
};

Module& M() {
  static Module module;
  return module;
}

}  // namespace

void Init() {
  M() = Module{};
  ui::SetResourceInstance(ui::kProgramInstance);
}

void Terminate() {
  ui::HINSTANCE current = ui::ResourceInstance();
  if (current != ui::kProgramInstance) FreeLibrary(current);
  ui::SetResourceInstance(ui::kProgramInstance);
}

int LoadString(ui::HINSTANCE instance, uint32_t id, std::string& text) {
  ui::LoadString(instance, id, text);
  if (text.size() > kStringSize) text.resize(kStringSize);
  return static_cast<int>(text.size());
}

bool LoadLibrary(std::string_view name, ui::HINSTANCE& handle) {
  handle = 0;
  ui::HINSTANCE instance = M().next;
  std::string error;
  if (!ui::LoadResourceFile(name, instance, error)) return false;
  ++M().next;
  M().libraries[instance] = std::string(name);
  handle = instance;
  return true;
}

bool GetProcAddress(ui::HINSTANCE, std::string_view, void*& entry) {
  entry = nullptr;
  return false;
}

bool FreeLibrary(ui::HINSTANCE handle) {
  if (M().libraries.erase(handle) == 0) return false;
  if (ui::ResourceInstance() == handle) ui::SetResourceInstance(ui::kProgramInstance);
  return true;
}

bool FileExists(std::string_view path) {
  std::string native = platform::ResolvePath(path);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace ResourceLibrary
