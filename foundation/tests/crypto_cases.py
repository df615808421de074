#!/usr/bin/env python3
"""Writes arithmetic cases for the big-number tests, with the results that
Python's integers give: crypto_cases.py KIND SEED. One case a line, numbers
in hexadecimal with an optional "-"; the line starts with the operation."""
import random
import sys

kind, seed = sys.argv[1], int(sys.argv[2])
rng = random.Random(seed)
SPECIAL = [0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]


def number(words):
    """A non-negative number of exactly `words` 32-bit words, often with
    carry-heavy or sparse word patterns."""
    if words == 0:
        return 0
    style = rng.randrange(5)
    if style == 0:
        x = (1 << (32 * words)) - 1
    elif style == 1:
        x = 0
        for i in range(words):
            x |= rng.choice(SPECIAL) << (32 * i)
    elif style == 2:
        x = (1 << (32 * words - 1)) + rng.getrandbits(rng.randrange(1, 33))
    else:
        x = rng.getrandbits(32 * words)
    top = x >> (32 * (words - 1))
    if top == 0:
        x |= rng.choice([1, 0x80000000, 0xFFFFFFFF, rng.getrandbits(32) | 1]) << (32 * (words - 1))
    return x


def signed(x, chance=0.3):
    return -x if rng.random() < chance else x


def h(x):
    return format(x, "X") if x >= 0 else "-" + format(-x, "X")


def tdiv(a, b):
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


def out(*fields):
    print(" ".join(str(f) if isinstance(f, str) else h(f) for f in fields))


THRESHOLDS = [1, 2, 3, 31, 32, 33, 47, 48, 49, 63, 64, 65, 66, 68, 80, 96, 97, 136, 255, 256, 257]

if kind == "mul":
    for n in THRESHOLDS:
        for _ in range(2):
            a, b = signed(number(n)), signed(number(n))
            out("mul", a, b, a * b)
        for m in (1, 2, 31, 32, 33, 47, 48, 49, n - 1, n + 1, 2 * n + 1):
            if m >= 1:
                a, b = signed(number(n)), signed(number(m))
                out("mul", a, b, a * b)
        a = signed(number(n))
        out("sqr", a, a * a)
    for n in (300, 511, 512, 513, 600):
        a = number(n)
        out("sqr", a, a * a)
        out("mul", a, a, a * a)  # equal values in two numbers: not the squaring path
        b = number(n // 2 + 7)
        out("mul", a, b, a * b)
    out("mul", 0, number(40), 0)
    out("mul", -number(3), 0, 0)
    out("sqr", 0, 0)

elif kind == "addsub":
    for n in [1, 2, 3, 31, 32, 33, 64, 65]:
        for m in [1, n - 1 if n > 1 else 1, n, n + 1]:
            for _ in range(6):
                a, b = signed(number(n), 0.5), signed(number(m), 0.5)
                out("add", a, b, a + b)
                out("sub", a, b, a - b)
                w = rng.choice(SPECIAL + [rng.getrandbits(32)])
                out("subw", a, w, a - w)
                out("mulw", a, w, a * w)
                s = rng.choice([1, 5, 31, 32, 33, 63, 64, 65, 100, rng.randrange(1, 3000)])
                out("shl", a, s, a << s if a >= 0 else -((-a) << s))
                out("shr", a, s, a >> s if a >= 0 else -((-a) >> s))
            a = signed(number(n), 0.5)
            out("add", a, -a, 0)
            out("sub", a, a, 0)
            out("shr", a, 32 * n, 0)
            out("shr", a, 32 * n + 40, 0)

elif kind == "div":
    for n in [1, 2, 3, 4, 5, 8, 16, 31, 32, 33, 47, 48, 49, 64, 100]:
        for m in sorted({1, 2, 3, n // 2, n - 1, n}):
            if m < 1 or m > n:
                continue
            for _ in range(12):
                a, b = signed(number(n), 0.4), signed(number(m), 0.4)
                q, r = tdiv(a, b)
                out("div", a, b, q, r)
    # Quotient digits that are estimated one or two too high: divisors with
    # a top word of 0x80000000 and dividends just below a multiple of them.
    for n in range(2, 9):
        for _ in range(40):
            b = number(n) | (0x80000000 << (32 * (n - 1)))
            q = number(rng.randrange(1, 5))
            r = rng.choice([b - 1, b - rng.randrange(1, 1 << 40) if b > (1 << 40) else b - 1, 0, 1])
            a = signed(b * q + max(r, 0), 0.3)
            b = signed(b, 0.3)
            q2, r2 = tdiv(a, b)
            out("div", a, b, q2, r2)
    for _ in range(20):
        b = signed(number(rng.randrange(1, 10)))
        a = signed(rng.getrandbits(rng.randrange(0, abs(b).bit_length())))
        q, r = tdiv(a, b)
        out("div", a, b, q, r)
    out("div", 0, number(3), 0, 0)

elif kind == "modexp":
    def modexp_case(mod_words, exp_bits, odd):
        m = number(mod_words)
        m = m | 1 if odd else (m & ~1 if m > 2 else m + 2)
        e = rng.getrandbits(exp_bits) | (1 << (exp_bits - 1)) if exp_bits > 0 else 0
        b = rng.choice([number(mod_words), number(mod_words + 2), -number(mod_words), 0, 1, m - 1, m])
        out("exp", m, e, b, pow(b, e, m))

    for mod_words in (1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64):
        for exp_bits in (1, 2, 31, 32, 33, 63, 64, 65, 128, 129, 256, 257):
            modexp_case(mod_words, exp_bits, True)
            if exp_bits in (1, 33, 64, 65, 129):
                modexp_case(mod_words, exp_bits, False)
    for exp_bits in (511, 512, 513, 1023, 1024, 1025, 1100):
        modexp_case(32, exp_bits, True)
        modexp_case(16, exp_bits, True)
    modexp_case(8, 1025, False)
    out("exp", 1, 5, 7, 0)
    out("exp", 97, 0, 5, 1)
    out("exp", number(3) | 1, 0, 0, 1)

elif kind == "modinv":
    for n in (1, 2, 3, 8, 16, 32, 33):
        for _ in range(10):
            m = number(n)
            a = signed(number(rng.randrange(1, n + 2)))
            try:
                r = pow(a, -1, m)
                out("inv", a, m, r)
            except ValueError:
                out("inv", a, m, "none")
        m = number(n) | 1
        out("inv", 2 * m, m, "none")
    out("inv", 5, 1, 0)
    out("inv", -1, 7, 6)
    out("inv", 3, 6, "none")
    out("inv", 0, 5, "none")

else:
    sys.exit("unknown kind " + kind)
