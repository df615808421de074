#!/usr/bin/env python3
"""An independent client of the query protocol, for the tests.

Usage: wire_client.py PORT plain|http

It frames its own requests (an optional HTTP POST header, the body padded
with zero bytes to whole 8-byte blocks), selects the secure project "secure",
takes the session key from the answer, and sends an encrypted query whose
answer it decrypts. Blowfish is openssl's (`openssl enc -bf-ecb -nopad`), so
the server's cipher, block order and padding are checked from outside.
Prints one line per checked exchange; exits non-zero on the first mismatch.
"""
import re
import socket
import subprocess
import sys


def fail(message):
    print("FAIL " + message)
    sys.exit(1)


def blowfish(data, key_hex, decrypt):
    base = ["openssl", "enc", "-bf-ecb", "-nopad", "-K", key_hex]
    if decrypt:
        base.append("-d")
    for extra in ([], ["-provider", "legacy", "-provider", "default"]):
        run = subprocess.run(base + extra, input=data, capture_output=True)
        if run.returncode == 0:
            return run.stdout
    fail("openssl enc -bf-ecb failed: " + run.stderr.decode(errors="replace"))


def frame(body, http):
    body += b"\0" * (-len(body) % 8)
    header = b""
    if http:
        header = (b"POST http://localhost/VARN HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\n"
                  b"Content-Length: %d\r\n\r\n" % len(body))
    return header, body


def read_answer(sock, key_hex=None):
    """Reads until the (decrypted) answer is "OK" or ends with </VARN>."""
    raw = b""
    while True:
        piece = sock.recv(65536)
        if not piece:
            fail("connection closed before the answer was complete: %r" % raw)
        raw += piece
        if key_hex is None:
            plain = raw
        else:
            whole = len(raw) - len(raw) % 8
            plain = blowfish(raw[:whole], key_hex, True) if whole else b""
        if plain.startswith(b"OK") or b"</VARN>" in plain:
            return raw, plain


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    http = mode == "http"
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)

    # 1. Select the secure project in clear; the answer carries the key.
    header, body = frame(b"<VARN><Client>wire_client.py</Client><Project>secure</Project></VARN>", http)
    sock.sendall(header + body)
    raw, answer = read_answer(sock)
    match = re.fullmatch(rb'<VARN><Project>secure</Project><SessionKey encrypted="no">([0-9A-F]+)</SessionKey></VARN>',
                         answer)
    if match is None:
        fail("unexpected project answer %r" % answer)
    key_text = match.group(1)
    # openssl takes 16 key bytes; a key text with an 8-character period is
    # the same Blowfish key as its first 16 characters.
    if len(key_text) < 16 or any(key_text[i] != key_text[i % 8] for i in range(len(key_text))):
        fail("the test's key text cannot be given to openssl: %r" % key_text)
    key_hex = key_text[:16].hex()
    print("ok project answer in clear, key of %d characters" % len(key_text))

    # 2. An encrypted query with every kind of argument; the server echoes it.
    arguments = (b"<Text>caf\xe9 &amp; more</Text><Model id=\"1:2\"></Model>"
                 b"<Node id=\"3:4A\" flags=\"1F\" sub=\"instance\">'x'</Node><Node sub=\"eol\"></Node>")
    header, body = frame(b"<VARN><Query module=\"Py\" task=\"echo\">" + arguments + b"</Query></VARN>", http)
    sock.sendall(header + blowfish(body, key_hex, False))
    raw, answer = read_answer(sock, key_hex)
    expected = (b"<VARN><Reply module=\"Py\" task=\"echo\"><Text>caf\xe9 &amp; more</Text><Model id=\"1:2\"></Model>"
                b"<Node id=\"3:4A\" flags=\"1F\" sub=\"instance\">'x'</Node><Node sub=\"eol\"></Node></Reply></VARN>")
    pad = len(raw) - len(expected)
    if len(raw) % 8 != 0 or answer != expected + bytes([pad]) * pad:
        fail("unexpected encrypted answer %r (%d bytes on the wire)" % (answer, len(raw)))
    print("ok encrypted echo of %d bytes, %d pad bytes" % (len(expected), pad))

    # 3. A request answered "OK": two bytes and six pad bytes of the value 6.
    header, body = frame(b"<VARN><Client>again</Client></VARN>", http)
    sock.sendall(header + blowfish(body, key_hex, False))
    raw, answer = read_answer(sock, key_hex)
    if answer != b"OK" + b"\x06" * 6:
        fail("unexpected OK answer %r" % answer)
    print("ok encrypted OK")
    sock.close()


if __name__ == "__main__":
    main()
