#!/usr/bin/env python3
"""An independent client of the server's front end, for the tests.

Usage: front_client.py PORT KEY.pem

Speaks the query protocol with its own framing (each request padded with
zero bytes to whole 8-byte blocks) and its own Blowfish (libcrypto's, the
library behind `openssl enc`, called through ctypes: `openssl enc` takes no
key longer than 16 bytes, and session keys have 56). As the user "keyed",
whose public key projects.xml holds, it selects the secure project "Vault",
decrypts the session key with the private key KEY.pem, and goes on
encrypted. The stub dispatcher's task "whoami" answers the user, the access
level in force and the project. Prints one line per checked exchange;
exits non-zero on the first mismatch.
"""
import ctypes
import ctypes.util
import os
import re
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from rsa_key_blob import numbers_from_key  # noqa: E402


def fail(message):
    print("FAIL " + message)
    sys.exit(1)


class Blowfish:
    """ECB over whole blocks, each block as two big-endian halves."""

    def __init__(self, key):
        name = ctypes.util.find_library("crypto") or "libcrypto.so.3"
        self.lib = ctypes.CDLL(name)
        self.schedule = ctypes.create_string_buffer(4 * (18 + 4 * 256))
        self.lib.BF_set_key(self.schedule, len(key), key)

    def run(self, data, encrypt):
        if len(data) % 8:
            fail("not whole blocks: %d bytes" % len(data))
        out = bytearray()
        block_out = ctypes.create_string_buffer(8)
        for i in range(0, len(data), 8):
            self.lib.BF_ecb_encrypt(data[i:i + 8], block_out, self.schedule, 1 if encrypt else 0)
            out += block_out.raw
        return bytes(out)


def pad(body):
    return body + b"\0" * (-len(body) % 8)


def exchange(sock, body, cipher=None):
    """Sends one request and reads its whole answer (decrypted, pad removed)."""
    data = pad(body)
    sock.sendall(cipher.run(data, True) if cipher else data)
    raw = b""
    while True:
        piece = sock.recv(65536)
        if not piece:
            fail("connection closed before the answer was complete: %r" % raw)
        raw += piece
        whole = len(raw) - len(raw) % 8
        plain = raw if cipher is None else cipher.run(raw[:whole], False)
        if plain.startswith(b"OK") or b"</VARN>" in plain:
            break
    if cipher is not None:
        # A piece whose length is a multiple of 8 has no pad; any other gets
        # 1 to 7 bytes, each holding their count.
        if len(raw) % 8:
            fail("answer not in whole blocks: %r" % plain)
        if not plain.endswith(b"</VARN>"):
            count = plain[-1]
            if not 1 <= count <= 7 or plain[-count:] != bytes([count]) * count:
                fail("answer not padded as the protocol says: %r" % plain)
            plain = plain[:-count]
    return plain


def key_text(number):
    """The key number's text: 8 upper-case hexadecimal digits per 32-bit word."""
    digits = "%X" % number
    return digits.rjust(-(-len(digits) // 8) * 8, "0")


def main():
    port, key_file = int(sys.argv[1]), sys.argv[2]
    n, e, d, _, _ = numbers_from_key(key_file)
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)

    # 1. In clear: the claimed user's query in the same request still runs
    #    with the level in force before (read-write), and the key comes
    #    encrypted with the user's public key.
    answer = exchange(sock, b"<VARN><Client>front_client.py</Client><User>keyed</User><Project>Vault</Project>"
                            b"<Query task=\"whoami\"></Query></VARN>")
    match = re.fullmatch(rb'<VARN><Project>Vault</Project><SessionKey encrypted="yes">([0-9A-F]+)</SessionKey>'
                         rb'<Reply task="whoami"><Text>keyed</Text><Text>1</Text><Text>Vault</Text></Reply></VARN>',
                         answer)
    if match is None:
        fail("unexpected project answer %r" % answer)
    session_key = pow(int(match.group(1), 16), d, n)
    text = key_text(session_key)
    if len(text) != 56:
        fail("a session key of %d characters, not 56" % len(text))
    cipher = Blowfish(text.encode())
    print("ok key of %d characters, encrypted for the user" % len(text))

    # 2. Read under the key: the client has shown it holds the private key,
    #    so the project's level (administrator) is in force.
    answer = exchange(sock, b"<VARN><Query task=\"whoami\"></Query></VARN>", cipher)
    if answer != b"<VARN><Reply task=\"whoami\"><Text>keyed</Text><Text>3</Text><Text>Vault</Text></Reply></VARN>":
        fail("unexpected encrypted answer %r" % answer)
    print("ok proven level in force")

    # 3. A User element drops the project and its level.
    answer = exchange(sock, b"<VARN><User>keyed</User><Query task=\"whoami\"></Query></VARN>", cipher)
    if answer != b"<VARN><Reply task=\"whoami\"><Text>keyed</Text><Text>1</Text><Text></Text></Reply></VARN>":
        fail("unexpected answer after a new user %r" % answer)
    print("ok a new user drops the project")

    # 4. An answer without elements: "OK" and six pad bytes.
    answer = exchange(sock, b"<VARN><Client>again</Client></VARN>", cipher)
    if answer != b"OK":
        fail("unexpected OK answer %r" % answer)
    print("ok encrypted OK")
    sock.close()


if __name__ == "__main__":
    main()
