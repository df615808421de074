// libFuzzer target for the server's request reader: any bytes from a client,
// plain or encrypted, with or without HTTP framing, must end with an answer
// of the protocol ("OK" or a whole <VARN> document) and a reader that
// stopped without reading past its buffers.
//
// The first input byte chooses the form: bit 0 encrypted session, bit 1
// HTTP framing, bit 2 a stray byte in front of the ciphertext (blocks out of
// step). The rest is the request; on an encrypted session it is padded and
// encrypted first, so the reader sees real content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Basics.h"
#include "foundation/Crypto.h"
#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "platform/Socket.h"
#include "server/VKxml.h"

namespace {

constexpr const char* kKeyText = "0000ABCD0000ABCD0000ABCD";

SessionRec* current = nullptr;

Crypto::NumberHolder KeyNumber() {
  Crypto::NumberHolder key(Crypto::NewNumber(4));
  Crypto::NumberFromHex(key.get(), kKeyText);
  return key;
}

VKxml::Handlers Handlers() {
  VKxml::Handlers h;
  h.setProject = [](ClientRecord*, std::string_view project, std::string& key, bool& encrypted) {
    if (project == "bad") return VKxml::ProjectAnswer::kRefused;
    if (project != "secure" || Session::HasKey(current)) return VKxml::ProjectAnswer::kAccepted;
    Session::InstallKey(current, KeyNumber().get());
    key = kKeyText;
    encrypted = false;
    return VKxml::ProjectAnswer::kKeyMade;
  };
  h.dispatch = [](NListRec* answer, NListRec* arguments, std::string_view task, std::string_view,
                  ClientRecord*) -> int32_t {
    Basics::ClearError();
    for (const NListItem* item = arguments->first; item != nullptr; item = item->next) {
      NList::Add(answer, item->text, item->id, item->flags, item->type, true);
    }
    if (task == "fail") {
      Basics::SetError(-7, "failed");
      return -7;
    }
    return 0;
  };
  return h;
}

std::string Drain(int socket) {
  std::string bytes;
  char piece[65536];
  long n;
  while ((n = platform::ReceiveSome(socket, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<size_t>(n));
  return bytes;
}

bool WellFormed(std::string answer, bool encrypted) {
  if (encrypted) {
    if (answer.size() % 8 != 0) return false;
    Crypto::CipherHolder cipher(Crypto::BlowfishFromText(kKeyText));
    Crypto::BlowfishDecryptBuffer(static_cast<uint32_t>(answer.size()), answer.data(), answer.data(), cipher.get());
    size_t pad = answer.empty() ? 0 : static_cast<unsigned char>(answer.back());
    if (pad >= 1 && pad <= 7 && answer.size() >= pad) answer.resize(answer.size() - pad);
  }
  return answer == "OK" || (answer.size() >= 13 && answer.compare(0, 6, "<VARN>") == 0 &&
                            answer.compare(answer.size() - 7, 7, "</VARN>") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 60000) return 0;  // the request must fit into the socket pair's buffer
  uint8_t form = data[0];
  bool encrypted = (form & 1) != 0, http = (form & 2) != 0, stray = (form & 4) != 0;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string header = http ? "POST http://h/VARN HTTP/1.1\r\n\r\n" : "";
  int near = -1, far = -1;
  if (!platform::SocketPair(near, far)) std::abort();
  SessionRec* session = Session::Create(near, "", http);
  current = session;
  VKxml::Install(Handlers());
  VKxml::SetLimits({1u << 20, 1000, 1000});
  if (encrypted) {
    Session::InstallKey(session, KeyNumber().get());
    Session::UpdateEncrypted(session);
    body.append((8 - body.size() % 8) % 8, '\0');
    Crypto::BlowfishEncryptBuffer(static_cast<uint32_t>(body.size()), body.data(), body.data(), session->cipher.get());
    if (stray) body.insert(0, 1, 'x');
  }
  std::string request = header + body;
  if (!platform::SendAll(far, request.data(), request.size(), platform::DeadlineAfter(1000))) std::abort();
  platform::ShutdownSending(far);
  VKxml::ServeRequest(nullptr, session);
  if (!WellFormed(Drain(far), encrypted)) std::abort();
  Session::Close(session);
  platform::CloseSocket(far);
  return 0;
}
