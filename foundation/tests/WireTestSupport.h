// Helpers of the wire tests: a connected socket pair, reading what a peer
// sent, and the session key the tests use.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/Crypto.h"
#include "foundation/Session.h"
#include "platform/Socket.h"

namespace wiretest {

// The key number's text is the cipher key. Its eight-character period makes
// it the same Blowfish key as its first 16 characters, the key length that
// `openssl enc -bf-ecb` takes, so openssl can check our traffic.
constexpr const char* kKeyText = "0000ABCD0000ABCD0000ABCD";
constexpr const char* kOpensslKeyHex = "30303030414243443030303041424344";

inline Crypto::NumberHolder KeyNumber() {
  Crypto::NumberHolder key(Crypto::NewNumber(4));
  EXPECT_TRUE(Crypto::NumberFromHex(key.get(), kKeyText));
  return key;
}

inline std::string Encrypt(std::string bytes) {
  Crypto::CipherHolder cipher(Crypto::BlowfishFromText(kKeyText));
  Crypto::BlowfishEncryptBuffer(static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.data(), cipher.get());
  return bytes;
}

inline std::string Decrypt(std::string bytes) {
  Crypto::CipherHolder cipher(Crypto::BlowfishFromText(kKeyText));
  Crypto::BlowfishDecryptBuffer(static_cast<uint32_t>(bytes.size()), bytes.data(), bytes.data(), cipher.get());
  return bytes;
}

// Both ends of a local stream connection, closed at the end.
struct SocketPair {
  SocketPair() { ok = platform::SocketPair(near, far); }
  ~SocketPair() {
    platform::CloseSocket(near);
    platform::CloseSocket(far);
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;
  bool ok = false;
  int near = -1;  // the end a session is made on
  int far = -1;   // the peer's end
};

// Everything that is waiting on the socket now (a local pair delivers at once).
inline std::string Drain(int socket) {
  std::string bytes;
  char piece[65536];
  for (;;) {
    long n = platform::ReceiveSome(socket, piece, sizeof piece);
    if (n <= 0) break;
    bytes.append(piece, static_cast<size_t>(n));
  }
  return bytes;
}

inline bool Send(int socket, const std::string& bytes) {
  return platform::SendAll(socket, bytes.data(), bytes.size(), platform::DeadlineAfter(5000));
}

}  // namespace wiretest
