#!/usr/bin/env python3
"""Writes the hexadecimal key blob of an RSA key, the form in which VARN
keeps user and client keys.

  rsa_key_blob.py [--public] [--exact-lengths] KEY.pem
  rsa_key_blob.py [--exact-lengths] --numbers N E D P Q

KEY.pem is any RSA private key openssl reads (for example one made by
`openssl genrsa 2048`). --numbers takes the five numbers in hexadecimal.
The blob is "RSA2" (n, e, d, p, q) or with --public "RSA1" (n, e); each
number is stored as 32-bit little-endian words, least significant first.
Length fields hold whole words times 32, or with --exact-lengths each
number's significant bit length."""
import argparse
import re
import struct
import subprocess
import sys


def words(x):
    out = []
    while x:
        out.append(x & 0xFFFFFFFF)
        x >>= 32
    return out


def blob(numbers, private, exact):
    tag = b"RSA2" if private else b"RSA1"
    fields = [words(x) for x in numbers]
    lengths = [x.bit_length() if exact else 32 * len(w) for x, w in zip(numbers, fields)]
    if any(length > 0xFFFF for length in lengths):
        sys.exit("a number is longer than a length field can say")
    header = tag + b"".join(struct.pack("<H", length) for length in lengths)
    if private:
        header += b"\0\0"
    body = b"".join(struct.pack("<%dI" % len(w), *w) for w in fields)
    return (header + body).hex().upper()


def numbers_from_key(path):
    text = subprocess.run(["openssl", "rsa", "-in", path, "-noout", "-text"], check=True,
                          capture_output=True, text=True).stdout
    found = {}
    for name in ("modulus", "privateExponent", "prime1", "prime2"):
        m = re.search(r"^%s:\n((?:\s+[0-9a-f:]+\n)+)" % name, text, re.M)
        if not m:
            sys.exit("no %s in the key" % name)
        found[name] = int(re.sub(r"[^0-9a-f]", "", m.group(1)), 16)
    m = re.search(r"^publicExponent: (\d+)", text, re.M)
    if not m:
        sys.exit("no publicExponent in the key")
    return [found["modulus"], int(m.group(1)), found["privateExponent"], found["prime1"], found["prime2"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--public", action="store_true", help='write the "RSA1" blob of n and e')
    parser.add_argument("--exact-lengths", action="store_true", help="length fields hold the bit lengths")
    parser.add_argument("--numbers", nargs=5, metavar=("N", "E", "D", "P", "Q"), help="the numbers in hexadecimal")
    parser.add_argument("key", nargs="?", help="an RSA private key file")
    args = parser.parse_args()
    if args.numbers:
        numbers = [int(x, 16) for x in args.numbers]
    elif args.key:
        numbers = numbers_from_key(args.key)
    else:
        parser.error("give a key file or --numbers")
    if args.public:
        numbers = numbers[:2]
    print(blob(numbers, not args.public, args.exact_lengths))


if __name__ == "__main__":
    main()
