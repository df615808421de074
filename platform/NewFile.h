// A file written under a temporary name in its final folder and given its
// real name only when complete: nobody ever sees a half-written file under
// that name, and giving the name fails when it is taken, as an exclusive
// create would. The name is resolved once (either separator, a folder named
// in another case), so the temporary file and the name it gets lie in the
// one folder the path leads to.
#pragma once

#include <string>

#include "platform/File.h"

namespace platform {

class NewFile {
 public:
  NewFile() = default;
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the temporary file beside path (mode 0666 less the umask).
  bool Begin(const std::string& path);
  File& Contents() { return file_; }
  // Syncs the contents, gives the file its name and syncs the folder. False
  // when that fails; errno is EEXIST when the name was taken. The file is
  // closed afterwards either way, and removed when it was not published.
  bool Publish();
  // Closes and removes an unpublished file.
  void Abandon();

 private:
  File file_;
};

}  // namespace platform
