#!/usr/bin/env python3
"""Compresses a file into the SZDD format of the expansion service, for the
tests: an encoder written apart from the expander it checks.

usage: szdd.py INPUT OUTPUT [--literal]
  --literal  only literal bytes (no references)
The last character of INPUT's name is stored in the header.
"""
import os
import struct
import sys

RING = 4096
START = RING - 16
MIN_MATCH, MAX_MATCH = 3, 18
CANDIDATES = 32


def compress(data, literal_only=False):
    # The expander's ring starts filled with blanks, so the stream is taken
    # as 4096 blanks followed by the data; a byte at stream index i sits at
    # ring position (i - 16) % 4096.
    stream = b" " * RING + data
    heads = {}
    out = bytearray()
    items = []

    def remember(i):
        if i + MIN_MATCH <= len(stream):
            heads.setdefault(stream[i:i + MIN_MATCH], []).append(i)

    for i in range(RING - 64, RING):  # some of the blanks, for runs of blanks
        remember(i)
    t = RING
    while t < len(stream):
        best_len, best_src = 0, 0
        if not literal_only:
            for s in reversed(heads.get(stream[t:t + MIN_MATCH], [])[-CANDIDATES:]):
                if s < t - RING:
                    continue
                n = 0
                while n < MAX_MATCH and t + n < len(stream) and stream[s + n] == stream[t + n]:
                    n += 1
                if n > best_len:
                    best_len, best_src = n, s
                if n == MAX_MATCH:
                    break
        if best_len >= MIN_MATCH:
            pos = (best_src - 16) % RING
            items.append((False, bytes([pos & 0xFF, ((pos >> 4) & 0xF0) | (best_len - 3)])))
            for k in range(best_len):
                remember(t + k)
            t += best_len
        else:
            items.append((True, stream[t:t + 1]))
            remember(t)
            t += 1
    for g in range(0, len(items), 8):
        group = items[g:g + 8]
        flags = 0
        for bit, (lit, _) in enumerate(group):
            if lit:
                flags |= 1 << bit
        out.append(flags)
        for _, payload in group:
            out += payload
    return bytes(out)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    literal = "--literal" in sys.argv
    src, dst = args
    with open(src, "rb") as f:
        data = f.read()
    name = os.path.basename(src)
    last = name[-1].encode("latin-1") if name else b"\0"
    header = b"SZDD\x88\xf0\x27\x33" + b"A" + last + struct.pack("<I", len(data))
    with open(dst, "wb") as f:
        f.write(header + compress(data, literal))


if __name__ == "__main__":
    main()
