/*
 * Composes a MIME message and hands it to a local mail program. SendMail calls ComposeMail, which
 * checks the addresses and reads every attachment before it appends a first header, then stores
 * the text in a memory file that the child reads as standard input; WaitForChild turns the child's
 * end into the result. The Append helpers only add to the end of the string they get, so the order
 * of their calls is the order of the message. FindMailProgram stands apart: a caller passes its
 * result to SendMail, which reports an empty path as NoMailProgram.
 */
#include "platform/Mail.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/File.h"

extern char** environ;

namespace platform {
namespace {

// Base64 has no '_' among its digits, so no line of an encoded body or attachment can look like
// this boundary.
constexpr std::string_view kBoundary = "=_varn_part_boundary";

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  // access() with X_OK also succeeds on a folder that may be entered, hence the test for a regular
  // file.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Turns three bytes into four digits and pads a short last group with '=': a lone "M" (4Dh) gives
// digits 19 and 16, "TQ==". A lineLength of 0 means no breaks. No break follows the last group, so
// callers add the final line end themselves.
void AppendBase64(std::string& out, std::string_view bytes, size_t lineLength) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Going through uint8_t keeps a byte of 80h or more from being sign-extended over the rest of
    // the group.
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    if (n > 1) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (n > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += n > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += n > 2 ? kDigits[group & 63] : '=';
    column += 4;
    if (lineLength != 0 && column >= lineLength && i + 3 < bytes.size()) {
      out += '\n';
      column = 0;
    }
  }
}

// A single address: printable ASCII without blanks, quotes, brackets or the
// separators of address lists, and no leading '-'.
bool IsPlainAddress(std::string_view address) {
  // The recipient becomes an argument of the mail program, where a leading '-' could be read as an
  // option.
  if (address.empty() || address.front() == '-') return false;
  for (char c : address) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    if (std::string_view(",;<>()\"\\[]:").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool IsPlainText(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

// A header text with line breaks and controls as blanks: plain ASCII as it
// is (a display name quoted), anything else as encoded words.
void AppendHeaderText(std::string& out, std::string_view text, bool quoted) {
  // Each control becomes one blank (CR LF gives two), so a line break in a name or subject cannot
  // start another header line.
  std::string clean(text);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (IsPlainText(clean)) {
    if (!quoted) {
      out += clean;
      return;
    }
    out += '"';
    for (char c : clean) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
    return;
  }
  // A multiple of three, so only the last word can carry padding. A full word takes 17 + 48 + 2 =
  // 67 characters.
  constexpr size_t kChunk = 36;  // 48 base64 characters, well inside a word's 75
  for (size_t i = 0; i < clean.size(); i += kChunk) {
    // A line starting with a blank continues the header, and readers drop the white space between
    // adjacent encoded words, so the chunks join without a gap.
    if (i != 0) out += "\n ";
    out += "=?windows-1252?B?";
    AppendBase64(out, std::string_view(clean).substr(i, kChunk), 0);
    out += "?=";
  }
}

// The address is written unescaped, which relies on ComposeMail having checked it first.
void AppendMailbox(std::string& out, std::string_view name, std::string_view address) {
  if (!name.empty()) {
    AppendHeaderText(out, name, true);
    out += " <";
    out += address;
    out += '>';
  } else {
    out += address;
  }
}

// A name that would need escaping takes the extended parameter form, with its bytes
// percent-encoded: byte E9h becomes "%E9". An empty name takes that form too.
void AppendFileName(std::string& out, std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') plain = false;
  }
  if (plain) {
    out += "filename=\"";
    out += name;
    out += '"';
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "filename*=windows-1252''";
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    bool safe = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                c == '.' || c == '-' || c == '_';
    if (safe) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
}

MailResult ReadAttachment(const std::string& path, std::string& bytes) {
  std::string local = path;
  for (char& c : local) {
    if (c == '\\') c = '/';
  }
  struct stat info {};
  if (::stat(local.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? MailResult::AttachmentMissing
                                               : MailResult::AttachmentUnreadable;
  }
  File file;
  // The type is tested before the open because opening a FIFO for reading can block until a writer
  // comes.
  if (!S_ISREG(info.st_mode) || !file.Open(local, OpenMode::Read)) {
    return MailResult::AttachmentUnreadable;
  }
  int64_t size = file.Size();
  if (size < 0) return MailResult::AttachmentUnreadable;
  bytes.resize(static_cast<size_t>(size));
  if (size > 0 && !file.ReadAt(0, bytes.data(), bytes.size())) {
    return MailResult::AttachmentUnreadable;
  }
  return MailResult::Sent;
}

// Serves as the whole body or as the first part of a multipart message: in both places its blank
// line ends the headers begun by the caller.
void AppendBody(std::string& out, std::string_view body) {
  out += "Content-Type: text/plain; charset=windows-1252\n";
  out += "Content-Transfer-Encoding: base64\n\n";
  AppendBase64(out, body, 76);
  out += '\n';
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since retrying without progress could loop forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits for the child up to the deadline, then kills it; its exit status,
// or -1 when it did not exit normally in time.
int WaitForChild(pid_t child, int timeoutMilliseconds) {
  // Sums the pauses asked for rather than reading a clock. Pauses double from 1 to 64 ms and stay
  // there, so a quick child is noticed early and a slow one costs few wakeups.
  long waited = 0;
  long pause = 1;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (waited >= timeoutMilliseconds) break;
    struct timespec delay {0, pause * 1000000L};
    ::nanosleep(&delay, nullptr);
    waited += pause;
    if (pause < 50) pause *= 2;
  }
  ::kill(child, SIGKILL);
  // The killed child must still be reaped or it would stay a zombie. Its status is dropped: past
  // the deadline the answer is -1.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

std::string FindMailProgram() {
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest(path);
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      // The last folder has no colon after it; rest then becomes empty and ends the loop.
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.empty() || folder.front() != '/') continue;  // never the working folder
      std::string candidate(folder);
      if (candidate.back() != '/') candidate += '/';
      candidate += "sendmail";
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  if (IsExecutableFile("/usr/sbin/sendmail")) return "/usr/sbin/sendmail";
  return {};
}

MailResult ComposeMail(const MailMessage& message, std::string& text) {
  // All checks and reads come before the first append, so text is empty after every failure.
  text.clear();
  if (!IsPlainAddress(message.recipientAddress)) return MailResult::BadAddress;
  if (!message.originatorAddress.empty() && !IsPlainAddress(message.originatorAddress)) {
    return MailResult::BadAddress;
  }
  std::vector<std::string> contents(message.attachments.size());
  for (size_t i = 0; i < message.attachments.size(); ++i) {
    MailResult read = ReadAttachment(message.attachments[i].path, contents[i]);
    if (read != MailResult::Sent) return read;
  }

  if (!message.originatorAddress.empty()) {
    text += "From: ";
    AppendMailbox(text, message.originatorName, message.originatorAddress);
    text += '\n';
  }
  text += "To: ";
  AppendMailbox(text, message.recipientName, message.recipientAddress);
  text += "\nSubject: ";
  AppendHeaderText(text, message.subject, false);
  text += "\nMIME-Version: 1.0\n";
  if (message.attachments.empty()) {
    AppendBody(text, message.body);
    return MailResult::Sent;
  }
  text += "Content-Type: multipart/mixed; boundary=\"";
  // The value stands in quotes because the boundary contains '=', which a bare parameter value may
  // not.
  text += kBoundary;
  text += "\"\n\n";
  text += "--";
  text += kBoundary;
  text += '\n';
  AppendBody(text, message.body);
  for (size_t i = 0; i < message.attachments.size(); ++i) {
    text += "--";
    text += kBoundary;
    text += "\nContent-Type: application/octet-stream\n";
    text += "Content-Transfer-Encoding: base64\n";
    text += "Content-Disposition: attachment; ";
    AppendFileName(text, message.attachments[i].name);
    text += "\n\n";
    AppendBase64(text, contents[i], 76);
    text += '\n';
  }
  text += "--";
  text += kBoundary;
  text += "--\n";
  return MailResult::Sent;
}

MailResult SendMail(const std::string& program, const MailMessage& message,
                    int timeoutMilliseconds) {
  if (program.empty()) return MailResult::NoMailProgram;
  std::string text;
  if (MailResult composed = ComposeMail(message, text); composed != MailResult::Sent) {
    return composed;
  }

  // The message waits in an anonymous memory file that becomes the child's
  // standard input: no pipe to block on and no SIGPIPE when the child quits.
  int input = ::memfd_create("varn-mail", MFD_CLOEXEC);
  if (input < 0) return MailResult::Failed;
  // The child's standard input shares this descriptor's file offset; without the rewind it would
  // start reading at the end.
  if (!WriteAll(input, text) || ::lseek(input, 0, SEEK_SET) != 0) {
    ::close(input);
    return MailResult::Failed;
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  sigset_t none, defaults;
  // Blocked and ignored signals are inherited across exec. The child gets an empty mask and
  // default SIGPIPE and SIGCHLD, so that it can wait for children of its own whatever this process
  // has set.
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // With -i a line holding a single dot does not end the message. The strings are locals because
  // the argument vector needs writable characters that live until the spawn returns.
  std::string option = "-i";
  std::string endOfOptions = "--";
  std::string recipient = message.recipientAddress;
  char* arguments[] = {const_cast<char*>(program.c_str()), option.data(), endOfOptions.data(),
                       recipient.data(), nullptr};
  pid_t child = 0;
  // Runs exactly this path, with no search through PATH, and returns the error number instead of
  // setting errno.
  int spawned = ::posix_spawn(&child, program.c_str(), &actions, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(input);
  if (spawned != 0) return MailResult::Failed;
  return WaitForChild(child, timeoutMilliseconds) == 0 ? MailResult::Sent : MailResult::Failed;
}

}  // namespace platform
