/*
 * Wraps the system's dynamic loader. A handle from OpenCodeLibrary serves CodeLibraryEntry until
 * CloseCodeLibrary, after which its entries must not be called.
 */
#include "platform/CodeLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool IsCodeLibrary(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char magic[4] = {};
  ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

bool OpenCodeLibrary(const std::string& path, void*& handle, std::string& error) {
  error.clear();
  // A path without '/' would be looked up in the system's library folders;
  // the programs name their libraries by where they lie.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW resolves all functions at once, so a missing one fails here and not at its first
  // call. RTLD_LOCAL keeps the library's symbols out of the lookups of others.
  handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    error = why != nullptr ? why : "the library could not be opened";
    return false;
  }
  return true;
}

void* ProgramCodeLibrary() {
  // Opened once and kept, so that CloseCodeLibrary can recognise this handle by comparing it.
  static void* program = ::dlopen(nullptr, RTLD_NOW);
  return program;
}

void* CodeLibraryEntry(void* handle, const std::string& name) {
  if (handle == nullptr || name.empty()) return nullptr;
  ::dlerror();
  return ::dlsym(handle, name.c_str());
}

void CloseCodeLibrary(void* handle) {
  if (handle != nullptr && handle != ProgramCodeLibrary()) ::dlclose(handle);
}

}  // namespace platform
