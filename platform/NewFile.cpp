/*
 * Creates a file unpublished, then either publishes and closes it or, at the latest in the
 * destructor, just closes it.
 */
#include "platform/NewFile.h"

namespace platform {

NewFile::~NewFile() { Abandon(); }

bool NewFile::Begin(const std::string& path) { return file_.CreateUnpublished(path, 0666); }

bool NewFile::Publish() {
  if (!file_.IsOpen()) return false;
  bool ok = file_.Publish(false);
  file_.Close();  // keeps errno
  return ok;
}

void NewFile::Abandon() { file_.Close(); }

}  // namespace platform
