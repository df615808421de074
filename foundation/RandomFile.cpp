#include "foundation/RandomFile.h"

#include "foundation/TextFile.h"

namespace RandomFile {

bool WriteBytes(size_t n, const char* characters, TextFileRec* file) {
  // Open modes 3 and up include writing.
  if (file == nullptr || !file->open || file->mode < 3) return false;
  return TextFile::WriteBytes(characters, n, file);
}

}  // namespace RandomFile
