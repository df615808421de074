/*
 * Keeps a table of loaded libraries, each under an instance number, and answers string,
 * entry-point and file queries. LoadLibrary opens a file as shared code when it is code and as a
 * resource file otherwise; GetProcAddress later uses the stored code handle, which stays null for
 * resources. The table and the number counter live in one static Module, while the current
 * resource instance is kept by the ui layer, so freeing the current library also has to point that
 * back at the program.
 */
#include "winframe/ResourceLibrary.h"

#include <sys/stat.h>

#include <map>

#include "platform/CodeLibrary.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"

namespace ResourceLibrary {
namespace {

// Longest string resource the programs read.
constexpr size_t kStringSize = 1024;

struct Library {
  std::string name;
  void* code = nullptr;  // a code library's handle; null for resources
};

struct Module {
  ui::HINSTANCE next = 2;  // instances of libraries; 1 is the program
  std::map<ui::HINSTANCE, Library> libraries;
};

Module& M() {
  // Lives for the process: the libraries loaded until freed; Init closes them all and starts afresh.
  static Module module;
  return module;
}

// The file a library name stands for: a path as given, a bare name in
// the program's folder.
std::string LibraryFile(std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return platform::ResolvePath(name);
  }
  return platform::ResolvePath(platform::ProgramFolder() + std::string(name));
}

}  // namespace

void Init() {
  // The handles have to be closed before the table is replaced, since the assignment below drops
  // the last copy of them.
  for (auto& [instance, library] : M().libraries) platform::CloseCodeLibrary(library.code);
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
  if (name.empty()) return false;
  ui::HINSTANCE instance = M().next;
  Library library{std::string(name), nullptr};
  std::string file = LibraryFile(name);
  std::string error;
  if (platform::IsCodeLibrary(file)) {
    if (!platform::OpenCodeLibrary(file, library.code, error)) return false;
  } else if (!ui::LoadResourceFile(name, instance, error)) {
    return false;
  }
  // A number is used up only by a successful load: if the first load fails, the next one still
  // gets 2. The number of a freed library is not given out again until Init.
  ++M().next;
  M().libraries[instance] = std::move(library);
  handle = instance;
  return true;
}

bool GetProcAddress(ui::HINSTANCE handle, std::string_view name, void*& entry) {
  entry = nullptr;
  void* code = nullptr;
  if (handle == ui::kProgramInstance) {
    code = platform::ProgramCodeLibrary();
  } else if (auto found = M().libraries.find(handle); found != M().libraries.end()) {
    code = found->second.code;
  }
  if (code == nullptr) return false;
  entry = platform::CodeLibraryEntry(code, std::string(name));
  return entry != nullptr;
}

bool FreeLibrary(ui::HINSTANCE handle) {
  auto found = M().libraries.find(handle);
  if (found == M().libraries.end()) return false;
  platform::CloseCodeLibrary(found->second.code);
  M().libraries.erase(found);
  // Left current, the freed number would send later resource lookups to a library that is gone.
  if (ui::ResourceInstance() == handle) ui::SetResourceInstance(ui::kProgramInstance);
  return true;
}

bool FileExists(std::string_view path) {
  std::string native = platform::ResolvePath(path);
  struct stat st;
  return !native.empty() && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace ResourceLibrary
