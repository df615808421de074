#include "inspector/core/ClientKey.h"

#include <memory>

#include "foundation/RSA.h"
#include "platform/Account.h"
#include "platform/File.h"
#include "platform/SettingsStore.h"

namespace ClientKey {
namespace {

// A key blob of a 16,384-bit key in hexadecimal is below this; the limit
// keeps a wrong file from being read whole.
constexpr int64_t kLargestFile = 64 * 1024;

struct State {
  bool read = false;
  RSA::KeyHolder key;
  std::string problem;
};

State& S() {
  // Lives for the process: the key, read at first use; Forget drops it (program end, tests).
  static State state;
  return state;
}

void Load(State& s) {
  s.read = true;
  std::string path = FilePath();
  if (!platform::FileExists(path)) return;
  if (!platform::IsPrivateFile(path)) {
    s.problem = "The key file " + path + " may be read by others: it is not used.";
    return;
  }
  platform::File file;
  int64_t size = 0;
  if (!file.Open(path, platform::OpenMode::Read) || (size = file.Size()) < 0 || size > kLargestFile) {
    s.problem = "The key file " + path + " cannot be read.";
    return;
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0 && !file.ReadAt(0, text.data(), text.size())) {
    s.problem = "The key file " + path + " cannot be read.";
    return;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  RSA::KeyHolder key(RSA::CreateKey());
  if (!RSA::KeyFromHex(text, key.get()) || !key->isPrivate) {
    s.problem = "The key file " + path + " holds no private key.";
    return;
  }
  s.key = std::move(key);
}

}  // namespace

const RsaKey* Get() {
  State& s = S();
  if (!s.read) Load(s);
  return s.key.get();
}

const std::string& Problem() {
  Get();
  return S().problem;
}

std::string FilePath() {
  std::string settings = platform::SettingsFile(platform::kCurrentUser);
  return settings.substr(0, settings.find_last_of('/') + 1) + kFileName;
}

void Forget() { S() = State{}; }

}  // namespace ClientKey
