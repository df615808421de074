// The inspector's private RSA key, with which it reads a session key that
// a secure project sends encrypted with the user's public key.
//
// The key is the "RSA2" key blob (RSA.h) as hexadecimal text in the file
// "client.key" of the user's settings folder (beside user.reg). The file
// must be the user's own and closed to everybody else (mode 0600 or
// stricter); a key file that others may read is not used. The key is
// never written to the settings or a log.
#pragma once

#include <string>

struct RsaKey;

namespace ClientKey {

inline constexpr const char* kFileName = "client.key";

// The key, read on first use; nullptr when there is no usable one.
const RsaKey* Get();
// Why Get answered nullptr ("" when it has a key or no file is there).
const std::string& Problem();
// Where the key is looked for.
std::string FilePath();
// Forgets the key read (program end, tests).
void Forget();

}  // namespace ClientKey
