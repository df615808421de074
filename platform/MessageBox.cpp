/*
 * Routes each box request to the handler kept in Installed, or to the headless one while that is
 * empty. SetMessageBoxHandler swaps the same object. No lock guards it, so a swap must not overlap
 * a box being shown.
 */
#include "platform/MessageBox.h"

#include <cerrno>
#include <string>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

MessageBoxHandler& Installed() {
  // Lives for the process: installed by the program or a test.
  static MessageBoxHandler handler;
  return handler;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed write ends the output quietly; the box is answered all the same.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(Installed(), std::move(handler));
}

BoxAnswer ShowMessageBox(const MessageBoxRequest& request) {
  const MessageBoxHandler& handler = Installed();
  return handler ? handler(request) : HeadlessMessageBox(request);
}

BoxAnswer HeadlessMessageBox(const MessageBoxRequest& request) {
  std::string out;
  // The 32 spare bytes cover the separator, the longest answer note and the line end: 2 + 18 + 1.
  out.reserve(request.title.size() + request.text.size() + 32);
  if (!request.title.empty()) {
    out += request.title;
    out += ": ";
  }
  for (size_t i = 0; i < request.text.size(); ++i) {
    char c = request.text[i];
    // Only a CR directly before LF is dropped; a lone CR stays.
    if (c == '\r' && i + 1 < request.text.size() && request.text[i + 1] == '\n') continue;
    out += c;
  }
  if (request.kind == BoxKind::Question) out += " [answered No]";
  if (request.kind == BoxKind::QuestionWithCancel) out += " [answered Cancel]";
  out += '\n';
  WriteAll(STDERR_FILENO, out);
  switch (request.kind) {
    case BoxKind::Question: return BoxAnswer::No;
    case BoxKind::QuestionWithCancel: return BoxAnswer::Cancel;
    default: return BoxAnswer::Ok;
  }
}

}  // namespace platform
